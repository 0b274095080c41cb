// The command line, from the words typed to the run's settings.
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/file_system/drives.h"
#include "platform/program.h"
#include "run_state/settings.h"
#include "support/test_tree.h"

namespace app {
namespace {

using testing_support::TempTree;

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console::StartConsoleForTest(80, 25);
    tree_.MakeDirectory("UPLOADS/NEW");
    // A directory name with an extension, needed to show that a dot does not turn an area word
    // into a file name.
    tree_.MakeDirectory("OLD.DIR");
    tree_.Write("DEFAULT.DIZ", "No description\r\n");
    tree_.Write("UPLOADS/OTHER.DIZ", "Other\r\n");
    std::string problem;
    ASSERT_TRUE(platform::file_system::ConfigureDrives("C=" + tree_.root() + ";D=" + second_.root(), problem))
        << problem;
    // Follows the drive setup, because the host path becomes a DOS one through it: the tree's root
    // turns into C:\, the path the cases expect by default.
    ASSERT_TRUE(platform::file_system::SetCurrentFromHost(tree_.root(), problem)) << problem;
    // 21:05 comes out as "9:05 pm", so titles can be compared as fixed texts.
    setenv("LUMVEK_CLOCK", "1994-03-07 21:05:00", 1);
  }
  // The environment outlives the fixture; without this the fixed time would stay set for tests
  // outside it.
  void TearDown() override { unsetenv("LUMVEK_CLOCK"); }

  TempTree tree_;
  TempTree second_;
};

// Compares field by field and goes on after a mismatch, so one run shows all the listed fields
// that differ. A field added to Settings goes unchecked until it gets a line here.
void ExpectSettings(const run_state::Settings& expected, const run_state::Settings& actual, const std::string& tail) {
  SCOPED_TRACE("command tail: \"" + tail + "\"");
  EXPECT_EQ(expected.outputFile.view(), actual.outputFile.view());
  EXPECT_EQ(expected.filePath.view(), actual.filePath.view());
  EXPECT_EQ(expected.defaultDescriptionFile.view(), actual.defaultDescriptionFile.view());
  EXPECT_EQ(expected.title.view(), actual.title.view());
  EXPECT_EQ(expected.longPrefix.view(), actual.longPrefix.view());
  EXPECT_EQ(expected.sortKey, actual.sortKey);
  EXPECT_EQ(expected.includeUndescribed, actual.includeUndescribed);
  EXPECT_EQ(expected.onlyUndescribed, actual.onlyUndescribed);
  EXPECT_EQ(expected.oneLiner, actual.oneLiner);
  EXPECT_EQ(expected.overwrite, actual.overwrite);
  EXPECT_EQ(expected.oneLinerWidth, actual.oneLinerWidth);
}

// A case states only what differs from the defaults, so a switch that also touches some other
// compared field fails its case.
struct SwitchCase {
  std::string tail;
  std::function<void(run_state::Settings&)> change;  // applied to the defaults
};

