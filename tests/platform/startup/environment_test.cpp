#include "platform/startup/environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system/drives.h"
#include "support/test_tree.h"

namespace {

using testing_support::TempTree;

bool IsSet(const std::string& name) {
  for (const std::string& entry : platform::startup::DosEnvironment()) {
    if (entry.rfind(name + "=", 0) == 0) return true;
  }
  return false;
}

// A tree with drive C: at <root>/disk; the host environment is given to
// BuildDosEnvironment directly.
class DosEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_ = tree_.MakeDirectory("disk");
    tree_.MakeDirectory("disk/bin");
    tree_.MakeDirectory("disk/util");
    tree_.MakeDirectory("disk/tmp");
    tree_.MakeDirectory("elsewhere");
    Configure("C=" + disk_);
  }
  void TearDown() override { platform::startup::RemovePrivateTemp(); }

  void Configure(const std::string& table) {
    std::string problem;
    ASSERT_TRUE(platform::file_system::ConfigureDrives(table, problem)) << problem;
  }

  // A host environment with a PKTMP of its own, so no private directory
  // is made unless the test asks for it.
  std::vector<std::string> Host(std::vector<std::string> entries) const {
    entries.push_back("PKTMP=" + disk_ + "/tmp");
    return entries;
  }

  TempTree tree_;
  std::string disk_;
};

TEST_F(DosEnvironmentTest, PathKeepsElementsOnDrivesAndEndsWithTheExtractors) {
  const std::string extractors = tree_.MakeDirectory("disk/ext");
  platform::startup::BuildDosEnvironment(
      Host({"PATH=" + disk_ + "/bin:" + tree_.Path("elsewhere") + "::relative:" + disk_ + "/util/"}), extractors);
  EXPECT_EQ(platform::startup::GetEnvironmentVariable("PATH"), "C:\\BIN;C:\\UTIL;C:\\EXT");
  EXPECT_EQ(platform::file_system::FindDrive('Z'), nullptr);
}

TEST_F(DosEnvironmentTest, ExtractorsOnNoDriveGetZAsReadOnlyRemovableDrive) {
  const std::string extractors = tree_.MakeDirectory("elsewhere/ext");
  platform::startup::BuildDosEnvironment(Host({"PATH=" + disk_ + "/bin"}), extractors + "/");
  EXPECT_EQ(platform::startup::GetEnvironmentVariable("PATH"), "C:\\BIN;Z:\\");
  const platform::file_system::DriveInfo* drive = platform::file_system::FindDrive('Z');
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->hostRoot, extractors);
  EXPECT_EQ(drive->kind, platform::file_system::DriveKind::Removable);
  EXPECT_TRUE(drive->readOnly);
}

// C:\ and 8 levels of 8 characters: 74, no room for "\PKUNZIP.EXE".
TEST_F(DosEnvironmentTest, ExtractorsTooDeepForAProgramNameGetADriveOfTheirOwn) {
  std::string deep = "disk";
  for (int i = 0; i < 8; ++i) deep += "/EXTRACTO";
  const std::string extractors = tree_.MakeDirectory(deep);
  const std::string deepBin = tree_.MakeDirectory(deep.substr(0, deep.rfind('/')) + "/DEEP_BIN");
  platform::startup::BuildDosEnvironment(Host({"PATH=" + deepBin + ":" + disk_ + "/bin"}), extractors);
  // A host PATH element as deep is left out: cut, its program paths would
  // name other files.
  EXPECT_EQ(platform::startup::GetEnvironmentVariable("PATH"), "C:\\BIN;Z:\\");
  ASSERT_NE(platform::file_system::FindDrive('Z'), nullptr);
  EXPECT_EQ(platform::file_system::FindDrive('Z')->hostRoot, extractors);
}

TEST_F(DosEnvironmentTest, ExtractorsTakeTheLastFreeLetterWhenZIsMapped) {
  Configure("C=" + disk_ + ";Z=" + tree_.Path("elsewhere"));
  const std::string extractors = tree_.MakeDirectory("ext");
  platform::startup::BuildDosEnvironment(Host({}), extractors);
  EXPECT_EQ(platform::startup::GetEnvironmentVariable("PATH"), "Y:\\");
  ASSERT_NE(platform::file_system::FindDrive('Y'), nullptr);
  EXPECT_EQ(platform::file_system::FindDrive('Y')->hostRoot, extractors);
}

