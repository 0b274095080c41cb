#include "platform/sandbox/sandbox_copy_out.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <map>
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

// The file's bytes under the copy's rules: opened without following a
// link, a regular file, no larger than what is left of the bound.
bool ReadOne(int folder, const std::string& name, std::uint64_t& bytesLeft, std::string& bytes) {
  const int source = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (source < 0) return false;
  struct stat info;
  if (fstat(source, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > bytesLeft) {
    close(source);
    return false;
  }
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t got = read(source, bytes.data() + have, bytes.size() - have);
    if (got <= 0) break;  // it cannot grow or shrink now: its writer has ended
    have += static_cast<std::size_t>(got);
  }
  bytes.resize(have);
  close(source);
  bytesLeft -= static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool WriteOne(int target, const HandedFile& file) {
  unlinkat(target, file.name.c_str(), 0);
  const int copy = openat(target, file.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (copy < 0) return false;
  const bool copied = file.bytes.empty() ||
                      write(copy, file.bytes.data(), file.bytes.size()) == static_cast<ssize_t>(file.bytes.size());
  close(copy);
  if (!copied) unlinkat(target, file.name.c_str(), 0);
  return copied;
}

// What each slot's last child handed back; a slot with no entry handed
// back nothing (its files, if any, are on the disk).
std::map<int, std::vector<HandedFile>> Handed;
bool InMemory = false;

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

std::vector<HandedFile> ReadFilesOut(int folder, const std::vector<std::string>& names, std::uint64_t mostBytes,
                                     bool* all) {
  std::vector<HandedFile> files;
  std::uint64_t bytesLeft = mostBytes;
  bool every = true;
  for (const std::string& name : names) {
    HandedFile file{name, {}};
    if (ReadOne(folder, name, bytesLeft, file.bytes)) {
      files.push_back(std::move(file));
    } else {
      every = false;
    }
  }
  if (all != nullptr) *all = every;
  return files;
}

bool CopyFilesOut(int folder, const std::vector<std::string>& names, const std::string& hostFolder,
                  std::uint64_t mostBytes) {
  if (names.empty()) return true;
  const int target = open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (target < 0) return false;
  bool all = true;
  for (const HandedFile& file : ReadFilesOut(folder, names, mostBytes, &all)) all &= WriteOne(target, file);
  close(target);
  return all;
}

std::vector<HandedFile> ReadDescriptionsOut(int folder, std::uint64_t mostBytes,
                                            const std::vector<std::string>& patterns,
                                            child_start::DescriptionChoice choice) {
  if (patterns.empty() || choice == nullptr) return ReadFilesOut(folder, DescriptionFilesAtTop(folder), mostBytes);
  // The choice knows what it left at the top: no second listing. Its
  // winners are regular files that matched; the names' own rules hold.
  std::vector<std::string> winners;
  if (!choice(folder, patterns, &winners)) {
    return ReadFilesOut(folder, DescriptionFilesAtTop(folder), mostBytes);
  }
  std::vector<std::string> names;
  for (const std::string& name : winners) {
    if (!name.empty() && name.front() != '.' && HasDescriptionExtension(name)) names.push_back(name);
  }
  return ReadFilesOut(folder, names, mostBytes);
}

bool CopyDescriptionsOut(int folder, const std::string& hostFolder, std::uint64_t mostBytes,
                         const std::vector<std::string>& patterns, child_start::DescriptionChoice choice) {
  if (!patterns.empty() && choice != nullptr) choice(folder, patterns, nullptr);
  return CopyFilesOut(folder, DescriptionFilesAtTop(folder), hostFolder, mostBytes);
}

void HandDescriptionsBackInMemory(bool inMemory) {
  InMemory = inMemory;
}

bool DescriptionsHandedBackInMemory() {
  return InMemory;
}

void PassDescriptionsOn(int slot, int folder, bool endedByItself, const std::string& hostFolder,
                        std::uint64_t mostBytes, const std::vector<std::string>& patterns,
                        child_start::DescriptionChoice choice) {
  if (InMemory) {
    HandBack(slot, endedByItself && folder >= 0 ? ReadDescriptionsOut(folder, mostBytes, patterns, choice)
                                                : std::vector<HandedFile>{});
  } else if (endedByItself && folder >= 0) {
    CopyDescriptionsOut(folder, hostFolder, mostBytes, patterns, choice);
  }
}

void HandBack(int slot, std::vector<HandedFile> files) {
  Handed[slot] = std::move(files);
}

bool TakeHandedBack(int slot, std::vector<HandedFile>& files) {
  const auto found = Handed.find(slot);
  if (found == Handed.end()) return false;
  files = std::move(found->second);
  Handed.erase(found);
  return true;
}

void ForgetHandedBack(int slot) {
  Handed.erase(slot);
}

bool HoldsHandedBack(int slot, std::uint64_t cap, bool& atCap) {
  atCap = false;
  const auto found = Handed.find(slot);
  if (found == Handed.end()) return false;
  for (const HandedFile& file : found->second) atCap |= file.bytes.size() >= cap;
  return true;
}

void PassHandedBack(int from, int to) {
  std::vector<HandedFile> files;
  if (TakeHandedBack(from, files)) {
    HandBack(to, std::move(files));
  } else {
    ForgetHandedBack(to);
  }
}

}  // namespace platform::sandbox
