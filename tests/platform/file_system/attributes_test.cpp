/*
 * Checks how host entries and DOS attribute bytes map onto each other, by setting and getting
 * through the layer and by looking at the host file behind it. For a file, read-only shows in the
 * permission bits, while the other settable bits are kept as hex text in the extended attribute
 * user.DOSATTRIB. Each test works on a fresh temporary tree mapped as C: with its root current, so
 * lower-case host names are reached by upper-case DOS paths.
 */
#include "platform/file_system/attributes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/dos_tree_fixture.h"
#include "platform/file_system/files.h"

namespace {

using namespace platform;

using namespace platform::file_system;

class FileAttributesTest : public DosTreeTest {
 protected:
  // The value has no terminating zero, so the returned length bounds the string. A missing
  // attribute, an empty one and one longer than 31 bytes all give "".
  std::string KeptText(const std::string& relative) {
    char text[32] = {};
    ssize_t length = getxattr(tree.Path(relative).c_str(), "user.DOSATTRIB", text, sizeof text - 1);
    return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : "";
  }
};

// None of these entries has the extended attribute: a file then counts as archive, a directory as
// directory only.
TEST_F(FileAttributesTest, HostEntriesHaveDosAttributes) {
  tree.Write("plain.txt", "");
  tree.Write("locked.txt", "");
  ASSERT_EQ(chmod(tree.Path("locked.txt").c_str(), 0444), 0);
  tree.MakeDirectory("dir");
  const std::pair<const char*, std::uint8_t> cases[] = {
      {"C:\\PLAIN.TXT", kAttrArchive}, {"plain.txt", kAttrArchive},   {"C:\\LOCKED.TXT", kAttrArchive | kAttrReadOnly},
      {"C:\\DIR", kAttrDirectory},     {"C:\\DIR\\", kAttrDirectory},
  };
  for (const auto& [path, expected] : cases) {
    std::uint8_t attributes = 0;
    ASSERT_EQ(GetFileAttributes(path, attributes), kNoError) << path;
    EXPECT_EQ(attributes, expected) << path;
  }
  std::uint8_t attributes = 0;
  // A missing last name is "file not found", a missing directory before it "path not found". The
  // root itself has no entry to ask about.
  EXPECT_EQ(GetFileAttributes("C:\\MISSING.TXT", attributes), kFileNotFound);
  EXPECT_EQ(GetFileAttributes("C:\\NODIR\\X.TXT", attributes), kPathNotFound);
  EXPECT_EQ(GetFileAttributes("C:\\", attributes), kPathNotFound);
  EXPECT_EQ(GetFileAttributes("Q:\\X", attributes), kInvalidDrive);
}

TEST_F(FileAttributesTest, SetAttributesRoundTripThroughTheExtendedAttribute) {
  tree.Write("file.txt", "");
  // The text is hex without leading zeros: hidden 0x02 and archive 0x20 give "0x22". Clearing all
  // bits stores "0x0", which differs from having no text, since that reads as archive.
  const std::pair<std::uint8_t, const char*> cases[] = {
      {kAttrHidden | kAttrArchive, "0x22"},
      {kAttrSystem, "0x4"},
      {kAttrHidden | kAttrSystem | kAttrArchive, "0x26"},
      {0, "0x0"},
      {kAttrArchive, "0x20"},
  };
  for (const auto& [set, text] : cases) {
    ASSERT_EQ(SetFileAttributes("C:\\FILE.TXT", set), kNoError) << int(set);
    // Starts at a value that no case expects, so a call that leaves it untouched is noticed.
    std::uint8_t attributes = 0xFF;
    ASSERT_EQ(GetFileAttributes("C:\\FILE.TXT", attributes), kNoError);
    EXPECT_EQ(attributes, set);
    EXPECT_EQ(KeptText("file.txt"), text);
  }
}

TEST_F(FileAttributesTest, ReadOnlyIsTheOwnerWriteBit) {
  tree.Write("file.txt", "");
  ASSERT_EQ(chmod(tree.Path("file.txt").c_str(), 0666), 0);
  ASSERT_EQ(SetFileAttributes("C:\\FILE.TXT", kAttrReadOnly | kAttrArchive), kNoError);
  // Setting read-only takes away all three write bits, 0666 to 0444. Clearing it gives back the
  // owner's alone, 0444 to 0644: the earlier mode is not remembered.
  EXPECT_EQ(ModeOf(tree.Path("file.txt")), 0444u);
  ASSERT_EQ(SetFileAttributes("C:\\FILE.TXT", kAttrArchive), kNoError);
  EXPECT_EQ(ModeOf(tree.Path("file.txt")), 0644u);
}

// The owner, not root: the extended attribute of a file without its write
// bit can be changed only once the bit is back.
TEST_F(FileAttributesTest, OwnerChangesTheBitsOfAReadOnlyFile) {
  tree.Write("file.txt", "");
  constexpr uid_t kOwner = 65534;
  // Root passes over permission bits, which would hide the case, so the tree goes to an ordinary
  // user that the child then becomes.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(tree.root().c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(chown(tree.Path("file.txt").c_str(), kOwner, kOwner), 0);
  }
  // The block runs in a child process, so the change of user does not touch the later tests. The
  // second set is the real case, as the file is 0444 by then; each exit code from 10 to 15 names
  // the step that failed.
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && setresuid(kOwner, kOwner, kOwner) != 0) std::_Exit(10);
        if (SetFileAttributes("C:\\FILE.TXT", kAttrReadOnly | kAttrArchive) != kNoError) std::_Exit(11);
        if (SetFileAttributes("C:\\FILE.TXT", kAttrReadOnly | kAttrHidden) != kNoError) std::_Exit(12);
        std::uint8_t attributes = 0;
        if (GetFileAttributes("C:\\FILE.TXT", attributes) != kNoError) std::_Exit(13);
        if (attributes != (kAttrReadOnly | kAttrHidden)) std::_Exit(14);
        std::_Exit(ModeOf(tree.Path("file.txt")) == 0444 ? 0 : 15);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(FileAttributesTest, DirectoryKeepsItsPermissionsAndTakesHidden) {
  tree.MakeDirectory("dir");
  ASSERT_EQ(chmod(tree.Path("dir").c_str(), 0755), 0);
  // Unlike on a file, read-only on a directory leaves the mode at 0755 and is still read back. The
  // directory bit is not passed in but is reported.
  ASSERT_EQ(SetFileAttributes("C:\\DIR", kAttrHidden | kAttrReadOnly), kNoError);
  std::uint8_t attributes = 0;
  ASSERT_EQ(GetFileAttributes("C:\\DIR", attributes), kNoError);
  EXPECT_EQ(attributes, kAttrDirectory | kAttrHidden | kAttrReadOnly);
  EXPECT_EQ(ModeOf(tree.Path("dir")), 0755u);
}

