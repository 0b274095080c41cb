// Keys as the PC keyboard reports them: a character, or 0 and a scan code
// for an extended key (arrows, Home, End, PgUp, PgDn, Ins, Del, F1-F10).
#pragma once

#include <string_view>

namespace platform::terminal {

struct Key {
  int character = 0;
  int scanCode = 0;  // meaningful when character is 0
};

// True once `bytes` (what the terminal sent so far, beginning with ESC)
// holds a whole escape sequence.
bool EscapeSequenceComplete(std::string_view bytes);

// The key for the bytes of one key press. ESC alone is the Esc key; an
// escape sequence the PC keyboard has no key for gives 0 with scan code 0;
// DEL gives backspace and LF gives CR, as the PC keyboard does; a UTF-8
// character gives its code page 437 code, "?" when it has none.
Key KeyFromBytes(std::string_view bytes);

}  // namespace platform::terminal
