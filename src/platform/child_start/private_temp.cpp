#include "platform/child_start/private_temp.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string_view>

#include "platform/child_start/open_folder.h"

namespace platform::child_start {

namespace {

struct MadeDirectory {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  pid_t owner = 0;  // a forked copy of the process must not remove it
  int lock = -1;    // open on the directory, holding its lock for the run
};

MadeDirectory Made;

std::string RandomName() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device source;
  std::uniform_int_distribution<int> pick(0, sizeof(kAlphabet) - 2);
  std::string name = "LV";
  for (int i = 0; i < 6; ++i) name += kAlphabet[pick(source)];
  return name;
}

// Removes everything in the open directory (and closes it), never following
// a link. A directory inside may have lost its bits (DOS read-only, or an
// extractor's modes): it is opened up for its owner before it is read.
void EmptyDirectory(int directory) {
  DIR* listing = fdopendir(directory);
  if (listing == nullptr) {
    close(directory);
    return;
  }
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    if (fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(info.st_mode)) {
      unlinkat(directory, name.c_str(), 0);
      continue;
    }
    const int inner = OpenFolderOpenedUp(directory, name);
    if (inner >= 0) EmptyDirectory(inner);
    unlinkat(directory, name.c_str(), AT_REMOVEDIR);
  }
  closedir(listing);
}

bool IsLetterOrDigit(char c, bool lowerToo) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (lowerToo && c >= 'a' && c <= 'z');
}

// "LV" and six upper-case letters or digits (the PKTMP directory), or
// "lumvek-" and six letters or digits (where extractors get the archive).
bool IsPrivateName(std::string_view name) {
  std::string_view rest;
  bool lowerToo = false;
  if (name.size() == 8 && name.starts_with("LV")) {
    rest = name.substr(2);
  } else if (name.size() == 13 && name.starts_with("lumvek-")) {
    rest = name.substr(7);
    lowerToo = true;
  } else {
    return false;
  }
  for (char c : rest) {
    if (!IsLetterOrDigit(c, lowerToo)) return false;
  }
  return true;
}

int OpenDirectoryAt(int parent, const char* name) {
  return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

void RemoveLeftBehind(const std::string& base) {
  const int parent = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return;
  DIR* listing = fdopendir(parent);
  if (listing == nullptr) {
    close(parent);
    return;
  }
  while (const dirent* entry = readdir(listing)) {
    if (!IsPrivateName(entry->d_name)) continue;
    struct stat info;
    if (fstatat(parent, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != geteuid()) {
      continue;
    }
    const int directory = OpenDirectoryAt(parent, entry->d_name);
    if (directory < 0) continue;
    struct stat opened;
    if (fstat(directory, &opened) == 0 && opened.st_ino == info.st_ino && opened.st_dev == info.st_dev &&
        flock(directory, LOCK_EX | LOCK_NB) == 0) {
      fchmod(directory, S_IRWXU);
      const int contents = dup(directory);
      if (contents >= 0) EmptyDirectory(contents);
      unlinkat(parent, entry->d_name, AT_REMOVEDIR);
    }
    close(directory);
  }
  closedir(listing);
}

int LockNewDirectory(const std::string& path) {
  struct stat made;
  if (lstat(path.c_str(), &made) != 0) return -1;
  const int lock = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat locked;
  struct stat now;
  if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0 || fstat(lock, &locked) != 0 || locked.st_ino != made.st_ino ||
      locked.st_dev != made.st_dev || lstat(path.c_str(), &now) != 0 || now.st_ino != locked.st_ino ||
      now.st_dev != locked.st_dev) {
    if (lock >= 0) close(lock);
    return -1;
  }
  return lock;
}

std::string MakePrivateTemp(const std::string& baseDirectory) {
  RemovePrivateTempDirectory();  // one at a time
  std::string base = baseDirectory;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base.empty() || base.front() != '/') return {};
  RemoveLeftBehind(base);
  if (base != "/") base += '/';
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = base + RandomName();
    if (mkdir(path.c_str(), S_IRWXU) != 0) {
      if (errno == EEXIST) continue;
      return {};
    }
    struct stat info;
    // Through the descriptor: the name may have been swapped since mkdir.
    const int made = open(path.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    const bool opened = made >= 0 && ChangeModeThrough(made, S_IRWXU) && fstat(made, &info) == 0;
    if (made >= 0) close(made);
    if (!opened || lstat(path.c_str(), &info) != 0) {
      rmdir(path.c_str());
      return {};
    }
    // Until the lock is held another run may take the new directory for a
    // left-behind one: then this run tries another name.
    const int lock = LockNewDirectory(path);
    if (lock < 0) continue;
    Made = {path, info.st_dev, info.st_ino, getpid(), lock};
    return path;
  }
  return {};
}

void RemovePrivateTempDirectory() {
  if (Made.path.empty()) return;
  const MadeDirectory made = Made;
  if (made.owner != getpid()) return;
  Made = {};
  struct stat info;
  if (lstat(made.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev == made.device &&
      info.st_ino == made.inode) {
    const int directory = OpenFolderOpenedUp(made.path);
    if (directory >= 0) EmptyDirectory(directory);
    rmdir(made.path.c_str());
  }
  // Let go only once it is gone, so no other run empties it under us.
  if (made.lock >= 0) close(made.lock);
}

}  // namespace platform::child_start
