// A digest of what a page is drawn from, so that a night that changes
// nothing in an area need not draw its pages again to find them the same.
// SHA-256: an upload's description cannot be made to collide with another
// and keep a page that no longer shows the area.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace web {

struct SiteHash {
  std::uint32_t state[8];
  std::uint64_t length = 0;
  unsigned char pending[64];  // the bytes of a block not yet full
};

SiteHash StartHash();
void AddBytes(SiteHash& hash, std::string_view bytes);
// A text with its length in front, so that two fields cannot run into one.
void AddField(SiteHash& hash, std::string_view bytes);
void AddNumber(SiteHash& hash, std::int64_t number);
// The digest in 64 lower-case hex digits.
std::string FinishHash(SiteHash& hash);

}  // namespace web
