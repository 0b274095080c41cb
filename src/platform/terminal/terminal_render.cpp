/*
 * Turns the difference between the screen model and the frame the terminal is believed to show
 * into one string of escape sequences and UTF-8 glyphs. RenderChanges replays pending scrolls on
 * terminal and frame alike, then walks the cells row by row, and last sets the cursor. The frame
 * is updated in step with the text added, so each returned string has to reach the terminal whole
 * and in order, or the two drift apart.
 */
#include "platform/terminal/terminal_render.h"

#include <array>
#include <cstddef>

#include "platform/terminal/terminal_cp437.h"

namespace platform::terminal {

namespace {

// PC colour numbers (blue is 1, red 4) in ANSI order (red is 1, blue 4).
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

std::string CursorTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// The terminal scrolls rows top..bottom up `count` times; the frame follows,
// and the rows that come in at the bottom are not known.
void ApplyPendingScrolls(Screen& screen, ShownFrame& frame, std::string& out) {
  const int count = screen.pendingScrolls;
  const int top = screen.pendingScrollTop;
  const int bottom = screen.pendingScrollBottom;
  screen.pendingScrolls = 0;
  if (count == 0 || top < 1 || bottom > screen.rows || top > bottom) return;
  const int height = bottom - top + 1;
  // Scrolling by the full height already empties the region, so more line feeds would change
  // nothing: 40 scrolls of rows 1 to 25 send 25.
  const int shift = count < height ? count : height;
  out += "\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r";
  // A line feed scrolls the region only from its bottom row, so the cursor goes there first.
  out += CursorTo(bottom, 1);
  out += std::string(static_cast<std::size_t>(shift), '\n');
  out += "\x1b[r";
  // Setting and resetting the scroll region moves the terminal's cursor, so its place counts as
  // unknown and the next glyph starts with a jump.
  frame.cursorColumn = 0;
  frame.cursorRow = 0;
  const auto width = static_cast<std::size_t>(screen.columns);
  for (int row = top; row <= bottom; ++row) {
    const auto to = static_cast<std::size_t>(row - 1) * width;
    // Going from the top down reads each source row before it is overwritten. With rows 1 to 25
    // and a shift of 2, row 23 takes row 25, and rows 24 and 25 become unknown.
    if (row + shift <= bottom) {
      const auto from = static_cast<std::size_t>(row + shift - 1) * width;
      for (std::size_t column = 0; column < width; ++column) {
        frame.cells[to + column] = frame.cells[from + column];
        frame.known[to + column] = frame.known[from + column];
      }
    } else {
      for (std::size_t column = 0; column < width; ++column) frame.known[to + column] = false;
    }
  }
}

// A short run of cells the terminal already shows, in the colours it has
// now, is cheaper to draw again than to jump over.
bool SkipByRedrawing(const Screen& screen, const ShownFrame& frame, int row, int from, int to, std::string& out) {
  constexpr int kLongestRedrawnGap = 6;
  if (to - from > kLongestRedrawnGap) return false;
  // The glyphs gather apart from `out`, so a cell that fails the test midway leaves nothing of the
  // gap behind.
  std::string glyphs;
  for (int column = from; column < to; ++column) {
    const auto at = static_cast<std::size_t>(CellIndex(screen, row, column));
    const ScreenCell cell = screen.cells[at];
    if (!frame.known[at] || !(frame.cells[at] == cell) || cell.attribute != frame.attribute) return false;
    glyphs += Cp437ToUtf8(cell.character);
  }
  out += glyphs;
  return true;
}

}  // namespace

// The values set here match no real attribute, position or shape, so the next render sends them
// all. Cells are still drawn only where touched: a full redraw also needs TouchAll.
void ForgetShownFrame(ShownFrame& frame, const Screen& screen) {
  frame.cells.assign(screen.cells.size(), ScreenCell{});
  frame.known.assign(screen.cells.size(), false);
  frame.attribute = -1;
  frame.cursorColumn = 0;
  frame.cursorRow = 0;
  frame.cursorShape = -1;
}

std::string AttributeSequence(std::uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  // For 1Eh the foreground 14 gives 90 + 3 = 93 and the background 1 gives 40 + 4 = 44.
  const int foregroundCode = (foreground >= 8 ? 90 : 30) + kAnsiColour[foreground & 0x07];
  const int backgroundCode = 40 + kAnsiColour[background];
  return "\x1b[" + std::to_string(foregroundCode) + ";" + std::to_string(backgroundCode) + "m";
}

std::string RenderChanges(Screen& screen, ShownFrame& frame) {
  std::string out;
  // This comes before the scrolls, which index the frame by the screen's size.
  if (frame.cells.size() != screen.cells.size()) ForgetShownFrame(frame, screen);
  ApplyPendingScrolls(screen, frame, out);

  bool drew = false;
  // Where the next glyph lands; column 0 when a jump is needed.
  int atColumn = frame.cursorColumn;
  int atRow = frame.cursorRow;
  for (int row = 1; row <= screen.rows; ++row) {
    for (int column = 1; column <= screen.columns; ++column) {
      const auto at = static_cast<std::size_t>(CellIndex(screen, row, column));
      if (!screen.touched[at]) continue;
      // The mark goes even when the cell turns out equal, so a cell changed and changed back costs
      // no output.
      screen.touched[at] = false;
      const ScreenCell cell = screen.cells[at];
      if (frame.known[at] && frame.cells[at] == cell) continue;
      if (atRow == row && atColumn != 0 && atColumn < column &&
          SkipByRedrawing(screen, frame, row, atColumn, column, out)) {
        atColumn = column;
      }
      if (atRow != row || atColumn != column) out += CursorTo(row, column);
      if (frame.attribute != cell.attribute) {
        out += AttributeSequence(cell.attribute);
        frame.attribute = cell.attribute;
      }
      out += Cp437ToUtf8(cell.character);
      frame.cells[at] = cell;
      frame.known[at] = true;
      drew = true;
      // The glyph in the last column leaves the cursor there, waiting to wrap.
      atRow = row;
      atColumn = column < screen.columns ? column + 1 : 0;
    }
  }

  // Drawing moves the real cursor while the frame still holds the old place, so comparing
  // positions alone would miss it.
  if (drew || frame.cursorRow != screen.cursorRow || frame.cursorColumn != screen.cursorColumn) {
    out += CursorTo(screen.cursorRow, screen.cursorColumn);
    frame.cursorRow = screen.cursorRow;
    frame.cursorColumn = screen.cursorColumn;
  }
  const int shape = static_cast<int>(screen.cursorShape);
  if (frame.cursorShape != shape) {
    out += screen.cursorShape == CursorShape::Hidden ? "\x1b[?25l" : "\x1b[?25h";
    frame.cursorShape = shape;
  }
  return out;
}

}  // namespace platform::terminal
