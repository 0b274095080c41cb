// The key of a kept extraction result: which changes to an archive make a
// kept result no longer hold, git's racily clean rule, the timestamp tick
// of a file system, and the context of an extraction.
#include "platform/result_store/result_key.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/result_store/result_store_row.h"
#include "support/test_tree.h"

namespace {

using platform::result_store::ArchiveState;

constexpr std::int64_t kSecond = 1000000000;
constexpr std::int64_t kFatType = 0x4d44;
constexpr std::int64_t kExt4Type = 0xEF53;

ArchiveState Kept() {
  ArchiveState state;
  state.known = true;
  state.hostPath = "/srv/bbs/AREA/GAME.ZIP";
  state.dosPath = "C:\\AREA\\GAME.ZIP";
  state.device = 2049;
  state.inode = 131;
  state.size = 4096;
  state.modified = 1700000000 * kSecond + 123456789;
  state.changed = 1700000000 * kSecond + 223456789;
  state.lookedAt = 1700000100 * kSecond;
  state.tick = 8000000;
  return state;
}

TEST(ArchiveStateTest, AnyChangeOfIdentityOrStateIsSeen) {
  struct Case {
    const char* change;
    std::function<void(ArchiveState&)> apply;
  };
  const std::vector<Case> cases = {
      {"another host path (renamed)", [](ArchiveState& s) { s.hostPath = "/srv/bbs/AREA/GAME2.ZIP"; }},
      {"another DOS path (the drive table)", [](ArchiveState& s) { s.dosPath = "D:\\GAME.ZIP"; }},
      {"another device", [](ArchiveState& s) { ++s.device; }},
      {"another inode (replaced by rename)", [](ArchiveState& s) { ++s.inode; }},
      {"another size", [](ArchiveState& s) { --s.size; }},
      {"mtime one nanosecond on", [](ArchiveState& s) { ++s.modified; }},
      {"ctime one nanosecond on (touch -r after a rewrite)", [](ArchiveState& s) { ++s.changed; }},
      {"no longer a regular file", [](ArchiveState& s) { s.known = false; }},
  };
  const ArchiveState kept = Kept();
  EXPECT_TRUE(platform::result_store::SameArchiveState(kept, kept));
  for (const Case& test : cases) {
    SCOPED_TRACE(test.change);
    ArchiveState now = kept;
    test.apply(now);
    EXPECT_FALSE(platform::result_store::SameArchiveState(kept, now));
    EXPECT_FALSE(platform::result_store::SameArchiveState(now, kept));
  }
  // When the look was taken and its tick belong to the kept result, not to
  // the archive.
  ArchiveState later = kept;
  later.lookedAt += 3600 * kSecond;
  later.tick = 2 * kSecond;
  EXPECT_TRUE(platform::result_store::SameArchiveState(kept, later));
}

TEST(RacilyCleanTest, TrustedOnlyWhenBothTimesAreATickOlderThanTheLook) {
  struct Case {
    const char* what;
    std::int64_t modifiedBefore;  // how long before the look
    std::int64_t changedBefore;
    std::int64_t tick;
    bool racilyClean;
  };
  const std::vector<Case> cases = {
      {"both long before", 60 * kSecond, 60 * kSecond, 8000000, false},
      {"exactly one tick before", 8000000, 8000000, 8000000, false},
      {"changed within the tick", 60 * kSecond, 7999999, 8000000, true},
      {"modified within the tick", 7999999, 60 * kSecond, 8000000, true},
      {"changed after the look", 60 * kSecond, -1, 8000000, true},
      {"whole seconds: one second is not enough", kSecond, kSecond, 2 * kSecond, true},
      {"whole seconds: two seconds are", 2 * kSecond, 2 * kSecond, 2 * kSecond, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    ArchiveState state = Kept();
    state.modified = state.lookedAt - test.modifiedBefore;
    state.changed = state.lookedAt - test.changedBefore;
    state.tick = test.tick;
    EXPECT_EQ(test.racilyClean, platform::result_store::IsRacilyClean(state));
  }
}

TEST(TimestampTickTest, TheFileSystemsGranularity) {
  const std::int64_t coarse = 4000000;
  // Nanosecond times: two steps of the coarse clock the kernel stamps with.
  EXPECT_EQ(2 * coarse, platform::result_store::TimestampTick(kExt4Type, 5 * kSecond + 1, 5 * kSecond + 2, coarse));
  // FAT keeps two seconds, whatever the times look like.
  EXPECT_EQ(2 * kSecond, platform::result_store::TimestampTick(kFatType, 5 * kSecond + 1, 5 * kSecond + 2, coarse));
  // Whole-second times on any file system: no finer tick is to be had.
  EXPECT_EQ(2 * kSecond, platform::result_store::TimestampTick(kExt4Type, 5 * kSecond, 6 * kSecond, coarse));
  // One of them with nanoseconds shows the file system keeps them.
  EXPECT_EQ(2 * coarse, platform::result_store::TimestampTick(kExt4Type, 5 * kSecond, 6 * kSecond + 7, coarse));
}

TEST(ResultContextTest, EverySettingThatShapesAnExtractionIsInIt) {
  const std::string base = platform::result_store::ResultContext("tool /usr/bin/unzip\nfile\nA", 1048576, "landlock-6");
  EXPECT_EQ(base, platform::result_store::ResultContext("tool /usr/bin/unzip\nfile\nA", 1048576, "landlock-6"));
  EXPECT_NE(base, platform::result_store::ResultContext("tool /usr/bin/unzip\nfile\nB", 1048576, "landlock-6"));
  EXPECT_NE(base, platform::result_store::ResultContext("tool /opt/unzip\nfile\nA", 1048576, "landlock-6"));
  EXPECT_NE(base, platform::result_store::ResultContext("tool /usr/bin/unzip\nfile\nA", 1048575, "landlock-6"));
  EXPECT_NE(base, platform::result_store::ResultContext("tool /usr/bin/unzip\nfile\nA", 1048576, "none"));
  EXPECT_FALSE(platform::result_store::SandboxMode().empty());
}

TEST(RowSumTest, EveryFieldOfARowIsSummed) {
  const ArchiveState state = Kept();
  platform::result_store::StoredResult result;
  result.archiveType = 2;
  result.found = true;
  result.member = "FILE_ID.DIZ";
  result.description = "Great tools\r\n";
  const std::uint64_t sum = platform::result_store::RowSum(state, 7, result);
  EXPECT_EQ(sum, platform::result_store::RowSum(state, 7, result));
  EXPECT_NE(sum, platform::result_store::RowSum(state, 8, result));
  platform::result_store::StoredResult other = result;
  other.description[0] = 'g';
  EXPECT_NE(sum, platform::result_store::RowSum(state, 7, other));
  other = result;
  other.found = false;
  EXPECT_NE(sum, platform::result_store::RowSum(state, 7, other));
  other = result;
  other.archiveType = 12;
  EXPECT_NE(sum, platform::result_store::RowSum(state, 7, other));
  ArchiveState moved = state;
  moved.lookedAt += kSecond;
  EXPECT_NE(sum, platform::result_store::RowSum(moved, 7, result));
}

TEST(LookAtArchiveTest, ARegularFileIsKnownWithItsTimes) {
  testing_support::TempTree tree;
  const std::string path = tree.Write("GAME.ZIP", "PK-----");
  ArchiveState state;
  platform::result_store::LookAtArchive(path, "C:\\GAME.ZIP", state);
  ASSERT_TRUE(state.known);
  EXPECT_EQ(7, state.size);
  EXPECT_EQ("C:\\GAME.ZIP", state.dosPath);
  EXPECT_GT(state.tick, 0);
  platform::result_store::LookAtArchive(tree.root(), "C:\\", state);
  EXPECT_FALSE(state.known);
  platform::result_store::LookAtArchive(tree.Path("MISSING.ZIP"), "C:\\MISSING.ZIP", state);
  EXPECT_FALSE(state.known);
}

}  // namespace
