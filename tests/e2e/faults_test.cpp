// Faults and interruptions through the real binary: a listing that cannot
// take what is written, runs that meet on one listing, and stop signals at
// several points. After each: what the listing held before the run is still
// there, and no work directory, private directory or child is left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/process_probe.h"
#include "support/sandbox_modes.h"
#include "support/test_tree.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::ReadHostFile;
using testing_support::RunProcess;
using testing_support::TempTree;

const std::string kEarlier = "EARLIER.ZIP     1234  01-02-94  A line an earlier run wrote\r\n";
// On stderr: stdout keeps the run's own lines.
const std::string kWaitLine = "LUMVEK: Waiting for another run to finish with C:\\AREA\\FILES.BBS\n";

// Whether the run writes `text` on stderr before it ends (defined below).
bool AwaitError(int pid, const std::string& outPath, const std::string& text);

class FaultsTest : public ::testing::Test {
 protected:
  // TMPDIR lies on drive C:, so the run makes its private directory there.
  void SetUp() override {
    area_ = tree_.MakeDirectory("AREA");
    temp_ = tree_.MakeDirectory("TMP");
  }

  ProcessResult Run(const std::vector<std::string>& arguments, const ProcessOptions& options = {},
                    std::map<std::string, std::string> environment = {}) {
    return RunIn(area_, arguments, options, std::move(environment));
  }
  ProcessResult RunIn(const std::string& directory, const std::vector<std::string>& arguments,
                      const ProcessOptions& options, std::map<std::string, std::string> environment) {
    environment.emplace("LUMVEK_DRIVES", "C=" + tree_.root());
    environment.emplace("LUMVEK_CLOCK", "1994-03-07 21:05:00");
    environment.emplace("TMPDIR", temp_);
    environment.emplace("PKTMP", "");
    ProcessResult result = RunProcess(LUMVEK_BINARY, arguments, directory, environment, options);
    result.err = testing_support::WithoutSandboxWarning(result.err);
    return result;
  }

  std::string Listing() const { return tree_.Read("AREA/FILES.BBS"); }

