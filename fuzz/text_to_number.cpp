// TextToNumber over arbitrary texts: it accepts exactly leading spaces, a
// sign and decimal digits (or "$" and hex digits) within the signed 32-bit
// range, gives 0 when it fails, and reads back every number IntToText
// writes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz_drive.h"
#include "text/text_format.h"

namespace {

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The expected reading: false for a text the rule rejects.
bool ReferenceNumber(std::string_view text, std::int64_t& value) {
  value = 0;
  std::size_t at = text.find_first_not_of(' ');
  if (at == std::string_view::npos) return false;
  bool negative = false;
  if (text[at] == '+' || text[at] == '-') negative = text[at++] == '-';
  bool hex = at < text.size() && text[at] == '$';
  if (hex) ++at;
  if (at == text.size()) return false;
  std::uint64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    int digit = DigitValue(text[at], hex);
    if (digit < 0) return false;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    if (magnitude > 0xFFFFFFFFu) return false;
  }
  value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return value >= INT32_MIN && value <= INT32_MAX;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput input{data, size};
  std::uint8_t width = input.Byte();
  std::string text(input.Rest().substr(0, 300));

  std::int32_t value = 12345;
  bool ok = text::TextToNumber(text, value);
  std::int64_t expected = 0;
  bool expectedOk = ReferenceNumber(std::string_view(text).substr(0, 255), expected);
  FUZZ_CHECK(ok == expectedOk);
  FUZZ_CHECK(value == (ok ? expected : 0));

  // Round trips through IntToText, trimmed and zero-filled, and as "$" hex.
  std::int32_t number = 0;
  for (char c : text.substr(0, 4))
    number = static_cast<std::int32_t>(static_cast<std::uint32_t>(number) << 8 | static_cast<unsigned char>(c));
  std::int32_t back = 0;
  FUZZ_CHECK(text::TextToNumber(text::IntToText(number, width, false), back) && back == number);
  FUZZ_CHECK(text::TextToNumber(text::Spaces(width % 128) + text::IntToText(number, 0, false), back) && back == number);
  if (number >= 0) {
    text::Text filled = text::IntToText(number, width, true);
    FUZZ_CHECK(filled.size() >= width);
    FUZZ_CHECK(text::TextToNumber(filled, back) && back == number);
    char hex[16];
    std::snprintf(hex, sizeof hex, "$%x", static_cast<unsigned>(number));
    FUZZ_CHECK(text::TextToNumber(hex, back) && back == number);
  }
  return 0;
}
