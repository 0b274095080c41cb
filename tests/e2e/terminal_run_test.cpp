// The real binary on a terminal: the screen it draws, the key it waits for
// after a fatal error, and the way out when it is told to stop meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_tree.h"

namespace {

using testing_support::TempTree;

struct TerminalRun {
  pid_t pid = -1;
  int master = -1;
  std::string screen;  // every byte the program wrote to the terminal
};

TerminalRun StartOnTerminal(const std::string& directory, const std::string& drives, const std::string& temp,
                            const char* secondWord = nullptr) {
  TerminalRun run;
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  // Nothing of the test runner's buffered output may reach the terminal.
  std::fflush(nullptr);
  run.pid = forkpty(&run.master, nullptr, nullptr, &size);
  if (run.pid == 0) {
    setenv("TERM", "xterm", 1);
    setenv("LUMVEK_DRIVES", drives.c_str(), 1);
    setenv("TMPDIR", temp.c_str(), 1);
    unsetenv("PKTMP");
    if (chdir(directory.c_str()) != 0) _exit(127);
    execl(LUMVEK_BINARY, LUMVEK_BINARY, "/t", secondWord, static_cast<char*>(nullptr));
    _exit(127);
  }
  return run;
}

// Reads what the program wrote until `text` shows up, the program closes
// the terminal, or a generous while has passed.
bool ReadUntil(TerminalRun& run, const std::string& text) {
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (run.screen.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    struct pollfd ready {
      run.master, POLLIN, 0
    };
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    ssize_t got = read(run.master, buffer, sizeof buffer);
    if (got <= 0) return run.screen.find(text) != std::string::npos;
    run.screen.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

int WaitForExit(TerminalRun& run) {
  ReadUntil(run, "\x01never\x01");  // drain until the terminal closes
  int status = 0;
  waitpid(run.pid, &status, 0);
  close(run.master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class TerminalRunTest : public ::testing::TestWithParam<int> {};

TEST_P(TerminalRunTest, StopSignalDuringTheFatalKeyWaitRunsTheExitCleanup) {
  TempTree tree;
  TempTree temp;
  std::string listing = tree.Write("FILES.BBS", "kept\r\n");
  chmod(listing.c_str(), 0444);
  TerminalRun run = StartOnTerminal(tree.root(), "C=" + tree.root(), temp.root());
  ASSERT_GT(run.pid, 0);
  ASSERT_TRUE(ReadUntil(run, "Can NOT create Description file")) << run.screen;
  kill(run.pid, GetParam());
  EXPECT_EQ(255, WaitForExit(run));
  // The alternate screen is left and the message is repeated as a line.
  std::size_t left = run.screen.rfind("\x1b[?1049l");
  ASSERT_NE(std::string::npos, left) << run.screen;
  EXPECT_NE(std::string::npos, run.screen.find("Can NOT create Description file", left));
  EXPECT_EQ("kept\r\n", tree.Read("FILES.BBS"));
  EXPECT_TRUE(std::filesystem::is_empty(temp.root()));
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalRunTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(TerminalRun, AKeyEndsTheFatalWait) {
  TempTree tree;
  TempTree temp;
  tree.MakeDirectory("FILES.BBS");
  TerminalRun run = StartOnTerminal(tree.root(), "C=" + tree.root(), temp.root());
  ASSERT_GT(run.pid, 0);
  ASSERT_TRUE(ReadUntil(run, "Can NOT create Description file")) << run.screen;
  ASSERT_EQ(1, write(run.master, "x", 1));
  EXPECT_EQ(255, WaitForExit(run));
  EXPECT_NE(std::string::npos, run.screen.find("\x1b[?1049l"));
}

// What outlives the cleared screen: the warnings, then the closing line.
TEST(TerminalRun, WarningsAndTheClosingLineFollowTheGivenBackScreen) {
  TempTree tree;
  TempTree temp;
  TerminalRun run = StartOnTerminal(tree.root(), "C=" + tree.root(), temp.root(), "/q");
  ASSERT_GT(run.pid, 0);
  EXPECT_EQ(0, WaitForExit(run)) << run.screen;
  const std::size_t givenBack = run.screen.rfind("\x1b[?1049l");
  const std::size_t warning = run.screen.find("LUMVEK: warning: /q ignored");
  const std::size_t closing =
      run.screen.find("LUMVEK: 0 entries written to C:\\FILES.BBS, 0 archives without a description");
  ASSERT_NE(std::string::npos, givenBack) << run.screen;
  ASSERT_NE(std::string::npos, warning) << run.screen;
  ASSERT_NE(std::string::npos, closing) << run.screen;
  EXPECT_LT(givenBack, warning);
  EXPECT_LT(warning, closing);
}

}  // namespace
