// The padding, centring, trimming and splitting helpers over arbitrary
// texts and widths: every result has the width asked for, keeps the text
// (or its first characters) and adds only spaces, and no result passes 255.
#include <string>
#include <string_view>

#include "fuzz_drive.h"
#include "text/text_format.h"

namespace {

// True for an empty text as well, which the checks below need when there is no padding on a side.
bool AllSpaces(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// With "abc", width 5 gives "abc  " and "  abc", while width 2 gives "ab" from both: a text that
// is too long loses its end even when padded on the left.
void CheckPadding(std::string_view text, std::uint8_t width) {
  text::Text right = text::PadRight(text, width);
  text::Text left = text::PadLeft(text, width);
  FUZZ_CHECK(right.size() == width && left.size() == width);
  if (text.size() >= width) {
    FUZZ_CHECK(right == text.substr(0, width));
    FUZZ_CHECK(left == text.substr(0, width));
  } else {
    FUZZ_CHECK(right.view().substr(0, text.size()) == text && AllSpaces(right.view().substr(text.size())));
    std::size_t fill = width - text.size();
    FUZZ_CHECK(left.view().substr(fill) == text && AllSpaces(left.view().substr(0, fill)));
  }
}

void CheckTrimAndCenter(std::string_view text, std::uint8_t width) {
  text::Text trimmed = text::Trim(text);
  FUZZ_CHECK(trimmed.empty() || (trimmed.front() != ' ' && trimmed.back() != ' '));
  // The trimmed text must be one unbroken piece of the original. An all-space text trims to empty,
  // which find reports at position 0.
  FUZZ_CHECK(text.find(trimmed.view()) != std::string_view::npos);
  FUZZ_CHECK(text::TrimLeft(text::TrimRight(text)) == trimmed);
  FUZZ_CHECK(text::TrimRight(text::TrimLeft(text)) == trimmed);

  text::Text centred = text::Center(text, width);
  FUZZ_CHECK(centred.size() == width);
  if (trimmed.size() >= width) {
    FUZZ_CHECK(centred == trimmed.view().substr(0, width));
  } else {
    std::size_t free = width - trimmed.size();
    // An odd space goes after the text: "abc" in width 6 has 3 free, 2 after and 1 before. The
    // subtraction above cannot wrap, since this branch has trimmed.size() below width.
    std::size_t after = (free + 1) / 2;
    std::size_t before = free - after;
    FUZZ_CHECK(AllSpaces(centred.view().substr(0, before)));
    FUZZ_CHECK(centred.view().substr(before, trimmed.size()) == trimmed);
    FUZZ_CHECK(AllSpaces(centred.view().substr(before + trimmed.size())));
  }
}

void CheckSplitAndRemove(std::string_view text, char delimiter) {
  text::Text rest(text);
  // SplitAt shortens rest in place, so the checks compare against the untouched text. Splitting
  // "a,b,c" at a comma gives "a" and leaves "b,c"; only the first delimiter counts, and it is
  // dropped.
  text::Text part = text::SplitAt(rest, delimiter);
  std::size_t at = text.find(delimiter);
  if (at == std::string_view::npos) {
    FUZZ_CHECK(part == text && rest.empty());
  } else {
    FUZZ_CHECK(part == text.substr(0, at) && rest == text.substr(at + 1));
  }

  text::CharSet set;
  set.Add(static_cast<unsigned char>(delimiter));
  // The digits make the set more than one character, so "a1,b" with a comma as delimiter should
  // leave "ab". A delimiter that is itself a digit just overlaps the range.
  set.AddRange('0', '9');
  text::Text kept(text);
  text::RemoveChars(kept, set);
  std::string expected;
  for (char c : text) {
    if (!set.Has(static_cast<unsigned char>(c))) expected.push_back(c);
  }
  FUZZ_CHECK(kept == expected);
}

// Checks that upper-casing keeps the length, changes nothing the second time and agrees with
// UpCaseChar at each position.
void CheckCase(std::string_view text) {
  text::Text upper = text::UpperCase(text);
  FUZZ_CHECK(upper.size() == text.size());
  FUZZ_CHECK(text::UpperCase(upper) == upper);
  for (std::size_t i = 0; i < text.size(); ++i) {
    FUZZ_CHECK(upper[i] == text::UpCaseChar(text[i]));
    // A lower-cased letter upper-cases back to the same letter.
    char low = text::LowCaseChar(upper[i]);
    FUZZ_CHECK(text::UpCaseChar(low) == upper[i]);
  }
}

}  // namespace

// The first byte is the width and the second the delimiter, both 0 when the input runs out; what
// follows is the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput input{data, size};
  std::uint8_t width = input.Byte();
  char delimiter = static_cast<char>(input.Byte());
  // Up to 300 bytes are kept so that some inputs pass the 255 limit, and the PadRight comparison
  // below then sees a cut and an uncut argument. The view on the next line points into this
  // string, which must outlive it.
  std::string whole(input.Rest().substr(0, 300));
  std::string_view text = std::string_view(whole).substr(0, 255);

  // Every helper cuts its argument to 255 characters first.
  CheckPadding(text, width);
  CheckTrimAndCenter(text, width);
  CheckSplitAndRemove(text, delimiter);
  CheckCase(text);
  FUZZ_CHECK(text::PadRight(whole, width) == text::PadRight(text, width));
  FUZZ_CHECK(text::Spaces(width).size() == width && AllSpaces(text::Spaces(width)));
  FUZZ_CHECK(text::CharString(delimiter, width) == std::string(width, delimiter));
  return 0;
}
