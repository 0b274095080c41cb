// The FILE_ID.DIZ convention checks on a converted description, read as
// the listing reads it.
#include "report/description_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace report {
namespace {

struct Case {
  const char* what;
  std::string text;
  int lines;
  std::size_t longest;
  bool emptyFirst;
  bool control;
  int textLines;            // blank lines at the end left out
  std::size_t longestText;  // blanks at a line's end left out
};

TEST(DescriptionChecksTest, CountsLinesAsTheListingReadsThem) {
  const Case cases[] = {
      {"nothing", "", 0, 0, false, false, 0, 0},
      {"one line with its end", "One\r\n", 1, 3, false, false, 1, 3},
      {"a last line without an end", "One\r\nTwo", 2, 3, false, false, 2, 3},
      {"an empty last line counts", "One\r\n\r\n", 2, 3, false, false, 1, 3},
      {"Ctrl-Z ends the text", "One\r\n\x1AGarbage after the mark\r\n", 1, 3, false, false, 1, 3},
      {"Ctrl-Z inside a line ends it",
       "On\x1A"
       "e\r\n",
       1, 2, false, false, 1, 2},
      {"a blank first line is empty", "   \r\nText\r\n", 2, 4, true, false, 2, 4},
      {"an empty first line", "\r\nText\r\n", 2, 4, true, false, 2, 4},
      {"ANSI escape", "\x1B[1mBold\x1B[0m\r\n", 1, 12, false, true, 1, 12},
      {"a tab", "A\tB\r\n", 1, 3, false, true, 1, 3},
      {"DEL", "A\x7F\r\n", 1, 2, false, true, 1, 2},
      {"code page 437 is no control",
       "\xB0\xB1\xB2 \x81"
       "ber\r\n",
       1, 8, false, false, 1, 8},
      {"a CR alone ends a line", "One\rTwo\r\n", 2, 3, false, false, 2, 3},
      {"blank lines at the end", "One\r\nTwo\r\n   \r\n\r\n  ", 5, 3, false, false, 2, 3},
      {"a blank line between two counts", "One\r\n  \r\nThree\r\n", 3, 5, false, false, 3, 5},
      {"blanks at a line's end", "Text   \r\nMore\r\n", 2, 7, false, false, 2, 4},
      {"blanks inside a line count", "A   B  \r\n", 1, 7, false, false, 1, 5},
      {"blanks alone", "   \r\n \r\n\r\n", 3, 3, true, false, 0, 0},
      {"an empty line alone", "\r\n", 1, 0, true, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DescriptionFacts facts = CheckDescription(c.text);
    EXPECT_EQ(facts.lines, c.lines);
    EXPECT_EQ(facts.longestLine, c.longest);
    EXPECT_EQ(facts.emptyFirstLine, c.emptyFirst);
    EXPECT_EQ(facts.controlCharacters, c.control);
    EXPECT_EQ(facts.textLines, c.textLines);
    EXPECT_EQ(facts.longestText, c.longestText);
  }
}

// A CR LF or a Ctrl-Z cut between two reads must not change the facts.
TEST(DescriptionChecksTest, PiecesGiveTheFactsOfTheWhole) {
  const std::string text =
      "   \r\nSecond line, the longest of them all   \r\n\x1B[0m\r\n\r\nLast  \r\n  \r\n\x1A"
      "After";
  const DescriptionFacts whole = CheckDescription(text);
  ASSERT_EQ(whole.lines, 6);
  ASSERT_EQ(whole.textLines, 5);
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    DescriptionCheck check;
    CheckPiece(check, std::string_view(text).substr(0, cut));
    CheckPiece(check, std::string_view(text).substr(cut));
    const DescriptionFacts pieces = FinishCheck(check);
    EXPECT_EQ(pieces.lines, whole.lines);
    EXPECT_EQ(pieces.longestLine, whole.longestLine);
    EXPECT_EQ(pieces.emptyFirstLine, whole.emptyFirstLine);
    EXPECT_EQ(pieces.controlCharacters, whole.controlCharacters);
    EXPECT_EQ(pieces.textLines, whole.textLines);
    EXPECT_EQ(pieces.longestText, whole.longestText);
  }
}

}  // namespace
}  // namespace report
