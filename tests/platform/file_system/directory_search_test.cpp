/*
 * Checks DOS wildcard matching and directory searches against a small host tree that the fixture
 * maps as drive C:. A search starts with FindFirst, which fills a SearchRecord, and continues by
 * handing that same record to FindNext until a code other than kNoError comes back. Most cases
 * build host files, run the whole loop through the Search helper and compare a list of
 * "NAME/attribute" strings, so order and attribute bytes are tested together with the names. The
 * remaining cases read size, date or error code from single calls.
 */
#include "platform/file_system/directory_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos_tree_fixture.h"
#include "platform/file_system/attributes.h"

namespace {

using namespace platform;

using namespace platform::file_system;

TEST(ShortPatternTest, MatchesAsTheEightDotThreeFieldsOfDos) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "FILE_ID.DIZ", true},
      {"*.*", "NOEXT", true},
      {"*", "NOEXT", true},
      {"*", "FILE.ZIP", false},
      {"*.ZIP", "pkz.zip", true},
      {"*.ZI", "PKZ.ZIP", false},
      {"FILE?.TXT", "FILE.TXT", true},  // "?" matches the blank padding
      {"FILE?.TXT", "FILE12.TXT", false},
      {"F*X.TXT", "FOO.TXT", true},  // "*" ends the part
      {"*.D?Z", "A.DIZ", true},
      {"*.D?Z", "A.DZ", false},
      {"????????.???", "ANYTHING.EXT", true},
      {"LONGFILENAME.TXT", "LONGFILE.TXT", true},
      {"*.", "NOEXT", true},
      {"*.", "A.B", false},
      {"*.*", ".", true},
      {"*", "..", true},
      {"*.ZIP", "..", false},
      {"A*.*", "B.TXT", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesShortPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  // The FCB form has eleven fixed columns, eight for the name and three for the extension, padded
  // with blanks and without a dot. A blank extension therefore matches only a name that has none:
  // "FILE_ID    " finds FILE_ID but not FILE_ID.DIZ.
  EXPECT_TRUE(MatchesFcbPattern("????????DIZ", "FILE_ID.DIZ"));
  EXPECT_TRUE(MatchesFcbPattern("file_id diz", "FILE_ID.DIZ"));
  EXPECT_FALSE(MatchesFcbPattern("FILE_ID    ", "FILE_ID.DIZ"));
  EXPECT_TRUE(MatchesFcbPattern("FILE_ID    ", "FILE_ID"));
}

class DirectorySearchTest : public DosTreeTest {
 protected:
  // The base SetUp must run first, because the drive table needs the tree's root. The label has
  // eleven characters, the full 8+3 columns, so a search delivers it with a dot after the eighth,
  // as UPLOADS2.026.
  void SetUp() override {
    DosTreeTest::SetUp();
    MapDrives("C=" + tree.root() + ":label=Uploads2026");
  }

  // The names a whole search delivers, as "NAME/attribute".
  static std::vector<std::string> Search(const std::string& pattern, std::uint8_t attributes) {
    std::vector<std::string> found;
    SearchRecord record;
    // Any error ends the loop, so a search that fails at once gives the same empty list as one
    // that finds nothing. Tests that care about the code call FindFirst themselves.
    for (DosError error = FindFirst(pattern, attributes, record); error == kNoError; error = FindNext(record)) {
      char attribute[8];
      std::snprintf(attribute, sizeof attribute, "/%02X", record.attribute);
      found.push_back(record.name + attribute);
    }
    return found;
  }

