// The fatal stop: its message on stderr, exit code 255, and the exit
// clean-up after it, which closes the listing the way a stop must and
// removes the work directory.
#include <gtest/gtest.h>

#include <string>

#include "app/exit_cleanup.h"
#include "fs/work_directory.h"
#include "platform/dos_tree_fixture.h"
#include "run_state/fatal_error.h"
#include "run_state/listing_file.h"
#include "run_state/settings.h"

namespace run_state {
namespace {

struct FatalCase {
  const char* name;
  bool overwrite;
  const char* afterStop;  // the listing once the stopped run is over
};

void PrintTo(const FatalCase& c, std::ostream* out) {
  *out << c.name;
}

class FatalStopTest : public DosTreeTest, public ::testing::WithParamInterface<FatalCase> {
 protected:
  void SetUp() override {
    DosTreeTest::SetUp();
    RunSettings = Settings{};
    RunSettings.outputFile = "C:\\FILES.BBS";
    StartDirectory = "C:\\";
    tree.Write("FILES.BBS", "OLD.ZIP  there before\r\n");
  }
};

// The run as far as its first entry, then a failure it cannot go on from.
[[noreturn]] void StopAfterOneEntry() {
  app::ArmExitCleanup();
  fs::PrepareWorkDirectory();
  if (!fs::WorkDirectoryProblem().empty()) std::exit(3);
  OpenListing(fs::WorkDirPath);
  WriteListingLine("NEW.ZIP  written before the stop");
  FatalError("Can NOT open DIZ File", "C:\\$$FM$$\\FILE_ID.DIZ: file not found");
}

TEST_P(FatalStopTest, EndsWith255AndTheListingAsAStopLeavesIt) {
  RunSettings.overwrite = GetParam().overwrite;
  EXPECT_EXIT(StopAfterOneEntry(), ::testing::ExitedWithCode(255),
              "LUMVEK: Can NOT open DIZ File: C:\\\\\\$\\$FM\\$\\$\\\\FILE_ID\\.DIZ: file not found");
  EXPECT_EQ(tree.Read("FILES.BBS"), GetParam().afterStop);
  EXPECT_FALSE(tree.Exists("$$FM$$")) << "the exit clean-up leaves no work directory";
}

INSTANTIATE_TEST_SUITE_P(Listings, FatalStopTest,
                         ::testing::Values(FatalCase{"OverwriteKeepsThePreviousListing", true,
                                                     "OLD.ZIP  there before\r\n"},
                                           FatalCase{"AppendKeepsTheEntriesWritten", false,
                                                     "OLD.ZIP  there before\r\nNEW.ZIP  written before the stop\r\n"}),
                         [](const ::testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace run_state
