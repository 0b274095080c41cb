// The parallel run against the sequential one: random areas (every kind,
// descriptions or none, files that are no archive), random switches and
// failures (a missing host tool, a missing extractor, a description that is
// no plain file, a listing that cannot grow), each run with LUMVEK_JOBS
// unset and with several jobs through the real binary. The listings, the
// screen lines and the exit codes must be the same byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/archive_edit.h"
#include "support/archive_fixtures.h"
#include "support/listing_checks.h"
#include "support/random_area.h"
#include "support/stand_in.h"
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

// Children still running when a later candidate is fatal: left alone at
// the exit, they would run on after the run (a bomb would fill the job
// folders for minutes). Here B, C and D sleep for a minute; A's extractor
// ends after a few seconds, by which time the test has seen them and made
// B no archive, so the run stops at B while they run. Each child has its
// own copy of its archive, so A's cannot be told to end by a write.
TEST(ParallelFatalTest, ChildrenStillRunningAtAFatalErrorAreEndedAtExit) {
  TempTree tree;
  TempTree temp;
  const std::string area = tree.MakeDirectory("AREA");
  tree.MakeDirectory("WORK");
  const std::string sleeper = "60." + std::to_string(getpid());  // the word that tells them
  tree.Write("AREA/A.ZIP", testing_support::ZipLookingFile("FIRST"));
  const std::string second = tree.Write("AREA/B.ZIP", testing_support::ZipLookingFile("SLOW"));
  for (const char* name : {"C.ZIP", "D.ZIP"})
    tree.Write(std::string("AREA/") + name, testing_support::ZipLookingFile("SLOW"));
  const std::string extractors = testing_support::WriteStandInExtractors(tree, "EXTRACT",
                                                                         "if grep -q FIRST \"$1\"; then\n"
                                                                         "  /bin/sleep 5\n"
                                                                         "  echo 'The first' >FILE_ID.DIZ\n"
                                                                         "  exit 0\n"
                                                                         "fi\n"
                                                                         "echo running >RUNNING.TMP\n"
                                                                         "/bin/sleep " +
                                                                             sleeper + "\n");
  testing_support::ProcessOptions options;
  bool sawThemRun = false;
  options.whileRunning = [&](int, const std::string&) {
    sawThemRun = testing_support::AwaitProcessesWithWord(sleeper, 3);
    // In place, so the children's archives stay the same files.
    const int typed = open(second.c_str(), O_WRONLY);
    EXPECT_EQ(pwrite(typed, "NOT!", 4, 0), 4);
    close(typed);
  };
  const auto started = std::chrono::steady_clock::now();
  const ProcessResult result = RunProcess(LUMVEK_BINARY, {}, area,
                                          {{"LUMVEK_DRIVES", "C=" + tree.root()},
                                           {"TMPDIR", temp.root()},
                                           {"PKTMP", tree.Path("WORK") + "/"},
                                           {"LUMVEK_EXTRACTORS", extractors},
                                           {"LUMVEK_JOBS", "4"}},
                                          options);
  // Far below the sleepers' minute: a run that waited for them to end
  // would leave no survivor to find.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(40)) << "the run waited for its children";
  EXPECT_TRUE(sawThemRun);
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_NE(result.err.find("C:\\AREA\\B.ZIP : Not a valid Archive File"), std::string::npos) << result.err;
  // A child the run killed is gone in a moment; a survivor sleeps on.
  std::vector<int> survivors = testing_support::ProcessesWithWord(sleeper);
  for (int look = 0; look < 500 && !survivors.empty(); ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    survivors = testing_support::ProcessesWithWord(sleeper);
  }
  EXPECT_TRUE(survivors.empty()) << survivors.size() << " children outlived the run";
  for (int pid : survivors) kill(pid, SIGKILL);
  EXPECT_FALSE(tree.Exists("WORK/$$FM$$")) << "the job folders are left";
  EXPECT_TRUE(std::filesystem::is_empty(temp.root()));
}

// However far the loop runs ahead, no more extractors run at once than
// the jobs allow: with one job (the default) the next one starts only
// once the last has ended, though it runs while that one's entry is
// written. Each stand-in sleeps under a word of its own; the test counts
// them in the process table for as long as the run lasts. The count seen
// can only fall short of what ran, never exceed it.
struct JobsCase {
  const char* jobs;
  std::size_t most;
};

class JobsInFlightTest : public ::testing::TestWithParam<JobsCase> {};

TEST_P(JobsInFlightTest, NoMoreExtractorsRunAtOnceThanTheJobs) {
  TempTree tree;
  TempTree temp;
  const std::string area = tree.MakeDirectory("AREA");
  tree.MakeDirectory("WORK");
  const std::string sleeper = "0.3" + std::to_string(getpid());
  const std::vector<std::string> names = {"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP", "E.ZIP", "F.ZIP"};
  for (const std::string& name : names) tree.Write("AREA/" + name, testing_support::ZipLookingFile(name));
  const std::string extractors = testing_support::WriteStandInExtractors(
      tree, "EXTRACT", "echo 'Slow but described' >FILE_ID.DIZ\nexec /bin/sleep " + sleeper + "\n");
  std::map<std::string, std::string> environment = {{"LUMVEK_DRIVES", "C=" + tree.root()},
                                                    {"TMPDIR", temp.root()},
                                                    {"PKTMP", tree.Path("WORK") + "/"},
                                                    {"LUMVEK_EXTRACTORS", extractors}};
  if (*GetParam().jobs != '\0') environment.emplace("LUMVEK_JOBS", GetParam().jobs);
  std::size_t mostSeen = 0;
  testing_support::ProcessOptions options;
  options.whileRunning = [&](int pid, const std::string&) {
    for (;;) {
      mostSeen = std::max(mostSeen, testing_support::ProcessesWithWord(sleeper).size());
      siginfo_t info{};
      // Looked at without reaping: the run is waited for afterwards.
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  const ProcessResult result = RunProcess(LUMVEK_BINARY, {}, area, environment, options);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string listing = tree.Read("AREA/FILES.BBS");
  std::size_t described = 0;
  for (std::size_t at = 0; (at = listing.find("Slow but described", at)) != std::string::npos; ++at) ++described;
  EXPECT_EQ(described, names.size()) << listing;
  EXPECT_GE(mostSeen, 1U) << "no extractor was seen";
  EXPECT_LE(mostSeen, GetParam().most);
}

INSTANTIATE_TEST_SUITE_P(Jobs, JobsInFlightTest, ::testing::Values(JobsCase{"", 1}, JobsCase{"1", 1}, JobsCase{"3", 3}),
                         [](const auto& info) {
                           return std::string("Jobs") + (*info.param.jobs != '\0' ? info.param.jobs : "Unset");
                         });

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
