// Opening a folder the clean-up must get into, when a child (or DOS
// read-only) may have shut it: never by name after a look, which a link
// swapped in between would turn into a change of whatever it leads to.
//
// The entry is opened O_PATH | O_NOFOLLOW, checked through that
// descriptor to be a real folder (and, when asked, owned by the running
// user), opened up for its owner through the descriptor when its owner
// bits are not all set, and only then opened for reading.
#pragma once

#include <string>

namespace platform::child_start {

// A read descriptor (close-on-exec) of the folder `name` in the open
// folder `parent`, or -1 when it is no folder (a link is none).
int OpenFolderOpenedUp(int parent, const std::string& name);

// The same for a whole path, the last part not followed.
int OpenFolderOpenedUp(const std::string& path);

// Gives an open descriptor's folder or file the mode, through the
// descriptor (an O_PATH one too).
bool ChangeModeThrough(int descriptor, unsigned mode);

}  // namespace platform::child_start
