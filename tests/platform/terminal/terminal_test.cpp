#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "platform/terminal/terminal_cp437.h"
#include "platform/terminal/terminal_keys.h"
#include "platform/terminal/terminal_render.h"
#include "platform/terminal/terminal_screen.h"

namespace {

TEST(Cp437Test, GlyphsOfControlAsciiAndHighCodes) {
  const struct {
    // An int, so that a failure prints the code as a number and not as a character.
    int code;
    const char* utf8;
  } cases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x07, "\u2022"}, {0x0D, "\u266A"}, {0x1B, "\u2190"},
      {0x1F, "\u25BC"}, {0x20, " "},      {0x41, "A"},      {0x7E, "~"},      {0x7F, "\u2302"},
      {0x80, "\u00C7"}, {0x9B, "\u00A2"}, {0xB0, "\u2591"}, {0xC4, "\u2500"}, {0xCD, "\u2550"},
      {0xDB, "\u2588"}, {0xE1, "\u00DF"}, {0xF8, "\u00B0"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::terminal::Cp437ToUtf8(static_cast<std::uint8_t>(c.code)), c.utf8) << c.code;
  }
}

// Code 0 is left out because it is drawn as a blank, and a blank reads back as 0x20. The result is
// wider than a byte so that -1 can mean "no such character" beside all the codes, 0xFF included.
TEST(Cp437Test, EveryCodeRoundTripsExceptTheNulBlank) {
  for (int code = 1; code < 256; ++code) {
    EXPECT_EQ(platform::terminal::Cp437FromUtf8(platform::terminal::Cp437ToUtf8(static_cast<std::uint8_t>(code))), code)
        << code;
  }
  EXPECT_EQ(platform::terminal::Cp437FromUtf8(" "), 0x20);
  EXPECT_EQ(platform::terminal::Cp437FromUtf8("\u20AC"), -1);
}

// Text is converted more strictly than single glyphs: the house sign gives 0x7F in the round trip
// above, but "?" here. Malformed bytes pass through unchanged, so text that is already in a
// single-byte code page is not lost.
TEST(Cp437Test, HostTextBecomesCodePage437) {
  const struct {
    std::string utf8;
    std::string cp437;
  } cases[] = {
      {"/c:+ plain", "/c:+ plain"},
      {"/c:\u00e4", "/c:\x84"},
      {"\u00c4\u00df\u2591\u00a0", "\x8E\xE1\xB0\xFF"},
      // No CP437 form: one "?" per character, whatever its length.
      {"\u20ac|\u65e5\u672c|\U0001F600", "?|??|?"},
      // The pictures of the control codes would split a word: no form.
      {"a\u263Ab\u2302", "a?b?"},
      // Bytes that are not UTF-8 stay as they are.
      {"caf\xE9", "caf\xE9"},
      {"\xC3", "\xC3"},
      {"\xC3(", "\xC3("},
      {"\xC0\xAF", "\xC0\xAF"},                  // an overlong "/"
      {"\xED\xA0\x80", "\xED\xA0\x80"},          // a surrogate
      {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},  // beyond U+10FFFF
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::terminal::Cp437FromUtf8Text(c.utf8), c.cp437) << c.utf8;
}

// The low four bits are the foreground, the next three the background. PC colours have blue as 1
// and red as 4, ANSI the other way round, so the two bits are swapped: in 0x1E the foreground 14
// is bright plus 6 (red and green), which is ANSI 3 and gives 93; the background 1 is ANSI 4 and
// gives 44.
TEST(AttributeSequenceTest, PcColoursBecomeAnsiColours) {
  EXPECT_EQ(platform::terminal::AttributeSequence(0x07), "\x1b[37;40m");
  EXPECT_EQ(platform::terminal::AttributeSequence(0x4F), "\x1b[97;41m");
  EXPECT_EQ(platform::terminal::AttributeSequence(0x70), "\x1b[30;47m");
  EXPECT_EQ(platform::terminal::AttributeSequence(0x1E), "\x1b[93;44m");  // yellow on blue
  EXPECT_EQ(platform::terminal::AttributeSequence(0x36), "\x1b[33;46m");  // brown on cyan
  EXPECT_EQ(platform::terminal::AttributeSequence(0xCF), "\x1b[97;41m");  // blink bit not shown
}

