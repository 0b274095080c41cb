#include "platform/extractors/program_exec.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_tree_fixture.h"
#include "platform/file_system/drives.h"
#include "platform/process/stop_signals.h"
#include "platform/startup/startup.h"
#include "support/process_probe.h"
#include "support/test_tree.h"

namespace {

using testing_support::TempTree;

// Drive C: at <root>/disk with an archive, a work directory and the
// programs the tests start, current directory C:\WORK.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_ = tree_.MakeDirectory("disk");
    tree_.Write("disk/FILES/upload.zip", "PK");
    tree_.MakeDirectory("disk/work");
    std::string problem;
    ASSERT_TRUE(platform::file_system::ConfigureDrives("C=" + disk_, problem)) << problem;
    ASSERT_TRUE(platform::file_system::SetCurrentFromHost(disk_ + "/work", problem)) << problem;
  }
  // A host script in C:\BIN, started directly (its #! line is the host's
  // business, not ours).
  void Script(const std::string& name, const std::string& body) {
    const std::string path = tree_.Write("disk/bin/" + name, "#!/bin/sh\n" + body);
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }

  TempTree tree_;
  std::string disk_;
  KeptWorkingDirectory keptDirectory_;
};

struct TailCase {
  const char* name;
  const char* tail;
  std::vector<std::string> words;  // "<disk>" stands for the drive's host root
};

class TranslateCommandTailTest : public ProgramTest, public ::testing::WithParamInterface<TailCase> {};

TEST_P(TranslateCommandTailTest, WordsAndDosPathsTranslate) {
  std::vector<std::string> expected;
  for (std::string word : GetParam().words) {
    if (word.rfind("<disk>", 0) == 0) word = disk_ + word.substr(6);
    expected.push_back(word);
  }
  EXPECT_EQ(platform::extractors::TranslateCommandTail(GetParam().tail), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tails, TranslateCommandTailTest,
    ::testing::Values(TailCase{"ExtractorLine",
                               " -e C:\\FILES\\UPLOAD.ZIP *.DIZ *.SDI *.DES",
                               {"-e", "<disk>/FILES/upload.zip", "*.DIZ", "*.SDI", "*.DES"}},
                      // the existing part resolves to its host names, the rest follows in DOS form
                      TailCase{"MissingTail", "e c:\\files\\new\\*.diz", {"e", "<disk>/FILES/NEW/*.DIZ"}},
                      TailCase{"DriveAlone", "C:", {"<disk>/work"}},
                      TailCase{"DriveRelative", "C:..\\FILES", {"<disk>/FILES"}}, TailCase{"Root", "C:\\", {"<disk>"}},
                      TailCase{"ControlCharactersSplit", "\ta\r\nb\x01 c  ", {"a", "b", "c"}},
                      TailCase{
                          "UnmappedDrive", "Q:\\X 1:2 \\FILES\\UPLOAD.ZIP", {"Q:\\X", "1:2", "\\FILES\\UPLOAD.ZIP"}},
                      TailCase{"Empty", "   ", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramTest, ChildSeesHostArgumentsRunsInCurrentDirectoryAndWritesNothing) {
  // Written where it starts, the one place a child may write; a
  // description's name, so that it comes out where the child writes in a
  // folder of its own.
  Script("record.sh",
         "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
         "{ echo \"$streams\"; echo \"$PATH\"; pwd -P; stat -c '%u %g %a' .; for word in \"$0\" \"$@\"; do echo "
         "\"$word\"; done; } > RECORD.DIZ\n"
         "echo noise; echo more noise >&2\n");
  EXPECT_EQ(platform::extractors::ExecProgram("C:\\BIN\\RECORD.SH", " -e C:\\FILES\\UPLOAD.ZIP *.DIZ"), 0);
  const std::string record = testing_support::ReadHostFile(tree_.Path("disk/work/RECORD.DIZ"));
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < record.size();) {
    const std::size_t end = record.find('\n', at);
    lines.push_back(record.substr(at, end - at));
    at = end == std::string::npos ? record.size() : end + 1;
  }
  ASSERT_EQ(lines.size(), 10u) << record;
  // A short host PATH of its own, not the DOS one nor the program's.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null", "/usr/local/bin:/usr/bin:/bin"}));
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.end()),
            (std::vector<std::string>{"-e", disk_ + "/FILES/upload.zip", "*.DIZ"}));
  if (geteuid() != 0) {
    EXPECT_EQ(lines[4], disk_ + "/work");
    EXPECT_EQ(lines[6], disk_ + "/bin/record.sh");
  } else {
    // Run as root: nobody, in a folder of its own that only nobody may
    // enter, running a copy of the script.
    EXPECT_NE(lines[4], disk_ + "/work");
    EXPECT_EQ(lines[5], "65534 65534 700");
    EXPECT_EQ(testing_support::ReadHostFile(lines[6]), testing_support::ReadHostFile(disk_ + "/bin/record.sh"));
  }
}

TEST_F(ProgramTest, ChildGetsOnlyTheThreeStandardStreams) {
  constexpr int kInherited = 50;
  ASSERT_EQ(dup2(STDERR_FILENO, kInherited), kInherited);  // without close-on-exec
  Script("streams.sh", "[ -e /proc/$$/fd/50 ] && exit 1\nexit 0\n");
  EXPECT_EQ(platform::extractors::ExecProgram("C:\\BIN\\STREAMS.SH", ""), 0);
  close(kInherited);
}

TEST_F(ProgramTest, ProgramPathIsRelativeToTheCurrentDirectory) {
  Script("exit.sh", "exit 7\n");
  EXPECT_EQ(platform::extractors::ExecProgram("..\\BIN\\EXIT.SH", ""), 7);
}