  // Fills the root (empty argument) or a subdirectory with one entry for each attribute mix. The
  // ASSERT lines return from this helper only; the calling test goes on after a failure.
  void MakeEntries(const std::string& directory) {
    std::string prefix = directory.empty() ? "" : directory + "/";
    tree.Write(prefix + "normal.txt", "12345");
    tree.Write(prefix + "hidden.txt", "");
    tree.Write(prefix + "system.txt", "");
    tree.Write(prefix + "both.txt", "");
    tree.Write(prefix + "locked.txt", "");
    tree.MakeDirectory(prefix + "subdir");
    tree.MakeDirectory(prefix + "hiddir");
    std::string dos = directory.empty() ? "C:\\" : "C:\\" + directory + "\\";
    // Setting attributes replaces the whole set, so the archive bit has to be named to survive:
    // HIDDEN.TXT becomes 22, while SYSTEM.TXT without it becomes 04. NORMAL.TXT is left alone and
    // shows the 20 of a newly written file.
    ASSERT_EQ(SetFileAttributes(dos + "HIDDEN.TXT", kAttrHidden | kAttrArchive), kNoError);
    ASSERT_EQ(SetFileAttributes(dos + "SYSTEM.TXT", kAttrSystem), kNoError);
    ASSERT_EQ(SetFileAttributes(dos + "BOTH.TXT", kAttrHidden | kAttrSystem), kNoError);
    ASSERT_EQ(SetFileAttributes(dos + "LOCKED.TXT", kAttrReadOnly | kAttrArchive), kNoError);
    ASSERT_EQ(SetFileAttributes(dos + "HIDDIR", kAttrHidden), kNoError);
  }
};

