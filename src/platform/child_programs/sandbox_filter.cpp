#include "platform/child_programs/sandbox_filter.h"

#include <fcntl.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace platform::child_programs {

namespace {

// The system calls refused outright; a name this libseccomp does not know
// is left out (the kernel it was built for has no such call either, or it
// is listed by number below).
constexpr int kLargestProgramBytes = 1 << 20;

constexpr const char* kRefused[] = {
    "socket",
    "socketpair",
    "ptrace",
    "process_vm_readv",
    "process_vm_writev",
    "unshare",
    "setns",
    "mount",
    "umount2",
    "pivot_root",
    "move_mount",
    "open_tree",
    "fsopen",
    "fsconfig",
    "fsmount",
    "fspick",
    "mount_setattr",
    "bpf",
    "io_uring_setup",
    "io_uring_enter",
    "io_uring_register",
    "keyctl",
    "add_key",
    "request_key",
    "userfaultfd",
    "perf_event_open",
    "open_tree_attr",
    "kexec_load",
    "kexec_file_load",
    "init_module",
    "finit_module",
    "delete_module",
    "swapon",
    "swapoff",
    "reboot",
    "acct",
    "chroot",
    "name_to_handle_at",
    "open_by_handle_at",
    "lookup_dcookie",
};

// Changes of a file's mode, owner, times and extended attributes: done as
// nothing, reported as done.
constexpr const char* kQuietlyIgnored[] = {
    "chmod",     "fchmod",    "fchmodat",    "chown",        "fchown",       "lchown",
    "fchownat",  "utime",     "utimes",      "futimesat",    "utimensat",    "setxattr",
    "lsetxattr", "fsetxattr", "removexattr", "lremovexattr", "fremovexattr",
};
// Newer calls of the same kinds, by their x86-64 number where this
// libseccomp predates them: fchmodat2, setxattrat, removexattrat.
constexpr int kQuietlyIgnoredNumbers[] = {452, 463, 466};

constexpr unsigned long long kNamespaceFlags[] = {CLONE_NEWNS,   CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC,
                                                  CLONE_NEWUSER, CLONE_NEWPID,    CLONE_NEWNET};

bool Build(scmp_filter_ctx filter) {
  bool built = seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 0) == 0;
  // A binary tree of the call numbers: the kernel walks the program for
  // every call number when each child loads it, to cache what is always
  // allowed, and a linear list made that walk the largest cost of a start.
  built &= seccomp_attr_set(filter, SCMP_FLTATR_CTL_OPTIMIZE, 2) == 0;
  for (const char* name : kRefused) {
    const int call = seccomp_syscall_resolve_name(name);
    if (call != __NR_SCMP_ERROR) built &= seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), call, 0) == 0;
  }
  for (const char* name : kQuietlyIgnored) {
    const int call = seccomp_syscall_resolve_name(name);
    if (call != __NR_SCMP_ERROR) built &= seccomp_rule_add(filter, SCMP_ACT_ERRNO(0), call, 0) == 0;
  }
#if defined(__x86_64__)
  for (const int call : kQuietlyIgnoredNumbers) {
    seccomp_rule_add(filter, SCMP_ACT_ERRNO(0), call, 0);  // known to this libseccomp by name or not
  }
#endif
  built &= seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
  for (const unsigned long long flag : kNamespaceFlags) {
    built &= seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                              SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag)) == 0;
  }
  for (const unsigned long long request :
       {static_cast<unsigned long long>(TIOCSTI), static_cast<unsigned long long>(TIOCLINUX)}) {
    built &= seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ioctl), 1,
                              SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFull, request)) == 0;
  }
  return built;
}

// The BPF program libseccomp writes for the filter, read back through a
// pipe (a pipe, unlike a file, is not bound by the file size limit).
std::vector<sock_filter> Export(scmp_filter_ctx filter) {
  std::vector<sock_filter> program;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return program;
  fcntl(ends[1], F_SETPIPE_SZ, kLargestProgramBytes);
  std::string bytes;
  if (seccomp_export_bpf(filter, ends[1]) == 0) {
    close(ends[1]);
    char buffer[4096];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof(buffer))) > 0;)
      bytes.append(buffer, static_cast<std::size_t>(got));
  } else {
    close(ends[1]);
  }
  close(ends[0]);
  if (!bytes.empty() && bytes.size() % sizeof(sock_filter) == 0) {
    program.resize(bytes.size() / sizeof(sock_filter));
    std::memcpy(program.data(), bytes.data(), bytes.size());
  }
  return program;
}

}  // namespace

const sock_fprog* ChildFilter() {
  static std::vector<sock_filter> program;
  static sock_fprog compiled{};
  static const bool made = [] {
    const scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (filter == nullptr) return false;
    if (Build(filter)) program = Export(filter);
    seccomp_release(filter);
    compiled = {static_cast<unsigned short>(program.size()), program.data()};
    return !program.empty();
  }();
  return made ? &compiled : nullptr;
}

bool EnterChildFilter(const sock_fprog* filter) {
  return filter != nullptr && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, filter, 0, 0) == 0;
}

}  // namespace platform::child_programs
