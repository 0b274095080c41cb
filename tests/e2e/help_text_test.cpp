// What --help and the manual page tell a Linux user, held against what the
// sources take: every host option, every key of /s: and every LUMVEK_*
// setting the code reads has its line, so a new one cannot go unsaid.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/test_tree.h"

namespace {

using testing_support::ReadHostFile;
using testing_support::RunProcess;

const std::string kSource = LUMVEK_SOURCE_DIR;

// Every distinct first group of the pattern in the files.
std::set<std::string> Matches(const std::vector<std::string>& files, const std::string& pattern) {
  std::set<std::string> found;
  const std::regex re(pattern);
  for (const std::string& file : files) {
    const std::string text = ReadHostFile(file);
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) found.insert((*it)[1]);
  }
  return found;
}

std::vector<std::string> AllSources() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kSource + "/src")) {
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h")) files.push_back(entry.path().string());
  }
  return files;
}

// The options the command line takes before its DOS words, as the code
// that reads them spells them.
std::set<std::string> HostOptions() {
  return Matches({kSource + "/src/areas/host_options.cpp", kSource + "/src/app/run.cpp"}, "\"(--[a-z][a-z-]*)\"");
}

std::set<std::string> Settings() {
  return Matches(AllSources(), "(LUMVEK_[A-Z][A-Z_]*[A-Z])");
}

// The keys of /s: the sort tells apart, and the default.
std::set<std::string> SortKeys() {
  std::set<std::string> keys = Matches({kSource + "/src/fs/file_sort.cpp"}, "case '([a-z])':");
  keys.insert("n");
  return keys;
}

bool HasLineStarting(const std::string& text, const std::string& start) {
  return text.starts_with(start) || text.find("\n" + start) != std::string::npos;
}

TEST(HelpTextTest, HostHelpHasALineForEveryOptionSortKeyAndSetting) {
  testing_support::TempTree tree;
  const testing_support::ProcessResult result = RunProcess(LUMVEK_BINARY, {"--help"}, tree.root(), {});
  ASSERT_EQ(0, result.exitCode) << result.err;
  // The sources hold at least the ones this test was written with, so a
  // pattern that stops matching cannot pass by finding nothing.
  ASSERT_LE(5u, HostOptions().size());
  ASSERT_LE(12u, Settings().size());
  ASSERT_LE(6u, SortKeys().size());
  struct Group {
    std::string name;
    std::set<std::string> words;
    std::string after;  // what follows the word on its line
  } groups[] = {
      {"host option", HostOptions(), " "},
      {"setting", Settings(), " "},
      {"sort key", SortKeys(), "  "},
  };
  for (const Group& group : groups) {
    for (const std::string& word : group.words) {
      EXPECT_TRUE(HasLineStarting(result.out, "  " + word + group.after))
          << "lumvek --help has no line for the " << group.name << " " << word << ":\n"
          << result.out;
    }
  }
  for (const char* line : {"Host options", "Sort keys of /s:", "Settings"}) {
    EXPECT_TRUE(HasLineStarting(result.out, line)) << line;
  }
  // Each line fits the 80 columns of the DOS screen above it.
  for (std::size_t at = 0, end; (end = result.out.find('\n', at)) != std::string::npos; at = end + 1) {
    EXPECT_GE(80u, end - at) << result.out.substr(at, end - at);
  }
}

TEST(HelpTextTest, ManualPageHasAnEntryForEveryOptionAndSetting) {
  const std::string manual = ReadHostFile(kSource + "/doc/lumvek.1");
  for (const std::string& option : HostOptions()) {
    // "--areas" is written \-\-areas in the page, the tag of its entry.
    const std::string escaped = std::regex_replace(option, std::regex("-"), "\\-");
    EXPECT_TRUE(HasLineStarting(manual, ".B " + escaped) || HasLineStarting(manual, ".BI " + escaped))
        << "doc/lumvek.1 has no entry for " << option;
  }
  for (const std::string& setting : Settings()) {
    EXPECT_TRUE(HasLineStarting(manual, ".B " + setting + "\n")) << "doc/lumvek.1 has no entry for " << setting;
  }
  EXPECT_TRUE(HasLineStarting(manual, ".SH SANDBOX\n"));
}

}  // namespace
