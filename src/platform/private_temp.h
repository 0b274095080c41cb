// The private temporary directory made for a run when PKTMP is unset: an
// 8.3-safe upper-case name ("LV" and six letters or digits) with mode 0700
// under TMPDIR or /tmp.
//
// A run holds an advisory lock (flock) on its directory from its making to
// its removal. Before it makes its own, a run removes the directories a
// killed run left behind there: only those of this user, of that name
// form, directly below the same base, that are real directories and whose
// lock nobody holds, so a live run's directory is never touched.
#pragma once

#include <string>

namespace platform {

// Makes the directory below `baseDirectory` and returns its host path, or
// an empty text when it cannot be made. Only one exists at a time: making a
// new one removes the earlier one.
std::string MakePrivateTemp(const std::string& baseDirectory);

// Removes the directory made by MakePrivateTemp with everything in it,
// without following links, when it is still the one this process made;
// directories inside that are shut to their owner are opened up first.
void RemovePrivateTempDirectory();

}  // namespace platform
