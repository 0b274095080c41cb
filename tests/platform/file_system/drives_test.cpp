/*
 * Checks the drive table and the DOS services built on it: parsing and refusing table texts, drive
 * kinds, free space, and the current drive and directory. Tests map letters onto a temporary host
 * tree, call a service and compare its answer with the host's state. The table, the selected drive
 * and the directory kept for each drive are shared state, and the host's working directory follows
 * the selected drive, so the order of calls within a test matters. Two numberings occur:
 * SelectDrive, GetCurrentDrive and the CD-ROM calls count A: as 0, while the directory, free space
 * and removable queries count A: as 1 and take 0 for the current drive.
 */
#include "platform/file_system/drives.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/dos_tree_fixture.h"
#include "platform/dos_types.h"
#include "platform/file_system/directory_search.h"
#include "platform/file_system/files.h"
#include "platform/file_system/host_names.h"

namespace {

using namespace platform;

using namespace platform::file_system;

// An empty string stands for a failed getcwd; it equals no path in the tree, so a comparison then
// fails visibly.
std::string HostWorkingDirectory() {
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? cwd : "";
}

// The text with every "@" replaced by the host root.
std::string WithRoot(std::string text, const std::string& root) {
  // The search goes on behind the inserted root. Starting again at the same place would loop
  // forever if the root itself held an "@".
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + root.size())) {
    text.replace(at, 1, root);
  }
  return text;
}

struct BadTable {
  std::string table;     // "@" stands for the tree's root
  std::string mentions;  // what the problem text names
};

// Joins the tree fixture with a table parameter, so each bad table runs as a test of its own with
// a new tree.
class DriveTableErrorTest : public DosTreeTest, public ::testing::WithParamInterface<BadTable> {};

TEST_P(DriveTableErrorTest, RefusesAndNamesTheBadItem) {
  std::string problem;
  EXPECT_FALSE(ConfigureDrives(WithRoot(GetParam().table, tree.root()), problem));
  // The expected text is expanded as well, since a case such as "@/missing" must name the full
  // host path.
  EXPECT_NE(problem.find(WithRoot(GetParam().mentions, tree.root())), std::string::npos) << problem;
  EXPECT_EQ(problem.find("No such file"), std::string::npos) << problem;
  // The table in force stays.
  EXPECT_NE(FindDrive('C'), nullptr);
  // The fixture has mapped C: to the tree's root beforehand. A refused table must leave that
  // mapping untouched, even when its first items were good, as in "C=@;D=@;c=@".
  EXPECT_EQ(FindDrive('C')->hostRoot, tree.root());
}

