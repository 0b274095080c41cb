// Code page 437, the PC's character set, as UTF-8 for the host terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::terminal {

// The UTF-8 glyph of a screen character, control codes 01h-1Fh and 7Fh as
// the pictures the adapter shows for them.
std::string_view Cp437ToUtf8(std::uint8_t code);
// The code whose glyph is this UTF-8 sequence; -1 when none is.
int Cp437FromUtf8(std::string_view glyph);
// Host text (UTF-8, as a Linux shell passes words) in code page 437: ASCII
// stays, a character with a CP437 form from 80h up becomes that byte, any
// other character "?". Bytes that are not UTF-8 are kept as they are (a
// script that already speaks CP437 or Latin-1 gets its bytes through).
std::string Cp437FromUtf8Text(std::string_view text);

}  // namespace platform::terminal
