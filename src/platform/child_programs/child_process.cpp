#include "platform/child_programs/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string_view>

#include "platform/child_programs/extraction_bounds.h"
#include "platform/child_programs/sandbox_copy_out.h"
#include "platform/child_programs/sandbox_fallback.h"
#include "platform/child_programs/sandbox_filter.h"
#include "platform/child_programs/sandbox_helper.h"
#include "platform/child_programs/sandbox_protocol.h"
#include "platform/child_programs/unprivileged_child.h"
#include "platform/dos_types.h"
#include "platform/process/setting_values.h"
#include "platform/process/startup.h"

namespace platform::child_programs {

namespace {

ChildLimits Limits;
unsigned Jobs = 1;

constexpr std::size_t kChildStackBytes = 256 * 1024;
constexpr const char* kChildPath = "PATH=/usr/local/bin:/usr/bin:/bin";
// A bomb of many members each under the file cap: the files beneath the
// work directory may come to this many caps in all, looked at this often.
constexpr std::uint64_t kCapsBeneathWorkDirectory = 4;
constexpr long kLookEveryNanoseconds = 50'000'000;
constexpr int kDeepestLookedLevel = 32;
// Where a cgroup bounds the extraction, the limits a process still gets.
constexpr rlim_t kAddressSpaceBytes = 4ull << 30;
constexpr rlim_t kProcessesBesideCgroup = 4096;
// The children the program still waits for (the fallback ends any other
// child a child leaves).
std::set<pid_t> RunningPids;

bool ReadNumber(const char* name, std::uint64_t& value, std::string& problem) {
  const char* setting = std::getenv(name);
  return setting == nullptr || process::ReadSettingNumber(name, setting, value, problem);
}

// What the child routine needs, laid out by the parent: the child shares
// its memory until the exec.
struct ChildStart {
  const char* program;
  char* const* argv;
  char* const* environment;
  const char* directory;
  int nullDescriptor;
  int archive;        // for descriptor 3, -1 for none
  bool unprivileged;  // becomes nobody (the program runs as root)
  int ruleset;
  rlim_t fileBytes;
  int cgroup;          // its slot's cgroup.procs, -1 for none
  rlim_t memoryBytes;  // without a cgroup: RLIMIT_AS
  rlim_t processes;    // without a cgroup: RLIMIT_NPROC
  pid_t parent;        // the program: the child ends when it does
  const sock_fprog* filter;
  int error;  // set by the child when it cannot exec
};

void CloseAllFrom(int first) {
  if (syscall(SYS_close_range, first, ~0u, 0) == 0) return;
  for (int descriptor = first; descriptor < 1024; ++descriptor) close(descriptor);
}

int ChildMain(void* argument) {
  ChildStart& start = *static_cast<ChildStart*>(argument);
  struct sigaction ordinary {};
  ordinary.sa_handler = SIG_DFL;
  sigemptyset(&ordinary.sa_mask);
  for (int signal : process::kStopSignals) sigaction(signal, &ordinary, nullptr);
  for (int signal : {SIGCHLD, SIGPIPE, SIGXFSZ}) sigaction(signal, &ordinary, nullptr);
  // A program killed outright (SIGKILL) cannot end its child: the kernel
  // does, so no extractor spins on unwatched once its time limit has no
  // one to enforce it.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || getppid() != start.parent) _exit(127);
  if (start.cgroup >= 0 && write(start.cgroup, "0", 1) != 1) {
    start.error = errno != 0 ? errno : EACCES;
    _exit(127);
  }
  // Nobody, with no capability and nothing in the bounding set; then
  // PR_SET_PDEATHSIG again, which the change of ids clears.
  if (start.unprivileged &&
      (!DropRoot() || prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || getppid() != start.parent)) {
    start.error = errno != 0 ? errno : EPERM;
    _exit(127);
  }
  const bool grouped = start.cgroup >= 0;
  const rlimit size{start.fileBytes, start.fileBytes};
  const rlimit noCore{0, 0};
  const rlimit space =
      grouped ? rlimit{kAddressSpaceBytes, kAddressSpaceBytes} : rlimit{start.memoryBytes, start.memoryBytes};
  const rlimit processes =
      grouped ? rlimit{kProcessesBesideCgroup, kProcessesBesideCgroup} : rlimit{start.processes, start.processes};
  // A session of its own: no controlling terminal, and a group the wait
  // can end whole.
  if (setsid() < 0 || dup2(start.nullDescriptor, STDIN_FILENO) < 0 || dup2(start.nullDescriptor, STDOUT_FILENO) < 0 ||
      dup2(start.nullDescriptor, STDERR_FILENO) < 0 ||
      (start.archive >= 0 ? dup2(start.archive, kSandboxArchiveDescriptor) < 0
                          : (close(kSandboxArchiveDescriptor), false)) ||
      chdir(start.directory) != 0 || setrlimit(RLIMIT_FSIZE, &size) != 0 || setrlimit(RLIMIT_CORE, &noCore) != 0 ||
      setrlimit(RLIMIT_AS, &space) != 0 || setrlimit(RLIMIT_NPROC, &processes) != 0 ||
      prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || (start.ruleset >= 0 && !RestrictSelf(start.ruleset)) ||
      !EnterChildFilter(start.filter)) {
    start.error = errno != 0 ? errno : EACCES;
    _exit(127);
  }
  CloseAllFrom(kSandboxArchiveDescriptor + 1);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(start.program, start.argv, start.environment);
  start.error = errno;
  _exit(127);
}

// /dev/null for the child's standard streams, opened once. Above them, so
// that the child's dup2 always makes a copy without close-on-exec, even
// when the program runs without them.
int NullDescriptor() {
  static int null = -1;
  if (null >= 0) return null;
  const int opened = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (opened < 0) return -1;
  null = opened > STDERR_FILENO ? opened : fcntl(opened, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (null != opened) close(opened);
  return null;
}

// A descriptor the child keeps across its dup2 onto 0 to 3: above them.
int AboveArchiveSlot(int descriptor) {
  if (descriptor < 0 || descriptor > kSandboxArchiveDescriptor) return descriptor;
  const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, kSandboxArchiveDescriptor + 1);
  close(descriptor);
  return moved;
}

char* ChildStack() {
  static char* top = [] {
    void* stack =
        mmap(nullptr, kChildStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    return stack == MAP_FAILED ? nullptr : static_cast<char*>(stack) + kChildStackBytes;
  }();
  return top;
}

}  // namespace

DosError ChildStartError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return kFileNotFound;
    case ENOMEM:
    case E2BIG:
    case EAGAIN:
      return kInsufficientMemory;
    default:
      return kAccessDenied;
  }
}

