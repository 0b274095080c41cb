// The PC text screen, keyboard, speaker and delay operations.
//
// Every operation acts on the screen model (cells of character and
// attribute, output window, cursor); the terminal shows the model with ANSI
// sequences when stdout is a terminal, and otherwise ConsoleOut text goes to
// stdout as plain lines. Rows and columns count from 1.
//
// Where the PC leaves a choice: characters WriteAt would put before the first
// cell or past the last one are dropped; CellAt and RowText off the screen
// give {0, 0} and an empty text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// Console library start-up: screen size (80 by 25 when unknown), the whole
// screen as output window, attribute 07h. The delay calibration and the
// keyboard flush of the start-up order are the caller's.
void StartConsole();

int ScreenColumns();
int ScreenRows();

// Straight into screen memory from that cell on: no cursor move, no
// scrolling, no clipping (the text runs on into the following cells).
void WriteAt(int row, int column, std::uint8_t attribute, std::string_view text);
void SetTextAttribute(std::uint8_t attribute);
std::uint8_t TextAttribute();
// The output window filled with blanks in the text attribute; cursor at its
// top-left.
void ClearWindow();
// Ignored unless left <= right <= ScreenColumns and top <= bottom <=
// ScreenRows; else the new window, cursor at its top-left.
void SetOutputWindow(int left, int top, int right, int bottom);
// Window-relative; ignored outside the window.
void MoveCursor(int column, int row);
// CR, LF (scrolling at the window's bottom), backspace, bell (07h), other
// characters advance and wrap at the right edge.
void ConsoleOut(std::string_view text);
// Waits for a key and returns its character (an extended key gives 0, then
// its scan code); returns 0 at once when nobody can press one.
int WaitKey();
void ShowNormalCursor();
// 150 Hz for 100 ms, then 400 Hz for 100 ms.
void ErrorBeep();
void FlushKeyboard();
void SpeakerOn(unsigned hertz);
void SpeakerOff();
void CalibrateDelay();
void DelayMs(unsigned milliseconds);

// The screen from the status rows to the exit clean-up lives on the
// terminal's alternate screen, so that the user's own screen comes back.
void BeginFullScreen();
void EndFullScreen();
// One of the program's own lines on stderr, its name in front ("LUMVEK: "
// + text), once the screen is given back (at once when there is no screen):
// a fatal message, a problem at start-up, a stop.
void ReportLine(std::string_view text);
// A warning, the run goes on: "LUMVEK: warning: " + text, held as ReportLine
// holds it. The one call for a warning of the DOS view.
void ReportWarning(std::string_view text);
// The many-areas run draws no DOS screen and speaks host text (UTF-8), at
// once: its table and progress on stdout, its areas' lines on stderr, and
// its own lines and warnings with the program's name in front.
void WriteHostOutput(std::string_view text);
// True when stdout is a terminal the progress lines can be redrawn on.
bool HostOutputTakesProgress();
void WriteHostError(std::string_view text);
void ReportHostLine(std::string_view text);
void ReportHostWarning(std::string_view text);
// True when console text goes to stdout as plain lines (no terminal).
bool IsPlainOutput();
// One line straight to stdout, whatever the screen shows (nothing in the
// silent test mode): the program's answers to --version and the closing
// line of a run in plain mode.
void WriteStandardLine(std::string_view text);
// The same, held until the screen is given back when there is one (after
// the held warnings), so that it outlives the cleared screen.
void WriteStandardLineAfterScreen(std::string_view text);

// The model as tests see it.
struct Cell {
  std::uint8_t character;
  std::uint8_t attribute;
};
// A cell off the screen reads as {0, 0}.
Cell CellAt(int row, int column);
// The characters of a row, trailing blanks kept; empty off the screen.
std::string RowText(int row);
// The cursor, absolute.
int CursorColumn();
int CursorRow();
// A screen model of that size with nothing shown and nothing written to
// stdout (fatal messages still go to stderr), for in-process tests.
void StartConsoleForTest(int columns, int rows);

}  // namespace console
