#include "platform/child_start/folder_emptying.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/child_start/open_folder.h"

namespace platform::child_start {

namespace {

constexpr int kMostMoveAttempts = 64;
constexpr const char* kDeeperName = ".lumvek-deeper-";

struct Entry {
  std::string name;
  bool folder = false;     // a real folder: a link is none
  bool plainFile = false;  // a regular file
  bool link = false;
  bool goesWhole = false;  // moved up from below the deepest held folder
};

// A folder on the walk's way down: its listing is read whole before
// anything in it goes, so no removal can make the reading pass an entry
// over.
struct Frame {
  int folder = -1;
  std::string name;    // in the folder below it on the way; empty at the top
  bool stays = false;  // kept (the top; a folder of the links-only walk)
  std::vector<Entry> entries;
  std::size_t next = 0;
};

bool ReadListing(int folder, std::vector<Entry>& entries) {
  alignas(dirent64) char listing[32768];
  for (;;) {
    const ssize_t got = getdents64(folder, listing, sizeof(listing));
    if (got <= 0) return got == 0;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(listing + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      Entry found{std::string(name), entry->d_type == DT_DIR, entry->d_type == DT_REG, entry->d_type == DT_LNK};
      if (entry->d_type == DT_UNKNOWN) {
        struct stat info;
        if (fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        found.folder = S_ISDIR(info.st_mode);
        found.plainFile = S_ISREG(info.st_mode);
        found.link = S_ISLNK(info.st_mode);
      }
      entries.push_back(std::move(found));
    }
  }
}

// Whether an entry of a folder that stays, stays itself (a folder that
// stays is then entered as one that stays).
bool Stays(const Entry& entry, bool atTop, const KeptAtTop& kept) {
  if (entry.goesWhole) return false;
  if (atTop && kept.names.contains(entry.name)) return true;
  if (entry.link || entry.name.front() == '.') return false;
  return kept.onlyLinksAndDotNames || (atTop && kept.plainFiles && entry.plainFile);
}

// Moves a folder found below the deepest held one up to the top, under a
// name of the walk's own; that name, or empty when it could not be moved.
std::string MoveToTop(int parent, const std::string& name, int top, unsigned& counter) {
  for (int attempt = 0; attempt < kMostMoveAttempts; ++attempt) {
    const std::string moved = kDeeperName + std::to_string(counter++);
    if (renameat2(parent, name.c_str(), top, moved.c_str(), RENAME_NOREPLACE) == 0) return moved;
    if (errno != EEXIST) break;
  }
  return {};
}

// Removes an entry that is not (or no longer) a folder the walk can enter.
bool RemoveUnentered(int parent, const std::string& name) {
  if (unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) return true;
  return unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

}  // namespace

bool EmptyFolder(int folder, const KeptAtTop& kept) {
  const int top = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return false;
  std::vector<Frame> way;
  way.push_back({top, {}, true, {}, 0});
  bool complete = ReadListing(top, way.back().entries);
  unsigned moved = 0;
  while (!way.empty()) {
    Frame& frame = way.back();
    if (frame.next == frame.entries.size()) {
      const std::string name = std::move(frame.name);
      const bool stays = frame.stays;
      close(frame.folder);
      way.pop_back();
      if (!stays && unlinkat(way.back().folder, name.c_str(), AT_REMOVEDIR) != 0) complete = false;
      continue;
    }
    const Entry entry = frame.entries[frame.next++];
    const bool atTop = way.size() == 1;
    const bool stays = frame.stays && Stays(entry, atTop, kept);
    // A folder the caller leaves alone is not entered.
    if (stays && (!entry.folder || (atTop && kept.names.contains(entry.name)))) continue;
    if (!entry.folder) {
      if (unlinkat(frame.folder, entry.name.c_str(), 0) != 0 && errno != ENOENT) complete = false;
      continue;
    }
    const int inner = OpenFolderOpenedUp(frame.folder, entry.name);
    if (inner < 0) {
      // One that stays but cannot be looked into may hold a link.
      complete &= !stays && RemoveUnentered(frame.folder, entry.name);
      continue;
    }
    if (way.size() >= static_cast<std::size_t>(kMostHeldFolders)) {
      // Opened up above, so that it may be moved (its ".." changes).
      close(inner);
      const std::string up = MoveToTop(frame.folder, entry.name, top, moved);
      if (up.empty()) {
        complete = false;
      } else {
        way.front().entries.push_back({up, true, false, false, true});
      }
      continue;
    }
    Frame deeper{inner, entry.name, stays, {}, 0};
    complete &= ReadListing(inner, deeper.entries);
    way.push_back(std::move(deeper));
  }
  return complete;
}

bool EmptyFolderAt(const std::string& hostFolder, const KeptAtTop& kept) {
  const int folder = OpenFolderOpenedUp(hostFolder);
  if (folder < 0) return false;
  const bool complete = EmptyFolder(folder, kept);
  close(folder);
  return complete;
}

}  // namespace platform::child_start
