// The FILE_ID.DIZ convention sysops ask uploaders for (at most 10 lines of
// at most 45 characters), checked on a converted description copy (CR LF
// line ends) as the listing reads it: a line ends at CR, an LF right after
// belongs to it, and the text ends at its end or its first Ctrl-Z.
//
// A control character is any code below 20h but the line ends, or 7Fh: an
// ANSI escape starts with one (ESC), and a tab or form feed shifts the
// listing's columns just as much. The text is taken piece by piece, so a
// description as large as the size cap allows is never held whole.
//
// The convention counts what a caller sees: blank lines at the end of the
// text and blanks at the end of a line take no room in a listing, so the
// text facts leave them out.
#pragma once

#include <cstddef>
#include <string_view>

namespace report {

struct DescriptionFacts {
  int lines = 0;
  std::size_t longestLine = 0;
  int textLines = 0;            // up to the last line that holds more than blanks; 0: an empty text
  std::size_t longestText = 0;  // the longest line without its trailing blanks
  bool emptyFirstLine = false;  // the first line holds nothing but blanks
  bool controlCharacters = false;
};

inline constexpr int kMostConventionLines = 10;
inline constexpr std::size_t kLongestConventionLine = 45;

// Where the check stands between two pieces of the text.
struct DescriptionCheck {
  DescriptionFacts facts;
  bool ended = false;  // a Ctrl-Z was met
  bool lineOpen = false;
  bool afterCr = false;
  bool blankSoFar = true;      // the open line holds nothing but blanks
  std::size_t length = 0;      // of the open line
  std::size_t textLength = 0;  // of the open line, up to its last character that is no blank
};

void CheckPiece(DescriptionCheck& check, std::string_view piece);
DescriptionFacts FinishCheck(DescriptionCheck& check);

// The whole text at once.
DescriptionFacts CheckDescription(std::string_view text);

}  // namespace report