  // What a run must not leave: a work directory anywhere in the drive, a
  // private directory in TMPDIR.
  void ExpectNothingLeftBehind() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree_.root())) {
      EXPECT_EQ(entry.path().filename().string().find("$$FM$$"), std::string::npos) << entry.path();
    }
    for (const auto& entry : std::filesystem::directory_iterator(temp_)) {
      ADD_FAILURE() << "left in TMPDIR: " << entry.path();
    }
  }

  // C:\AREA\FILES.BBS holding kEarlier; with `secondLink` it is also
  // C:\ALL\UTILS.BBS (a hard link), which an /o run rewrites in place.
  void WriteEarlierListing(bool secondLink) {
    const std::string listing = tree_.Write("AREA/FILES.BBS", kEarlier);
    tree_.MakeDirectory("ALL");
    if (secondLink) {
      EXPECT_EQ(link(listing.c_str(), tree_.Path("ALL/UTILS.BBS").c_str()), 0);
    }
  }
  void ExpectEarlierListing(bool secondLink) const {
    EXPECT_EQ(kEarlier, Listing());
    if (secondLink) {
      EXPECT_EQ(kEarlier, tree_.Read("ALL/UTILS.BBS"));
    }
  }

  // What an /o run stopped part-way must not leave beside the listing or
  // beside its second link (ALL\UTILS.BBS): any file but those and the
  // archives.
  void ExpectNoPartOfANewListing() const {
    for (const std::string folder : {"AREA", "ALL"}) {
      if (!tree_.Exists(folder)) continue;
      for (const auto& entry : std::filesystem::directory_iterator(tree_.Path(folder))) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "FILES.BBS" || name == "UTILS.BBS" || name.ends_with(".ZIP")) << "left: " << entry.path();
      }
    }
  }

  // A stored ZIP in the area, made by the real zip.
  void Zip(const std::string& name) {
    const std::string staging = tree_.MakeDirectory("STAGING");
    tree_.Write("STAGING/README.TXT", std::string(200, 'r') + "\n");
    ProcessResult made = RunProcess("/usr/bin/zip", {"-q", "-X", "-0", "OUT.ZIP", "README.TXT"}, staging);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::filesystem::rename(staging + "/OUT.ZIP", tree_.Path("AREA/" + name));
    std::filesystem::remove_all(staging);
  }

  // A sysop's own PKUNZIP.EXE on PATH: it describes every archive at once
  // but the one named SLOW, where it sleeps.
  // Two runs on one listing, C:\AREA\FILES.BBS holding kEarlier: the
  // first, with `firstSwitches`, lists HOLD.ZIP, whose extractor holds
  // until the second, with `secondSwitches`, started from AREA2 (which
  // holds SECOND.ZIP), says it waits for the listing.
  struct TwoRuns {
    ProcessResult first;
    ProcessResult second;
    bool secondWaited = false;
  };
  TwoRuns RunTwoOnOneListing(const std::vector<std::string>& firstSwitches, std::vector<std::string> secondSwitches) {
    tree_.Write("AREA/FILES.BBS", kEarlier);
    Zip("HOLD.ZIP");
    const std::string second = tree_.MakeDirectory("AREA2");
    Zip("SECOND.ZIP");
    std::filesystem::rename(tree_.Path("AREA/SECOND.ZIP"), second + "/SECOND.ZIP");
    const std::string tool = tree_.Write("TOOLS/PKUNZIP.EXE",
                                         "#!/bin/sh\n"
                                         "case \"$*\" in\n"
                                         "  *HOLD*) " +
                                             Sleeper() +
                                             " ;;\n"
                                             "esac\n"
                                             "echo 'Described' >FILE_ID.DIZ\n");
    EXPECT_EQ(chmod(tool.c_str(), 0755), 0);
    const std::map<std::string, std::string> path{{"PATH", tree_.Path("TOOLS") + ":/usr/bin:/bin"}};
    secondSwitches.push_back("/f:..\\area\\files.bbs");
    TwoRuns runs;
    ProcessOptions first;
    first.whileRunning = [&](int pid, const std::string&) {
      const int holding = AwaitExtractor(pid);
      ASSERT_GT(holding, 0);
      ProcessOptions then;
      then.whileRunning = [&](int secondPid, const std::string& outPath) {
        runs.secondWaited = AwaitError(secondPid, outPath, kWaitLine);
        kill(holding, SIGTERM);
      };
      runs.second = RunIn(second, secondSwitches, then, path);
    };
    runs.first = Run(firstSwitches, first, path);
    return runs;
  }

  std::map<std::string, std::string> SlowExtractor() {
    const std::string path = tree_.Write("TOOLS/PKUNZIP.EXE",
                                         "#!/bin/sh\n"
                                         "case \"$*\" in\n"
                                         "  *SLOW*) exec " +
                                             Sleeper() +
                                             " ;;\n"
                                             "  *) echo 'Described before the stop' >FILE_ID.DIZ ;;\n"
                                             "esac\n");
    EXPECT_EQ(chmod(path.c_str(), 0755), 0);
    return {{"PATH", tree_.Path("TOOLS") + ":/usr/bin:/bin"}};
  }
  // The sleep only this test's extractor starts.
  static std::string Sleeper() { return "/bin/sleep 60." + std::to_string(getpid()); }

  // The sleeping extractor below the run, once it is there: found from
  // outside, since inside the sandbox its own pid means nothing here.
  static int AwaitExtractor(int run) {
    const pid_t found = testing_support::AwaitDescendant(run, Sleeper());
    return found > 0 ? found : -1;
  }

  TempTree tree_;
  std::string temp_;
  std::string area_;
};