std::uint16_t ChildReturnWord(int status) {
  if (WIFSIGNALED(status)) return static_cast<std::uint16_t>(0x0200 | (WTERMSIG(status) & 0xFF));
  return static_cast<std::uint16_t>(WEXITSTATUS(status) & 0xFF);
}

namespace {

void NoteChildEnd(int) {}

// The termination signals and SIGCHLD are held from before the look at
// the flag and let through only inside ppoll, so an interrupt cannot slip
// in between the look and the wait. A child with a pidfd wakes ppoll
// through it; SIGCHLD needs a handler only for a child without one (a
// kernel before 5.2).
struct HeldSignals {
  sigset_t previousMask;
  bool childHandled = false;
  struct sigaction previousChildAction;
};

void HoldSignals(HeldSignals& held, bool withPidfd) {
  sigset_t block;
  sigemptyset(&block);
  for (int signal : process::kStopSignals) sigaddset(&block, signal);
  sigaddset(&block, SIGCHLD);
  sigprocmask(SIG_BLOCK, &block, &held.previousMask);
  held.childHandled = !withPidfd;
  if (withPidfd) return;
  struct sigaction childEnd {};
  childEnd.sa_handler = NoteChildEnd;  // the default action would not wake ppoll
  sigemptyset(&childEnd.sa_mask);
  sigaction(SIGCHLD, &childEnd, &held.previousChildAction);
}

void ReleaseSignals(const HeldSignals& held) {
  if (held.childHandled) sigaction(SIGCHLD, &held.previousChildAction, nullptr);
  sigprocmask(SIG_SETMASK, &held.previousMask, nullptr);
}

timespec Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

// Time left until the deadline, zero once it has passed.
timespec Remaining(const timespec& deadline) {
  const timespec now = Now();
  long long nanoseconds =
      (deadline.tv_sec - now.tv_sec) * 1000000000ll + static_cast<long long>(deadline.tv_nsec - now.tv_nsec);
  if (nanoseconds < 0) nanoseconds = 0;
  return {static_cast<time_t>(nanoseconds / 1000000000ll), static_cast<long>(nanoseconds % 1000000000ll)};
}

// The disk space of the files beneath an open directory, links not
// followed; the directory is closed.
std::uint64_t BytesBeneath(int directory, int level) {
  DIR* listing = fdopendir(directory);
  if (listing == nullptr) {
    close(directory);
    return 0;
  }
  std::uint64_t bytes = 0;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    if (fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    bytes += static_cast<std::uint64_t>(info.st_blocks) * 512;
    if (S_ISDIR(info.st_mode) && level < kDeepestLookedLevel) {
      const int below = openat(dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (below >= 0) bytes += BytesBeneath(below, level + 1);
    }
  }
  closedir(listing);
  return bytes;
}

// Whether a regular file beneath an open directory holds `bytes` or more,
// links not followed; the directory is closed.
bool HoldsFileOf(int directory, std::uint64_t bytes, int level) {
  DIR* listing = fdopendir(directory);
  if (listing == nullptr) {
    close(directory);
    return false;
  }
  bool holds = false;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    if (fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) >= bytes) holds = true;
    if (!holds && S_ISDIR(info.st_mode) && level < kDeepestLookedLevel) {
      const int below = openat(dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (below >= 0) holds = HoldsFileOf(below, bytes, level + 1);
    }
    if (holds) break;
  }
  closedir(listing);
  return holds;
}

bool WorkDirectoryOverflows(const std::string& workDirectory) {
  const int directory = open(workDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory < 0) return false;
  return BytesBeneath(directory, 0) / kCapsBeneathWorkDirectory > Limits.fileBytes;
}

// Whether the child has ended, looked at without reaping it, so the
// group's number stays the child's while what it left running is ended.
bool HasEnded(pid_t child) {
  siginfo_t info{};
  const int looked = waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT);
  return (looked == 0 && info.si_pid == child) || (looked == -1 && errno == ECHILD);
}

