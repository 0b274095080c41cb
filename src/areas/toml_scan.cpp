#include "areas/toml_scan.h"

#include <vector>

namespace areas {

namespace {

// Where the text reaches `line` and `column`, or its end.
std::size_t OffsetOf(std::string_view text, int line, int column) {
  std::size_t at = 0;
  for (int current = 1; current < line && at < text.size(); ++at) {
    if (text[at] == '\n') ++current;
  }
  for (int step = 1; step < column && at < text.size() && text[at] != '\n'; ++step) ++at;
  return at;
}

}  // namespace

int OpenArrayLine(std::string_view text, int line, int column) {
  const std::size_t end = OffsetOf(text, line, column);
  std::vector<int> open;
  int current = 1;
  std::string_view closing;  // what ends the string the scan is in
  bool comment = false;
  for (std::size_t at = 0; at < end; ++at) {
    const char c = text[at];
    if (c == '\n') {
      ++current;
      comment = false;
    }
    if (comment) continue;
    if (!closing.empty()) {
      if (c == '\\' && closing[0] == '"') {
        if (at + 1 < end && text[at + 1] == '\n') ++current;
        ++at;
      } else if (text.substr(at, closing.size()) == closing) {
        at += closing.size() - 1;
        closing = {};
      }
      continue;
    }
    if (c == '#') {
      comment = true;
    } else if (c == '"' || c == '\'') {
      const std::string_view three = c == '"' ? "\"\"\"" : "'''";
      closing = text.substr(at, 3) == three ? three : three.substr(0, 1);
      at += closing.size() - 1;
    } else if (c == '[') {
      open.push_back(current);
    } else if (c == ']' && !open.empty()) {
      open.pop_back();
    }
  }
  return open.empty() ? 0 : open.back();
}

}  // namespace areas
