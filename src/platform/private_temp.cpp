#include "platform/private_temp.h"

#include <ftw.h>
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

// Entries below may have lost their write bits (DOS read-only); give the
// directories back what unlinking needs before the removal pass.
int OpenDirectory(const char* path, const struct stat* info, int type, FTW*) {
  if (type == FTW_D || type == FTW_DNR) chmod(path, (info->st_mode & 07777) | S_IRWXU);
  return 0;
}

int RemoveEntry(const char* path, const struct stat*, int type, FTW*) {
  if (type == FTW_DP || type == FTW_DNR) {
    rmdir(path);
  } else {
    unlink(path);
  }
  return 0;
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
  nftw(made.path.c_str(), OpenDirectory, 16, FTW_PHYS);
  nftw(made.path.c_str(), RemoveEntry, 16, FTW_PHYS | FTW_DEPTH);
}

}  // namespace platform
