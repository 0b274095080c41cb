// A child of the fallback when the program runs as root: it runs as
// nobody (uid and gid 65534, no supplementary group) with no capability,
// an empty bounding set and no_new_privs, as the sandbox's child does, so
// that what root may do (inode flags, the clock, raised priorities, every
// file of the host) is not its, and RLIMIT_NPROC, from which root is
// exempt, bounds it.
//
// It writes only in a folder of its own, "work" in its slot's folder of
// the private directory (extractor_run.h): owned by 65534, mode 0700,
// emptied after each child, and replaced by a fresh one before the next
// when it could not be (folder_emptying.h, folder_replacement.h). The work directory the DOS view sees stays root's:
// after a child that ended by itself, only the description files it left at the top of its folder are copied there, as
// from the sandbox's slot (sandbox_copy_out.h). Every change of a mode or an owner is made through a descriptor opened
// O_PATH | O_NOFOLLOW, never by a name.
//
// A program nobody could not run where it lies (a tool outside /usr,
// /bin and /sbin) is copied once per version of it into the private
// directory, as the sandbox copies it: it must not need files beside it.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform::sandbox {

// The ids a child of a program run as root takes, in both modes.
inline constexpr uid_t kUnprivilegedId = 65534;

// The slot's own folder, empty and ready for a child: an open descriptor
// (close-on-exec) and its host path in `path`; -1 when it cannot be made.
int PrepareOwnFolder(int slot, std::string& path);

// Empties the own folder (open) after its child; one that cannot be
// emptied is replaced before the next.
void EmptyOwnFolder(int folder);

// The path nobody runs for the program: the program itself in a system
// folder, else its copy (mode 0555) in the private directory, with the
// copy's folder in `copyFolder`. Empty when it cannot be made.
std::string UnprivilegedProgram(const std::string& program, std::string& copyFolder);

// In the child, between its clone and its exec: only plain system calls
// (the child shares the program's memory). Empties the bounding set,
// takes the ids and drops every capability; false with errno set when
// one of them fails.
bool DropRoot();

}  // namespace platform::sandbox
