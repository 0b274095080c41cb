// Listings that follow the uploads (--areas FILE --watch), through the
// real binary and the real unzip: an upload lands in one area's listing
// and in no other, one still being written is not listed until it is
// closed, the program's own writes start no run, a changed areas file is
// said and the old areas kept, and a stop signal ends the watch (exit 0
// when idle; a run in progress is stopped and its /o listing kept).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/archive_fixtures.h"
#include "support/test_tree.h"

namespace {

using testing_support::ProcessResult;
using testing_support::ReadHostFile;
using testing_support::TempTree;

// Generous bounds: the tests run beside others, under the sanitizers.
constexpr int kStartSeconds = 60;
constexpr int kListedSeconds = 15;

bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Each run of the watch ends with its table.
int Runs(const std::string& outPath) {
  const std::string out = ReadHostFile(outPath);
  int runs = 0;
  for (std::size_t at = out.find("AREA "); at != std::string::npos; at = out.find("\nAREA ", at + 1)) ++runs;
  return runs;
}

std::int64_t ModifiedNs(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return -1;
  return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

// Ends the watch with `signal` and waits (bounded) for it to go; one that
// has ended already is left as it is.
bool StopWatch(int pid, int signal) {
  kill(pid, signal);
  const bool ended = WaitFor(
      [&] {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
      },
      30);
  if (!ended) kill(-pid, SIGKILL);
  return ended;
}

class WatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const int inotify = inotify_init1(IN_CLOEXEC);
    if (inotify < 0) GTEST_SKIP() << "the kernel gives no folder watch (inotify): " << std::strerror(errno);
    close(inotify);
    tree_.MakeDirectory("BBS/UP");
    tree_.MakeDirectory("BBS/OTHER");
    tree_.MakeDirectory("INCOMING");
    testing_support::WriteHostFile(tree_.Path("BBS/UP/FIRST.ZIP"), Zip("FIRST - there before the watch"));
    testing_support::WriteHostFile(tree_.Path("BBS/OTHER/OTHER.ZIP"), Zip("OTHER - another area"));
  }

  std::string Zip(const std::string& description) {
    std::string body;
    for (int i = 0; i < 3000; ++i) body += static_cast<char>('!' + (i * 37 + i / 11) % 90);
    const auto made = testing_support::MakeToolArchive(testing_support::ToolArchiveKind::Zip,
                                                       {{"PROGRAM.EXE", body}, {"FILE_ID.DIZ", description + "\r\n"}});
    EXPECT_TRUE(made.ok) << made.error;
    return made.bytes;
  }

  std::map<std::string, std::string> Environment() const {
    return {{"TMPDIR", temp_.root()}, {"PKTMP", ""}, {"LUMVEK_JOBS", ""}, {"LUMVEK_DRIVES", ""}};
  }

  std::string AreasText(const std::string& more = "") const {
    return "drives = { C = \"" + tree_.Path("BBS") +
           "\" }\n[watch]\nsettle_seconds = 1\nlongest_seconds = 20\n"
           "[[area]]\nname = \"up\"\ndirectory = 'C:\\UP'\nswitches = [\"/o\"]\n" +
           more + "[[area]]\nname = \"other\"\ndirectory = 'C:\\OTHER'\nswitches = [\"/o\"]\n";
  }

