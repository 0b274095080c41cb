// The extractor-file reader over arbitrary text: a file it takes has the
// mark line and at least one tool, each with a program and its arguments,
// "{archive}" and "{patterns}" once each; written back as keyword
// lines it reads the same; a file it refuses is named in one line. The
// patterns are written in every style as that style says, and the filled
// arguments hold the archive and the written patterns in the places given.
#include "platform/extractors/extractor_file.h"

#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_drive.h"

namespace {

using platform::extractors::ArchiveForm;
using platform::extractors::ExtractorFile;
using platform::extractors::ExtractorTool;
using platform::extractors::PatternStyle;

// Gives the keyword that the "patterns" line uses for a style. With no default in the switch, a
// compiler that warns about unhandled enumerators points here when a style is added. Until it has
// a case, such a style would be written as "as-is" and the round trip would compare unequal.
const char* StyleName(PatternStyle style) {
  switch (style) {
    case PatternStyle::CaseClasses:
      return "case-classes";
    case PatternStyle::EveryCase:
      return "every-case";
    case PatternStyle::LowerCase:
      return "lower-case";
    case PatternStyle::AsIs:
      break;
  }
  return "as-is";
}

std::string WrittenBack(const ExtractorFile& file) {
  std::string text = std::string(platform::extractors::kExtractorFileMark) + "\n";
  for (const ExtractorTool& tool : file.tools) {
    text += "tool " + tool.program + "\narguments";
    for (const std::string& argument : tool.arguments) text += " " + argument;
    text += std::string("\npatterns ") + StyleName(tool.patterns) + "\n";
    text += std::string("archive ") + (tool.archive == ArchiveForm::FromLzhHeader ? "from-lzh-header" : "as-is") + "\n";
  }
  return text;
}

// Compares tools by position, so the order of tools and of arguments counts. A field added to
// ExtractorTool has to go in here and in WrittenBack, or the round trip will not cover it.
bool SameTools(const ExtractorFile& a, const ExtractorFile& b) {
  if (a.tools.size() != b.tools.size()) return false;
  for (std::size_t i = 0; i < a.tools.size(); ++i) {
    const ExtractorTool& x = a.tools[i];
    const ExtractorTool& y = b.tools[i];
    if (x.program != y.program || x.arguments != y.arguments || x.patterns != y.patterns || x.archive != y.archive) {
      return false;
    }
  }
  return true;
}

std::string Lower(std::string text) {
  // The pattern text may hold bytes above 0x7f. Where char is signed these are negative, and
  // tolower is undefined for negative values other than EOF, hence the cast first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void CheckPatterns(const std::vector<std::string>& patterns) {
  using platform::extractors::WritePatterns;
  FUZZ_CHECK(WritePatterns(PatternStyle::AsIs, patterns) == patterns);
  std::vector<std::string> lower = WritePatterns(PatternStyle::LowerCase, patterns);
  FUZZ_CHECK(lower.size() == patterns.size());
  for (std::size_t i = 0; i < lower.size(); ++i) FUZZ_CHECK_ABOUT(lower[i] == Lower(patterns[i]), lower[i]);

  // Case classes: every letter a class of both its cases.
  std::vector<std::string> classes = WritePatterns(PatternStyle::CaseClasses, patterns);
  FUZZ_CHECK(classes.size() == patterns.size());
  for (std::size_t i = 0; i < classes.size(); ++i) {
    std::string expected;
    for (char c : patterns[i]) {
      if (std::isalpha(static_cast<unsigned char>(c))) {
        expected += std::string("[") + static_cast<char>(std::toupper(static_cast<unsigned char>(c))) +
                    static_cast<char>(std::tolower(static_cast<unsigned char>(c))) + "]";
      } else {
        expected.push_back(c);
      }
    }
    FUZZ_CHECK_ABOUT(classes[i] == expected, classes[i]);
  }

  // Every case: distinct spellings of each pattern, upper case first.
  std::vector<std::string> every = WritePatterns(PatternStyle::EveryCase, patterns);
  std::set<std::string> seen(every.begin(), every.end());
  FUZZ_CHECK(seen.size() == every.size() || patterns.size() > 1);
  for (const std::string& spelling : every) {
    bool ofOne = false;
    for (const std::string& pattern : patterns) ofOne = ofOne || Upper(spelling) == Upper(pattern);
    FUZZ_CHECK_ABOUT(ofOne, spelling);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ExtractorFile file;
  std::string problem;
  bool taken = platform::extractors::ParseExtractorFile(text, file, problem);
  if (!taken) {
    FUZZ_CHECK(!problem.empty());
    FUZZ_CHECK_ABOUT(problem.find('\n') == std::string::npos, problem);
    return 0;
  }
  FUZZ_CHECK(platform::extractors::HasExtractorFileMark(text));
  FUZZ_CHECK(!file.tools.empty());
  for (const ExtractorTool& tool : file.tools) {
    FUZZ_CHECK(!tool.program.empty());
    int archives = 0;
    int patternPlaces = 0;
    for (const std::string& argument : tool.arguments) {
      FUZZ_CHECK_ABOUT(!argument.empty() && argument.find(' ') == std::string::npos, argument);
      archives += argument == "{archive}";
      patternPlaces += argument == "{patterns}";
    }
    FUZZ_CHECK(archives == 1 && patternPlaces == 1);

    const std::vector<std::string> patterns = {"FILE_ID.DIZ", "*.SDI", "*.DES"};
    std::vector<std::string> written = platform::extractors::WritePatterns(tool.patterns, patterns);
    std::vector<std::string> filled = platform::extractors::FillArguments(tool, "/tmp/a r(c)h*ive", patterns);
    FUZZ_CHECK(filled.size() == tool.arguments.size() - patternPlaces + (patternPlaces ? written.size() : 0));
    std::size_t archiveCount = 0;
    for (const std::string& argument : filled) archiveCount += argument == "/tmp/a r(c)h*ive";
    FUZZ_CHECK(archiveCount == static_cast<std::size_t>(archives));
  }

  ExtractorFile again;
  std::string secondProblem;
  std::string back = WrittenBack(file);
  FUZZ_CHECK_ABOUT(platform::extractors::ParseExtractorFile(back, again, secondProblem), back + secondProblem);
  FUZZ_CHECK_ABOUT(SameTools(file, again), back);

  // Patterns from the file's own words, to reach the writers' edges.
  std::vector<std::string> words;
  for (const ExtractorTool& tool : file.tools) words.insert(words.end(), tool.arguments.begin(), tool.arguments.end());
  if (words.size() > 4) words.resize(4);
  CheckPatterns(words);
  return 0;
}
