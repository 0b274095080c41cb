// Where a TOML text opens the array that a parse error lies in. A parser
// notices an array left open only where the next thing cannot belong to
// it, which may be lines further on (at the next table, or the end of the
// file); the sysop looks for the line that opened it.
#pragma once

#include <string_view>

namespace areas {

// The line of the innermost array still open at `line`, `column` (both
// counted from 1, as the parser gives them), skipping strings and
// comments; 0 when none is open there.
int OpenArrayLine(std::string_view text, int line, int column);

}  // namespace areas