int WaitForChild(pid_t child, int pidfd, const timespec& deadline, const HeldSignals& held,
                 const std::string& workDirectory) {
  sigset_t waiting = held.previousMask;
  for (int signal : process::kStopSignals) sigdelset(&waiting, signal);
  if (pidfd < 0) sigdelset(&waiting, SIGCHLD);
  bool terminated = false;
  bool killed = false;
  bool waited = false;
  for (;;) {
    if (!terminated && process::InterruptRequested()) {
      kill(-child, SIGTERM);
      terminated = true;
    }
    const timespec left = Remaining(deadline);
    if (!killed && left.tv_sec == 0 && left.tv_nsec == 0) {
      kill(-child, SIGKILL);
      killed = true;
    }
    if (pidfd < 0 && HasEnded(child)) break;
    // A child that ends at once (nearly every one) costs no look at the disk.
    if (!killed && waited && WorkDirectoryOverflows(workDirectory)) {
      kill(-child, SIGKILL);
      killed = true;
      continue;
    }
    timespec wait = left;
    if (wait.tv_sec > 0 || wait.tv_nsec > kLookEveryNanoseconds) wait = {0, kLookEveryNanoseconds};
    waited = true;
    if (pidfd >= 0) {
      // Readable once the child has ended; it stays unreaped till waitpid.
      pollfd end{pidfd, POLLIN, 0};
      const int ready = ppoll(&end, 1, killed ? nullptr : &wait, &waiting);
      if (ready > 0 || (ready < 0 && errno != EINTR && HasEnded(child))) break;
      continue;
    }
    ppoll(nullptr, 0, killed ? nullptr : &wait, &waiting);
  }
  kill(-child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
  }
  return status;
}

}  // namespace

