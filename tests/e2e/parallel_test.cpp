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
#include <unistd.h>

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
#include "support/stand_in.h"
#include "support/test_tree.h"

namespace {

using testing_support::ArchiveMember;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::TempTree;

// A stored ZIP whose FILE_ID.DIZ is a symbolic link (Unix mode in the
// central directory): unzip makes the link, which is no description.
std::string ZipWithLinkedDescription(const std::string& padding) {
  return testing_support::StoredZip({{"FILE_ID.DIZ", "/etc/passwd", 0120777}, {"PAD.TXT", padding}});
}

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
    random_.seed(GetParam().seed);
  }

  unsigned Pick(unsigned below) { return std::uniform_int_distribution<unsigned>(0, below - 1)(random_); }

  std::string DescriptionText() {
    static const char* const kWords[] = {"door", "game", "ANSI", "modem", "sysop", "editor", "\xB0\xB1\xB2", "v1.0"};
    std::string text;
    const unsigned lines = 1 + Pick(10);
    const bool unixEnds = Pick(4) == 0;
    for (unsigned line = 0; line < lines; ++line) {
      for (unsigned word = 0; word < 1 + Pick(6); ++word) text += std::string(word ? " " : "") + kWords[Pick(8)];
      text += unixEnds ? "\n" : "\r\n";
    }
    return text;
  }

  // The members of one archive: a description under one of the names the
  // search takes (or none), and padding.
  std::vector<ArchiveMember> Members() {
    std::vector<ArchiveMember> members = {{"PROGRAM.EXE", std::string(100 + Pick(400), 'x')}};
    switch (Pick(6)) {
      case 0:
        break;
      case 1:
        members.push_back({"NOTES.SDI", DescriptionText()});
        break;
      case 2:
        members.push_back({"INFO.DES", DescriptionText()});
        members.push_back({"FILE_ID.DIZ", DescriptionText()});
        break;
      default:
        members.push_back({"FILE_ID.DIZ", DescriptionText()});
    }
    return members;
  }

  void MakeArea() {
    const unsigned files = 6 + Pick(14);
    for (unsigned i = 0; i < files; ++i) {
      std::string name = "F" + std::to_string(1000 + Pick(9000));
      std::string bytes;
      switch (Pick(9)) {
        case 0:
        case 1:
          bytes = Tool(testing_support::ToolArchiveKind::Zip, name += ".ZIP");
          break;
        case 2:
          bytes = Tool(testing_support::ToolArchiveKind::Arj, name += ".ARJ");
          break;
        case 3:
          bytes = Tool(testing_support::ToolArchiveKind::Arc, name += ".ARC");
          break;
        case 4:
          bytes = testing_support::MakeLzhArchive(Members());
          name += ".LZH";
          break;
        case 5:
          bytes = testing_support::WrapSelfExtractor(
              Pick(2) ? testing_support::SelfExtractorKind::Zip : testing_support::SelfExtractorKind::Lzh,
              Pick(2) ? testing_support::MakeLzhArchive(Members())
                      : Tool(testing_support::ToolArchiveKind::Zip, "INNER.ZIP"));
          name += ".EXE";
          break;
        case 6:
          bytes = ZipWithLinkedDescription(std::string(120, '.'));
          name += ".ZIP";
          break;
        case 7:
          bytes = "Just a text file of the area, no archive at all.\r\n";
          name += ".TXT";
          break;
        default:
          bytes = Tool(testing_support::ToolArchiveKind::Zip, name += ".ZIP");
      }
      const std::string path = tree_.Write("AREA/" + name, bytes);
      testing_support::SetHostFileTime(path, {1993 + static_cast<int>(Pick(3)), 1 + static_cast<int>(Pick(12)),
                                              1 + static_cast<int>(Pick(28)), 12, 0, 0});
    }
    if (Pick(3) == 0) tree_.Write("DEFAULT.TXT", "No description was given.\r\nAsk the uploader.\r\n");
  }

  std::string Tool(testing_support::ToolArchiveKind kind, const std::string& name) {
    const auto made = testing_support::MakeToolArchive(kind, Members(), {}, name);
    EXPECT_TRUE(made.ok) << made.error;
    return made.bytes;
  }

  std::vector<std::string> Switches() {
    std::vector<std::string> switches;
    if (Pick(2)) switches.push_back("/t");
    if (Pick(4) == 0) switches.push_back("/x");
    if (Pick(5) == 0) switches.push_back("/e");
    if (Pick(3) == 0) switches.push_back(Pick(2) ? "/1" : "/1:" + std::to_string(20 + Pick(100)));
    if (Pick(4) == 0) switches.push_back("/c:*");
    if (Pick(3) == 0) switches.push_back(std::string("/s:") + "nsde"[Pick(4)]);
    if (tree_.Exists("DEFAULT.TXT") && Pick(2)) switches.push_back("/d:C:\\DEFAULT.TXT");
    return switches;
  }

  // Copies of the bundled extractor files, one of them broken as the
  // failure says.
  std::string Extractors(Failure failure) {
    const std::string folder = tree_.MakeDirectory("EXTRACT");
    const char* const names[] = {"PKUNZIP.EXE", "ARJ.EXE", "LHA.EXE", "ARC.EXE"};
    const unsigned broken = Pick(4);
    for (unsigned i = 0; i < 4; ++i) {
      if (failure == Failure::MissingExtractor && i == broken) continue;
      std::string text = testing_support::ReadHostFile(std::string(LUMVEK_BUILD_DIR) + "/extractors/" + names[i]);
      if (failure == Failure::MissingTool && i == broken) {
        for (std::size_t at = text.find("\ntool "); at != std::string::npos; at = text.find("\ntool ", at + 1)) {
          text.replace(at, text.find('\n', at + 1) - at, "\ntool /nonexistent/extractor");
        }
      }
      const std::string path = tree_.Write("EXTRACT/" + std::string(names[i]), text);
      chmod(path.c_str(), 0755);
    }
    return folder;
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
  std::mt19937 random_;
  unsigned fileLimit_ = 0;
};

