// The reference the line reader is held to: CR ends a line (an LF right
// after it belongs to it), with `lineFeedEnds` an LF too; the first Ctrl-Z
// ends the file; a line keeps its first 255 characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzing {

inline std::vector<std::string> ReferenceLines(std::string_view bytes, bool lineFeedEnds) {
  constexpr std::size_t kLineLimit = 255;
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::string line;
    while (at < bytes.size() && bytes[at] != '\r' && !(lineFeedEnds && bytes[at] == '\n')) {
      if (line.size() < kLineLimit) line.push_back(bytes[at]);
      ++at;
    }
    if (at < bytes.size()) {
      bool carriageReturn = bytes[at++] == '\r';
      if (carriageReturn && at < bytes.size() && bytes[at] == '\n') ++at;
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace fuzzing
