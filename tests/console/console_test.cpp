#include "console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/test_tree.h"

namespace {

// An 80 by 25 screen, as the program finds it at start-up.
class ConsoleScreenTest : public ::testing::Test {
 protected:
  // Runs before each test of this fixture, so that a window, colour or text set by one test does
  // not reach the next.
  void SetUp() override { console::StartConsoleForTest(80, 25); }
};

TEST_F(ConsoleScreenTest, StartsBlankInLightGreyWithTheWholeScreenAsWindow) {
  EXPECT_EQ(console::ScreenColumns(), 80);
  EXPECT_EQ(console::ScreenRows(), 25);
  EXPECT_EQ(console::TextAttribute(), 0x07);
  EXPECT_EQ(console::RowText(25), std::string(80, ' '));
  EXPECT_EQ(console::CellAt(25, 80).attribute, 0x07);
  EXPECT_EQ(console::CursorColumn(), 1);
  EXPECT_EQ(console::CursorRow(), 1);
}

TEST_F(ConsoleScreenTest, WriteAtLeavesCursorAndAttributeAlone) {
  console::MoveCursor(5, 7);
  // The 11 letters fill columns 3 to 13, which makes column 14 the first cell that must keep its
  // old attribute 0x07.
  console::WriteAt(2, 3, 0x4F, "Commandline");
  EXPECT_EQ(console::RowText(2).substr(0, 16), "  Commandline   ");
  EXPECT_EQ(console::CellAt(2, 3).attribute, 0x4F);
  EXPECT_EQ(console::CellAt(2, 13).attribute, 0x4F);
  EXPECT_EQ(console::CellAt(2, 14).attribute, 0x07);
  EXPECT_EQ(console::CursorColumn(), 5);
  EXPECT_EQ(console::CursorRow(), 7);
  EXPECT_EQ(console::TextAttribute(), 0x07);
}

TEST_F(ConsoleScreenTest, WriteAtRunsOnIntoTheNextRowWithoutClipping) {
  // Rows 1 and 2 are now outside the window, which shows that the window does not confine WriteAt.
  // From column 75 six cells are left in row 25, so six of the 14 characters fit.
  console::SetOutputWindow(1, 3, 80, 25);
  console::WriteAt(25, 75, 0x70, "Can NOT create");
  EXPECT_EQ(console::RowText(25).substr(74), "Can NO");
  // Past the last cell the text is dropped, nothing else is touched.
  EXPECT_EQ(console::RowText(1), std::string(80, ' '));
  console::WriteAt(1, 79, 0x4F, "ABCD");
  EXPECT_EQ(console::RowText(1).substr(78), "AB");
  EXPECT_EQ(console::RowText(2).substr(0, 3), "CD ");
  EXPECT_EQ(console::CellAt(2, 2).attribute, 0x4F);
}

TEST_F(ConsoleScreenTest, WriteAtKeepsControlCodesAsCharacters) {
  console::WriteAt(1, 1, 0x07, std::string("\r\n\x07\x08", 4));
  EXPECT_EQ(console::RowText(1).substr(0, 4), std::string("\r\n\x07\x08", 4));
  EXPECT_EQ(console::CursorColumn(), 1);
}

TEST_F(ConsoleScreenTest, WriteAtOffTheScreenIsDroppedSafely) {
  console::WriteAt(26, 1, 0x70, "gone");
  console::WriteAt(-3, 1, 0x70, "gone");
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(console::RowText(row), std::string(80, ' ')) << row;
  // Begun before the first cell, the text shows from the first cell on.
  console::WriteAt(1, -1, 0x70, "xyAB");
  // The x falls on column -1 and the y on column 0, so A is the first character with a cell.
  EXPECT_EQ(console::RowText(1).substr(0, 3), "AB ");
}

TEST_F(ConsoleScreenTest, ClearWindowFillsOnlyTheWindowInTheTextAttribute) {
  console::WriteAt(1, 1, 0x4F, "status");
  console::WriteAt(10, 1, 0x07, "old text");
  console::SetOutputWindow(1, 3, 80, 25);
  console::MoveCursor(4, 4);
  console::SetTextAttribute(0x70);
  console::ClearWindow();
  EXPECT_EQ(console::RowText(1).substr(0, 6), "status");
  EXPECT_EQ(console::CellAt(1, 1).attribute, 0x4F);
  EXPECT_EQ(console::CellAt(2, 1).attribute, 0x07);
  EXPECT_EQ(console::RowText(10), std::string(80, ' '));
  EXPECT_EQ(console::CellAt(3, 1).attribute, 0x70);
  EXPECT_EQ(console::CellAt(25, 80).attribute, 0x70);
  // Clearing also sends the cursor home: from window position 4,4, which is screen row 6, to the
  // window's first cell in screen row 3.
  EXPECT_EQ(console::CursorColumn(), 1);
  EXPECT_EQ(console::CursorRow(), 3);
}

TEST_F(ConsoleScreenTest, ClearWindowOfAnInnerWindowKeepsTheCellsBeside) {
  console::WriteAt(5, 1, 0x07, "abcdefghij");
  console::SetOutputWindow(3, 5, 6, 5);
  console::ClearWindow();
  EXPECT_EQ(console::RowText(5).substr(0, 10), "ab    ghij");
  EXPECT_EQ(console::CursorColumn(), 3);
  EXPECT_EQ(console::CursorRow(), 5);
}

// The edges are screen positions counted from 1, both ends included; taken tells whether
// SetOutputWindow accepts them.
struct WindowCase {
  int left, top, right, bottom;
  bool taken;
};

class SetOutputWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(SetOutputWindowTest, TakesOnlyAWindowInsideTheScreen) {
  console::StartConsoleForTest(80, 25);
  // A known window with the cursor away from its corner, at screen 4,4, so that a refused call can
  // be seen to change neither.
  console::SetOutputWindow(2, 2, 40, 20);
  console::MoveCursor(3, 3);
  const WindowCase& c = GetParam();
  console::SetOutputWindow(c.left, c.top, c.right, c.bottom);
  if (c.taken) {
    EXPECT_EQ(console::CursorColumn(), c.left);
    EXPECT_EQ(console::CursorRow(), c.top);
    // The new window's extent shows in where MoveCursor still lands.
    console::MoveCursor(c.right - c.left + 1, c.bottom - c.top + 1);
    EXPECT_EQ(console::CursorColumn(), c.right);
    EXPECT_EQ(console::CursorRow(), c.bottom);
  } else {
    EXPECT_EQ(console::CursorColumn(), 4);
    EXPECT_EQ(console::CursorRow(), 4);
    // 39,19 is the last cell of the old window (40 - 2 + 1 and 20 - 2 + 1); it lands on 40,20 only
    // if that window is still in force.
    console::MoveCursor(39, 19);
    EXPECT_EQ(console::CursorColumn(), 40);
    EXPECT_EQ(console::CursorRow(), 20);
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, SetOutputWindowTest,
                         ::testing::Values(WindowCase{1, 3, 80, 25, true},   // the run's scrolling area
                                           WindowCase{1, 1, 80, 25, true},   // the whole screen
                                           WindowCase{5, 5, 5, 5, true},     // a single cell
                                           WindowCase{10, 3, 9, 25, false},  // left beyond right
                                           WindowCase{1, 10, 80, 9, false},  // top below bottom
                                           WindowCase{1, 1, 81, 25, false},  // wider than the screen
                                           WindowCase{1, 1, 80, 26, false},  // taller than the screen
                                           WindowCase{0, 1, 80, 25, false},  // column 0
                                           WindowCase{1, 0, 80, 25, false}));

TEST_F(ConsoleScreenTest, MoveCursorIsWindowRelativeAndIgnoredOutside) {
  console::SetOutputWindow(11, 3, 30, 12);
  console::MoveCursor(1, 1);
  EXPECT_EQ(console::CursorColumn(), 11);
  EXPECT_EQ(console::CursorRow(), 3);
  console::MoveCursor(20, 10);
  EXPECT_EQ(console::CursorColumn(), 30);
  EXPECT_EQ(console::CursorRow(), 12);
  // One step past each edge, then both at once. The cursor has to stay at 30,12: pulling 21,1 back
  // to the edge would show as row 3.
  for (const auto& [column, row] : {std::pair{21, 1}, {1, 11}, {0, 1}, {1, 0}, {-1, -1}}) {
    console::MoveCursor(column, row);
    EXPECT_EQ(console::CursorColumn(), 30) << column << "," << row;
    EXPECT_EQ(console::CursorRow(), 12) << column << "," << row;
  }
}

TEST(ConsoleTallScreenTest, FatalBarOnRow25OfA50RowScreenStaysInsideTheOutputArea) {
  console::StartConsoleForTest(80, 50);
  EXPECT_EQ(console::ScreenRows(), 50);
  console::SetOutputWindow(1, 3, console::ScreenColumns(), console::ScreenRows());
  // 80 blanks colour the whole row first, since the message alone covers 31 cells. The bar ends
  // exactly at column 80, so row 26 keeps 0x07.
  console::WriteAt(25, 1, 0x70, std::string(80, ' '));
  console::WriteAt(25, 1, 0x70, "Can NOT create Description file");
  EXPECT_EQ(console::RowText(25).substr(0, 31), "Can NOT create Description file");
  EXPECT_EQ(console::CellAt(25, 80).attribute, 0x70);
  EXPECT_EQ(console::CellAt(26, 1).attribute, 0x07);
  EXPECT_EQ(console::CellAt(50, 1).attribute, 0x07);
  // The window reaches the 50th row: the cursor can go there.
  console::MoveCursor(1, 48);
  EXPECT_EQ(console::CursorRow(), 50);
  // The exit clean-up's fixed 80 by 25 window fits a taller screen.
  console::SetOutputWindow(1, 1, 80, 25);
  console::ClearWindow();
  EXPECT_EQ(console::RowText(25), std::string(80, ' '));
  EXPECT_EQ(console::CellAt(25, 1).attribute, 0x07);
}

TEST(ConsoleOffScreenTest, CellsAndRowsOffTheScreenReadAsNothing) {
  console::StartConsoleForTest(40, 10);
  EXPECT_EQ(console::CellAt(11, 1).character, 0);
  EXPECT_EQ(console::CellAt(1, 41).attribute, 0);
  EXPECT_EQ(console::RowText(0), "");
  EXPECT_EQ(console::RowText(10).size(), 40u);
}

TEST(ConsoleOffScreenTest, AnEmptyTestScreenStillHasOneCell) {
  // Sizes below 1 are raised to 1, so row 1, column 1 exists.
  console::StartConsoleForTest(0, -5);
  EXPECT_EQ(console::ScreenColumns(), 1);
  EXPECT_EQ(console::ScreenRows(), 1);
  console::WriteAt(1, 1, 0x07, "xy");
  EXPECT_EQ(console::RowText(1), "x");
  console::ConsoleOut("ab\r\n");  // every character wraps and scrolls
  EXPECT_EQ(console::RowText(1), " ");
}

TEST(ConsoleKeyboardTest, NobodyToPressAKeyGivesZeroAtOnce) {
  console::StartConsoleForTest(80, 25);
  // Has to return without waiting, or the run would hang here.
  EXPECT_EQ(console::WaitKey(), 0);
  console::FlushKeyboard();
  console::ErrorBeep();
  EXPECT_EQ(console::WaitKey(), 0);
}

// A program that ends with its console text on stdout redirected to `path`.
[[noreturn]] void EndAfterPlainTextAndFatal(const std::string& path) {
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(file, STDOUT_FILENO);
  console::StartConsole();
  console::ConsoleOut("Processing --> A.ZIP\r\nhalf a line");
  console::ReportLine("Can NOT create Description file");
  std::exit(255);
}

TEST(ConsoleExitTest, PlainModeFatalMessageAtOnceAndTheLastLineEndedAtExit) {
  testing_support::TempTree tree;
  const std::string path = tree.Path("stdout.txt");
  EXPECT_EXIT(EndAfterPlainTextAndFatal(path), ::testing::ExitedWithCode(255),
              "^LUMVEK: Can NOT create Description file\n$");
  EXPECT_EQ(testing_support::ReadHostFile(path), "Processing --> A.ZIP\nhalf a line\n");
}

// The program's name is put in front of its own lines here, once: a caller
// that wrote it too would show it twice.
TEST(ConsoleExitTest, TestModelStillReportsTheProgramsOwnLines) {
  struct Case {
    void (*report)(std::string_view);
    std::string_view text;
    std::string line;
  };
  const Case cases[] = {
      {console::ReportLine, "Out of memory", "^LUMVEK: Out of memory\n$"},
      {console::ReportWarning, "/q ignored", "^LUMVEK: warning: /q ignored\n$"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          console::StartConsoleForTest(80, 25);
          c.report(c.text);
          std::exit(255);
        },
        ::testing::ExitedWithCode(255), c.line);
  }
}

}  // namespace
