// When a watched listing is made again: a burst of changes gives one run
// after the quiet time or the longest wait, and an upload still being
// written holds the run back until it is closed or given up.
#include "areas/watch_schedule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace areas {
namespace {

struct Change {
  std::int64_t atMs;
  ChangeKind kind;
  std::string name;
};

struct Case {
  const char* what;
  std::vector<Change> changes;
  std::int64_t askedMs;
  bool due;
  std::int64_t untilMs;  // MsUntilDue at askedMs
};

TEST(WatchScheduleTest, ABurstGivesOneRunAndNoUploadIsTakenHalfWritten) {
  const WatchTiming timing{1000, 3000};
  using enum ChangeKind;
  std::vector<Change> steady;  // a change every 500 ms, for longer than the longest wait
  for (std::int64_t at = 0; at <= 5000; at += 500) steady.push_back({at, Other, "F" + std::to_string(at)});
  const std::vector<Case> cases = {
      {"nothing changed", {}, 10000, false, -1},
      {"quiet for less than the settle time", {{0, Other, "A"}}, 999, false, 1},
      {"quiet for the settle time", {{0, Other, "A"}}, 1000, true, 0},
      {"each change starts the quiet time again", {{0, Other, "A"}, {800, Other, "B"}}, 1500, false, 300},
      {"changes that never stop: the longest wait since the first", steady, 2999, false, 1},
      {"changes that never stop, at the longest wait", steady, 3000, true, 0},
      {"made and not closed: still being written", {{0, Writing, "A"}}, 2000, false, 1000},
      {"written to in pieces past the longest wait", {{0, Writing, "A"}, {2500, Writing, "A"}}, 3500, false, 2000},
      {"closed after writing", {{0, Writing, "A"}, {400, Ended, "A"}}, 1400, true, 0},
      {"closed past the longest wait: due at once",
       {{0, Writing, "A"}, {2500, Writing, "A"}, {4000, Ended, "A"}},
       4000,
       true,
       0},
      {"one upload done, another still written",
       {{0, Writing, "A"}, {100, Writing, "B"}, {300, Ended, "A"}},
       2000,
       false,
       1100},
      {"moved away while written (its name is gone)", {{0, Writing, "A"}, {200, Ended, "A"}}, 1200, true, 0},
      {"not written to for the longest wait: given up", {{0, Writing, "A"}}, 3000, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListingChanges changes;
    for (const Change& change : c.changes) {
      if (change.atMs <= c.askedMs) NoteChange(changes, change.kind, change.name, change.atMs);
    }
    EXPECT_EQ(IsDue(changes, c.askedMs, timing), c.due);
    EXPECT_EQ(MsUntilDue(changes, c.askedMs, timing), c.untilMs);
  }
}

}  // namespace
}  // namespace areas
