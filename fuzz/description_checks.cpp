// The report's checks of a description over any bytes: the facts a plain
// reading gives (the text up to its first Ctrl-Z, lines ended by CR with
// an LF right after belonging to the end, every other byte a character of
// its line; a control character any code below 20h or 7Fh within a line),
// the same whether the text comes whole or cut into pieces anywhere.
#include "report/description_checks.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_drive.h"

namespace {

report::DescriptionFacts PlainReading(std::string_view text) {
  text = text.substr(0, text.find('\x1A'));
  report::DescriptionFacts facts;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t cr = text.find('\r', at);
    const std::string_view line = text.substr(at, cr == std::string_view::npos ? std::string_view::npos : cr - at);
    ++facts.lines;
    if (facts.lines == 1) facts.emptyFirstLine = line.find_first_not_of(' ') == std::string_view::npos;
    facts.longestLine = std::max(facts.longestLine, line.size());
    for (unsigned char c : line) facts.controlCharacters = facts.controlCharacters || c < 0x20 || c == 0x7F;
    if (cr == std::string_view::npos) break;
    at = cr + 1;
    if (at < text.size() && text[at] == '\n') ++at;
  }
  return facts;
}

bool Same(const report::DescriptionFacts& a, const report::DescriptionFacts& b) {
  return a.lines == b.lines && a.longestLine == b.longestLine && a.emptyFirstLine == b.emptyFirstLine &&
         a.controlCharacters == b.controlCharacters;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput input{data, size};
  // The first byte says where the pieces end (every n-th byte, n from 1).
  const std::size_t step = 1 + input.Byte() % 64;
  const std::string_view text = input.Rest();
  const report::DescriptionFacts expected = PlainReading(text);
  const report::DescriptionFacts whole = report::CheckDescription(text);
  FUZZ_CHECK_ABOUT(Same(whole, expected), text);

  report::DescriptionCheck check;
  for (std::size_t at = 0; at < text.size(); at += step) report::CheckPiece(check, text.substr(at, step));
  FUZZ_CHECK_ABOUT(Same(report::FinishCheck(check), expected), text);

  // Pieces that end right after a CR, or after a Ctrl-Z, change nothing
  // either.
  report::DescriptionCheck atEnds;
  std::size_t from = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\r' || text[at] == '\x1A') {
      report::CheckPiece(atEnds, text.substr(from, at + 1 - from));
      from = at + 1;
    }
  }
  report::CheckPiece(atEnds, text.substr(from));
  report::CheckPiece(atEnds, "");
  FUZZ_CHECK_ABOUT(Same(report::FinishCheck(atEnds), expected), text);
  return 0;
}