// A switch is found anywhere in a word, and its value starts at the word's fourth character. In
// "X/S:D" that is the colon, so the sort key is ':' and not 'd'; in "/150" it is "0", which is
// raised to the least width, 20.
TEST_F(CommandLineTest, EachSwitchChangesItsSettingInTheOrderOfTests) {
  const std::string title = "LUMVEK created March 7, 1994 at 9:05 pm of ";
  // Widths are held to 20..240: 10 gives 20, 300 gives 240, and $30 is hexadecimal, 3 * 16 = 48. A
  // value that is not a number still turns oneLiner on but leaves the width at its default. /x and
  // /e together end the same in either order: onlyUndescribed is set and includeUndescribed stays
  // true.
  const SwitchCase cases[] = {
      {"", [](run_state::Settings&) {}},
      {" /x", [](run_state::Settings& s) { s.includeUndescribed = false; }},
      {" /E", [](run_state::Settings& s) { s.onlyUndescribed = true; }},
      {" /x /e", [](run_state::Settings& s) { s.onlyUndescribed = true; }},
      {" /e /x", [](run_state::Settings& s) { s.onlyUndescribed = true; }},
      {" /o", [](run_state::Settings& s) { s.overwrite = true; }},
      {" /t", [&](run_state::Settings& s) { s.title = title + "C:\\"; }},
      {" /t /p:uploads\\",
       [&](run_state::Settings& s) {
         // The title carries the path from /p although /t comes first, so it has to be made after
         // the last word is read.
         s.title = title + "C:\\UPLOADS";
         s.filePath = "C:\\UPLOADS";
       }},
      {" /t /p:D:\\",
       [&](run_state::Settings& s) {
         s.title = title + "D:\\";
         s.filePath = "D:\\";
       }},
      {" /1", [](run_state::Settings& s) { s.oneLiner = true; }},
      {" /1:ABC", [](run_state::Settings& s) { s.oneLiner = true; }},
      {" /1:10", [](run_state::Settings& s) { s.oneLiner = true, s.oneLinerWidth = 20; }},
      {" /1:-5", [](run_state::Settings& s) { s.oneLiner = true, s.oneLinerWidth = 20; }},
      {" /1:100", [](run_state::Settings& s) { s.oneLiner = true, s.oneLinerWidth = 100; }},
      {" /1:$30", [](run_state::Settings& s) { s.oneLiner = true, s.oneLinerWidth = 48; }},
      {" /1:250", [](run_state::Settings& s) { s.oneLiner = true, s.oneLinerWidth = 240; }},
      {" /1:300", [](run_state::Settings& s) { s.oneLiner = true, s.oneLinerWidth = 240; }},
      // Beyond the signed 32-bit range is not a number, not a wide width.
      {" /1:2147483648", [](run_state::Settings& s) { s.oneLiner = true; }},
      {" /1:-2147483648", [](run_state::Settings& s) { s.oneLiner = true, s.oneLinerWidth = 20; }},
      {" /1:30X", [](run_state::Settings& s) { s.oneLiner = true; }},
      {" /1:$FFFFFFFF", [](run_state::Settings& s) { s.oneLiner = true; }},
      {" /150", [](run_state::Settings& s) { s.oneLiner = true, s.oneLinerWidth = 20; }},  // the value is "0"
      {" /c:+", [](run_state::Settings& s) { s.longPrefix = " + "; }},
      {" /c:a", [](run_state::Settings& s) { s.longPrefix = " A "; }},
      {" /c", [](run_state::Settings& s) { s.longPrefix = "   "; }},
      {" /f:out.lst", [](run_state::Settings& s) { s.outputFile = "OUT.LST"; }},
      {" /f:C:\\UPLOADS\\NEW.BBS", [](run_state::Settings& s) { s.outputFile = "C:\\UPLOADS\\NEW.BBS"; }},
      {" /f:C:\\MISSING\\NEW.BBS", [](run_state::Settings&) {}},
      {" /f:BAD+NAME.BBS", [](run_state::Settings&) {}},
      // One word with several switches: only the first in the order of tests acts.
      {" /o/x", [](run_state::Settings& s) { s.includeUndescribed = false; }},
      {" /1:30/t", [&](run_state::Settings& s) { s.title = title + "C:\\"; }},
      {" /c:+/s:d", [](run_state::Settings& s) { s.longPrefix = " + "; }},
      // A forward slash in a path makes "/O" first.
      {" /F:C:/OUT.BBS", [](run_state::Settings& s) { s.overwrite = true; }},
      {" /p:C:\\UPLOADS\\", [](run_state::Settings& s) { s.filePath = "C:\\UPLOADS"; }},
      {" /p:C:\\", [](run_state::Settings& s) { s.filePath = "C:\\"; }},
      {" /p:C:\\NOWHERE", [](run_state::Settings&) {}},
      {" /P:C:\\UPLOADS\\*.ZIP", [](run_state::Settings& s) { s.filePath = "C:\\UPLOADS\\*.ZIP"; }},
      {" uploads", [](run_state::Settings& s) { s.filePath = "C:\\UPLOADS"; }},
      {" uploads\\new\\..", [](run_state::Settings& s) { s.filePath = "C:\\UPLOADS"; }},
      {" nowhere", [](run_state::Settings&) {}},
      {" /s:e", [](run_state::Settings& s) { s.sortKey = 'e'; }},
      {" /S:E", [](run_state::Settings& s) { s.sortKey = 'e'; }},
      {" X/S:D", [](run_state::Settings& s) { s.sortKey = ':'; }},
      {" /s:", [](run_state::Settings&) {}},
      {" /d:default.diz", [](run_state::Settings& s) { s.defaultDescriptionFile = "C:\\DEFAULT.DIZ"; }},
      {" /d:default.diz /d:missing.diz", [](run_state::Settings&) {}},
      {" /d:uploads", [](run_state::Settings&) {}},
      {" /q /zz", [](run_state::Settings&) {}},
      // Later words win for the same field.
      {" /f:one.bbs /f:two.bbs /s:d /s:s", [](run_state::Settings& s) { s.outputFile = "TWO.BBS", s.sortKey = 's'; }},
  };
  // The cases share one global RunSettings, so each also checks that nothing of the case before is
  // left in it.
  for (const auto& c : cases) {
    run_state::Settings expected;
    // Without an area word the path is the current directory. It is set before the change is
    // applied, so that a case with its own path can replace it.
    expected.filePath = "C:\\";
    c.change(expected);
    ParseCommandLine(c.tail);
    ExpectSettings(expected, run_state::RunSettings, c.tail);
  }
}

