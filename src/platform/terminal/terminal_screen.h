// The PC text screen as a model: cells of character and attribute, the
// output window, the cursor, the text attribute and the cursor shape. The
// console operations change it; the terminal shows it.
//
// Every cell written is marked as touched, so that the terminal redraws only
// those. A scroll of a window as wide as the screen is also remembered as
// pending, so that the terminal can scroll its own rows instead of drawing
// the whole window again.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::terminal {

struct ScreenCell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;
  bool operator==(const ScreenCell&) const = default;
};

enum class CursorShape { Normal, Hidden };

struct ScreenWindow {
  int left = 1;
  int top = 1;
  int right = 80;
  int bottom = 25;
};

struct Screen {
  int columns = 80;
  int rows = 25;
  std::vector<ScreenCell> cells;      // row by row, columns * rows
  std::vector<std::uint8_t> touched;  // written since the terminal last drew (a byte per cell, so rows copy whole)
  ScreenWindow window;
  int cursorColumn = 1;  // absolute, from 1
  int cursorRow = 1;
  std::uint8_t textAttribute = 0x07;
  CursorShape cursorShape = CursorShape::Normal;
  // Scrolls by one row of rows pendingScrollTop..pendingScrollBottom (the
  // whole width) not yet shown.
  int pendingScrolls = 0;
  int pendingScrollTop = 0;
  int pendingScrollBottom = 0;
};

// A blank screen (blanks in 07h) of that size, the whole screen as window,
// cursor at the top-left.
void ResetScreen(Screen& screen, int columns, int rows);

int CellIndex(const Screen& screen, int row, int column);
void PutCell(Screen& screen, int index, ScreenCell cell);
void TouchAll(Screen& screen);
void ClearTouched(Screen& screen);

// The window's rows move up one; its bottom row becomes blanks in `fill`.
void ScrollWindowUp(Screen& screen, std::uint8_t fill);

}  // namespace platform::terminal
