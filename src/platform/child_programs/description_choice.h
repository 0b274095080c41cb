// Which description an extraction keeps when the archive held several.
//
// An extractor writes the matching members with their stored folders, so
// its folder may hold many files that match the description patterns. Per
// pattern, in the order given, one file wins: one named FILE_ID.DIZ (any
// case) before any other, so that a BBS advertisement added beside it never
// replaces the author's text; then the shallowest; then the first the
// extractor made, which is the archive's order: the tools make the
// members one after the other, so the earlier birth time, then the lower
// inode number. On a tmpfs (with its inode limit, as /dev/shm has) inode
// numbers count up with every file made, so the order is exact. On ext4
// birth times are coarse (one clock tick holds many files) and a file may
// get an inode number another process freed meanwhile: of 390 archives
// holding two equal candidates, none was taken the wrong way one after
// the other, 14 with three jobs at once (which empty their folders while
// the others extract). A file that won for an earlier pattern is not taken
// again. The winners are moved to the
// top of the folder under their own names and everything else there is
// removed, so that a search of the top level by the patterns finds exactly
// them.
//
// Patterns are DOS masks ("*.DIZ"), "*" and "?" as wildcards, matched
// against the host name without regard to case. The walk never follows a
// link and takes only regular files; it goes kDeepestChoiceLevel folders
// deep and looks at kMostChoiceEntries entries at most: a file below or
// beyond that is no candidate (and is removed with the rest, whatever its
// depth).
#pragma once

#include <set>
#include <string>
#include <vector>

namespace platform::child_programs {

inline constexpr int kDeepestChoiceLevel = 32;
inline constexpr int kMostChoiceEntries = 65536;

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

}  // namespace platform::child_programs