// The warnings are compared as a whole list, so their number and order count; an empty list means
// the tail must give none.
struct WarningCase {
  std::string tail;
  std::vector<std::string> warnings;
};

TEST_F(CommandLineTest, WordsLeftUnusedAreNamedInWarnings) {
  const std::string w = "LUMVEK: warning: ";
  const WarningCase cases[] = {
      {" /o /x /e /t /1:30 /c:+ /f:out.lst /p:uploads /s:d /d:default.diz uploads\\new /1 /c /s: old.dir", {}},
      {" /f:BAD+NAME.BBS", {w + "/f:BAD+NAME.BBS ignored: not a usable file name; the listing stays FILES.BBS"}},
      {" /f:one.bbs /f:C:\\MISSING\\NEW.BBS",
       {w + "/f:C:\\MISSING\\NEW.BBS ignored: not a usable file name; the listing stays ONE.BBS"}},
      {" /d:missing.diz", {w + "/d:missing.diz ignored: not an existing file; no default description"}},
      {" /d:uploads", {w + "/d:uploads ignored: not an existing file; no default description"}},
      {" /q /Z:5",
       {w + "/q ignored: neither a switch nor an existing directory",
        w + "/Z:5 ignored: neither a switch nor an existing directory"}},
      {" /1:ABC /1:$FFFFFFFF", {w + "/1:ABC is not a number; width 70", w + "/1:$FFFFFFFF is not a number; width 70"}},
      // Taken as an earlier switch in the order of tests.
      {" /F:C:/OUT.BBS", {w + "/F:C:/OUT.BBS is read as /o; the rest of it is ignored"}},
      {" /p:c:\\dl/text", {w + "/p:c:\\dl/text is read as /t; the rest of it is ignored"}},
      {" /o/x", {w + "/o/x is read as /x; the rest of it is ignored"}},
      // Host paths read as the switch they start with, and a switch with
      // more after it: each is named with what it was read as.
      {" /opt/bbs/files", {w + "/opt/bbs/files is read as /o; the rest of it is ignored"}},
      {" /transfer/files", {w + "/transfer/files is read as /t; the rest of it is ignored"}},
      {" /xfer/files", {w + "/xfer/files is read as /x; the rest of it is ignored"}},
      {" /srv/bbs/files/eddie", {w + "/srv/bbs/files/eddie is read as /e; the rest of it is ignored"}},
      {" /150", {w + "/150 is read as /1; width 20"}},
      {" /1:30/t", {w + "/1:30/t is read as /t; the rest of it is ignored"}},
      {" /cx", {w + "/cx is read as /c with \" \""}},  // the character is the fourth
      {" X/S:D", {w + "X/S:D is read as /s: with the key \":\""}},
      {" A/F:B.BBS",
       {w + "A/F:B.BBS ignored: not a usable file name; the listing stays FILES.BBS",
        w + "A/F:B.BBS is read as /f: with the value \":B.BBS\""}},
  };
  for (const auto& c : cases) {
    ParseCommandLine(c.tail);
    // As the sysop reads them: each with the program's name in front.
    std::vector<std::string> said;
    for (const std::string& warning : CommandLineWarnings()) said.push_back(platform::WarningLine(warning));
    EXPECT_EQ(c.warnings, said) << c.tail;
  }
}