TEST_F(DosEnvironmentTest, MissingExtractorsDirectoryIsLeftOut) {
  platform::startup::BuildDosEnvironment(Host({"PATH=" + disk_ + "/bin"}), tree_.Path("elsewhere/none"));
  EXPECT_EQ(platform::startup::GetEnvironmentVariable("PATH"), "C:\\BIN");
  platform::startup::BuildDosEnvironment(Host({"PATH=/nowhere"}), tree_.Path("elsewhere/none"));
  EXPECT_FALSE(IsSet("PATH"));
  EXPECT_EQ(platform::file_system::FindDrive('Z'), nullptr);
}

TEST_F(DosEnvironmentTest, OtherVariablesPassUnchangedInOrderAndLookUpIgnoresCase) {
  // Later copies of PATH and PKTMP are not what the host's getenv finds.
  platform::startup::BuildDosEnvironment(
      {"lower=a=b", "PATH=" + disk_ + "/bin", "Mixed=", "PKTMP=D:\\TEMP", "PATH=/usr/bin", "PKTMP=E:\\"}, "");
  const std::vector<std::string> expected = {"lower=a=b", "PATH=C:\\BIN", "Mixed=", "PKTMP=D:\\TEMP"};
  EXPECT_EQ(platform::startup::DosEnvironment(), expected);
  EXPECT_EQ(platform::startup::GetEnvironmentVariable("LOWER"), "a=b");
  EXPECT_EQ(platform::startup::GetEnvironmentVariable("pktmp"), "D:\\TEMP");
  EXPECT_EQ(platform::startup::GetEnvironmentVariable("UNSET"), "");
}

struct TempCase {
  const char* hostValue;  // "<disk>" stands for the drive's host root
  const char* shown;      // nullptr: PKTMP is not set
};

class PktmpTest : public DosEnvironmentTest, public ::testing::WithParamInterface<TempCase> {};

TEST_P(PktmpTest, HostValueIsShownInDosForm) {
  std::string value = GetParam().hostValue;
  if (value.rfind("<disk>", 0) == 0) value = disk_ + value.substr(6);
  if (value.rfind("<else>", 0) == 0) value = tree_.Path("elsewhere") + value.substr(6);
  platform::startup::BuildDosEnvironment({"PKTMP=" + value}, "");
  if (GetParam().shown == nullptr) {
    EXPECT_FALSE(IsSet("PKTMP"));
  } else {
    EXPECT_EQ(platform::startup::GetEnvironmentVariable("PKTMP"), GetParam().shown);
  }
}

INSTANTIATE_TEST_SUITE_P(Values, PktmpTest,
                         ::testing::Values(TempCase{"<disk>/tmp", "C:\\TMP"},
                                           // the trailing separator puts the work directory inside
                                           TempCase{"<disk>/tmp/", "C:\\TMP\\"}, TempCase{"<disk>", "C:\\"},
                                           TempCase{"<else>", nullptr}, TempCase{"D:\\WORK\\", "D:\\WORK\\"},
                                           TempCase{"TEMP", "TEMP"}));

// The private directory below TMPDIR, from PKTMP=C:\TMP\LVxxxxxx\ .
std::string PrivateHostDirectory(const std::string& disk) {
  const std::string shown = platform::startup::GetEnvironmentVariable("PKTMP");
  if (shown.size() != 16 || shown.rfind("C:\\TMP\\LV", 0) != 0 || shown.back() != '\\') return {};
  return disk + "/tmp/" + shown.substr(7, 8);
}

