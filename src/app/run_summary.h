// The closing line of a run: what a sysop reading cron mail sees at a
// glance. Written only when the run ends normally: at once in plain mode,
// after the screen is given back on a terminal.
#pragma once

#include <cstdint>
#include <string>

#include "fs/file_list.h"

namespace app {

// After IsCandidate gave false for the entry: counted unless it is a
// directory or a volume label.
void NoteNotListed(const fs::FileRecord& entry);

// "LUMVEK: 12 entries written to C:\AREA\FILES.BBS, 3 archives without a
// description, 4 files not listed (not an archive, or under 80 bytes)",
// then ", 2 archives not listed (no extractor)" when there were such
// ("1 entry", "1 archive", "1 file" for one).
std::string RunSummaryText();
// " (40 from the cache)": how many archives the result store answered;
// empty when none.
std::string FromStoreText();
// " (sandbox: namespaces)" or " (sandbox: fallback)": the closing line's
// last part, naming the mode the extractors ran in.
std::string SandboxSuffix();
// The closing line on stdout, with FromStoreText and the sandbox's suffix.
void ReportRunSummary();

}  // namespace app
