#include "web/html_text.h"

#include "platform/terminal/terminal_cp437.h"

namespace web {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 character at the start, or 0.
std::size_t CharacterLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  unsigned value = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are no characters.
  if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF))) return 0;
  if (value >= 0xD800 && value <= 0xDFFF) return 0;
  // C1 controls.
  if (value >= 0x80 && value <= 0x9F) return 0;
  return length;
}

std::string Escape(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = CharacterLength(text.substr(at));
    if (length == 0) {
      out += kReplacement;
      ++at;
      continue;
    }
    const char c = text[at];
    if (length == 1) {
      if (c == '&') {
        out += "&amp;";
      } else if (c == '<') {
        out += "&lt;";
      } else if (c == '>') {
        out += "&gt;";
      } else if (attribute && c == '"') {
        out += "&quot;";
      } else if (attribute && c == '\'') {
        out += "&#39;";
      } else if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) {
        out += kReplacement;
      } else {
        out += c;
      }
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

std::string ClassesOf(const Cell& cell) {
  std::string classes;
  if (cell.foreground != 7) classes += "f" + std::to_string(cell.foreground);
  if (cell.background != 0) classes += (classes.empty() ? "b" : " b") + std::to_string(cell.background);
  if (cell.blink) classes += classes.empty() ? "bl" : " bl";
  return classes;
}

}  // namespace

std::string_view Cp437Glyph(std::uint8_t code) {
  return platform::terminal::Cp437ToUtf8(code);
}

std::string DosText(std::string_view cp437) {
  std::string text;
  for (char c : cp437) text += Cp437Glyph(static_cast<std::uint8_t>(c));
  return text;
}

std::string EscapeText(std::string_view utf8) {
  return Escape(utf8, false);
}

std::string EscapeAttribute(std::string_view utf8) {
  return Escape(utf8, true);
}

std::string UrlEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::string CanvasHtml(const Canvas& canvas) {
  std::string html;
  for (std::size_t row = 0; row < canvas.rows.size(); ++row) {
    if (row > 0) html += '\n';
    const auto& cells = canvas.rows[row];
    std::size_t at = 0;
    while (at < cells.size()) {
      const std::string classes = ClassesOf(cells[at]);
      std::string glyphs;
      std::size_t end = at;
      while (end < cells.size() && ClassesOf(cells[end]) == classes) {
        glyphs += Cp437Glyph(cells[end].code);
        ++end;
      }
      if (classes.empty()) {
        html += EscapeText(glyphs);
      } else {
        html += "<span class=\"" + classes + "\">" + EscapeText(glyphs) + "</span>";
      }
      at = end;
    }
  }
  return html;
}

std::string CanvasText(const Canvas& canvas) {
  std::string text;
  for (std::size_t row = 0; row < canvas.rows.size(); ++row) {
    if (row > 0) text += '\n';
    std::string line;
    for (const Cell& cell : canvas.rows[row]) line += Cp437Glyph(cell.code);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line;
  }
  return text;
}

}  // namespace web
