/*
 * Tests console text in two settings. ConsoleOutTest writes to a test screen of 80 by 25 and reads
 * back rows, attributes and the cursor after control characters, wraps and scrolls.
 * PlainOutputTest sends stdout to a file before the console starts and compares the bytes that
 * arrive there. Window, cursor and attribute are shared by the console calls, so each set-up
 * starts the console afresh.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "console/console.h"
#include "support/test_tree.h"

namespace {

// The run's screen: status rows 1 and 2, the scrolling window rows 3 to 25.
class ConsoleOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console::StartConsoleForTest(80, 25);
    console::WriteAt(1, 1, 0x4F, std::string(80, 'B'));
    console::WriteAt(2, 1, 0x4F, std::string(80, 'C'));
    // The arguments are left, top, right and bottom. Setting the window also puts the cursor in
    // its top left corner, which is why the first text of a test lands on row 3.
    console::SetOutputWindow(1, 3, 80, 25);
  }
  void ExpectStatusRowsUntouched() {
    EXPECT_EQ(console::RowText(1), std::string(80, 'B'));
    EXPECT_EQ(console::RowText(2), std::string(80, 'C'));
    // RowText gives characters only, so the attribute of one cell is checked as well.
    EXPECT_EQ(console::CellAt(2, 80).attribute, 0x4F);
  }
};

TEST_F(ConsoleOutTest, WritesAtTheCursorInTheTextAttributeAndAdvances) {
  console::SetTextAttribute(0x1E);
  console::ConsoleOut("Processing --> ");
  EXPECT_EQ(console::RowText(3).substr(0, 16), "Processing -->  ");
  EXPECT_EQ(console::CellAt(3, 1).attribute, 0x1E);
  // The text has 15 characters, so column 16 is the first cell not written and keeps the old
  // attribute.
  EXPECT_EQ(console::CellAt(3, 16).attribute, 0x07);
  EXPECT_EQ(console::CursorColumn(), 16);
  EXPECT_EQ(console::CursorRow(), 3);
}

TEST_F(ConsoleOutTest, CarriageReturnLineFeedAndBackspace) {
  // CR only moves the cursor to column 1 and erases nothing, so X replaces the a alone.
  console::ConsoleOut("abc\rX");
  EXPECT_EQ(console::RowText(3).substr(0, 3), "Xbc");
  console::ConsoleOut("\n");  // down one row, same column
  EXPECT_EQ(console::CursorColumn(), 2);
  EXPECT_EQ(console::CursorRow(), 4);
  console::ConsoleOut("\r\b\bq");  // no backspace past the left edge
  EXPECT_EQ(console::RowText(4).substr(0, 2), "q ");
  // Backspace moves the cursor without erasing; it is the T that replaces the s.
  console::ConsoleOut("rs\bT");
  EXPECT_EQ(console::RowText(4).substr(0, 4), "qrT ");
}

TEST_F(ConsoleOutTest, BellIsNotStored) {
  // The literal is split because the b would otherwise be read as a hex digit of \x07.
  console::ConsoleOut(
      "a\x07"
      "b");
  EXPECT_EQ(console::RowText(3).substr(0, 3), "ab ");
  EXPECT_EQ(console::CursorColumn(), 3);
}

TEST_F(ConsoleOutTest, WrapsAtTheRightEdgeOfTheWindow) {
  console::ConsoleOut(std::string(80, 'x'));
  // The wrap comes with the character in column 80, not with the one after it.
  EXPECT_EQ(console::CursorColumn(), 1);
  EXPECT_EQ(console::CursorRow(), 4);
  console::ConsoleOut("y");
  EXPECT_EQ(console::RowText(4).substr(0, 2), "y ");
}

TEST_F(ConsoleOutTest, LineFeedOnTheBottomRowScrollsOnlyTheWindow) {
  for (int line = 1; line <= 23; ++line) console::ConsoleOut("line " + std::to_string(line) + "\r\n");
  // 23 lines in 23 rows: the last line end scrolled once.
  EXPECT_EQ(console::RowText(3).substr(0, 7), "line 2 ");
  EXPECT_EQ(console::RowText(24).substr(0, 7), "line 23");
  EXPECT_EQ(console::RowText(25), std::string(80, ' '));
  EXPECT_EQ(console::CursorRow(), 25);
  ExpectStatusRowsUntouched();
}

TEST_F(ConsoleOutTest, TheRowScrolledInIsBlankInTheTextAttribute) {
  // MoveCursor counts inside the window, so its row 23 is screen row 3 + 23 - 1 = 25. CursorRow
  // and RowText count from the top of the screen.
  console::MoveCursor(1, 23);
  console::SetTextAttribute(0x17);
  console::ConsoleOut("last\n");
  EXPECT_EQ(console::RowText(24).substr(0, 5), "last ");
  EXPECT_EQ(console::CellAt(25, 1).attribute, 0x17);
  EXPECT_EQ(console::CellAt(25, 80).attribute, 0x17);
  // A line feed without CR keeps the column, even when it scrolls: four letters leave the cursor
  // in column 5.
  EXPECT_EQ(console::CursorColumn(), 5);
}

TEST_F(ConsoleOutTest, WrapOnTheLastCellScrolls) {
  console::MoveCursor(1, 23);
  // The 80th z fills the bottom right cell and scrolls at once, so the ! opens a fresh row.
  console::ConsoleOut(std::string(80, 'z') + "!");
  EXPECT_EQ(console::RowText(24), std::string(80, 'z'));
  EXPECT_EQ(console::RowText(25).substr(0, 2), "! ");
  ExpectStatusRowsUntouched();
}

TEST_F(ConsoleOutTest, AnInnerWindowScrollsWithoutTouchingTheCellsBeside) {
  console::WriteAt(10, 1, 0x07, std::string(80, '#'));
  console::WriteAt(11, 1, 0x07, std::string(80, '#'));
  console::SetOutputWindow(11, 10, 20, 11);
  // The window is ten columns wide: the digits fill row 10 and wrap, abc goes to row 11, and the
  // line end there scrolls the window.
  console::ConsoleOut("0123456789abc\r\nend");
  // Row 11's window part moved up whole: "abc" over the old "#".
  EXPECT_EQ(console::RowText(10), std::string(10, '#') + "abc" + std::string(67, '#'));
  EXPECT_EQ(console::RowText(11), std::string(10, '#') + "end       " + std::string(60, '#'));
  // Counted from the screen's left edge: the window starts at column 11 and end takes three.
  EXPECT_EQ(console::CursorColumn(), 14);
  EXPECT_EQ(console::CursorRow(), 11);
}

TEST_F(ConsoleOutTest, HelpTextScrollsUpFromRow25OfTheWholeScreen) {
  console::SetOutputWindow(1, 1, 80, 25);
  console::ClearWindow();
  // From the bottom row each line end scrolls, so first rises to row 24 and then to 23.
  console::MoveCursor(1, 25);
  console::ConsoleOut("first\r\n");
  console::ConsoleOut("second\x07\r\n");
  EXPECT_EQ(console::RowText(23).substr(0, 6), "first ");
  EXPECT_EQ(console::RowText(24).substr(0, 7), "second ");
  EXPECT_EQ(console::CursorRow(), 25);
  EXPECT_EQ(console::CursorColumn(), 1);
}

// stdout goes to a file while the console starts, as under cron or a pipe.
class PlainOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outputPath_ = tree_.Path("stdout.txt");
    savedStdout_ = ::dup(STDOUT_FILENO);
    const int file = ::open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, STDOUT_FILENO);
    ::close(file);
    // Must follow the dup2, because the console settles on plain output by what stdout is when it
    // starts.
    console::StartConsole();
  }
  void TearDown() override { RestoreStdout(); }
  std::string WrittenSoFar() const { return testing_support::ReadHostFile(outputPath_); }
  // Meant for the end of a test: afterwards stdout is the test runner's again and no longer leads
  // to the file.
  std::string Output() {
    RestoreStdout();
    return WrittenSoFar();
  }

 private:
  void RestoreStdout() {
    // Output and TearDown both come here, so the second call must do nothing; -1 marks the saved
    // descriptor as given back.
    if (savedStdout_ < 0) return;
    // Leaves plain mode while stdout is still the file, so the plain console does not go on
    // writing to the runner's output.
    console::StartConsoleForTest(80, 25);
    ::dup2(savedStdout_, STDOUT_FILENO);
    ::close(savedStdout_);
    savedStdout_ = -1;
  }
  testing_support::TempTree tree_;
  std::string outputPath_;
  int savedStdout_ = -1;
};

TEST_F(PlainOutputTest, ConsoleTextBecomesPlainLines) {
  EXPECT_EQ(console::ScreenColumns(), 80);
  EXPECT_EQ(console::ScreenRows(), 25);
  console::SetTextAttribute(0x07);
  console::ClearWindow();
  // Placed text, colours and clearing leave no trace in plain output; only what ConsoleOut writes
  // appears.
  console::WriteAt(1, 1, 0x4F, "status row");
  console::ConsoleOut("Processing --> C:\\FILES\\A.ZIP\r\n");
  console::ConsoleOut("Usage\x07\r\n");
  console::ConsoleOut("ab\bc\n");
  // Bell, backspace and CR are dropped, so ab, backspace, c comes out as abc, where the screen
  // would show ac.
  EXPECT_EQ(Output(), "Processing --> C:\\FILES\\A.ZIP\nUsage\nabc\n");
}

TEST_F(PlainOutputTest, NoEscapeSequenceEverAndCodePage437AsUtf8) {
  console::BeginFullScreen();
  console::ConsoleOut("\x1b[2J \xC4\xCD\r\n");
  console::ErrorBeep();
  console::ShowNormalCursor();
  console::EndFullScreen();
  EXPECT_EQ(console::WaitKey(), 0);
  // ESC is written as its code page 437 sign, the left arrow, so the sequence arrives as visible
  // text. Bytes C4 and CD become the single and double horizontal lines, three UTF-8 bytes each.
  EXPECT_EQ(Output(), "\xE2\x86\x90[2J \xE2\x94\x80\xE2\x95\x90\n");
}

TEST_F(PlainOutputTest, ALineIsWrittenWhenItEnds) {
  console::ConsoleOut("half");
  console::ConsoleOut(" a line");
  // Text without a line end is held back, so the file stays empty until the CR LF comes.
  EXPECT_EQ(WrittenSoFar(), "");
  console::ConsoleOut("\r\n");
  EXPECT_EQ(Output(), "half a line\n");
}

}  // namespace