// Holds the advisory lock a run takes on the listing, as a run that is
// still writing it would.
class HeldListing {
 public:
  explicit HeldListing(const std::string& path) : descriptor_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_EQ(flock(descriptor_, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldListing() { Release(); }
  void Release() {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
  }

 private:
  int descriptor_;
};

// Waits until the run's stdout holds the text; false when it ended first.
bool AwaitError(int pid, const std::string& outPath, const std::string& text) {
  for (int i = 0; i < 3000; ++i) {
    if (ReadHostFile(testing_support::StandardErrorPath(outPath)).find(text) != std::string::npos) return true;
    siginfo_t info{};
    // Looked at without reaping: the run is waited for afterwards.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The file size limit reached while the listing is written: a listing cut
// short must not be reported as a finished run.
TEST_F(FaultsTest, FileSizeLimitReachedIsFatalAndKeepsTheEarlierBytes) {
  tree_.Write("AREA/FILES.BBS", kEarlier);
  ProcessOptions limited;
  limited.fileSizeLimit = kEarlier.size() + 40;  // less than the title block
  // The limit holds for stderr too: the mode is set, so that no warning of
  // a host that refuses the sandbox takes the room of the message.
  ProcessResult result = Run({"/t"}, limited, {{"LUMVEK_SANDBOX", "fallback"}});
  EXPECT_EQ(255, result.exitCode);
  EXPECT_EQ("LUMVEK: Can NOT write Description file: C:\\AREA\\FILES.BBS: disk full\n", result.err);
  EXPECT_EQ(Listing().substr(0, kEarlier.size()), kEarlier);
  ExpectNothingLeftBehind();
}

// A small file system that fills up under the listing: the same. Needs a
// tmpfs mount, so root.
TEST_F(FaultsTest, FullFileSystemIsFatalAndKeepsTheEarlierBytes) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const std::string small = tree_.MakeDirectory("AREA/SMALL");
  if (mount("lumvek-test", small.c_str(), "tmpfs", 0, "size=16k") != 0) GTEST_SKIP() << "no tmpfs mount here";
  // A listing of whole pages and a filler that takes the rest: no new
  // byte fits.
  std::string earlier;
  while (earlier.size() < 4096) earlier += kEarlier;
  earlier.resize(4096 - 2);
  earlier += "\r\n";
  tree_.Write("AREA/SMALL/FILES.BBS", earlier);
  tree_.Write("AREA/SMALL/FILLER", std::string(3 * 4096, 'x'));
  const auto spare = std::filesystem::space(small).available;
  if (spare != 0) {
    umount(small.c_str());
    GTEST_SKIP() << "the small file system kept " << spare << " bytes free";
  }
  ProcessResult result = Run({"/t", "/f:small\\files.bbs"});
  const std::string listing = tree_.Read("AREA/SMALL/FILES.BBS");
  umount2(small.c_str(), MNT_DETACH);
  EXPECT_EQ(255, result.exitCode);
  EXPECT_EQ("LUMVEK: Can NOT write Description file: C:\\AREA\\SMALL\\FILES.BBS: disk full\n", result.err);
  EXPECT_EQ(listing.substr(0, earlier.size()), earlier);
  ExpectNothingLeftBehind();
}

// An /o run whose listing is rewritten in place (it has a second link) on
// a disk with no room for the longer new listing: the copy must not
// begin, so the previous listing stays whole rather than half new. Needs
// a tmpfs mount, so root.
TEST_F(FaultsTest, OverwriteInPlaceOnAFullDiskLeavesThePreviousListing) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const std::string small = tree_.MakeDirectory("AREA/SMALL");
  if (mount("lumvek-test", small.c_str(), "tmpfs", 0, "size=16k") != 0) GTEST_SKIP() << "no tmpfs mount here";
  std::string earlier;
  while (earlier.size() < 4096) earlier += kEarlier;
  earlier.resize(4096 - 2);
  earlier += "\r\n";
  const std::string listing = tree_.Write("AREA/SMALL/FILES.BBS", earlier);
  EXPECT_EQ(link(listing.c_str(), (small + "/ALL.BBS").c_str()), 0);
  tree_.Write("AREA/SMALL/FILLER", std::string(3 * 4096, 'x'));
  const auto spare = std::filesystem::space(small).available;
  if (spare != 0) {
    umount2(small.c_str(), MNT_DETACH);
    GTEST_SKIP() << "the small file system kept " << spare << " bytes free";
  }
  Zip("AAA.ZIP");
  std::string lines;
  for (int i = 0; i < 200; ++i) lines += "A line of the default description\r\n";
  tree_.Write("DEFAULT.DIZ", lines);
  ProcessResult result = Run({"/o", "/t", "/d:C:\\DEFAULT.DIZ", "/f:small\\files.bbs"});
  const std::string after = tree_.Read("AREA/SMALL/FILES.BBS");
  const std::string other = tree_.Read("AREA/SMALL/ALL.BBS");
  umount2(small.c_str(), MNT_DETACH);
  EXPECT_EQ(255, result.exitCode);
  EXPECT_TRUE(result.err.ends_with("LUMVEK: Can NOT write Description file: C:\\AREA\\SMALL\\FILES.BBS: disk full\n"))
      << result.err;
  EXPECT_EQ(after, earlier);
  EXPECT_EQ(other, earlier);
  ExpectNothingLeftBehind();
}

// An area the run may not read: nothing of it can be listed, and nothing
// is made up; the listing keeps what it had and the run ends normally.
// Root reads every directory, so as root the run is made as nobody.
TEST_F(FaultsTest, UnreadableAreaListsNothingAndKeepsTheListing) {
  constexpr int kNobody = 65534;
  ProcessOptions options;
  if (geteuid() == 0) {
    options.userId = kNobody;
    for (const std::string& directory : {tree_.root(), temp_}) chmod(directory.c_str(), 0777);
  }
  tree_.Write("AREA/GOOD.ZIP", "PK\x03\x04 an archive the run must not reach");
  const std::string listing = tree_.Write("FILES.BBS", kEarlier);
  chmod(listing.c_str(), 0666);
  chmod(area_.c_str(), 0);
  area_ = tree_.root();  // the run starts above the area it cannot enter
  ProcessResult result = Run({"/p:area", "/f:files.bbs"}, options);
  chmod(tree_.Path("AREA").c_str(), 0755);
  EXPECT_EQ(0, result.exitCode) << result.err;
  EXPECT_EQ(kEarlier, tree_.Read("FILES.BBS"));
  ExpectNothingLeftBehind();
}

// A second run on a listing that another run holds, allowed no wait: /o
// would have emptied the first run's listing under it.
TEST_F(FaultsTest, SecondRunWithoutWaitEndsBeforeTouchingTheListing) {
  const std::string listing = tree_.Write("AREA/FILES.BBS", kEarlier);
  HeldListing held(listing);
  for (std::vector<std::string> arguments : {std::vector<std::string>{"/t"}, {"/o", "/t"}}) {
    ProcessResult result = Run(arguments, {}, {{"LUMVEK_LOCK_SECONDS", "0"}});
    EXPECT_EQ(255, result.exitCode);
    EXPECT_EQ("LUMVEK: Can NOT create Description file: C:\\AREA\\FILES.BBS: in use by another run\n", result.err);
    EXPECT_EQ(kEarlier, Listing());
    ExpectNothingLeftBehind();
  }
}

// Overlapping runs: the second waits for the first and appends after all of
// its lines, instead of writing in between them.
TEST_F(FaultsTest, SecondRunWaitsAndAppendsAfterTheFirst) {
  const std::string listing = tree_.Write("AREA/FILES.BBS", kEarlier);
  HeldListing held(listing);
  const std::string firstRunsLastLine = "LAST.ZIP        5678  03-04-94  The first run's last entry\r\n";
  ProcessOptions options;
  bool waited = false;
  options.whileRunning = [&](int pid, const std::string& outPath) {
    waited = AwaitError(pid, outPath, kWaitLine);
    tree_.Write("AREA/FILES.BBS", kEarlier + firstRunsLastLine);
    held.Release();
  };
  ProcessResult result = Run({"/t"}, options);
  EXPECT_TRUE(waited) << result.out << result.err;
  EXPECT_EQ(0, result.exitCode) << result.err;
  EXPECT_EQ(result.out.find("Waiting"), std::string::npos) << result.out;
  const std::string after = Listing();
  ASSERT_GT(after.size(), kEarlier.size() + firstRunsLastLine.size());
  EXPECT_EQ(after.substr(0, kEarlier.size() + firstRunsLastLine.size()), kEarlier + firstRunsLastLine);
  EXPECT_EQ(after.substr(kEarlier.size() + firstRunsLastLine.size(), 7), "LUMVEK ");
  ExpectNothingLeftBehind();
}

// Each stop signal, while the run waits for the listing (before it is
// opened): the run ends through its clean-up, not by the signal's default
// (SIGTSTP would leave it stopped, holding its directories; SIGQUIT would
// dump core with them left behind).
class StopSignalTest : public FaultsTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignalTest, WhileWaitingForTheListingLeavesNothingAndTheListingAsItWas) {
  const std::string listing = tree_.Write("AREA/FILES.BBS", kEarlier);
  HeldListing held(listing);
  ProcessOptions options;
  bool waited = false;
  options.whileRunning = [&](int pid, const std::string& outPath) {
    waited = AwaitError(pid, outPath, kWaitLine);
    kill(pid, GetParam());
  };
  ProcessResult result = Run({"/o", "/t"}, options);
  EXPECT_TRUE(waited);
  EXPECT_EQ(255, result.exitCode) << "ended by the signal itself, without its clean-up";
  EXPECT_EQ(kEarlier, Listing());
  ExpectNothingLeftBehind();
}

// Each stop signal while an extractor runs, after an entry was written:
// the extractor must not run on, the work directory and the private
// directory must go, the listing keeps its earlier bytes and the entries
// written before the stop, and gets no trailer that claims a whole run;
// stderr says what stopped the run and what the listing holds.
TEST_P(StopSignalTest, WhileASlowExtractorRunsEndsItAndKeepsWhatWasWritten) {
  tree_.Write("AREA/FILES.BBS", kEarlier);
  Zip("AAA.ZIP");
  Zip("SLOW.ZIP");
  ProcessOptions options;
  int extractor = -1;
  options.whileRunning = [&](int pid, const std::string&) {
    extractor = AwaitExtractor(pid);
    kill(pid, GetParam());
  };
  ProcessResult result = Run({"/t"}, options, SlowExtractor());
  ASSERT_GT(extractor, 0) << "the slow extractor never ran: " << result.err;
  EXPECT_EQ(255, result.exitCode) << "ended by the signal itself, without its clean-up";
  const bool extractorGone = testing_support::IsGoneOrZombie(extractor);
  if (!extractorGone) kill(extractor, SIGKILL);
  EXPECT_TRUE(extractorGone) << "the extractor runs on";
  const std::string listing = Listing();
  EXPECT_EQ(listing.substr(0, kEarlier.size()), kEarlier);
  EXPECT_NE(listing.find("AAA.ZIP"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Described before the stop"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("files, using"), std::string::npos) << listing;
  EXPECT_TRUE(result.err.ends_with("LUMVEK: stopped by SIG" + std::string(sigabbrev_np(GetParam())) +
                                   "; C:\\AREA\\FILES.BBS keeps what was written before the stop\n"))
      << result.err;
  ExpectNothingLeftBehind();
}

// Each stop signal while the entries are written (a long default
// description, the last entry): the run ends through its clean-up and the
// listing gets no trailer that claims a whole run. The run is held
// (SIGSTOP) once the listing has grown, to see it is still far from the
// entry's end, and let go just before the signal.
TEST_P(StopSignalTest, WhileTheEntriesAreWrittenGetsNoTrailer) {
  Zip("ZZZ.ZIP");  // no description: the default one is written; the last entry
  constexpr std::size_t kLines = 150000;
  std::string lines;
  for (std::size_t i = 0; i < kLines; ++i) lines += "A line of the default description\r\n";
  tree_.Write("DEFAULT.DIZ", lines);
  constexpr std::size_t kEntryBytes = kLines * 79;  // each line a 79-byte listing line
  std::uintmax_t heldAt = 0;
  ProcessOptions options;
  options.whileRunning = [&](int pid, const std::string&) {
    const std::string listing = tree_.Path("AREA/FILES.BBS");
    for (int i = 0; i < 20000 && heldAt < (1u << 20); ++i) {
      std::error_code error;
      heldAt = std::filesystem::file_size(listing, error);
      if (error) heldAt = 0;
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(pid, SIGSTOP);
    siginfo_t stopped{};
    waitid(P_PID, static_cast<id_t>(pid), &stopped, WSTOPPED | WNOWAIT);
    heldAt = std::filesystem::file_size(listing);
    // Let go first: a continue drops a stop signal still pending.
    kill(pid, SIGCONT);
    kill(pid, GetParam());
  };
  ProcessResult result = Run({"/t", "/d:C:\\DEFAULT.DIZ"}, options);
  ASSERT_GE(heldAt, 1u << 20) << "the listing never grew: " << result.err;
  ASSERT_LT(heldAt, kEntryBytes / 2) << "held too late to be within the entry";
  EXPECT_EQ(255, result.exitCode) << "ended by the signal itself, without its clean-up";
  const std::string listing = Listing();
  EXPECT_EQ(listing.rfind("LUMVEK created", 0), 0u);
  EXPECT_NE(listing.find("ZZZ.ZIP"), std::string::npos);
  EXPECT_EQ(listing.find("files, using"), std::string::npos) << listing.substr(listing.size() - 400);
  ExpectNothingLeftBehind();
}

// Each stop signal in the middle of an /o run, the new listing half
// written: the previous listing stays byte for byte, no part of the new
// one is left anywhere, every extractor still running is ended, and one
// line on stderr says what stopped the run; every line said on stdout
// before the stop is out. A listing with a second link
// is rewritten in place at the end, so its new bytes wait elsewhere.
TEST_P(StopSignalTest, OverwriteRunLeavesThePreviousListingAndNoPartOfTheNewOne) {
  struct Case {
    const char* name;
    bool secondLink;
    int jobs;
  };
  for (const Case& c : {Case{"a plain listing", false, 1}, Case{"a listing with a second link", true, 1},
                        Case{"three extractors at once", false, 3}}) {
    SCOPED_TRACE(c.name);
    WriteEarlierListing(c.secondLink);
    Zip("AAA.ZIP");
    for (int i = 1; i <= c.jobs; ++i) Zip("SLOW" + std::to_string(i) + ".ZIP");
    std::map<std::string, std::string> environment = SlowExtractor();
    environment["LUMVEK_JOBS"] = std::to_string(c.jobs);
    ProcessOptions options;
    std::size_t extractors = 0;
    options.whileRunning = [&](int pid, const std::string&) {
      for (int i = 0; i < 3000 && extractors < static_cast<std::size_t>(c.jobs); ++i) {
        extractors = testing_support::DescendantsRunning(pid, Sleeper()).size();
        if (extractors < static_cast<std::size_t>(c.jobs)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      kill(pid, GetParam());
    };
    ProcessResult result = Run({"/o", "/t"}, options, environment);
    ASSERT_EQ(extractors, static_cast<std::size_t>(c.jobs)) << "the slow extractors never ran: " << result.err;
    EXPECT_EQ(255, result.exitCode) << "ended by the signal itself, without its clean-up";
    bool extractorsGone = false;
    for (int i = 0; i < 500 && !extractorsGone; ++i) {
      extractorsGone = testing_support::ProcessesRunning(Sleeper()).empty();
      if (!extractorsGone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int pid : testing_support::ProcessesRunning(Sleeper())) kill(pid, SIGKILL);
    EXPECT_TRUE(extractorsGone) << "an extractor runs on";
    ExpectEarlierListing(c.secondLink);
    EXPECT_TRUE(result.err.ends_with("LUMVEK: stopped by SIG" + std::string(sigabbrev_np(GetParam())) +
                                     "; C:\\AREA\\FILES.BBS left as it was\n"))
        << result.err;
    EXPECT_EQ(result.err.find("stopped by"), result.err.rfind("stopped by")) << result.err;
    // Every line said before the stop is out, once.
    EXPECT_EQ("Processing --> C:\\AREA\\AAA.ZIP\nProcessing --> C:\\AREA\\SLOW1.ZIP\n", result.out);
    ExpectNoPartOfANewListing();
    ExpectNothingLeftBehind();
    std::filesystem::remove_all(tree_.Path("ALL"));
    for (const auto& entry : std::filesystem::directory_iterator(area_)) std::filesystem::remove(entry.path());
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// Two real runs on one listing (two areas, overlapping cron jobs): the
// second, started while the first is in the middle of its block, waits,
// and its block follows the first one whole instead of running into it
// (unlocked, the first run's block was written over the second's, which
// was lost).
TEST_F(FaultsTest, TwoRunsOnOneListingWriteWholeBlocksOneAfterTheOther) {
  const TwoRuns runs = RunTwoOnOneListing({"/t"}, {"/t"});
  EXPECT_EQ(0, runs.first.exitCode) << runs.first.err;
  EXPECT_EQ(0, runs.second.exitCode) << runs.second.err;
  EXPECT_TRUE(runs.secondWaited) << runs.second.out;

  const std::string listing = Listing();
  ASSERT_EQ(listing.substr(0, kEarlier.size()), kEarlier);
  const std::size_t firstBlock = listing.find("LUMVEK created", kEarlier.size());
  const std::size_t hold = listing.find("HOLD.ZIP");
  const std::size_t firstTrailer = listing.find("1 files, using");
  const std::size_t secondBlock = listing.find("LUMVEK created", firstBlock + 1);
  const std::size_t secondEntry = listing.find("SECOND.ZIP");
  ASSERT_NE(secondBlock, std::string::npos) << listing;
  EXPECT_EQ(firstBlock, kEarlier.size()) << listing;
  EXPECT_LT(hold, firstTrailer) << listing;
  EXPECT_LT(firstTrailer, secondBlock) << listing;
  EXPECT_LT(secondBlock, secondEntry) << listing;
  EXPECT_NE(listing.find("1 files, using", secondEntry), std::string::npos) << listing;
  ExpectNothingLeftBehind();
}

// An /o run killed outright (SIGKILL, a lost machine) while its new
// listing is half written leaves the previous listing whole, also where
// the new bytes wait elsewhere for a copy in place (a second link).
TEST_F(FaultsTest, OverwriteRunKilledOutrightLeavesThePreviousListing) {
  for (const bool secondLink : {false, true}) {
    SCOPED_TRACE(secondLink ? "a listing with a second link" : "a plain listing");
    WriteEarlierListing(secondLink);
    Zip("AAA.ZIP");
    Zip("SLOW.ZIP");
    ProcessOptions options;
    int extractor = -1;
    options.whileRunning = [&](int pid, const std::string&) {
      extractor = AwaitExtractor(pid);
      kill(pid, SIGKILL);
    };
    ProcessResult result = Run({"/o", "/t"}, options, SlowExtractor());
    ASSERT_GT(extractor, 0) << "the slow extractor never ran: " << result.err;
    EXPECT_TRUE(testing_support::IsGoneOrZombie(extractor)) << "the extractor runs on";
    ExpectEarlierListing(secondLink);
    std::filesystem::remove_all(tree_.Path("ALL"));
  }
}

// An /o run ended by a fatal error (here the file size limit, met by the
// new listing) in the middle of its entries or at its last write, at the
// close, leaves the previous listing as it was and no part of the new
// one, whether the new bytes were written beside the listing or elsewhere
// for a copy in place (a listing with a second link).
TEST_F(FaultsTest, OverwriteRunEndedByAFatalErrorLeavesThePreviousListing) {
  struct Case {
    const char* name;
    int defaultLines;  // of the description every entry gets: more than a buffer of them is written part-way
  };
  for (const Case& c : {Case{"part-way", 200}, Case{"at the close", 1}}) {
    for (const bool secondLink : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (secondLink ? ", a listing with a second link" : ", a plain listing"));
      WriteEarlierListing(secondLink);
      Zip("AAA.ZIP");
      std::string lines;
      for (int i = 0; i < c.defaultLines; ++i) lines += "A line of the default description\r\n";
      tree_.Write("DEFAULT.DIZ", lines);
      ProcessOptions limited;
      limited.fileSizeLimit = 100;  // less than the title block
      // The limit holds for stderr too: the mode is set, so that no warning
      // of a host that refuses the sandbox takes the room of the message.
      ProcessResult result = Run({"/o", "/t", "/d:C:\\DEFAULT.DIZ"}, limited, {{"LUMVEK_SANDBOX", "fallback"}});
      EXPECT_EQ(255, result.exitCode);
      EXPECT_TRUE(result.err.ends_with("LUMVEK: Can NOT write Description file: C:\\AREA\\FILES.BBS: disk full\n"))
          << result.err;
      ExpectEarlierListing(secondLink);
      ExpectNoPartOfANewListing();
      ExpectNothingLeftBehind();
      std::filesystem::remove_all(tree_.Path("ALL"));
    }
  }
}

// Two /o runs on one listing: the second waits for the first, which
// renames its new listing over the old one; the second then locks and
// replaces the listing the path names now, so its block is the listing.
TEST_F(FaultsTest, SecondOverwriteRunWaitsForTheFirstAndReplacesItsListing) {
  const TwoRuns runs = RunTwoOnOneListing({"/o", "/t"}, {"/o", "/t"});
  EXPECT_EQ(0, runs.first.exitCode) << runs.first.err;
  EXPECT_EQ(0, runs.second.exitCode) << runs.second.err;
  EXPECT_TRUE(runs.secondWaited) << runs.second.out;
  const std::string listing = Listing();
  EXPECT_EQ(listing.find(kEarlier), std::string::npos) << listing;
  EXPECT_EQ(listing.find("HOLD.ZIP"), std::string::npos) << listing;
  EXPECT_NE(listing.find("SECOND.ZIP"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("LUMVEK created"), listing.rfind("LUMVEK created")) << listing;
  ExpectNothingLeftBehind();
}

// A run waiting for the listing while the run it waits for renames a new
// listing over it (/o): the lock it then gets on the file it opened is
// no lock on the listing. It must wait for the file the path names now,
// which the test holds as a third run would.
TEST_F(FaultsTest, RunThatWaitedLocksTheListingThePathNamesNow) {
  HeldListing old(tree_.Write("AREA/FILES.BBS", kEarlier));
  const std::string replacement = "NEW.ZIP         4321  03-07-94  The renamed listing's entry\r\n";
  bool waited = false;
  bool kept = false;
  ProcessOptions options;
  options.whileRunning = [&](int pid, const std::string& outPath) {
    waited = AwaitError(pid, outPath, kWaitLine);
    HeldListing fresh(tree_.Write("NEW.BBS", replacement));
    std::filesystem::rename(tree_.Path("NEW.BBS"), tree_.Path("AREA/FILES.BBS"));
    old.Release();
    // Ten of the run's looks at the lock: it must still be waiting, the
    // listing untouched.
    kept = true;
    for (int i = 0; i < 20 && kept; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      siginfo_t info{};
      kept = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0 &&
             Listing() == replacement;
    }
  };
  const ProcessResult result = Run({"/t"}, options);
  EXPECT_TRUE(waited) << result.out;
  EXPECT_TRUE(kept) << "the run went on while the listing the path names was held";
  EXPECT_EQ(0, result.exitCode) << result.err;
  const std::string after = Listing();
  EXPECT_EQ(after.substr(0, replacement.size()), replacement) << after;
  EXPECT_EQ(after.find(kEarlier), std::string::npos) << after;
  EXPECT_EQ(after.substr(replacement.size(), 7), "LUMVEK ") << after;
  ExpectNothingLeftBehind();
}

// Two runs whose work directories meet (the same PKTMP, or a drive root
// without one): the second must not empty the first one's extraction nor
// remove its work directory at its end.
TEST_F(FaultsTest, WorkDirectoryOfALiveRunIsNeitherEmptiedNorRemoved) {
  tree_.Write("AREA/FILES.BBS", kEarlier);
  struct Case {
    std::string pkTmp;  // host value, empty for none
    std::string place;  // the shared work directory, relative to the drive
    std::string dosPath;
  };
  for (const Case& c :
       {Case{tree_.Path("SHARED") + "/", "SHARED/$$FM$$", "C:\\SHARED\\$$FM$$"}, Case{"", "$$FM$$", "C:\\$$FM$$"}}) {
    tree_.Write(c.place + "/FILE_ID.DIZ", "the first run's extraction\r\n");
    const int first = open(tree_.Path(c.place).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(first, LOCK_EX | LOCK_NB), 0);
    std::map<std::string, std::string> environment{{"LUMVEK_LOCK_SECONDS", "0"}};
    if (!c.pkTmp.empty()) environment["PKTMP"] = c.pkTmp;
    ProcessResult result;
    // The stop comes before the listing is opened, a rebuild (/o) too.
    for (const char* mode : {"/t", "/o"}) {
      result = Run({mode}, {}, environment);
      EXPECT_EQ(255, result.exitCode) << c.dosPath << " " << mode;
      EXPECT_EQ("LUMVEK: The work directory " + c.dosPath + " is in use by another run\n", result.err);
      EXPECT_EQ(tree_.Read(c.place + "/FILE_ID.DIZ"), "the first run's extraction\r\n") << c.dosPath;
      EXPECT_EQ(kEarlier, Listing()) << mode;
    }

    // Allowed to wait, the second run goes on once the first is over.
    ProcessOptions options;
    options.whileRunning = [&](int pid, const std::string& outPath) {
      EXPECT_TRUE(AwaitError(pid, outPath, "LUMVEK: Waiting for another run to finish with " + c.dosPath + "\n"));
      close(first);
    };
    environment.erase("LUMVEK_LOCK_SECONDS");
    result = Run({}, options, environment);
    EXPECT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ(result.out.find("Waiting"), std::string::npos) << result.out;
    EXPECT_FALSE(tree_.Exists(c.place)) << "a leftover nobody holds is reused and removed";
  }
  std::filesystem::remove_all(tree_.Path("SHARED"));
  ExpectNothingLeftBehind();
}

// A private directory a killed run left in TMPDIR goes with the next run; a
// live run's stays (its lock is held).
TEST_F(FaultsTest, NextRunRemovesWhatAKilledRunLeftInTmpdir) {
  tree_.Write("TMP/LVKILLED/$$FM$$/FILE_ID.DIZ", "from a killed run\r\n");
  chmod((temp_ + "/LVKILLED").c_str(), 0700);
  tree_.Write("TMP/LVALIVE1/$$FM$$/FILE_ID.DIZ", "a live run's\r\n");
  const int live = open((temp_ + "/LVALIVE1").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(live, LOCK_EX | LOCK_NB), 0);
  ProcessResult result = Run({});
  EXPECT_EQ(0, result.exitCode) << result.err;
  EXPECT_FALSE(tree_.Exists("TMP/LVKILLED"));
  EXPECT_EQ(tree_.Read("TMP/LVALIVE1/$$FM$$/FILE_ID.DIZ"), "a live run's\r\n");
  close(live);
}

}  // namespace
