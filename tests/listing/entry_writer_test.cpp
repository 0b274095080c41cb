/*
 * Writes listing entries inside a DOS tree fixture and compares the resulting FILES.BBS byte for
 * byte. A test puts a description in the work directory or names a default description file, calls
 * WriteDescribedEntry or WriteUndescribedEntry, then closes and reads the listing through
 * Listing(). The writers take the found file, settings and totals from run_state globals, so SetUp
 * sets these anew and opens the listing before the test body runs. Small helpers build the
 * expected text for the two layouts, normal and one-liner. Fatal errors are provoked in a child
 * process, which is judged by its exit code and message.
 */
#include "listing/entry_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/exit_cleanup.h"
#include "fs/work_directory.h"
#include "platform/dos_tree_fixture.h"
#include "run_state/current_file.h"
#include "run_state/fatal_error.h"
#include "run_state/listing_file.h"
#include "run_state/settings.h"

namespace listing {
namespace {

std::string Blanks(std::size_t count) {
  return std::string(count, ' ');
}

// The bytes first..last, in order.
std::string Bytes(unsigned first, unsigned last) {
  std::string bytes;
  // The counter is wider than a byte so that last = 255 can end the loop; an 8-bit counter would
  // wrap to 0 and never pass it.
  for (unsigned c = first; c <= last; ++c) bytes.push_back(static_cast<char>(c));
  return bytes;
}

// TOOLS.ZIP, 512 bytes, 7 March 1994: the head every entry below starts with.
const std::string kHead =
    "TOOLS.ZIP    "
    "     512"
    "  03-07-94";
// The head takes 13 + 8 + 10 = 31 columns and the two spaces bring it to 33, so a description
// starts in column 34. The spaces are there even when no description follows.
const std::string kHeadAlone = kHead + "  \r\n";

// A description text in its 44 columns (texts here are never longer).
std::string Column(const std::string& text) {
  return text + Blanks(44 - text.size());
}

// The normal-mode entry with the default prefix: the first line on the head,
// the others below it, their text in column 34.
std::string NormalEntry(const std::vector<std::string>& lines) {
  // No lines and one empty line differ: {} gives the bare head, while {""} still pads the empty
  // text to 44 blanks.
  if (lines.empty()) return kHeadAlone;
  std::string entry = kHead + "  " + Column(lines[0]) + "\r\n";
  for (std::size_t i = 1; i < lines.size(); ++i) entry += Blanks(33) + Column(lines[i]) + "\r\n";
  return entry;
}

// The one-liner entry with its text padded to width. The text must not be longer than width,
// because the unsigned subtraction would wrap to a huge count.
std::string OneLinerEntry(const std::string& text, std::size_t width) {
  return kHead + "  " + text + Blanks(width - text.size()) + "\r\n";
}

void SetFoundFile(const std::string& name, std::int64_t size, unsigned year, unsigned month, unsigned day) {
  run_state::FoundFile.name = name;
  run_state::FoundFile.size = size;
  // Packs the date as DOS does: years since 1980 from bit 25, month from bit 21, day from bit 16.
  // 7 March 1994 gives 14, 3 and 7, so 0x1C67 in the upper half. The lower half is a time of day,
  // set to a nonzero value so that a mix-up of the halves would show in the date.
  run_state::FoundFile.dateTime = ((year - 1980) << 25) | (month << 21) | (day << 16) | 0x1234;
}

class EntryWriterTest : public DosTreeTest {
 protected:
  // The run_state globals outlive a single test, so settings and totals are reset here. The base
  // class goes first because the tree must exist before folders are made in it, and the listing is
  // opened last, once outputFile names it.
  void SetUp() override {
    DosTreeTest::SetUp();
    run_state::RunSettings = run_state::Settings{};
    run_state::RunSettings.outputFile = "C:\\FILES.BBS";
    run_state::EntryCount = 0;
    run_state::EntryBytes = 0;
    tree.MakeDirectory("$$FM$$");
    fs::WorkDirPath = "C:\\$$FM$$";
    run_state::ExtractedDescriptionPath = "C:\\$$FM$$\\FILE_ID.DIZ";
    SetFoundFile("TOOLS.ZIP", 512, 1994, 3, 7);
    run_state::OpenListing();
  }
  // Runs after tests that have already closed the listing through Listing() as well as after those
  // that have not.
  void TearDown() override { run_state::CloseListingQuietly(); }

