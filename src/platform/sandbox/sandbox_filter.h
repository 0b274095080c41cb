// The system-call filter of every extractor child, in both sandbox modes.
//
// An allowlist: the calls that unzip, arj, lhasa, arc and nomarch and the
// C library's start-up make (measured with strace -f over real archives,
// run through the program in both modes), what a sysop's shell script
// needs to run commands, and nothing else. Any other call gives ENOSYS,
// which the C library takes for an old kernel (it falls back from clone3
// to clone, whose flags the filter can see). So there are no sockets,
// ptrace, namespaces, mounts, keys, bpf, io_uring, inode flags, leases,
// file-system freezes, clock or host-name changes, real-time scheduling
// or raised priorities. The calls that change a file's mode, owner, times
// or extended attributes do nothing and report success: no right of the
// file system confinement covers them, and the program reads only the
// bytes of what a child extracts. ioctl is allowed only for the terminal
// questions the tools ask, fcntl only for descriptor flags and copies. A
// call that names a process (kill, tgkill, tkill, prlimit64 and the like)
// is allowed only for the caller itself: the filter holds a place for the
// child's own pid that the child fills in before it enters it. A system
// call of another architecture (a 32-bit or x32 one on x86-64) ends the
// child.
//
// A slot's keeper (sandbox_keeper.h) enters a filter of its own once,
// which every child it starts inherits and keeps: the same allowlist with
// what the keeper needs besides (its socket, the end of what a child
// left, each child's own Landlock domain), none of which a child can turn
// against anything but itself, and a call that names a process allowed
// for any pid: the slot's pid namespace holds only the child's own
// processes and the keeper, its init, whom the kernel keeps every signal
// from while the keeper leaves them all at their defaults.
//
// libseccomp compiles the filter once per process into a BPF program;
// each child then enters it with one prctl, which costs the kernel a copy
// of the program rather than libseccomp's rebuild of it.
#pragma once

#include <linux/filter.h>

namespace platform::sandbox {

// The compiled filter, or null when it cannot be made (the child must not
// start then).
const sock_fprog* ChildFilter();

// The keeper's filter, which its children inherit.
const sock_fprog* KeeperFilter();

// Enters the filter with the caller's own pid put in its place; system
// calls only (and the filter copied onto the caller's stack), for the
// child between clone and exec (no_new_privs already set). False when the
// kernel refuses.
bool EnterChildFilter(const sock_fprog* filter);

}  // namespace platform::sandbox
