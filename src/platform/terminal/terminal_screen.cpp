/*
 * Keeps the screen model and records what changed in it for a later redraw. A write marks its
 * cell, while a scroll moves cells and marks together and is then either counted as pending or
 * turned into marks over the whole window. ResetScreen sizes the vectors the other functions
 * index, so it comes first.
 */
#include "platform/terminal/terminal_screen.h"

#include <algorithm>
#include <cstddef>

namespace platform::terminal {

void ResetScreen(Screen& screen, int columns, int rows) {
  screen = Screen{};
  screen.columns = columns;
  screen.rows = rows;
  const auto count = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
  screen.cells.assign(count, ScreenCell{});
  screen.touched.assign(count, false);
  screen.window = ScreenWindow{1, 1, columns, rows};
}

int CellIndex(const Screen& screen, int row, int column) {
  // Rows and columns count from 1, the index from 0: on 80 columns, row 2 column 5 is 80 + 4 = 84.
  return (row - 1) * screen.columns + (column - 1);
}

void PutCell(Screen& screen, int index, ScreenCell cell) {
  const auto at = static_cast<std::size_t>(index);
  screen.cells[at] = cell;
  screen.touched[at] = true;
}

void TouchAll(Screen& screen) {
  std::fill(screen.touched.begin(), screen.touched.end(), true);
}

void ClearTouched(Screen& screen) {
  std::fill(screen.touched.begin(), screen.touched.end(), false);
}

namespace {

// Remembers the scroll for the terminal when it can scroll those rows
// itself; otherwise the moved rows count as written.
void NoteScroll(Screen& screen) {
  const ScreenWindow& window = screen.window;
  const bool fullWidth = window.left == 1 && window.right == screen.columns;
  // Only one range of rows can be pending at a time, so a scroll of other rows meanwhile falls
  // back to marks.
  const bool sameRows = screen.pendingScrolls == 0 ||
                        (screen.pendingScrollTop == window.top && screen.pendingScrollBottom == window.bottom);
  if (fullWidth && sameRows) {
    screen.pendingScrollTop = window.top;
    screen.pendingScrollBottom = window.bottom;
    ++screen.pendingScrolls;
    return;
  }
  for (int row = window.top; row <= window.bottom; ++row) {
    for (int column = window.left; column <= window.right; ++column) {
      screen.touched[static_cast<std::size_t>(CellIndex(screen, row, column))] = true;
    }
  }
}

}  // namespace

void ScrollWindowUp(Screen& screen, std::uint8_t fill) {
  const ScreenWindow& window = screen.window;
  // A window's row is one run of cells: each row moves up as a whole.
  const auto width = static_cast<std::size_t>(window.right - window.left + 1);
  // A window one row high skips this loop and is only blanked.
  for (int row = window.top; row < window.bottom; ++row) {
    const auto to = static_cast<std::size_t>(CellIndex(screen, row, window.left));
    const auto from = static_cast<std::size_t>(CellIndex(screen, row + 1, window.left));
    std::copy_n(screen.cells.begin() + from, width, screen.cells.begin() + to);
    // Marks travel with their cells because the renderer scrolls before it draws: a write to row 5
    // not yet shown must be found on row 4 after the scroll.
    std::copy_n(screen.touched.begin() + from, width, screen.touched.begin() + to);
  }
  for (int column = window.left; column <= window.right; ++column) {
    const auto at = static_cast<std::size_t>(CellIndex(screen, window.bottom, column));
    screen.cells[at] = ScreenCell{' ', fill};
    // The terminal's own scroll brings in a row of unknown content, so the blanks have to be
    // drawn.
    screen.touched[at] = true;
  }
  NoteScroll(screen);
}

}  // namespace platform::terminal
