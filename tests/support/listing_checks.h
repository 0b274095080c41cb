// What the end-to-end tests compare a listing with: the trailer's
// free-space figure is the live disk's, so its number becomes "#".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace testing_support {

// Digits grouped in threes by commas, as the trailer writes its totals.
inline bool IsGroupedNumber(std::string_view text) {
  if (text.empty() || text.front() == ',') return false;
  for (std::size_t fromRight = 0; fromRight < text.size(); ++fromRight) {
    char c = text[text.size() - 1 - fromRight];
    if (fromRight % 4 == 3 ? c != ',' : (c < '0' || c > '9')) return false;
  }
  return true;
}

// Every line "<grouped number> bytes free" with "#" for the number.
inline std::string MaskFreeSpace(std::string listing) {
  const std::string_view tail = " bytes free\r\n";
  for (std::size_t end = listing.find(tail); end != std::string::npos; end = listing.find(tail, end + 1)) {
    std::size_t start = listing.rfind("\r\n", end);
    start = start == std::string::npos ? 0 : start + 2;
    if (!IsGroupedNumber(std::string_view(listing).substr(start, end - start))) continue;
    listing.replace(start, end - start, "#");
    end = start;
  }
  return listing;
}

}  // namespace testing_support
