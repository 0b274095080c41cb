/*
 * Lets a tree walk stay on one file system: DirectoryDevice gives the device of the starting
 * directory, and IsPlainDirectoryOn then tests a directory against it. Both read the host entry
 * through EntryStatus and differ in whether a link at the end is followed.
 */
#include "platform/file_system/walk_limits.h"

#include <sys/stat.h>

#include <string>

#include "platform/file_system/host_names.h"

namespace platform::file_system {

namespace {

// The host entry itself, its last component not followed when a link.
bool EntryStatus(std::string_view dosPath, bool followLast, struct stat& status) {
  DosPath canonical;
  if (CanonicalizePath(dosPath, canonical) != kNoError) return false;
  ResolvedPath resolved;
  if (ResolvePath(canonical, resolved) != kNoError) return false;
  const std::string& host = resolved.hostPath;
  return (followLast ? stat(host.c_str(), &status) : lstat(host.c_str(), &status)) == 0;
}

}  // namespace

bool DirectoryDevice(std::string_view dosDirectory, std::uint64_t& device) {
  struct stat status {};
  // The start may itself be a link, so it is followed and the device is that of its target.
  // `device` is left untouched on failure.
  if (!EntryStatus(dosDirectory, true, status) || !S_ISDIR(status.st_mode)) return false;
  device = static_cast<std::uint64_t>(status.st_dev);
  return true;
}

bool IsPlainDirectoryOn(std::string_view dosDirectory, std::uint64_t device) {
  struct stat status {};
  if (!EntryStatus(dosDirectory, false, status)) return false;
  return S_ISDIR(status.st_mode) && static_cast<std::uint64_t>(status.st_dev) == device;
}

}  // namespace platform::file_system
