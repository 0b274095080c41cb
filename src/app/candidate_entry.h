// The entry of the candidate archive in hand, as the per-file loop (one
// after the other or in parallel) writes it, and what the sysop is told
// about it.
#pragma once

#include <string_view>

namespace app {

// Whether the entry `name` of `directory` (a mask in it is no part of the
// path) is the file the candidate test last typed. Its whole path is
// compared: cut to the 79 characters of a DOS path, a longer one (never
// typed) may name the archive typed before it.
bool IsTypedEntry(std::string_view directory, std::string_view name);

// The described entry, or (counted as without a description) the
// undescribed one when the settings include such; then, for an entry that
// was written under an alias of a host name DOS cannot show, one warning
// naming both ("LUMVEK: warning: longfilename.zip has no DOS name and is
// listed as LONGFI~1.ZIP").
void WriteCandidateEntry(bool described);

}  // namespace app
