// Text and number operations of the whole program: filling, code page 437
// case conversion, trimming, padding and cutting to a width, centring,
// splitting, deleting by set, numbers to text with width and zero fill,
// thousands grouping through a picture, and text to number. Every result is
// a full-length text, cut at 255 characters. "Space" is the byte 32 only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/short_string.h"

namespace text {

// 256 bits over the character codes: code c in byte c / 8, bit c % 8.
struct CharSet {
  std::array<std::uint8_t, 32> bits{};
  constexpr void Add(unsigned char c) { bits[c / 8] = static_cast<std::uint8_t>(bits[c / 8] | (1u << (c % 8))); }
  constexpr void AddRange(unsigned char first, unsigned char last) {
    for (unsigned c = first; c <= last; ++c) Add(static_cast<unsigned char>(c));
  }
  constexpr bool Has(unsigned char c) const { return (bits[c / 8] >> (c % 8)) & 1u; }
};

Text CharString(char c, std::uint8_t count);
Text Spaces(std::uint8_t count);
char UpCaseChar(char c);
char LowCaseChar(char c);
Text UpperCase(std::string_view text);
Text TrimLeft(std::string_view text);
Text TrimRight(std::string_view text);
Text Trim(std::string_view text);
Text PadRight(std::string_view text, std::uint8_t width);
Text PadLeft(std::string_view text, std::uint8_t width);
Text Center(std::string_view text, std::uint8_t width);
// The part before the first delimiter; that part and the delimiter leave
// `text` (all of it when there is no delimiter).
Text SplitAt(Text& text, char delimiter);
void RemoveChars(Text& text, const CharSet& set);
// Counters and sizes are 64-bit here, wider than DOS's.
Text IntToText(std::int64_t number, std::uint8_t width, bool zeroFill);
Text RealToText(double number, std::uint8_t width, std::uint8_t decimals, bool zeroFill);
Text ApplyPicture(std::string_view text, std::string_view picture);
// Leading spaces, a sign, decimal digits or "$" and hex digits, nothing
// after; false and 0 otherwise.
bool TextToNumber(std::string_view text, std::int32_t& value);

// A packed DOS date and time (date in the high word) as ISO 8601 text,
// "2024-03-05T13:47:58", for the report and the web index alike.
std::string IsoDateTime(std::uint32_t packed);

}  // namespace text
