// Which description an extraction keeps when the archive held several.
//
// An extractor writes the matching members with their stored folders, so
// its folder may hold many files that match the description patterns. Per
// pattern, in the order given, one file wins: one named FILE_ID.DIZ (any
// case) before any other, so that a BBS advertisement added beside it never
// replaces the author's text; then the shallowest; then the first the
// extractor made, which is the archive's order (birth time, then inode
// number: the tools make the members one after the other, and on ext4 and
// tmpfs a later file never has the earlier birth time). A file that won
// for an earlier pattern is not taken again. The winners are moved to the
// top of the folder under their own names and everything else there is
// removed, so that a search of the top level by the patterns finds exactly
// them.
//
// Patterns are DOS masks ("*.DIZ"), "*" and "?" as wildcards, matched
// against the host name without regard to case. The walk never follows a
// link and takes only regular files; it goes kDeepestChoiceLevel folders
// deep and looks at kMostChoiceEntries entries at most: a file below or
// beyond that is no candidate (and is removed with the rest).
#pragma once

#include <string>
#include <vector>

namespace platform::child_programs {

inline constexpr int kDeepestChoiceLevel = 32;
inline constexpr int kMostChoiceEntries = 65536;

// `directory` is an open descriptor of the extraction folder (it stays
// open and is not moved). True when the folder was read; false when it
// could not be, and then nothing in it was changed.
bool ChooseDescriptions(int directory, const std::vector<std::string>& patterns);

// A DOS mask against a host name, without regard to case.
bool MatchesDescriptionPattern(const std::string& pattern, const std::string& name);

}  // namespace platform::child_programs
