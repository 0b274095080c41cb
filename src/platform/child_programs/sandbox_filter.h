// The system-call filter of every extractor child, in both sandbox modes.
//
// Refused (EPERM): sockets of any family (socket, socketpair), ptrace and
// process_vm_readv/writev, unshare, setns and the namespace flags of
// clone, the mount family (mount, umount2, pivot_root and the new mount
// calls), bpf, io_uring_*, keyctl, add_key, request_key, userfaultfd,
// perf_event_open, and the TIOCSTI and TIOCLINUX ioctls. clone3 gives
// ENOSYS, so that the C library falls back to clone, whose flags the
// filter can see. The calls that change a file's mode, owner, times or
// extended attributes do nothing and report success: no right of the file
// system confinement covers them, and the program reads only the bytes of
// what a child extracts. A system call of another architecture (a 32-bit
// one on x86-64) ends the child.
//
// Signals are not filtered: in the sandbox each child is the init of a
// pid namespace of its own and can name no process but its own; in the
// fallback the Landlock signal scope keeps it to its own processes where
// the kernel has it (see sandbox_mode.h).
//
// libseccomp compiles the filter once per process into a BPF program;
// each child then enters it with one prctl, which costs the kernel a copy
// of the program rather than libseccomp's rebuild of it.
#pragma once

#include <linux/filter.h>

namespace platform::child_programs {

// The compiled filter, or null when it cannot be made (the child must not
// start then).
const sock_fprog* ChildFilter();

// Enters the filter; system calls only, for the child between clone and
// exec (no_new_privs already set). False when the kernel refuses.
bool EnterChildFilter(const sock_fprog* filter);

}  // namespace platform::child_programs
