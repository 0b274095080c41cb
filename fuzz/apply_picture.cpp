// ApplyPicture over arbitrary texts and pictures: the grouping form only
// adds commas (every third character from the right, none in front) and
// the placeholder form keeps the picture's length and literals.
#include <string>
#include <string_view>

#include "fuzz_drive.h"
#include "text/text_format.h"

namespace {

bool IsPlaceholder(char c) {
  return c == '!' || c == '#' || c == '*' || c == '@';
}

std::string WithoutCommas(std::string_view text) {
  std::string plain;
  for (char c : text) {
    if (c != ',') plain.push_back(c);
  }
  return plain;
}

void CheckGrouping(std::string_view text, std::string_view result) {
  if (text.size() <= 3) {
    FUZZ_CHECK(result == text);
    return;
  }
  FUZZ_CHECK(result.empty() || result.front() != ',');
  std::string expected;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t fromRight = text.size() - i;
    expected.push_back(text[i]);
    if (fromRight > 1 && (fromRight - 1) % 3 == 0) expected.push_back(',');
  }
  std::size_t leading = expected.find_first_not_of(',');
  expected.erase(0, leading == std::string::npos ? expected.size() : leading);
  FUZZ_CHECK(result == std::string_view(expected).substr(0, 255));
  if (text.find(',') == std::string_view::npos && expected.size() <= 255) {
    FUZZ_CHECK(WithoutCommas(result) == text);
  }
}

void CheckPlaceholders(std::string_view text, std::string_view picture, std::string_view result) {
  FUZZ_CHECK(result.size() == picture.size());
  std::size_t taken = 0;
  for (std::size_t i = 0; i < picture.size(); ++i) {
    if (IsPlaceholder(picture[i])) {
      FUZZ_CHECK(result[i] == (taken < text.size() ? text[taken] : ' '));
      ++taken;
    } else {
      FUZZ_CHECK(result[i] == picture[i]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput input{data, size};
  std::string picture(input.Part(300));
  std::string text(input.Part(300));
  std::string_view cutText = std::string_view(text).substr(0, 255);
  std::string_view cutPicture = std::string_view(picture).substr(0, 255);

  text::Text result = text::ApplyPicture(text, picture);
  if (cutPicture.find(',') != std::string_view::npos) {
    CheckGrouping(cutText, result);
  } else {
    CheckPlaceholders(cutText, cutPicture, result);
  }

  // The trailer's totals: the digits of a number come back with the
  // commas taken out.
  std::uint64_t bits = 0;
  for (char c : text.substr(0, 8)) bits = bits << 8 | static_cast<unsigned char>(c);
  text::Text digits = text::IntToText(static_cast<std::int64_t>(bits >> 1), 0, false);
  text::Text grouped = text::ApplyPicture(digits, "###,###,###,###");
  FUZZ_CHECK(WithoutCommas(grouped) == digits.view());
  return 0;
}
