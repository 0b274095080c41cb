#include "platform/file_system/link_checks.h"

#include <sys/stat.h>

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
  struct stat status {};
  if (!HostPathOf(dosPath, hostPath) || lstat(hostPath.c_str(), &status) != 0) return false;
  return S_ISDIR(status.st_mode);
}

bool IsSymbolicLink(std::string_view dosPath) {
  std::string hostPath;
  struct stat status {};
  return HostPathOf(dosPath, hostPath) && lstat(hostPath.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace platform::file_system
