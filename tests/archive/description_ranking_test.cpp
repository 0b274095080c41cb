// The ranking of description candidates: per pattern, FILE_ID.DIZ before
// any other, then the shallowest, then the one the extractor made first
// (birth time, then inode); a winner is not taken again.
#include "archive/description_ranking.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace archive {
namespace {

using platform::extractors::DescriptionCandidate;

DescriptionCandidate Found(const std::string& name, std::size_t depth, std::uint64_t inode, std::int64_t born = -1) {
  DescriptionCandidate candidate;
  candidate.folders.assign(depth, "SUB");
  candidate.name = name;
  candidate.inode = inode;
  candidate.hasBirth = born >= 0;
  candidate.birthSeconds = born >= 0 ? born : 0;
  return candidate;
}

struct RankingCase {
  const char* what;
  std::vector<std::string> patterns;
  std::vector<DescriptionCandidate> candidates;
  std::vector<std::size_t> winners;
};

TEST(DescriptionRankingTest, WinnersPerPattern) {
  const std::vector<std::string> diz = {"*.DIZ"};
  const std::vector<RankingCase> cases = {
      {"the author's file beats a shallower advert", diz, {Found("BBSAD.DIZ", 0, 1), Found("file_id.diz", 3, 2)}, {1}},
      {"then the shallowest", diz, {Found("DEEP.DIZ", 2, 1), Found("TOP.DIZ", 0, 2)}, {1}},
      {"then the earlier birth", diz, {Found("B.DIZ", 0, 1, 20), Found("A.DIZ", 0, 2, 10)}, {1}},
      {"then the lower inode, births equal", diz, {Found("B.DIZ", 0, 9, 10), Found("A.DIZ", 0, 3, 10)}, {1}},
      {"the lower inode without births", diz, {Found("B.DIZ", 0, 9), Found("A.DIZ", 0, 3)}, {1}},
      {"no candidate, no winner", diz, {Found("NOTES.SDI", 0, 1)}, {}},
      {"one per pattern in the patterns' order",
       {"*.SDI", "*.DIZ"},
       {Found("FILE_ID.DIZ", 0, 1), Found("NOTES.SDI", 1, 2)},
       {1, 0}},
      {"a winner is not taken again", {"*.DIZ", "*.DIZ"}, {Found("A.DIZ", 0, 1), Found("B.DIZ", 0, 2)}, {0, 1}},
      {"a pattern left without a candidate is skipped", {"*.DIZ", "*.DIZ"}, {Found("A.DIZ", 0, 1)}, {0}},
  };
  for (const RankingCase& row : cases) {
    EXPECT_EQ(RankDescriptions(row.patterns, row.candidates), row.winners) << row.what;
  }
}

}  // namespace
}  // namespace archive