TEST_P(ParallelRunTest, ListingAndScreenAreTheSequentialOnes) {
  const Failure failure = GetParam().failure;
  MakeArea();
  const std::vector<std::string> switches = Switches();
  const std::string extractors = Extractors(failure);
  if (failure == Failure::ListingCannotGrow) {
    // A cap somewhere inside the whole listing, so the run stops at an entry.
    const std::size_t whole = Run(switches, extractors, Failure::None, "").listing.size();
    if (whole < 2) GTEST_SKIP() << "no listing to cut";
    fileLimit_ = 1 + Pick(static_cast<unsigned>(whole - 1));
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
// folders for minutes). Here B, C and D sleep; A's extractor waits until
// the test has seen them and made B no archive, so the run stops at B
// while they run.
TEST(ParallelFatalTest, ChildrenStillRunningAtAFatalErrorAreEndedAtExit) {
  TempTree tree;
  TempTree temp;
  const std::string area = tree.MakeDirectory("AREA");
  tree.MakeDirectory("WORK");
  const std::string sleeper = "60." + std::to_string(getpid());  // the word that tells them
  const std::string first = tree.Write("AREA/A.ZIP", testing_support::ZipLookingFile("FIRST"));
  const std::string second = tree.Write("AREA/B.ZIP", testing_support::ZipLookingFile("SLOW"));
  for (const char* name : {"C.ZIP", "D.ZIP"})
    tree.Write(std::string("AREA/") + name, testing_support::ZipLookingFile("SLOW"));
  const std::string extractors =
      testing_support::WriteStandInExtractors(tree, "EXTRACT",
                                              "if grep -q FIRST \"$1\"; then\n"
                                              "  until grep -q GO \"$1\"; do /bin/sleep 0.02; done\n"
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
    const int go = open(first.c_str(), O_WRONLY | O_APPEND);
    EXPECT_EQ(write(go, "GO\n", 3), 3);
    close(go);
  };
  const ProcessResult result = RunProcess(LUMVEK_BINARY, {}, area,
                                          {{"LUMVEK_DRIVES", "C=" + tree.root()},
                                           {"TMPDIR", temp.root()},
                                           {"PKTMP", tree.Path("WORK") + "/"},
                                           {"LUMVEK_EXTRACTORS", extractors},
                                           {"LUMVEK_JOBS", "4"}},
                                          options);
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
