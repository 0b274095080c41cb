/*
 * Checks the text helpers mostly through tables of inputs and expected results, each walked by one
 * loop that prints the input of a failing row. The expected values are written out by hand, except
 * for the case conversions, where Expected works them out for all 256 codes. Two rules run through
 * the tests: a result never exceeds 255 characters, and only the space counts as a blank.
 */
#include "text/text_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace listing {
namespace {

// Builds expected texts with std::string alone, so that CharString is not checked against itself.
std::string Repeat(char c, std::size_t count) {
  return std::string(count, c);
}

TEST(FillTest, CharStringAndSpacesGiveCountCopies) {
  EXPECT_EQ(text::CharString('-', 78).str(), Repeat('-', 78));
  EXPECT_EQ(text::CharString('-', 0).str(), "");
  // The largest count fills a text completely, here with a code above 0x7F.
  EXPECT_EQ(text::CharString('\xB0', 255).str(), Repeat('\xB0', 255));
  EXPECT_EQ(text::Spaces(3).str(), "   ");
  EXPECT_EQ(text::Spaces(0).str(), "");
}

// Every code the upper-case table changes; all others map to themselves.
const std::map<unsigned, unsigned> kUpperChanges = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41}, {0x86, 0x8F}, {0x87, 0x80},
    {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49}, {0x8C, 0x49}, {0x8D, 0x49}, {0x91, 0x92},
    {0x93, 0x4F}, {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55}, {0x97, 0x55}, {0x98, 0x59}, {0xA0, 0x41},
    {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55}, {0xA4, 0xA5}, {0xA6, 0x41}, {0xA7, 0x4F},
};
// These are eight of the pairs above turned round. The other accented letters become plain
// capitals, as 0x83 becomes 0x41, and lowering those gives a plain letter, so the two conversions
// do not undo each other.
const std::map<unsigned, unsigned> kLowerChanges = {
    {0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86}, {0x90, 0x82}, {0x92, 0x91}, {0x99, 0x94}, {0x9A, 0x81}, {0xA5, 0xA4},
};

// The 26 plain letters are moved by `shift` and the rest looked up: with 'a' and -32, code 0x61
// gives 0x41, 0x82 gives 0x90 through the map, and 0xB3 stays as it is. The sum is done in signed
// numbers because the shift may be negative.
unsigned Expected(const std::map<unsigned, unsigned>& changes, unsigned code, unsigned firstLetter, int shift) {
  if (code >= firstLetter && code < firstLetter + 26) return static_cast<unsigned>(static_cast<int>(code) + shift);
  auto it = changes.find(code);
  return it == changes.end() ? code : it->second;
}

TEST(CaseTest, UpCaseCharFollowsCodePage437TableForEveryCode) {
  for (unsigned code = 0; code < 256; ++code) {
    // Without the cast a code from 0x80 on would be negative where char is signed, and would not
    // equal the expected number.
    auto result = static_cast<unsigned char>(text::UpCaseChar(static_cast<char>(code)));
    EXPECT_EQ(result, Expected(kUpperChanges, code, 'a', -32)) << "code " << code;
  }
}

TEST(CaseTest, LowCaseCharFollowsCodePage437TableForEveryCode) {
  for (unsigned code = 0; code < 256; ++code) {
    auto result = static_cast<unsigned char>(text::LowCaseChar(static_cast<char>(code)));
    EXPECT_EQ(result, Expected(kLowerChanges, code, 'A', 32)) << "code " << code;
  }
}

TEST(CaseTest, UpperCaseFoldsAccentsAsDosDoes) {
  // é becomes É, â loses its accent, symbols and box characters stay.
  EXPECT_EQ(text::UpperCase("caf\x82 \x83 x{}\xB3\xE1").str(), "CAF\x90 A X{}\xB3\xE1");
  EXPECT_EQ(text::UpperCase("").str(), "");
  // The input is longer than a text can hold, so 45 of the 300 letters are lost.
  EXPECT_EQ(text::UpperCase(Repeat('a', 300)).str(), Repeat('A', 255));
}

// One input with the results of TrimLeft, TrimRight and Trim, in that order.
struct TrimCase {
  std::string text;
  std::string left;
  std::string right;
  std::string both;
};

TEST(TrimTest, RemovesOnlyBlanksAtTheEnds) {
  const std::vector<TrimCase> cases = {
      {"", "", "", ""},
      {"    ", "", "", ""},
      {"  a b  ", "a b  ", "  a b", "a b"},
      {"\tx\t", "\tx\t", "\tx\t", "\tx\t"},  // a tab is not a space
      {" \t x \t ", "\t x \t ", " \t x \t", "\t x \t"},
      {"abc", "abc", "abc", "abc"},
  };
  for (const auto& c : cases) {
    // The quotes in the message make blanks at the ends visible.
    EXPECT_EQ(text::TrimLeft(c.text).str(), c.left) << '"' << c.text << '"';
    EXPECT_EQ(text::TrimRight(c.text).str(), c.right) << '"' << c.text << '"';
    EXPECT_EQ(text::Trim(c.text).str(), c.both) << '"' << c.text << '"';
  }
}

