// Code page 437, the PC's character set, as UTF-8 for the host terminal.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// The UTF-8 glyph of a screen character, control codes 01h-1Fh and 7Fh as
// the pictures the adapter shows for them.
std::string_view Cp437ToUtf8(std::uint8_t code);
// The code whose glyph is this UTF-8 sequence; -1 when none is.
int Cp437FromUtf8(std::string_view glyph);

}  // namespace platform
