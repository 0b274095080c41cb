// Text as it stands (UTF-8) on stdout or stderr, for the many-areas run,
// which draws no DOS screen: its table, and the progress lines it redraws
// in place when stdout is a terminal that takes ANSI sequences. Also the
// program's own lines in host text (paths as the host names them), written
// at once by the parts that work beside the DOS view.
#pragma once

#include <string_view>

namespace platform::terminal {

// stdout is a terminal and TERM is set and not "dumb".
bool StandardOutputTakesProgress();
void WriteStandardOutput(std::string_view text);
void WriteStandardError(std::string_view text);
// One of the program's own lines in host text on stderr, at once, its name
// in front (platform/program.h); a warning has "warning: " after the name.
void WriteProgramLine(std::string_view text);
void WriteWarning(std::string_view text);

}  // namespace platform::terminal