  // Runs the watch; `during` gets its pid and stdout once the first run is
  // done, and must stop it.
  ProcessResult Watch(const std::string& areasText, const std::vector<std::string>& more,
                      const std::function<void(int pid, const std::string& outPath)>& during) {
    const std::string file = tree_.Write("areas.toml", areasText);
    std::vector<std::string> arguments = {"--areas", file, "--watch"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    testing_support::ProcessOptions options;
    options.whileRunning = [&](int pid, const std::string& outPath) {
      const bool watching =
          WaitFor([&] { return ReadHostFile(outPath).find("LUMVEK: watching the folders") != std::string::npos; },
                  kStartSeconds);
      EXPECT_TRUE(watching) << ReadHostFile(outPath);
      if (watching) during(pid, outPath);
      // Whatever `during` met: a watch still going is stopped, never waited for.
      StopWatch(pid, SIGTERM);
    };
    return testing_support::RunProcess(LUMVEK_BINARY, arguments, tree_.root(), Environment(), options);
  }

  bool Listed(const std::string& area, const std::string& text) const {
    return tree_.Read("BBS/" + area + "/FILES.BBS").find(text) != std::string::npos;
  }

  // Moved in whole, as an upload finished elsewhere is.
  void MoveIn(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(testing_support::WriteHostFile(tree_.Path("INCOMING/" + name), bytes));
    ASSERT_EQ(std::rename(tree_.Path("INCOMING/" + name).c_str(), tree_.Path("BBS/UP/" + name).c_str()), 0);
  }

  TempTree tree_;
  TempTree temp_;
};

TEST_F(WatchTest, AnUploadIsListedInItsAreaAloneAndTheRunsOwnWritesStartNoOther) {
  const std::string report = tree_.Path("BBS/UP/REPORT.JSON");  // in a watched folder, as its own write
  const std::string slow = Zip("SLOW - written in pieces");
  const ProcessResult result = Watch(AreasText(), {"--report", report}, [&](int pid, const std::string& outPath) {
    const std::int64_t otherListed = ModifiedNs(tree_.Path("BBS/OTHER/FILES.BBS"));
    EXPECT_TRUE(Listed("UP", "FIRST - there before the watch"));
    EXPECT_EQ(Runs(outPath), 1);

    // Written under a hidden name in the folder, then renamed.
    ASSERT_TRUE(testing_support::WriteHostFile(tree_.Path("BBS/UP/.NEW1.part"), Zip("NEW1 - renamed in")));
    ASSERT_EQ(std::rename(tree_.Path("BBS/UP/.NEW1.part").c_str(), tree_.Path("BBS/UP/NEW1.ZIP").c_str()), 0);
    EXPECT_TRUE(WaitFor([&] { return Listed("UP", "NEW1 - renamed in"); }, kListedSeconds))
        << tree_.Read("BBS/UP/FILES.BBS");

    // Written in place in pieces, with pauses longer than the settle time,
    // while another upload lands: nothing is listed until it is closed.
    const int file = open(tree_.Path("BBS/UP/SLOW.ZIP").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    MoveIn("NEW2.ZIP", Zip("NEW2 - landed meanwhile"));
    const std::size_t piece = slow.size() / 3 + 1;
    for (std::size_t at = 0; at < slow.size(); at += piece) {
      const std::size_t size = std::min(piece, slow.size() - at);
      EXPECT_EQ(write(file, slow.data() + at, size), static_cast<ssize_t>(size));
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      EXPECT_FALSE(Listed("UP", "SLOW.ZIP")) << tree_.Read("BBS/UP/FILES.BBS");
    }
    close(file);
    EXPECT_TRUE(WaitFor([&] { return Listed("UP", "SLOW - written in pieces") && Listed("UP", "NEW2 - landed"); },
                        kListedSeconds))
        << tree_.Read("BBS/UP/FILES.BBS");

    // The listing, its new file beside it and the report were written in
    // the folder: three runs, and no more after several settle times.
    EXPECT_TRUE(WaitFor([&] { return Runs(outPath) >= 3; }, kListedSeconds));
    const std::int64_t upListed = ModifiedNs(tree_.Path("BBS/UP/FILES.BBS"));
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    EXPECT_EQ(Runs(outPath), 3) << ReadHostFile(outPath);
    EXPECT_EQ(ModifiedNs(tree_.Path("BBS/UP/FILES.BBS")), upListed);
    EXPECT_EQ(ModifiedNs(tree_.Path("BBS/OTHER/FILES.BBS")), otherListed);
    EXPECT_TRUE(StopWatch(pid, SIGTERM));
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("LUMVEK: folders changed; listing again: up\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("listing again: other"), std::string::npos) << result.out;
  // Every area's last record: the area run once keeps its first one.
  const nlohmann::json written = nlohmann::json::parse(tree_.Read("BBS/UP/REPORT.JSON"), nullptr, false);
  ASSERT_TRUE(written.is_object());
  ASSERT_EQ(written["areas"].size(), 2u);
  EXPECT_EQ(written["areas"][0]["name"], "up");
  EXPECT_EQ(written["areas"][0]["entries"], 4);
  EXPECT_EQ(written["areas"][1]["name"], "other");
  EXPECT_EQ(written["areas"][1]["entries"], 1);
}

TEST_F(WatchTest, AChangedAreasFileIsSaidAndTheOldAreasKept) {
  const ProcessResult result = Watch(AreasText(), {}, [&](int pid, const std::string& outPath) {
    // Saved as an editor saves: a new file renamed over the old.
    const std::string changed = AreasText("mask = \"*.ARJ\"\n");
    ASSERT_TRUE(testing_support::WriteHostFile(tree_.Path("areas.toml.new"), changed));
    ASSERT_EQ(std::rename(tree_.Path("areas.toml.new").c_str(), tree_.Path("areas.toml").c_str()), 0);
    MoveIn("NEW1.ZIP", Zip("NEW1 - after the file changed"));
    EXPECT_TRUE(
        WaitFor([&] { return Listed("UP", "NEW1 - after the file changed") && Runs(outPath) == 2; }, kListedSeconds));
    EXPECT_TRUE(StopWatch(pid, SIGINT));
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("LUMVEK: " + tree_.Path("areas.toml") +
                            " changed; the watch goes on with the areas it read at its start"),
            std::string::npos)
      << result.err;
}

// A listing two areas rebuild whole is made by both again when one of
// their folders changes: each entry once, the other area's kept.
TEST_F(WatchTest, AListingSharedByTwoAreasIsRebuiltByBothWhenOneChanges) {
  const std::string text =
      "drives = { C = \"" + tree_.Path("BBS") +
      "\" }\n[watch]\nsettle_seconds = 1\n"
      "[[area]]\nname = \"up\"\ndirectory = 'C:\\UP'\nlisting = 'C:\\ALL.BBS'\nswitches = [\"/o\"]\n"
      "[[area]]\nname = \"other\"\ndirectory = 'C:\\OTHER'\nlisting = 'C:\\ALL.BBS'\n";
  const auto count = [&](const std::string& what) {
    const std::string listing = tree_.Read("BBS/ALL.BBS");
    int found = 0;
    for (std::size_t at = listing.find(what); at != std::string::npos; at = listing.find(what, at + 1)) ++found;
    return found;
  };
  const ProcessResult result = Watch(text, {}, [&](int pid, const std::string& outPath) {
    MoveIn("NEW1.ZIP", Zip("NEW1 - one of two areas"));
    EXPECT_TRUE(WaitFor([&] { return Runs(outPath) == 2; }, kListedSeconds)) << ReadHostFile(outPath);
    EXPECT_TRUE(StopWatch(pid, SIGTERM));
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("listing again: up, other\n"), std::string::npos) << result.out;
  EXPECT_EQ(count("NEW1 - one of two areas"), 1) << tree_.Read("BBS/ALL.BBS");
  EXPECT_EQ(count("FIRST - there before the watch"), 1);
  EXPECT_EQ(count("OTHER - another area"), 1);
}

// The extractor of ARC uploads sleeps: the run that lists one is in
// progress when the stop comes.
TEST_F(WatchTest, AStopDuringARunStopsItAndKeepsTheListing) {
  const std::string sleeper = tree_.Write("TOOLS/sleeper", "#!/bin/sh\nexec sleep 30\n");
  chmod(sleeper.c_str(), 0755);
  chmod(tree_.Path("TOOLS").c_str(), 0755);
  // The bundled extractor files, with ARC's put to sleep.
  tree_.MakeDirectory("EXTRACT");
  for (const auto& entry : std::filesystem::directory_iterator(std::string(LUMVEK_SOURCE_DIR) + "/extractors")) {
    std::filesystem::copy_file(entry.path(), tree_.Path("EXTRACT/" + entry.path().filename().string()));
  }
  std::filesystem::remove(tree_.Path("EXTRACT/ARC.EXE"));
  const std::string arc = tree_.Write(
      "EXTRACT/ARC.EXE", "#!/bin/false LUMVEK extractor file\ntool " + sleeper + "\narguments {archive} {patterns}\n");
  chmod(arc.c_str(), 0755);
  std::string pad;
  for (int i = 0; i < 400; ++i) pad += static_cast<char>('!' + (i * 37 + i / 7) % 90);
  const auto made = testing_support::MakeToolArchive(testing_support::ToolArchiveKind::Arc, {{"PAD.TXT", pad}});
  ASSERT_TRUE(made.ok) << made.error;
  std::string before;
  const ProcessResult result =
      Watch(AreasText("settings = { LUMVEK_EXTRACTORS = \"" + tree_.Path("EXTRACT") + "\" }\n"), {},
            [&](int pid, const std::string& outPath) {
              before = tree_.Read("BBS/UP/FILES.BBS");
              MoveIn("SLOW.ARC", made.bytes);
              EXPECT_TRUE(WaitFor([&] { return ReadHostFile(outPath).find("listing again: up") != std::string::npos; },
                                  kListedSeconds));
              std::this_thread::sleep_for(std::chrono::milliseconds(1000));
              EXPECT_TRUE(StopWatch(pid, SIGTERM));
            });
  EXPECT_EQ(result.exitCode, 255) << result.out;
  EXPECT_NE(result.out.find("failed: interrupted"), std::string::npos) << result.out;
  EXPECT_EQ(tree_.Read("BBS/UP/FILES.BBS"), before);
  EXPECT_FALSE(before.empty());
}

}  // namespace
