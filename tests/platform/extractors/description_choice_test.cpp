// The choice of descriptions in an extraction folder a hostile archive may
// have filled: links never lead out, depth and count are bounded, and only
// the winners are left, at the top, under their own names.
#include "platform/extractors/description_choice.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/test_tree.h"

namespace platform::extractors {
namespace {

using testing_support::TempTree;

const std::vector<std::string> kPatterns = {"*.DIZ", "*.SDI", "*.DES"};

class DescriptionChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = tree_.MakeDirectory("JOB"); }

  // Chooses in the job folder; the names left at its top, sorted.
  std::vector<std::string> Choose(const std::set<std::string>& leaveAlone = {}) {
    const int directory = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(directory, 0);
    EXPECT_TRUE(extractors::ChooseDescriptions(directory, kPatterns, leaveAlone));
    close(directory);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string Job(const std::string& name) const { return tree_.Read("JOB/" + name); }

  TempTree tree_;
  std::string folder_;
};

TEST_F(DescriptionChoiceTest, OneWinnerPerPatternAtTheTopAndNothingElse) {
  tree_.Write("JOB/BBSAD.DIZ", "advert\n");
  tree_.Write("JOB/SRC/FILE_ID.DIZ", "author\n");
  tree_.Write("JOB/DOCS/DEEP/NOTES.SDI", "notes\n");
  tree_.Write("JOB/README.TXT", "not a description\n");
  tree_.MakeDirectory("JOB/EMPTY");
  EXPECT_EQ(Choose(), (std::vector<std::string>{"FILE_ID.DIZ", "NOTES.SDI"}));
  EXPECT_EQ(Job("FILE_ID.DIZ"), "author\n");
  EXPECT_EQ(Job("NOTES.SDI"), "notes\n");
}

TEST_F(DescriptionChoiceTest, LinksAreNeitherTakenNorFollowed) {
  const std::string outside = tree_.Write("OUTSIDE/FILE_ID.DIZ", "the host's file\n");
  ASSERT_EQ(symlink(outside.c_str(), tree_.Path("JOB/FILE_ID.DIZ").c_str()), 0);
  ASSERT_EQ(symlink(tree_.Path("OUTSIDE").c_str(), tree_.Path("JOB/LINKED").c_str()), 0);
  tree_.Write("JOB/SUB/REAL.DIZ", "the archive's own\n");
  EXPECT_EQ(Choose(), (std::vector<std::string>{"REAL.DIZ"}));
  EXPECT_EQ(Job("REAL.DIZ"), "the archive's own\n");
  EXPECT_EQ(tree_.Read("OUTSIDE/FILE_ID.DIZ"), "the host's file\n");
}

TEST_F(DescriptionChoiceTest, FilesBelowTheDeepestLevelAreNoCandidatesAndGo) {
  // 33 folders down: one past the 32 levels the walk goes.
  std::string deep = "JOB";
  for (int level = 0; level < 33; ++level) deep += "/D";
  tree_.Write(deep + "/FILE_ID.DIZ", "too deep\n");
  tree_.Write("JOB/D/D/SHALLOW.DIZ", "within reach\n");
  // A folder the child left shut is opened to be emptied.
  tree_.Write("JOB/SHUT/X.TXT", "x\n");
  chmod(tree_.Path("JOB/SHUT").c_str(), 0);
  EXPECT_EQ(Choose(), (std::vector<std::string>{"SHALLOW.DIZ"}));
  EXPECT_EQ(Job("SHALLOW.DIZ"), "within reach\n");
}

// A child in the work directory of a parallel run: the job folders that
// were there before it are other children's.
TEST_F(DescriptionChoiceTest, WhatWasThereBeforeTheChildIsLeftAlone) {
  tree_.Write("JOB/JOB1/FILE_ID.DIZ", "another child's\n");
  tree_.Write("JOB/SRC/NOTES.DIZ", "this child's\n");
  EXPECT_EQ(Choose({"JOB1"}), (std::vector<std::string>{"JOB1", "NOTES.DIZ"}));
  EXPECT_EQ(Job("JOB1/FILE_ID.DIZ"), "another child's\n");
  EXPECT_EQ(Job("NOTES.DIZ"), "this child's\n");
}

TEST_F(DescriptionChoiceTest, PatternsMatchWithoutRegardToCase) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"file_id.diz", true}, {"A.Diz", true},  {".DIZ", true},          {"X.DIZ.TXT", false},
      {"XDIZ", false},       {"A.SDI", false}, {"long name.diz", true},
  };
  for (const auto& [name, matches] : cases)
    EXPECT_EQ(extractors::MatchesDescriptionPattern("*.DIZ", name), matches) << name;
  EXPECT_TRUE(extractors::MatchesDescriptionPattern("FILE_ID.?IZ", "file_id.diz"));
  EXPECT_FALSE(extractors::MatchesDescriptionPattern("FILE_ID.?IZ", "file_id.iz"));
}

}  // namespace
}  // namespace platform::extractors
