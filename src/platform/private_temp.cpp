#include "platform/private_temp.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace platform {

namespace {

struct MadeDirectory {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  pid_t owner = 0;  // a forked copy of the process must not remove it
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
    fchmodat(directory, name.c_str(), (info.st_mode & 07777) | S_IRWXU, 0);
    const int inner = openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner >= 0) EmptyDirectory(inner);
    unlinkat(directory, name.c_str(), AT_REMOVEDIR);
  }
  closedir(listing);
}

}  // namespace

std::string MakePrivateTemp(const std::string& baseDirectory) {
  RemovePrivateTempDirectory();  // one at a time
  std::string base = baseDirectory;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base.empty() || base.front() != '/') return {};
  if (base != "/") base += '/';
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = base + RandomName();
    if (mkdir(path.c_str(), S_IRWXU) != 0) {
      if (errno == EEXIST) continue;
      return {};
    }
    struct stat info;
    if (chmod(path.c_str(), S_IRWXU) != 0 || lstat(path.c_str(), &info) != 0) {
      rmdir(path.c_str());
      return {};
    }
    Made = {path, info.st_dev, info.st_ino, getpid()};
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
  if (lstat(made.path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_dev != made.device ||
      info.st_ino != made.inode) {
    return;
  }
  chmod(made.path.c_str(), S_IRWXU);
  const int directory = open(made.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory >= 0) EmptyDirectory(directory);
  rmdir(made.path.c_str());
}

}  // namespace platform
