// A description drawn on the canvas over any bytes: at most 100 rows of at
// most 80 cells in the 16 colours, no blank row at the end and no default
// blank at a row's end; only the first 16 KiB count and a Ctrl-Z ends the
// text. As HTML the canvas is its glyphs, escaped, in spans of the site's
// own classes and nothing else, valid UTF-8 without a control code but
// LF; as plain text the same glyphs, row for row, without their blanks
// at the end.
#include "web/description_canvas.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_drive.h"
#include "web/html_text.h"

namespace {

bool SameCanvas(const web::Canvas& a, const web::Canvas& b) {
  if (a.cut != b.cut || a.rows.size() != b.rows.size()) return false;
  for (std::size_t row = 0; row < a.rows.size(); ++row) {
    if (a.rows[row].size() != b.rows[row].size()) return false;
    for (std::size_t at = 0; at < a.rows[row].size(); ++at) {
      const web::Cell& x = a.rows[row][at];
      const web::Cell& y = b.rows[row][at];
      if (x.code != y.code || x.foreground != y.foreground || x.background != y.background || x.blink != y.blink)
        return false;
    }
  }
  return true;
}

bool DefaultBlank(const web::Cell& cell) {
  const bool blank = cell.code == ' ' || cell.code == 0 || cell.code == 0xFF;
  return blank && cell.background == 0 && !cell.blink;
}

// Well-formed UTF-8 without a control code but LF (and no surrogate).
bool CleanUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    std::uint32_t code = lead;
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code = lead & 0x07;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0F;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, code = lead & 0x1F;
    } else if (lead >= 0x80) {
      return false;
    }
    if (at + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    if ((code < 0x20 && code != '\n') || (code >= 0x7F && code < 0xA0)) return false;
    at += length;
  }
  return true;
}

// The glyphs of a row as they are, each cell's own.
std::string RowGlyphs(const std::vector<web::Cell>& cells) {
  std::string text;
  for (const web::Cell& cell : cells) text += web::Cp437Glyph(cell.code);
  return text;
}

// The HTML with its spans taken out and its references read: false when
// it holds any other markup, a span of other classes or spans unbalanced.
bool ReadHtml(std::string_view html, std::string& text) {
  text.clear();
  bool inSpan = false;
  for (std::size_t at = 0; at < html.size();) {
    if (html.substr(at).starts_with("<span class=\"")) {
      if (inSpan) return false;
      const std::size_t end = html.find("\">", at);
      if (end == std::string_view::npos) return false;
      const std::string_view classes = html.substr(at + 13, end - at - 13);
      if (classes.empty()) return false;
      std::size_t from = 0;
      while (from <= classes.size()) {
        const std::size_t blank = std::min(classes.find(' ', from), classes.size());
        const std::string_view name = classes.substr(from, blank - from);
        bool known = name == "bl";
        for (int colour = 0; colour < 16 && !known; ++colour) {
          known = name == "f" + std::to_string(colour) || (colour > 0 && name == "b" + std::to_string(colour));
        }
        if (!known) return false;
        from = blank + 1;
      }
      inSpan = true;
      at = end + 2;
    } else if (html.substr(at).starts_with("</span>")) {
      if (!inSpan) return false;
      inSpan = false;
      at += 7;
    } else if (html[at] == '&') {
      bool found = false;
      for (const auto& [reference, character] : {std::pair{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}}) {
        if (html.substr(at).starts_with(reference)) {
          text += character;
          at += std::string_view(reference).size();
          found = true;
          break;
        }
      }
      if (!found) return false;
    } else if (html[at] == '<' || html[at] == '>') {
      return false;
    } else {
      text += html[at++];
    }
  }
  return !inSpan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const web::Canvas canvas = web::DrawDescription(bytes);

  FUZZ_CHECK(canvas.rows.size() <= static_cast<std::size_t>(web::kCanvasRows));
  FUZZ_CHECK(!canvas.cut || canvas.rows.size() <= static_cast<std::size_t>(web::kCanvasRows));
  for (const auto& cells : canvas.rows) {
    FUZZ_CHECK(cells.size() <= static_cast<std::size_t>(web::kCanvasColumns));
    FUZZ_CHECK(cells.empty() || !DefaultBlank(cells.back()));
    for (const web::Cell& cell : cells) FUZZ_CHECK(cell.foreground < 16 && cell.background < 16);
  }
  FUZZ_CHECK(canvas.rows.empty() || !canvas.rows.back().empty());

  // Only the first 16 KiB are read; a Ctrl-Z ends the text (after a BEL,
  // which ends any sequence left open and draws nothing).
  if (!bytes.empty()) {
    std::string many;
    while (many.size() <= web::kMostDescriptionBytes) many += bytes;
    FUZZ_CHECK(
        SameCanvas(web::DrawDescription(many), web::DrawDescription(many.substr(0, web::kMostDescriptionBytes))));
    FUZZ_CHECK(SameCanvas(web::DrawDescription(many.substr(0, web::kMostDescriptionBytes)),
                          web::DrawDescription(many.substr(0, web::kMostDescriptionBytes) + "\x1A")));
  }
  if (bytes.size() + 1 < web::kMostDescriptionBytes) {
    const web::Canvas ended = web::DrawDescription(bytes + "\x07");
    FUZZ_CHECK(SameCanvas(ended, web::DrawDescription(bytes + "\x07\x1A" + bytes)));
  }

  const std::string html = web::CanvasHtml(canvas);
  FUZZ_CHECK_ABOUT(CleanUtf8(html), html);
  std::string shown;
  FUZZ_CHECK_ABOUT(ReadHtml(html, shown), html);
  std::string glyphs;
  std::string plain;
  for (std::size_t row = 0; row < canvas.rows.size(); ++row) {
    if (row > 0) glyphs += '\n', plain += '\n';
    std::string line = RowGlyphs(canvas.rows[row]);
    glyphs += line;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    plain += line;
  }
  FUZZ_CHECK_ABOUT(shown == glyphs, html);
  const std::string text = web::CanvasText(canvas);
  FUZZ_CHECK_ABOUT(CleanUtf8(text), text);
  FUZZ_CHECK(text == plain);
  return 0;
}
