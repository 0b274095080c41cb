// Text arguments are taken as 255-character texts first, as the program's
// string parameters are, so a longer argument loses its tail before any rule
// applies.
//
// RealToText rounds the exact binary value to the nearest text of d
// decimals, a tie away from zero; a value that rounds to zero has no "-";
// a NaN is written "NAN" and an infinity "INF" or "-INF".
//
// TextToNumber holds "$" values to the signed 32-bit range as it does
// decimal ones: "$7FFFFFFF" is the largest, "-$80000000" the smallest,
// "$FFFFFFFF" is not a number.
#include "text/text_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace text {

namespace {

constexpr char kSpace = ' ';

constexpr std::array<char, 255> MakeSpaces() {
  std::array<char, 255> spaces{};
  spaces.fill(kSpace);
  return spaces;
}
constexpr std::array<char, 255> kSpaces = MakeSpaces();

// `count` spaces (at most 255) without a text of their own.
std::string_view SpaceRun(std::size_t count) {
  return {kSpaces.data(), std::min(count, kSpaces.size())};
}

constexpr std::array<unsigned char, 256> MakeUpCaseTable() {
  std::array<unsigned char, 256> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c);
  for (unsigned c = 'a'; c <= 'z'; ++c) table[c] = static_cast<unsigned char>(c - 32);
  constexpr std::array<std::array<unsigned char, 2>, 27> kAccented{{
      {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41}, {0x86, 0x8F}, {0x87, 0x80},
      {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49}, {0x8C, 0x49}, {0x8D, 0x49}, {0x91, 0x92},
      {0x93, 0x4F}, {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55}, {0x97, 0x55}, {0x98, 0x59}, {0xA0, 0x41},
      {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55}, {0xA4, 0xA5}, {0xA6, 0x41}, {0xA7, 0x4F},
  }};
  for (const auto& [from, to] : kAccented) table[from] = to;
  return table;
}

constexpr std::array<unsigned char, 256> MakeLowCaseTable() {
  std::array<unsigned char, 256> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c);
  for (unsigned c = 'A'; c <= 'Z'; ++c) table[c] = static_cast<unsigned char>(c + 32);
  constexpr std::array<std::array<unsigned char, 2>, 8> kAccented{{
      {0x80, 0x87},
      {0x8E, 0x84},
      {0x8F, 0x86},
      {0x90, 0x82},
      {0x92, 0x91},
      {0x99, 0x94},
      {0x9A, 0x81},
      {0xA5, 0xA4},
  }};
  for (const auto& [from, to] : kAccented) table[from] = to;
  return table;
}

constexpr auto kUpCase = MakeUpCaseTable();
constexpr auto kLowCase = MakeLowCaseTable();

// A number's text right-aligned in the width; with zero fill the blanks in
// front become zeros, without it the width has no effect.
Text FitNumberText(std::string_view digits, std::uint8_t width, bool zeroFill) {
  if (!zeroFill) return Text(digits);
  Text result;
  if (digits.size() < width) result = CharString('0', static_cast<std::uint8_t>(width - digits.size()));
  result.append(digits);
  return result;
}

bool IsPlaceholder(char c) {
  return c == '!' || c == '#' || c == '*' || c == '@';
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

Text CharString(char c, std::uint8_t count) {
  Text result;
  for (unsigned i = 0; i < count; ++i) result.push_back(c);
  return result;
}

Text Spaces(std::uint8_t count) {
  return Text(SpaceRun(count));
}

char UpCaseChar(char c) {
  return static_cast<char>(kUpCase[static_cast<unsigned char>(c)]);
}

char LowCaseChar(char c) {
  return static_cast<char>(kLowCase[static_cast<unsigned char>(c)]);
}

Text UpperCase(std::string_view text) {
  Text result(text);
  for (std::size_t i = 0; i < result.size(); ++i) result[i] = UpCaseChar(result[i]);
  return result;
}

Text TrimLeft(std::string_view text) {
  Text argument(text);
  std::string_view rest = argument.view();
  std::size_t first = 0;
  while (first < rest.size() && rest[first] == kSpace) ++first;
  return Text(rest.substr(first));
}

Text TrimRight(std::string_view text) {
  Text result(text);
  while (!result.empty() && result.back() == kSpace) result.pop_back();
  return result;
}

Text Trim(std::string_view text) {
  return TrimLeft(TrimRight(text));
}

Text PadRight(std::string_view text, std::uint8_t width) {
  Text result(text);
  if (result.size() >= width) {
    result.resize(width);
    return result;
  }
  result.append(SpaceRun(width - result.size()));
  return result;
}

Text PadLeft(std::string_view text, std::uint8_t width) {
  const std::string_view argument = text.substr(0, std::min<std::size_t>(text.size(), Text::kCapacity));
  if (argument.size() > width) return Text(argument.substr(0, width));
  Text result(SpaceRun(width - argument.size()));
  result.append(argument);
  return result;
}

Text Center(std::string_view text, std::uint8_t width) {
  Text trimmed = Trim(text);
  std::size_t length = trimmed.size();
  if (length >= width) {
    trimmed.resize(width);
    return trimmed;
  }
  std::size_t free = width - length;
  std::size_t behind = (free + 1) / 2;
  return Spaces(static_cast<std::uint8_t>(free - behind)) + trimmed + Spaces(static_cast<std::uint8_t>(behind));
}

Text SplitAt(Text& text, char delimiter) {
  std::size_t at = text.view().find(delimiter);
  if (at == std::string_view::npos) {
    Text whole = text;
    text.clear();
    return whole;
  }
  Text before(text.view().substr(0, at));
  text.erase(0, at + 1);
  return before;
}

void RemoveChars(Text& text, const CharSet& set) {
  Text kept;
  for (char c : text.view()) {
    if (!set.Has(static_cast<unsigned char>(c))) kept.push_back(c);
  }
  text = kept;
}

Text IntToText(std::int64_t number, std::uint8_t width, bool zeroFill) {
  // Room for the 19 digits and the sign of the widest 64-bit number.
  std::array<char, 24> digits{};
  auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), number);
  (void)error;
  std::string_view text(digits.data(), static_cast<std::size_t>(end - digits.data()));
  return FitNumberText(text, width, zeroFill);
}

