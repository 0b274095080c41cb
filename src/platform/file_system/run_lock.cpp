#include "platform/file_system/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/file_system/file_handles.h"
#include "platform/file_system/host_names.h"
#include "platform/process/setting_values.h"
#include "platform/process/stop_signals.h"
#include "platform/terminal/terminal.h"

namespace platform::file_system {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(200);
// A directory replaced again and again while we wait is given up on.
constexpr int kMostDirectoryAttempts = 8;

unsigned LockWaitSeconds = 3600;

struct HeldDirectory {
  int descriptor = -1;
  dev_t device = 0;
  ino_t inode = 0;
};

HeldDirectory Held;

// Sleeps one poll interval; a signal cuts it short, and a stop request
// ends the program here.
void PollPause() {
  process::ExitIfInterrupted();
  timespec pause{0, std::chrono::duration_cast<std::chrono::nanoseconds>(kPollInterval).count()};
  nanosleep(&pause, nullptr);
  process::ExitIfInterrupted();
}

LockOutcome TakeLock(int descriptor, LockWaitNotice notice) {
  if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) return LockOutcome::Held;
  if (errno != EWOULDBLOCK && errno != EINTR) return LockOutcome::Failed;
  if (LockWaitSeconds == 0) return LockOutcome::TimedOut;
  if (notice != nullptr) notice();
  // What the run said so far is out before it waits, however long.
  terminal::FlushStandardOutput();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(LockWaitSeconds);
  for (;;) {
    PollPause();
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) return LockOutcome::Held;
    if (errno != EWOULDBLOCK && errno != EINTR) return LockOutcome::Failed;
    if (std::chrono::steady_clock::now() >= deadline) return LockOutcome::TimedOut;
  }
}

bool HostDirectoryOf(std::string_view dosPath, std::string& hostPath) {
  file_system::DosPath canonical;
  return file_system::CanonicalizePath(dosPath, canonical) == kNoError &&
         file_system::ResolveExisting(canonical, hostPath) == kNoError;
}

bool IsHeld(const struct stat& info) {
  return Held.descriptor >= 0 && Held.device == info.st_dev && Held.inode == info.st_ino;
}

void Keep(int descriptor, const struct stat& info) {
  if (Held.descriptor >= 0) close(Held.descriptor);
  Held = {descriptor, info.st_dev, info.st_ino};
}

int OpenDirectory(const std::string& hostPath) {
  return open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

bool ConfigureLockWait(std::string& problem) {
  const char* setting = std::getenv("LUMVEK_LOCK_SECONDS");
  std::uint64_t seconds = LockWaitSeconds;
  if (setting != nullptr && !process::ReadSettingNumber("LUMVEK_LOCK_SECONDS", setting, seconds, problem)) return false;
  LockWaitSeconds = static_cast<unsigned>(seconds);
  return true;
}

void SetLockWaitSeconds(unsigned seconds) {
  LockWaitSeconds = seconds;
}

LockOutcome LockOpenFile(file_system::FileHandle handle, LockWaitNotice notice) {
  const int descriptor = file_system::HostDescriptorOf(handle);
  if (descriptor < 0) return LockOutcome::Failed;
  return TakeLock(descriptor, notice);
}

LockOutcome LockDirectory(std::string_view dosPath, LockWaitNotice notice) {
  for (int attempt = 0; attempt < kMostDirectoryAttempts; ++attempt) {
    std::string hostPath;
    if (!HostDirectoryOf(dosPath, hostPath)) return LockOutcome::Gone;
    struct stat now;
    if (lstat(hostPath.c_str(), &now) != 0 || !S_ISDIR(now.st_mode)) return LockOutcome::Gone;
    if (IsHeld(now)) return LockOutcome::Held;
    const int descriptor = OpenDirectory(hostPath);
    if (descriptor < 0) return LockOutcome::Gone;
    const LockOutcome outcome = TakeLock(descriptor, notice);
    struct stat locked;
    if (outcome != LockOutcome::Held || fstat(descriptor, &locked) != 0) {
      close(descriptor);
      return outcome == LockOutcome::Held ? LockOutcome::Failed : outcome;
    }
    // The run we waited for may have removed it, and another made it anew.
    if (lstat(hostPath.c_str(), &now) == 0 && now.st_dev == locked.st_dev && now.st_ino == locked.st_ino) {
      Keep(descriptor, locked);
      return LockOutcome::Held;
    }
    close(descriptor);
    notice = nullptr;  // said once
  }
  return LockOutcome::Gone;
}

bool HoldDirectoryLock(std::string_view dosPath) {
  std::string hostPath;
  struct stat info;
  if (!HostDirectoryOf(dosPath, hostPath) || lstat(hostPath.c_str(), &info) != 0) return true;
  if (IsHeld(info)) return true;
  const int descriptor = OpenDirectory(hostPath);
  if (descriptor < 0) return true;
  struct stat locked;
  if (flock(descriptor, LOCK_EX | LOCK_NB) == 0 && fstat(descriptor, &locked) == 0) {
    Keep(descriptor, locked);
    return true;
  }
  const bool heldElsewhere = errno == EWOULDBLOCK;
  close(descriptor);
  return !heldElsewhere;
}

bool MoveDirectoryLock(const struct stat& from, int descriptor) {
  struct stat to;
  if (!IsHeld(from) || fstat(descriptor, &to) != 0) return false;
  Keep(descriptor, to);
  return true;
}

}  // namespace platform::file_system