// `right` is what PadRight gives, with the blanks behind the text, and `left` what PadLeft gives,
// with the blanks in front. A width of eight bits cannot ask for more than the 255 characters a
// text holds.
struct PadCase {
  std::string text;
  std::uint8_t width;
  std::string right;
  std::string left;
};

TEST(PadTest, FillsOrCutsToExactlyTheWidth) {
  const std::vector<PadCase> cases = {
      {"abc", 3, "abc", "abc"},     {"abc", 0, "", ""},
      {"abc", 5, "abc  ", "  abc"}, {"123456789", 8, "12345678", "12345678"},  // PadLeft also keeps the front
      {"", 2, "  ", "  "},          {"x", 255, "x" + Repeat(' ', 254), Repeat(' ', 254) + "x"},
  };
  for (const auto& c : cases) {
    // The width is shown as an int because a std::uint8_t would be printed as a character.
    EXPECT_EQ(text::PadRight(c.text, c.width).str(), c.right) << c.text << " in " << int(c.width);
    EXPECT_EQ(text::PadLeft(c.text, c.width).str(), c.left) << c.text << " in " << int(c.width);
  }
}

struct CenterCase {
  std::string text;
  std::uint8_t width;
  std::string expected;
};

// For "abcde" in 10 there are five blanks to share, two in front and three behind. Trimming comes
// before cutting, so "  abcdefgh " in 5 gives "abcde" and not its leading blanks.
TEST(CenterTest, PutsTheOddBlankOnTheRight) {
  const std::vector<CenterCase> cases = {
      {"abcde", 10, "  abcde   "},
      {"abcd", 10, "   abcd   "},
      {"  abcde  ", 10, "  abcde   "},  // trimmed first
      {"a", 2, "a "},
      {"", 4, "    "},
      {"     ", 3, "   "},
      {"  abcdefgh ", 5, "abcde"},
      {"abc", 3, "abc"},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::Center(c.text, c.width).str(), c.expected) << '"' << c.text << "\" in " << int(c.width);
  }
}

// `part` is what SplitAt returns, and `rest` what it leaves in the text it was given.
struct SplitCase {
  std::string text;
  char delimiter;
  std::string part;
  std::string rest;
};

TEST(SplitAtTest, TakesThePartBeforeTheFirstDelimiter) {
  const std::vector<SplitCase> cases = {
      {"*.ZIP *.ARJ", ' ', "*.ZIP", "*.ARJ"},
      {" *.ZIP", ' ', "", "*.ZIP"},  // delimiter first: only it goes
      {"*.ZIP", ' ', "*.ZIP", ""},   // no delimiter: all of it goes
      {"a  b", ' ', "a", " b"},
      {"a;", ';', "a", ""},
      {"", ' ', "", ""},
  };
  for (const auto& c : cases) {
    text::Text text(c.text);
    // SplitAt changes its argument, so each row gets a text of its own and the rest is checked
    // after the call. A single delimiter is taken away: "a  b" leaves " b" with its second blank.
    EXPECT_EQ(text::SplitAt(text, c.delimiter).str(), c.part) << c.text;
    EXPECT_EQ(text.str(), c.rest) << c.text;
  }
}

TEST(RemoveCharsTest, DeletesEveryMemberOfTheSetAndKeepsOrder) {
  text::CharSet controls;
  // The range ends just below the space, code 32, which is why the blank before the d survives
  // while tab, line end and 0x1A go.
  controls.AddRange(0, 31);
  controls.Add(0xFF);
  text::Text text("a\tb\r\nc\xFF d\x1A");
  text::RemoveChars(text, controls);
  EXPECT_EQ(text.str(), "abc d");

  text::CharSet none;
  // With an empty set even a control character stays.
  text::Text untouched("\x01 keep");
  text::RemoveChars(untouched, none);
  EXPECT_EQ(untouched.str(), "\x01 keep");

  text::CharSet high;
  // The range reaches the last code, 255, where a loop counter of eight bits would wrap to 0 and
  // never end.
  high.AddRange(0x80, 0xFF);
  text::Text accented("\x80\x81x\xFE");
  text::RemoveChars(accented, high);
  EXPECT_EQ(accented.str(), "x");
}

