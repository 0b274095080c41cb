// The parallel run against the sequential one: random areas (every kind,
// descriptions or none, files that are no archive), random switches and
// failures (a missing host tool, a missing extractor, a description that is
// no plain file, a listing that cannot grow), each run with LUMVEK_JOBS
// unset and with several jobs through the real binary. The listings, the
// screen lines and the exit codes must be the same byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/archive_edit.h"
#include "support/archive_fixtures.h"
#include "support/listing_checks.h"
#include "support/random_area.h"
#include "support/test_tree.h"

namespace {

using testing_support::ExtractorBreak;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::TempTree;

enum class Failure { None, MissingTool, MissingExtractor, ListingCannotGrow };

struct Case {
  unsigned seed;
  Failure failure;
};

class ParallelRunTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    area_ = tree_.MakeDirectory("AREA");
    tree_.MakeDirectory("WORK");
  }

  struct Outcome {
    ProcessResult result;
    std::string listing;
    bool workDirectoryLeft;
  };

  Outcome Run(const std::vector<std::string>& switches, const std::string& extractors, Failure failure,
              const std::string& jobs) {
    std::filesystem::remove(tree_.Path("AREA/FILES.BBS"));
    std::map<std::string, std::string> environment = {
        {"LUMVEK_DRIVES", "C=" + tree_.root()}, {"LUMVEK_CLOCK", "1994-03-07 21:05:00"}, {"TMPDIR", temp_.root()},
        {"PKTMP", tree_.Path("WORK") + "/"},    {"LUMVEK_EXTRACTORS", extractors},       {"LUMVEK_JOBS", jobs}};
    Outcome outcome;
    if (failure == Failure::ListingCannotGrow) {
      // Soft limit only: the extractors' own cap can still be set.
      std::vector<std::string> arguments = {"--fsize=" + std::to_string(fileLimit_) + ":unlimited", LUMVEK_BINARY};
      arguments.insert(arguments.end(), switches.begin(), switches.end());
      outcome.result = RunProcess("/usr/bin/prlimit", arguments, area_, environment);
    } else {
      outcome.result = RunProcess(LUMVEK_BINARY, switches, area_, environment);
    }
    // The free space is the disk's, not the run's.
    outcome.listing = testing_support::MaskFreeSpace(tree_.Read("AREA/FILES.BBS"));
    outcome.workDirectoryLeft = tree_.Exists("WORK/$$FM$$");
    return outcome;
  }

  TempTree tree_;
  TempTree temp_;
  std::string area_;
  testing_support::RandomArea random_{tree_, GetParam().seed};
  unsigned fileLimit_ = 0;
};

TEST_P(ParallelRunTest, ListingAndScreenAreTheSequentialOnes) {
  const Failure failure = GetParam().failure;
  random_.MakeArea();
  const std::vector<std::string> switches = random_.Switches();
  const std::string extractors =
      random_.Extractors(failure == Failure::MissingTool        ? ExtractorBreak::MissingTool
                         : failure == Failure::MissingExtractor ? ExtractorBreak::MissingExtractor
                                                                : ExtractorBreak::None);
  if (failure == Failure::ListingCannotGrow) {
    // A cap somewhere inside the whole listing, so the run stops at an entry.
    const std::size_t whole = Run(switches, extractors, Failure::None, "").listing.size();
    if (whole < 2) GTEST_SKIP() << "no listing to cut";
    fileLimit_ = 1 + random_.Pick(static_cast<unsigned>(whole - 1));
  }

  const Outcome sequential = Run(switches, extractors, failure, "");
  ASSERT_EQ(sequential.result.exitCode, failure == Failure::ListingCannotGrow ? 255 : 0) << sequential.result.err;
  for (const char* jobs : {"2", "3", "8"}) {
    SCOPED_TRACE(std::string("LUMVEK_JOBS=") + jobs);
    const Outcome parallel = Run(switches, extractors, failure, jobs);
    EXPECT_EQ(parallel.result.exitCode, sequential.result.exitCode) << parallel.result.err;
    EXPECT_EQ(parallel.listing, sequential.listing);
    EXPECT_EQ(parallel.result.out, sequential.result.out);
    EXPECT_EQ(parallel.result.err, sequential.result.err);
    EXPECT_FALSE(parallel.workDirectoryLeft);
  }
  EXPECT_TRUE(std::filesystem::is_empty(temp_.root()));
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  const Failure failures[] = {Failure::None, Failure::MissingTool, Failure::MissingExtractor,
                              Failure::ListingCannotGrow};
  for (unsigned seed = 1; seed <= 16; ++seed) cases.push_back({seed, failures[seed % 4]});
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  static const char* const kFailureNames[] = {"NoFailure", "MissingTool", "MissingExtractor", "ListingCannotGrow"};
  return std::string(kFailureNames[static_cast<int>(info.param.failure)]) + "Seed" + std::to_string(info.param.seed);
}

INSTANTIATE_TEST_SUITE_P(RandomAreas, ParallelRunTest, ::testing::ValuesIn(Cases()), CaseName);

TEST(ParallelJobsSettingTest, AValueOutOfRangeStopsTheStart) {
  TempTree tree;
  tree.MakeDirectory("AREA");
  for (const char* value : {"0", "65", "two", "-1", "4 "}) {
    SCOPED_TRACE(value);
    const ProcessResult result =
        RunProcess(LUMVEK_BINARY, {}, tree.Path("AREA"),
                   {{"LUMVEK_DRIVES", "C=" + tree.root()}, {"TMPDIR", tree.root()}, {"LUMVEK_JOBS", value}});
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_NE(result.err.find("LUMVEK_JOBS"), std::string::npos) << result.err;
    EXPECT_FALSE(tree.Exists("AREA/FILES.BBS"));
  }
}

}  // namespace