bool ConfigureChildLimits(std::string& problem) {
  std::uint64_t seconds = Limits.seconds;
  std::uint64_t bytes = Limits.fileBytes;
  std::uint64_t jobs = Jobs;
  std::uint64_t memory = Limits.memoryBytes;
  std::uint64_t processes = Limits.processes;
  if (!ReadNumber("LUMVEK_EXTRACT_SECONDS", seconds, problem) || !ReadNumber("LUMVEK_EXTRACT_BYTES", bytes, problem) ||
      !ReadNumber("LUMVEK_EXTRACT_MEMORY", memory, problem) ||
      !ReadNumber("LUMVEK_EXTRACT_PROCESSES", processes, problem) || !ReadNumber("LUMVEK_JOBS", jobs, problem)) {
    return false;
  }
  Limits = {static_cast<unsigned>(seconds), bytes, memory, static_cast<unsigned>(processes)};
  Jobs = static_cast<unsigned>(jobs);
  return true;
}

void SetChildLimits(const ChildLimits& limits) {
  Limits = limits;
}

ChildLimits CurrentChildLimits() {
  return Limits;
}

unsigned ExtractorJobs() {
  return Jobs;
}

pid_t ProgramProcessId() {
  static pid_t known = 0;
  static const bool forkForgets = pthread_atfork(nullptr, nullptr, [] { known = 0; }) == 0;
  if (known == 0 || !forkForgets) known = getpid();
  return known;
}