TEST(CharSetTest, StoresCodeInByteDiv8AtBitMod8) {
  text::CharSet set;
  set.Add('A');  // 65: byte 8, bit 1
  set.Add(0xFF);
  EXPECT_EQ(set.bits[8], 0x02);
  // Code 255 is 31 * 8 + 7, the highest bit of byte 31.
  EXPECT_EQ(set.bits[31], 0x80);
  EXPECT_TRUE(set.Has('A'));
  EXPECT_FALSE(set.Has('B'));
}

// `width` is a minimum, and it takes effect only together with `zeroFill`.
struct IntCase {
  std::int64_t number;
  std::uint8_t width;
  bool zeroFill;
  std::string expected;
};

// The number is set to the right in the width and the blanks in front are turned into zeros, so -5
// in 4 goes from "  -5" to "00-5". The smallest 64-bit number has 20 characters with its sign and
// gets five zeros in a width of 25; its positive counterpart does not fit in 64 bits, so it cannot
// simply be negated.
TEST(IntToTextTest, WritesDigitsWithWidthOnlyForZeroFill) {
  const std::vector<IntCase> cases = {
      {7, 2, true, "07"},
      {123, 2, true, "123"},  // longer than the width: whole
      {3, 2, true, "03"},
      {42, 5, false, "42"},  // no zero fill: the width has no effect
      {0, 0, false, "0"},
      {0, 3, true, "000"},
      {-5, 4, true, "00-5"},  // the blanks in front become zeros, sign or not
      {-5, 4, false, "-5"},
      {4294967296LL, 10, false, "4294967296"},  // sizes are 64-bit
      {123456789012LL, 8, false, "123456789012"},
      {std::numeric_limits<std::int64_t>::max(), 0, false, "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), 25, true, "00000-9223372036854775808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::IntToText(c.number, c.width, c.zeroFill).str(), c.expected) << c.number << " in " << int(c.width);
  }
}

// `decimals` is the number of digits behind the point; with 0 there is no point either.
struct RealCase {
  double number;
  std::uint8_t width;
  std::uint8_t decimals;
  bool zeroFill;
  std::string expected;
};

// The largest value here is 2 to the power of 53, up to which a double holds every whole number
// exactly. 4294967296 lies just beyond 32 bits.
TEST(RealToTextTest, WholeNumbersGiveTheIntToTextDigits) {
  const std::vector<RealCase> cases = {
      {12345.0, 8, 0, false, "12345"},
      {7.0, 2, 0, true, "07"},
      {31.0, 2, 0, true, "31"},
      {0.0, 8, 0, false, "0"},
      {4294967296.0, 8, 0, false, "4294967296"},
      {9007199254740992.0, 8, 0, false, "9007199254740992"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::RealToText(c.number, c.width, c.decimals, c.zeroFill).str(), c.expected) << c.number;
  }
}