TEST_F(CommandLineTest, AnAreaWordThatNamesNoDirectoryRefusesTheRun) {
  const std::string refused = " names no existing directory; nothing is listed, the listing is left as it is";
  struct Case {
    std::string tail;
    std::string word;  // empty: the run goes on
  } cases[] = {
      {" /p:C:\\UPLOADZ /o /t", "/p:C:\\UPLOADZ"},
      {" /p:uploads /p:nowhere", "/p:nowhere"},
      {" ../games /f:x.bbs", "../games"},
      {" nowhere other", "other"},  // the last area word counts
      {" /p:nowhere /p:uploads", ""},
      {" nowhere uploads /o", ""},
      {" /var/bbs", "/var/bbs"},
      {" /p:old.dir", ""},
      {" /P:C:\\OLD.DIR\\*.ZIP", ""},
      {" /p:C:\\NEW.DIR", "/p:C:\\NEW.DIR"},  // dotted, neither a directory nor a file
      {" /p:C:\\DEFAULT.DIZ", ""},            // a file: the area of that one entry
      {" /p:C:\\UPLOADS\\*.ARJ", ""},         // a mask that matches nothing
      {" uploads /q", ""},
  };
  for (const auto& c : cases) {
    ParseCommandLine(c.tail);
    const std::string said = CommandLineRefusal().empty() ? "" : platform::ProgramLine(CommandLineRefusal());
    EXPECT_EQ(said, c.word.empty() ? "" : "LUMVEK: " + c.word + refused) << c.tail;
  }
  ParseCommandLine(" /p:old.dir");
  EXPECT_EQ("C:\\OLD.DIR", run_state::RunSettings.filePath.view());
}

// If \x01 did not split, "/o\x01/x" would be one word, /x would win as it does in "/o/x", and
// overwrite would stay false.
TEST_F(CommandLineTest, WordsAreSplitAtEveryControlCharacterAndBlank) {
  ParseCommandLine(" \t/o\x01/x   /s:d\r");
  EXPECT_TRUE(run_state::RunSettings.overwrite);
  EXPECT_FALSE(run_state::RunSettings.includeUndescribed);
  EXPECT_EQ('d', run_state::RunSettings.sortKey);
}

// The first parse and the two assignments move the state away from its defaults; without them the
// second parse could pass by doing nothing.
TEST_F(CommandLineTest, DefaultsComeBackAndTotalsAreZeroed) {
  ParseCommandLine(" /o /x");
  run_state::EntryCount = 7;
  run_state::EntryBytes = 99;
  ParseCommandLine("");
  EXPECT_FALSE(run_state::RunSettings.overwrite);
  EXPECT_TRUE(run_state::RunSettings.includeUndescribed);
  EXPECT_EQ(0, run_state::EntryCount);
  EXPECT_EQ(0, run_state::EntryBytes);
  EXPECT_EQ("C:\\", run_state::StartDirectory.view());
}

