// The private temporary directory made for a run when PKTMP is unset: an
// 8.3-safe upper-case name ("LV" and six letters or digits) with mode 0700
// under TMPDIR or /tmp.
//
// A run holds an advisory lock (flock) on its private directories from
// their making to their removal. Before it makes one, a run removes the
// directories a killed run left behind there: only those of this user, of
// the program's name forms ("LVxxxxxx", and "lumvek-xxxxxx" of the
// extractor runner), directly below the same base, that are real
// directories and whose lock nobody holds, so a live run's directory is
// never touched.
#pragma once

#include <string>

namespace platform::child_start {

// Makes the directory below `baseDirectory` and returns its host path, or
// an empty text when it cannot be made. Only one exists at a time: making a
// new one removes the earlier one.
std::string MakePrivateTemp(const std::string& baseDirectory);

// Removes the directory made by MakePrivateTemp with everything in it,
// without following links, when it is still the one this process made;
// directories inside that are shut to their owner are opened up first.
void RemovePrivateTempDirectory();

// Removes the left-behind private directories directly below `base`.
void RemoveLeftBehind(const std::string& base);
// Locks a directory just made at `path` for the run: the open descriptor
// that holds the lock, or -1 when another run took it for left behind
// meanwhile (it holds it, or it is gone): the caller makes another.
int LockNewDirectory(const std::string& path);

}  // namespace platform::child_start
