// The closing line a run in plain mode ends with.
#include "app/run_summary.h"

#include <gtest/gtest.h>

#include <string>

#include "app/command_line.h"
#include "console/console.h"
#include "platform/file_system/drives.h"
#include "run_state/listing_file.h"
#include "run_state/settings.h"
#include "support/test_tree.h"

namespace app {
namespace {

TEST(RunSummaryTest, CountsEntriesAndUndescribedArchivesWithTheListingsFullPath) {
  testing_support::TempTree tree;
  tree.MakeDirectory("AREA");
  tree.MakeDirectory("LISTS");
  console::StartConsoleForTest(80, 25);
  std::string problem;
  ASSERT_TRUE(platform::file_system::ConfigureDrives("C=" + tree.root(), problem)) << problem;
  ASSERT_TRUE(platform::file_system::SetCurrentFromHost(tree.Path("AREA"), problem)) << problem;
  ParseCommandLine(" /f:..\\lists\\all.bbs");
  run_state::OpenListing();
  run_state::CloseListing();
  struct Case {
    int entries;
    int undescribed;
    run_state::LeftOutCounts leftOut;
    std::string line;
  } cases[] = {
      {0,
       0,
       {},
       "LUMVEK: 0 entries written to C:\\LISTS\\ALL.BBS, 0 archives without a description, 0 files not listed (not an "
       "archive, or under 80 bytes)"},
      {1,
       1,
       {1, 0},
       "LUMVEK: 1 entry written to C:\\LISTS\\ALL.BBS, 1 archive without a description, 1 file not listed (not an "
       "archive, or under 80 bytes)"},
      {12,
       3,
       {4, 0},
       "LUMVEK: 12 entries written to C:\\LISTS\\ALL.BBS, 3 archives without a description, 4 files not listed (not an "
       "archive, or under 80 bytes)"},
      {7,
       0,
       {0, 1},
       "LUMVEK: 7 entries written to C:\\LISTS\\ALL.BBS, 0 archives without a description, 0 files not listed (not an "
       "archive, or under 80 bytes), 1 archive not listed (no extractor)"},
      {7,
       0,
       {2, 29},
       "LUMVEK: 7 entries written to C:\\LISTS\\ALL.BBS, 0 archives without a description, 2 files not listed (not an "
       "archive, or under 80 bytes), 29 archives not listed (no extractor)"},
  };
  for (const auto& c : cases) {
    run_state::EntryCount = static_cast<std::int16_t>(c.entries);
    run_state::UndescribedCount = c.undescribed;
    run_state::LeftOut = c.leftOut;
    EXPECT_EQ(c.line, RunSummaryText());
  }
  // The command line starts the count again.
  ParseCommandLine("");
  EXPECT_EQ(0, run_state::UndescribedCount);
  EXPECT_EQ(0, run_state::LeftOut.notListed);
  EXPECT_EQ(0, run_state::LeftOut.noExtractor);
}

}  // namespace
}  // namespace app
