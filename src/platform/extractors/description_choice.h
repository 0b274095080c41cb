// The walk of an extraction folder for description files, and what is
// left of it: the winners of the ranking the program hands down
// (archive/description_ranking.h), one per pattern, moved to the top of
// the folder under their own names; everything else there is removed,
// so that a search of the top level by the patterns finds exactly them.
// Without a ranking handed down nothing wins.
//
// Patterns are DOS masks ("*.DIZ"), "*" and "?" as wildcards, matched
// against the host name without regard to case. The walk never follows a
// link and takes only regular files; it goes kDeepestChoiceLevel folders
// deep and looks at kMostChoiceEntries entries at most: a file below or
// beyond that is no candidate (and is removed with the rest, whatever its
// depth).
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace platform::extractors {

inline constexpr int kDeepestChoiceLevel = 32;
inline constexpr int kMostChoiceEntries = 65536;

// A file the walk found that matches a pattern: where (the folders from
// the top, without the name) and what order the extractor made it in.
struct DescriptionCandidate {
  std::vector<std::string> folders;
  std::string name;
  bool hasBirth = false;
  std::int64_t birthSeconds = 0;
  std::uint32_t birthNanoseconds = 0;
  std::uint64_t inode = 0;
};
// Per pattern, in the order given, the index of the candidate that wins
// (a candidate wins once at most; a pattern without one has none).
using DescriptionRanking = std::vector<std::size_t> (*)(const std::vector<std::string>& patterns,
                                                        const std::vector<DescriptionCandidate>& candidates);
// The ranking every later choice uses.
void SetDescriptionRanking(DescriptionRanking ranking);

// `directory` is an open descriptor of the extraction folder (it stays
// open and is not moved). Top-level entries named in `leaveAlone` (what
// was there before the child: the parallel run's job folders around a
// child in the work directory itself) are neither searched nor removed.
// True when the folder was read; false when it could not be, and then
// nothing in it was changed. `othersRemoved`, when given, tells whether
// everything else went (folder_emptying.h), at any depth. `atTop`, when
// given, gets the winners' names at the top, in the patterns' order.
bool ChooseDescriptions(int directory, const std::vector<std::string>& patterns,
                        const std::set<std::string>& leaveAlone = {}, bool* othersRemoved = nullptr,
                        std::vector<std::string>* atTop = nullptr);

// A DOS mask against a host name, without regard to case.
bool MatchesDescriptionPattern(const std::string& pattern, const std::string& name);

}  // namespace platform::extractors
