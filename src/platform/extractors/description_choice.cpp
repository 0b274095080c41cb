#include "platform/extractors/description_choice.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string_view>
#include <utility>

#include "platform/child_start/folder_emptying.h"

namespace platform::extractors {

namespace {

constexpr int kMostTemporaryNames = 16;

DescriptionRanking Ranking = nullptr;

using Candidate = DescriptionCandidate;

char Upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool Match(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern.front() == '*') {
    for (std::size_t skip = 0; skip <= name.size(); ++skip) {
      if (Match(pattern.substr(1), name.substr(skip))) return true;
    }
    return false;
  }
  if (name.empty()) return false;
  if (pattern.front() != '?' && Upper(pattern.front()) != Upper(name.front())) return false;
  return Match(pattern.substr(1), name.substr(1));
}

// Earlier in the order of choice.
int OpenFolder(int directory, const char* name) {
  return openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

struct Walk {
  const std::vector<std::string>& patterns;
  const std::set<std::string>& leaveAlone;
  std::vector<Candidate> candidates;
  int entries = 0;
};

// Calls `visit(folder, name)` for each entry but "." and ".." while it
// answers true; closes `folder`. False when the folder cannot be read.
// The listing is read straight from the descriptor: a directory stream
// would stat the folder and set its flags again, once per child.
template <typename Visit>
bool ForEachName(int folder, Visit visit) {
  std::vector<char> listing(16384);
  bool read = false;  // a folder that cannot be listed at all is not read
  bool going = true;
  while (going) {
    const ssize_t got = getdents64(folder, listing.data(), listing.size());
    read = read || got >= 0;
    if (got <= 0) break;
    for (ssize_t at = 0; at < got && going;) {
      const auto* entry = reinterpret_cast<const dirent64*>(listing.data() + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      going = visit(folder, std::string(name));
    }
  }
  close(folder);
  return read;
}

bool MatchesAny(const std::vector<std::string>& patterns, const std::string& name) {
  for (const std::string& pattern : patterns) {
    if (Match(pattern, name)) return true;
  }
  return false;
}

bool Collect(int folder, std::vector<std::string>& folders, Walk& walk) {
  return ForEachName(folder, [&](int parent, const std::string& name) {
    if (folders.empty() && walk.leaveAlone.count(name) != 0) return true;
    if (++walk.entries > kMostChoiceEntries) return false;
    struct statx info {};
    if (statx(parent, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME, &info) != 0) {
      return true;
    }
    if (S_ISDIR(info.stx_mode)) {
      if (static_cast<int>(folders.size()) >= kDeepestChoiceLevel) return true;
      const int inner = OpenFolder(parent, name.c_str());
      if (inner < 0) return true;
      folders.push_back(name);
      Collect(inner, folders, walk);
      folders.pop_back();
      return walk.entries <= kMostChoiceEntries;
    }
    if (!S_ISREG(info.stx_mode) || !MatchesAny(walk.patterns, name)) return true;
    Candidate found;
    found.folders = folders;
    found.name = name;
    found.hasBirth = (info.stx_mask & STATX_BTIME) != 0;
    found.birthSeconds = info.stx_btime.tv_sec;
    found.birthNanoseconds = info.stx_btime.tv_nsec;
    found.inode = info.stx_ino;
    walk.candidates.push_back(std::move(found));
    return true;
  });
}

// The folder that holds a candidate, opened from the top without links;
// -1 when the way there changed.
int OpenParent(int top, const Candidate& candidate) {
  int folder = OpenFolder(top, ".");
  for (const std::string& name : candidate.folders) {
    if (folder < 0) return -1;
    const int inner = OpenFolder(folder, name.c_str());
    close(folder);
    folder = inner;
  }
  return folder;
}

// Moves a nested winner to the top under a name of the layer's own; the
// name, or empty when it could not be moved.
std::string MoveToTop(int top, const Candidate& winner, int number) {
  const int parent = OpenParent(top, winner);
  if (parent < 0) return {};
  std::string moved;
  for (int attempt = 0; attempt < kMostTemporaryNames && moved.empty(); ++attempt) {
    const std::string name = ".lumvek-chosen-" + std::to_string(number) + "-" + std::to_string(attempt);
    if (renameat2(parent, winner.name.c_str(), top, name.c_str(), RENAME_NOREPLACE) == 0) moved = name;
  }
  close(parent);
  return moved;
}

}  // namespace

bool ChooseDescriptions(int directory, const std::vector<std::string>& patterns,
                        const std::set<std::string>& leaveAlone, bool* othersRemoved, std::vector<std::string>* atTop) {
  Walk walk{patterns, leaveAlone, {}, 0};
  std::vector<std::string> folders;
  const int top = OpenFolder(directory, ".");
  if (top < 0 || !Collect(top, folders, walk)) return false;

  std::vector<const Candidate*> winners;
  if (Ranking != nullptr) {
    for (const std::size_t index : Ranking(patterns, walk.candidates)) {
      if (index < walk.candidates.size()) winners.push_back(&walk.candidates[index]);
    }
  }

  std::set<std::string> kept = leaveAlone;
  std::vector<std::pair<std::string, std::string>> renames;
  for (const Candidate* winner : winners) {
    if (winner->folders.empty()) {
      kept.insert(winner->name);
      continue;
    }
    const std::string moved = MoveToTop(directory, *winner, static_cast<int>(renames.size()));
    if (moved.empty()) continue;
    kept.insert(moved);
    renames.emplace_back(moved, winner->name);
  }
  // A walk that met the winners at the top and nothing else leaves
  // nothing to remove.
  const bool onlyWinners = renames.empty() && walk.entries == static_cast<int>(winners.size());
  const bool removed = onlyWinners || child_start::EmptyFolder(directory, {kept, false});
  if (othersRemoved != nullptr) *othersRemoved = removed;
  std::set<std::string> moved;
  for (const auto& [temporary, name] : renames) {
    if (renameat2(directory, temporary.c_str(), directory, name.c_str(), RENAME_NOREPLACE) != 0) {
      unlinkat(directory, temporary.c_str(), 0);
    } else {
      moved.insert(name);
    }
  }
  if (atTop != nullptr) {
    atTop->clear();
    for (const Candidate* winner : winners) {
      if (winner->folders.empty() || moved.contains(winner->name)) atTop->push_back(winner->name);
    }
  }
  return true;
}
void SetDescriptionRanking(DescriptionRanking ranking) {
  Ranking = ranking;
}

bool MatchesDescriptionPattern(const std::string& pattern, const std::string& name) {
  return Match(pattern, name);
}

}  // namespace platform::extractors