TEST_F(FileAttributesTest, RefusedChanges) {
  tree.Write("file.txt", "");
  // Both drives show the same tree, so the refusal on R: comes from its readonly mapping and not
  // from the file.
  MapDrives("C=" + tree.root() + ";R=" + tree.root() + ":readonly");
  EXPECT_EQ(SetFileAttributes("C:\\FILE.TXT", kAttrDirectory), kAccessDenied);
  EXPECT_EQ(SetFileAttributes("C:\\FILE.TXT", kAttrVolumeLabel | kAttrArchive), kAccessDenied);
  EXPECT_EQ(SetFileAttributes("R:\\FILE.TXT", kAttrArchive), kAccessDenied);
  EXPECT_EQ(SetFileAttributes("C:\\MISSING.TXT", kAttrArchive), kFileNotFound);
  // One forbidden bit refuses the whole change: the archive bit passed along with the volume label
  // was not stored either.
  EXPECT_EQ(KeptText("file.txt"), "");
}

TEST_F(FileAttributesTest, AnEmptyNameIsNoEntryInARootOrBelowIt) {
  tree.MakeDirectory("SUB");
  std::uint8_t attributes = 0;
  EXPECT_EQ(GetFileAttributes("", attributes), kPathNotFound);
  ASSERT_EQ(ChangeDirectory("C:\\SUB"), kNoError);
  EXPECT_EQ(GetFileAttributes("", attributes), kPathNotFound);
  // The contrast to the empty name: "." does name the current directory.
  EXPECT_EQ(GetFileAttributes(".", attributes), kNoError);
  EXPECT_EQ(attributes & kAttrDirectory, kAttrDirectory);
}

}  // namespace