  // Closes the listing before reading, so that what is compared is the finished file. A test that
  // wants to write more entries afterwards must call OpenListing() again.
  std::string Listing() {
    run_state::CloseListing();
    return tree.Read("FILES.BBS");
  }
  void Describe(const std::string& content) { tree.Write("$$FM$$/FILE_ID.DIZ", content); }
  // Writes the file and also points the setting at it; WriteUndescribedEntry finds the text
  // through that setting, not through the work directory.
  void SetDefaultDescription(const std::string& content) {
    tree.Write("DEFAULT.DIZ", content);
    run_state::RunSettings.defaultDescriptionFile = "C:\\DEFAULT.DIZ";
  }
  // Looks for the two names the tests put there, the description and a leftover of the extractor.
  bool WorkDirectoryIsEmpty() { return !tree.Exists("$$FM$$/FILE_ID.DIZ") && !tree.Exists("$$FM$$/README.TXT"); }
};

struct HeadCase {
  const char* name;
  std::int64_t size;
  unsigned year, month, day;
  const char* head;
};

// The name is padded to 13 columns, the size is set right in 8, and the year keeps its last two
// digits, so 1999 and 2099 both print as 99. The year 2107 is the last one the seven year bits can
// hold (1980 + 127).
TEST_F(EntryWriterTest, HeadHasNameSizeAndDateInTheirColumns) {
  const HeadCase cases[] = {
      {"TOOLS.ZIP", 512, 1994, 3, 7,
       "TOOLS.ZIP    "
       "     512"
       "  03-07-94"},
      {"ABCDEFGH.ZIP", 0, 2000, 1, 1,
       "ABCDEFGH.ZIP "
       "       0"
       "  01-01-00"},
      {"A.ZIP", 12345678, 1999, 12, 31,
       "A.ZIP        "
       "12345678"
       "  12-31-99"},
      {"X", 7, 1980, 1, 1,
       "X            "
       "       7"
       "  01-01-80"},
      {"B.ARJ", 2, 2107, 11, 9,
       "B.ARJ        "
       "       2"
       "  11-09-07"},
      // Nine digits and more are written whole; the date moves right.
      {"C.LZH", 123456789, 2099, 12, 31,
       "C.LZH        "
       "123456789"
       "  12-31-99"},
      {"D.ARC", 5000000000, 2100, 1, 1,
       "D.ARC        "
       "5000000000"
       "  01-01-00"},
  };
  for (const HeadCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetFoundFile(c.name, c.size, c.year, c.month, c.day);
    EXPECT_EQ(FormatEntryHead().str(), c.head);
  }
}

// The TOOLS.ZIP example, written out column by column.
TEST_F(EntryWriterTest, NormalModeWritesLinesBelowTheHeadUnderTheFirstDescription) {
  // Both texts fill 44 columns: 11 + 33 for the first line and 9 + 35 for the second. The second
  // line starts with 30 blanks and a three-character prefix, blank by default, which puts its text
  // in column 34 under the first.
  Describe("Great tools\r\nVersion 2\r\n");
  WriteDescribedEntry();
  EXPECT_EQ(Listing(),
            "TOOLS.ZIP    "
            "     512"
            "  03-07-94"
            "  "
            "Great tools" +
                Blanks(33) + "\r\n" + Blanks(30) + "   " + "Version 2" + Blanks(35) + "\r\n");
}

TEST_F(EntryWriterTest, ACommentPrefixStandsInColumn32) {
  // The prefix takes columns 31 to 33, so its bar lands in 32 and the text still starts in 34.
  run_state::RunSettings.longPrefix = " | ";
  Describe("Great tools\r\nVersion 2\r\nand more\r\n");
  WriteDescribedEntry();
  EXPECT_EQ(Listing(), kHead + "  " + "Great tools" + Blanks(33) + "\r\n" + Blanks(30) + " | " + "Version 2" +
                           Blanks(35) + "\r\n" + Blanks(30) + " | " + "and more" + Blanks(36) + "\r\n");
}

struct ReadCase {
  const char* what;
  std::string content;
  std::vector<std::string> lines;
};

// The cases share one listing: each adds its entry and the whole is compared at the end. With
// blocks of 4096 bytes, the three read-boundary cases put the CR LF at the very end of the first
// block, split between two blocks, and at the start of the second. A split pair must still count
// as one line end, or an empty line would appear before "next".
TEST_F(EntryWriterTest, DescriptionLinesFollowTheTextLineRules) {
  const std::string a44(44, 'a');
  const std::vector<ReadCase> cases = {
      {"CR LF line ends", "Great tools\r\nVersion 2\r\n", {"Great tools", "Version 2"}},
      {"no line end at the end", "Great tools\r\nVersion 2", {"Great tools", "Version 2"}},
      {"a CR alone ends a line", "one\rtwo\r", {"one", "two"}},
      {"an LF alone is a character", "one\ntwo\r\n", {"one\ntwo"}},
      {"an LF before CR LF", "a\n\r\nb", {"a\n", "b"}},
      {"CR CR LF gives an empty line", "a\r\r\nb\r\n", {"a", "", "b"}},
      {"one empty line", "\r\n", {""}},
      {"Ctrl-Z inside a line ends it and the file",
       "first\r\nsec\x1A"
       "ond\r\nthird\r\n",
       {"first", "sec"}},
      {"Ctrl-Z after a line end", "first\r\n\x1Asecond\r\n", {"first"}},
      {"44 characters are written whole", a44 + "\r\n", {a44}},
      {"the 45th character is cut", a44 + "b\r\nnext\r\n", {a44, "next"}},
      {"the rest of a 260-character line is skipped", std::string(255, 'a') + "bbbbb\r\nnext", {a44, "next"}},
      {"a line of 5000 characters", std::string(5000, 'a') + "\r\nnext", {a44, "next"}},
      {"CR LF across the end of a read (1)", std::string(4094, 'a') + "\r\nnext", {a44, "next"}},
      {"CR LF across the end of a read (2)", std::string(4095, 'a') + "\r\nnext", {a44, "next"}},
      {"CR LF across the end of a read (3)", std::string(4096, 'a') + "\r\nnext", {a44, "next"}},
      {"LF alone in an extracted file stays a character", "one\ntwo\n", {"one\ntwo\n"}},
  };
  std::string expected;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    Describe(c.content);
    WriteDescribedEntry();
    expected += NormalEntry(c.lines);
  }
  EXPECT_EQ(Listing(), expected);
}

// Normal mode: the head alone. One-liner mode: an extracted description
// keeps the width every one-liner has, an empty default file does not.
TEST_F(EntryWriterTest, ADescriptionWithoutAnyLineGivesTheHeadAloneOrABlankOneLiner) {
  // The bare head without its CR LF, then 70 blanks, the default one-liner width.
  const std::string blankOneLiner = kHeadAlone.substr(0, kHeadAlone.size() - 2) + std::string(70, ' ') + "\r\n";
  std::string expected;
  for (bool oneLiner : {false, true}) {
    run_state::RunSettings.oneLiner = oneLiner;
    // None of these contents yields a line: the file is empty, or the Ctrl-Z ends it before the
    // first one. Two modes, three contents and two writers make the 12 entries counted below.
    for (const char* content : {"", "\x1A", "\x1Atext\r\n"}) {
      Describe(content);
      WriteDescribedEntry();
      SetDefaultDescription(content);
      WriteUndescribedEntry();
      // The described entry comes first and varies with the mode; the undescribed one is the bare
      // head in both.
      expected += (oneLiner ? blankOneLiner : kHeadAlone) + kHeadAlone;
    }
  }
  EXPECT_EQ(Listing(), expected);
  EXPECT_EQ(blankOneLiner.size(), 33u + 70u + 2u);
  EXPECT_EQ(run_state::EntryCount, 12);
}

// One content and the text each writer makes of it. In the formulas J is the text joined so far
// and L the next line.
struct JoinCase {
  const char* what;
  std::string content;
  std::uint8_t width;
  std::string described;    // J + " " + Trim(L)
  std::string undescribed;  // Trim(J + " " + Trim(L))
};

// For "a", two empty lines and "b", the described join grows to "a", "a ", "a  " and then "a   b".
// The undescribed join trims after each step, stays at "a" and ends as "a b". In the last case 34
// empty lines push "xyz" to column 39, far past the width of 20.
TEST_F(EntryWriterTest, OneLinerJoinsDifferBetweenTheTwoWriters) {
  const std::vector<JoinCase> cases = {
      {"two lines", "Great tools\r\nVersion 2\r\n", 70, "Great tools Version 2", "Great tools Version 2"},
      {"spaces around lines", "  a  \r\n   b\r\n", 70, "a b", "a b"},
      {"empty lines", "a\r\n\r\n\r\nb\r\n", 70, "a   b", "a b"},
      {"tabs, tildes, control and high characters vanish", "\tTab~bed\x7F\xB0 \r\nok\x01\x1B\r\n", 70, "Tabbed ok",
       "Tabbed ok"},
      {"a line of stripped characters only", "a\r\n\xDB\xDB\t~\x05\r\nb\r\n", 70, "a  b", "a b"},
      {"cut at the width", "12345678901234567890123\r\nmore\r\n", 20, "12345678901234567890", "12345678901234567890"},
      // Each empty line widens the kept-space join, so "xyz" falls past the
      // width there; the trimmed join does not grow on them.
      {"empty lines before the width", "abc\r\n" + std::string(34, '\r') + "xyz\r\n", 20, "abc", "abc xyz"},
  };
  run_state::RunSettings.oneLiner = true;
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.what);
    run_state::RunSettings.oneLinerWidth = c.width;
    Describe(c.content);
    WriteDescribedEntry();
    SetDefaultDescription(c.content);
    WriteUndescribedEntry();
    EXPECT_EQ(Listing(), OneLinerEntry(c.described, c.width) + OneLinerEntry(c.undescribed, c.width));
    // Listing() has closed the file, so it is opened again with overwrite set. The next case then
    // finds only its own two entries.
    run_state::RunSettings.overwrite = true;
    run_state::OpenListing();
  }
}

