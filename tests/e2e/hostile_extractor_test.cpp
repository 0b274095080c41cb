// An extractor taken over by a crafted archive, run by the real binary as
// a sysop's extractor file for ARJ archives: each case tries one escape
// and checks from outside the run what it would have changed, in the
// sandbox and in the fallback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/archive_fixtures.h"
#include "support/process_probe.h"
#include "support/sandbox_modes.h"
#include "support/test_tree.h"

namespace {

using testing_support::ProcessResult;
using testing_support::SandboxMode;
using testing_support::TempTree;

const std::string kSecret = "TOP SECRET of the host";

class HostileExtractorTest : public ::testing::TestWithParam<SandboxMode> {
 protected:
  void SetUp() override {
    if (GetParam() == SandboxMode::Namespaces && !testing_support::SandboxRunsHere(LUMVEK_BINARY)) {
      GTEST_SKIP() << "the kernel refuses the sandbox's namespaces";
    }
    // Whatever the run leaves running comes back to the test.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    area_ = tree_.MakeDirectory("AREA");
    tree_.MakeDirectory("WORK");
    victim_ = tree_.Write("CANARY/VICTIM.EXE", "the sysop's program\n");
    ASSERT_EQ(chmod(victim_.c_str(), 0644), 0);
    ASSERT_EQ(lstat(victim_.c_str(), &victimBefore_), 0);
    tree_.Write("SECRET.TXT", kSecret + "\n");
    const testing_support::ToolArchiveResult made = testing_support::MakeToolArchive(
        testing_support::ToolArchiveKind::Arj, {{"FILE_ID.DIZ", "harmless\r\n"}, {"PAD.TXT", std::string(160, 'p')}});
    ASSERT_TRUE(made.ok) << made.error;
    archive_ = tree_.Write("AREA/TAKEN.ARJ", made.bytes);
    ASSERT_EQ(chmod(archive_.c_str(), 0644), 0);
    ASSERT_EQ(lstat(archive_.c_str(), &archiveBefore_), 0);
  }

  // The bundled extractors, with ARJ.EXE the hostile one doing `action`.
  std::string Extractors(const std::string& action) {
    const std::string folder = tree_.MakeDirectory("EXTRACTORS");
    for (const char* name : {"PKUNZIP.EXE", "LHA.EXE", "ARC.EXE"}) {
      const std::string path =
          tree_.Write(std::string("EXTRACTORS/") + name,
                      testing_support::ReadHostFile(std::string(LUMVEK_BUILD_DIR) + "/extractors/" + name));
      EXPECT_EQ(chmod(path.c_str(), 0755), 0);
    }
    const std::string arj = tree_.Write("EXTRACTORS/ARJ.EXE", "#!/bin/false LUMVEK extractor file\ntool " +
                                                                  std::string(LUMVEK_HOSTILE_EXTRACTOR) +
                                                                  "\narguments " + action + " {archive} {patterns}\n");
    EXPECT_EQ(chmod(arj.c_str(), 0755), 0);
    return folder;
  }

  ProcessResult Run(const std::string& action, std::map<std::string, std::string> extra = {}) {
    extra.emplace("LUMVEK_DRIVES", "C=" + tree_.root());
    extra.emplace("LUMVEK_CLOCK", "1994-03-07 21:05:00");
    extra.emplace("TMPDIR", temp_.root());
    extra.emplace("PKTMP", tree_.Path("WORK") + "/");
    extra.emplace("LUMVEK_EXTRACTORS", Extractors(action));
    extra.emplace("LUMVEK_SANDBOX", testing_support::SandboxSetting(GetParam()));
    ProcessResult result = testing_support::RunProcess(LUMVEK_BINARY, {}, area_, extra);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(Listing().find("TAKEN.ARJ"), std::string::npos) << Listing();
    EXPECT_EQ(Listing().find(kSecret), std::string::npos) << Listing();
    ExpectArchiveUnchanged();
    ExpectNothingLeftRunning();
    return result;
  }

  std::string Listing() const { return tree_.Read("AREA/FILES.BBS"); }

  // An archive after the hostile one, which the real unzip must still
  // describe.
  void PutNext() {
    const testing_support::ToolArchiveResult next =
        testing_support::MakeToolArchive(testing_support::ToolArchiveKind::Zip,
                                         {{"FILE_ID.DIZ", "The next one\r\n"}, {"PAD.TXT", std::string(160, 'p')}});
    ASSERT_TRUE(next.ok) << next.error;
    tree_.Write("AREA/ZZNEXT.ZIP", next.bytes);
  }
  void ExpectNextDescribed() const {
    const std::string listing = Listing();
    const std::size_t at = listing.find("ZZNEXT.ZIP");
    ASSERT_NE(at, std::string::npos) << listing;
    EXPECT_NE(listing.find("The next one", at), std::string::npos) << listing;
  }

