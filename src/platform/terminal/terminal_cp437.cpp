/*
 * Translates between code page 437 and UTF-8 with one table of 256 glyphs indexed by code. A byte
 * is looked up directly, while a glyph is found by searching the table. Whole texts are first cut
 * into sequences by a strict UTF-8 check: bytes that fail it pass through unchanged, and
 * well-formed characters without a code from 80h up become "?", ASCII excepted.
 */
#include "platform/terminal/terminal_cp437.h"

#include <array>

namespace platform::terminal {

namespace {

// The glyphs of code page 437 in UTF-8, control codes included (the adapter
// draws every byte); 00h is a blank and FFh a no-break space.
constexpr std::array<const char*, 256> kGlyphs = {
    // 00h-0Fh
    " ", "\xE2\x98\xBA", "\xE2\x98\xBB", "\xE2\x99\xA5", "\xE2\x99\xA6", "\xE2\x99\xA3", "\xE2\x99\xA0", "\xE2\x80\xA2",
    "\xE2\x97\x98", "\xE2\x97\x8B", "\xE2\x97\x99", "\xE2\x99\x82", "\xE2\x99\x80", "\xE2\x99\xAA", "\xE2\x99\xAB",
    "\xE2\x98\xBC",
    // 10h-1Fh
    "\xE2\x96\xBA", "\xE2\x97\x84", "\xE2\x86\x95", "\xE2\x80\xBC", "\xC2\xB6", "\xC2\xA7", "\xE2\x96\xAC",
    "\xE2\x86\xA8", "\xE2\x86\x91", "\xE2\x86\x93", "\xE2\x86\x92", "\xE2\x86\x90", "\xE2\x88\x9F", "\xE2\x86\x94",
    "\xE2\x96\xB2", "\xE2\x96\xBC",
    // 20h-2Fh
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",
    // 30h-3Fh
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",
    // 40h-4Fh
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    // 50h-5Fh
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",
    // 60h-6Fh
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    // 70h-7Fh
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "\xE2\x8C\x82",
    // 80h-8Fh
    "\xC3\x87", "\xC3\xBC", "\xC3\xA9", "\xC3\xA2", "\xC3\xA4", "\xC3\xA0", "\xC3\xA5", "\xC3\xA7", "\xC3\xAA",
    "\xC3\xAB", "\xC3\xA8", "\xC3\xAF", "\xC3\xAE", "\xC3\xAC", "\xC3\x84", "\xC3\x85",
    // 90h-9Fh
    "\xC3\x89", "\xC3\xA6", "\xC3\x86", "\xC3\xB4", "\xC3\xB6", "\xC3\xB2", "\xC3\xBB", "\xC3\xB9", "\xC3\xBF",
    "\xC3\x96", "\xC3\x9C", "\xC2\xA2", "\xC2\xA3", "\xC2\xA5", "\xE2\x82\xA7", "\xC6\x92",
    // A0h-AFh
    "\xC3\xA1", "\xC3\xAD", "\xC3\xB3", "\xC3\xBA", "\xC3\xB1", "\xC3\x91", "\xC2\xAA", "\xC2\xBA", "\xC2\xBF",
    "\xE2\x8C\x90", "\xC2\xAC", "\xC2\xBD", "\xC2\xBC", "\xC2\xA1", "\xC2\xAB", "\xC2\xBB",
    // B0h-BFh
    "\xE2\x96\x91", "\xE2\x96\x92", "\xE2\x96\x93", "\xE2\x94\x82", "\xE2\x94\xA4", "\xE2\x95\xA1", "\xE2\x95\xA2",
    "\xE2\x95\x96", "\xE2\x95\x95", "\xE2\x95\xA3", "\xE2\x95\x91", "\xE2\x95\x97", "\xE2\x95\x9D", "\xE2\x95\x9C",
    "\xE2\x95\x9B", "\xE2\x94\x90",
    // C0h-CFh
    "\xE2\x94\x94", "\xE2\x94\xB4", "\xE2\x94\xAC", "\xE2\x94\x9C", "\xE2\x94\x80", "\xE2\x94\xBC", "\xE2\x95\x9E",
    "\xE2\x95\x9F", "\xE2\x95\x9A", "\xE2\x95\x94", "\xE2\x95\xA9", "\xE2\x95\xA6", "\xE2\x95\xA0", "\xE2\x95\x90",
    "\xE2\x95\xAC", "\xE2\x95\xA7",
    // D0h-DFh
    "\xE2\x95\xA8", "\xE2\x95\xA4", "\xE2\x95\xA5", "\xE2\x95\x99", "\xE2\x95\x98", "\xE2\x95\x92", "\xE2\x95\x93",
    "\xE2\x95\xAB", "\xE2\x95\xAA", "\xE2\x94\x98", "\xE2\x94\x8C", "\xE2\x96\x88", "\xE2\x96\x84", "\xE2\x96\x8C",
    "\xE2\x96\x90", "\xE2\x96\x80",
    // E0h-EFh
    "\xCE\xB1", "\xC3\x9F", "\xCE\x93", "\xCF\x80", "\xCE\xA3", "\xCF\x83", "\xC2\xB5", "\xCF\x84", "\xCE\xA6",
    "\xCE\x98", "\xCE\xA9", "\xCE\xB4", "\xE2\x88\x9E", "\xCF\x86", "\xCE\xB5", "\xE2\x88\xA9",
    // F0h-FFh
    "\xE2\x89\xA1", "\xC2\xB1", "\xE2\x89\xA5", "\xE2\x89\xA4", "\xE2\x8C\xA0", "\xE2\x8C\xA1", "\xC3\xB7",
    "\xE2\x89\x88", "\xC2\xB0", "\xE2\x88\x99", "\xC2\xB7", "\xE2\x88\x9A", "\xE2\x81\xBF", "\xC2\xB2", "\xE2\x96\xA0",
    "\xC2\xA0"};

// The length of the well-formed UTF-8 sequence at the start of `text`
// (shortest form, no surrogates, at most U+10FFFF), or 0.
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // The text must not be empty, as its first byte is read without a check; the loop in
  // Cp437FromUtf8Text ensures that.
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  // These bounds apply to the second byte only, where some leads allow less than the full range;
  // later bytes may be anything from 80h to BFh.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0h and C1h could only begin overlong forms of ASCII, so two-byte leads start at C2h.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0h A0h begins at U+0800, the first character that needs three bytes; a lower second byte
    // would be an overlong form.
    if (lead == 0xE0) low = 0xA0;
    // EDh 9Fh reaches up to U+D7FF; EDh A0h would begin the surrogates at U+D800.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // F0h 90h begins at U+10000, the first character that needs four bytes.
    if (lead == 0xF0) low = 0x90;
    // F4h 8Fh ends at U+10FFFF, the last Unicode character.
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed, so the caller copies its bytes
  // one at a time.
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string Cp437FromUtf8Text(std::string_view text) {
  std::string result;
  while (!text.empty()) {
    const auto lead = static_cast<unsigned char>(text.front());
    const std::size_t length = lead < 0x80 ? 1 : Utf8SequenceLength(text);
    // ASCII and malformed bytes are both copied singly. Moving on by just one byte lets a good
    // sequence right after a bad byte still be recognised.
    if (length <= 1) {
      result += text.front();
      text.remove_prefix(1);
      continue;
    }
    // Only the letters and signs from 80h up: the pictures of the control
    // codes would split or end a word.
    const int code = Cp437FromUtf8(text.substr(0, length));
    // Each character becomes one byte: C3h A9h (e with acute) gives 82h. The smiling face has code
    // 1 and the euro sign gives -1, so both become "?".
    result += code >= 0x80 ? static_cast<char>(code) : '?';
    text.remove_prefix(length);
  }
  return result;
}

// An 8-bit code cannot leave the table, and the view points to a string literal, so it stays valid
// for the whole run.
std::string_view Cp437ToUtf8(std::uint8_t code) {
  return kGlyphs[code];
}

// Compares whole glyphs, so a cut-off sequence such as E2h 98h, or two characters at once, matches
// nothing and gives -1.
int Cp437FromUtf8(std::string_view glyph) {
  if (glyph.empty()) return -1;
  // 00h shares the blank with 20h; a typed blank is 20h.
  for (int code = 1; code < 256; ++code) {
    if (glyph == kGlyphs[code]) return code;
  }
  return -1;
}

}  // namespace platform::terminal
