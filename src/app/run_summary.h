// The closing line of a run: what a sysop reading cron mail sees at a
// glance. Written only when console text goes to stdout as plain lines (no
// terminal), and only when the run ends normally.
#pragma once

#include <string>

namespace app {

// "LUMVEK: 12 entries written to C:\AREA\FILES.BBS, 3 archives without a
// description" ("1 entry", "1 archive" for one).
std::string RunSummaryText();
// " (sandbox: namespaces)" or " (sandbox: fallback)": the closing line's
// last part, naming the mode the extractors ran in.
std::string SandboxSuffix();
// The closing line on stdout in plain mode, with the sandbox's suffix;
// nothing on a terminal.
void ReportRunSummary();

}  // namespace app
