#include "platform/child_start/child_confinement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <vector>

#include "platform/file_system/host_text.h"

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

namespace platform::child_start {

namespace {

struct RulesetAttributes {
  std::uint64_t handledAccessFs;
  std::uint64_t handledAccessNet;  // ABI 4
  std::uint64_t scoped;            // ABI 6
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
constexpr std::uint64_t kScopeAbstractUnixSocket = 1ull << 0;  // ABI 6
constexpr std::uint64_t kScopeSignal = 1ull << 1;

constexpr const char* kSystemDirectories[] = {"/usr", "/lib", "/lib64", "/lib32", "/bin", "/sbin"};
// Of /etc only what the tools read (the loader's cache, the time zone,
// the user and group names): not the host's secrets.
constexpr const char* kSystemFiles[] = {"/etc/ld.so.cache", "/etc/localtime", "/etc/passwd", "/etc/group"};

std::uint64_t HandledFsRights(int abi) {
  std::uint64_t rights = kAbi1Rights;
  if (abi >= 2) rights |= kRefer;
  if (abi >= 3) rights |= kTruncate;
  if (abi >= 5) rights |= kIoctlDev;
  return rights;
}

// The ruleset's attributes for the running kernel: every right it knows,
// and from ABI 6 on the scopes that keep signals and abstract unix
// sockets within the child's own processes.
RulesetAttributes AttributesFor(int abi) {
  return {HandledFsRights(abi), abi >= 4 ? (kBindTcp | kConnectTcp) : 0,
          abi >= 6 ? (kScopeAbstractUnixSocket | kScopeSignal) : 0};
}

// A new ruleset above the standard streams, or kNoLandlock / kRulesetFailed.
int NewRuleset(int abi) {
  RulesetAttributes attributes = AttributesFor(abi);
  const long made = syscall(__NR_landlock_create_ruleset, &attributes, sizeof(attributes), 0);
  if (made < 0) return kNoLandlock;
  // Above the standard streams, which the child replaces before it enters
  // the ruleset (a program started without stdin would get 0 here).
  int ruleset = static_cast<int>(made);
  if (ruleset <= STDERR_FILENO) {
    ruleset = fcntl(static_cast<int>(made), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(static_cast<int>(made));
    if (ruleset < 0) return kRulesetFailed;
  }
  return ruleset;
}

// A path's O_PATH descriptor, kept above the standard streams.
struct KeptPath {
  int descriptor = -1;  // -1: the path is not there
  dev_t device = 0;
  ino_t inode = 0;
  bool directory = false;
};

KeptPath OpenPath(const std::string& path) {
  KeptPath kept;
  int descriptor = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (descriptor >= 0 && descriptor <= STDERR_FILENO) {
    const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(descriptor);
    descriptor = moved;
  }
  struct stat info;
  if (descriptor < 0) return kept;
  if (fstat(descriptor, &info) != 0) {
    close(descriptor);
    return kept;
  }
  return {descriptor, info.st_dev, info.st_ino, S_ISDIR(info.st_mode)};
}

// The system directories and /dev/null, opened once per process: they do
// not change under a run.
const KeptPath& SystemPath(const std::string& path) {
  static std::map<std::string, KeptPath> kept;
  auto found = kept.find(path);
  if (found == kept.end()) found = kept.emplace(path, OpenPath(path)).first;
  return found->second;
}

// The folders a child is given (the work directory, the tool's and the
// private one) are the same for child after child: their descriptors are
// kept and used again while a stat of the path still finds the same
// folder. Files (the archive) are opened for their one child.
constexpr std::size_t kMostKeptFolders = 16;
std::map<std::string, KeptPath> KeptFolders;

void ForgetFolders() {
  for (auto& [path, kept] : KeptFolders) close(kept.descriptor);
  KeptFolders.clear();
}

// The descriptor for the path as it is now, and whether the caller must
// close it; descriptor -1 when the path is not there.
KeptPath CurrentPath(const std::string& path, bool& mustClose) {
  mustClose = false;
  const auto found = KeptFolders.find(path);
  if (found != KeptFolders.end()) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && info.st_dev == found->second.device && info.st_ino == found->second.inode) {
      return found->second;
    }
    close(found->second.descriptor);
    KeptFolders.erase(found);
  }
  const KeptPath opened = OpenPath(path);
  if (opened.descriptor < 0 || !opened.directory) {
    mustClose = opened.descriptor >= 0;
    return opened;
  }
  if (KeptFolders.size() >= kMostKeptFolders) ForgetFolders();
  KeptFolders.emplace(path, opened);
  return opened;
}

bool AddRule(int ruleset, const KeptPath& path, std::uint64_t rights) {
  // A file takes only the rights that concern files.
  if (!path.directory) rights &= kExecute | kWriteFile | kReadFile | kTruncate | kIoctlDev;
  PathBeneathAttributes rule{rights, path.descriptor};
  return syscall(__NR_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0) == 0;
}

// Adds a rule for a system path that exists; a missing one is simply not
// granted.
bool AddSystemRule(int ruleset, const std::string& path, std::uint64_t rights) {
  const KeptPath& kept = SystemPath(path);
  return kept.descriptor < 0 || AddRule(ruleset, kept, rights);
}

// Adds a rule for a path that must exist.
bool AddPathRule(int ruleset, const std::string& path, std::uint64_t rights) {
  bool mustClose = false;
  const KeptPath kept = CurrentPath(path, mustClose);
  if (kept.descriptor < 0) return false;
  const bool added = AddRule(ruleset, kept, rights);
  if (mustClose) close(kept.descriptor);
  return added;
}

// The system directories that need a rule of their own, with their real
// paths: one that is a link into another (/lib into /usr on a merged
// system) or lies beneath another is granted by that one's rule already.
struct SystemDirectory {
  const KeptPath* kept;
  std::string real;
};

const std::vector<SystemDirectory>& SystemDirectories() {
  static const std::vector<SystemDirectory> needed = [] {
    std::vector<SystemDirectory> found;
    for (const char* system : kSystemDirectories) {
      const KeptPath& kept = SystemPath(system);
      std::string real;
      if (kept.descriptor >= 0 && file_system::RealHostPath(system, real)) found.push_back({&kept, real});
    }
    std::vector<SystemDirectory> kept;
    for (std::size_t i = 0; i < found.size(); ++i) {
      bool covered = false;
      for (std::size_t j = 0; j < found.size() && !covered; ++j) {
        covered = j != i && file_system::IsAtOrBelow(found[j].real, found[i].real) &&
                  (found[j].real != found[i].real || j < i);
      }
      if (!covered) kept.push_back(found[i]);
    }
    return kept;
  }();
  return needed;
}

// Whether the folder lies beneath a system directory granted with the same
// rights. The folder is a real path (no link in it).
bool IsBeneathGrantedSystemDirectory(const std::string& folder) {
  for (const SystemDirectory& system : SystemDirectories()) {
    if (file_system::IsAtOrBelow(system.real, folder)) return true;
  }
  return false;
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
  const int ruleset = NewRuleset(abi);
  if (ruleset < 0) return ruleset;

  const std::uint64_t read = (kReadFile | kReadDir | kExecute) & handled;
  const std::uint64_t work =
      (kReadFile | kReadDir | kWriteFile | kRemoveDir | kRemoveFile | kMakeDir | kMakeReg | kRefer | kTruncate) &
      handled;
  bool complete = true;
  for (const SystemDirectory& system : SystemDirectories()) complete &= AddRule(ruleset, *system.kept, read);
  for (const std::string& directory : confinement.readDirectories) {
    if (!IsBeneathGrantedSystemDirectory(directory)) complete &= AddPathRule(ruleset, directory, read);
  }
  for (const std::string& path : confinement.readPaths) {
    complete &= AddPathRule(ruleset, path, (kReadFile | kReadDir) & handled);
  }
  for (const int file : confinement.readFiles) complete &= AddRule(ruleset, {file, 0, 0, false}, kReadFile & handled);
  for (const char* file : kSystemFiles) complete &= AddSystemRule(ruleset, file, kReadFile & handled);
  complete &= AddSystemRule(ruleset, "/dev/null", (kReadFile | kWriteFile | kTruncate | kIoctlDev) & handled);
  complete &= AddPathRule(ruleset, confinement.workDirectory, work);
  if (!complete) {
    // A child without the rules it needs would fail in ways nobody could
    // read; better not to start it than to start it unconfined.
    close(ruleset);
    return kRulesetFailed;
  }
  return ruleset;
}

int MakeDescriptorRuleset(const DescriptorRules& rules) {
  const int abi = LandlockAbi();
  if (abi <= 0) return kNoLandlock;
  const std::uint64_t handled = HandledFsRights(abi);
  const int ruleset = NewRuleset(abi);
  if (ruleset < 0) return ruleset;
  const auto add = [ruleset](int descriptor, bool directory, std::uint64_t rights) {
    return AddRule(ruleset, {descriptor, 0, 0, directory}, rights);
  };
  const std::uint64_t work =
      (kReadFile | kReadDir | kWriteFile | kRemoveDir | kRemoveFile | kMakeDir | kMakeReg | kRefer | kTruncate) &
      handled;
  bool complete = true;
  for (const int folder : rules.readAndRun) complete &= add(folder, true, (kReadFile | kReadDir | kExecute) & handled);
  for (const int folder : rules.readOnly) complete &= add(folder, true, (kReadFile | kReadDir) & handled);
  for (const int file : rules.readFiles) complete &= add(file, false, kReadFile & handled);
  for (const int device : rules.devices) {
    complete &= add(device, false, (kReadFile | kWriteFile | kTruncate | kIoctlDev) & handled);
  }
  complete &= add(rules.work, true, work);
  if (!complete) {
    close(ruleset);
    return kRulesetFailed;
  }
  return ruleset;
}

bool RestrictSelf(int ruleset) {
  return syscall(__NR_landlock_restrict_self, ruleset, 0) == 0;
}

}  // namespace platform::child_start
