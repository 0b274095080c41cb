// A description file drawn as a DOS screen draws it: code page 437 bytes
// on an 80-column canvas, with the colours of its ANSI sequences.
//
// Line control is the DOS console's: CR goes back to column 0 (what
// follows overwrites), LF starts the next row at column 0 (a file written
// on Linux has LF alone), a tab goes to the next multiple of 8, BS back
// one column, BEL is dropped and Ctrl-Z ends the file (what follows it,
// such as a SAUCE record, is no text). A row wider than 80 columns wraps
// as the screen wraps it, and a character that fills column 80 wraps only
// when another follows, so art drawn exactly 80 wide keeps its rows.
// Every other control code is the glyph the adapter draws for it.
//
// ANSI: SGR 0 (reset), 1 (bold: the bright foreground), 5 (blink), 7
// (reverse), 22 (normal intensity), 25, 27, 30-37, 39, 40-47, 49, 90-97
// and 100-107; CSI n C moves right (over blanks, to column 80 at most).
// Every other CSI sequence, OSC and string sequence (to BEL or ESC \) and
// two-byte escape is read to its end and dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace web {

inline constexpr int kCanvasColumns = 80;
// The rows drawn at most, and the bytes read at most: a description is a
// few lines; an upload's art may be a screen or two, not a book.
inline constexpr int kCanvasRows = 100;
inline constexpr std::size_t kMostDescriptionBytes = 16384;

// Colours are the 16 VGA colours, 0-15.
struct Cell {
  std::uint8_t code = ' ';  // the CP437 byte
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  bool blink = false;
};

struct Canvas {
  std::vector<std::vector<Cell>> rows;  // no blank rows at the end, no default blanks at a row's end
  bool cut = false;                     // there were more rows than kCanvasRows
};

Canvas DrawDescription(std::string_view bytes);

}  // namespace web
