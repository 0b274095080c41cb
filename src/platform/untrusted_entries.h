// Checks on entries nobody vouches for: a program file found by name in an
// upload area, and a directory the program empties and removes.
//
// A program is trusted when it is a regular file (a link to one counts as
// that file) with an execute bit and no group or other write bit: an upload
// has no execute bit and a sysop's own tools are not writable by others. A
// directory is real when its own entry is a directory and not a symbolic
// link; the directories above it are the sysop's choice (drive table,
// PKTMP) and are not judged. Emptying the work directory passes over a
// link, so a file it leads to keeps its attributes.
#pragma once

#include <string_view>

namespace platform {

bool ProgramIsTrusted(std::string_view dosPath);
bool IsRealDirectory(std::string_view dosPath);
// The entry's own host entry is a symbolic link (shown as what it leads to).
bool IsSymbolicLink(std::string_view dosPath);

}  // namespace platform
