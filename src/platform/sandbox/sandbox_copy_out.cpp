#include "platform/sandbox/sandbox_copy_out.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string_view>

namespace platform::sandbox {

namespace {

constexpr std::string_view kDescriptionExtensions[] = {".DIZ", ".SDI", ".DES"};

bool HasDescriptionExtension(std::string_view name) {
  if (name.size() < 5) return false;  // a name before the dot
  const std::string_view extension = name.substr(name.size() - 4);
  for (const std::string_view wanted : kDescriptionExtensions) {
    bool same = true;
    for (std::size_t i = 0; i < 4; ++i) {
      same &= std::toupper(static_cast<unsigned char>(extension[i])) == wanted[i];
    }
    if (same) return true;
  }
  return false;
}

bool CopyOne(int folder, const std::string& name, int target, std::uint64_t& bytesLeft) {
  const int source = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (source < 0) return false;
  struct stat info;
  if (fstat(source, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > bytesLeft) {
    close(source);
    return false;
  }
  unlinkat(target, name.c_str(), 0);
  const int copy = openat(target, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool copied = copy >= 0;
  off_t left = info.st_size;
  char buffer[65536];
  while (copied && left > 0) {
    const ssize_t got = read(source, buffer, sizeof(buffer) < static_cast<std::size_t>(left) ? sizeof(buffer) : left);
    if (got <= 0) break;  // it cannot grow or shrink now: its writer has ended
    copied = write(copy, buffer, static_cast<std::size_t>(got)) == got;
    left -= got;
  }
  if (copy >= 0) close(copy);
  close(source);
  if (!copied) unlinkat(target, name.c_str(), 0);
  if (copied) bytesLeft -= static_cast<std::uint64_t>(info.st_size);
  return copied;
}

}  // namespace

std::vector<std::string> DescriptionFilesAtTop(int folder) {
  std::vector<std::string> names;
  const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
  if (listing == nullptr) {
    if (listed >= 0) close(listed);
    return names;
  }
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.empty() || name.front() == '.' || !HasDescriptionExtension(name)) continue;
    struct stat info;
    if (fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    names.emplace_back(name);
    if (names.size() == kMostCopiedFiles) break;
  }
  closedir(listing);
  return names;
}

bool CopyFilesOut(int folder, const std::vector<std::string>& names, const std::string& hostFolder,
                  std::uint64_t mostBytes) {
  if (names.empty()) return true;
  const int target = open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (target < 0) return false;
  bool all = true;
  std::uint64_t bytesLeft = mostBytes;
  for (const std::string& name : names) all &= CopyOne(folder, name, target, bytesLeft);
  close(target);
  return all;
}

bool CopyDescriptionsOut(int folder, const std::string& hostFolder, std::uint64_t mostBytes,
                         const std::vector<std::string>& patterns, child_start::DescriptionChoice choice) {
  if (!patterns.empty() && choice != nullptr) choice(folder, patterns);
  return CopyFilesOut(folder, DescriptionFilesAtTop(folder), hostFolder, mostBytes);
}

}  // namespace platform::sandbox
