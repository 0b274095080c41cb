// The README and the pages under doc/ link to each other and to their
// sections: every such link leads to a file that exists and, with a
// "#section", to a heading of that file.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/test_tree.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = LUMVEK_SOURCE_DIR;

// A heading as its link names it: lower case, blanks as dashes, no
// punctuation but dashes and underscores.
std::string Anchor(const std::string& heading) {
  std::string anchor;
  for (const char c : heading) {
    const auto u = static_cast<unsigned char>(c);
    if (c == ' ') {
      anchor += '-';
    } else if (std::isalnum(u) != 0 || c == '-' || c == '_') {
      anchor += static_cast<char>(std::tolower(u));
    }
  }
  return anchor;
}

std::set<std::string> Anchors(const fs::path& page) {
  std::set<std::string> anchors;
  const std::string text = testing_support::ReadHostFile(page.string());
  const std::regex heading("(^|\n)#+ ([^\n]*)");
  for (std::sregex_iterator it(text.begin(), text.end(), heading), end; it != end; ++it) {
    anchors.insert(Anchor((*it)[2]));
  }
  return anchors;
}

TEST(DocLinksTest, EveryLinkBetweenThePagesLeadsSomewhere) {
  std::vector<fs::path> pages = {kSource / "README.md"};
  for (const auto& entry : fs::directory_iterator(kSource / "doc")) {
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  }
  ASSERT_LE(10u, pages.size());
  const std::regex link(R"(\]\(([^)\s]+)\))");
  int links = 0;
  for (const fs::path& page : pages) {
    const std::string text = testing_support::ReadHostFile(page.string());
    for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
      const std::string target = (*it)[1];
      if (target.starts_with("http")) continue;
      ++links;
      const std::string file = target.substr(0, target.find('#'));
      const fs::path path = file.empty() ? page : page.parent_path() / file;
      SCOPED_TRACE(page.filename().string() + " -> " + target);
      ASSERT_TRUE(fs::exists(path));
      if (target.find('#') != std::string::npos) {
        EXPECT_EQ(1u, Anchors(path).count(target.substr(target.find('#') + 1)));
      }
    }
  }
  EXPECT_LE(30, links);
}

}  // namespace