struct ExitCase {
  const char* body;
  std::uint16_t word;
};

class ReturnWordTest : public ProgramTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ReturnWordTest, ExitCodeInLowByteSignalAsTypeTwo) {
  Script("child.sh", GetParam().body);
  EXPECT_EQ(platform::extractors::ExecProgram("C:\\BIN\\CHILD.SH", ""), GetParam().word);
}

INSTANTIATE_TEST_SUITE_P(Codes, ReturnWordTest,
                         ::testing::Values(ExitCase{"exit 0\n", 0x0000}, ExitCase{"exit 3\n", 0x0003},
                                           ExitCase{"exit 255\n", 0x00FF}, ExitCase{"kill -KILL $$\n", 0x0209},
                                           ExitCase{"kill -TERM $$\n", 0x020F}));

TEST_F(ProgramTest, ProgramThatCannotStartGivesDosError) {
  tree_.Write("disk/bin/PLAIN.EXE", "not executable");
  tree_.MakeDirectory("disk/bin/DIR.EXE");
  EXPECT_EQ(platform::extractors::ExecProgram("C:\\BIN\\MISSING.EXE", ""), platform::kFileNotFound);
  EXPECT_EQ(platform::extractors::ExecProgram("C:\\NODIR\\PKUNZIP.EXE", ""), platform::kPathNotFound);
  EXPECT_EQ(platform::extractors::ExecProgram("C:\\BIN\\PLAIN.EXE", ""), platform::kAccessDenied);
  EXPECT_EQ(platform::extractors::ExecProgram("C:\\BIN\\DIR.EXE", ""), platform::kAccessDenied);
  // The current directory C:\WORK went away under the program.
  Script("exit.sh", "exit 0\n");
  ASSERT_EQ(rmdir((disk_ + "/work").c_str()), 0);
  EXPECT_EQ(platform::extractors::ExecProgram("C:\\BIN\\EXIT.SH", ""), platform::kPathNotFound);
}

// A sleep that only this test starts, found by its command line.
std::string UniqueSleep() {
  return "sleep 30." + std::to_string(getpid());
}

// The script gets to its wait (its sleep runs); the program is then asked
// to stop from outside (a child may not signal it: the Landlock scope),
// ends the child and returns.
TEST_F(ProgramTest, InterruptWhileWaitingEndsTheChild) {
  Script("stuck.sh", "exec " + UniqueSleep() + "\n");
  setenv("LUMVEK_DRIVES", ("C=" + disk_).c_str(), 1);
  ASSERT_EQ(chdir((disk_ + "/work").c_str()), 0);
  const std::string sleeper = UniqueSleep();
  EXPECT_EXIT(
      {
        std::string problem;
        if (!platform::startup::StartPlatform(problem)) std::_Exit(10);
        testing_support::SignalWhenDescendantRuns(sleeper, getpid(), SIGTERM);
        const std::uint16_t word = platform::extractors::ExecProgram("C:\\BIN\\STUCK.SH", "");
        std::_Exit(word == 0x020F && platform::process::InterruptRequested() ? 0 : 11);
      },
      ::testing::ExitedWithCode(0), "");
  unsetenv("LUMVEK_DRIVES");
}

// An extractor that is a script leaves its host tool running under it; an
// interrupt ends that tool too, not only the script.
TEST_F(ProgramTest, InterruptEndsWhatTheChildStarted) {
  Script("wrapper.sh", UniqueSleep() + " &\nwait\n");
  setenv("LUMVEK_DRIVES", ("C=" + disk_).c_str(), 1);
  ASSERT_EQ(chdir((disk_ + "/work").c_str()), 0);
  const std::string sleeper = UniqueSleep();
  EXPECT_EXIT(
      {
        std::string problem;
        if (!platform::startup::StartPlatform(problem)) std::_Exit(10);
        testing_support::SignalWhenDescendantRuns(sleeper, getpid(), SIGTERM);
        // The script ended by the interrupt, not by its sleep's end.
        if (platform::extractors::ExecProgram("C:\\BIN\\WRAPPER.SH", "") != 0x020F) std::_Exit(13);
        for (const pid_t left : testing_support::ProcessesRunning(sleeper)) {
          if (!testing_support::IsGoneOrZombie(left)) std::_Exit(12);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  unsetenv("LUMVEK_DRIVES");
}

// The program killed outright while its child runs: nothing is left to
// enforce the time limit, so the child must not outlive it (a hostile
// archive makes arj spin for ever).
TEST_F(ProgramTest, ProgramKilledOutrightTakesItsChildAlong) {
  Script("orphan.sh", "exec " + UniqueSleep() + "\n");
  setenv("LUMVEK_DRIVES", ("C=" + disk_).c_str(), 1);
  ASSERT_EQ(chdir((disk_ + "/work").c_str()), 0);
  const std::string sleeper = UniqueSleep();
  EXPECT_EXIT(
      {
        std::string problem;
        if (!platform::startup::StartPlatform(problem)) std::_Exit(10);
        // Killed once the child runs: the sleep it became.
        testing_support::SignalWhenDescendantRuns(sleeper, getpid(), SIGKILL);
        platform::extractors::ExecProgram("C:\\BIN\\ORPHAN.SH", "");
        std::_Exit(11);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  unsetenv("LUMVEK_DRIVES");
  // The kernel's signal may take a moment to land; the child is never
  // waited for here, so it is gone or a zombie.
  for (const pid_t left : testing_support::ProcessesRunning(sleeper)) {
    const bool ended = testing_support::IsGoneOrZombie(left);
    if (!ended) kill(left, SIGKILL);
    EXPECT_TRUE(ended) << "the extractor outlived the program";
  }
}

}  // namespace
