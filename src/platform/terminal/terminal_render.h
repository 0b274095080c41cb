// Drawing the screen model on an ANSI terminal: PC attributes as the 16
// ANSI colours (low nibble foreground, bits 4-6 background; the blink bit is
// not shown), characters as code page 437 glyphs in UTF-8.
//
// The renderer keeps what it believes the terminal shows. It draws only
// touched cells that differ from that (or whose content on the terminal is
// not known), applies pending scrolls with the terminal's own scroll region,
// and places the cursor last.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/terminal/terminal_screen.h"

namespace platform::terminal {

struct ShownFrame {
  std::vector<ScreenCell> cells;
  std::vector<bool> known;
  int attribute = -1;    // the terminal's current colours; -1 unknown
  int cursorColumn = 0;  // where the terminal's cursor is; 0 unknown
  int cursorRow = 0;
  int cursorShape = -1;
};

// Nothing on the terminal is known (a fresh or a switched screen).
void ForgetShownFrame(ShownFrame& frame, const Screen& screen);

// The ANSI colour selection for a PC attribute, e.g. "\x1b[97;41m" for 4Fh.
std::string AttributeSequence(std::uint8_t attribute);

// The output that brings the terminal from `frame` to `screen`; clears the
// touched marks and pending scrolls of the screen and updates the frame.
std::string RenderChanges(Screen& screen, ShownFrame& frame);

}  // namespace platform::terminal
