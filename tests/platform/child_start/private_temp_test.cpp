// The private directory's lock, and the removal of the directories killed
// runs left behind: never a live run's, never another name or a link.
#include "platform/child_start/private_temp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/test_tree.h"

namespace {

using testing_support::TempTree;

class PrivateTempTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::child_start::RemovePrivateTempDirectory(); }

  // A directory as a killed run leaves it: its work directory with a file.
  std::string LeftBehind(const std::string& name) {
    tree_.Write(name + "/$$FM$$/FILE_ID.DIZ", "left\r\n");
    chmod(tree_.Path(name).c_str(), S_IRWXU);
    return tree_.Path(name);
  }

  TempTree tree_;
};

bool IsLocked(const std::string& path) {
  const int probe = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (probe < 0) return false;
  const bool locked = flock(probe, LOCK_EX | LOCK_NB) != 0;
  close(probe);
  return locked;
}

TEST_F(PrivateTempTest, TheRunHoldsTheLockOfItsDirectoryUntilItIsRemoved) {
  const std::string made = platform::child_start::MakePrivateTemp(tree_.root());
  ASSERT_FALSE(made.empty());
  // Unlocked, a later run would take it for left behind and empty it.
  EXPECT_TRUE(IsLocked(made));
  platform::child_start::RemovePrivateTempDirectory();
  EXPECT_FALSE(std::filesystem::exists(made));
}

TEST_F(PrivateTempTest, LeftBehindDirectoriesGoAndLiveOnesStay) {
  const std::string dead = LeftBehind("LVDEAD01");
  // Where the extractor runner of a killed run passed an archive.
  tree_.Write("lumvek-Ab3xY9/archive.dat", "a copy of an uploaded archive");
  chmod(tree_.Path("lumvek-Ab3xY9").c_str(), S_IRWXU);
  const std::string live = LeftBehind("LVLIVE01");
  // A live run's lock, held here on an open file of its own.
  const int liveLock = open(live.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(liveLock, LOCK_EX | LOCK_NB), 0);

  const std::string made = platform::child_start::MakePrivateTemp(tree_.root());
  ASSERT_FALSE(made.empty());
  EXPECT_FALSE(std::filesystem::exists(dead)) << "a killed run's directory stays for ever";
  EXPECT_FALSE(tree_.Exists("lumvek-Ab3xY9")) << "a killed run's archive copy stays for ever";
  EXPECT_TRUE(tree_.Exists("LVLIVE01/$$FM$$/FILE_ID.DIZ")) << "a live run's work directory was emptied";
  close(liveLock);
}

TEST_F(PrivateTempTest, OnlyThePrivateNameFormOfRealDirectoriesIsRemoved) {
  // Names a user or another program may have below TMPDIR.
  for (const char* name :
       {"LVABCDE", "LVABCDEFG", "lvabcdef", "LVabcdef", "LV-ABCDE", "XVABCDEF", "lumvek-abc", "lumvek-ab.def"}) {
    LeftBehind(name);
  }
  tree_.Write("LVFILE01", "a file of that name\n");
  const std::string elsewhere = tree_.MakeDirectory("KEEP");
  tree_.Write("KEEP/DATA", "kept\n");
  ASSERT_EQ(symlink(elsewhere.c_str(), tree_.Path("LVLINK01").c_str()), 0);

  ASSERT_FALSE(platform::child_start::MakePrivateTemp(tree_.root()).empty());
  for (const char* name :
       {"LVABCDE", "LVABCDEFG", "lvabcdef", "LVabcdef", "LV-ABCDE", "XVABCDEF", "lumvek-abc", "lumvek-ab.def"}) {
    EXPECT_TRUE(tree_.Exists(std::string(name) + "/$$FM$$/FILE_ID.DIZ")) << name;
  }
  EXPECT_TRUE(tree_.Exists("LVFILE01"));
  EXPECT_TRUE(tree_.Exists("LVLINK01")) << "the link was removed";
  EXPECT_EQ(tree_.Read("KEEP/DATA"), "kept\n") << "the link was followed";
}

}  // namespace
