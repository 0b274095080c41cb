/*
 * Checks how a file's kind is told in two ways: from its first 80 bytes, and from its name and
 * attributes. The content tests build a header in memory, write it into a temporary tree that
 * serves as drive C: and hand the DOS path to ArchiveTypeByContent, so the path text takes part in
 * the answer along with the bytes. Marks at the start win over signatures further in, and
 * signatures are tried group by group; many table rows hold input on which two rules would
 * disagree. The name tests put paths to ArchiveTypeByName and HasAttribute on a drive that also
 * carries a volume label.
 */
#include "file_type/archive_type.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/dos_tree_fixture.h"
#include "platform/file_system/attributes.h"
#include "platform/file_system/files.h"

namespace {

using namespace file_type;
using namespace std::string_literals;

// 80 bytes (or `total`) of filler that matches no test, with `bytes` placed
// at `at`.
std::string Header(const std::string& bytes, std::size_t at = 0, std::size_t total = 80) {
  std::string content(total, 'x');
  // Near the end, replace makes the string longer: three bytes at 78 of 80 give 81. The resize
  // below cuts it back to `total`. An `at` beyond `total` would throw.
  content.replace(at, bytes.size(), bytes);
  content.resize(total, 'x');
  return content;
}

class ContentTypeTest : public DosTreeTest {
 protected:
  // Writes the file under the DOS name and types it by that full path.
  ArchiveType TypeOf(const std::string& name, const std::string& content) {
    // The name may hold a slash, as OLD.ZIP/INNER.ARJ does below; the directory is made beforehand
    // there, and the DOS path then mixes both separators.
    tree.Write(name, content);
    return ArchiveTypeByContent("C:\\" + name);
  }
};

// Rows that satisfy two tests fix the order: "ZOOlh" has the ZOO mark and lh at bytes 3-4, and lh
// wins; 1A 0B must be tried before 1A with any byte, or Pak would come out as Arc.
TEST_F(ContentTypeTest, MarksAtTheStartInTheirOrder) {
  const struct {
    const char* what;
    std::string content;
    ArchiveType expected;
  } cases[] = {
      {"PK", Header("PK\x03\x04"), Zip},
      {"ARJ mark", Header("\x60\xEA"), Arj},
      {"lh at bytes 3-4", Header("\x1A\x00\x00lh5"s), Lzh},  // before the 1A tests
      {"ZOO", Header("ZOO 2.10"), Zoo},
      {"ZOO with lh at 3-4", Header("ZOOlh"), Lzh},
      {"1A 0B", Header("\x1A\x0B"), Pak},
      {"1A then any byte", Header("\x1A\x08"), Arc},
      {"LH upper case", Header("xxxLH"), Other},
      {"PK after the start", Header("PK", 1), Other},
      {"nothing", Header(""), Other},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets a file of its own, with an extension that keeps the .ZIP rule for paths out
    // of play.
    std::string name = "F" + std::to_string(n++) + ".BIN";
    EXPECT_EQ(TypeOf(name, c.content), c.expected) << c.what;
  }
  // RJSX alone would give SfxArj. With 1A as byte 0 the answer is Arc, so the marks at the start
  // are tried before the signatures.
  std::string arcWithSignature = Header("RJSX", 40);
  arcWithSignature[0] = '\x1A';
  EXPECT_EQ(TypeOf("SIG.BIN", arcWithSignature), Arc);
}

// Signatures with zero bytes need the s suffix; a plain literal would end at the first zero and
// test a shorter pattern. The last position depends on the length: LHA, three bytes long, starts
// at 77 and fills 77 to 79.
TEST_F(ContentTypeTest, EverySignatureAnywhereInTheWindow) {
  const struct {
    std::string signature;
    ArchiveType expected;
  } cases[] = {
      {"\x01\x1F\x00\x01\x00\x06\x00\x89"s, SfxZip},
      {"\x5A\x98\x00\x1F\x00\x0B"s, SfxZip},
      {"\x5A\xCB\x00\x1F\x00\x01\x00\x06\x00\x68"s, SfxZip},
      {"\x5A\xF1\x01\x1A\x00\x01"s, SfxZip},
      {"\x5A\x5E\x01\x1E\x00\x0C\x00"s, SfxZip},
      {"\x5A\xF4\x01\x1E\x00\x01\x00\x06"s, SfxZip},
      {"\x5A\xF5\x01\x1E\x00\x01\x00\x06"s, SfxZip},
      {"\x5A\xEF\x01\x19\x00\x00\x00\x06"s, SfxZip},
      {"\x5A\x0A\x00\x1E"s, SfxArj},
      {"\x5A\x4A\x01"s, SfxArj},
      {"RJSX", SfxArj},
      {"Tavro", SfxLzh},
      {"LHarc", SfxLzh},
      {"LHA", SfxLzh},
      {"\x4D\x5A\x64\x00\x04\x00\x00\x00\x02\x00\x00\x10\xFF\xFF"s, SfxLzh},
      {"\x5A\x1E\x00\x14\x00\x05\x00"s, SfxPak},
      {"\x5A\xD3\x00\x0E\x00\x06\x00"s, SfxPak},
      {"\x5A\x04\x00\x11\x00"s, SfxArc},
      {"\x5A\x42\x00\x10"s, SfxArc},
      {"\x5A\x52\x01"s, SfxArc},
      {"\x00           \x00\x00"s, Lbr},
  };
  int n = 0;
  for (const auto& c : cases) {
    // At the start (as a program header has it), in the middle after a zero
    // byte, and ending at the window's last byte.
    for (std::size_t at : {std::size_t{0}, std::size_t{33}, 80 - c.signature.size()}) {
      std::string content = Header(c.signature, at);
      // A search that treats the window as a zero-terminated string would stop at byte 20 and miss
      // the signature at 33.
      if (at == 33) content[20] = '\0';
      std::string name = "S" + std::to_string(n++) + ".EXE";
      EXPECT_EQ(TypeOf(name, content), c.expected) << name << " at " << at;
    }
  }
  // Offset 10 also keeps the letters lh away from bytes 3-4, where they would count as the Lzh
  // mark.
  EXPECT_EQ(TypeOf("LOWER.EXE", Header("lharc", 10)), Other);  // text signatures keep their case
}

// The groups, A to F, are SfxZip, SfxArj, SfxLzh, SfxPak, SfxArc and Lbr. In each row the
// signature of the later group stands first in the file, so a search that took the earliest
// position would give the wrong type.
TEST_F(ContentTypeTest, GroupsAreTriedInOrderNotByPosition) {
  const struct {
    const char* what;
    std::string first;
    std::string second;
    ArchiveType expected;
  } cases[] = {
      {"B after A", "RJSX", "\x5A\x98\x00\x1F\x00\x0B"s, SfxZip},
      {"C after B", "LHarc", "RJSX", SfxArj},
      {"D after C", "\x5A\x1E\x00\x14\x00\x05\x00"s, "LHA", SfxLzh},
      {"E after D", "\x5A\x52\x01"s, "\x5A\xD3\x00\x0E\x00\x06\x00"s, SfxPak},
      {"F after E", "\x00           \x00\x00"s, "\x5A\x04\x00\x11\x00"s, SfxArc},
  };
  int n = 0;
  for (const auto& c : cases) {
    // For "C after B", LHarc stands at byte 2 and RJSX at 40; SfxArj is expected although LHarc
    // comes first. Offset 2 leaves filler in the first two bytes, so no mark at the start can
    // decide.
    std::string content = Header(c.first, 2);
    content.replace(40, c.second.size(), c.second);
    EXPECT_EQ(TypeOf("G" + std::to_string(n++) + ".EXE", content), c.expected) << c.what;
  }
}

TEST_F(ContentTypeTest, OnlyTheFirstEightyBytesCount) {
  // The mark is complete in both files, but 79 bytes do not fill the window and the answer is
  // Other. One byte more gives Arj.
  EXPECT_EQ(TypeOf("SHORT.ARJ", Header("\x60\xEA", 0, 79)), Other);
  EXPECT_EQ(TypeOf("EXACT.ARJ", Header("\x60\xEA", 0, 80)), Arj);
  EXPECT_EQ(TypeOf("EMPTY.ARJ", ""), Other);
  EXPECT_EQ(TypeOf("TWOBYTES.ZIP", "PK"), Other);
  // A signature that runs past byte 79 is not in the window.
  EXPECT_EQ(TypeOf("ACROSS.EXE", Header("LHA", 78, 200)), Other);
  EXPECT_EQ(TypeOf("BEYOND.EXE", Header("RJSX", 100, 200)), Other);
  // LHA at 77 ends on byte 79, the last one in the window; at 78, as above, its final letter falls
  // outside.
  EXPECT_EQ(TypeOf("INSIDE.EXE", Header("LHA", 77, 200)), SfxLzh);
}

// The PK mark is still honoured in such a path, so it has to be tested before the path is looked
// at. After that, .ZIP in the path gives Other even for a valid ARJ mark.
TEST_F(ContentTypeTest, ZipInThePathStopsEveryLaterTest) {
  EXPECT_EQ(TypeOf("REAL.ZIP", Header("PK\x03\x04")), Zip);
  EXPECT_EQ(TypeOf("ARJMARK.ZIP", Header("\x60\xEA")), Other);
  EXPECT_EQ(TypeOf("SFX.ZIP", Header("RJSX", 30)), Other);
  tree.MakeDirectory("OLD.ZIP");
  EXPECT_EQ(TypeOf("OLD.ZIP/INNER.ARJ", Header("\x60\xEA")), Other);  // anywhere in the path
  // The letters ZIP without a dot before them do not count.
  EXPECT_EQ(TypeOf("NOTAZIP.ARJ", Header("\x60\xEA")), Arj);
  // The test is on the text as passed; the callers pass upper case.
  tree.Write("LOWER.ZIP", Header("\x60\xEA"));
  // The lower-case path still reaches LOWER.ZIP on the drive, but its text does not match .ZIP, so
  // the ARJ mark is tested.
  EXPECT_EQ(ArchiveTypeByContent("c:\\lower.zip"), Arj);
}

TEST_F(ContentTypeTest, WhatCannotBeOpenedIsUnreadableAndNeverBlocks) {
  EXPECT_EQ(ArchiveTypeByContent("C:\\MISSING.ZIP"), Unreadable);
  EXPECT_EQ(ArchiveTypeByContent("C:\\NODIR\\X.ARJ"), Unreadable);
  tree.MakeDirectory("SUBDIR");
  EXPECT_EQ(ArchiveTypeByContent("C:\\SUBDIR"), Unreadable);
  // A plain open for reading on a pipe waits for a writer. None exists here, so a blocking open
  // would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(tree.Path("PIPE.ARJ").c_str(), 0644), 0);
  EXPECT_EQ(ArchiveTypeByContent("C:\\PIPE.ARJ"), Unreadable);  // returns at once: nobody writes the pipe
  // A device name counts with a drive and root before it and with an extension behind it, as in
  // C:\AUX.ZIP.
  for (const char* device : {"CON", "C:\\NUL", "C:\\AUX.ZIP", "PRN"})
    EXPECT_EQ(ArchiveTypeByContent(device), Unreadable);
}

TEST_F(ContentTypeTest, NothingStaysOpen) {
  tree.Write("A.ARJ", Header("\x60\xEA"));
  tree.Write("SHORT.ARJ", "\x60\xEA");
  // Far more calls than the handles DOS has, on every way out.
  for (int i = 0; i < 100; ++i) {
    // The three calls leave by different ways: a full window, a file that is too short and a
    // failed open. A handle lost on one of them adds up over the hundred rounds.
    ASSERT_EQ(ArchiveTypeByContent("C:\\A.ARJ"), Arj);
    ASSERT_EQ(ArchiveTypeByContent("C:\\SHORT.ARJ"), Other);
    ASSERT_EQ(ArchiveTypeByContent("C:\\NONE.ARJ"), Unreadable);
  }
  platform::file_system::FileHandle handle = 0;
  // One more open must still succeed after the loop, which it would not if the handles had been
  // used up.
  ASSERT_EQ(platform::file_system::OpenFile("C:\\A.ARJ", platform::file_system::AccessMode::Read, handle),
            platform::kNoError);
  EXPECT_EQ(platform::file_system::CloseFile(handle), platform::kNoError);
}

TEST(ArchiveTypeNameTest, NamesTheCodes) {
  EXPECT_EQ(ArchiveTypeName(Arc), "Arc");
  EXPECT_EQ(ArchiveTypeName(SfxArj), "SfxArj");
  // A number without a type name, here 15 and 21, gives an empty text.
  EXPECT_EQ(ArchiveTypeName(15), "");
  EXPECT_EQ(ArchiveTypeName(Directory), "Directory");
  EXPECT_EQ(ArchiveTypeName(Unreadable), "Unreadable");
  EXPECT_EQ(ArchiveTypeName(21), "");
}

// The label UPLOADS gives the drive an entry that is no file or directory in the tree, so only a
// search for labels can find it.
class NameTypeTest : public DosTreeTest {
 protected:
  void SetUp() override {
    DosTreeTest::SetUp();
    MapDrives("C=" + tree.root() + ":label=UPLOADS");
  }
};

// A shorter extension is accepted when it is part of a known one: RC gives Arc and AT gives Bat.
// Where several would fit the table fixes the winner, as with A, which is in ARC, PAK, ARJ and BAT
// and gives Arc. At most three characters count, so A.ZIP.X is still Zip.
TEST_F(NameTypeTest, ByExtensionWithItsSubstringRule) {
  const struct {
    const char* path;
    ArchiveType expected;
  } cases[] = {
      {"C:\\X.ARC", Arc},     {"C:\\X.PAK", Pak},         {"C:\\DATA.ZIP", Zip},      {"C:\\X.LZH", Lzh},
      {"C:\\X.ARJ", Arj},     {"C:\\X.ZOO", Zoo},         {"C:\\X.LBR", Lbr},         {"C:\\X.COM", Com},
      {"C:\\X.EXE", Exe},     {"C:\\X.BAT", Bat},         {"C:\\GAME.BTM", Bat},      {"C:\\NOTE.DOC", Other},
      {"c:\\data.zip", Zip},  {"C:\\X.T", SfxArc},        {"C:\\X.E", Exe},           {"C:\\X.C", Pak},
      {"C:\\X.AT", Bat},      {"C:\\X.A", Arc},           {"C:\\X.RC", Arc},          {"C:\\X.Q", Other},
      {"C:\\A.B.ZIP", Other},  // the extension runs from the first dot: "B.Z"
      {"C:\\A.ZIP.X", Zip},   {"C:\\SUB\\..", Directory}, {"C:\\SUB\\.X", Directory}, {"..", Directory},
  };
  // No file is created for these paths, so the answers rest on the path text. Lower case works
  // here, unlike in the .ZIP rule of the content test.
  for (const auto& c : cases) EXPECT_EQ(ArchiveTypeByName(c.path), c.expected) << c.path;
}

TEST_F(NameTypeTest, ByAttributesWithoutATellingExtension) {
  tree.Write("README", "text");
  tree.Write("IO.SYS", "");
  tree.Write("CONFIG.SYS", "");
  tree.Write("KERNEL", "");
  tree.Write("SECRET", "");
  tree.MakeDirectory("FILES");
  tree.MakeDirectory("OLD.ARJ");
  ASSERT_EQ(platform::file_system::SetFileAttributes("C:\\IO.SYS", platform::kAttrSystem), platform::kNoError);
  ASSERT_EQ(platform::file_system::SetFileAttributes("C:\\KERNEL", platform::kAttrSystem | platform::kAttrHidden),
            platform::kNoError);
  ASSERT_EQ(platform::file_system::SetFileAttributes("C:\\SECRET", platform::kAttrHidden), platform::kNoError);
  const struct {
    const char* path;
    ArchiveType expected;
  } cases[] = {
      {"C:\\README", Other},
      {"C:\\IO.SYS", SystemFile},
      {"C:\\CONFIG.SYS", Other},
      {"C:\\KERNEL", SystemFile},
      {"C:\\SECRET", Other},
      {"C:\\FILES", Directory},
      {"C:\\FILES\\", Directory},
      {"C:\\OLD.ARJ", Arj},          // the extension decides, not the attribute
      {"C:\\UPLOADS", VolumeLabel},  // found only by the search for labels
      {"C:\\MISSING", Other},
      {"C:\\", Other},  // a root has no attributes
      {"", Other},
  };
  // A missing file is Other here, while ArchiveTypeByContent reports it as Unreadable.
  for (const auto& c : cases) EXPECT_EQ(ArchiveTypeByName(c.path), c.expected) << c.path;
}

// The masks are DOS attribute bits: 0x08 volume label, 0x10 directory, 0x20 archive, and 0x3F for
// all six together. A newly written file is expected to carry the archive bit.
TEST_F(NameTypeTest, HasAttributeFallsBackToTheSearch) {
  tree.MakeDirectory("FILES");
  tree.Write("FILES/A.TXT", "");
  EXPECT_FALSE(HasAttribute("", 0x10));
  EXPECT_TRUE(HasAttribute("C:\\FILES", 0x10));
  EXPECT_TRUE(HasAttribute("C:\\FILES\\", 0x10));
  EXPECT_TRUE(HasAttribute("C:\\FILES\\A.TXT", 0x20));
  EXPECT_FALSE(HasAttribute("C:\\FILES\\A.TXT", 0x10));
  // Even with all six bits asked for, a missing name must give false.
  EXPECT_FALSE(HasAttribute("C:\\FILES\\NONE.TXT", 0x3F));
  EXPECT_TRUE(HasAttribute("C:\\UPLOADS", 0x08));
  EXPECT_FALSE(HasAttribute("C:\\UPLOADS", 0x10));
}

}  // namespace
