#include "platform/extractors/extractor_file.h"

#include <cctype>

#include "platform/file_system/host_text.h"

namespace platform::extractors {

namespace {

constexpr std::string_view kArchivePlace = "{archive}";
constexpr std::string_view kPatternsPlace = "{patterns}";
constexpr std::size_t kMostLettersForEveryCase = 8;

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    const std::size_t start = at;
    while (at < text.size() && text[at] != ' ' && text[at] != '\t') ++at;
    if (at > start) words.emplace_back(text.substr(start, at - start));
  }
  return words;
}

bool ReadPatternStyle(std::string_view value, PatternStyle& style) {
  if (value == "as-is")
    style = PatternStyle::AsIs;
  else if (value == "case-classes")
    style = PatternStyle::CaseClasses;
  else if (value == "every-case")
    style = PatternStyle::EveryCase;
  else if (value == "lower-case")
    style = PatternStyle::LowerCase;
  else
    return false;
  return true;
}

bool ReadArchiveForm(std::string_view value, ArchiveForm& form) {
  if (value == "as-is")
    form = ArchiveForm::AsIs;
  else if (value == "from-lzh-header")
    form = ArchiveForm::FromLzhHeader;
  else
    return false;
  return true;
}

bool IsUsableProgram(std::string_view program) {
  if (program.empty()) return false;
  if (program.front() == '/') return true;
  return program.find('/') == std::string_view::npos;
}

// What one tool block must hold once it is complete.
bool CheckTool(const ExtractorTool& tool, bool hasArguments, std::string& problem) {
  if (!hasArguments) {
    problem = "tool " + tool.program + " has no arguments line";
    return false;
  }
  int archives = 0;
  int patterns = 0;
  for (const std::string& word : tool.arguments) {
    archives += word == kArchivePlace;
    patterns += word == kPatternsPlace;
  }
  if (archives != 1 || patterns != 1) {
    problem = "the arguments of " + tool.program + " must hold {archive} and {patterns} once each";
    return false;
  }
  return true;
}

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool IsLetter(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

void AddEveryCase(const std::string& pattern, std::vector<std::string>& written) {
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (IsLetter(pattern[i])) letters.push_back(i);
  }
  const std::string upper = file_system::UpperAscii(pattern);
  if (letters.size() > kMostLettersForEveryCase) {
    std::string lower = upper;
    for (char& c : lower) c = Lower(c);
    written.push_back(upper);
    if (lower != upper) written.push_back(lower);
    return;
  }
  // Bit k of the mix set: letter k (from the right) in lower case.
  for (unsigned mix = 0; mix < (1u << letters.size()); ++mix) {
    std::string variant = upper;
    for (std::size_t k = 0; k < letters.size(); ++k) {
      if (mix & (1u << k)) variant[letters[letters.size() - 1 - k]] = Lower(variant[letters[letters.size() - 1 - k]]);
    }
    written.push_back(variant);
  }
}

}  // namespace

bool HasExtractorFileMark(std::string_view text) {
  const std::size_t end = text.find('\n');
  const std::string_view first = WithoutLineEnd(text.substr(0, end));
  return first == kExtractorFileMark;
}

bool ParseExtractorFile(std::string_view text, ExtractorFile& file, std::string& problem) {
  file = {};
  problem.clear();
  if (!HasExtractorFileMark(text)) {
    problem = "the first line is not the extractor file mark";
    return false;
  }
  const std::vector<std::string_view> lines = file_system::SplitAt(text, '\n');
  bool hasArguments = false;
  bool hasPatterns = false;
  bool hasArchive = false;
  for (std::size_t number = 1; number < lines.size(); ++number) {
    const std::string_view line = WithoutLineEnd(lines[number]);
    std::vector<std::string> words = Words(line);
    if (words.empty() || words.front().front() == '#') continue;
    const std::string keyword = words.front();
    words.erase(words.begin());
    const std::string where = "line " + std::to_string(number + 1) + ": ";
    if (keyword == "tool") {
      if (!file.tools.empty() && !CheckTool(file.tools.back(), hasArguments, problem)) return false;
      if (words.size() != 1 || !IsUsableProgram(words.front())) {
        problem = where + "a tool is one plain name or one absolute path";
        return false;
      }
      file.tools.push_back({words.front(), {}, PatternStyle::AsIs, ArchiveForm::AsIs});
      hasArguments = hasPatterns = hasArchive = false;
      continue;
    }
    if (file.tools.empty()) {
      problem = where + keyword + " before the first tool line";
      return false;
    }
    ExtractorTool& tool = file.tools.back();
    bool* given = keyword == "arguments"  ? &hasArguments
                  : keyword == "patterns" ? &hasPatterns
                  : keyword == "archive"  ? &hasArchive
                                          : nullptr;
    if (given == nullptr) {
      problem = where + "unknown keyword " + keyword;
      return false;
    }
    if (*given) {
      problem = where + keyword + " given twice for " + tool.program;
      return false;
    }
    *given = true;
    if (keyword == "arguments") {
      tool.arguments = std::move(words);
    } else if (words.size() != 1 || (keyword == "patterns" ? !ReadPatternStyle(words.front(), tool.patterns)
                                                           : !ReadArchiveForm(words.front(), tool.archive))) {
      problem = where + "unknown " + keyword + " value";
      return false;
    }
  }
  if (file.tools.empty()) {
    problem = "no tool line";
    return false;
  }
  return CheckTool(file.tools.back(), hasArguments, problem);
}

std::vector<std::string> WritePatterns(PatternStyle style, const std::vector<std::string>& patterns) {
  std::vector<std::string> written;
  for (const std::string& pattern : patterns) {
    switch (style) {
      case PatternStyle::AsIs:
        written.push_back(pattern);
        break;
      case PatternStyle::LowerCase: {
        std::string lower = pattern;
        for (char& c : lower) c = Lower(c);
        written.push_back(lower);
        break;
      }
      case PatternStyle::CaseClasses: {
        std::string classes;
        for (char c : pattern) {
          if (IsLetter(c)) {
            classes += '[';
            classes += file_system::UpperAscii(c);
            classes += Lower(c);
            classes += ']';
          } else {
            classes += c;
          }
        }
        written.push_back(classes);
        break;
      }
      case PatternStyle::EveryCase:
        AddEveryCase(pattern, written);
        break;
    }
  }
  return written;
}

std::vector<std::string> FillArguments(const ExtractorTool& tool, const std::string& archive,
                                       const std::vector<std::string>& patterns) {
  std::vector<std::string> arguments;
  for (const std::string& word : tool.arguments) {
    if (word == kArchivePlace) {
      arguments.push_back(archive);
    } else if (word == kPatternsPlace) {
      const std::vector<std::string> written = WritePatterns(tool.patterns, patterns);
      arguments.insert(arguments.end(), written.begin(), written.end());
    } else {
      arguments.push_back(word);
    }
  }
  return arguments;
}

}  // namespace platform::extractors
