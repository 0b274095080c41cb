// Where the work directory goes, and its removal at exit, on drive tables
// made by the tests.
#include "fs/work_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dos_path/path_helpers.h"
#include "platform/dos_tree_fixture.h"
#include "platform/file_system/attributes.h"
#include "platform/startup/environment.h"

namespace {

// Drives are folders of the tree named by their letter ("c", "a", ...).
class WorkDirectoryTest : public DosTreeTest {
 protected:
  void SetUp() override {
    DosTreeTest::SetUp();
    keptPath_ = fs::WorkDirPath;
    keptName_ = fs::WorkDirName;
    fs::WorkDirPath = "\\$$FM$$";
  }
  void TearDown() override {
    fs::WorkDirPath = keptPath_;
    fs::WorkDirName = keptName_;
    platform::startup::RemovePrivateTemp();
  }

  // "C=c;A=a:floppy" maps each letter to the folder of its name; the run
  // starts in `current`, a folder of the tree.
  void Drives(const std::string& table, const std::string& current) {
    std::string expanded;
    for (std::size_t i = 0; i < table.size(); ++i) {
      expanded += table[i];
      if (table[i] == '=') {
        std::size_t end = table.find_first_of(":;", i + 1);
        std::string folder = table.substr(i + 1, end - i - 1);
        tree.MakeDirectory(folder);
        expanded += tree.Path(folder);
        i = (end == std::string::npos ? table.size() : end) - 1;
      }
    }
    std::string problem;
    ASSERT_TRUE(platform::file_system::ConfigureDrives(expanded, problem)) << problem;
    tree.MakeDirectory(current);
    ASSERT_TRUE(platform::file_system::SetCurrentFromHost(tree.Path(current), problem)) << problem;
  }
  // PKTMP as the program reads it (a DOS value is kept as it is).
  static void PkTmp(const std::string& value) { platform::startup::BuildDosEnvironment({"PKTMP=" + value}, ""); }

  static bool IsHostDirectory(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  }

