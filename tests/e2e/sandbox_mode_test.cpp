// The run on a kernel that refuses the sandbox's namespaces, as a
// distribution without unprivileged user namespaces or a strict container
// gives it: a filter, inherited by the binary, refuses clone with a
// namespace flag (EPERM); or the namespaces are granted but the helper
// cannot build its root in them (pivot_root refused), which the program
// learns only after its own start has gone on. The run falls back and says
// so once, or, with LUMVEK_SANDBOX=require, stops at start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/archive_fixtures.h"
#include "support/filtered_run.h"
#include "support/test_tree.h"

extern char** environ;

namespace {

using testing_support::ProcessResult;
using testing_support::ReadHostFile;
using testing_support::TempTree;

enum class Refused { Namespaces, Root };

// Runs the binary with the environment changed by `changes`, under a
// filter that refuses every clone that asks for a new pid namespace, or
// every pivot_root.
ProcessResult RunRefused(const std::vector<std::string>& arguments, const std::string& directory,
                         const std::map<std::string, std::string>& changes, Refused refused) {
  std::vector<sock_filter> rules = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_NEWPID, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  std::vector<sock_filter> rootRules = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pivot_root, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  return testing_support::RunUnderFilter(LUMVEK_BINARY, arguments, directory, changes,
                                         refused == Refused::Root ? rootRules : rules);
}

class SandboxRefusedTest : public ::testing::TestWithParam<Refused> {
 protected:
  void SetUp() override {
    area_ = tree_.MakeDirectory("AREA");
    const testing_support::ToolArchiveResult made =
        testing_support::MakeToolArchive(testing_support::ToolArchiveKind::Zip,
                                         {{"FILE_ID.DIZ", "Described anyway\r\n"}, {"PAD.TXT", std::string(160, 'p')}});
    ASSERT_TRUE(made.ok) << made.error;
    tree_.Write("AREA/ONE.ZIP", made.bytes);
  }
  ProcessResult Run(const std::vector<std::string>& arguments, const std::string& setting) {
    return RunRefused(arguments, area_,
                      {{"LUMVEK_DRIVES", "C=" + tree_.root()}, {"TMPDIR", temp_.root()}, {"LUMVEK_SANDBOX", setting}},
                      GetParam());
  }
  TempTree tree_;
  TempTree temp_;
  std::string area_;
};

TEST_P(SandboxRefusedTest, RunFallsBackAndSaysSoOnce) {
  const ProcessResult result = Run({"/o"}, "");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err.rfind("LUMVEK: warning: the extractors' sandbox cannot start (", 0), 0u) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_NE(result.out.find("(sandbox: fallback)\n"), std::string::npos) << result.out;
  EXPECT_NE(tree_.Read("AREA/FILES.BBS").find("Described anyway"), std::string::npos) << tree_.Read("AREA/FILES.BBS");
}

TEST_P(SandboxRefusedTest, RequireMakesItAStartUpError) {
  const ProcessResult result = Run({"/o"}, "require");
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_NE(result.err.find("LUMVEK_SANDBOX=require: the extractors' sandbox cannot start"), std::string::npos)
      << result.err;
  EXPECT_FALSE(tree_.Exists("AREA/FILES.BBS"));
}

TEST_P(SandboxRefusedTest, VersionNamesTheFallback) {
  const ProcessResult result = Run({"--version"}, "");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("\nExtractor sandbox: fallback\n"), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Refusals, SandboxRefusedTest, ::testing::Values(Refused::Namespaces, Refused::Root),
                         [](const ::testing::TestParamInfo<Refused>& info) {
                           return info.param == Refused::Namespaces ? "Namespaces" : "Root";
                         });

}  // namespace