// The sizes add up to 5000000000 + 512, which needs more than 32 bits. The ten-digit size also
// moves the date of BIG.ZIP two columns to the right.
TEST_F(EntryWriterTest, TotalsCountEveryWrittenEntryAndTheWorkDirectoryIsEmptied) {
  Describe("Great tools\r\n");
  tree.Write("$$FM$$/README.TXT", "left by the extractor");
  WriteDescribedEntry();
  EXPECT_TRUE(WorkDirectoryIsEmpty());
  SetFoundFile("BIG.ZIP", 5000000000, 2024, 6, 30);
  WriteUndescribedEntry();
  EXPECT_EQ(run_state::EntryCount, 2);
  EXPECT_EQ(run_state::EntryBytes, 5000000512);
  EXPECT_EQ(Listing(), NormalEntry({"Great tools"}) + "BIG.ZIP      5000000000  06-30-24  \r\n");
}

// A described archive is skipped without touching the totals, yet its extracted files must go, or
// they would still be there for the next archive.
TEST_F(EntryWriterTest, OnlyUndescribedListsAndCountsNoDescribedArchiveButEmptiesTheWorkDirectory) {
  run_state::RunSettings.onlyUndescribed = true;
  Describe("Great tools\r\n");
  tree.Write("$$FM$$/README.TXT", "left by the extractor");
  WriteDescribedEntry();
  EXPECT_TRUE(WorkDirectoryIsEmpty());
  EXPECT_EQ(run_state::EntryCount, 0);
  EXPECT_EQ(run_state::EntryBytes, 0);
  SetDefaultDescription("No description\r\n");
  WriteUndescribedEntry();
  EXPECT_EQ(run_state::EntryCount, 1);
  EXPECT_EQ(run_state::EntryBytes, 512);
  EXPECT_EQ(Listing(), NormalEntry({"No description"}));
}

