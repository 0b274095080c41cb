#include "platform/child_start/open_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::child_start {

bool ChangeModeThrough(int descriptor, unsigned mode) {
  // fchmod refuses an O_PATH descriptor; its /proc name is the very inode,
  // whatever its path names now.
  return fchmod(descriptor, mode) == 0 || chmod(("/proc/self/fd/" + std::to_string(descriptor)).c_str(), mode) == 0;
}

int OpenFolderOpenedUp(int parent, const std::string& name) {
  const int found = openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (found < 0) return -1;
  struct stat info;
  if (fstat(found, &info) != 0 || !S_ISDIR(info.st_mode)) {
    close(found);
    return -1;
  }
  if ((info.st_mode & S_IRWXU) != S_IRWXU) ChangeModeThrough(found, (info.st_mode & 07777) | S_IRWXU);
  const int opened = openat(found, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  close(found);
  return opened;
}

int OpenFolderOpenedUp(const std::string& path) {
  return OpenFolderOpenedUp(AT_FDCWD, path);
}

}  // namespace platform::child_start
