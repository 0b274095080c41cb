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
// Each slot's children are started by the slot's keeper (sandbox_keeper.h),
// the init of a pid namespace of the slot's own, which the helper starts
// at the slot's first child and again after the slot's folder or cgroup
// changed: the keeper's set-up (a /proc of its own, no other slot's
// folder, the unprivileged ids, no capability, the filter) is made once
// per slot, and each child enters the slot's Landlock ruleset (one per
// slot; a child whose archive is no sealed copy gets one of its own, with
// a rule for its archive), the file size, core, address space and process
// count limits, keeps the keeper's filter, and keeps descriptors 0 to 2
// (/dev/null) and 3 (its archive) alone. The keeper reports each child's
// end to the program over a socket of its own, whose other end the helper
// hands the program when the keeper starts; the helper reports a start
// it could not pass on, and the end of a keeper that ends with its child.
//
// The keeper runs the time limit: a child past it is killed and reported
// so; a child whose slot filled up (no block or no inode left) is
// reported as capped. A slot is emptied before its next child, remounted
// when the size cap changed or when something in it is too deep to
// remove.
#pragma once

#include "platform/sandbox/sandbox_root.h"

namespace platform::sandbox {

// The helper's whole life; never returns.
[[noreturn]] void RunSandboxHelper(int socket, const RootIds& ids);

}  // namespace platform::sandbox
