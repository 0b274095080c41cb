#include "report/description_checks.h"

namespace report {

namespace {

void CloseLine(DescriptionCheck& check) {
  if (!check.lineOpen) return;
  if (check.facts.lines == 1) check.facts.emptyFirstLine = check.blankSoFar;
  if (check.length > check.facts.longestLine) check.facts.longestLine = check.length;
  if (check.textLength > check.facts.longestText) check.facts.longestText = check.textLength;
  if (!check.blankSoFar) check.facts.textLines = check.facts.lines;
  check.lineOpen = false;
}

}  // namespace

void CheckPiece(DescriptionCheck& check, std::string_view piece) {
  for (char c : piece) {
    if (check.ended) return;
    const auto code = static_cast<unsigned char>(c);
    if (code == 0x1A) {
      check.ended = true;
      return;
    }
    if (check.afterCr && c == '\n') {
      check.afterCr = false;
      continue;
    }
    check.afterCr = false;
    if (!check.lineOpen) {
      check.lineOpen = true;
      ++check.facts.lines;
      check.length = 0;
      check.textLength = 0;
      check.blankSoFar = true;
    }
    if (c == '\r') {
      CloseLine(check);
      check.afterCr = true;
      continue;
    }
    ++check.length;
    if (c != ' ') {
      check.blankSoFar = false;
      check.textLength = check.length;
    }
    if (code < 0x20 || code == 0x7F) check.facts.controlCharacters = true;
  }
}

DescriptionFacts FinishCheck(DescriptionCheck& check) {
  CloseLine(check);
  return check.facts;
}

DescriptionFacts CheckDescription(std::string_view text) {
  DescriptionCheck check;
  CheckPiece(check, text);
  return FinishCheck(check);
}

}  // namespace report
