#include "platform/sandbox/folder_replacement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/child_start/child_process.h"
#include "platform/child_start/folder_emptying.h"
#include "platform/child_start/open_folder.h"
#include "platform/file_system/directory_cache.h"
#include "platform/file_system/run_lock.h"
#include "platform/terminal/plain_output.h"

namespace platform::sandbox {

namespace {

constexpr int kMostNameAttempts = 16;
constexpr const char* kSetAsideName = ".lumvek-left-";

// The folders set aside by this process (a fork starts with none).
std::vector<std::string> SetAside;
pid_t SetAsideOwner = 0;
std::set<std::pair<dev_t, ino_t>> Refused;
unsigned Made = 0;

void RemoveSetAside() {
  if (SetAsideOwner != child_start::ProgramProcessId()) return;
  std::vector<std::string> left;
  for (const std::string& folder : SetAside) {
    if (child_start::EmptyFolderAt(folder) && rmdir(folder.c_str()) == 0) continue;
    struct stat info;
    if (lstat(folder.c_str(), &info) == 0) left.push_back(folder);
  }
  SetAside.clear();
  if (left.empty()) return;
  terminal::WriteWarning(
      "what an extractor left in " + left.front() +
      (left.size() > 1 ? " and " + std::to_string(left.size() - 1) + " other folders" : std::string()) +
      " cannot be removed");
}

void NoteSetAside(const std::string& folder) {
  if (SetAsideOwner != child_start::ProgramProcessId()) {
    SetAside.clear();
    SetAsideOwner = child_start::ProgramProcessId();
  }
  SetAside.push_back(folder);
}

// A new folder beside the old one under a hidden name, opened; -1 when
// none could be made.
int MakeFresh(int parent, std::string& name) {
  for (int attempt = 0; attempt < kMostNameAttempts; ++attempt) {
    name = kSetAsideName + std::to_string(child_start::ProgramProcessId()) + "-" + std::to_string(Made++);
    if (mkdirat(parent, name.c_str(), S_IRWXU) == 0) {
      return openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (errno != EEXIST) break;
  }
  return -1;
}

// The fresh folder (now named `fresh`) takes the place of `name`; the
// old one's new name, or empty when the two did not change places.
std::string TakePlace(int parent, const std::string& fresh, const std::string& name) {
  if (renameat2(parent, fresh.c_str(), parent, name.c_str(), RENAME_EXCHANGE) == 0) return fresh;
  if (errno != EINVAL && errno != ENOSYS) return {};
  const std::string aside = fresh + "-old";
  if (renameat2(parent, name.c_str(), parent, aside.c_str(), RENAME_NOREPLACE) != 0) return {};
  if (renameat2(parent, fresh.c_str(), parent, name.c_str(), RENAME_NOREPLACE) == 0) return aside;
  renameat2(parent, aside.c_str(), parent, name.c_str(), RENAME_NOREPLACE);
  return {};
}

// Moves the named entries from one folder into the other.
void Carry(int from, int to, const std::set<std::string>& names) {
  for (const std::string& name : names) renameat2(from, name.c_str(), to, name.c_str(), RENAME_NOREPLACE);
}

bool Replace(int parent, const std::string& name, const struct stat& old, const std::set<std::string>& carried,
             std::string& setAside) {
  std::string freshName;
  const int fresh = MakeFresh(parent, freshName);
  if (fresh < 0) return false;
  // What the old folder was given (its owner, its mode) the fresh one is
  // given too; owner bits complete, whatever a child did to them.
  if (fchown(fresh, old.st_uid, old.st_gid) != 0) {
    // Run by an ordinary user, the owner is that user already.
  }
  fchmod(fresh, (old.st_mode & 07777) | S_IRWXU);
  flock(fresh, LOCK_EX | LOCK_NB);
  const int from = carried.empty() ? -1 : child_start::OpenFolderOpenedUp(parent, name);
  if (from >= 0) Carry(from, fresh, carried);
  setAside = TakePlace(parent, freshName, name);
  if (setAside.empty()) {
    if (from >= 0) Carry(fresh, from, carried);
    unlinkat(parent, freshName.c_str(), AT_REMOVEDIR);
  }
  if (from >= 0) close(from);
  if (setAside.empty() || !file_system::MoveDirectoryLock(old, fresh)) close(fresh);
  return !setAside.empty();
}

}  // namespace

bool ReplaceFolder(const std::string& hostFolder, const std::set<std::string>& carried) {
  const std::size_t slash = hostFolder.rfind('/');
  if (slash == std::string::npos || slash + 1 == hostFolder.size()) return false;
  const std::string parentPath = slash == 0 ? "/" : hostFolder.substr(0, slash);
  const std::string name = hostFolder.substr(slash + 1);
  const int parent = open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return false;
  struct stat old;
  if (fstatat(parent, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(old.st_mode)) {
    close(parent);
    return false;
  }
  std::string setAside;
  const bool replaced = Replace(parent, name, old, carried, setAside);
  close(parent);
  if (replaced) {
    NoteSetAside((parentPath == "/" ? "" : parentPath) + "/" + setAside);
    file_system::ForgetChangedTree(hostFolder);
  } else {
    Refused.emplace(old.st_dev, old.st_ino);
  }
  return replaced;
}

bool IsUsableFolder(const std::string& hostFolder) {
  struct stat info;
  return Refused.empty() || stat(hostFolder.c_str(), &info) != 0 || !Refused.contains({info.st_dev, info.st_ino});
}

void ArmSetAsideRemoval() {
  static bool armed = false;
  if (armed) return;
  armed = true;
  std::atexit(RemoveSetAside);
}

}  // namespace platform::sandbox