// A 10 by 4 screen whose terminal shows it entirely, as after a first draw.
class RenderChangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::terminal::ResetScreen(screen_, 10, 4);
    platform::terminal::ForgetShownFrame(frame_, screen_);
    platform::terminal::TouchAll(screen_);
    // The output is dropped; the call is made so that frame_ matches the blank screen and the
    // tests see their own changes alone.
    platform::terminal::RenderChanges(screen_, frame_);
  }
  // Rows and columns count from 1. Each byte of the text fills one cell as a code page 437 code,
  // so UTF-8 does not belong here, and the text must fit in the row. The screen's cursor stays
  // where it was, which is why most expected strings end in a jump to 1;1.
  void Write(int row, int column, const std::string& text, std::uint8_t attribute) {
    for (const char c : text) {
      platform::terminal::PutCell(screen_, platform::terminal::CellIndex(screen_, row, column++),
                                  platform::terminal::ScreenCell{static_cast<std::uint8_t>(c), attribute});
    }
  }
  platform::terminal::Screen screen_;
  platform::terminal::ShownFrame frame_;
};

// The colour is sent once and still holds after the jump to row 2. The cursor is placed and made
// visible after the cells.
TEST_F(RenderChangesTest, FirstDrawShowsEveryCellAndPlacesTheCursor) {
  platform::terminal::ResetScreen(screen_, 2, 2);
  platform::terminal::ForgetShownFrame(frame_, screen_);
  platform::terminal::TouchAll(screen_);
  EXPECT_EQ(platform::terminal::RenderChanges(screen_, frame_), "\x1b[1;1H\x1b[37;40m  \x1b[2;1H  \x1b[1;1H\x1b[?25h");
}

TEST_F(RenderChangesTest, NothingWrittenDrawsNothing) {
  EXPECT_EQ(platform::terminal::RenderChanges(screen_, frame_), "");
}

TEST_F(RenderChangesTest, DrawsOnlyTheChangedCells) {
  Write(2, 3, "ab", 0x07);
  Write(2, 5, "c", 0x4F);
  Write(3, 1, " ", 0x07);  // written, but the terminal already shows it
  screen_.cursorColumn = 6;
  screen_.cursorRow = 2;
  // No colour comes before "ab", since 0x07 is still in force from the first draw, and "c" follows
  // without a jump. The closing jump is sent although "c" already leaves the cursor in column 6.
  EXPECT_EQ(platform::terminal::RenderChanges(screen_, frame_), "\x1b[2;3Hab\x1b[97;41mc\x1b[2;6H");
  EXPECT_EQ(platform::terminal::RenderChanges(screen_, frame_), "");
}

// Sent raw, 0x1B would start an escape sequence in the terminal instead of showing an arrow.
TEST_F(RenderChangesTest, ControlAndHighCodesAreDrawnAsGlyphs) {
  Write(1, 1, "\x1b\xDB", 0x07);
  // The cursor stands at the top-left already: no jump before the glyphs.
  EXPECT_EQ(platform::terminal::RenderChanges(screen_, frame_), "\u2190\u2588\x1b[1;1H");
}

TEST_F(RenderChangesTest, ShortGapsAreDrawnAgainLongOnesJumped) {
  Write(1, 3, "x", 0x07);
  Write(1, 6, "y", 0x07);
  // The cursor stands at column 1, so the two blanks before "x" and the two before "y" are simply
  // written again.
  EXPECT_EQ(platform::terminal::RenderChanges(screen_, frame_), "  x  y\x1b[1;1H");
  Write(2, 1, "p", 0x07);
  Write(2, 10, "q", 0x07);
  Write(3, 1, "r", 0x07);
  Write(3, 3, "s", 0x4F);
  Write(3, 5, "t", 0x07);  // the gap before it is not in the colours of "s"
  // The 8 cells between "p" and "q" are jumped. The blank after "r" has the colours in force and
  // is written; the one after "s" would need a colour change, so a jump takes its place.
  EXPECT_EQ(platform::terminal::RenderChanges(screen_, frame_),
            "\x1b[2;1Hp\x1b[2;10Hq\x1b[3;1Hr \x1b[97;41ms\x1b[3;5H\x1b[37;40mt\x1b[1;1H");
}

// Where the cursor stands after the last column depends on the terminal's wrapping, so the next
// row cannot rely on it.
TEST_F(RenderChangesTest, ACellInTheLastColumnMakesTheNextRowJump) {
  Write(1, 10, "x", 0x07);
  Write(2, 1, "y", 0x07);
  EXPECT_EQ(platform::terminal::RenderChanges(screen_, frame_), "\x1b[1;10Hx\x1b[2;1Hy\x1b[1;1H");
}

TEST_F(RenderChangesTest, FullWidthScrollUsesTheTerminalsScrollRegion) {
  Write(2, 1, "one", 0x07);
  Write(3, 1, "two", 0x07);
  Write(4, 1, "three", 0x07);
  platform::terminal::RenderChanges(screen_, frame_);
  // The numbers are left, top, right and bottom: all ten columns of rows 2 to 4. "one" scrolls
  // off, and "two" and "three" move up. A line feed on the bottom row of the scroll region makes
  // the terminal do the same; resetting the region moves its cursor, so a jump must follow.
  screen_.window = platform::terminal::ScreenWindow{1, 2, 10, 4};
  platform::terminal::ScrollWindowUp(screen_, 0x07);
  screen_.cursorRow = 4;
  // Rows 2 and 3 already show after the terminal's own scroll; only the new
  // bottom row is drawn.
  EXPECT_EQ(platform::terminal::RenderChanges(screen_, frame_),
            "\x1b[2;4r\x1b[4;1H\n\x1b[r\x1b[4;1H          \x1b[4;1H");
}

