// The entry of the candidate archive in hand, as the per-file loop (one
// after the other or in parallel) writes it, and what the sysop is told
// about it.
#pragma once

#include <string_view>

namespace app {

// The described entry, or (counted as without a description) the
// undescribed one when the settings include such; then, for an entry that
// was written under an alias of a host name DOS cannot show, one warning
// naming both ("LUMVEK: warning: longfilename.zip has no DOS name and is
// listed as LONGFI~1.ZIP").
void WriteCandidateEntry(bool described);

}  // namespace app
