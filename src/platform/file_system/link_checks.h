// Links where the program empties and removes directories: the work
// directory and the entries in it.
//
// A directory is real when its own entry is a directory and not a symbolic
// link; the directories above it are the sysop's choice (drive table,
// PKTMP) and are not judged. Emptying the work directory passes over a
// link, so a file it leads to keeps its attributes.
#pragma once

#include <string>
#include <string_view>

namespace platform::file_system {

bool IsRealDirectory(std::string_view dosPath);
// The same, with the host path it was found at.
bool IsRealDirectory(std::string_view dosPath, std::string& hostPath);
// A place the work directory may be: a real directory owned by the
// running user, writable by no group or other, in a folder that is
// writable by no group or other unless it has the sticky bit (so that no
// other user can swap or fill it). A directory that is not there yet
// answers for its folder alone.
bool IsPrivatePlace(std::string_view dosPath);
// The entry's own host entry is a symbolic link (shown as what it leads to).
bool IsSymbolicLink(std::string_view dosPath);

}  // namespace platform::file_system
