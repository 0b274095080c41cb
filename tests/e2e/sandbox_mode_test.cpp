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
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "support/archive_fixtures.h"
#include "support/filtered_run.h"
#include "support/process_probe.h"
#include "support/sandbox_modes.h"
#include "support/stand_in.h"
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

// The helper killed from outside while an extractor runs in it: without
// "require" the rest of the run takes the fallback after one warning; with
// it, the run stops at once (exit 255, one line) and the /o run leaves the
// previous listing as it was, as every fatal error does.
struct LostCase {
  const char* name;
  const char* setting;
  int exitCode;
  const char* line;  // the one line on stderr begins so
  bool restDescribed;
};

class SandboxLostTest : public ::testing::TestWithParam<LostCase> {};

TEST_P(SandboxLostTest, HelperKilledDuringTheRun) {
  if (!testing_support::SandboxRunsHere(LUMVEK_BINARY)) GTEST_SKIP() << "the kernel refuses the sandbox's namespaces";
  const LostCase& row = GetParam();
  TempTree tree;
  TempTree temp;
  const std::string area = tree.MakeDirectory("AREA");
  tree.Write("AREA/FILES.BBS", "THE OLD LISTING\r\n");
  tree.Write("AREA/A.ZIP", testing_support::ZipLookingFile("quick"));
  tree.Write("AREA/B.ZIP", testing_support::ZipLookingFile("slow"));
  tree.Write("AREA/C.ZIP", testing_support::ZipLookingFile("quick"));
  const std::string sleeper = "60." + std::to_string(getpid());
  const std::string extractors = testing_support::WriteStandInExtractors(
      tree, "EXTRACT",
      "case \"$(cat \"$1\")\" in *slow*) exec /bin/sleep " + sleeper + ";; esac\necho 'Described' >FILE_ID.DIZ\n");
  testing_support::ProcessOptions options;
  bool killed = false;
  options.whileRunning = [&](int run, const std::string&) {
    const pid_t extractor = testing_support::AwaitDescendant(run, sleeper);
    if (extractor <= 0) return;
    // The extractor's parent, as the host sees it, is the helper.
    const std::string status = ReadHostFile("/proc/" + std::to_string(extractor) + "/status");
    const std::size_t at = status.find("\nPPid:\t");
    if (at == std::string::npos) return;
    const pid_t helper = std::stoi(status.substr(at + 7));
    const std::string helperStatus = ReadHostFile("/proc/" + std::to_string(helper) + "/status");
    if (helperStatus.find("\nPPid:\t" + std::to_string(run) + "\n") == std::string::npos) return;
    killed = kill(helper, SIGKILL) == 0;
  };
  const ProcessResult result = testing_support::RunProcess(LUMVEK_BINARY, {"/o"}, area,
                                                           {{"LUMVEK_DRIVES", "C=" + tree.root()},
                                                            {"TMPDIR", temp.root()},
                                                            {"LUMVEK_EXTRACTORS", extractors},
                                                            {"LUMVEK_SANDBOX", row.setting}},
                                                           options);
  ASSERT_TRUE(killed) << "the helper was not found";
  EXPECT_EQ(result.exitCode, row.exitCode) << result.out << result.err;
  EXPECT_EQ(result.err.rfind(row.line, 0), 0u) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  const std::string listing = tree.Read("AREA/FILES.BBS");
  if (row.restDescribed) {
    EXPECT_EQ(listing.rfind("A.ZIP", 0), 0u) << listing;
    EXPECT_NE(listing.find("Described", listing.find("C.ZIP")), std::string::npos) << listing;
  } else {
    EXPECT_EQ(listing, "THE OLD LISTING\r\n");
  }
  EXPECT_FALSE(tree.Exists("AREA/.FILES.BBS.new"));
  EXPECT_TRUE(testing_support::ProcessesRunning(sleeper).empty()) << "the extractor still runs";
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SandboxLostTest,
    ::testing::Values(LostCase{"Fallback", "", 0, "LUMVEK: warning: the extractors' sandbox ended; the rest", true},
                      LostCase{"Require", "require", 255, "LUMVEK: The extractors' sandbox ended", false}),
    [](const ::testing::TestParamInfo<LostCase>& info) { return std::string(info.param.name); });

}  // namespace