TEST_F(CommandLineTest, StartDirectoryIsTheCurrentDosDirectory) {
  std::string problem;
  // Replaces the directory from SetUp. From C:\UPLOADS\NEW, "..\OTHER.DIZ" goes up one level to
  // C:\UPLOADS\OTHER.DIZ.
  ASSERT_TRUE(platform::file_system::SetCurrentFromHost(tree_.Path("UPLOADS/NEW"), problem)) << problem;
  ParseCommandLine(" /d:..\\OTHER.DIZ");
  EXPECT_EQ("C:\\UPLOADS\\NEW", run_state::StartDirectory.view());
  EXPECT_EQ("C:\\UPLOADS\\NEW", run_state::RunSettings.filePath.view());
  EXPECT_EQ("C:\\UPLOADS\\OTHER.DIZ", run_state::RunSettings.defaultDescriptionFile.view());
}

// The title's words take 43 characters and the path 41, 84 in all, so the last five C's are lost.
TEST_F(CommandLineTest, LongTitleIsCutAtSeventyNineCharacters) {
  std::string deep = "UPLOADS/NEW/AAAAAAAA/BBBBBBBB/CCCCCCCC";
  // The directory has to exist, or the /p: word would not be taken and its path would not reach
  // the title.
  tree_.MakeDirectory(deep);
  ParseCommandLine(" /t /p:C:\\UPLOADS\\NEW\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC");
  std::string expected = "LUMVEK created March 7, 1994 at 9:05 pm of C:\\UPLOADS\\NEW\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC";
  EXPECT_EQ(expected.substr(0, 79), std::string(run_state::RunSettings.title.view()));
}

// The help ends the process with code 255, so EXPECT_EXIT runs each parse in a child process and
// the loop can go on. The "?" in "*.ZI?" and the "/H" in "x/Hy" are enough, wherever they stand;
// the empty pattern accepts whatever is written to standard error.
TEST_F(CommandLineTest, AQuestionMarkOrSlashHAnywhereShowsTheHelp) {
  for (const char* tail : {" /?", " /o /f:*.ZI? /x", " /h", " x/Hy"}) {
    SCOPED_TRACE(tail);
    EXPECT_EXIT(ParseCommandLine(tail), ::testing::ExitedWithCode(255), "");
  }
}

struct ClockCase {
  const char* clock;
  const char* date;
  const char* time;
};

// Hour 0 is written as 12 am and hour 12 as 12 pm; from 13 on, 12 is taken off, so 13:07 gives
// 1:07 pm. Seconds are dropped, not rounded: 00:00:59 is still 12:00 am.
TEST_F(CommandLineTest, DateAndTimeTextsUseTheTwelveHourClock) {
  const ClockCase cases[] = {
      {"1994-03-07 09:05:00", "March 7, 1994", "9:05 am"},       {"1994-03-07 00:00:59", "March 7, 1994", "12:00 am"},
      {"2000-12-31 12:30:00", "December 31, 2000", "12:30 pm"},  {"2026-01-01 13:07:00", "January 1, 2026", "1:07 pm"},
      {"2026-09-15 23:59:00", "September 15, 2026", "11:59 pm"},
  };
  for (const auto& c : cases) {
    // The variable changes with each row, so the texts must read it at every call and not keep an
    // earlier time.
    setenv("LUMVEK_CLOCK", c.clock, 1);
    EXPECT_EQ(c.date, DateText().str()) << c.clock;
    EXPECT_EQ(c.time, TimeText().str()) << c.clock;
  }
  // Depends on the order of the rows: the clock still holds the last one, which is in 2026.
  EXPECT_EQ("2026", YearText().str());
}

// Runs without the fixture, so it sets and clears the clock itself.
TEST(BannerText, NamesTheProgramVersionAndYear) {
  setenv("LUMVEK_CLOCK", "2031-05-01 10:00:00", 1);
  std::string banner = BannerText().str();
  unsetenv("LUMVEK_CLOCK");
  EXPECT_EQ(0u, banner.find("LUMVEK 1.9c"));
  // The year must be the banner's last four characters, so its last occurrence starts at the size
  // less 4.
  EXPECT_EQ(banner.size() - 4, banner.rfind("2031"));
  EXPECT_LE(banner.size(), 80u);
}

}  // namespace
}  // namespace app
