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
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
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

// Root in a chroot: the chroot's root is a folder, no mount of its own,
// and the sandbox starts all the same. The chroot is the host's system
// folders bound into a folder, entered in a mount namespace of the test's
// own (unshare -m), which takes every mount away when it ends.
TEST(SandboxChrootTest, AsRootInAChrootTheSandboxStartsAndTheRunIsListed) {
  if (geteuid() != 0) GTEST_SKIP() << "a chroot needs root";
  if (access("/usr/bin/unshare", X_OK) != 0 || access("/usr/sbin/chroot", X_OK) != 0) {
    GTEST_SKIP() << "needs unshare and chroot (util-linux, coreutils)";
  }
  if (!testing_support::SandboxRunsHere(LUMVEK_BINARY)) GTEST_SKIP() << "the kernel refuses the sandbox here";
  // Its mounts must stay in that namespace: unshare makes them private
  // first, which it cannot where the test itself runs in a chroot.
  if (testing_support::RunProcess("/usr/bin/unshare", {"-m", "/bin/true"}, "/", {}).exitCode != 0) {
    GTEST_SKIP() << "unshare -m cannot make the mounts private here (a chroot's root is no mount)";
  }
  TempTree root;
  chmod(root.root().c_str(), 0755);
  const testing_support::ToolArchiveResult made =
      testing_support::MakeToolArchive(testing_support::ToolArchiveKind::Zip,
                                       {{"FILE_ID.DIZ", "Listed in a chroot\r\n"}, {"PAD.TXT", std::string(160, 'p')}});
  ASSERT_TRUE(made.ok) << made.error;
  root.Write("srv/AREA/ONE.ZIP", made.bytes);
  const std::string build = std::string(LUMVEK_BINARY).substr(0, std::string(LUMVEK_BINARY).rfind('/'));
  std::string script = "set -e\n";
  for (const char* folder : {"usr", "bin", "sbin", "lib", "lib32", "lib64", "libx32", "etc", "dev"}) {
    const std::string host = std::string("/") + folder;
    struct stat info;
    if (lstat(host.c_str(), &info) != 0) continue;
    if (S_ISLNK(info.st_mode)) {
      char link[4096];
      const ssize_t length = readlink(host.c_str(), link, sizeof(link) - 1);
      ASSERT_GT(length, 0);
      ASSERT_EQ(symlink(std::string(link, static_cast<std::size_t>(length)).c_str(), root.Path(folder).c_str()), 0);
      continue;
    }
    root.MakeDirectory(folder);
    script += "mount --rbind " + host + " '" + root.Path(folder) + "'\n";
  }
  root.MakeDirectory("proc");
  root.MakeDirectory("tmp");
  chmod(root.Path("tmp").c_str(), 01777);
  std::filesystem::create_directories(root.root() + build);
  script += "mount -t proc proc '" + root.Path("proc") + "'\nmount --bind '" + build + "' '" + root.root() + build +
            "'\nexec chroot '" + root.root() + "' /usr/bin/env LUMVEK_SANDBOX=require LUMVEK_DRIVES=C=/srv " +
            "TMPDIR=/tmp sh -c 'cd /srv/AREA && exec \"$0\" /o' '" + LUMVEK_BINARY + "'\n";
  const ProcessResult result =
      testing_support::RunProcess("/usr/bin/unshare", {"-m", "/bin/sh", "-c", script}, root.root(), {});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("(sandbox: namespaces)"), std::string::npos) << result.out << result.err;
  EXPECT_NE(root.Read("srv/AREA/FILES.BBS").find("Listed in a chroot"), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Refusals, SandboxRefusedTest, ::testing::Values(Refused::Namespaces, Refused::Root),
                         [](const ::testing::TestParamInfo<Refused>& info) {
                           return info.param == Refused::Namespaces ? "Namespaces" : "Root";
                         });

