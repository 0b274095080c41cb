#include "web/description_canvas.h"

#include <algorithm>

namespace web {

namespace {

constexpr char kEscape = 0x1B;

struct Pen {
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

struct Drawing {
  Canvas canvas;
  int row = 0;
  int column = 0;
  Pen pen;
};

bool Full(const Drawing& drawing) {
  return drawing.row >= kCanvasRows;
}

void NewRow(Drawing& drawing) {
  ++drawing.row;
  drawing.column = 0;
}

void Put(Drawing& drawing, std::uint8_t code) {
  if (drawing.column >= kCanvasColumns) NewRow(drawing);
  if (Full(drawing)) {
    drawing.canvas.cut = true;
    return;
  }
  auto& rows = drawing.canvas.rows;
  if (rows.size() <= static_cast<std::size_t>(drawing.row)) rows.resize(drawing.row + 1);
  auto& cells = rows[drawing.row];
  if (cells.size() <= static_cast<std::size_t>(drawing.column)) cells.resize(drawing.column + 1);
  const Pen& pen = drawing.pen;
  Cell& cell = cells[drawing.column];
  cell.code = code;
  const std::uint8_t front = pen.reverse ? pen.background : pen.foreground;
  cell.foreground = static_cast<std::uint8_t>(front | (pen.bold ? 8 : 0));
  cell.background = pen.reverse ? pen.foreground : pen.background;
  cell.blink = pen.blink;
  ++drawing.column;
}

// ANSI numbers its colours red, green, yellow first; the VGA attribute
// blue, green, cyan.
constexpr std::uint8_t kVgaOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void Select(Pen& pen, int code) {
  if (code == 0) pen = Pen{};
  if (code == 1) pen.bold = true;
  if (code == 5) pen.blink = true;
  if (code == 7) pen.reverse = true;
  if (code == 22) pen.bold = false;
  if (code == 25) pen.blink = false;
  if (code == 27) pen.reverse = false;
  if (code >= 30 && code <= 37) pen.foreground = kVgaOfAnsi[code - 30];
  if (code == 39) pen.foreground = 7;
  if (code >= 40 && code <= 47) pen.background = kVgaOfAnsi[code - 40];
  if (code == 49) pen.background = 0;
  if (code >= 90 && code <= 97) pen.foreground = static_cast<std::uint8_t>(kVgaOfAnsi[code - 90] | 8);
  if (code >= 100 && code <= 107) pen.background = static_cast<std::uint8_t>(kVgaOfAnsi[code - 100] | 8);
}

// The parameters of a CSI sequence, each empty one 0, each clamped.
std::vector<int> Parameters(std::string_view text) {
  std::vector<int> values{0};
  for (char c : text) {
    if (c == ';') {
      values.push_back(0);
    } else if (c >= '0' && c <= '9') {
      values.back() = values.back() > 9999 ? 99999 : values.back() * 10 + (c - '0');
    }
  }
  return values;
}

// From just after ESC [ to the end of the sequence; returns where the
// next byte is. A byte that belongs to no CSI sequence ends it there.
std::size_t ReadCsi(Drawing& drawing, std::string_view bytes, std::size_t at) {
  const std::size_t start = at;
  while (at < bytes.size() && bytes[at] >= 0x20 && bytes[at] <= 0x3F) ++at;
  const std::string_view parameters = bytes.substr(start, at - start);
  if (at >= bytes.size()) return at;
  const char final = bytes[at];
  if (final < 0x40 || final > 0x7E) return at;
  // Private parameters (ESC [ ? 25 h) and intermediates make another
  // sequence than the one of that final byte.
  const bool plain = parameters.find_first_not_of("0123456789;") == std::string_view::npos;
  if (plain && final == 'm') {
    for (int code : Parameters(parameters)) Select(drawing.pen, code);
  } else if (plain && final == 'C') {
    const int count = std::max(1, Parameters(parameters)[0]);
    drawing.column = std::min(kCanvasColumns, drawing.column + count);
  }
  return at + 1;
}

// From just after ESC: the sequence read to its end and what it does done.
std::size_t ReadEscape(Drawing& drawing, std::string_view bytes, std::size_t at) {
  if (at >= bytes.size()) return at;
  const char kind = bytes[at];
  if (kind == '[') return ReadCsi(drawing, bytes, at + 1);
  if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
    // A string: to BEL, or to ESC \ (the string terminator).
    for (++at; at < bytes.size(); ++at) {
      if (bytes[at] == 0x07) return at + 1;
      if (bytes[at] == kEscape && at + 1 < bytes.size() && bytes[at + 1] == '\\') return at + 2;
    }
    return at;
  }
  // ESC, intermediates, a final byte (ESC ( B, ESC 7, ESC c).
  while (at < bytes.size() && bytes[at] >= 0x20 && bytes[at] <= 0x2F) ++at;
  return at < bytes.size() && bytes[at] >= 0x30 && bytes[at] <= 0x7E ? at + 1 : at;
}

void Trim(Canvas& canvas) {
  for (auto& cells : canvas.rows) {
    while (!cells.empty()) {
      const Cell& last = cells.back();
      const bool blank = last.code == ' ' || last.code == 0 || last.code == 0xFF;
      if (!blank || last.background != 0 || last.blink) break;
      cells.pop_back();
    }
  }
  while (!canvas.rows.empty() && canvas.rows.back().empty()) canvas.rows.pop_back();
}

}  // namespace

Canvas DrawDescription(std::string_view bytes) {
  Drawing drawing;
  bytes = bytes.substr(0, kMostDescriptionBytes);
  std::size_t at = 0;
  while (at < bytes.size() && !drawing.canvas.cut) {
    const auto code = static_cast<std::uint8_t>(bytes[at++]);
    switch (code) {
      case 0x1A:
        at = bytes.size();
        break;
      case 0x1B:
        at = ReadEscape(drawing, bytes, at);
        break;
      case '\r':
        drawing.column = 0;
        break;
      case '\n':
        NewRow(drawing);
        break;
      case '\t':
        if (drawing.column >= kCanvasColumns) NewRow(drawing);
        drawing.column = std::min(kCanvasColumns, (drawing.column / 8 + 1) * 8);
        break;
      case 0x08:
        if (drawing.column > 0) --drawing.column;
        break;
      case 0x07:
        break;
      default:
        Put(drawing, code);
    }
  }
  Trim(drawing.canvas);
  return drawing.canvas;
}

}  // namespace web