// The usual rounding of printf takes a tie to the even digit and would give 2 for 2.5 and 0.12 for
// 0.125. A carry may lengthen the number, as 99.96 with one decimal becomes 100.0. Zero filling
// works as for whole numbers: "-1.5" in 6 gets two zeros before its sign.
TEST(RealToTextTest, RoundsToTheDecimalsAwayFromZeroOnATie) {
  const std::vector<RealCase> cases = {
      {3.14159, 0, 2, false, "3.14"}, {2.5, 0, 0, false, "3"},
      {-2.5, 0, 0, false, "-3"},      {0.125, 0, 2, false, "0.13"},  // exactly half in binary
      {0.1, 0, 3, false, "0.100"},    {1.005, 0, 2, false, "1.00"},  // the double lies just below 1.005
      {9.995, 0, 1, false, "10.0"},   {99.96, 0, 1, false, "100.0"},
      {-0.0001, 0, 2, false, "0.00"},  // rounds to zero: no sign
      {1.5, 6, 1, true, "0001.5"},    {-1.5, 6, 1, true, "00-1.5"},
      {1.5, 6, 1, false, "1.5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::RealToText(c.number, c.width, c.decimals, c.zeroFill).str(), c.expected) << c.number;
  }
}

TEST(RealToTextTest, ExtremeValuesStayWithin255Characters) {
  // The largest double has 309 digits before the point, so the 255 characters are its leading
  // digits and neither point nor decimals are reached.
  text::Text huge = text::RealToText(std::numeric_limits<double>::max(), 0, 255, false);
  EXPECT_EQ(huge.size(), 255u);
  EXPECT_EQ(huge.view().substr(0, 6), "179769");
  text::Text tiny = text::RealToText(std::numeric_limits<double>::denorm_min(), 0, 255, false);
  // The first digit of this number that is not zero comes after more than 300 decimals, so the
  // text is "0." and 253 zeros, 255 characters in all.
  EXPECT_EQ(tiny.str(), "0." + Repeat('0', 253));
  EXPECT_EQ(text::RealToText(std::numeric_limits<double>::quiet_NaN(), 0, 0, false).str(), "NAN");
  EXPECT_EQ(text::RealToText(-std::numeric_limits<double>::infinity(), 0, 0, false).str(), "-INF");
}

struct PictureCase {
  std::string text;
  std::string picture;
  std::string expected;
};

// A comma in the picture selects this form, and its length plays no part. Characters are counted
// from the right whatever they are, so the seven of "-123456" fall into groups of 1, 3 and 3, and
// a comma follows the sign.
TEST(ApplyPictureTest, GroupingFormPutsCommasEveryThreeDigitsFromTheRight) {
  const std::string kTotals = "###,###,###,###";
  const std::vector<PictureCase> cases = {
      {"1", kTotals, "1"},
      {"123", kTotals, "123"},
      {"1234", kTotals, "1,234"},
      {"123456", kTotals, "123,456"},
      {"1234567", kTotals, "1,234,567"},
      {"1234567890123", kTotals, "1,234,567,890,123"},  // longer than the picture: never cut
      {"", kTotals, ""},
      {"-123456", kTotals, "-,123,456"},  // the sign counts as a character
      {"abcd", ",", "a,bcd"},             // only the comma in the picture matters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::ApplyPicture(c.text, c.picture).str(), c.expected) << c.text << " through " << c.picture;
  }
}

// The 255 digits make 85 full groups with 84 commas between them, 339 characters, of which the
// front is kept. Grouping must therefore see the whole text before it is cut.
TEST(ApplyPictureTest, GroupingAnOverlongTextKeepsItsFirst255Characters) {
  std::string digits = Repeat('9', 255);
  text::Text grouped = text::ApplyPicture(digits, "###,###");
  ASSERT_EQ(grouped.size(), 255u);
  EXPECT_EQ(grouped.view().substr(0, 8), "999,999,");
}

// A picture without a comma is copied character by character, and each of ! @ * # is replaced by
// the next character of the text. The result is as long as the picture: "123" through "##-###"
// uses up its digits after "12-3" and ends with two blanks.
TEST(ApplyPictureTest, PlaceholderFormFillsPlaceholdersInOrder) {
  const std::vector<PictureCase> cases = {
      {"12345", "##-###", "12-345"},   {"123", "##-###", "12-3  "},  // missing characters leave blanks
      {"1234567", "##-###", "12-345"},                               // extra characters are dropped
      {"ab", "!@*#", "ab  "},          {"abcd", "(!)[@]*#", "(a)[b]cd"}, {"xyz", "", ""}, {"", "-#-", "- -"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::ApplyPicture(c.text, c.picture).str(), c.expected) << c.text << " through " << c.picture;
  }
}

// `value` is what the output argument holds after the call, which is 0 for a text that is no
// number.
struct NumberCase {
  std::string text;
  bool ok;
  std::int32_t value;
};

// The sign decides the range: a magnitude of 2147483648, in hex 80000000, is a number only behind
// a minus. Leading zeros do not count against the length, and 99999999999999999999 exceeds even 64
// bits, so an overflow must be noticed while the digits are read.
TEST(TextToNumberTest, ReadsSignedDecimalOrDollarHex) {
  const std::vector<NumberCase> cases = {
      {"70", true, 70},
      {"   -5", true, -5},  // leading blanks are skipped
      {"+240", true, 240},
      {"0000000000012", true, 12},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, std::numeric_limits<std::int32_t>::min()},
      {"$1F", true, 31},
      {"$ff", true, 255},
      {"-$10", true, -16},
      {"$7FFFFFFF", true, 2147483647},
      {"-$80000000", true, std::numeric_limits<std::int32_t>::min()},
      // A "$" value beyond the signed range is no number, as a decimal one.
      {"$80000000", false, 0},
      {"$FFFFFFFF", false, 0},
      {"-$80000001", false, 0},
      {"$000000001", true, 1},
      {"", false, 0},
      {"   ", false, 0},
      {"70 ", false, 0},  // a trailing blank fails
      {"-", false, 0},
      {"+", false, 0},
      {"$", false, 0},
      {"-$", false, 0},
      {"ABC", false, 0},
      {"12x", false, 0},
      {"1 2", false, 0},
      {"--1", false, 0},
      {"\t1", false, 0},  // a tab is not a blank
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"$100000000", false, 0},
      {"$1G", false, 0},
      {"1$", false, 0},
  };
  for (const auto& c : cases) {
    // Starts at a value that no row expects, which shows that a failed conversion writes 0 instead
    // of leaving the variable alone.
    std::int32_t value = 12345;
    EXPECT_EQ(text::TextToNumber(c.text, value), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace listing