// "abc" was never drawn on row 4, so the terminal's own scroll cannot carry it along. The pending
// change has to move with the cells and is drawn on row 3.
TEST_F(RenderChangesTest, TextWrittenBeforeAScrollLandsOnItsNewRow) {
  screen_.window = platform::terminal::ScreenWindow{1, 3, 10, 4};
  Write(4, 1, "abc", 0x07);
  platform::terminal::ScrollWindowUp(screen_, 0x07);
  const std::string out = platform::terminal::RenderChanges(screen_, frame_);
  EXPECT_EQ(out, "\x1b[3;4r\x1b[4;1H\n\x1b[r\x1b[3;1Habc\x1b[4;1H          \x1b[1;1H");
}

TEST_F(RenderChangesTest, ScrollsOfTwoWindowsBeforeOneDraw) {
  for (int row = 1; row <= 4; ++row) Write(row, 1, "r" + std::to_string(row), 0x07);
  platform::terminal::RenderChanges(screen_, frame_);
  platform::terminal::ScrollWindowUp(screen_, 0x07);
  screen_.window = platform::terminal::ScreenWindow{1, 3, 10, 4};
  platform::terminal::ScrollWindowUp(screen_, 0x07);
  // The terminal scrolled all four rows itself; "r4" moved up to row 3 and
  // is blanked there, the row that came in is drawn whole.
  const std::string blankRow(10, ' ');
  // On the screen r1 to r4 become r2, r3, r4 and a blank row, then the second scroll pushes r4 out
  // of row 3. The terminal scrolls once and the rest is redrawn: two blanks over "r4" and the
  // whole of row 4.
  EXPECT_EQ(platform::terminal::RenderChanges(screen_, frame_),
            "\x1b[1;4r\x1b[4;1H\n\x1b[r\x1b[3;1H  \x1b[4;1H" + blankRow + "\x1b[1;1H");
  EXPECT_EQ(platform::terminal::RenderChanges(screen_, frame_), "");
}

// A scroll region covers whole rows, so a window of columns 3 and 4 cannot use it without moving
// the text beside it. Its changed cells are sent instead.
TEST_F(RenderChangesTest, ScrollOfANarrowWindowRedrawsItsCells) {
  Write(3, 3, "ab", 0x07);
  Write(4, 3, "cd", 0x07);
  platform::terminal::RenderChanges(screen_, frame_);
  screen_.window = platform::terminal::ScreenWindow{3, 3, 4, 4};
  platform::terminal::ScrollWindowUp(screen_, 0x07);
  EXPECT_EQ(platform::terminal::RenderChanges(screen_, frame_), "\x1b[3;3Hcd\x1b[4;3H  \x1b[1;1H");
}

// Hiding the cursor sends the switch alone, without a jump.
TEST_F(RenderChangesTest, HiddenCursorIsSwitchedOnce) {
  screen_.cursorShape = platform::terminal::CursorShape::Hidden;
  EXPECT_EQ(platform::terminal::RenderChanges(screen_, frame_), "\x1b[?25l");
  EXPECT_EQ(platform::terminal::RenderChanges(screen_, frame_), "");
}

// A key has either a character or, with character 0, a scan code; sequences without a PC key here
// give 0 for both. Modifiers are dropped, so "1;5D" is the plain left arrow. Both line ends give
// 13, and 0x7F gives 8. Typed UTF-8 becomes one code page 437 code, or "?" if there is none.
TEST(KeyFromBytesTest, TerminalSequencesBecomePcKeys) {
  const struct {
    const char* bytes;
    int character;
    int scanCode;
  } cases[] = {
      {"a", 'a', 0},
      {"\r", 13, 0},
      {"\n", 13, 0},
      {"\x7f", 8, 0},
      {"\x03", 3, 0},
      {"\x1b", 27, 0},
      {"\x1b[A", 0, 72},
      {"\x1b[B", 0, 80},
      {"\x1b[C", 0, 77},
      {"\x1b[D", 0, 75},
      {"\x1bOA", 0, 72},
      {"\x1b[1;5D", 0, 75},
      {"\x1b[H", 0, 71},
      {"\x1b[F", 0, 79},
      {"\x1b[1~", 0, 71},
      {"\x1b[4~", 0, 79},
      {"\x1b[5~", 0, 73},
      {"\x1b[6~", 0, 81},
      {"\x1b[2~", 0, 82},
      {"\x1b[3~", 0, 83},
      {"\x1bOP", 0, 59},
      {"\x1bOS", 0, 62},
      {"\x1b[[A", 0, 59},
      {"\x1b[15~", 0, 63},
      {"\x1b[17~", 0, 64},
      {"\x1b[21~", 0, 68},
      {"\x1b[24~", 0, 0},
      {"\x1b[Z", 0, 0},
      {"\x1bx", 0, 0},
      {"\xC3\xA9", 0x82, 0},
      {"\xE2\x82\xAC", '?', 0},
  };
  for (const auto& c : cases) {
    const platform::terminal::Key key = platform::terminal::KeyFromBytes(c.bytes);
    // One byte on skips the escape, which would otherwise act on the terminal that shows the
    // failure; for a one-byte key it leaves the empty string.
    EXPECT_EQ(key.character, c.character) << c.bytes + 1;
    EXPECT_EQ(key.scanCode, c.scanCode) << c.bytes + 1;
  }
}

