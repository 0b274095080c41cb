// The FILE_ID.DIZ convention checks on a converted description, read as
// the listing reads it.
#include "app/description_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace app {
namespace {

// Checks the facts gathered about a description: its number of lines, the longest line, whether
// the first line is empty and whether control characters occur. A table of texts goes through
// CheckDescription in one call each. A second test feeds one text in two pieces through CheckPiece
// and FinishCheck, whose result must equal that of the single call.
struct Case {
  const char* what;
  std::string text;
  int lines;
  // Length in bytes without the line end. Escape sequences count in full: ESC[1m, Bold and ESC[0m
  // give 4 + 4 + 4 = 12.
  std::size_t longest;
  // Blanks alone also make a first line empty, but a text with no lines at all gives false.
  bool emptyFirst;
  // Set by ESC, tab and DEL, but not by CR, LF, the Ctrl-Z end mark or code page 437 bytes such as
  // 0xB0.
  bool control;
};

TEST(DescriptionChecksTest, CountsLinesAsTheListingReadsThem) {
  const Case cases[] = {
      {"nothing", "", 0, 0, false, false},
      {"one line with its end", "One\r\n", 1, 3, false, false},
      {"a last line without an end", "One\r\nTwo", 2, 3, false, false},
      {"an empty last line counts", "One\r\n\r\n", 2, 3, false, false},
      {"Ctrl-Z ends the text", "One\r\n\x1AGarbage after the mark\r\n", 1, 3, false, false},
      {"Ctrl-Z inside a line ends it",
       "On\x1A"
       "e\r\n",
       1, 2, false, false},
      {"a blank first line is empty", "   \r\nText\r\n", 2, 4, true, false},
      {"an empty first line", "\r\nText\r\n", 2, 4, true, false},
      {"ANSI escape", "\x1B[1mBold\x1B[0m\r\n", 1, 12, false, true},
      {"a tab", "A\tB\r\n", 1, 3, false, true},
      {"DEL", "A\x7F\r\n", 1, 2, false, true},
      {"code page 437 is no control",
       "\xB0\xB1\xB2 \x81"
       "ber\r\n",
       1, 8, false, false},
      {"a CR alone ends a line", "One\rTwo\r\n", 2, 3, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DescriptionFacts facts = CheckDescription(c.text);
    EXPECT_EQ(facts.lines, c.lines);
    EXPECT_EQ(facts.longestLine, c.longest);
    EXPECT_EQ(facts.emptyFirstLine, c.emptyFirst);
    EXPECT_EQ(facts.controlCharacters, c.control);
  }
}

// A CR LF or a Ctrl-Z cut between two reads must not change the facts.
TEST(DescriptionChecksTest, PiecesGiveTheFactsOfTheWhole) {
  // The literal is split after \x1A because the A and f of After are hex digits and would be read
  // as part of the escape.
  const std::string text = "   \r\nSecond line, the longest of them all\r\n\x1B[0m\r\n\r\nLast\x1A" "After";
  const DescriptionFacts whole = CheckDescription(text);
  // The five are the blank line, the long one, the escape sequence, the empty one and Last, which
  // Ctrl-Z ends.
  ASSERT_EQ(whole.lines, 5);
  // The first and last cut leave one piece empty, so an empty read is covered as well.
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
  }
}

}  // namespace
}  // namespace app
