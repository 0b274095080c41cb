// Text as it stands (UTF-8) on stdout or stderr, for the many-areas run,
// which draws no DOS screen: its table, and the progress lines it redraws
// in place when stdout is a terminal that takes ANSI sequences.
#pragma once

#include <string_view>

namespace platform::terminal {

// stdout is a terminal and TERM is set and not "dumb".
bool StandardOutputTakesProgress();
void WriteStandardOutput(std::string_view text);
void WriteStandardError(std::string_view text);

}  // namespace platform::terminal