// Each row breaks one rule. Letters are compared without regard to case, so "c" repeats "C";
// TWELVE_CHARS is one character longer than the eleven a label may have; and a text of bare
// semicolons counts as empty.
INSTANTIATE_TEST_SUITE_P(Items, DriveTableErrorTest,
                         ::testing::Values(BadTable{"1=@", "\"1=@\""}, BadTable{"CD=@", "bad drive letter"},
                                           BadTable{"C@", "\"C@\""}, BadTable{"C=relative/dir", "\"C=relative/dir\""},
                                           BadTable{"C=", "absolute"}, BadTable{"C=@/missing", "@/missing"},
                                           BadTable{"C=@:tape", "\"tape\""}, BadTable{"C=@:label=", "\"label=\""},
                                           BadTable{"C=@:label=TWELVE_CHARS", "TWELVE_CHARS"},
                                           BadTable{"C=@;D=@;c=@", "C: is given twice"}, BadTable{"", "no drive"},
                                           BadTable{";;", "no drive"}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// A fresh process, before any table is read: the drive services answer
// "invalid drive" instead of reaching for a drive that is not there.
TEST(DriveServicesBeforeTheTableTest, AnswerInvalidDrive) {
  // The style is a global flag, so it is saved here and put back at the end for later tests.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // re-runs the binary for this test alone
  // The child reports through its exit code, 0 only if the four services all refuse. Each has its
  // own sign of failure: kInvalidDrive, -1 for free space and FF for the FCB call. _Exit leaves
  // without running exit handlers or static destructors.
  EXPECT_EXIT(
      {
        std::string directory;
        bool removable = false;
        FileControlBlock fcb;
        const bool invalid = GetCurrentDirectory(0, directory) == kInvalidDrive && GetFreeSpace(0) == -1 &&
                             IoctlIsRemovable(0, removable) == kInvalidDrive && DeleteWithFcb(fcb) == 0xFF;
        std::_Exit(invalid ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(DosTreeTest, TableKeepsKindsLabelsAndCanonicalRoots) {
  tree.MakeDirectory("cd");
  tree.MakeDirectory("floppy");
  ASSERT_EQ(symlink(tree.Path("cd").c_str(), tree.Path("cdlink").c_str()), 0);
  // This one table mixes the forms that need tidying: "/./" in a root, a lower-case letter, a root
  // that is a symbolic link, a label in mixed case and a semicolon at the end. The checks below
  // expect the resolved path and upper-case text.
  MapDrives("C=" + tree.root() + "/./;d=" + tree.Path("cdlink") + ":cdrom:label=Discs 1;A=" + tree.Path("floppy") +
            ":floppy;E=" + tree.root() + ":removable:readonly;");
  const DriveInfo* c = FindDrive('c');
  const DriveInfo* d = FindDrive('D');
  const DriveInfo* a = FindDrive('A');
  const DriveInfo* e = FindDrive('E');
  ASSERT_TRUE(c && d && a && e);
  EXPECT_EQ(c->hostRoot, tree.root());
  EXPECT_EQ(c->kind, DriveKind::Fixed);
  EXPECT_EQ(d->hostRoot, tree.Path("cd"));
  EXPECT_EQ(d->kind, DriveKind::CdRom);
  EXPECT_EQ(d->label, "DISCS 1");
  EXPECT_EQ(a->kind, DriveKind::Floppy);
  EXPECT_EQ(e->kind, DriveKind::Removable);
  EXPECT_TRUE(e->readOnly);
  EXPECT_FALSE(c->readOnly);
  EXPECT_EQ(FindDrive('B'), nullptr);
  EXPECT_EQ(LastFreeDriveLetter(), 'Z');
  // The major version is in the low byte and the minor version in the high byte, so this is 5.0.
  EXPECT_EQ(GetDosVersion() & 0xFF, 5);
  EXPECT_EQ(GetDosVersion() >> 8, 0);
}

TEST_F(DosTreeTest, RemovableDriveWithoutItsDirectoryIsADriveWithoutADisk) {
  // For floppy, cdrom and removable drives a missing directory is accepted and means an empty
  // drive. A drive without such a kind is refused for the same reason, as the "C=@/missing" case
  // above shows.
  MapDrives(WithRoot("C=@;A=@/nofloppy:floppy;D=@/nocd:cdrom:label=DISC;E=@/nousb/:removable", tree.root()));
  struct Case {
    char letter;
    DosError removableAnswer;
  } cases[] = {{'A', kNoError}, {'D', kInvalidFunction}, {'E', kNoError}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter) + ":");
    const std::string root = std::string(1, c.letter) + ":\\";
    // These services count from 1, so 'A' gives 1 and 'E' gives 5; 0 would mean the current drive.
    const auto number = static_cast<std::uint8_t>(c.letter - 'A' + 1);
    ASSERT_NE(FindDrive(c.letter), nullptr);
    EXPECT_TRUE(FindDrive(c.letter)->noDisk);
    // Whatever reads the disk fails as on DOS with the drive door open.
    SearchRecord record;
    EXPECT_EQ(FindFirst(root + "*.*", kAttrAll, record), kDriveNotReady);
    EXPECT_EQ(FindFirst(root + "*.*", kAttrVolumeLabel, record), kDriveNotReady);
    FileHandle handle = 0;
    EXPECT_EQ(OpenFile(root + "FILE_ID.DIZ", AccessMode::Read, handle), kDriveNotReady);
    EXPECT_EQ(CreateFile(root + "NEW.TXT", 0, handle), kDriveNotReady);
    EXPECT_EQ(MakeDirectory(root + "DIR"), kDriveNotReady);
    EXPECT_EQ(ChangeDirectory(root), kDriveNotReady);
    EXPECT_EQ(GetFreeSpace(number), -1);
    // What DOS answers from its own tables still answers.
    std::string directory = "x";
    EXPECT_EQ(GetCurrentDirectory(number, directory), kNoError);
    // The string starts as "x", so an empty result proves that the call wrote it.
    EXPECT_EQ(directory, "");
    bool removable = false;
    EXPECT_EQ(IoctlIsRemovable(number, removable), c.removableAnswer);
  }
  // The slash at the end is dropped even though the directory does not exist and cannot be
  // resolved on the host.
  EXPECT_EQ(FindDrive('E')->hostRoot, tree.Path("nousb"));
  EXPECT_FALSE(FindDrive('C')->noDisk);
  // The floppy drive is counted although it holds no disk.
  EXPECT_EQ(GetEquipmentWord(), 0x0001);
  EXPECT_TRUE(CdRomDriveCheck(3));
  // A directory made there later lies on C:, not on the empty drive.
  tree.MakeDirectory("nofloppy");
  std::string dosPath;
  // A: has the longer matching root and would win the path if empty drives took part in the
  // search.
  ASSERT_TRUE(HostToDos(tree.Path("nofloppy"), dosPath));
  EXPECT_EQ(dosPath, "C:\\NOFLOPPY");
}

TEST_F(DosTreeTest, ConfiguringAgainReplacesTheWholeTable) {
  MapDrives("C=" + tree.root() + ";D=" + tree.root());
  MapDrives("C=" + tree.root());
  // D: was only in the first table. Had the second been merged into it, D: would still be found.
  EXPECT_EQ(FindDrive('D'), nullptr);
}

TEST_F(DosTreeTest, AddDriveTakesOnlyAFreeLetter) {
  // C: is already in use by the fixture's table, so the letter is refused rather than remapped.
  EXPECT_FALSE(AddDrive(DriveInfo{'C', tree.root(), DriveKind::Fixed, "", false}));
  EXPECT_TRUE(AddDrive(DriveInfo{'Z', tree.root(), DriveKind::Removable, "", true}));
  ASSERT_NE(FindDrive('Z'), nullptr);
  EXPECT_TRUE(FindDrive('Z')->readOnly);
  // The last free letter is searched from the end of the alphabet: with Z: taken, Y is next.
  EXPECT_EQ(LastFreeDriveLetter(), 'Y');
}

struct DriveKindCase {
  char letter;
  DosError error;
  bool removable;
};

TEST_F(DosTreeTest, RemovableQueryFollowsTheKind) {
  MapDrives("A=" + tree.root() + ":floppy;C=" + tree.root() + ";D=" + tree.root() + ":cdrom;E=" + tree.root() +
            ":removable");
  // A CD-ROM drive answers kInvalidFunction rather than yes or no, and an unmapped letter
  // kInvalidDrive. In those rows the removable value is only a filler and is not compared.
  const DriveKindCase cases[] = {{'A', kNoError, true},
                                 {'C', kNoError, false},
                                 {'D', kInvalidFunction, false},
                                 {'E', kNoError, true},
                                 {'F', kInvalidDrive, false}};
  for (const DriveKindCase& kind : cases) {
    bool removable = false;
    EXPECT_EQ(IoctlIsRemovable(static_cast<std::uint8_t>(kind.letter - 'A' + 1), removable), kind.error) << kind.letter;
    if (kind.error == kNoError) {
      EXPECT_EQ(removable, kind.removable) << kind.letter;
    }
  }
  // Starts as true so that the expected false must come from the call.
  bool removable = true;
  EXPECT_EQ(IoctlIsRemovable(0, removable), kNoError);  // the current drive, C:
  EXPECT_FALSE(removable);
}

TEST_F(DosTreeTest, EquipmentWordCountsFloppyDrivesUpToFour) {
  // Bit 0 says that there are floppy drives, and bits 6 and 7 hold their number less one. Two give
  // 1 << 6 | 1 = 41; five are held at four and give 3 << 6 | 1 = C1. The removable E: in the third
  // row is not counted.
  const std::pair<std::string, std::uint16_t> cases[] = {
      {"C=@", 0x0000},
      {"A=@:floppy;C=@", 0x0001},
      {"A=@:floppy;B=@:floppy;C=@;E=@:removable", 0x0041},
      {"A=@:floppy;B=@:floppy;C=@:floppy;D=@:floppy;E=@:floppy", 0x00C1},
  };
  for (const auto& [pattern, word] : cases) {
    MapDrives(WithRoot(pattern, tree.root()));
    EXPECT_EQ(GetEquipmentWord(), word) << pattern;
  }
}

TEST_F(DosTreeTest, CdRomServicesCountTheCdRomDrives) {
  std::uint16_t first = 99;
  EXPECT_EQ(CdRomInstallCheck(first), 0);
  // F: stands before E: in the table, so the expected 4 shows that the first drive is the lowest
  // letter and not the first item.
  MapDrives("C=" + tree.root() + ";F=" + tree.root() + ":cdrom;E=" + tree.root() + ":cdrom");
  EXPECT_EQ(CdRomInstallCheck(first), 2);
  EXPECT_EQ(first, 4);  // E:
  EXPECT_TRUE(CdRomDriveCheck(4));
  EXPECT_TRUE(CdRomDriveCheck(5));
  EXPECT_FALSE(CdRomDriveCheck(2));
  EXPECT_FALSE(CdRomDriveCheck(3));
  // 30 lies beyond Z: (25) and must be answered with false like an ordinary unmapped drive.
  EXPECT_FALSE(CdRomDriveCheck(30));
}

// The way the program finds the last drive: select downward from the count
// SelectDrive answers until the drive read back is the one selected.
char LastDriveBySelecting() {
  std::uint8_t kept = GetCurrentDrive();
  // SelectDrive answers the count of 26 whether or not the drive exists, so the walk begins at 25,
  // which is Z:.
  int index = SelectDrive(25) - 1;
  for (; index > 0; --index) {
    SelectDrive(static_cast<std::uint8_t>(index));
    // Selecting an unmapped drive leaves the current one in place, so the number read back agrees
    // only for a mapped drive. If none agrees, the index ends at 0 and the answer is 'A'.
    if (GetCurrentDrive() == index) break;
  }
  // The walk has changed the current drive, and the host's directory with it, so the caller's
  // drive is selected again.
  SelectDrive(kept);
  return static_cast<char>('A' + index);
}

TEST_F(DosTreeTest, SelectDriveChangesOnlyToAMappedDrive) {
  MapDrives("C=" + tree.root() + ";G=" + tree.root() + ";K=" + tree.root());
  EXPECT_EQ(SelectDrive(25), 26);
  EXPECT_EQ(GetCurrentDrive(), 2);
  EXPECT_EQ(SelectDrive(6), 26);
  EXPECT_EQ(GetCurrentDrive(), 6);
  // A number far beyond Z: is ignored like an unmapped letter: the count comes back and G: stays
  // selected.
  EXPECT_EQ(SelectDrive(200), 26);
  EXPECT_EQ(GetCurrentDrive(), 6);
  SelectDrive(2);
  EXPECT_EQ(LastDriveBySelecting(), 'K');
  EXPECT_EQ(GetCurrentDrive(), 2);
}

TEST_F(DosTreeTest, FreeSpaceIsTheHostsOfTheCurrentDirectory) {
  MapDrives("C=" + tree.root() + ";D=" + tree.root());
  struct statvfs status {};
  ASSERT_EQ(statvfs(tree.root().c_str(), &status), 0);
  // Both factors are widened before the multiplication, so the product is formed in 64 bits.
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize.
  std::int64_t host = static_cast<std::int64_t>(status.f_bavail) * static_cast<std::int64_t>(status.f_frsize);
  std::int64_t free = GetFreeSpace(0);
  // The host figure and the service's figure are read at different moments, hence a tolerance of
  // 64 << 20 bytes, or 64 MiB.
  EXPECT_GT(free, 0);
  // Other writers on the disk move it a little.
  EXPECT_LT(std::abs(free - host), std::int64_t{64} << 20);
  EXPECT_GT(GetFreeSpace(4), 0);
  EXPECT_EQ(GetFreeSpace(5), -1);
  // 27 is one past Z: in this numbering.
  EXPECT_EQ(GetFreeSpace(27), -1);
}

TEST_F(DosTreeTest, EachDriveKeepsItsOwnCurrentDirectory) {
  tree.MakeDirectory("one/two");
  tree.MakeDirectory("other/sub");
  // D: is rooted inside C:'s tree, yet the two drives keep separate directories.
  MapDrives("C=" + tree.root() + ";D=" + tree.Path("other"));
  std::string directory = "x";
  ASSERT_EQ(GetCurrentDirectory(0, directory), kNoError);
  EXPECT_EQ(directory, "");
  ASSERT_EQ(ChangeDirectory("one\\two"), kNoError);
  // C: is the selected drive, so changing its directory moves the host process too.
  EXPECT_EQ(HostWorkingDirectory(), tree.Path("one/two"));

  // Changing D:'s directory neither selects D: nor moves the host.
  ASSERT_EQ(ChangeDirectory("d:/Sub"), kNoError);
  EXPECT_EQ(GetCurrentDrive(), 2);
  EXPECT_EQ(HostWorkingDirectory(), tree.Path("one/two"));
  ASSERT_EQ(GetCurrentDirectory(4, directory), kNoError);
  EXPECT_EQ(directory, "SUB");
  ASSERT_EQ(GetCurrentDirectory(3, directory), kNoError);
  EXPECT_EQ(directory, "ONE\\TWO");
  EXPECT_EQ(GetCurrentDirectory(5, directory), kInvalidDrive);

  // Selecting D: brings the host to the directory set for it earlier, and selecting C: again
  // brings back ONE\TWO. Host calls with relative paths thus follow the selected drive.
  SelectDrive(3);
  EXPECT_EQ(HostWorkingDirectory(), tree.Path("other/sub"));
  SelectDrive(2);
  EXPECT_EQ(HostWorkingDirectory(), tree.Path("one/two"));
  EXPECT_EQ(ChangeDirectory("C:\\MISSING"), kPathNotFound);
  EXPECT_EQ(ChangeDirectory("Q:\\"), kInvalidDrive);
}

TEST_F(DosTreeTest, StartDirectoryComesFromTheLongestRoot) {
  tree.MakeDirectory("srv/bbs/files");
  tree.MakeDirectory("lib");
  std::string problem;
  ASSERT_TRUE(ConfigureDrives("C=" + tree.root() + ";E=" + tree.Path("srv"), problem));
  // The path lies under both roots. E: has the longer one and is chosen, and its DOS path counts
  // from srv, which leaves BBS\FILES.
  ASSERT_TRUE(SetCurrentFromHost(tree.Path("srv/bbs/files"), problem)) << problem;
  EXPECT_EQ(GetCurrentDrive(), 4);
  std::string directory;
  GetCurrentDirectory(0, directory);
  EXPECT_EQ(directory, "BBS\\FILES");
  GetCurrentDirectory(3, directory);
  // The start directory is set for the chosen drive only; C: stays at its root.
  EXPECT_EQ(directory, "");
  EXPECT_EQ(HostWorkingDirectory(), tree.Path("srv/bbs/files"));

  ASSERT_TRUE(ConfigureDrives("C=" + tree.Path("lib"), problem));
  // srv exists but lies outside lib, the only mapped root, so no DOS path leads to it. The message
  // must say so without showing the tree's host path.
  EXPECT_FALSE(SetCurrentFromHost(tree.Path("srv"), problem));
  EXPECT_NE(problem.find("no drive"), std::string::npos) << problem;
  EXPECT_EQ(problem.find(tree.root()), std::string::npos) << problem;
}

TEST_F(DosTreeTest, StartDirectoryMustFitSeventyNineCharacters) {
  // "C:" and nine "\DIRNAMEn" of nine characters each: 83 characters.
  std::string relative;
  // The number is appended as one digit, which holds for up to nine levels.
  for (int i = 1; i <= 9; ++i) relative += (relative.empty() ? "" : "/") + std::string("dirname") + char('0' + i);
  tree.MakeDirectory(relative);
  std::string fits = relative.substr(0, relative.rfind('/')) + "/abcd";  // 2 + 8 * 9 + 5 = 79
  tree.MakeDirectory(fits);
  std::string problem;
  EXPECT_FALSE(SetCurrentFromHost(tree.Path(relative), problem));
  EXPECT_NE(problem.find("79"), std::string::npos) << problem;
  EXPECT_NE(problem.find("LUMVEK_DRIVES"), std::string::npos) << problem;
  ASSERT_TRUE(SetCurrentFromHost(tree.Path(fits), problem)) << problem;
  std::string directory;
  GetCurrentDirectory(0, directory);
  // GetCurrentDirectory leaves out the drive letter, colon and first backslash, so three of the 79
  // characters are missing.
  EXPECT_EQ(directory.size(), 79u - 3u);

  // A drive nearer to it makes it reachable.
  MapDrives("C=" + tree.root() + ";D=" + tree.Path("dirname1"));
  // From D: the first level is no longer part of the path: 2 + 8 * 9 = 74 characters, which fits.
  ASSERT_TRUE(SetCurrentFromHost(tree.Path(relative), problem)) << problem;
  EXPECT_EQ(GetCurrentDrive(), 3);
}

// Not root: a directory on the way that may be passed but not read.
TEST_F(DosTreeTest, UnreadableDirectoryOnTheWayIsNamedAsSuch) {
  tree.MakeDirectory("locked/bbs");
  constexpr uid_t kUser = 65534;
  // 0311 gives the owner write and search permission and the others search only. The path can be
  // walked through, but the directory cannot be listed to find the DOS name of its entry.
  ASSERT_EQ(chmod(tree.Path("locked").c_str(), 0311), 0);
  if (geteuid() == 0) {
    // Root passes permission checks, so a run as root has to try this as another user. That user
    // gets the tree's root to be able to enter it; "locked" still belongs to root, which leaves
    // the user the search bit alone.
    ASSERT_EQ(chown(tree.root().c_str(), kUser, kUser), 0);
  }
  // The user is changed in the child process only, so the test itself keeps its rights. The exit
  // codes tell the failures apart: 10 for the change of user, 11 for a start that was accepted, 12
  // for a message with other words.
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && setresuid(kUser, kUser, kUser) != 0) std::_Exit(10);
        std::string problem;
        if (SetCurrentFromHost(tree.Path("locked/bbs"), problem)) std::_Exit(11);
        std::_Exit(problem.find("cannot be read") != std::string::npos ? 0 : 12);
      },
      ::testing::ExitedWithCode(0), "");
}

// The directory exists and can be read, but its parent's name begins with a dot and has no place
// in the DOS tree. The message points to the drive setting, as it does for a path that is too
// long.
TEST_F(DosTreeTest, HiddenDirectoryOnTheWayCannotBeTheStart) {
  tree.MakeDirectory(".cache/work");
  std::string problem;
  EXPECT_FALSE(SetCurrentFromHost(tree.Path(".cache/work"), problem));
  EXPECT_NE(problem.find("LUMVEK_DRIVES"), std::string::npos) << problem;
}

}  // namespace
