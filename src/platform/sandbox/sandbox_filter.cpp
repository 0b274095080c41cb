#include "platform/sandbox/sandbox_filter.h"

#include <fcntl.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sandbox/sandbox_protocol.h"

namespace platform::sandbox {

namespace {

constexpr int kLargestProgramBytes = 1 << 20;

// The place of the child's own pid in the compiled program: no pid is this
// large, and no other value the filter compares with is this one.
constexpr unsigned kOwnPidMark = 0x5E1F5E1F;

// The calls allowed as they are; a name this libseccomp does not know is
// left out (the kernel it was built for has no such call either).
constexpr const char* kAllowed[] = {
    // The loader and the C library's start-up: the program's image, its
    // thread's set-up, the limits and randomness it reads, the end.
    "execve", "brk", "mmap", "munmap", "mprotect", "mremap", "madvise", "arch_prctl", "set_tid_address",
    "set_robust_list", "rseq", "getrandom", "exit", "exit_group", "uname", "futex",
    // Files: the archive (read, seek), the members written into the work
    // folder with their folders, the time zone and the names looked at.
    "read", "write", "readv", "writev", "pread64", "pwrite64", "lseek", "open", "openat", "creat", "close",
    "close_range", "stat", "fstat", "lstat", "newfstatat", "statx", "access", "faccessat", "faccessat2", "getdents64",
    "getdents", "mkdir", "mkdirat", "rmdir", "unlink", "unlinkat", "rename", "renameat", "renameat2", "ftruncate",
    "truncate", "fsync", "fdatasync", "readlink", "readlinkat", "getcwd", "chdir", "fchdir", "umask", "dup", "dup2",
    "dup3", "pipe", "pipe2", "fadvise64", "statfs", "fstatfs",
    // Time, read only, and waiting.
    "clock_gettime", "clock_getres", "gettimeofday", "time", "nanosleep", "clock_nanosleep", "sched_yield", "poll",
    "ppoll", "select", "pselect6",
    // Its own signal handling and its own ids, read only.
    "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "rt_sigsuspend", "sigaltstack", "getpid", "getppid", "gettid",
    "getuid", "geteuid", "getgid", "getegid", "getgroups", "getresuid", "getresgid", "getpgrp", "capget",
    // A sysop's script: commands started and waited for (children only).
    "fork", "vfork", "wait4", "waitid"};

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

// Calls that name a process by their first argument: allowed for the
// caller itself (0 stands for it where the call knows that).
constexpr const char* kOwnProcessOnly[] = {"kill", "tgkill", "tkill"};
constexpr const char* kOwnProcessOrZero[] = {"prlimit64", "sched_getaffinity", "getpgid", "getsid"};

// prctl only to read its own state: the bounding set, no_new_privs, the
// seccomp mode (capget, the same for its capabilities, is allowed as it
// is: it reads and changes nothing).
constexpr unsigned long long kPrctls[] = {PR_CAPBSET_READ, PR_GET_NO_NEW_PRIVS, PR_GET_SECCOMP};

// The terminal questions: isatty (TCGETS) and the window's size. The
// tools' standard streams are /dev/null, which answers neither.
constexpr unsigned long long kIoctls[] = {TCGETS, TIOCGWINSZ};
// fcntl for a descriptor's flags and copies; no locks, leases, owners or
// notifications.
constexpr unsigned long long kFcntls[] = {F_DUPFD, F_DUPFD_CLOEXEC, F_GETFD, F_SETFD, F_GETFL, F_SETFL};

constexpr unsigned long long kNamespaceFlags =
    CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;

bool Allow(scmp_filter_ctx filter, const char* name) {
  const int call = seccomp_syscall_resolve_name(name);
  return call == __NR_SCMP_ERROR || seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
}

// Spelt out: the SCMP_A0 form of an equality leaves the second datum to the
// compiler, which clang warns about.
scmp_arg_cmp ArgumentEquals(unsigned argument, unsigned long long value) {
  return scmp_arg_cmp{argument, SCMP_CMP_EQ, value, 0};
}

bool AllowWhenFirst(scmp_filter_ctx filter, const char* name, unsigned long long value) {
  const int call = seccomp_syscall_resolve_name(name);
  return call == __NR_SCMP_ERROR || seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, ArgumentEquals(0, value)) == 0;
}

// The slot keeper's additions, which its children inherit: its sockets
// to the helper and the program (a child holds no socket and cannot make one), the end of
// what a child left (kill of -1, confined by the slot's pid namespace to
// the child's own processes), and the child's own Landlock domain (which
// can only narrow what the caller may: no child can make a ruleset).
constexpr const char* kKeeperOnly[] = {"landlock_restrict_self"};
constexpr unsigned long long kKeeperPrctls[] = {PR_SET_NO_NEW_PRIVS};

bool BuildKeeperPart(scmp_filter_ctx filter) {
  bool built = true;
  for (const char* name : kKeeperOnly) built &= Allow(filter, name);
  for (const char* name : kOwnProcessOnly) built &= Allow(filter, name);
  built &= AllowWhenFirst(filter, "recvmsg", kKeeperSocket);
  for (const int socket : {kKeeperSocket, kKeeperReports}) built &= AllowWhenFirst(filter, "sendmsg", socket);
  for (const unsigned long long option : kKeeperPrctls) {
    built &= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1, ArgumentEquals(0, option)) == 0;
  }
  return built;
}