TEST_F(EntryWriterTest, ADefaultDescriptionThatIsMissingOrNoFileGivesTheHeadAlone) {
  tree.MakeDirectory("FOLDER");
  // No path set, a missing file, a folder and a missing folder are all treated as having no
  // default description; the run goes on and the entries are counted.
  for (const char* path : {"", "C:\\NOFILE.DIZ", "C:\\FOLDER", "C:\\NODIR\\FILE.DIZ"}) {
    SCOPED_TRACE(path);
    run_state::RunSettings.defaultDescriptionFile = path;
    WriteUndescribedEntry();
  }
  EXPECT_EQ(run_state::EntryCount, 4);
  EXPECT_EQ(Listing(), kHeadAlone + kHeadAlone + kHeadAlone + kHeadAlone);
}

struct DefaultLineEndCase {
  const char* what;
  std::string content;
  std::vector<std::string> lines;
};

// The choice of line end looks at the whole file up to the Ctrl-Z, not just the first block. In
// "one\n", Ctrl-Z, CR LF the late CR is ignored, so the line is "one"; had it counted, the line
// would be "one" with an LF kept in it.
TEST_F(EntryWriterTest, ADefaultDescriptionWithoutAnyCrIsReadWithLfLineEnds) {
  const std::string x44(44, 'x');
  const std::vector<DefaultLineEndCase> cases = {
      {"LF line ends", "one\ntwo\nthree\n", {"one", "two", "three"}},
      {"no line end at the end", "one\n\ntwo", {"one", "", "two"}},
      {"a CR makes every lone LF a character", "a\nb\r\nc\r\n", {"a\nb", "c"}},
      {"a CR after the Ctrl-Z does not count", "one\n\x1A\r\ntwo", {"one"}},
      {"LF line ends past the first read", std::string(5000, 'x') + "\nnext\n", {x44, "next"}},
      {"a CR past the first read", std::string(5000, 'x') + "\nnext\r\n", {x44}},
  };
  std::string expected;
  for (const DefaultLineEndCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetDefaultDescription(c.content);
    WriteUndescribedEntry();
    expected += NormalEntry(c.lines);
  }
  EXPECT_EQ(Listing(), expected);
}

