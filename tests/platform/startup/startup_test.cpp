#include "platform/startup/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_tree_fixture.h"
#include "platform/file_system/drives.h"
#include "platform/process/heap.h"
#include "platform/process/stop_signals.h"
#include "platform/startup/environment.h"
#include "support/test_tree.h"

namespace {

using testing_support::TempTree;

// A drive C: at <root>/disk, the current directory C:\BBS, private
// directories under C:\TMP; the variables are put back afterwards.
class StartPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_ = tree_.MakeDirectory("disk");
    tree_.MakeDirectory("disk/bbs");
    tree_.MakeDirectory("disk/tmp");
    tree_.MakeDirectory("outside");
    Set("LUMVEK_DRIVES", "C=" + disk_);
    Set("TMPDIR", disk_ + "/tmp");
    Set("PKTMP", "");
    Set("LUMVEK_HEAP", "");
    ASSERT_EQ(chdir((disk_ + "/bbs").c_str()), 0);
  }
  void TearDown() override {
    platform::startup::RemovePrivateTemp();
    for (const auto& [name, value] : saved_) value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }

  // An empty value unsets the variable.
  void Set(const std::string& name, const std::string& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
  }

  TempTree tree_;
  std::string disk_;
  KeptWorkingDirectory keptDirectory_;
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(StartPlatformTest, BringsUpDrivesCurrentDirectoryAndEnvironment) {
  std::string problem;
  ASSERT_TRUE(platform::startup::StartPlatform(problem)) << problem;
  EXPECT_EQ(problem, "");
  EXPECT_EQ(platform::file_system::GetCurrentDrive(), 2);
  std::string directory;
  ASSERT_EQ(platform::file_system::GetCurrentDirectory(0, directory), platform::kNoError);
  EXPECT_EQ(directory, "BBS");
  EXPECT_EQ(platform::startup::GetEnvironmentVariable("PKTMP").rfind("C:\\TMP\\LV", 0), 0u);
  EXPECT_EQ(platform::process::HeapBound(), platform::process::kDefaultHeapBytes);
}

TEST_F(StartPlatformTest, HeapSettingSetsTheBound) {
  Set("LUMVEK_HEAP", "65536");
  std::string problem;
  ASSERT_TRUE(platform::startup::StartPlatform(problem)) << problem;
  EXPECT_EQ(platform::process::HeapBound(), 65536u);
  EXPECT_TRUE(platform::process::SetHeapBound(platform::process::kDefaultHeapBytes));
}

struct ProblemCase {
  const char* name;
  const char* variable;
  const char* value;  // "<outside>" stands for a directory on no drive
  const char* begins;
};

class StartProblemTest : public StartPlatformTest, public ::testing::WithParamInterface<ProblemCase> {};

TEST_P(StartProblemTest, ProblemIsOneLineForTheUser) {
  if (std::string(GetParam().variable) == "cwd") {
    ASSERT_EQ(chdir(tree_.Path("outside").c_str()), 0);
  } else {
    Set(GetParam().variable, GetParam().value);
  }
  std::string problem;
  EXPECT_FALSE(platform::startup::StartPlatform(problem));
  EXPECT_EQ(problem.rfind(GetParam().begins, 0), 0u) << problem;
  EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
  EXPECT_EQ(platform::process::HeapBound(), platform::process::kDefaultHeapBytes);
}

INSTANTIATE_TEST_SUITE_P(Problems, StartProblemTest,
                         ::testing::Values(ProblemCase{"BadDriveTable", "LUMVEK_DRIVES", "C:/srv", "LUMVEK_DRIVES"},
                                           ProblemCase{"MissingDriveRoot", "LUMVEK_DRIVES", "C=/no/such/dir",
                                                       "LUMVEK_DRIVES"},
                                           ProblemCase{"DirectoryOnNoDrive", "cwd", "", "The current directory"},
                                           ProblemCase{"HeapNotANumber", "LUMVEK_HEAP", "4M", "LUMVEK_HEAP"},
                                           ProblemCase{"HeapTooLarge", "LUMVEK_HEAP", "2147483648", "LUMVEK_HEAP"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each signal only notes the interrupt; the program then leaves through its
// exit handlers, and the private directory goes after the program's own.
class InterruptTest : public StartPlatformTest, public ::testing::WithParamInterface<int> {};

std::string PrivateDirectoryAtExit;
std::string ExitRecord;

void RecordPrivateDirectory() {
  std::ofstream(ExitRecord) << (std::filesystem::exists(PrivateDirectoryAtExit) ? "there" : "gone");
}

TEST_P(InterruptTest, SignalIsNotedAndExitRunsTheCleanUp) {
  ExitRecord = tree_.Path("outside/exit.txt");
  EXPECT_EXIT(
      {
        std::string problem;
        if (!platform::startup::StartPlatform(problem)) std::_Exit(10);
        const std::string shown = platform::startup::GetEnvironmentVariable("PKTMP");
        PrivateDirectoryAtExit = disk_ + "/tmp/" + shown.substr(7, 8);
        std::atexit(RecordPrivateDirectory);
        if (platform::process::InterruptRequested()) std::_Exit(11);
        platform::process::ExitIfInterrupted();
        std::raise(GetParam());
        if (!platform::process::InterruptRequested()) std::_Exit(12);
        platform::process::ExitIfInterrupted();
        std::_Exit(13);
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_EQ(testing_support::ReadHostFile(ExitRecord), "there");
  EXPECT_TRUE(std::filesystem::is_empty(disk_ + "/tmp"));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

struct TailCase {
  std::vector<std::string> arguments;
  std::string tail;
};

class CommandTailFromArgumentsTest : public ::testing::TestWithParam<TailCase> {};

TEST_P(CommandTailFromArgumentsTest, EachArgumentAfterABlankInCp437CutTo126) {
  std::vector<std::string> arguments = GetParam().arguments;
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  EXPECT_EQ(platform::startup::CommandTailFromArguments(static_cast<int>(arguments.size()), argv.data()),
            GetParam().tail);
}

INSTANTIATE_TEST_SUITE_P(
    Tails, CommandTailFromArgumentsTest,
    ::testing::Values(TailCase{{"lumvek"}, ""}, TailCase{{"lumvek", "/o", "/f:FILES.BBS"}, " /o /f:FILES.BBS"},
                      TailCase{{"lumvek", ""}, " "},
                      TailCase{{"lumvek", std::string(130, 'x')}, " " + std::string(125, 'x')},
                      TailCase{{"lumvek", std::string(124, 'x'), "ab"}, " " + std::string(124, 'x') + " "},
                      // Words in code page 437, counted in its bytes.
                      TailCase{{"lumvek", "/c:\u00e4", "/p:\u20ac"}, " /c:\x84 /p:?"},
                      TailCase{{"lumvek", std::string(120, 'x'), "\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4"},
                               " " + std::string(120, 'x') + " \x84\x84\x84\x84"}));

}  // namespace
