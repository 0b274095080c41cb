/*
 * Runs the DOS path helpers over tables of inputs and expected results. The earlier tests cut
 * paths into directory, name and extension and match wildcards. The later ones depend on drives,
 * so their fixtures map drive letters onto temporary host directories before each test and choose
 * the current ones. The host working directory belongs to the whole process, which is why it is
 * saved and given back. Length limits run through the tables: 79 characters for a path, 8 and 3
 * for name and extension, 255 for a wildcard text.
 */
#include "dos_path/path_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system/drives.h"
#include "support/test_tree.h"

namespace fs {
namespace {

struct TextCase {
  std::string path;
  std::string expected;
};

// A lone backslash and a drive with colon and backslash stay whole: in DOS, C: without it means
// the drive's current directory, not its root.
TEST(BackslashTest, StripTrailingBackslashKeepsRoots) {
  const std::vector<TextCase> cases = {
      {"\\", "\\"},
      {"C:\\", "C:\\"},
      {"1:\\", "1:\\"},  // any first character makes a root
      {"C:\\FILES\\", "C:\\FILES"},
      {"C:\\FILES", "C:\\FILES"},
      {"FILES\\", "FILES"},
      {"C:\\\\", "C:\\"},
      {"C:", "C:"},
      {"", ""},
      // Cut to 79 first, so the backslash at position 79 is the last one.
      {std::string(78, 'A') + "\\BCD", std::string(78, 'A')},
  };
  for (const auto& c : cases) EXPECT_EQ(dos_path::StripTrailingBackslash(c.path).str(), c.expected) << c.path;
}

// Nothing is added to an empty text or a bare drive, since either would turn into a root. The
// 201-character result shows that this helper does not cut to 79 as StripTrailingBackslash does.
TEST(BackslashTest, AddTrailingBackslashSkipsEmptyDrivesAndRoots) {
  const std::vector<TextCase> cases = {
      {"", ""},
      {"C:", "C:"},
      {"C:\\", "C:\\"},
      {"C:\\FILES", "C:\\FILES\\"},
      {"FILES", "FILES\\"},
      {std::string(200, 'A'), std::string(200, 'A') + "\\"},  // a 255-character text
  };
  for (const auto& c : cases) EXPECT_EQ(dos_path::AddTrailingBackslash(c.path).str(), c.expected) << c.path;
}

struct SplitCase {
  std::string path;
  std::string directory;
  std::string last;
};

// The first argument is changed in place to the directory, which keeps its backslash only as a
// root. A single upper-case letter is read as a drive, so A becomes A: with nothing left over.
TEST(SplitPathTest, SplitsOffTheLastComponent) {
  const std::vector<SplitCase> cases = {
      {"C:\\FILES\\*.ZIP", "C:\\FILES", "*.ZIP"},
      {"C:\\*.ZIP", "C:\\", "*.ZIP"},
      {"*.ZIP", "", "*.ZIP"},
      {"A", "A:", ""},
      {"a", "", "a"},  // no case folding for the single letter
      {"C:*.ZIP", "C:", "*.ZIP"},
      {"C:\\FILES\\", "C:\\FILES", ""},
      {"C:\\FILES\\SUB\\", "C:\\FILES\\SUB", ""},
      {"\\X", "\\", "X"},
      {"C:", "C:", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    text::PathText path(c.path);
    // Filled beforehand, so that the cases with no last component prove the old text is cleared.
    text::PathText last("stale");
    dos_path::SplitPath(path, last);
    EXPECT_EQ(path.str(), c.directory) << c.path;
    EXPECT_EQ(last.str(), c.last) << c.path;
  }
}

// A last component with a dot, * or ? is cut off unless a directory of that name exists; a plain
// one counts as a directory and gets a closing backslash. Only the last component is looked at, so
// ..\UP is kept though it begins with dots.
TEST(DirectoryOfTest, DropsALastComponentThatLooksLikeAFile) {
  const std::vector<TextCase> cases = {
      {"C:\\FILES", "C:\\FILES\\"},
      {"C:\\FILES\\", "C:\\FILES\\"},
      {"C:\\FILES\\X.ZIP", "C:\\FILES\\"},
      {"C:\\OLD.DIR", "C:\\"},  // no such directory: a name with an extension is taken for a file
      {"C:\\FILES\\*", "C:\\FILES\\"},
      {"C:\\FILES\\A?", "C:\\FILES\\"},
      {"C:\\", "C:\\"},
      {"C:", "C:"},
      {"A", "A:\\"},
      {"a", "a:\\"},
      {"1", "1\\"},
      {"FILES", "FILES\\"},
      {"..\\UP", "..\\UP\\"},
      {"..", ""},  // ".." holds a dot
      {"X.ZIP", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(dos_path::DirectoryOf(c.path).str(), c.expected) << c.path;
}

struct PartsCase {
  std::string path;
  std::string dirPart;
  std::string name;
  std::string extension;
  std::string nameAndExtension;
  std::string driveRoot;
};

TEST(DosPathSplitterTest, CutsDirectoryNameAndExtensionTo67And8And4) {
  // 74 characters, so with X.ZIP the path is exactly 79 long and nothing is lost before the split;
  // the cut to 67 then removes seven, the closing backslash among them.
  const std::string longDirectory = "C:\\" + std::string(70, 'D') + "\\";
  const std::vector<PartsCase> cases = {
      {"C:\\FILES\\X.ZIP", "C:\\FILES\\", "X", "ZIP", "X.ZIP", "C:\\"},
      {"A.B.C", "", "A", "B.C", "A.B.C", "\\"},  // the extension begins at the first dot
      {"README", "", "README", "", "README", "\\"},
      {"C:LONGFILENAME.TEXT", "C:", "LONGFILE", "TEX", "LONGFILE.TEX", "C:\\"},
      {"C:\\DIR.EXT\\NAME", "C:\\DIR.EXT\\", "NAME", "", "NAME", "C:\\"},
      {"C:\\FILES\\", "C:\\FILES\\", "", "", "", "C:\\"},
      {".PROFILE", "", "", "PRO", ".PRO", "\\"},
      {"E:\\DL\\A.", "E:\\DL\\", "A", "", "A.", "E:\\"},
      {longDirectory + "X.ZIP", longDirectory.substr(0, 67), "X", "ZIP", "X.ZIP", "C:\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos_path::DirPart(c.path).str(), c.dirPart) << c.path;
    EXPECT_EQ(dos_path::NameOnly(c.path).str(), c.name) << c.path;
    EXPECT_EQ(dos_path::ExtensionOnly(c.path).str(), c.extension) << c.path;
    EXPECT_EQ(dos_path::NameAndExtension(c.path).str(), c.nameAndExtension) << c.path;
    EXPECT_EQ(dos_path::DriveRoot(c.path).str(), c.driveRoot) << c.path;
  }
}

TEST(DosPathSplitterTest, SeesOnlyTheFirst79Characters) {
  // 3 + 60 + 1 + 14 characters come before the dot, which puts it at 79; ZIP is beyond the limit.
  // The splitter's extension includes the dot, unlike ExtensionOnly's.
  std::string path = "C:\\" + std::string(60, 'D') + "\\" + std::string(14, 'N') + ".ZIP";
  dos_path::DosPathParts parts = dos_path::SplitDosPath(path);
  EXPECT_EQ(parts.name.str(), std::string(8, 'N'));
  EXPECT_EQ(parts.extension.str(), ".");  // character 79 is the dot
}

struct FlagCase {
  std::string text;
  bool expected;
};

TEST(NameFlagsTest, IsDriveRootComparesWithItsOwnRoot) {
  const std::vector<FlagCase> cases = {
      {"C:\\", true}, {"c:\\", true}, {"C:", false}, {"C:\\FILES", false}, {"\\", false}, {"", false}, {"C:X", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dos_path::IsDriveRoot(c.text), c.expected) << c.text;
}

TEST(NameFlagsTest, HasWildcardLooksForStarAndQuestionMark) {
  const std::vector<FlagCase> cases = {
      {"*.ZIP", true}, {"FILE?.TXT", true}, {"C:\\FILES\\X.ZIP", false}, {"", false}, {"[]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dos_path::HasWildcard(c.text), c.expected) << c.text;
}

// 0x10 is the directory bit: 0x31 contains it, 0xFFEF has every other bit. AttributeHasAny needs
// one bit in common, as 0x22 and 0x06 share 0x02, so an empty mask matches nothing.
TEST(NameFlagsTest, AttributeTests) {
  EXPECT_TRUE(dos_path::IsDirectoryAttribute(0x10));
  EXPECT_TRUE(dos_path::IsDirectoryAttribute(0x31));
  EXPECT_FALSE(dos_path::IsDirectoryAttribute(0x20));
  EXPECT_FALSE(dos_path::IsDirectoryAttribute(0xFFEF));
  EXPECT_TRUE(dos_path::AttributeHasAny(0x22, 0x06));
  EXPECT_FALSE(dos_path::AttributeHasAny(0x21, 0x06));
  EXPECT_FALSE(dos_path::AttributeHasAny(0x3F, 0));
  EXPECT_TRUE(dos_path::AttributeHasAny(0x100, 0x100));  // a word, not a byte
}

struct MatchCase {
  std::string first;
  std::string second;
  bool expected;
};

// With stars in both texts the verdict can depend on which comes first, so the table test leaves
// out the swapped call for these.
bool BothHoldStars(const MatchCase& c) {
  return c.first.find('*') != std::string::npos && c.second.find('*') != std::string::npos;
}

// Either text may hold the wildcards, and both must be used up. For *B with ABAB the star cannot
// stop before the first B, since AB would remain; it has to take ABA.
TEST(WildcardMatchTest, MatchesMasksAndNamesEitherWay) {
  const std::vector<MatchCase> cases = {
      {"*.ZIP", "pkz.zip", true},        // case is ignored
      {"FILE?.TXT", "FILE.TXT", false},  // "?" needs one character
      {"FILE?.TXT", "FILE1.TXT", true},
      {"?.ZIP", "AB.ZIP", false},
      {"*", "", true},
      {"", "", true},
      {"**", "", true},
      {"*A", "", false},
      {"A", "", false},
      {"?", "", false},
      {"*.", "NAME", false},
      {"*.", "NAME.", true},
      {"*.*", "NAME", false},  // only texts with a dot
      {"*.*", "NAME.ZIP", true},
      {"*.*", ".", true},
      {"A*", "a", true},
      {"*A*", "XYZ", false},
      {"*A*", "XaZ", true},
      {"*ZIP", "X.ZIP", true},
      {"X*.Z?P", "XYZ.ZIP", true},
      {"*B", "ABAB", true},
      {"A*B*C", "AXBYC", true},
      {"A*B*C", "AXBY", false},
      {"A*B", "AB", true},
      {"FILE.TXT", "FILE.TX", false},
      {"\x82T\x82", "\x90t\x90", true},  // é and É are the same letter
      {"\x83", "A", true},               // â upper-cases to a plain A
      {"\x83", "\x84", false},
      {"?", "*", true},  // "?" takes the "*" as its one character
      {"??", "*", false},
      {"**", "*", true},
      {"*?*", "A", true},
      {"A*", "*B", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos_path::WildcardMatch(c.first, c.second), c.expected) << c.first << " with " << c.second;
    // Symmetric whenever the stars are on one side only.
    if (!BothHoldStars(c)) {
      EXPECT_EQ(dos_path::WildcardMatch(c.second, c.first), c.expected) << c.second << " with " << c.first;
    }
  }
}

TEST(WildcardMatchTest, IsSymmetricWhenOnlyOneSideHoldsStars) {
  const std::vector<std::string> masks = {"*", "*.*", "*.", "?", "A?C", "*B*", "??.?", "A*.Z*", "*?", "*.ZIP", "*A*A"};
  const std::vector<std::string> names = {"", "A", "ABC", "AbC.", "B.ZIP", "ZZ.Z", "A.ZIP", "?", "??A", "AAAA", "a.z"};
  for (const auto& mask : masks) {
    for (const auto& name : names) {
      EXPECT_EQ(dos_path::WildcardMatch(mask, name), dos_path::WildcardMatch(name, mask)) << mask << " with " << name;
    }
  }
}

TEST(WildcardMatchTest, StarsOnBothSidesFollowTheOrderOfTheRules) {
  // The first text's "*" is tried first: ending the first text, it takes
  // the whole of the second at once.
  EXPECT_TRUE(dos_path::WildcardMatch("*", "*?A"));
  // The star leaves ?A to match. The ? uses up the other text's * as its one character, and A then
  // finds nothing.
  EXPECT_FALSE(dos_path::WildcardMatch("*?A", "*"));
}

TEST(WildcardMatchTest, HostilePatternsFinishWithTheRightVerdict) {
  // 126 pairs and the closing *b make 254 characters. Trying each way to share 255 letters among
  // the stars would take practically forever, so this test also guards against plain backtracking.
  std::string manyStars;
  for (int i = 0; i < 126; ++i) manyStars += "*a";
  const std::string noB = manyStars + "*b";  // 254 characters that cannot match
  const std::string allA(255, 'a');
  EXPECT_FALSE(dos_path::WildcardMatch(noB, allA));
  EXPECT_FALSE(dos_path::WildcardMatch(allA, noB));
  EXPECT_TRUE(dos_path::WildcardMatch(manyStars + "*", allA));
  EXPECT_TRUE(dos_path::WildcardMatch(manyStars, allA));

  // Stars on both sides, every one of them trying every rest of the other.
  std::string starsAndQuestions;
  for (int i = 0; i < 127; ++i) starsAndQuestions += "*?";
  // With the c added this text is 255 long, the most that is looked at. One text ends in b and the
  // other in c, so they cannot match.
  EXPECT_FALSE(dos_path::WildcardMatch(noB, starsAndQuestions + "c"));
  EXPECT_TRUE(dos_path::WildcardMatch(starsAndQuestions, manyStars));
}

TEST(WildcardMatchTest, LooksAtTheFirst255CharactersOnly) {
  EXPECT_TRUE(dos_path::WildcardMatch(std::string(255, 'A') + "X", std::string(255, 'a') + "Y"));
}

// Gives the host working directory back after each test, since the DOS
// view's current directory moves it.
class DriveTableTest : public ::testing::Test {
 protected:
  void SetUp() override { savedDirectory_ = std::filesystem::current_path().string(); }
  void TearDown() override { std::filesystem::current_path(savedDirectory_); }

  // The table reads letter=host directory, parted by semicolons. The host directories are made
  // current in the given order, so the last one decides the current drive and an earlier one just
  // its own drive's directory. A failed ASSERT leaves this function but not the test that called
  // it.
  static void MapDrives(const std::string& table, const std::vector<std::string>& currentHostDirectories) {
    std::string problem;
    ASSERT_TRUE(platform::file_system::ConfigureDrives(table, problem)) << problem;
    for (const auto& directory : currentHostDirectories) {
      ASSERT_TRUE(platform::file_system::SetCurrentFromHost(directory, problem)) << problem;
    }
  }

 private:
  std::string savedDirectory_;
};

// Drives C: and E: over temporary trees; C:\FILES is current, E:\DL is the
// current directory of E:. Drive D: is not mapped.
class PathHelpersOnDrivesTest : public DriveTableTest {
 protected:
  void SetUp() override {
    DriveTableTest::SetUp();
    tree_.MakeDirectory("FILES/SUB");
    tree_.MakeDirectory("OLD.DIR");
    tree_.MakeDirectory("uploads");
    tree_.Write("FILES/X.ZIP", "PK");
    other_.MakeDirectory("DL");
    // DL comes before FILES: E: gets its current directory first, then C: becomes the current
    // drive.
    MapDrives("C=" + tree_.root() + ";E=" + other_.root(), {other_.Path("DL"), tree_.Path("FILES")});
  }

  testing_support::TempTree tree_;
  testing_support::TempTree other_;
};

// Missing parts come from the drive's current directory, then . and .. are resolved: e:..\new
// starts at E:\DL, loses DL and gives E:\NEW. A leading backslash starts at the root instead.
TEST_F(PathHelpersOnDrivesTest, ExpandPathBuildsTheFullUpperCasePath) {
  const std::vector<TextCase> cases = {
      {"X.ZIP", "C:\\FILES\\X.ZIP"},
      {"sub\\a.txt", "C:\\FILES\\SUB\\A.TXT"},
      {"sub\\", "C:\\FILES\\SUB\\"},  // a trailing backslash stays
      {"", "C:\\FILES"},
      {".", "C:\\FILES"},
      {"..", "C:\\"},
      {"..\\..\\..\\X", "C:\\X"},  // never above the root
      {"\\", "C:\\"},
      {"\\a\\b\\..\\c\\", "C:\\A\\C\\"},
      {"C:", "C:\\FILES"},
      {"c:x.zip", "C:\\FILES\\X.ZIP"},
      {"C:\\FILES\\..\\", "C:\\"},
      {"C:\\FILES\\.\\SUB", "C:\\FILES\\SUB"},
      {"C:\\\\FILES", "C:\\FILES"},
      {"E:", "E:\\DL"},  // each drive has its own current directory
      {"e:..\\new", "E:\\NEW"},
      {"E:\\", "E:\\"},
      {"D:X", "D:\\X"},  // no current directory to read: from the root
      {"*.*", "C:\\FILES\\*.*"},
      {"C:\\fil\x82", "C:\\FIL\x82"},  // only a to z are upper-cased
  };
  for (const auto& c : cases) EXPECT_EQ(dos_path::ExpandPath(c.path).str(), c.expected) << c.path;
}

TEST_F(PathHelpersOnDrivesTest, ExpandPathResultIsCutTo79Characters) {
  std::string deep = "C:\\" + std::string(40, 'A') + "\\" + std::string(40, 'B');
  EXPECT_EQ(dos_path::ExpandPath(deep).str(), deep.substr(0, 79));
  // ".." is resolved before the cut: C:\FILES\.. and the rest are longer.
  std::string up = "..\\" + std::string(8, 'A') + "\\" + std::string(60, 'B');
  EXPECT_EQ(dos_path::ExpandPath(up).str(), "C:\\" + up.substr(3));
}

struct JoinCase {
  std::string directory;
  std::string name;
  std::string expected;
};

// The directory follows the same rule as in DirectoryOf, so OLD.ZIP is dropped before NEW.ZIP is
// added. Outer blanks are trimmed, and the result is expanded from the current directory, as SUB
// shows.
TEST_F(PathHelpersOnDrivesTest, JoinPathGivesAnExpandedFullPath) {
  const std::vector<JoinCase> cases = {
      {"C:\\FILES", "X.ZIP", "C:\\FILES\\X.ZIP"},
      {"C:\\", "*.*", "C:\\*.*"},
      {"", "\\$$FM$$", "C:\\$$FM$$"},  // the root of the current drive
      {"C:\\FILES\\", "x.zip", "C:\\FILES\\X.ZIP"},
      {"C:\\FILES\\OLD.ZIP", "NEW.ZIP", "C:\\FILES\\NEW.ZIP"},
      {"C:\\FILES", "D:\\OTHER\\Y.ARJ", "C:\\FILES\\Y.ARJ"},  // the name's directory is dropped
      {"C:\\FILES", "SUB\\NAME", "C:\\FILES\\SUB\\NAME"},
      {"SUB", "X.ZIP", "C:\\FILES\\SUB\\X.ZIP"},
      {"E:", "X.ZIP", "E:\\X.ZIP"},  // the joining backslash starts at the root
      {"  C:\\FILES\\SUB\\", "  Y.TXT  ", "C:\\FILES\\SUB\\Y.TXT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos_path::JoinPath(c.directory, c.name).str(), c.expected) << c.directory << " + " << c.name;
  }
}

TEST_F(PathHelpersOnDrivesTest, DirectoryExistsChecksTheDirectoryPart) {
  const std::vector<FlagCase> cases = {
      {"C:\\", true},
      {"C:", true},
      {"c:\\", true},
      {"E:\\", true},
      {"D:\\", true},  // not beyond the last drive: no disk is asked
      {"F:\\", false},
      {"Z:", false},
      {"C:\\FILES", true},
      {"C:\\FILES\\", true},
      {"c:\\files\\sub", true},
      {"C:\\UPLOADS", true},
      {"C:\\FILES\\X.ZIP", true},  // a file stands for its directory
      {"C:\\FILES\\*.ZIP", true},
      {"C:\\OLD.DIR", true},  // an existing directory, dot or not
      {"C:\\OLD.DIR\\*.ZIP", true},
      {"C:\\NEW.DIR", true},  // taken for a file in C:
      {"C:\\FILES\\X.ZIP\\", false},
      {"C:\\NOPE", false},
      {"C:\\NOPE\\X.ZIP", false},
      {"SUB", true},
      {"E:\\DL", true},
      {"E:\\FILES", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dos_path::DirectoryExists(c.text), c.expected) << c.text;
}

TEST_F(PathHelpersOnDrivesTest, ADottedLastComponentThatIsADirectoryIsKept) {
  const std::vector<TextCase> cases = {
      {"C:\\OLD.DIR", "C:\\OLD.DIR\\"},
      {"c:\\old.dir", "c:\\old.dir\\"},
      {"C:\\OLD.DIR\\*.ZIP", "C:\\OLD.DIR\\"},
      {"C:\\FILES\\X.ZIP", "C:\\FILES\\"},  // a file
      {"C:\\NEW.DIR", "C:\\"},              // nothing there
  };
  for (const auto& c : cases) EXPECT_EQ(dos_path::DirectoryOf(c.path).str(), c.expected) << c.path;
  // JoinPath relies on this: with OLD.DIR taken for a file, the result would be C:\A.ZIP.
  EXPECT_EQ(dos_path::JoinPath("C:\\OLD.DIR", "A.ZIP").str(), "C:\\OLD.DIR\\A.ZIP");
}

// The directory part must exist and the name, cut to 8 characters, must hold no forbidden one. In
// LONGFILE NAME the blank is character 9 and so is not seen; in MY FILE it is the third.
TEST_F(PathHelpersOnDrivesTest, IsValidPathNameChecksDirectoryAndName) {
  const std::vector<FlagCase> cases = {
      {"OUT.BBS", true},
      {"C:\\FILES\\OUT.BBS", true},
      {"C:OUT.BBS", true},
      {"E:\\DL\\", true},
      {"C:\\NOPE\\OUT.BBS", false},
      {"MY FILE.BBS", false},
      {"A+B.BBS", false},
      {"OUT.B+S", true},  // the extension is not examined
      {"OUT. B", true},
      {"A;B", false},
      {"A,B", false},
      {"A=B", false},
      {"A<B", false},
      {"A>B", false},
      {"A|B", false},
      {"A\"B", false},
      {"[X].TXT", false},
      {"A\fB.TXT", false},
      {"A\tB.TXT", true},
      {"LONGFILE NAME.TXT", true},  // only the first 8 characters are the name
  };
  for (const auto& c : cases) EXPECT_EQ(dos_path::IsValidPathName(c.text), c.expected) << c.text;
}

TEST_F(PathHelpersOnDrivesTest, IsUsableFileNameNeedsANameAndNoWildcard) {
  const std::vector<FlagCase> cases = {
      {"OUT.BBS", true},   {"C:\\FILES\\OUT.BBS", true}, {"", false},
      {"   ", false},      {"C:\\FILES\\", false},       {"*.BBS", false},
      {"OUT?.BBS", false}, {"OUT.BB*", false},           {"C:\\NOPE\\OUT.BBS", false},
      {"A B.BBS", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dos_path::IsUsableFileName(c.text), c.expected) << c.text;
}

// Letters count from A as 1, so C is 3. DriveIsValid takes the upper-case letters of mapped
// drives; @ is the character just before A.
TEST_F(PathHelpersOnDrivesTest, DriveQueriesAnswerFromTheDriveTable) {
  EXPECT_EQ(dos_path::CurrentDriveLetter(), 'C');
  EXPECT_EQ(dos_path::CurrentDriveNumber(), 3);
  EXPECT_TRUE(dos_path::DriveIsValid('C'));
  EXPECT_TRUE(dos_path::DriveIsValid('E'));
  EXPECT_FALSE(dos_path::DriveIsValid('D'));
  EXPECT_FALSE(dos_path::DriveIsValid('c'));
  EXPECT_FALSE(dos_path::DriveIsValid('@'));
}

TEST_F(PathHelpersOnDrivesTest, LastDriveLetterKeepsTheCurrentDriveAndDirectory) {
  EXPECT_EQ(dos_path::LastDriveLetter(), 'E');
  EXPECT_EQ(dos_path::CurrentDriveLetter(), 'C');
  EXPECT_EQ(dos_path::ExpandPath("").str(), "C:\\FILES");
  // The DOS view's current directory is also the host's, so both are checked for having stayed
  // put.
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(tree_.Path("FILES")));

  std::string problem;
  ASSERT_TRUE(platform::file_system::SetCurrentFromHost(other_.Path("DL"), problem)) << problem;
  EXPECT_EQ(dos_path::LastDriveLetter(), 'E');
  EXPECT_EQ(dos_path::CurrentDriveLetter(), 'E');
  EXPECT_EQ(dos_path::CurrentDriveNumber(), 5);
}

class LastDriveLetterTest : public DriveTableTest {
 protected:
  testing_support::TempTree tree_;
};

TEST_F(LastDriveLetterTest, FindsTheHighestMappedLetterAboveGaps) {
  // One tree under three letters; a search that stops at the first unmapped letter would end at A,
  // since B is free.
  MapDrives("A=" + tree_.root() + ";C=" + tree_.root() + ";K=" + tree_.root(), {tree_.root()});
  char current = dos_path::CurrentDriveLetter();
  EXPECT_EQ(dos_path::LastDriveLetter(), 'K');
  EXPECT_EQ(dos_path::CurrentDriveLetter(), current);
  EXPECT_TRUE(dos_path::DirectoryExists("J:\\"));  // below the last drive: taken on trust
  EXPECT_FALSE(dos_path::DirectoryExists("L:"));
}

}  // namespace
}  // namespace fs
