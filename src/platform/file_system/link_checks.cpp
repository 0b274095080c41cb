#include "platform/file_system/link_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file_system/drives.h"
#include "platform/file_system/host_names.h"

namespace platform::file_system {

namespace {

bool HostPathOf(std::string_view dosPath, std::string& hostPath) {
  DosPath canonical;
  if (CanonicalizePath(dosPath, canonical) != kNoError) return false;
  return ResolveExisting(canonical, hostPath) == kNoError;
}

}  // namespace

bool IsRealDirectory(std::string_view dosPath) {
  std::string hostPath;
  return IsRealDirectory(dosPath, hostPath);
}

bool IsRealDirectory(std::string_view dosPath, std::string& hostPath) {
  struct stat status {};
  if (!HostPathOf(dosPath, hostPath) || lstat(hostPath.c_str(), &status) != 0) return false;
  return S_ISDIR(status.st_mode);
}

bool IsPrivatePlace(std::string_view dosPath) {
  std::string_view folder = dosPath;
  while (folder.size() > 3 && folder.back() == '\\') folder.remove_suffix(1);
  const std::size_t backslash = folder.rfind('\\');
  if (backslash == std::string_view::npos) return false;
  // "C:\WORK" has its last backslash at 2 and keeps three characters, since "C:" alone would not
  // name the root; "D:\A\WORK" gives "D:\A".
  folder = folder.substr(0, backslash == 2 ? 3 : backslash);  // "C:\" for a place at the root
  std::string hostFolder;
  struct stat above {};
  if (!HostPathOf(folder, hostFolder) || stat(hostFolder.c_str(), &above) != 0 || !S_ISDIR(above.st_mode)) {
    return false;
  }
  // Mode 1777 passes and 0777 does not: the sticky bit stops other users from renaming or deleting
  // entries they do not own.
  if ((above.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (above.st_mode & S_ISVTX) == 0) return false;
  std::string hostPath;
  struct stat status {};
  if (!HostPathOf(dosPath, hostPath) || lstat(hostPath.c_str(), &status) != 0) return true;  // not there yet
  return S_ISDIR(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool IsSymbolicLink(std::string_view dosPath) {
  std::string hostPath;
  struct stat status {};
  return HostPathOf(dosPath, hostPath) && lstat(hostPath.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace platform::file_system
