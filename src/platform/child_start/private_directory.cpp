#include "platform/child_start/private_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string_view>

#include "platform/child_start/child_process.h"
#include "platform/child_start/folder_emptying.h"
#include "platform/child_start/open_folder.h"
#include "platform/child_start/private_temp.h"

namespace platform::child_start {

namespace {

struct PrivateDirectory {
  std::string path;
  pid_t owner = 0;
  int lock = -1;                     // held for the run, so a later run never takes it for left behind
  std::map<int, std::string> slots;  // the job folders made in it
};
PrivateDirectory Private;

bool IsPlainPath(std::string_view path) {
  for (char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '.' || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

void RemovePrivateDirectory() {
  if (Private.path.empty() || Private.owner != ProgramProcessId()) return;
  // Everything there goes: the archives' links and copies, a child's own
  // folder, a copied tool.
  EmptyFolderAt(Private.path);
  rmdir(Private.path.c_str());
  if (Private.lock >= 0) close(Private.lock);
  Private = {};
}

// Whether every folder on the way to the path, and the path itself, lets
// anyone pass.
bool PassableByAll(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    struct stat folder;
    if (stat(path.substr(0, slash).c_str(), &folder) != 0 || (folder.st_mode & S_IXOTH) == 0) return false;
    if (slash == std::string::npos) return true;
  }
}

const std::string& PrivateDirectoryPath() {
  if (!Private.path.empty() && Private.owner == ProgramProcessId()) return Private.path;
  Private = {};
  const char* temp = std::getenv("TMPDIR");
  std::string base = temp != nullptr && temp[0] == '/' && IsPlainPath(temp) ? temp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // Run as root, the fallback's children run as nobody, who must get in.
  const bool unprivileged = ChildrenDropRoot();
  if (unprivileged && !PassableByAll(base)) base = "/tmp";
  RemoveLeftBehind(base);
  for (int attempt = 0; attempt < 8 && Private.path.empty(); ++attempt) {
    std::string pattern = (base == "/" ? "" : base) + "/lumvek-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) break;
    const int lock = LockNewDirectory(pattern);
    // Nobody may pass, not list: each slot's folder has a name no child
    // of another slot knows.
    if (lock >= 0 && unprivileged && !ChangeModeThrough(lock, S_IRWXU | S_IXGRP | S_IXOTH)) {
      close(lock);
      rmdir(pattern.c_str());
      break;
    }
    if (lock >= 0) Private = {pattern, ProgramProcessId(), lock, {}};
  }
  if (!Private.path.empty()) {
    static bool removalArmed = false;
    if (!removalArmed) {
      std::atexit(RemovePrivateDirectory);
      removalArmed = true;
    }
  }
  return Private.path;
}

}  // namespace

std::string RunPrivateDirectory() {
  return PrivateDirectoryPath();
}

// The folder that holds a slot's link: the private directory itself for
// slot 0, a folder of its own below it for a job, so a child sees no other
// child's archive. Run as root, every slot has one, under a name of its
// own ("<slot>-" and six random characters), that nobody may list (arj
// lists its archive's folder).
std::string SlotFolder(int slot) {
  const std::string& directory = PrivateDirectoryPath();
  const bool unprivileged = ChildrenDropRoot();
  if (directory.empty() || (slot == 0 && !unprivileged)) return directory;
  if (const auto known = Private.slots.find(slot); known != Private.slots.end()) return known->second;
  std::string inner = directory + "/" + std::to_string(slot);
  if (unprivileged) {
    inner += "-XXXXXX";
    if (mkdtemp(inner.data()) == nullptr) return {};
    const int made = open(inner.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    const bool opened = made >= 0 && ChangeModeThrough(made, S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH);
    if (made >= 0) close(made);
    if (!opened) {
      rmdir(inner.c_str());
      return {};
    }
  } else if (mkdir(inner.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
    return {};
  }
  Private.slots.emplace(slot, inner);
  return inner;
}

}  // namespace platform::child_start
