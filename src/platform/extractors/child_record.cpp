#include "platform/extractors/child_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <map>

#include "platform/child_start/child_confinement.h"
#include "platform/child_start/child_process.h"
#include "platform/sandbox/sandbox_copy_out.h"
#include "platform/sandbox/sandbox_helper.h"

namespace platform::extractors {

namespace {

struct Pending {
  std::string tool;
  std::size_t patterns = 0;
  timespec start{};
};

std::map<int, Pending> Starting;
ChildRecord Last;
bool Recording = false;

// A regular file the file cap stopped: as long as the cap allows.
bool HoldsFileAtCap(const std::string& hostDirectory) {
  DIR* folder = opendir(hostDirectory.c_str());
  if (folder == nullptr) return false;
  const std::uint64_t cap = child_start::CurrentChildLimits().fileBytes;
  bool found = false;
  while (const dirent* entry = readdir(folder)) {
    struct stat info;
    if (fstatat(dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) >= cap) {
      found = true;
      break;
    }
  }
  closedir(folder);
  return found;
}

double SecondsSince(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

}  // namespace

void ForgetLastChild() {
  Last = {};
}

const ChildRecord& LastChild() {
  return Last;
}

void NoteChildStart(int slot, const std::string& tool, std::size_t patterns) {
  Pending& pending = Starting[slot];
  pending.tool = tool;
  pending.patterns = patterns;
  clock_gettime(CLOCK_MONOTONIC, &pending.start);
}

void SetChildRecording(bool on) {
  Recording = on;
}

void NoteChildTaken(int slot, std::uint16_t result, bool started, const std::string& hostDirectory) {
  Last = {};
  if (!Recording) {
    Starting.erase(slot);
    return;
  }
  Last.present = true;
  Last.started = started;
  Last.result = result;
  const auto found = Starting.find(slot);
  if (found != Starting.end()) {
    Last.tool = found->second.tool;
    Last.patterns = found->second.patterns;
    if (started) Last.seconds = SecondsSince(found->second.start);
    Starting.erase(found);
  }
  if (started) {
    bool atCap = false;
    Last.reachedCap = sandbox::HoldsHandedBack(slot, child_start::CurrentChildLimits().fileBytes, atCap)
                          ? atCap
                          : HoldsFileAtCap(hostDirectory);
  }
}

std::string ConfinementInUse() {
  const std::string mode = sandbox::SandboxModeName();
  return mode == "fallback" && child_start::LandlockAbi() == 0 ? "fallback without Landlock" : mode;
}

}  // namespace platform::extractors
