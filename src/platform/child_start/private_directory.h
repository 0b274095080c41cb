// The run's private directory of the extractors ("lumvek-" and six
// characters under TMPDIR or /tmp, locked for the run, removed at exit):
// the link or copy of each archive a child is given, a folder per slot
// for the jobs at once, and, run as root, the children's own folders and
// the tools copied for nobody.
#pragma once

#include <string>

namespace platform::child_start {

// The run's private directory, made when first asked for; empty when it
// cannot be made.
std::string RunPrivateDirectory();
// The slot's folder in the private directory, made when first asked for;
// empty when it cannot be made.
std::string SlotFolder(int slot);

}  // namespace platform::child_start
