#include "archive/description_ranking.h"

#include <cctype>
#include <string_view>

namespace archive {

namespace {

using platform::extractors::DescriptionCandidate;

constexpr std::string_view kAuthorsDescription = "FILE_ID.DIZ";

bool IsAuthors(std::string_view name) {
  if (name.size() != kAuthorsDescription.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != kAuthorsDescription[i]) return false;
  }
  return true;
}

bool Before(const DescriptionCandidate& a, const DescriptionCandidate& b) {
  const bool aAuthors = IsAuthors(a.name);
  const bool bAuthors = IsAuthors(b.name);
  if (aAuthors != bAuthors) return aAuthors;
  if (a.folders.size() != b.folders.size()) return a.folders.size() < b.folders.size();
  if (a.hasBirth && b.hasBirth) {
    if (a.birthSeconds != b.birthSeconds) return a.birthSeconds < b.birthSeconds;
    if (a.birthNanoseconds != b.birthNanoseconds) return a.birthNanoseconds < b.birthNanoseconds;
  }
  return a.inode < b.inode;
}

}  // namespace

std::vector<std::size_t> RankDescriptions(const std::vector<std::string>& patterns,
                                          const std::vector<DescriptionCandidate>& candidates) {
  std::vector<std::size_t> winners;
  for (const std::string& pattern : patterns) {
    std::size_t best = candidates.size();
    for (std::size_t index = 0; index < candidates.size(); ++index) {
      if (!platform::extractors::MatchesDescriptionPattern(pattern, candidates[index].name)) continue;
      bool taken = false;
      for (const std::size_t winner : winners) taken = taken || winner == index;
      if (!taken && (best == candidates.size() || Before(candidates[index], candidates[best]))) best = index;
    }
    if (best != candidates.size()) winners.push_back(best);
  }
  return winners;
}

void HandDownDescriptionRanking() {
  platform::extractors::SetDescriptionRanking(RankDescriptions);
}

}  // namespace archive