 private:
  text::PathText keptPath_;
  text::ShortString<6> keptName_;
};

// A PKTMP that names no directory leaves the rules after it to decide.
constexpr const char* kNoPkTmp = "C:\\NOWHERE\\";

TEST_F(WorkDirectoryTest, LeftoverInTheRootIsReusedAndEmptiedBeforePkTmp) {
  Drives("C=c", "c/AREA");
  tree.MakeDirectory("c/TMP");
  tree.Write("c/$$FM$$/FILE_ID.DIZ", "old");
  tree.Write("c/$$FM$$/RO.DIZ", "old");
  ASSERT_EQ(platform::file_system::SetFileAttributes("C:\\$$FM$$\\RO.DIZ", platform::kAttrReadOnly),
            platform::kNoError);
  PkTmp("C:\\TMP\\");
  fs::PrepareWorkDirectory();
  EXPECT_EQ(fs::WorkDirPath, "C:\\$$FM$$");
  EXPECT_FALSE(tree.Exists("c/$$FM$$/FILE_ID.DIZ"));
  EXPECT_FALSE(tree.Exists("c/$$FM$$/RO.DIZ"));
  EXPECT_FALSE(tree.Exists("c/TMP/$$FM$$"));
}

TEST_F(WorkDirectoryTest, PkTmpPlacesItInsideOrBesideTheDirectoryItNames) {
  struct Case {
    const char* pkTmp;
    const char* expected;
    const char* hostFolder;
  } cases[] = {
      {"C:\\TMP\\WORK\\", "C:\\TMP\\WORK\\$$FM$$", "c/TMP/WORK/$$FM$$"},
      {"C:\\TMP\\WORK", "C:\\TMP\\$$FM$$", "c/TMP/$$FM$$"},
      {"c:\\tmp\\work\\", "C:\\TMP\\WORK\\$$FM$$", "c/TMP/WORK/$$FM$$"},
      // No backslash: the root of the drive it names.
      {"D:TMP", "D:\\$$FM$$", "d/$$FM$$"},
  };
  for (const Case& c : cases) {
    fs::WorkDirPath = "\\$$FM$$";
    Drives("C=c;D=d", "c/AREA");
    tree.MakeDirectory("c/TMP/WORK");
    tree.MakeDirectory("d/TMP");
    PkTmp(c.pkTmp);
    fs::PrepareWorkDirectory();
    EXPECT_EQ(fs::WorkDirPath, c.expected) << c.pkTmp;
    EXPECT_TRUE(IsHostDirectory(tree.Path(c.hostFolder))) << c.pkTmp;
    rmdir(tree.Path(c.hostFolder).c_str());
  }
}

// A PKTMP others may write without the sticky bit, or a $$FM$$ there that
// is another user's or open to others, is passed over: the place is the
// current drive's root instead.
TEST_F(WorkDirectoryTest, SharedOrForeignPkTmpPlaceIsPassedOver) {
  struct Case {
    const char* name;
    mode_t pkTmpMode;
    bool foreignWorkDirectory;
    mode_t workDirectoryMode;
    const char* expected;
  } cases[] = {
      {"private", 0755, false, 0700, "C:\\TMP\\$$FM$$"},
      {"open without sticky bit", 0777, false, 0700, "C:\\$$FM$$"},
      {"open with sticky bit", 01777, false, 0700, "C:\\TMP\\$$FM$$"},
      {"work directory open to others", 0755, false, 0777, "C:\\$$FM$$"},
      {"work directory of another user", 0755, true, 0700, "C:\\$$FM$$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.foreignWorkDirectory && geteuid() != 0) continue;
    fs::WorkDirPath = "\\$$FM$$";
    Drives("C=c", "c/AREA");
    const std::string place = tree.MakeDirectory("c/TMP/$$FM$$");
    ASSERT_EQ(chmod(tree.Path("c/TMP").c_str(), c.pkTmpMode), 0);
    ASSERT_EQ(chmod(place.c_str(), c.workDirectoryMode), 0);
    if (c.foreignWorkDirectory) {
      ASSERT_EQ(chown(place.c_str(), 12345, 12345), 0);
    }
    PkTmp("C:\\TMP\\");
    fs::PrepareWorkDirectory();
    EXPECT_EQ(fs::WorkDirPath, c.expected);
    rmdir(place.c_str());
    rmdir(tree.Path("c/$$FM$$").c_str());
  }
}

TEST_F(WorkDirectoryTest, FromARemovableDriveTheHighestFixedDriveIsChosen) {
  struct Case {
    const char* table;
    const char* expected;
  } cases[] = {
      // Beyond the floppies, not removable, before the first CD-ROM.
      {"A=a:floppy;C=c;D=d;E=e:cdrom;F=f", "D:\\$$FM$$"},
      {"A=a:floppy;C=c;D=d:removable", "C:\\$$FM$$"},
      {"A=a:floppy;B=b:floppy;C=c;G=g", "G:\\$$FM$$"},
      // No fixed drive at all: the search ends at A:.
      {"A=a:floppy;B=b:floppy;C=c:removable", "A:\\$$FM$$"},
      // Without a drive C: the current drive's root.
      {"A=a:floppy;D=d", "A:\\$$FM$$"},
  };
  for (const Case& c : cases) {
    fs::WorkDirPath = "\\$$FM$$";
    Drives(c.table, "a/UPLOADS");
    PkTmp(kNoPkTmp);
    fs::PrepareWorkDirectory();
    EXPECT_EQ(fs::WorkDirPath, c.expected) << c.table;
    EXPECT_TRUE(dos_path::DirectoryExists(fs::WorkDirPath)) << c.table;
    rmdir(tree.Path(std::string(1, static_cast<char>(c.expected[0] + 32)) + "/$$FM$$").c_str());
  }
}

TEST_F(WorkDirectoryTest, OnAFixedDriveTheRootIsUsedAndAnExistingOneKept) {
  Drives("C=c;D=d", "c/AREA");
  PkTmp(kNoPkTmp);
  fs::PrepareWorkDirectory();
  EXPECT_EQ(fs::WorkDirPath, "C:\\$$FM$$");
  EXPECT_TRUE(IsHostDirectory(tree.Path("c/$$FM$$")));

  // At a place chosen by PKTMP, one already there is used as it stands.
  fs::WorkDirPath = "\\$$FM$$";
  tree.Write("d/$$FM$$/KEPT.TXT", "x");
  PkTmp("D:\\");
  rmdir(tree.Path("c/$$FM$$").c_str());
  fs::PrepareWorkDirectory();
  EXPECT_EQ(fs::WorkDirPath, "D:\\$$FM$$");
  EXPECT_TRUE(tree.Exists("d/$$FM$$/KEPT.TXT"));
}

TEST_F(WorkDirectoryTest, DriveTypesFollowTheTable) {
  Drives("A=a:floppy;B=b:floppy;C=c;D=d:removable;E=e:cdrom;F=f", "c");
  EXPECT_EQ(fs::FloppyDriveCount(), 2);
  EXPECT_EQ(fs::FirstCdRomDrive(), 'E');
  struct Case {
    std::uint8_t drive;
    bool exists, removable, cdRom, fixed;
  } cases[] = {
      {1, true, true, false, false},   {3, true, false, false, true},   {4, true, true, false, false},
      {5, true, false, true, false},   {6, true, false, true, false},   {7, false, false, true, false},
      {0, false, false, false, false}, {27, false, false, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fs::DriveExists(c.drive), c.exists) << int(c.drive);
    EXPECT_EQ(fs::DriveIsRemovable(c.drive), c.removable) << int(c.drive);
    EXPECT_EQ(fs::DriveIsCdRom(c.drive), c.cdRom) << int(c.drive);
    EXPECT_EQ(fs::DriveIsFixed(c.drive), c.fixed) << int(c.drive);
  }
  Drives("C=c", "c");
  EXPECT_EQ(fs::FloppyDriveCount(), 0);
  EXPECT_EQ(fs::FirstCdRomDrive(), 0);
}

// A planted "\$$FM$$" that leads into the upload area would have the
// emptying delete the area's files and the clean-up remove them.
TEST_F(WorkDirectoryTest, LeftoverThatIsALinkIsNeitherEmptiedNorRemoved) {
  Drives("C=c", "c/AREA");
  tree.Write("c/AREA/UPLOAD.ZIP", "sysop's file");
  tree.MakeDirectory("c/TMP");
  ASSERT_EQ(symlink(tree.Path("c/AREA").c_str(), tree.Path("c/$$FM$$").c_str()), 0);
  PkTmp("C:\\TMP\\");
  fs::PrepareWorkDirectory();
  EXPECT_EQ(fs::WorkDirPath, "C:\\TMP\\$$FM$$");
  EXPECT_TRUE(tree.Exists("c/AREA/UPLOAD.ZIP"));

  // With no other place the link is the chosen one: still left alone.
  fs::WorkDirPath = "\\$$FM$$";
  PkTmp(kNoPkTmp);
  fs::PrepareWorkDirectory();
  fs::CleanUpWorkDirectory("C:\\AREA");
  EXPECT_TRUE(tree.Exists("c/AREA/UPLOAD.ZIP"));
  EXPECT_TRUE(IsHostDirectory(tree.Path("c/AREA")));
}

// A link below a leftover would lead the emptying to a file outside it.
TEST_F(WorkDirectoryTest, LinksBelowALeftoverLeadNowhere) {
  Drives("C=c", "c/AREA");
  tree.Write("c/AREA/KEEP.TXT", "sysop's file");
  ASSERT_EQ(platform::file_system::SetFileAttributes("C:\\AREA\\KEEP.TXT", platform::kAttrReadOnly),
            platform::kNoError);
  tree.Write("c/AREA/SUB/INNER.TXT", "sysop's file");
  tree.MakeDirectory("c/$$FM$$");
  ASSERT_EQ(symlink(tree.Path("c/AREA/KEEP.TXT").c_str(), tree.Path("c/$$FM$$/KEEP.DIZ").c_str()), 0);
  ASSERT_EQ(symlink(tree.Path("c/AREA/SUB").c_str(), tree.Path("c/$$FM$$/SUB").c_str()), 0);
  PkTmp(kNoPkTmp);
  fs::PrepareWorkDirectory();
  fs::CleanUpWorkDirectory("C:\\AREA");
  EXPECT_TRUE(tree.Exists("c/AREA/KEEP.TXT"));
  EXPECT_EQ(ModeOf(tree.Path("c/AREA/KEEP.TXT")) & 0222, 0u) << "the read-only bit was taken off";
  EXPECT_TRUE(tree.Exists("c/AREA/SUB/INNER.TXT"));
}

TEST_F(WorkDirectoryTest, CleanUpLeavesNoTraceAndReturnsToTheStart) {
  Drives("C=c;D=d", "c/AREA");
  PkTmp("D:\\");
  fs::PrepareWorkDirectory();
  ASSERT_EQ(fs::WorkDirPath, "D:\\$$FM$$");
  tree.Write("d/$$FM$$/FILE_ID.DIZ", "x");
  tree.Write("d/$$FM$$/RO.DIZ", "x");
  tree.Write("d/$$FM$$/DEEP/ER/NOTE.DES", "x");
  tree.Write("d/$$FM$$/AB/NOTE.DES", "x");
  ASSERT_EQ(platform::file_system::SetFileAttributes("D:\\$$FM$$\\RO.DIZ", platform::kAttrReadOnly),
            platform::kNoError);
  // As after an extraction: the work directory current on its drive.
  ASSERT_TRUE(dos_path::ChangeDriveAndDirectory("D:\\$$FM$$\\DEEP"));
  fs::CleanUpWorkDirectory("C:\\AREA");
  EXPECT_FALSE(tree.Exists("d/$$FM$$"));
  EXPECT_EQ(dos_path::ExpandPath("."), "C:\\AREA");
  EXPECT_EQ(fs::WorkDirName, "$$FM$$");

  // Gone already: nothing to do, and the current directory stays.
  fs::CleanUpWorkDirectory("C:\\");
  EXPECT_EQ(dos_path::ExpandPath("."), "C:\\AREA");
}

TEST_F(WorkDirectoryTest, CleanUpStopsAtADirectoryItCannotRemove) {
  Drives("C=c;D=d", "c/AREA");
  tree.Write("d/$$FM$$/A/FILE.TXT", "x");
  tree.Write("d/$$FM$$/B/FILE.TXT", "x");
  fs::WorkDirPath = "D:\\$$FM$$";
  if (platform::file_system::SetFileAttributes("D:\\$$FM$$\\A", platform::kAttrHidden) != platform::kNoError) {
    GTEST_SKIP() << "no extended attributes here";
  }
  fs::CleanUpWorkDirectory("C:\\AREA");
  // B goes; the hidden A is not walked, so the work directory stays, and
  // the run stays at the root of its drive.
  EXPECT_FALSE(tree.Exists("d/$$FM$$/B"));
  EXPECT_TRUE(tree.Exists("d/$$FM$$/A/FILE.TXT"));
  EXPECT_EQ(dos_path::ExpandPath("."), "D:\\");
  EXPECT_EQ(fs::WorkDirName, "$$FM$$");
}

TEST_F(WorkDirectoryTest, CleanUpStaysAtTheRootWhenTheStartIsGone) {
  Drives("C=c;D=d", "c/AREA");
  tree.MakeDirectory("d/$$FM$$");
  fs::WorkDirPath = "D:\\$$FM$$";
  fs::CleanUpWorkDirectory("C:\\GONE");
  EXPECT_FALSE(tree.Exists("d/$$FM$$"));
  EXPECT_EQ(dos_path::ExpandPath("."), "D:\\");
}

}  // namespace