// Hidden, system and directory bits each widen the search, and an entry with two of them needs
// both: BOTH.TXT is missing for 02 and for 04 and appears for 06. Read-only files show up even for
// 00.
TEST_F(DirectorySearchTest, SearchAttributesSelectEntriesInARoot) {
  MakeEntries("");
  const struct {
    std::uint8_t attributes;
    std::vector<std::string> found;
  } cases[] = {
      {0x00, {"LOCKED.TXT/21", "NORMAL.TXT/20"}},
      {0x01, {"LOCKED.TXT/21", "NORMAL.TXT/20"}},
      {0x02, {"HIDDEN.TXT/22", "LOCKED.TXT/21", "NORMAL.TXT/20"}},
      {0x04, {"LOCKED.TXT/21", "NORMAL.TXT/20", "SYSTEM.TXT/04"}},
      {0x06, {"BOTH.TXT/06", "HIDDEN.TXT/22", "LOCKED.TXT/21", "NORMAL.TXT/20", "SYSTEM.TXT/04"}},
      {0x10, {"LOCKED.TXT/21", "NORMAL.TXT/20", "SUBDIR/10"}},
      {0x12, {"HIDDEN.TXT/22", "HIDDIR/12", "LOCKED.TXT/21", "NORMAL.TXT/20", "SUBDIR/10"}},
      {0x08, {"UPLOADS2.026/08"}},
      {0x28, {"UPLOADS2.026/08"}},  // any other bit: the label first, then the rest
      {0x3F,
       {"UPLOADS2.026/08", "BOTH.TXT/06", "HIDDEN.TXT/22", "HIDDIR/12", "LOCKED.TXT/21", "NORMAL.TXT/20", "SUBDIR/10",
        "SYSTEM.TXT/04"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> expected = c.found;
    // The table row for 28 lists only the label, so the two ordinary files are added here. 08
    // alone means label only, but 28 is 08 plus 20, and the extra bit turns it into a normal
    // search with the label in front.
    if (c.attributes == 0x28) expected.insert(expected.end(), {"LOCKED.TXT/21", "NORMAL.TXT/20"});
    EXPECT_EQ(Search("C:\\*.*", c.attributes), expected) << int(c.attributes);
  }
}

TEST_F(DirectorySearchTest, BelowTheRootDotEntriesComeFirstAndNoLabel) {
  MakeEntries("area");
  EXPECT_EQ(Search("C:\\AREA\\*.*", 0x3F),
            (std::vector<std::string>{"./10", "../10", "BOTH.TXT/06", "HIDDEN.TXT/22", "HIDDIR/12", "LOCKED.TXT/21",
                                      "NORMAL.TXT/20", "SUBDIR/10", "SYSTEM.TXT/04"}));
  EXPECT_EQ(Search("C:\\AREA\\*.*", 0x00), (std::vector<std::string>{"LOCKED.TXT/21", "NORMAL.TXT/20"}));
  EXPECT_EQ(Search("C:\\AREA\\*", 0x10), (std::vector<std::string>{"./10", "../10", "SUBDIR/10"}));
  // The pattern applies to directories and dot entries too. None of them ends in TXT, so asking
  // for directories adds nothing here.
  EXPECT_EQ(Search("C:\\AREA\\*.TXT", 0x10), (std::vector<std::string>{"LOCKED.TXT/21", "NORMAL.TXT/20"}));
  SearchRecord record;
  // A label-only search below the root has nothing to deliver and ends at once, although the
  // directory is full of files.
  EXPECT_EQ(FindFirst("C:\\AREA\\*.*", kAttrVolumeLabel, record), kNoMoreFiles);
}

TEST_F(DirectorySearchTest, OrderIsByteOrderOfTheDosNames) {
  for (const char* name : {"zeta.zip", "Alpha.zip", "_under.zip", "beta file.zip", "1.zip", "~tilde.zip"}) {
    tree.Write(std::string("files/") + name, "");
  }
  // In byte order digits (31) come before capitals (41 to 5A), then "_" (5F), then "~" (7E).
  // Sorting the host's lower-case names would put "_under" before "zeta", so this list shows that
  // the upper-case DOS names are compared.
  EXPECT_EQ(Search("C:\\FILES\\*.ZIP", 0), (std::vector<std::string>{"1.ZIP/20", "ALPHA.ZIP/20", "BETAFI~1.ZIP/20",
                                                                     "ZETA.ZIP/20", "_UNDER.ZIP/20", "~TILDE.ZIP/20"}));
}

// The position of a search belongs to its record. If the inner loop disturbed the outer one,
// TWO.TXT would be skipped or its pairs would be incomplete.
TEST_F(DirectorySearchTest, NestedSearchesKeepTheirOwnPlace) {
  tree.Write("a/one.txt", "");
  tree.Write("a/two.txt", "");
  tree.Write("b/x.txt", "");
  tree.Write("b/y.txt", "");
  std::vector<std::string> pairs;
  SearchRecord outer;
  for (DosError e = FindFirst("C:\\A\\*.TXT", 0, outer); e == kNoError; e = FindNext(outer)) {
    SearchRecord inner;
    for (DosError f = FindFirst("C:\\B\\*.TXT", 0, inner); f == kNoError; f = FindNext(inner)) {
      pairs.push_back(outer.name + "+" + inner.name);
    }
  }
  EXPECT_EQ(pairs, (std::vector<std::string>{"ONE.TXT+X.TXT", "ONE.TXT+Y.TXT", "TWO.TXT+X.TXT", "TWO.TXT+Y.TXT"}));
}

TEST_F(DirectorySearchTest, EntriesCarrySizeAndLocalDate) {
  // Record times are local, so the zone is fixed to make the expected values independent of the
  // host. tzset makes the C library take up the changed variable.
  setenv("TZ", "UTC", 1);
  tzset();
  tree.Write("dated/file.zip", std::string(70000, 'x'));
  tree.Write("dated/old.zip", "");
  tree.Write("dated/far.zip", "");
  auto setTime = [&](const std::string& relative, std::time_t when) {
    // utimensat takes the access time first and the modification time second; both get the same
    // value.
    timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, tree.Path(relative).c_str(), times, 0), 0);
  };
  setTime("dated/file.zip", 1000000000);  // 2001-09-09 01:46:40
  setTime("dated/old.zip", 0);
  setTime("dated/far.zip", 4354819200);  // 2108-01-01
  SearchRecord record;
  ASSERT_EQ(FindFirst("C:\\DATED\\FILE.ZIP", 0, record), kNoError);
  EXPECT_EQ(record.size, 70000);
  // The date sits in the high word as year since 1980, month and day, the time in the low word as
  // hours, minutes and seconds halved. 2001 gives 21, and 40 seconds give 20.
  EXPECT_EQ(record.dateTime, ((21u << 9 | 9u << 5 | 9u) << 16) | (1u << 11 | 46u << 5 | 20u));
  ASSERT_EQ(FindFirst("C:\\DATED\\OLD.ZIP", 0, record), kNoError);
  // 1970 lies before the first year the format can hold, so the stamp is raised to 1980-01-01
  // 00:00:00.
  EXPECT_EQ(record.dateTime, (0u << 9 | 1u << 5 | 1u) << 16);
  ASSERT_EQ(FindFirst("C:\\DATED\\FAR.ZIP", 0, record), kNoError);
  // The seven year bits end at 1980 + 127 = 2107. A time in 2108 is held at the last stamp,
  // 2107-12-31 23:59:58, instead of wrapping round to 1980.
  EXPECT_EQ(record.dateTime, ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u));
  ASSERT_EQ(FindFirst("C:\\DATED", kAttrDirectory, record), kNoError);
  EXPECT_EQ(record.attribute, kAttrDirectory);
  EXPECT_EQ(record.size, 0);
}