TEST_F(DosEnvironmentTest, UnsetPktmpGivesPrivateDirectoryRemovedWithItsContents) {
  platform::startup::BuildDosEnvironment({"TMPDIR=" + disk_ + "/tmp"}, "");
  const std::string made = PrivateHostDirectory(disk_);
  ASSERT_FALSE(made.empty()) << platform::startup::GetEnvironmentVariable("PKTMP");
  for (char c : made.substr(made.size() - 6)) EXPECT_TRUE(std::isupper(c) || std::isdigit(c)) << made;
  struct stat info;
  ASSERT_EQ(stat(made.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  // What a run leaves behind: a read-only file in a read-only directory,
  // and a link to a file outside that must survive.
  const std::string outside = tree_.Write("elsewhere/keep.txt", "keep");
  std::filesystem::create_directories(made + "/$$FM$$/SUB");
  std::FILE* file = std::fopen((made + "/$$FM$$/SUB/FILE_ID.DIZ").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  chmod((made + "/$$FM$$/SUB/FILE_ID.DIZ").c_str(), 0400);
  chmod((made + "/$$FM$$/SUB").c_str(), 0500);
  ASSERT_EQ(symlink(outside.c_str(), (made + "/$$FM$$/link").c_str()), 0);

  platform::startup::RemovePrivateTemp();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(made)));
  EXPECT_EQ(testing_support::ReadHostFile(outside), "keep");
  platform::startup::RemovePrivateTemp();  // a second call finds nothing to do
}

// Not root: directories inside that are shut to their owner, one within
// the other, are opened up level by level and go too.
TEST_F(DosEnvironmentTest, PrivateDirectoryGoesWithShutDirectoriesInside) {
  constexpr uid_t kUser = 65534;
  if (geteuid() == 0) {
    for (const std::string& path : {tree_.root(), disk_, disk_ + "/tmp"})
      ASSERT_EQ(chown(path.c_str(), kUser, kUser), 0);
  }
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && setresuid(kUser, kUser, kUser) != 0) std::_Exit(10);
        platform::startup::BuildDosEnvironment({"TMPDIR=" + disk_ + "/tmp"}, "");
        const std::string made = PrivateHostDirectory(disk_);
        if (made.empty()) std::_Exit(11);
        std::filesystem::create_directories(made + "/$$FM$$/SUB/DEEPER");
        std::fclose(std::fopen((made + "/$$FM$$/SUB/DEEPER/FILE_ID.DIZ").c_str(), "w"));
        chmod((made + "/$$FM$$/SUB/DEEPER").c_str(), 0);
        chmod((made + "/$$FM$$/SUB").c_str(), 0);
        chmod((made + "/$$FM$$").c_str(), 0);
        platform::startup::RemovePrivateTemp();
        std::_Exit(std::filesystem::exists(std::filesystem::symlink_status(made)) ? 12 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DosEnvironmentTest, RebuildingRemovesTheEarlierPrivateDirectory) {
  platform::startup::BuildDosEnvironment({"TMPDIR=" + disk_ + "/tmp"}, "");
  const std::string made = PrivateHostDirectory(disk_);
  ASSERT_FALSE(made.empty());
  platform::startup::BuildDosEnvironment(Host({}), "");
  EXPECT_FALSE(std::filesystem::exists(made));
  EXPECT_EQ(platform::startup::GetEnvironmentVariable("PKTMP"), "C:\\TMP");
}

// A private directory that no drive the run may write holds within a DOS
// path is the root of a drive of its own, the last letter left free, so
// the work directory still goes there.
TEST_F(DosEnvironmentTest, APrivateDirectoryOnNoWritableDriveGetsADriveOfItsOwn) {
  std::string deep = "disk";
  for (int i = 0; i < 7; ++i) deep += "/AAAAAAAA";
  deep += "/ABCD";  // "C:\" and 67: the private directory's value would have 80
  tree_.MakeDirectory(deep);
  const std::string outsideExtractors = tree_.MakeDirectory("elsewhere/ext");
  tree_.MakeDirectory("cdrom/tmp");
  tree_.MakeDirectory("elsewhere/tmp");
  struct Case {
    std::string drives;
    std::string base;        // TMPDIR, relative to the tree
    std::string extractors;  // their host directory, empty for none
    char letter;
  } cases[] = {
      {"C=" + disk_, "elsewhere/tmp", "", 'Z'},
      {"C=" + disk_, "elsewhere/tmp", outsideExtractors, 'Y'},  // the extractors took Z:
      {"C=" + disk_ + ";Z=" + tree_.Path("cdrom"), "elsewhere/tmp", "", 'Y'},
      {"C=" + disk_ + ";D=" + tree_.Path("cdrom") + ":readonly", "cdrom/tmp", "", 'Z'},
      {"C=" + disk_ + ";D=" + tree_.Path("cdrom") + ":cdrom", "cdrom/tmp", "", 'Z'},
      {"C=" + disk_, deep, "", 'Z'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drives + " " + c.base);
    Configure(c.drives);
    const std::string base = tree_.Path(c.base);
    platform::startup::BuildDosEnvironment({"TMPDIR=" + base}, c.extractors);
    EXPECT_EQ(platform::startup::GetEnvironmentVariable("PKTMP"), std::string(1, c.letter) + ":\\");
    const platform::file_system::DriveInfo* drive = platform::file_system::FindDrive(c.letter);
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->hostRoot.rfind(base + "/LV", 0), 0u) << drive->hostRoot;
    EXPECT_FALSE(drive->readOnly);
    struct stat info;
    ASSERT_EQ(stat(drive->hostRoot.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    platform::startup::RemovePrivateTemp();
    EXPECT_TRUE(std::filesystem::is_empty(base));
  }
}

TEST_F(DosEnvironmentTest, APrivateDirectoryWithNoLetterLeftIsRemovedAndPktmpStaysUnset) {
  std::string table;
  for (char letter = 'A'; letter <= 'Z'; ++letter) table += std::string(1, letter) + "=" + disk_ + ";";
  Configure(table);
  const std::string base = tree_.Path("elsewhere");
  platform::startup::BuildDosEnvironment({"TMPDIR=" + base}, "");
  EXPECT_FALSE(IsSet("PKTMP"));
  EXPECT_TRUE(std::filesystem::is_empty(base));
}

// "C:\" and 67 characters, then a directory of 8: a host PKTMP whose DOS
// form would pass 79 characters names no place the program can reach.
TEST_F(DosEnvironmentTest, PktmpLongerThanADosPathIsNotShown) {
  std::string deep = "disk";
  for (int i = 0; i < 7; ++i) deep += "/AAAAAAAA";
  deep += "/ABCD";
  const std::string base = tree_.MakeDirectory(deep);
  tree_.MakeDirectory(deep + "/LVABCDEF");
  platform::startup::BuildDosEnvironment({"PKTMP=" + base + "/LVABCDEF/"}, "");
  EXPECT_FALSE(IsSet("PKTMP")) << platform::startup::GetEnvironmentVariable("PKTMP");
}

TEST_F(DosEnvironmentTest, RemovalSparesADirectoryThatReplacedThePrivateOne) {
  platform::startup::BuildDosEnvironment({"TMPDIR=" + disk_ + "/tmp"}, "");
  const std::string made = PrivateHostDirectory(disk_);
  ASSERT_FALSE(made.empty());
  ASSERT_EQ(rename(made.c_str(), (disk_ + "/tmp/moved").c_str()), 0);
  ASSERT_EQ(mkdir(made.c_str(), 0700), 0);
  tree_.Write("disk/tmp/" + made.substr(made.size() - 8) + "/OTHER.TXT", "other");

  platform::startup::RemovePrivateTemp();
  EXPECT_TRUE(std::filesystem::exists(made + "/OTHER.TXT"));
}

TEST(DefaultExtractorsDirectoryTest, SettingOrFolderBesideOrInstalledPlace) {
  ASSERT_EQ(setenv("LUMVEK_EXTRACTORS", "/srv/lumvek/ext/", 1), 0);
  EXPECT_EQ(platform::startup::DefaultExtractorsDirectory(), "/srv/lumvek/ext");
  ASSERT_EQ(unsetenv("LUMVEK_EXTRACTORS"), 0);
  const std::string binary = std::filesystem::read_symlink("/proc/self/exe").string();
  // The test binary has no extractors folder beside it: the installed
  // place, libexec/lumvek beside the binary's folder, is what is left.
  const std::filesystem::path folder = std::filesystem::path(binary).parent_path();
  ASSERT_FALSE(std::filesystem::exists(folder / "extractors"));
  EXPECT_EQ(platform::startup::DefaultExtractorsDirectory(), (folder.parent_path() / "libexec/lumvek").string());
}

}  // namespace
