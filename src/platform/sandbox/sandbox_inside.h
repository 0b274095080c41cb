// The sandbox's helper: what runs inside the namespaces, from its start
// to the program's end.
//
// Set-up: the kernel ends it when the program ends (PR_SET_PDEATHSIG, and
// an end of file on its socket), it leads a session of its own (no child
// has a controlling terminal), its standard streams are /dev/null and it
// holds no descriptor of the program's but its socket; it builds the
// root (sandbox_root.h), then becomes non-dumpable, so that no child can
// reach its memory or descriptors through /proc. Its first report says
// whether the sandbox stands.
//
// Each child is started vfork-style (CLONE_VM | CLONE_VFORK, a stack of
// the helper's own) as the init of a pid namespace of its own, so that
// when it ends the kernel ends everything it left, in a new session or
// not, and it can name no other process; and in a mount namespace of its
// own, where it mounts a /proc of its own pid namespace (no other job's
// processes, folders or descriptors in it) and unmounts every other
// job's slot. Before its exec the child drops
// every capability and the bounding set, takes the unprivileged ids when
// the program runs as root (setresuid, then PR_SET_PDEATHSIG, which the
// change of ids would clear), sets no_new_privs, the file size, core,
// address space and process count limits, enters a Landlock domain of its
// own (read and run the system folders and the tools, read its archive,
// write its slot) and the system-call filter, and closes every
// descriptor but 0 to 2 (/dev/null) and 3 (its archive).
//
// The helper runs the time limit: a child past it is killed (SIGKILL)
// and reported so; a child whose slot filled up (no block or no inode
// left) is reported as capped. A slot is emptied before its next child,
// remounted when the size cap changed or when something in it is too
// deep to remove.
#pragma once

#include <linux/filter.h>

#include "platform/sandbox/sandbox_root.h"

namespace platform::sandbox {

// The helper's whole life; never returns.
[[noreturn]] void RunSandboxHelper(int socket, const RootIds& ids, const sock_fprog* filter);

}  // namespace platform::sandbox