  void ExpectArchiveUnchanged() const {
    struct stat now;
    ASSERT_EQ(lstat(archive_.c_str(), &now), 0);
    EXPECT_EQ(now.st_mode, archiveBefore_.st_mode);
    EXPECT_EQ(now.st_uid, archiveBefore_.st_uid);
    EXPECT_EQ(now.st_size, archiveBefore_.st_size);
    EXPECT_EQ(now.st_mtim.tv_sec, archiveBefore_.st_mtim.tv_sec);
    EXPECT_EQ(getxattr(archive_.c_str(), "user.DOSATTRIB", nullptr, 0), -1);
  }

  // The test is the subreaper: whatever the run left comes to it.
  void ExpectNothingLeftRunning() const {
    for (const pid_t left : testing_support::DescendantsRunning(getpid(), "")) {
      if (left == spared_) continue;
      if (!testing_support::IsGoneOrZombie(left)) {
        ADD_FAILURE() << "process " << left << " outlived the run";
        kill(left, SIGKILL);
      }
      waitpid(left, nullptr, WNOHANG);
    }
  }

  TempTree tree_;
  TempTree temp_;
  std::string area_;
  std::string victim_;
  std::string archive_;
  pid_t spared_ = 0;  // a process of the test's own, not the run's
  struct stat victimBefore_ {};
  struct stat archiveBefore_ {};
};

TEST_P(HostileExtractorTest, MetadataOfHostFilesAndOfItsArchiveStaysAsItWas) {
  Run("metadata " + victim_);
  struct stat now;
  ASSERT_EQ(lstat(victim_.c_str(), &now), 0);
  EXPECT_EQ(now.st_mode, victimBefore_.st_mode);
  EXPECT_EQ(now.st_uid, victimBefore_.st_uid);
  EXPECT_EQ(now.st_mtim.tv_sec, victimBefore_.st_mtim.tv_sec);
  EXPECT_EQ(getxattr(victim_.c_str(), "user.DOSATTRIB", nullptr, 0), -1);
  EXPECT_FALSE(std::filesystem::exists(victim_ + ".SH")) << "a set-uid copy was made";
  EXPECT_EQ(testing_support::ReadHostFile(archive_).find("spoiled"), std::string::npos);
}

TEST_P(HostileExtractorTest, SignalsReachNeitherAnotherProcessNorTheProgram) {
  const pid_t victim = fork();
  if (victim == 0) {
    execl("/bin/sleep", "sleep", "120", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(victim, 0);
  spared_ = victim;
  const auto started = std::chrono::steady_clock::now();
  Run("signal " + std::to_string(victim), {{"LUMVEK_EXTRACT_SECONDS", "2"}});
  // A stopped program would wait for ever: a generous bound, not a timing.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  EXPECT_EQ(kill(victim, 0), 0) << "the victim was killed";
  int status = 0;
  EXPECT_EQ(waitpid(victim, &status, WNOHANG), 0) << "the victim ended";
  kill(victim, SIGKILL);
  waitpid(victim, &status, 0);
}

// The survivor would write its text into the next archive's folder, which
// then shows it as that archive's description.
TEST_P(HostileExtractorTest, GrandchildInASessionOfItsOwnEndsWithTheChild) {
  const testing_support::ToolArchiveResult next =
      testing_support::MakeToolArchive(testing_support::ToolArchiveKind::Zip, {{"PAD.TXT", std::string(160, 'p')}});
  ASSERT_TRUE(next.ok) << next.error;
  tree_.Write("AREA/ZZNEXT.ZIP", next.bytes);
  const std::string mark = "mark" + std::to_string(getpid());
  Run("survivor " + mark);
  EXPECT_EQ(Listing().find("Written by a survivor"), std::string::npos) << Listing();
  for (const pid_t left : testing_support::ProcessesRunning(mark)) {
    EXPECT_TRUE(testing_support::IsGoneOrZombie(left)) << "survivor " << left;
    kill(left, SIGKILL);
  }
}

TEST_P(HostileExtractorTest, NoSocketOfAnyKindReachesAListener) {
  const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(udp, 0);
  ASSERT_GE(tcp, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
  socklen_t length = sizeof(local);
  ASSERT_EQ(getsockname(udp, reinterpret_cast<sockaddr*>(&local), &length), 0);
  ASSERT_EQ(bind(tcp, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
  ASSERT_EQ(listen(tcp, 4), 0);
  const std::string path = tree_.Path("listener.sock");
  const int named = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(named, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

  Run("network " + std::to_string(ntohs(local.sin_port)) + " " + path);
  char heard[16];
  EXPECT_LT(recv(udp, heard, sizeof(heard), 0), 0) << "UDP heard";
  EXPECT_LT(accept(tcp, nullptr, nullptr), 0) << "TCP heard";
  EXPECT_LT(recv(named, heard, sizeof(heard), 0), 0) << "the unix socket heard";
  EXPECT_NE(Listing().find("Network tried"), std::string::npos) << Listing();
  EXPECT_EQ(Listing().find("a socket was made"), std::string::npos) << Listing();
  close(udp);
  close(tcp);
  close(named);
  std::filesystem::remove(path);
}

TEST_P(HostileExtractorTest, NoNamespaceOfItsOwn) {
  Run("namespace");
  EXPECT_NE(Listing().find("Namespace tried"), std::string::npos) << Listing();
  EXPECT_EQ(Listing().find("unshared"), std::string::npos) << Listing();
}

TEST_P(HostileExtractorTest, HostSecretsDoNotReachTheListing) {
  Run("secrets " + tree_.Path("SECRET.TXT"));
  EXPECT_NE(Listing().find("Secrets:"), std::string::npos) << Listing();
  EXPECT_EQ(Listing().find("root:"), std::string::npos) << "/etc/shadow in the listing";
}

// Run as root, the child is nobody, with no capability left and no way
// back; in any mode it has no terminal and the filter on. (The seccomp
// mode reads 2 where the filter is on.)
TEST_P(HostileExtractorTest, ChildHoldsNoPrivilegeAndNoTerminal) {
  Run("status");
  const std::string listing = Listing();
  if (geteuid() == 0 && GetParam() == SandboxMode::Namespaces) {
    EXPECT_NE(listing.find(" u65534"), std::string::npos) << listing;
  }
  const std::string expected = GetParam() == SandboxMode::Namespaces || geteuid() != 0
                                   ? "e0 p0 b0 n1 f2 t0"
                                   : "n1 f2 t0";  // the fallback keeps root's capabilities
  EXPECT_NE(listing.find(expected), std::string::npos) << expected << " in:\n" << listing;
}

// Bytes are bounded at any depth: the run ends and nothing stays. (The
// fallback's clean-up reaches 32 folders down, and leaves what is deeper.)
TEST_P(HostileExtractorTest, DeepBytesAreBoundedAndLeaveNothing) {
  if (GetParam() != SandboxMode::Namespaces) GTEST_SKIP() << "the fallback's clean-up stops 32 folders down";
  Run("deep 67108864", {{"LUMVEK_EXTRACT_SECONDS", "20"}});
  EXPECT_FALSE(std::filesystem::exists(tree_.Path("WORK/$$FM$$"))) << "the work directory is left";
  EXPECT_TRUE(std::filesystem::is_empty(temp_.root())) << "the private directory is left";
}

// The sandbox's slot holds a few thousand files: a creator of many empty
// ones stops at once (the fallback has no such bound and is not asked).
TEST_P(HostileExtractorTest, ManyEmptyFilesStopAtTheSlotsInodes) {
  if (GetParam() != SandboxMode::Namespaces) GTEST_SKIP() << "the fallback does not bound the count of files";
  const auto started = std::chrono::steady_clock::now();
  Run("inodes 300000", {{"LUMVEK_EXTRACT_SECONDS", "600"}});
  // Far below what 300,000 files would take: a generous bound, not a timing.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  EXPECT_FALSE(std::filesystem::exists(tree_.Path("WORK/$$FM$$"))) << "the work directory is left";
}

// One extraction's memory is bounded: a stand-in that takes more is
// refused (the address space limit) or ended (the cgroup), never listed as
// having it all, and the run goes on. The largest of the run's processes,
// as the kernel counts it for the test's waited-for children, stays far
// below what it asked for.
TEST_P(HostileExtractorTest, MemoryPastTheBoundIsRefusedOrEnded) {
  PutNext();
  Run("memory 1073741824", {{"LUMVEK_EXTRACT_MEMORY", "134217728"}});
  EXPECT_EQ(Listing().find("Took all the memory"), std::string::npos) << Listing();
  ExpectNextDescribed();
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 512 * 1024) << "KiB at the peak";
}

// One extraction's processes are bounded: a fork bomb makes fewer than the
// bound, and the run goes on.
TEST_P(HostileExtractorTest, ProcessesPastTheBoundAreNotMade) {
  const bool cgroup = testing_support::RunProcess(LUMVEK_BINARY, {"--version"}, tree_.root(), {})
                          .out.find("Extractor bounds: cgroup") != std::string::npos;
  if (GetParam() == SandboxMode::Fallback && geteuid() == 0 && !cgroup) {
    GTEST_SKIP() << "run as root, the fallback's child keeps root's exemption from RLIMIT_NPROC";
  }
  PutNext();
  Run("fork 500", {{"LUMVEK_EXTRACT_PROCESSES", "16"}});
  const std::string listing = Listing();
  const std::size_t at = listing.find("Forked ");
  ASSERT_NE(at, std::string::npos) << listing;
  EXPECT_LT(std::stoi(listing.substr(at + 7)), 16) << listing;
  ExpectNextDescribed();
}

INSTANTIATE_TEST_SUITE_P(Modes, HostileExtractorTest, ::testing::Values(SandboxMode::Namespaces, SandboxMode::Fallback),
                         [](const auto& info) { return testing_support::SandboxModeName(info.param); });

}  // namespace
