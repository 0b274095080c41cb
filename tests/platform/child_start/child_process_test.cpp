#include "platform/child_start/child_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

struct LimitCase {
  const char* name;
  const char* seconds;  // nullptr: unset
  const char* bytes;
  bool accepted;
  unsigned wantSeconds;
  std::uint64_t wantBytes;
  const char* memory = nullptr;  // the bounds of one extraction
  const char* processes = nullptr;
  std::uint64_t wantMemory = 268435456;
  unsigned wantProcesses = 64;
};

class ChildLimitsTest : public ::testing::TestWithParam<LimitCase> {
 protected:
  void SetUp() override { saved_ = platform::child_start::CurrentChildLimits(); }
  void TearDown() override {
    unsetenv("LUMVEK_EXTRACT_SECONDS");
    unsetenv("LUMVEK_EXTRACT_BYTES");
    unsetenv("LUMVEK_EXTRACT_MEMORY");
    unsetenv("LUMVEK_EXTRACT_PROCESSES");
    platform::child_start::SetChildLimits(saved_);
  }

 private:
  platform::child_start::ChildLimits saved_;
};

// A bad value stops the start with a line naming the setting, rather than
// running without the limit the sysop meant.
TEST_P(ChildLimitsTest, PlainNumbersWithinRangeElseAStartUpProblem) {
  platform::child_start::SetChildLimits({});
  if (GetParam().seconds != nullptr) setenv("LUMVEK_EXTRACT_SECONDS", GetParam().seconds, 1);
  if (GetParam().bytes != nullptr) setenv("LUMVEK_EXTRACT_BYTES", GetParam().bytes, 1);
  if (GetParam().memory != nullptr) setenv("LUMVEK_EXTRACT_MEMORY", GetParam().memory, 1);
  if (GetParam().processes != nullptr) setenv("LUMVEK_EXTRACT_PROCESSES", GetParam().processes, 1);
  std::string problem;
  EXPECT_EQ(platform::child_start::ConfigureChildLimits(problem), GetParam().accepted);
  if (GetParam().accepted) {
    EXPECT_EQ(platform::child_start::CurrentChildLimits().seconds, GetParam().wantSeconds);
    EXPECT_EQ(platform::child_start::CurrentChildLimits().fileBytes, GetParam().wantBytes);
    EXPECT_EQ(platform::child_start::CurrentChildLimits().memoryBytes, GetParam().wantMemory);
    EXPECT_EQ(platform::child_start::CurrentChildLimits().processes, GetParam().wantProcesses);
  } else {
    EXPECT_NE(problem.find("LUMVEK_EXTRACT_"), std::string::npos) << problem;
    EXPECT_EQ(platform::child_start::CurrentChildLimits().seconds, 60u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ChildLimitsTest,
    ::testing::Values(LimitCase{"Defaults", nullptr, nullptr, true, 60, 1048576},
                      LimitCase{"EmptyIsUnset", "", "", true, 60, 1048576},
                      LimitCase{"Both", "5", "4096", true, 5, 4096},
                      LimitCase{"Largest", "86400", "1099511627776", true, 86400, 1099511627776ull},
                      LimitCase{"ZeroSeconds", "0", nullptr, false, 0, 0},
                      LimitCase{"TooManySeconds", "86401", nullptr, false, 0, 0},
                      LimitCase{"Unit", "5m", nullptr, false, 0, 0}, LimitCase{"Negative", nullptr, "-1", false, 0, 0},
                      LimitCase{"TooManyBytes", nullptr, "1099511627777", false, 0, 0},
                      LimitCase{"Blank", " 5", nullptr, false, 0, 0},
                      LimitCase{"Bounds", nullptr, nullptr, true, 60, 1048576, "134217728", "16", 134217728, 16},
                      LimitCase{"MostProcesses", nullptr, nullptr, true, 60, 1048576, "", "4096", 268435456, 4096},
                      LimitCase{"MemoryWithAUnit", nullptr, nullptr, false, 0, 0, "256M", nullptr},
                      LimitCase{"NoProcesses", nullptr, nullptr, false, 0, 0, nullptr, "0"},
                      LimitCase{"TooManyProcesses", nullptr, nullptr, false, 0, 0, nullptr, "4097"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The id is remembered, so a forked copy of the program (whose clean-up
// must leave the program's private directory alone) must learn its own.
TEST(ProgramProcessIdTest, AForkedCopyHasItsOwn) {
  ASSERT_EQ(platform::child_start::ProgramProcessId(), getpid());
  const pid_t copy = fork();
  ASSERT_GE(copy, 0);
  if (copy == 0) _exit(platform::child_start::ProgramProcessId() == getpid() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(copy, &status, 0), copy);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(platform::child_start::ProgramProcessId(), getpid());
}

// Whether children give up root is remembered too: a forked copy that
// gives up root itself before it starts anything must not take it from
// the program.
TEST(ChildrenDropRootTest, AForkedCopyThatGaveUpRootAsksAgain) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the copy gives it up";
  ASSERT_TRUE(platform::child_start::ChildrenDropRoot());
  const pid_t copy = fork();
  ASSERT_GE(copy, 0);
  if (copy == 0) {
    constexpr uid_t kNobody = 65534;
    if (setresuid(kNobody, kNobody, kNobody) != 0) _exit(2);
    _exit(platform::child_start::ChildrenDropRoot() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(copy, &status, 0), copy);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(platform::child_start::ChildrenDropRoot());
}
