#include "platform/result_store/result_key.h"

#include <sys/stat.h>
#include <sys/vfs.h>

#include <ctime>
#include <map>

#include "platform/child_start/child_confinement.h"
#include "platform/child_start/child_process.h"
#include "platform/file_system/directory_cache.h"
#include "platform/sandbox/extraction_bounds.h"
#include "platform/sandbox/sandbox_helper.h"

namespace platform::result_store {

namespace {

constexpr std::int64_t kNanoseconds = 1000000000;
constexpr std::int64_t kFatSuperMagic = 0x4d44;  // MSDOS_SUPER_MAGIC
constexpr std::int64_t kWholeSecondsTick = 2 * kNanoseconds;
// The form of the key; a program that chooses descriptions otherwise
// gives it a new number, so no result of an older rule is used.
constexpr std::string_view kKeyForm = "lumvek result 1";

std::int64_t CoarseClockStep() {
  static const std::int64_t step = [] {
    timespec resolution{};
    if (clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0) return std::int64_t{10000000};
    return file_system::Nanoseconds(resolution);
  }();
  return step;
}

// statfs once per device: the type does not change under a run.
std::int64_t FileSystemTypeOf(const std::string& hostPath, std::uint64_t device) {
  static std::map<std::uint64_t, std::int64_t> known;
  const auto found = known.find(device);
  if (found != known.end()) return found->second;
  struct statfs info {};
  const std::int64_t type = statfs(hostPath.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.f_type) : 0;
  known.emplace(device, type);
  return type;
}

}  // namespace

void LookAtArchive(const std::string& hostPath, std::string_view dosPath, ArchiveState& state) {
  state = {};
  file_system::EntryStatus status;
  std::int64_t lookedAt = 0;
  if (!file_system::FindFreshStatus(hostPath, status, lookedAt)) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    lookedAt = file_system::Nanoseconds(now);
    struct stat info;
    if (stat(hostPath.c_str(), &info) != 0) return;
    status = file_system::StatusOfHost(info);
  }
  if (!S_ISREG(status.mode)) return;
  state.known = true;
  state.hostPath = hostPath;
  state.dosPath = std::string(dosPath);
  state.device = status.device;
  state.inode = status.inode;
  state.size = status.size;
  state.modified = status.modified;
  state.changed = status.changed;
  state.lookedAt = lookedAt;
  state.tick =
      TimestampTick(FileSystemTypeOf(hostPath, state.device), state.modified, state.changed, CoarseClockStep());
}

std::int64_t TimestampTick(std::int64_t fileSystemType, std::int64_t modified, std::int64_t changed,
                           std::int64_t coarseStep) {
  if (fileSystemType == kFatSuperMagic) return kWholeSecondsTick;
  if (modified % kNanoseconds == 0 && changed % kNanoseconds == 0) return kWholeSecondsTick;
  return 2 * coarseStep;
}

bool SameArchiveState(const ArchiveState& kept, const ArchiveState& now) {
  return kept.known && now.known && kept.hostPath == now.hostPath && kept.dosPath == now.dosPath &&
         kept.device == now.device && kept.inode == now.inode && kept.size == now.size &&
         kept.modified == now.modified && kept.changed == now.changed;
}

bool IsRacilyClean(const ArchiveState& state) {
  const std::int64_t latest = state.modified > state.changed ? state.modified : state.changed;
  return latest > state.lookedAt - state.tick;
}

std::string SandboxMode() {
  const int abi = child_start::LandlockAbi();
  const child_start::ChildLimits limits = child_start::CurrentChildLimits();
  return std::string(sandbox::PlannedSandboxModeName()) +
         (abi > 0 ? " landlock-" + std::to_string(abi) : " no-landlock") + " " + sandbox::ExtractionBoundsName() +
         " memory-" + std::to_string(limits.memoryBytes) + " processes-" + std::to_string(limits.processes);
}

std::string ResultContext(std::string_view extractorIdentity, std::uint64_t fileBytes, std::string_view sandboxMode) {
  std::string context(kKeyForm);
  context += "\ncap ";
  context += std::to_string(fileBytes);
  context += "\nsandbox ";
  context += sandboxMode;
  context += "\n";
  context += extractorIdentity;
  return context;
}

std::string TypeContext() {
  return std::string(kKeyForm) + "\ntype by content";
}

}  // namespace platform::result_store