bool Build(scmp_filter_ctx filter, bool keeper) {
  bool built = seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 0) == 0;
  // A binary tree of the call numbers: the kernel walks the program for
  // every call number when each child loads it, to cache what is always
  // allowed, and a linear list made that walk the largest cost of a start.
  built &= seccomp_attr_set(filter, SCMP_FLTATR_CTL_OPTIMIZE, 2) == 0;
  for (const char* name : kAllowed) built &= Allow(filter, name);
  for (const char* name : kQuietlyIgnored) {
    const int call = seccomp_syscall_resolve_name(name);
    if (call != __NR_SCMP_ERROR) built &= seccomp_rule_add(filter, SCMP_ACT_ERRNO(0), call, 0) == 0;
  }
#if defined(__x86_64__)
  for (const int call : kQuietlyIgnoredNumbers) {
    seccomp_rule_add(filter, SCMP_ACT_ERRNO(0), call, 0);  // known to this libseccomp by name or not
  }
#endif
  if (keeper) {
    // The keeper's children share its pid namespace: a pid of their own
    // is no constant, so the namespace confines their signals, and a call
    // that names a process may name only the caller as 0.
    built &= BuildKeeperPart(filter);
    for (const char* name : kOwnProcessOrZero) built &= AllowWhenFirst(filter, name, 0);
  } else {
    for (const char* name : kOwnProcessOnly) built &= AllowWhenFirst(filter, name, kOwnPidMark);
    for (const char* name : kOwnProcessOrZero) {
      built &= AllowWhenFirst(filter, name, kOwnPidMark) && AllowWhenFirst(filter, name, 0);
    }
  }
  built &= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                            SCMP_A0(SCMP_CMP_MASKED_EQ, kNamespaceFlags, 0)) == 0;
  for (const unsigned long long request : kIoctls) {
    built &= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(ioctl), 1,
                              SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFull, request)) == 0;
  }
  for (const unsigned long long option : kPrctls) {
    built &= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1, ArgumentEquals(0, option)) == 0;
  }
  for (const unsigned long long command : kFcntls) {
    built &= seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1, ArgumentEquals(1, command)) == 0;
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

bool IsOwnPidPlace(const sock_filter& instruction) {
  return instruction.code == (BPF_JMP | BPF_JEQ | BPF_K) && instruction.k == kOwnPidMark;
}

// A compiled filter kept for the process: `ownPid` when it must hold the
// place of the caller's pid.
struct Compiled {
  std::vector<sock_filter> program;
  sock_fprog filter{};
  bool made = false;
};

Compiled Compile(std::uint32_t fallback, bool (*build)(scmp_filter_ctx), bool ownPid) {
  Compiled compiled;
  const scmp_filter_ctx filter = seccomp_init(fallback);
  if (filter == nullptr) return compiled;
  if (build(filter)) compiled.program = Export(filter);
  seccomp_release(filter);
  bool placed = false;
  for (const sock_filter& instruction : compiled.program) placed |= IsOwnPidPlace(instruction);
  if ((ownPid && !placed) || compiled.program.size() > BPF_MAXINSNS) compiled.program.clear();
  compiled.made = !compiled.program.empty();
  return compiled;
}

const sock_fprog* Kept(Compiled& compiled) {
  compiled.filter = {static_cast<unsigned short>(compiled.program.size()), compiled.program.data()};
  return compiled.made ? &compiled.filter : nullptr;
}

}  // namespace

const sock_fprog* ChildFilter() {
  static Compiled compiled = Compile(
      SCMP_ACT_ERRNO(ENOSYS), [](scmp_filter_ctx filter) { return Build(filter, false); }, true);
  return Kept(compiled);
}

const sock_fprog* KeeperFilter() {
  static Compiled compiled = Compile(
      SCMP_ACT_ERRNO(ENOSYS), [](scmp_filter_ctx filter) { return Build(filter, true); }, false);
  return Kept(compiled);
}

bool EnterChildFilter(const sock_fprog* filter) {
  if (filter == nullptr || filter->len > BPF_MAXINSNS) return false;
  // The child's own copy: the one in memory is shared with the parent
  // until the exec.
  sock_filter own[BPF_MAXINSNS];
  const unsigned self = static_cast<unsigned>(syscall(SYS_getpid));
  for (unsigned short i = 0; i < filter->len; ++i) {
    own[i] = filter->filter[i];
    if (IsOwnPidPlace(own[i])) own[i].k = self;
  }
  const sock_fprog entered{filter->len, own};
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &entered, 0, 0) == 0;
}

}  // namespace platform::sandbox