Text RealToText(double number, std::uint8_t width, std::uint8_t decimals, bool zeroFill) {
  if (std::isnan(number)) return FitNumberText("NAN", width, zeroFill);
  if (std::isinf(number)) return FitNumberText(number < 0 ? "-INF" : "INF", width, zeroFill);

  // The exact decimal expansion of a double has at most 1074 decimals and
  // 309 integer digits; one decimal beyond `decimals` decides the rounding.
  constexpr int kExactDecimals = 1074;
  std::array<char, 1 + 309 + 1 + kExactDecimals + 2> exact{};
  auto [end, error] = std::to_chars(exact.data(), exact.data() + exact.size(), std::fabs(number),
                                    std::chars_format::fixed, kExactDecimals);
  (void)error;
  std::string_view expansion(exact.data(), static_cast<std::size_t>(end - exact.data()));
  std::size_t point = expansion.find('.');

  // Digits kept: the integer part and `decimals` decimals, with one leading
  // zero so that a carry out of the first digit has a place to go.
  std::array<char, 1 + 309 + 255> kept{};
  std::size_t count = 0;
  kept[count++] = '0';
  for (std::size_t i = 0; i < point; ++i) kept[count++] = expansion[i];
  for (std::size_t i = 0; i < decimals; ++i) kept[count++] = expansion[point + 1 + i];
  if (expansion[point + 1 + decimals] >= '5') {
    std::size_t i = count;
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    if (i > 0) ++kept[i - 1];
  }

  std::size_t integerDigits = point + 1;
  std::size_t first = 0;
  while (first + 1 < integerDigits && kept[first] == '0') ++first;
  bool allZero = true;
  for (std::size_t i = 0; i < count; ++i) allZero = allZero && kept[i] == '0';

  // The text of the widest double is longer than 255; it is cut as any
  // overlong result is.
  Text text;
  if (number < 0 && !allZero) text.push_back('-');
  text.append(std::string_view(kept.data() + first, integerDigits - first));
  if (decimals > 0) {
    text.push_back('.');
    text.append(std::string_view(kept.data() + integerDigits, decimals));
  }
  return FitNumberText(text, width, zeroFill);
}

Text ApplyPicture(std::string_view text, std::string_view picture) {
  Text source(text);
  Text layout(picture);
  if (layout.contains(',')) {
    if (source.size() <= 3) return source;
    // Built from the right; a text of 255 digits gets 84 commas, so the
    // whole is kept here and cut to its first 255 characters at the end.
    std::array<char, 255 + 85> grouped{};
    std::size_t begin = grouped.size();
    std::size_t taken = 0;
    for (std::size_t i = source.size(); i > 0; --i) {
      grouped[--begin] = source[i - 1];
      if (++taken % 3 == 0) grouped[--begin] = ',';
    }
    while (begin < grouped.size() && grouped[begin] == ',') ++begin;
    return Text(std::string_view(grouped.data() + begin, grouped.size() - begin));
  }
  Text result;
  std::size_t literals = 0;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    if (IsPlaceholder(layout[i])) {
      std::size_t from = i - literals;
      result.push_back(from < source.size() ? source[from] : kSpace);
    } else {
      result.push_back(layout[i]);
      ++literals;
    }
  }
  return result;
}

bool TextToNumber(std::string_view text, std::int32_t& value) {
  value = 0;
  Text argument(text);
  std::string_view rest = argument.view();
  std::size_t at = 0;
  while (at < rest.size() && rest[at] == kSpace) ++at;
  bool negative = false;
  if (at < rest.size() && (rest[at] == '+' || rest[at] == '-')) negative = rest[at++] == '-';
  int base = 10;
  if (at < rest.size() && rest[at] == '$') {
    base = 16;
    ++at;
  }
  if (at == rest.size()) return false;
  // Hexadecimal or decimal, the value must fit a signed 32-bit number.
  std::int64_t magnitude = 0;
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  for (; at < rest.size(); ++at) {
    char c = rest[at];
    int digit = base == 16 ? HexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0) return false;
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return false;
  }
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

std::string IsoDateTime(std::uint32_t packed) {
  const unsigned date = packed >> 16;
  const unsigned time = packed & 0xFFFF;
  char text[32];
  std::snprintf(text, sizeof(text), "%04u-%02u-%02uT%02u:%02u:%02u", 1980 + (date >> 9), (date >> 5) & 0x0F,
                date & 0x1F, time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2);
  return text;
}

}  // namespace text
