// What the fallback adds around a child started by the program itself:
// the program becomes the subreaper of whatever a child leaves (an
// orphan, in a session of its own or not, comes back to it rather than to
// init), and after each child every such process is ended.
#pragma once

#include <sys/types.h>

#include <set>

namespace platform::sandbox {

// PR_SET_CHILD_SUBREAPER on the program, once.
void BecomeSubreaper();

// The kernel's start time of a process (clock ticks after boot), 0 when
// it is not known.
unsigned long long ProcessStartTime(pid_t pid);

// Ends (SIGKILL) and reaps every child of the program started at or after
// `since` that is not in `running` (the children the program still waits
// for), and what those leave in turn. Children the program had before
// are not touched.
void EndOrphans(unsigned long long since, const std::set<pid_t>& running);

}  // namespace platform::sandbox
