// Links where the program empties and removes directories: the work
// directory and the entries in it.
//
// A directory is real when its own entry is a directory and not a symbolic
// link; the directories above it are the sysop's choice (drive table,
// PKTMP) and are not judged. Emptying the work directory passes over a
// link, so a file it leads to keeps its attributes.
#pragma once

#include <string_view>

namespace platform::file_system {

bool IsRealDirectory(std::string_view dosPath);
// The entry's own host entry is a symbolic link (shown as what it leads to).
bool IsSymbolicLink(std::string_view dosPath);

}  // namespace platform::file_system