DosError StartChild(const ChildCommand& command, RunningChild& running) {
  ForgetHandedBack(command.slot);
  if (SandboxActive()) return StartInSandbox(command, running);
  if (SandboxLost()) return kAccessDenied;
  std::vector<char*> argv;
  std::vector<std::string> words = command.argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  char* stack = ChildStack();
  if (stack == nullptr) return kInsufficientMemory;
  const sock_fprog* filter = ChildFilter();
  if (filter == nullptr) return kAccessDenied;
  // Run as root, the child runs as nobody and writes in a folder of its
  // own; its descriptions come out into the work directory after it.
  Confinement confinement = command.confinement;
  std::string program = command.program;
  const bool unprivileged = ChildrenDropRoot();
  int ownFolder = -1;
  if (unprivileged) {
    std::string copyFolder;
    program = UnprivilegedProgram(command.program, copyFolder);
    if (program.empty()) return kFileNotFound;
    if (!copyFolder.empty()) confinement.readDirectories.push_back(copyFolder);
    ownFolder = PrepareOwnFolder(command.slot, confinement.workDirectory);
    if (ownFolder < 0) return kAccessDenied;
  }
  const auto fail = [&](DosError error) {
    if (ownFolder >= 0) {
      EmptyOwnFolder(ownFolder);
      close(ownFolder);
    }
    return error;
  };
  std::vector<std::string> variables = {kChildPath, "HOME=" + confinement.workDirectory,
                                        "TMPDIR=" + confinement.workDirectory, "LC_ALL=C"};
  std::vector<char*> environment;
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  const int ruleset = AboveArchiveSlot(MakeLandlockRuleset(confinement));
  if (ruleset == kRulesetFailed) return fail(kAccessDenied);
  const int null = NullDescriptor();
  if (null < 0) {
    if (ruleset >= 0) close(ruleset);
    return fail(kAccessDenied);
  }
  // The fallback hands in even an unguarded one: its child reaches the
  // host's files as Landlock leaves them anyway.
  bool unguarded = false;
  const int archive = AboveArchiveSlot(ArchiveForChild(command, unguarded));
  ChildStart start{program.c_str(),
                   argv.data(),
                   environment.data(),
                   confinement.workDirectory.c_str(),
                   null,
                   archive,
                   unprivileged,
                   ruleset,
                   static_cast<rlim_t>(Limits.fileBytes),
                   SlotCgroup(command.slot, Limits.memoryBytes, Limits.processes),
                   static_cast<rlim_t>(Limits.memoryBytes),
                   static_cast<rlim_t>(Limits.processes),
                   ProgramProcessId(),
                   filter,
                   0};

  // The parent is held until the child has called exec (or ended), so the
  // one child stack serves every start and `start` is read back safely.
  static bool pidfds = true;
  int pidfd = -1;
  pid_t child = pidfds ? clone(ChildMain, stack, CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &start, &pidfd)
                       : clone(ChildMain, stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  if (child < 0 && pidfds && errno == EINVAL) {
    pidfds = false;  // a kernel before 5.2
    pidfd = -1;
    child = clone(ChildMain, stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  }
  const int cloneError = errno;
  if (ruleset >= 0) close(ruleset);
  if (archive >= 0) close(archive);
  if (child < 0) return fail(ChildStartError(cloneError));
  if (start.error != 0) {
    int status = 0;
    while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
    }
    if (pidfd >= 0) close(pidfd);
    return fail(ChildStartError(start.error));
  }
  running.pid = child;
  running.started = ProcessStartTime(child);
  RunningPids.insert(child);
  running.workDirectory = confinement.workDirectory;
  running.patterns = command.patterns;
  running.slot = command.slot;
  running.ownFolder = ownFolder;
  running.descriptionsTo = command.confinement.workDirectory;
  running.pidfd = pidfd;
  running.deadline = Now();
  running.deadline.tv_sec += Limits.seconds;
  return kNoError;
}

// After a child of the fallback: whatever it left goes too, and from a
// folder of its own only the descriptions of a child that ended by itself
// come out (one ended by a signal may have left a cut file).
static void EndWhatItLeft(const RunningChild& running, bool endedByItself) {
  RunningPids.erase(running.pid);
  if (running.started != 0) EndOrphans(running.started, RunningPids);
  if (running.ownFolder < 0) return;
  PassDescriptionsOn(running.slot, running.ownFolder, endedByItself, running.descriptionsTo, Limits.fileBytes,
                     running.patterns);
  EmptyOwnFolder(running.ownFolder);
  close(running.ownFolder);
}

std::uint16_t WaitChild(RunningChild& running) {
  if (running.sandboxed) return WaitInSandbox(running);
  if (running.pid <= 0) return kInvalidHandle;
  HeldSignals held;
  HoldSignals(held, running.pidfd >= 0);
  const int status = WaitForChild(running.pid, running.pidfd, running.deadline, held, running.workDirectory);
  ReleaseSignals(held);
  if (running.pidfd >= 0) close(running.pidfd);
  EndWhatItLeft(running, !WIFSIGNALED(status));
  running = {};
  return ChildReturnWord(status);
}

void EndChild(RunningChild& running) {
  if (running.sandboxed) {
    EndInSandbox(running);
    return;
  }
  if (running.pid <= 0) return;
  kill(-running.pid, SIGKILL);
  int status = 0;
  while (waitpid(running.pid, &status, 0) == -1 && errno == EINTR) {
  }
  if (running.pidfd >= 0) close(running.pidfd);
  EndWhatItLeft(running, false);
  running = {};
}

bool ReachedFileCap(const std::string& workDirectory, int slot) {
  // What a child handed back in memory is all it left.
  bool atCap = false;
  if (HoldsHandedBack(slot, Limits.fileBytes, atCap)) return atCap;
  const int directory = open(workDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return directory >= 0 && HoldsFileOf(directory, Limits.fileBytes, 0);
}

std::uint16_t RunChild(const ChildCommand& command) {
  RunningChild running;
  if (const DosError started = StartChild(command, running); started != kNoError) return started;
  return WaitChild(running);
}

}  // namespace platform::child_programs
