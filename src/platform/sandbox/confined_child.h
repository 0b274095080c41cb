// Every extractor child's start and wait, under the layer's guarantees.
//
// Every child starts in the extractors' sandbox where the kernel allows it
// (sandbox_helper.h): there the helper starts it, runs its time limit and
// bounds its disk by its slot's tmpfs, and only its description files
// come out into the work directory. What follows is the fallback, the
// program's own start, which every child gets where the sandbox cannot
// run, with the system-call filter, a session of its own (setsid) and the
// end of what it leaves added.
//
// The child leads a process group of its own, starts in its work
// directory with stdin, stdout and stderr on /dev/null, its archive on
// descriptor 3 (as the sandbox gives it, sandbox_helper.h) and no other
// descriptor, a clean environment (PATH=/usr/local/bin:/usr/bin:/bin,
// HOME and TMPDIR the work directory, LC_ALL=C, nothing else), the
// ordinary signal handling, no new privileges, no core file, a cap on the
// size of every file it writes (past it the kernel ends the child with
// SIGXFSZ) and Landlock confinement where the kernel has it. Run as root,
// it runs as nobody in a folder of its own (unprivileged_child.h), and
// only its descriptions come out into the work directory. It is started
// with clone(CLONE_VM | CLONE_VFORK), since posix_spawn cannot enter a
// Landlock domain; the child routine makes only plain system calls. The
// kernel ends the child when the program dies (PR_SET_PDEATHSIG), so a
// program killed outright (SIGKILL, the OOM killer) leaves no extractor
// running; what a sysop's own script started under it is not covered.
//
// The wait is the child start's (child_start/child_process.h); after it,
// whatever the child left running in its group is ended.
#pragma once

#include <cstdint>

#include "platform/child_start/child_process.h"
#include "platform/dos_types.h"

namespace platform::sandbox {

// A DOS error (2, 5, 8) when the child cannot start, else the return word
// (exit code, or 0200h | signal).
std::uint16_t RunChild(const child_start::ChildCommand& command);

// The same in two steps, for children that run side by side.
// 0, or the DOS error (2, 5, 8) when the child cannot start.
DosError StartChild(const child_start::ChildCommand& command, child_start::RunningChild& running);
// The return word; what the child left running in its group is ended.
std::uint16_t WaitChild(child_start::RunningChild& running);
// Ends the child's whole group at once and waits for it.
void EndChild(child_start::RunningChild& running);

}  // namespace platform::sandbox
