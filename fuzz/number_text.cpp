// IntToText over every 64-bit number and RealToText over every double and
// count of decimals: the digits are the number's own (the exact binary
// value rounded to the decimals, a tie away from zero, no "-" on a value
// that rounds to zero), zero fill puts "0"s in front up to the width, and a
// whole number reads the same through either.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_drive.h"
#include "text/text_format.h"

namespace {

std::string Fitted(std::string digits, std::uint8_t width, bool zeroFill) {
  if (zeroFill && digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits.substr(0, 255);
}

// The exact expansion (as the C library prints it), rounded by hand.
std::string ReferenceReal(double x, std::uint8_t decimals) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
  static char exact[2000];
  std::snprintf(exact, sizeof exact, "%.1100f", std::fabs(x));
  std::string text(exact);
  std::size_t point = text.find('.');
  std::string whole = text.substr(0, point);
  std::string fraction = text.substr(point + 1);
  std::string kept = "0" + whole + fraction.substr(0, decimals);
  if (fraction[decimals] >= '5') {
    std::size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    kept[i - 1] = static_cast<char>(kept[i - 1] + 1);
  }
  std::string integer = kept.substr(0, kept.size() - decimals);
  std::string decimalsText = kept.substr(kept.size() - decimals);
  integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size() - 1));
  bool zero = integer == "0" && decimalsText.find_first_not_of('0') == std::string::npos;
  std::string result = (x < 0 && !zero ? "-" : "") + integer;
  if (decimals > 0) result += "." + decimalsText;
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput input{data, size};
  std::uint64_t integerBits = 0;
  std::uint64_t realBits = 0;
  for (int i = 0; i < 8; ++i) integerBits = integerBits << 8 | input.Byte();
  for (int i = 0; i < 8; ++i) realBits = realBits << 8 | input.Byte();
  std::uint8_t width = input.Byte();
  std::uint8_t decimals = input.Byte();
  bool zeroFill = input.Flag();

  auto number = static_cast<std::int64_t>(integerBits);
  text::Text text = text::IntToText(number, width, zeroFill);
  FUZZ_CHECK_ABOUT(text == Fitted(std::to_string(number), width, zeroFill), text);

  double real = 0;
  std::memcpy(&real, &realBits, sizeof real);
  text::Text realText = text::RealToText(real, width, decimals, zeroFill);
  FUZZ_CHECK_ABOUT(realText == Fitted(ReferenceReal(real, decimals), width, zeroFill), realText);

  // File sizes and days: whole numbers a double holds exactly.
  std::int64_t whole = number % (std::int64_t{1} << 53);
  FUZZ_CHECK(text::RealToText(static_cast<double>(whole), width, 0, zeroFill) ==
             text::IntToText(whole, width, zeroFill));
  return 0;
}