// The LF must act as a line end before control characters are stripped; otherwise the join would
// read "No descriptionwas found".
TEST_F(EntryWriterTest, ADefaultDescriptionWithLfLineEndsJoinsIntoAOneLiner) {
  run_state::RunSettings.oneLiner = true;
  SetDefaultDescription("No description\nwas found\n");
  WriteUndescribedEntry();
  EXPECT_EQ(Listing(), OneLinerEntry("No description was found", 70));
}

// Every byte value goes through as the rules say; the next entry still
// starts on a line of its own with its columns in place.
TEST_F(EntryWriterTest, DescriptionBytesOfEveryValueLeaveTheNextEntryIntact) {
  const std::string nextEntry =
      "NEXT.ZIP     "
      "       1"
      "  02-03-01"
      "  \r\n";
  // Bytes 0 to 12 (the LF among them) make the first line, 14 to 25 the
  // second; the Ctrl-Z (26) ends the file.
  Describe(Bytes(0, 255));
  WriteDescribedEntry();
  SetFoundFile("NEXT.ZIP", 1, 2001, 2, 3);
  WriteUndescribedEntry();
  EXPECT_EQ(Listing(),
            kHead + "  " + Column(Bytes(0, 12)) + "\r\n" + Blanks(33) + Column(Bytes(14, 25)) + "\r\n" + nextEntry);

  // One line of every byte but CR and Ctrl-Z: the one-liner keeps 33 to 125,
  // the first 70 of them.
  run_state::RunSettings.overwrite = true;
  // The first part has closed the listing, so the second starts a new one.
  run_state::OpenListing();
  run_state::RunSettings.oneLiner = true;
  // The space, byte 32, leads the line once the control bytes before it are gone and is trimmed,
  // so the text starts at 33. Seventy characters from there end at 102.
  const std::string everyByte = Bytes(0, 12) + Bytes(14, 25) + Bytes(27, 255) + "\r\n";
  SetFoundFile("TOOLS.ZIP", 512, 1994, 3, 7);
  Describe(everyByte);
  WriteDescribedEntry();
  SetDefaultDescription(everyByte);
  WriteUndescribedEntry();
  SetFoundFile("NEXT.ZIP", 1, 2001, 2, 3);
  // Without this the NEXT.ZIP entry would take the default description set above.
  run_state::RunSettings.defaultDescriptionFile = "";
  WriteUndescribedEntry();
  EXPECT_EQ(Listing(), OneLinerEntry(Bytes(33, 102), 70) + OneLinerEntry(Bytes(33, 102), 70) + nextEntry);
}