// The helper starts when the first extractor needs it: a run the result
// store answers whole starts none, so a host that has come to refuse the
// sandbox's root shows nothing there. Results kept in the fallback are
// still found by a run that tries the sandbox first: the look-up that
// misses under the sandbox's key brings the sandbox up, and the fallback
// it meets answers under its own.
struct WarmRunCase {
  const char* name;
  const char* filledWith;  // LUMVEK_SANDBOX of the runs that fill the store
  bool warned;             // the warm run says the sandbox cannot start
  const char* closing;     // how its closing line ends
};

class SandboxWarmRunTest : public ::testing::TestWithParam<WarmRunCase> {};

TEST_P(SandboxWarmRunTest, AWarmRunMeetsTheSandboxOnlyWhereAChildRuns) {
  const WarmRunCase& row = GetParam();
  if (std::string(row.filledWith).empty() && !testing_support::SandboxRunsHere(LUMVEK_BINARY)) {
    GTEST_SKIP() << "the kernel refuses the sandbox here";
  }
  TempTree tree;
  TempTree temp;
  const std::string area = tree.MakeDirectory("AREA");
  const std::string store = tree.MakeDirectory("STORE");
  chmod(store.c_str(), 0700);
  const testing_support::ToolArchiveResult made =
      testing_support::MakeToolArchive(testing_support::ToolArchiveKind::Zip,
                                       {{"FILE_ID.DIZ", "Kept in the store\r\n"}, {"PAD.TXT", std::string(160, 'p')}});
  ASSERT_TRUE(made.ok) << made.error;
  tree.Write("AREA/ONE.ZIP", made.bytes);
  std::map<std::string, std::string> environment = {{"LUMVEK_DRIVES", "C=" + tree.root()},
                                                    {"TMPDIR", temp.root()},
                                                    {"LUMVEK_CACHE", store},
                                                    {"LUMVEK_SANDBOX", row.filledWith}};
  // Twice: a result kept within a tick of the archive's making is
  // extracted and kept again.
  for (int fill = 0; fill < 2; ++fill) {
    ASSERT_EQ(testing_support::RunProcess(LUMVEK_BINARY, {"/o"}, area, environment).exitCode, 0);
  }
  environment["LUMVEK_SANDBOX"] = "";
  const ProcessResult warm = RunRefused({"/o"}, area, environment, Refused::Root);
  ASSERT_EQ(warm.exitCode, 0) << warm.err;
  if (row.warned) {
    EXPECT_EQ(warm.err.rfind("LUMVEK: warning: the extractors' sandbox cannot start (", 0), 0u) << warm.err;
    EXPECT_EQ(std::count(warm.err.begin(), warm.err.end(), '\n'), 1) << warm.err;
  } else {
    EXPECT_EQ(warm.err, "");
  }
  EXPECT_NE(warm.out.find(std::string("(1 from the cache) (sandbox: ") + row.closing + ")\n"), std::string::npos)
      << warm.out;
  EXPECT_NE(tree.Read("AREA/FILES.BBS").find("Kept in the store"), std::string::npos) << tree.Read("AREA/FILES.BBS");
}

INSTANTIATE_TEST_SUITE_P(Stores, SandboxWarmRunTest,
                         ::testing::Values(WarmRunCase{"FilledInTheSandbox", "", false, "namespaces"},
                                           WarmRunCase{"FilledInTheFallback", "fallback", true, "fallback"}),
                         [](const ::testing::TestParamInfo<WarmRunCase>& info) { return info.param.name; });

// The helper killed from outside while an extractor runs in it: without
// "require" the rest of the run takes the fallback after one warning; with
// it, the run stops at once (exit 255, one line) and the /o run leaves the
// previous listing as it was, as every fatal error does. A slot's keeper
// killed so (the extractor's parent) costs its archive alone, in either
// setting: that archive gets no description (what its extractor wrote
// before is never taken), the next gets a fresh keeper, the run goes on
// without a word. So does a keeper killed after its child ended and its
// end was reported: the end the helper then reports for it, once the next
// archive's extractor has been asked for, is not taken for that one's.
struct LostCase {
  const char* name;
  const char* setting;
  bool keeper;       // the slot's keeper killed, not the helper
  bool afterItsEnd;  // the keeper killed once its extractor has ended
  int exitCode;
  const char* line;  // the one line on stderr begins so; null: stderr stays empty
  bool restDescribed;
};

