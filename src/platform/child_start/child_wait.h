// The one wait for a child, which a signal cannot cut short.
#pragma once

#include <sys/types.h>

namespace platform::child_start {

// The wait status of a child, waited for whatever signal comes in the
// meantime (0 when it is no child of the caller's).
int ReapChild(pid_t child, int flags = 0);

}  // namespace platform::child_start
