#include "platform/sandbox/child_launch.h"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/child_start/child_confinement.h"
#include "platform/child_start/child_wait.h"
#include "platform/sandbox/sandbox_filter.h"
#include "platform/sandbox/sandbox_protocol.h"

namespace platform::sandbox {

namespace {

constexpr const char* kChildPath = "PATH=/usr/local/bin:/usr/bin:/bin";

void CloseAllFrom(int first) {
  if (syscall(SYS_close_range, first, ~0u, 0) == 0) return;
  for (int descriptor = first; descriptor < 1024; ++descriptor) close(descriptor);
}

[[noreturn]] void GiveUp(ChildLaunch& launch, int error) {
  launch.error = error != 0 ? error : EACCES;
  _exit(127);
}

bool SetLimits(const ChildLaunch& launch) {
  const bool grouped = launch.cgroup >= 0 || launch.grouped;
  const rlim_t memory = grouped ? launch.memoryBesideCgroup : launch.memoryBytes;
  const rlim_t count = grouped ? launch.processesBesideCgroup : launch.processes;
  const rlimit size{launch.fileBytes, launch.fileBytes};
  const rlimit none{0, 0};
  const rlimit space{memory, memory};
  const rlimit processes{count, count};
  return setrlimit(RLIMIT_FSIZE, &size) == 0 && setrlimit(RLIMIT_CORE, &none) == 0 &&
         setrlimit(RLIMIT_AS, &space) == 0 && setrlimit(RLIMIT_NPROC, &processes) == 0;
}

bool TakeDescriptors(const ChildLaunch& launch) {
  if (dup2(launch.null, STDIN_FILENO) < 0 || dup2(launch.null, STDOUT_FILENO) < 0 ||
      dup2(launch.null, STDERR_FILENO) < 0) {
    return false;
  }
  if (launch.archive >= 0) return dup2(launch.archive, kSandboxArchiveDescriptor) >= 0;
  close(kSandboxArchiveDescriptor);
  return true;
}

int LaunchMain(void* argument) {
  ChildLaunch& launch = *static_cast<ChildLaunch*>(argument);
  // Into the slot's cgroup first: all the child starts shares its bounds.
  if (launch.cgroup >= 0 && write(launch.cgroup, "0", 1) != 1) GiveUp(launch, errno);
  if (launch.prepare != nullptr) {
    if (const int error = launch.prepare(launch.context); error != 0) GiveUp(launch, error);
  }
  errno = 0;
  if (!TakeDescriptors(launch) || chdir(launch.directory) != 0 || !SetLimits(launch) ||
      prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      (launch.ruleset >= 0 && !child_start::RestrictSelf(launch.ruleset)) ||
      (launch.filter != nullptr && !EnterChildFilter(launch.filter))) {
    GiveUp(launch, errno);
  }
  CloseAllFrom(kSandboxArchiveDescriptor + 1);
  sigset_t open;
  sigemptyset(&open);
  sigprocmask(SIG_SETMASK, &open, nullptr);
  execve(launch.program, launch.argv, launch.environment);
  GiveUp(launch, errno);
}

}  // namespace

void MakeChildEnvironment(const std::string& directory, ChildEnvironment& environment) {
  environment.variables = {kChildPath, "HOME=" + directory, "TMPDIR=" + directory, "LC_ALL=C"};
  environment.pointers.clear();
  for (std::string& variable : environment.variables) environment.pointers.push_back(variable.data());
  environment.pointers.push_back(nullptr);
}

pid_t LaunchChild(ChildLaunch& launch, char* stackTop, int namespaces, int* pidfd, bool pidfdOptional, int& error) {
  static bool pidfds = true;
  const int flags = CLONE_VM | CLONE_VFORK | namespaces | SIGCHLD;
  launch.error = 0;
  if (pidfd != nullptr) *pidfd = -1;
  const bool askPidfd = pidfd != nullptr && (pidfds || !pidfdOptional);
  pid_t child = askPidfd ? clone(LaunchMain, stackTop, flags | CLONE_PIDFD, &launch, pidfd)
                         : clone(LaunchMain, stackTop, flags, &launch);
  if (child < 0 && askPidfd && pidfdOptional && errno == EINVAL) {
    pidfds = false;  // a kernel before 5.2
    *pidfd = -1;
    child = clone(LaunchMain, stackTop, flags, &launch);
  }
  if (child < 0) {
    error = errno;
    return -1;
  }
  if (launch.error == 0) return child;
  error = launch.error;
  child_start::ReapChild(child, __WALL);
  if (pidfd != nullptr && *pidfd >= 0) close(*pidfd);
  if (pidfd != nullptr) *pidfd = -1;
  return -1;
}

}  // namespace platform::sandbox
