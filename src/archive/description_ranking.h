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
// get an inode number another process freed meanwhile, most often while
// other jobs empty their folders (doc/extractors.md gives the measured
// figures). A file that won for an earlier pattern is not taken again.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/extractors/description_choice.h"

namespace archive {

// Per pattern, in the order given, the index of the winning candidate.
std::vector<std::size_t> RankDescriptions(const std::vector<std::string>& patterns,
                                          const std::vector<platform::extractors::DescriptionCandidate>& candidates);

// Hands the ranking down to the walk of an extraction folder; before the
// program starts an extractor.
void HandDownDescriptionRanking();

}  // namespace archive
