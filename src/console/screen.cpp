// The screen operations over the screen model. WriteAt writes into the
// cells from (row, column) on, running into the following rows as screen
// memory does; what would lie past the last cell is dropped.
#include <cstddef>

#include "console/console.h"
#include "platform/terminal.h"

namespace console {

namespace {

platform::Screen& Model() {
  return platform::TheScreen();
}

bool OnScreen(const platform::Screen& screen, int row, int column) {
  return row >= 1 && row <= screen.rows && column >= 1 && column <= screen.columns;
}

}  // namespace

int ScreenColumns() {
  return Model().columns;
}
int ScreenRows() {
  return Model().rows;
}

void WriteAt(int row, int column, std::uint8_t attribute, std::string_view text) {
  platform::Screen& screen = Model();
  const long long cellCount = static_cast<long long>(screen.cells.size());
  long long index = static_cast<long long>(row - 1) * screen.columns + (column - 1);
  for (const char c : text) {
    if (index >= cellCount) break;
    if (index >= 0) {
      platform::PutCell(screen, static_cast<int>(index), platform::ScreenCell{static_cast<std::uint8_t>(c), attribute});
    }
    ++index;
  }
  platform::ShowScreen();
}

void SetTextAttribute(std::uint8_t attribute) {
  Model().textAttribute = attribute;
}
std::uint8_t TextAttribute() {
  return Model().textAttribute;
}

void ClearWindow() {
  platform::Screen& screen = Model();
  const platform::ScreenWindow& window = screen.window;
  const platform::ScreenCell blank{' ', screen.textAttribute};
  for (int row = window.top; row <= window.bottom; ++row) {
    for (int column = window.left; column <= window.right; ++column) {
      platform::PutCell(screen, platform::CellIndex(screen, row, column), blank);
    }
  }
  screen.cursorColumn = window.left;
  screen.cursorRow = window.top;
  platform::ShowScreen();
}

void SetOutputWindow(int left, int top, int right, int bottom) {
  platform::Screen& screen = Model();
  if (left < 1 || left > right || right > screen.columns) return;
  if (top < 1 || top > bottom || bottom > screen.rows) return;
  screen.window = platform::ScreenWindow{left, top, right, bottom};
  screen.cursorColumn = left;
  screen.cursorRow = top;
  platform::ShowScreen();
}

void MoveCursor(int column, int row) {
  platform::Screen& screen = Model();
  const platform::ScreenWindow& window = screen.window;
  if (column < 1 || column > window.right - window.left + 1) return;
  if (row < 1 || row > window.bottom - window.top + 1) return;
  screen.cursorColumn = window.left + column - 1;
  screen.cursorRow = window.top + row - 1;
  platform::ShowScreen();
}

void ShowNormalCursor() {
  Model().cursorShape = platform::CursorShape::Normal;
  platform::ShowScreen();
}

Cell CellAt(int row, int column) {
  const platform::Screen& screen = Model();
  if (!OnScreen(screen, row, column)) return Cell{0, 0};
  const platform::ScreenCell cell = screen.cells[static_cast<std::size_t>(platform::CellIndex(screen, row, column))];
  return Cell{cell.character, cell.attribute};
}

std::string RowText(int row) {
  const platform::Screen& screen = Model();
  if (!OnScreen(screen, row, 1)) return {};
  std::string text;
  for (int column = 1; column <= screen.columns; ++column) {
    text +=
        static_cast<char>(screen.cells[static_cast<std::size_t>(platform::CellIndex(screen, row, column))].character);
  }
  return text;
}

int CursorColumn() {
  return Model().cursorColumn;
}
int CursorRow() {
  return Model().cursorRow;
}

}  // namespace console