// Digits and semicolons keep a sequence open until a final letter or "~". "[[" needs one more byte
// although "[" could itself be a final byte. A lone escape counts as unfinished here, while
// KeyFromBytes takes it as the Escape key.
TEST(EscapeSequenceCompleteTest, KnowsWhereASequenceEnds) {
  EXPECT_FALSE(platform::terminal::EscapeSequenceComplete("\x1b"));
  EXPECT_FALSE(platform::terminal::EscapeSequenceComplete("\x1b["));
  EXPECT_FALSE(platform::terminal::EscapeSequenceComplete("\x1b[1"));
  EXPECT_FALSE(platform::terminal::EscapeSequenceComplete("\x1b[1;5"));
  EXPECT_TRUE(platform::terminal::EscapeSequenceComplete("\x1b[1;5A"));
  EXPECT_TRUE(platform::terminal::EscapeSequenceComplete("\x1b[15~"));
  EXPECT_FALSE(platform::terminal::EscapeSequenceComplete("\x1bO"));
  EXPECT_TRUE(platform::terminal::EscapeSequenceComplete("\x1bOP"));
  EXPECT_FALSE(platform::terminal::EscapeSequenceComplete("\x1b[["));
  EXPECT_TRUE(platform::terminal::EscapeSequenceComplete("\x1b[[B"));
  EXPECT_TRUE(platform::terminal::EscapeSequenceComplete("\x1bx"));
}

// The console in a child process whose stdin and stdout are a terminal;
// the parent types into it and reads everything it wrote.
class ConsoleOnTerminalTest : public ::testing::Test {
 protected:
  template <typename Body>
  void Start(Body body) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    // The child ends through exit(), which flushes what it inherited: a
    // line of the test runner's still in the buffer would follow the bytes
    // that give the terminal back.
    std::fflush(nullptr);
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      setenv("TERM", "xterm", 1);
      console::StartConsole();
      std::exit(body());
    }
  }
  void Type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }
  // Reads until the child closes the terminal, then its exit code.
  int Finish() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < giveUp) {
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      output_.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    close(master_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string output_;

 private:
  pid_t pid_ = -1;
  int master_ = -1;
};

TEST_F(ConsoleOnTerminalTest, AnExitFromTheFullScreenGivesTheTerminalBack) {
  // No EndFullScreen: the exit handler alone must leave the alternate screen.
  Start([] {
    console::BeginFullScreen();
    console::SetTextAttribute(0x4F);
    console::ConsoleOut("Processing --> ");
    return 0;
  });
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(output_.rfind("\x1b[?1049h", 0), 0u) << output_;
  const std::string givenBack = "\x1b[0m\x1b[?1049l\x1b[?25h";
  // Without this stop a shorter output would make the subtraction below wrap around and substr
  // throw.
  ASSERT_GE(output_.size(), givenBack.size());
  EXPECT_EQ(output_.substr(output_.size() - givenBack.size()), givenBack);
}

// The child compares the terminal settings itself and answers through its exit code, because a
// failed expectation there would not reach the parent. Echo and line mode are in c_lflag, the
// translation of typed line ends in c_iflag.
TEST_F(ConsoleOnTerminalTest, KeyWaitReadsRawAndLeavesTheKeyboardAsItWas) {
  Start([] {
    termios before{};
    tcgetattr(STDIN_FILENO, &before);
    const int first = console::WaitKey();
    const int second = console::WaitKey();
    termios after{};
    tcgetattr(STDIN_FILENO, &after);
    const bool restored = after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag;
    // An arrow key is 0, then its scan code; no line end was needed.
    return first == 0 && second == 72 && restored ? 0 : 1;
  });
  // Three bytes typed as one key, which the child reads as two WaitKey results.
  Type("\x1b[A");
  EXPECT_EQ(Finish(), 0) << output_;
}

}  // namespace