TEST_F(DirectorySearchTest, FailuresAnswerInDosCodes) {
  tree.Write("area/file.txt", "");
  SearchRecord record;
  EXPECT_EQ(FindFirst("C:\\MISSING\\*.*", kAttrAll, record), kPathNotFound);
  EXPECT_EQ(FindFirst("C:\\AREA\\FILE.TXT\\*.*", kAttrAll, record), kPathNotFound);
  // A wildcard without a match ends with kNoMoreFiles, a plain name without one with
  // kFileNotFound. Callers can tell the two apart.
  EXPECT_EQ(FindFirst("C:\\AREA\\*.ZIP", kAttrAll, record), kNoMoreFiles);
  EXPECT_EQ(FindFirst("C:\\AREA\\NONE.ZIP", kAttrAll, record), kFileNotFound);
  EXPECT_EQ(FindFirst("Q:\\*.*", kAttrAll, record), kInvalidDrive);
  ASSERT_EQ(FindFirst("C:\\AREA\\FILE.TXT", 0, record), kNoError);
  EXPECT_EQ(FindNext(record), kNoMoreFiles);
  // A finished search stays finished: asking again repeats the answer.
  EXPECT_EQ(FindNext(record), kNoMoreFiles);
}

TEST_F(DirectorySearchTest, OneNameFindsItsEntryAsAnOpenWould) {
  tree.Write("in/XXX   42.DIZ", "");
  tree.Write("in/Mixed.Zip", "");
  SearchRecord record;
  // The blanks in the host name fit the eight columns but not a short name, so the record carries
  // the generated XXX42~1.DIZ. The search must still accept the name as spelled on the host.
  ASSERT_EQ(FindFirst("C:\\IN\\XXX   42.DIZ", 0, record), kNoError);
  EXPECT_EQ(record.name, "XXX42~1.DIZ");
  ASSERT_EQ(FindFirst("c:\\in\\mixed.zip", 0, record), kNoError);
  EXPECT_EQ(record.name, "MIXED.ZIP");
}

// Which links are shown at all is the host names' business; a shown one
// is found with the attributes and size of what it leads to.
TEST_F(DirectorySearchTest, LinksShowAsWhatTheyLeadTo) {
  tree.Write("links/target.txt", "abc");
  tree.MakeDirectory("links/realdir");
  // The link texts are relative, so the host resolves them from the links directory itself.
  ASSERT_EQ(symlink("target.txt", tree.Path("links/tolink.txt").c_str()), 0);
  ASSERT_EQ(symlink("realdir", tree.Path("links/dirlink").c_str()), 0);
  EXPECT_EQ(Search("C:\\LINKS\\*.*", kAttrDirectory),
            (std::vector<std::string>{"./10", "../10", "DIRLINK/10", "REALDIR/10", "TARGET.TXT/20", "TOLINK.TXT/20"}));
  SearchRecord record;
  ASSERT_EQ(FindFirst("C:\\LINKS\\TOLINK.TXT", 0, record), kNoError);
  // Three bytes is the length of "abc" in the target; the link's own text, "target.txt", has ten.
  EXPECT_EQ(record.size, 3);
}

}  // namespace