// The writers run in a child process, but the file they write is in the shared tree, so the parent
// can check that the first entry survived the exit. Clean-up is armed inside the child, where the
// exit happens.
TEST_F(EntryWriterTest, ADescriptionThatCannotBeOpenedEndsTheRunKeepingTheEntriesSoFar) {
  EXPECT_EXIT(
      {
        app::ArmExitCleanup();
        WriteUndescribedEntry();
        WriteDescribedEntry();  // no FILE_ID.DIZ in the work directory
      },
      ::testing::ExitedWithCode(255), "Can NOT open DIZ File");
  EXPECT_EQ(tree.Read("FILES.BBS"), kHeadAlone);
}

// The link points to a readable file, so a plain open would succeed and copy its text into the
// listing. The run must end instead, with nothing written.
TEST_F(EntryWriterTest, AnExtractedDescriptionIsNeverReadThroughALink) {
  tree.Write("SECRET.TXT", "the secret\r\n");
  ASSERT_EQ(symlink(tree.Path("SECRET.TXT").c_str(), tree.Path("$$FM$$/FILE_ID.DIZ").c_str()), 0);
  EXPECT_EXIT(
      {
        app::ArmExitCleanup();
        WriteDescribedEntry();
      },
      ::testing::ExitedWithCode(255), "Can NOT open DIZ File");
  EXPECT_EQ(tree.Read("FILES.BBS"), "");
}

TEST_F(EntryWriterTest, ADefaultDescriptionThatCannotBeOpenedEndsTheRun) {
  // A named pipe exists but is not a regular file. Unlike a missing file or a folder it ends the
  // run, and it must do so without waiting: a blocking open for reading would hang until a writer
  // came.
  ASSERT_EQ(mkfifo(tree.Path("DEFAULT.DIZ").c_str(), 0600), 0);
  run_state::RunSettings.defaultDescriptionFile = "C:\\DEFAULT.DIZ";
  EXPECT_EXIT(WriteUndescribedEntry(), ::testing::ExitedWithCode(255), "Can NOT open DIZ File");
}

}  // namespace
}  // namespace listing
