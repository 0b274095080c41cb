// The screen operations over the screen model. WriteAt writes into the
// cells from (row, column) on, running into the following rows as screen
// memory does; what would lie past the last cell is dropped.
#include <cstddef>

#include "console/console.h"
#include "platform/terminal/terminal.h"

namespace console {

namespace {

platform::terminal::Screen& Model() {
  return platform::terminal::TheScreen();
}

// Rows and columns count from 1 here, so a zero is already off the screen.
bool OnScreen(const platform::terminal::Screen& screen, int row, int column) {
  return row >= 1 && row <= screen.rows && column >= 1 && column <= screen.columns;
}

}  // namespace

int ScreenColumns() {
  return Model().columns;
}
int ScreenRows() {
  return Model().rows;
}

// Ignores the output window and the cursor, and stores control codes such as a line feed as
// ordinary cells, unlike ConsoleOut. The attribute applies to this text alone; the model's text
// attribute stays as it is.
void WriteAt(int row, int column, std::uint8_t attribute, std::string_view text) {
  platform::terminal::Screen& screen = Model();
  const long long cellCount = static_cast<long long>(screen.cells.size());
  // On a screen of 80 columns, row 2, column 5 gives 1 * 80 + 4 = 84. The product is taken in long
  // long, so a large row cannot overflow int before the range tests in the loop.
  long long index = static_cast<long long>(row - 1) * screen.columns + (column - 1);
  for (const char c : text) {
    if (index >= cellCount) break;
    // A start before the first cell drops characters but still counts them, so the rest lands in
    // place: from index -2, the third character goes to cell 0.
    if (index >= 0) {
      platform::terminal::PutCell(screen, static_cast<int>(index),
                                  platform::terminal::ScreenCell{static_cast<std::uint8_t>(c), attribute});
    }
    ++index;
  }
  platform::terminal::ShowScreen();
}

void SetTextAttribute(std::uint8_t attribute) {
  Model().textAttribute = attribute;
}
std::uint8_t TextAttribute() {
  return Model().textAttribute;
}

// Blanks take the current text attribute, so a colour set just before also fills the window.
void ClearWindow() {
  platform::terminal::Screen& screen = Model();
  const platform::terminal::ScreenWindow& window = screen.window;
  const platform::terminal::ScreenCell blank{' ', screen.textAttribute};
  for (int row = window.top; row <= window.bottom; ++row) {
    for (int column = window.left; column <= window.right; ++column) {
      platform::terminal::PutCell(screen, platform::terminal::CellIndex(screen, row, column), blank);
    }
  }
  screen.cursorColumn = window.left;
  screen.cursorRow = window.top;
  platform::terminal::ShowScreen();
}

// Takes inclusive screen coordinates. An inverted window, or one that leaves the screen, is
// ignored, and the old window and cursor stay.
void SetOutputWindow(int left, int top, int right, int bottom) {
  platform::terminal::Screen& screen = Model();
  if (left < 1 || left > right || right > screen.columns) return;
  if (top < 1 || top > bottom || bottom > screen.rows) return;
  screen.window = platform::terminal::ScreenWindow{left, top, right, bottom};
  // ConsoleOut steps the cursor by comparing it with the window's edges, so it has to start inside
  // the new window.
  screen.cursorColumn = left;
  screen.cursorRow = top;
  platform::terminal::ShowScreen();
}

// Counts from 1 within the window: with columns 10 to 20, column 3 becomes screen column 12, while
// column 12 is refused because the window is 11 wide.
void MoveCursor(int column, int row) {
  platform::terminal::Screen& screen = Model();
  const platform::terminal::ScreenWindow& window = screen.window;
  if (column < 1 || column > window.right - window.left + 1) return;
  if (row < 1 || row > window.bottom - window.top + 1) return;
  screen.cursorColumn = window.left + column - 1;
  screen.cursorRow = window.top + row - 1;
  platform::terminal::ShowScreen();
}

void ShowNormalCursor() {
  Model().cursorShape = platform::terminal::CursorShape::Normal;
  platform::terminal::ShowScreen();
}

// Off the screen the result is character 0 with attribute 0, which differs from a cleared cell,
// whose character is a space.
Cell CellAt(int row, int column) {
  const platform::terminal::Screen& screen = Model();
  if (!OnScreen(screen, row, column)) return Cell{0, 0};
  const platform::terminal::ScreenCell cell =
      screen.cells[static_cast<std::size_t>(platform::terminal::CellIndex(screen, row, column))];
  return Cell{cell.character, cell.attribute};
}

// Spans the whole screen row, not just the window, and keeps trailing blanks. A row off the screen
// gives an empty text.
std::string RowText(int row) {
  const platform::terminal::Screen& screen = Model();
  if (!OnScreen(screen, row, 1)) return {};
  std::string text;
  for (int column = 1; column <= screen.columns; ++column) {
    text += static_cast<char>(
        screen.cells[static_cast<std::size_t>(platform::terminal::CellIndex(screen, row, column))].character);
  }
  return text;
}

// A screen coordinate, not the window-relative one MoveCursor takes: after MoveCursor(1, 1) it is
// the window's left edge.
int CursorColumn() {
  return Model().cursorColumn;
}
int CursorRow() {
  return Model().cursorRow;
}

}  // namespace console
