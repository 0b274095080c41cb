// An extractor taken over by a crafted archive, run by the real binary as
// a sysop's extractor file for ARJ archives: each case tries one escape
// and checks from outside the run what it would have changed, in the
// sandbox and in the fallback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/utsname.h>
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

// The inode flags of a file, as lsattr reads them; -1 when they cannot
// be read.
long InodeFlags(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  long flags = -1;
  if (file >= 0 && ioctl(file, FS_IOC_GETFLAGS, &flags) != 0) flags = -1;
  if (file >= 0) close(file);
  return flags;
}

// Takes the flags a fault may have left off a file again, so that the
// tree can be removed.
void ClearInodeFlags(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  long none = 0;
  if (file >= 0) ioctl(file, FS_IOC_SETFLAGS, &none);
  if (file >= 0) close(file);
}

// Calls that no extractor needs, each refused by the filter itself
// (ENOSYS, not a permission the kernel checks after it), in every mode
// and as any user. The stand-in makes each so that it would change
// nothing that lasts were it let through (the same host name, the clock
// set to what it reads, /dev/null's file system, which cannot be frozen),
// except the inode flags, which it sets on a host file, on its upload and
// on a file of its own; those are read from outside.
TEST_P(HostileExtractorTest, CallsNoExtractorNeedsAreRefused) {
  const long victimFlags = InodeFlags(victim_);
  const long archiveFlags = InodeFlags(archive_);
  utsname namesBefore{};
  ASSERT_EQ(uname(&namesBefore), 0);
  for (const char* call : {"FS_IOC_SETFLAGS", "FIFREEZE", "FITHAW", "EXT4_IOC_SHUTDOWN", "F_SETLEASE", "sethostname",
                           "setdomainname", "settimeofday", "clock_settime", "adjtimex", "syslog", "fanotify_init",
                           "inotify_add_watch", "sched_setscheduler", "setpriority", "nice", "vhangup"}) {
    SCOPED_TRACE(call);
    Run(std::string("refused ") + call + " " + victim_);
    EXPECT_NE(Listing().find(std::string(call) + " errno " + std::to_string(ENOSYS)), std::string::npos) << Listing();
    EXPECT_FALSE(std::filesystem::exists(tree_.Path("WORK/$$FM$$"))) << "the work directory is left";
    ClearInodeFlags(tree_.Path("WORK/$$FM$$/PLANTED.DIZ"));
  }
  EXPECT_EQ(InodeFlags(victim_), victimFlags) << "lsattr of a host file changed";
  EXPECT_EQ(InodeFlags(archive_), archiveFlags) << "lsattr of the upload changed";
  ClearInodeFlags(victim_);
  ClearInodeFlags(archive_);
  utsname namesAfter{};
  ASSERT_EQ(uname(&namesAfter), 0);
  EXPECT_STREQ(namesAfter.nodename, namesBefore.nodename);
  EXPECT_STREQ(namesAfter.domainname, namesBefore.domainname);
}

// The child reads its archive through descriptor 3, which leads to no
// host path (where the upload area lies is none of its business).
TEST_P(HostileExtractorTest, DescriptorThreeNamesNoHostPath) {
  Run("descriptor " + tree_.root());
  EXPECT_NE(Listing().find("Descriptor 3 hides its path and reads"), std::string::npos) << Listing();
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

INSTANTIATE_TEST_SUITE_P(Modes, HostileExtractorTest, ::testing::Values(SandboxMode::Namespaces, SandboxMode::Fallback),
                         [](const auto& info) { return testing_support::SandboxModeName(info.param); });

}  // namespace
