#include "platform/child_start/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "platform/child_start/child_wait.h"
#include "platform/dos_types.h"
#include "platform/process/setting_values.h"
#include "platform/process/stop_signals.h"

namespace platform::child_start {

namespace {

ChildLimits Limits;
unsigned Jobs = 1;

// A bomb of many members each under the file cap: the files beneath the
// work directory may come to this many caps in all, looked at this often.
constexpr std::uint64_t kCapsBeneathWorkDirectory = 4;
constexpr long kLookEveryNanoseconds = 50'000'000;
constexpr int kDeepestLookedLevel = 32;

bool ReadNumber(const char* name, std::uint64_t& value, std::string& problem) {
  const char* setting = std::getenv(name);
  return setting == nullptr || process::ReadSettingNumber(name, setting, value, problem);
}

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

// Time left until the deadline, zero once it has passed.
timespec Remaining(const timespec& deadline) {
  const timespec now = MonotonicNow();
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
  return ReapChild(child);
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

timespec MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

timespec DeadlineAfter(unsigned seconds) {
  timespec deadline = MonotonicNow();
  deadline.tv_sec += seconds;
  return deadline;
}

int WaitForChildGroup(pid_t child, int pidfd, const timespec& deadline, const std::string& workDirectory) {
  HeldSignals held;
  HoldSignals(held, pidfd >= 0);
  const int status = WaitForChild(child, pidfd, deadline, held, workDirectory);
  ReleaseSignals(held);
  return status;
}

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

bool ChildrenDropRoot() {
  // The program's own user does not change: asked once per process (a
  // fork asks again, its child may change user before it starts anything).
  static int known = -1;
  static const bool forkForgets = pthread_atfork(nullptr, nullptr, [] { known = -1; }) == 0;
  if (known < 0 || !forkForgets) known = geteuid() == 0 ? 1 : 0;
  return known == 1;
}

bool ReachedFileCap(const std::string& workDirectory) {
  const int directory = open(workDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return directory >= 0 && HoldsFileOf(directory, Limits.fileBytes, 0);
}

}  // namespace platform::child_start