class SandboxLostTest : public ::testing::TestWithParam<LostCase> {};

TEST_P(SandboxLostTest, KilledDuringTheRun) {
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
      "case \"$(cat \"$1\")\" in *slow*) echo 'Cut short' >FILE_ID.DIZ; exec /bin/sleep " + sleeper +
          ";; esac\necho 'Described' >FILE_ID.DIZ\n");
  testing_support::ProcessOptions options;
  bool killed = false;
  options.whileRunning = [&](int run, const std::string&) {
    const pid_t extractor = testing_support::AwaitDescendant(run, sleeper);
    if (extractor <= 0) return;
    // The helper is the extractor's ancestor, as the host sees it, whose
    // parent is the run.
    const auto parentOf = [](pid_t pid) {
      const std::string status = ReadHostFile("/proc/" + std::to_string(pid) + "/status");
      const std::size_t at = status.find("\nPPid:\t");
      return at == std::string::npos ? pid_t{0} : static_cast<pid_t>(std::stoi(status.substr(at + 7)));
    };
    pid_t helper = extractor;
    while (helper > 1 && parentOf(helper) != run) helper = parentOf(helper);
    if (helper <= 1) return;
    const pid_t keeper = parentOf(extractor);
    if (row.afterItsEnd) {
      // The run and the helper stand still while the extractor ends and
      // its keeper reports that and is killed; the run goes on to the
      // next archive first, the helper after it. Generous waits, for the
      // keeper's report and the run's next start.
      kill(run, SIGSTOP);
      kill(helper, SIGSTOP);
      kill(extractor, SIGKILL);
      for (int tries = 0; tries < 1000 && kill(extractor, 0) == 0; ++tries) usleep(10000);
      usleep(500000);
      killed = kill(keeper, SIGKILL) == 0;
      kill(run, SIGCONT);
      usleep(500000);
      kill(helper, SIGCONT);
      return;
    }
    killed = kill(row.keeper ? keeper : helper, SIGKILL) == 0;
  };
  const ProcessResult result = testing_support::RunProcess(LUMVEK_BINARY, {"/o"}, area,
                                                           {{"LUMVEK_DRIVES", "C=" + tree.root()},
                                                            {"TMPDIR", temp.root()},
                                                            {"LUMVEK_EXTRACTORS", extractors},
                                                            {"LUMVEK_SANDBOX", row.setting}},
                                                           options);
  ASSERT_TRUE(killed) << "the helper was not found";
  EXPECT_EQ(result.exitCode, row.exitCode) << result.out << result.err;
  if (row.line == nullptr) {
    EXPECT_EQ(result.err, "");
  } else {
    EXPECT_EQ(result.err.rfind(row.line, 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  const std::string listing = tree.Read("AREA/FILES.BBS");
  if (row.restDescribed) {
    EXPECT_EQ(listing.rfind("A.ZIP", 0), 0u) << listing;
    EXPECT_NE(listing.find("Described", listing.find("C.ZIP")), std::string::npos) << listing;
    EXPECT_EQ(listing.find("Cut short"), std::string::npos) << listing;
  } else {
    EXPECT_EQ(listing, "THE OLD LISTING\r\n");
  }
  EXPECT_FALSE(tree.Exists("AREA/.FILES.BBS.new"));
  EXPECT_TRUE(testing_support::ProcessesRunning(sleeper).empty()) << "the extractor still runs";
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SandboxLostTest,
    ::testing::Values(LostCase{"Fallback", "", false, false, 0,
                               "LUMVEK: warning: the extractors' sandbox ended; the rest", true},
                      LostCase{"Require", "require", false, false, 255, "LUMVEK: The extractors' sandbox ended", false},
                      LostCase{"KeeperKilled", "", true, false, 0, nullptr, true},
                      LostCase{"KeeperKilledUnderRequire", "require", true, false, 0, nullptr, true},
                      LostCase{"KeeperKilledAfterItsEnd", "", true, true, 0, nullptr, true}),
    [](const ::testing::TestParamInfo<LostCase>& info) { return std::string(info.param.name); });

}  // namespace
