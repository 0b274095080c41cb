#include "areas/toml_screen.h"

#include <string>

namespace areas {

namespace {

bool BeyondAscii(char c) {
  return static_cast<unsigned char>(c) >= 0x80;
}

bool IsKeyStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '"' || c == '\'';
}

bool IsBlankOrLineEnd(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

struct Screen {
  std::string_view text;
  std::size_t at = 0;
  int line = 1;
  // Open brackets: '[' of an array value, 'h' of a table header, '{' of
  // an inline table.
  std::string open;
  bool valueNext = false;  // the next text is a value's, not a key's

  bool Starts(std::string_view mark) const { return text.substr(at, mark.size()) == mark; }
  void Step() {
    if (text[at] == '\n') ++line;
    ++at;
  }

  // Past the text that opens here (`quote` once or three times); false at
  // a byte the library must not see.
  bool SkipText(char quote) {
    const std::string triple(3, quote);
    const bool multiLine = Starts(triple);
    const bool value = valueNext;
    at += multiLine ? 3 : 1;
    while (at < text.size()) {
      const char c = text[at];
      if (!multiLine && c == '\n') return true;  // an open text: the library says so
      if (multiLine ? Starts(triple) : c == quote) {
        at += multiLine ? 3 : 1;
        // Up to two quotes more belong to a multi-line text.
        for (int extra = 0; multiLine && extra < 2 && at < text.size() && text[at] == quote; ++extra) ++at;
        return true;
      }
      if (BeyondAscii(c) && !value) return false;
      if (c == '\\' && quote == '"') {
        Step();
        if (at >= text.size()) return true;
        if (multiLine && BeyondAscii(text[at])) return false;
        if (multiLine && IsBlankOrLineEnd(text[at])) {
          // A backslash at a line's end: the blanks after it are looked at.
          while (at < text.size() && IsBlankOrLineEnd(text[at])) Step();
          if (at < text.size() && BeyondAscii(text[at])) return false;
          continue;
        }
      }
      Step();
    }
    return true;
  }

  // Whether the table header opening here ("[" or "[[") names a key.
  bool HeaderNamesAKey() const {
    std::size_t next = at + 1;
    if (next < text.size() && text[next] == '[') ++next;
    while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
    return next < text.size() && IsKeyStart(text[next]);
  }

  // After a bracket or a value: what a ',' or a line end leads to.
  void AfterValue() { valueNext = !open.empty() && open.back() == '['; }

  // Past a value that is no text, a bracket or a table (a number, a date,
  // true): the library reads it up to the next blank, bracket, comma or
  // comment, over quotes too. False at a byte beyond ASCII.
  bool SkipBareValue() {
    while (at < text.size() && std::string_view(" \t\r\n]},#").find(text[at]) == std::string_view::npos) {
      if (BeyondAscii(text[at])) return false;
      Step();
    }
    AfterValue();
    return true;
  }
};

}  // namespace

ScreenedOut ScreenBeforeTheLibrary(std::string_view text) {
  constexpr const char* kBeyondAscii =
      "a character beyond ASCII outside a quoted value (a name, a directory) or a comment";
  Screen screen;
  screen.text = text;
  while (screen.at < text.size()) {
    const char c = text[screen.at];
    if (screen.valueNext && std::string_view(" \t\r\n\"'[{]},#=").find(c) == std::string_view::npos) {
      if (!screen.SkipBareValue()) return {screen.line, kBeyondAscii};
      continue;
    }
    if (BeyondAscii(c)) return {screen.line, kBeyondAscii};
    switch (c) {
      case '#':
        while (screen.at < text.size() && text[screen.at] != '\n') ++screen.at;
        continue;
      case '"':
      case '\'':
        if (!screen.SkipText(c)) return {screen.line, kBeyondAscii};
        if (screen.open.empty() || screen.open.back() != '[') screen.valueNext = false;
        continue;
      case '=':
        screen.valueNext = true;
        break;
      case '[':
        if (!screen.valueNext && screen.open.empty() && !screen.HeaderNamesAKey()) {
          return {screen.line, "a table whose name begins with neither a letter, a digit, _, - nor a quote"};
        }
        screen.open.push_back(screen.valueNext ? '[' : 'h');
        break;
      case '{':
        screen.open.push_back('{');
        screen.valueNext = false;
        break;
      case ']':
      case '}':
        if (!screen.open.empty()) screen.open.pop_back();
        screen.AfterValue();
        break;
      case ',':
        screen.AfterValue();
        break;
      case '\n':
        if (screen.open.empty() || screen.open.back() != '[') screen.valueNext = false;
        break;
      default:
        break;
    }
    screen.Step();
  }
  return {};
}

}  // namespace areas
