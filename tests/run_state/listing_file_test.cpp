// What the listing holds when a run ends before its close, and what the
// stop message says of it, for each way the listing was opened.
#include "run_state/listing_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/dos_tree_fixture.h"
#include "run_state/settings.h"

namespace run_state {
namespace {

struct StopCase {
  const char* name;
  std::optional<std::string> before;  // the listing before the run; none: not there
  bool overwrite;
  ListingPart part;
  bool closed;            // CloseListing ran before the stop
  const char* atStop;     // ListingAtStop after "C:\FILES.BBS"
  const char* afterStop;  // the listing once the run is over
  const char* partFile;   // the part file once the run is over; nullptr: not made
};

void PrintTo(const StopCase& c, std::ostream* out) {
  *out << c.name;
}

class ListingAtStopTest : public DosTreeTest, public ::testing::WithParamInterface<StopCase> {
 protected:
  void SetUp() override {
    DosTreeTest::SetUp();
    RunSettings = Settings{};
    RunSettings.outputFile = "C:\\FILES.BBS";
  }
  void TearDown() override {
    CloseListingQuietly();
    SetListingPart(ListingPart::Own, "");
  }
};

TEST_P(ListingAtStopTest, SaysWhatTheListingHoldsAndLeavesJustThat) {
  const StopCase& c = GetParam();
  if (c.before) tree.Write("FILES.BBS", *c.before);
  RunSettings.overwrite = c.overwrite;
  SetListingPart(c.part, tree.Path("PART.BBS"));
  OpenListing("C:\\");
  WriteListingLine("NEW.ZIP  the run's entry");
  if (c.closed) CloseListing();
  EXPECT_EQ(ListingAtStop(), std::string("C:\\FILES.BBS") + c.atStop);
  CloseListingQuietly();
  EXPECT_EQ(tree.Read("FILES.BBS"), c.afterStop);
  if (c.partFile == nullptr) {
    EXPECT_FALSE(tree.Exists("PART.BBS"));
  } else {
    EXPECT_EQ(tree.Read("PART.BBS"), c.partFile);
  }
}

const char* const kKept = " keeps what was written before the stop";
const char* const kAsItWas = " left as it was";

INSTANTIATE_TEST_SUITE_P(
    Openings, ListingAtStopTest,
    ::testing::Values(StopCase{"OverwriteOfAListingThatWasThere", "OLD.ZIP  kept\r\n", true, ListingPart::Own, false,
                               kAsItWas, "OLD.ZIP  kept\r\n", nullptr},
                      StopCase{"AppendToAListingThatWasThere", "OLD.ZIP  kept\r\n", false, ListingPart::Own, false,
                               kKept, "OLD.ZIP  kept\r\nNEW.ZIP  the run's entry\r\n", nullptr},
                      StopCase{"AppendToALineWithoutItsEnd", "OLD.ZIP  kept", false, ListingPart::Own, false, kKept,
                               "OLD.ZIP  kept\r\nNEW.ZIP  the run's entry\r\n", nullptr},
                      StopCase{"ANewListing", std::nullopt, false, ListingPart::Own, false, kKept,
                               "NEW.ZIP  the run's entry\r\n", nullptr},
                      StopCase{"OverwriteClosedBeforeTheStop", "OLD.ZIP  gone\r\n", true, ListingPart::Own, true,
                               " was written in full before the stop", "NEW.ZIP  the run's entry\r\n", nullptr},
                      StopCase{"FirstPartOfASharedListing", "OLD.ZIP  kept\r\n", false, ListingPart::First, false,
                               kAsItWas, "OLD.ZIP  kept\r\n", "NEW.ZIP  the run's entry\r\n"}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace run_state
