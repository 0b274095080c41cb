#include "app/description_checks.h"

namespace app {

DescriptionFacts CheckDescription(std::string_view text) {
  const std::size_t end = text.find('\x1A');
  if (end != std::string_view::npos) text = text.substr(0, end);
  DescriptionFacts facts;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t lineEnd = text.find('\r', at);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    const std::string_view line = text.substr(at, lineEnd - at);
    if (facts.lines == 0) facts.emptyFirstLine = line.find_first_not_of(' ') == std::string_view::npos;
    ++facts.lines;
    if (line.size() > facts.longestLine) facts.longestLine = line.size();
    for (char c : line) {
      const auto code = static_cast<unsigned char>(c);
      if (code < 0x20 || code == 0x7F) facts.controlCharacters = true;
    }
    at = lineEnd + 1;
    if (at < text.size() && text[at] == '\n') ++at;
  }
  return facts;
}

}  // namespace app
