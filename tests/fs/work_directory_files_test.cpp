/*
 * Checks that emptying the work directory deletes its files, leaves subdirectories alone and keeps
 * the current drive and directory as they were. The fixture maps two host folders as C: and D:,
 * starts on C: and places the work directory on D:, so a change of drive that is not undone shows
 * up. The last test covers the drive and directory change by itself.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "dos_path/path_helpers.h"
#include "fs/work_directory.h"
#include "platform/dos_tree_fixture.h"
#include "platform/file_system/attributes.h"

namespace {

class EmptyingTest : public DosTreeTest {
 protected:
  void SetUp() override {
    DosTreeTest::SetUp();
    tree.MakeDirectory("AREA");
    tree.MakeDirectory("OTHER");
    std::string problem;
    ASSERT_TRUE(platform::file_system::ConfigureDrives("C=" + tree.Path("AREA") + ";D=" + tree.Path("OTHER"), problem))
        << problem;
    ASSERT_TRUE(platform::file_system::SetCurrentFromHost(tree.Path("AREA"), problem)) << problem;
    // WorkDirPath is a global of the program, so its value is saved here and restored in TearDown.
    kept_ = fs::WorkDirPath;
    fs::WorkDirPath = "D:\\$$FM$$";
    tree.MakeDirectory("OTHER/$$FM$$/SUB");
  }
  void TearDown() override { fs::WorkDirPath = kept_; }

  text::PathText kept_;
};

TEST_F(EmptyingTest, EveryFileGoesWhateverItsAttributesAndDirectoriesStay) {
  for (const char* name : {"FILE_ID.DIZ", "XXX   42.DIZ", "RO.TXT", "HIDDEN.SDI", "NOEXT"}) {
    tree.Write(std::string("OTHER/$$FM$$/") + name, "x");
  }
  ASSERT_EQ(platform::file_system::SetFileAttributes("D:\\$$FM$$\\RO.TXT", platform::kAttrReadOnly),
            platform::kNoError);
  // Not every host can store the hidden attribute. Where setting it fails, the check on HIDDEN.SDI
  // is skipped, not the whole test.
  bool hidden =
      platform::file_system::SetFileAttributes("D:\\$$FM$$\\HIDDEN.SDI", platform::kAttrHidden) == platform::kNoError;
  fs::EmptyWorkDirectory();
  for (const char* name : {"FILE_ID.DIZ", "XXX   42.DIZ", "RO.TXT", "NOEXT"}) {
    EXPECT_FALSE(tree.Exists(std::string("OTHER/$$FM$$/") + name)) << name;
  }
  if (hidden) {
    EXPECT_FALSE(tree.Exists("OTHER/$$FM$$/HIDDEN.SDI"));
  }
  EXPECT_TRUE(tree.Exists("OTHER/$$FM$$/SUB"));
  // The drive and directory current before are current again.
  EXPECT_EQ(dos_path::ExpandPath(".").str(), "C:\\");
}

TEST_F(EmptyingTest, AMaskDeletesOnlyWhatMatchesAndAMissingDirectoryNothing) {
  tree.Write("OTHER/$$FM$$/A.DIZ", "x");
  tree.Write("OTHER/$$FM$$/B.TXT", "x");
  fs::DeleteMatchingFiles("D:\\$$FM$$\\*.DIZ");
  EXPECT_FALSE(tree.Exists("OTHER/$$FM$$/A.DIZ"));
  EXPECT_TRUE(tree.Exists("OTHER/$$FM$$/B.TXT"));
  fs::DeleteMatchingFiles("D:\\NOWHERE\\*.*");
  // An empty mask must not be taken as "everything": B.TXT is still expected below.
  fs::DeleteMatchingFiles("");
  EXPECT_TRUE(tree.Exists("OTHER/$$FM$$/B.TXT"));
  EXPECT_EQ(dos_path::ExpandPath(".").str(), "C:\\");
}

// During the run the work directory is current: emptying it stays there,
// the host's working directory too.
TEST_F(EmptyingTest, EmptyingTheCurrentDirectoryStaysInIt) {
  tree.Write("OTHER/$$FM$$/A.DIZ", "x");
  ASSERT_TRUE(dos_path::ChangeDriveAndDirectory("D:\\$$FM$$"));
  ASSERT_TRUE(dos_path::ChangeDriveAndDirectory("D:\\$$FM$$"));  // where it is already
  fs::EmptyWorkDirectory();
  EXPECT_FALSE(tree.Exists("OTHER/$$FM$$/A.DIZ"));
  EXPECT_EQ(dos_path::ExpandPath(".").str(), "D:\\$$FM$$");
  // With a null buffer, getcwd allocates the result itself, which is why it is freed below.
  char* host = getcwd(nullptr, 0);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(std::string(host), tree.Path("OTHER/$$FM$$"));
  std::free(host);
  // Gone under the program, it is emptied of nothing and stays current.
  ASSERT_EQ(rmdir(tree.Path("OTHER/$$FM$$/SUB").c_str()), 0);
  // rmdir removes only empty directories, so SUB had to go first and A.DIZ must already have been
  // deleted.
  ASSERT_EQ(rmdir(tree.Path("OTHER/$$FM$$").c_str()), 0);
  fs::EmptyWorkDirectory();
  EXPECT_EQ(dos_path::ExpandPath(".").str(), "D:\\$$FM$$");
}

TEST_F(EmptyingTest, ChangingToAPathWithADriveSelectsThatDrive) {
  EXPECT_TRUE(dos_path::ChangeDriveAndDirectory("D:\\$$FM$$"));
  EXPECT_EQ(dos_path::ExpandPath(".").str(), "D:\\$$FM$$");
  EXPECT_FALSE(dos_path::ChangeDriveAndDirectory("C:\\MISSING"));
  // The failed change to C: must not leave C: selected either; drive and directory change together
  // or not at all.
  EXPECT_EQ(dos_path::ExpandPath(".").str(), "D:\\$$FM$$");
  EXPECT_FALSE(dos_path::ChangeDriveAndDirectory("Q:\\"));
  EXPECT_TRUE(dos_path::ChangeDriveAndDirectory("C:\\"));
  EXPECT_EQ(dos_path::ExpandPath(".").str(), "C:\\");
}

}  // namespace
