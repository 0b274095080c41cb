#include "platform/child_confinement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

// Debian bookworm's <linux/landlock.h> stops at ABI 2: the interface is
// declared here, as the kernel defines it.
#ifndef __NR_landlock_create_ruleset
#define __NR_landlock_create_ruleset 444
#endif
#ifndef __NR_landlock_add_rule
#define __NR_landlock_add_rule 445
#endif
#ifndef __NR_landlock_restrict_self
#define __NR_landlock_restrict_self 446
#endif

namespace platform {

namespace {

struct RulesetAttributes {
  std::uint64_t handledAccessFs;
  std::uint64_t handledAccessNet;  // ABI 4
  std::uint64_t scoped;            // ABI 6, left 0
};

struct __attribute__((packed)) PathBeneathAttributes {
  std::uint64_t allowedAccess;
  std::int32_t parentFd;
};

constexpr std::uint32_t kCreateRulesetVersion = 1u << 0;
constexpr int kRulePathBeneath = 1;

constexpr std::uint64_t kExecute = 1ull << 0;
constexpr std::uint64_t kWriteFile = 1ull << 1;
constexpr std::uint64_t kReadFile = 1ull << 2;
constexpr std::uint64_t kReadDir = 1ull << 3;
constexpr std::uint64_t kRemoveDir = 1ull << 4;
constexpr std::uint64_t kRemoveFile = 1ull << 5;
constexpr std::uint64_t kMakeDir = 1ull << 7;
constexpr std::uint64_t kMakeReg = 1ull << 8;
constexpr std::uint64_t kAbi1Rights = (1ull << 13) - 1;  // execute .. make_sym
constexpr std::uint64_t kRefer = 1ull << 13;             // ABI 2
constexpr std::uint64_t kTruncate = 1ull << 14;          // ABI 3
constexpr std::uint64_t kIoctlDev = 1ull << 15;          // ABI 5
constexpr std::uint64_t kBindTcp = 1ull << 0;            // ABI 4
constexpr std::uint64_t kConnectTcp = 1ull << 1;

constexpr const char* kSystemDirectories[] = {"/usr", "/lib", "/lib64", "/lib32", "/etc", "/bin", "/sbin"};

std::uint64_t HandledFsRights(int abi) {
  std::uint64_t rights = kAbi1Rights;
  if (abi >= 2) rights |= kRefer;
  if (abi >= 3) rights |= kTruncate;
  if (abi >= 5) rights |= kIoctlDev;
  return rights;
}

// Adds a rule for a path that exists; a missing one is simply not granted.
bool AddPathRule(int ruleset, const std::string& path, std::uint64_t rights, bool mustExist) {
  const int descriptor = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (descriptor < 0) return !mustExist;
  struct stat info;
  if (fstat(descriptor, &info) != 0) {
    close(descriptor);
    return false;
  }
  // A file takes only the rights that concern files.
  if (!S_ISDIR(info.st_mode)) rights &= kExecute | kWriteFile | kReadFile | kTruncate | kIoctlDev;
  PathBeneathAttributes rule{rights, descriptor};
  const long added = syscall(__NR_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0);
  close(descriptor);
  return added == 0;
}

}  // namespace

int LandlockAbi() {
  static const int abi = [] {
    const long version = syscall(__NR_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
    return version < 0 ? 0 : static_cast<int>(version);
  }();
  return abi;
}

int MakeLandlockRuleset(const Confinement& confinement) {
  const int abi = LandlockAbi();
  if (abi <= 0) return kNoLandlock;
  const std::uint64_t handled = HandledFsRights(abi);
  RulesetAttributes attributes{handled, abi >= 4 ? (kBindTcp | kConnectTcp) : 0, 0};
  const long made = syscall(__NR_landlock_create_ruleset, &attributes, sizeof(attributes), 0);
  if (made < 0) return kNoLandlock;
  // Above the standard streams, which the child replaces before it enters
  // the ruleset (a program started without stdin would get 0 here).
  const int ruleset = fcntl(static_cast<int>(made), F_DUPFD_CLOEXEC, 3);
  close(static_cast<int>(made));
  if (ruleset < 0) return kRulesetFailed;

  const std::uint64_t read = (kReadFile | kReadDir | kExecute) & handled;
  const std::uint64_t work =
      (kReadFile | kReadDir | kWriteFile | kRemoveDir | kRemoveFile | kMakeDir | kMakeReg | kRefer | kTruncate) &
      handled;
  bool complete = true;
  for (const char* system : kSystemDirectories) complete &= AddPathRule(ruleset, system, read, false);
  for (const std::string& directory : confinement.readDirectories) {
    complete &= AddPathRule(ruleset, directory, read, true);
  }
  for (const std::string& path : confinement.readPaths) {
    complete &= AddPathRule(ruleset, path, (kReadFile | kReadDir) & handled, true);
  }
  complete &= AddPathRule(ruleset, "/dev/null", (kReadFile | kWriteFile | kTruncate | kIoctlDev) & handled, false);
  complete &= AddPathRule(ruleset, confinement.workDirectory, work, true);
  if (!complete) {
    // A child without the rules it needs would fail in ways nobody could
    // read; better not to start it than to start it unconfined.
    close(ruleset);
    return kRulesetFailed;
  }
  return ruleset;
}

bool RestrictSelf(int ruleset) {
  return syscall(__NR_landlock_restrict_self, ruleset, 0) == 0;
}

}  // namespace platform
