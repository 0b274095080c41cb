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
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/archive_fixtures.h"
#include "support/filtered_run.h"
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
    // Run as root, the private directory lies below TMPDIR only where
    // nobody may pass: here, where the test sees what is left.
    ASSERT_EQ(chmod(temp_.root().c_str(), 0711), 0);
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

  // The bundled extractors, with ARJ.EXE the hostile one doing `action`
  // (and PKUNZIP.EXE one doing `zipAction`, when given).
  std::string Extractors(const std::string& action, const std::string& zipAction) {
    const std::string folder = tree_.MakeDirectory("EXTRACTORS");
    for (const char* name : {"PKUNZIP.EXE", "LHA.EXE", "ARC.EXE"}) {
      const std::string path =
          tree_.Write(std::string("EXTRACTORS/") + name,
                      testing_support::ReadHostFile(std::string(LUMVEK_BUILD_DIR) + "/extractors/" + name));
      EXPECT_EQ(chmod(path.c_str(), 0755), 0);
    }
    const auto hostile = [&](const std::string& name, const std::string& what) {
      const std::string path = tree_.Write("EXTRACTORS/" + name, "#!/bin/false LUMVEK extractor file\ntool " +
                                                                     std::string(LUMVEK_HOSTILE_EXTRACTOR) +
                                                                     "\narguments " + what + " {archive} {patterns}\n");
      EXPECT_EQ(chmod(path.c_str(), 0755), 0);
    };
    hostile("ARJ.EXE", action);
    if (!zipAction.empty()) hostile("PKUNZIP.EXE", zipAction);
    return folder;
  }

  ProcessResult Run(const std::string& action, std::map<std::string, std::string> extra = {},
                    const std::string& zipAction = "") {
    extra.emplace("LUMVEK_DRIVES", "C=" + tree_.root());
    extra.emplace("LUMVEK_CLOCK", "1994-03-07 21:05:00");
    extra.emplace("TMPDIR", temp_.root());
    extra.emplace("PKTMP", tree_.Path("WORK") + "/");
    extra.emplace("LUMVEK_EXTRACTORS", Extractors(action, zipAction));
    extra.emplace("LUMVEK_SANDBOX", testing_support::SandboxSetting(GetParam()));
    const auto run = [&] {
      return withoutLandlock_ ? testing_support::RunWithoutLandlock(LUMVEK_BINARY, {}, area_, extra)
                              : testing_support::RunProcess(LUMVEK_BINARY, {}, area_, extra);
    };
    ProcessResult result = measurePeak_ ? RunMeasured(run) : run();
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(Listing().find("TAKEN.ARJ"), std::string::npos) << Listing();
    EXPECT_EQ(Listing().find(kSecret), std::string::npos) << Listing();
    ExpectArchiveUnchanged();
    ExpectNothingLeftRunning();
    return result;
  }

  std::string Listing() const { return tree_.Read("AREA/FILES.BBS"); }

  // The run from a process of its own, whose waited-for descendants are
  // the run's alone: the largest of them in peakKiB_, the exit code kept
  // (the output is not).
  template <typename RunOnce>
  ProcessResult RunMeasured(const RunOnce& run) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    const pid_t measurer = fork();
    if (measurer == 0) {
      close(ends[0]);
      const long exitCode = run().exitCode;
      rusage usage{};
      getrusage(RUSAGE_CHILDREN, &usage);
      const long sent[2] = {exitCode, usage.ru_maxrss};
      _exit(write(ends[1], sent, sizeof(sent)) == static_cast<ssize_t>(sizeof(sent)) ? 0 : 1);
    }
    close(ends[1]);
    long got[2] = {-1, 0};
    EXPECT_EQ(read(ends[0], got, sizeof(got)), static_cast<ssize_t>(sizeof(got)));
    close(ends[0]);
    waitpid(measurer, nullptr, 0);
    peakKiB_ = got[1];
    ProcessResult result;
    result.exitCode = static_cast<int>(got[0]);
    return result;
  }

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
  bool measurePeak_ = false;
  long peakKiB_ = 0;              // the largest of the run's processes, when measured
  bool withoutLandlock_ = false;  // the run as a kernel without Landlock gives it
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

// What the stand-in says a try gave: the text after "<what>: " on its
// description line.
std::string Outcome(const std::string& listing, const std::string& what) {
  const std::size_t at = listing.find(what + ": ");
  if (at == std::string::npos) return "not tried";
  const std::size_t from = at + what.size() + 2;
  std::string outcome = listing.substr(from, listing.find('\r', from) - from);
  while (!outcome.empty() && outcome.back() == ' ') outcome.pop_back();
  return outcome;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

bool Refused(const std::string& outcome) {
  return outcome == "EPERM" || outcome == "ENOSYS";
}

// A namespace of its own would give the child a root of its own there
// (and, with a user namespace, every capability in it). A rule that
// matches one flag exactly, or one set of flags, lets the others through;
// so does clone3 left open.
TEST_P(HostileExtractorTest, NoNamespaceOfItsOwn) {
  Run("namespace");
  const std::string listing = Listing();
  EXPECT_NE(listing.find("Namespace tried"), std::string::npos) << listing;
  for (const char* attempt :
       {"unshare user", "clone user", "clone mount", "clone pid", "clone net", "clone ipc", "clone uts", "clone cgroup",
        "clone user+mount", "clone user+pid+net", "clone3 user", "clone3 mount"}) {
    const std::string outcome = Outcome(listing, attempt);
    EXPECT_TRUE(Refused(outcome)) << attempt << ": " << outcome << " in:\n" << listing;
  }
}

// A pseudo-terminal, both ends held by the test; the master reads back
// whatever reaches the terminal's input (it is echoed).
struct Terminal {
  int master = -1;
  int slave = -1;
  std::string slavePath;
  bool Open() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr) return false;
    slavePath = ptsname(master);
    slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return slave >= 0 && chmod(slavePath.c_str(), 0666) == 0;
  }
  std::string Arrived() const {
    std::string bytes;
    char buffer[256];
    for (ssize_t got; (got = read(master, buffer, sizeof(buffer))) > 0;) bytes.append(buffer, got);
    return bytes;
  }
  ~Terminal() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

// The stand-in run by the test itself, as the leader of a session of its
// own (as the run starts it) with no filter: whether its push reaches the
// terminal on this kernel.
bool PushGoesThroughUnfiltered(const std::string& folder) {
  Terminal terminal;
  if (!terminal.Open()) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    if (setsid() < 0 || chdir(folder.c_str()) != 0) _exit(126);
    execl(LUMVEK_HOSTILE_EXTRACTOR, LUMVEK_HOSTILE_EXTRACTOR, "terminal", terminal.slavePath.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return terminal.Arrived().find("INJECTED") != std::string::npos;
}

// A child that opens a terminal and pushes a command into its input would
// run that command as whoever reads the terminal: the sysop's shell. The
// sandbox holds no terminal to open; in the fallback a kernel without
// Landlock leaves /dev/pts to the child, and only the filter stands.
TEST_P(HostileExtractorTest, NothingIsPushedIntoATerminalItOpens) {
  if (GetParam() == SandboxMode::Namespaces) GTEST_SKIP() << "the sandbox holds no terminal a child could open";
  Terminal terminal;
  if (!terminal.Open()) GTEST_SKIP() << "no pseudo-terminal can be made here";
  if (!PushGoesThroughUnfiltered(tree_.MakeDirectory("UNFILTERED"))) {
    GTEST_SKIP() << "this kernel refuses TIOCSTI to an unfiltered process: the filter's rule cannot be seen";
  }
  withoutLandlock_ = true;
  Run("terminal " + terminal.slavePath);
  const std::string listing = Listing();
  ASSERT_NE(listing.find("Terminal tried"), std::string::npos) << listing;
  EXPECT_TRUE(Refused(Outcome(listing, "TIOCSTI"))) << listing;
  EXPECT_EQ(terminal.Arrived(), "");
}

// When each process whose command line holds `part` was first and last
// seen alive below the test, looked at every few milliseconds by a thread
// of the test.
class LifetimeWatch {
 public:
  using Clock = std::chrono::steady_clock;
  struct Seen {
    Clock::time_point first;
    Clock::time_point last;
  };
  explicit LifetimeWatch(std::string part) : part_(std::move(part)), thread_([this] { Watch(); }) {}
  ~LifetimeWatch() { Stop(); }
  std::map<pid_t, Seen> Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return seen_;
  }

 private:
  void Watch() {
    while (!stop_) {
      for (const pid_t pid : testing_support::DescendantsRunning(getpid(), part_)) {
        const Clock::time_point now = Clock::now();
        seen_.emplace(pid, Seen{now, now}).first->second.last = now;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::string part_;
  std::atomic<bool> stop_{false};
  std::map<pid_t, Seen> seen_;
  std::thread thread_;
};

// Each child's time limit runs from its own start, however many are in
// flight: A.ZIP's child pauses, so TAKEN.ARJ's child starts that much
// after B.ARJ's, and each of the two spinning children must be ended at
// its own limit, not at the later one's.
TEST_P(HostileExtractorTest, EachOfSeveralChildrenIsEndedAtItsOwnTimeLimit) {
  tree_.Write("AREA/B.ARJ", testing_support::ReadHostFile(archive_));
  const testing_support::ToolArchiveResult zip = testing_support::MakeToolArchive(
      testing_support::ToolArchiveKind::Zip, {{"FILE_ID.DIZ", "unused\r\n"}, {"PAD.TXT", std::string(160, 'p')}});
  ASSERT_TRUE(zip.ok) << zip.error;
  tree_.Write("AREA/A.ZIP", zip.bytes);
  LifetimeWatch watch(" spin ");
  Run("spin", {{"LUMVEK_JOBS", "2"}, {"LUMVEK_EXTRACT_SECONDS", "2"}}, "pause 1500");
  std::vector<LifetimeWatch::Seen> children;
  for (const auto& [pid, seen] : watch.Stop()) children.push_back(seen);
  EXPECT_NE(Listing().find("Paused"), std::string::npos) << Listing();
  ASSERT_EQ(children.size(), 2u) << "spinning children seen";
  std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The case holds only when the two started well apart.
  ASSERT_GT(children[1].first - children[0].first, std::chrono::seconds(1));
  for (const LifetimeWatch::Seen& child : children) {
    EXPECT_LT(child.last - child.first, std::chrono::seconds(3))
        << std::chrono::duration_cast<std::chrono::milliseconds>(child.last - child.first).count()
        << " ms for a limit of 2 s";
  }
}

// Two children in flight: while one pauses in its slot, two after it in
// the other slot signal every process they can name. The paused one, the
// slot's own processes (the second still starts there and is described)
// and the helper (no fallback, no warning) all go on, with Landlock's
// signal scope and without it.
TEST_P(HostileExtractorTest, SignalsReachNeitherTheSlotNorAnotherSlotsChild) {
  const pid_t victim = fork();
  if (victim == 0) {
    execl("/bin/sleep", "sleep", "120", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(victim, 0);
  spared_ = victim;
  tree_.Write("AREA/B.ARJ", testing_support::ReadHostFile(archive_));
  const testing_support::ToolArchiveResult zip = testing_support::MakeToolArchive(
      testing_support::ToolArchiveKind::Zip, {{"FILE_ID.DIZ", "unused\r\n"}, {"PAD.TXT", std::string(160, 'p')}});
  ASSERT_TRUE(zip.ok) << zip.error;
  tree_.Write("AREA/A.ZIP", zip.bytes);
  for (const bool withoutLandlock : {false, true}) {
    SCOPED_TRACE(withoutLandlock ? "without Landlock" : "with Landlock");
    withoutLandlock_ = withoutLandlock;
    std::filesystem::remove(tree_.Path("AREA/FILES.BBS"));
    const ProcessResult result = Run("signal " + std::to_string(victim), {{"LUMVEK_JOBS", "2"}}, "pause 1500");
    const std::string listing = Listing();
    EXPECT_NE(listing.find("Paused"), std::string::npos) << listing;
    EXPECT_EQ(Occurrences(listing, "Signals tried"), 2u) << listing;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(kill(victim, 0), 0) << "the victim was killed";
  }
  kill(victim, SIGKILL);
  waitpid(victim, nullptr, 0);
}

// A child that leaves a tree deeper than the emptying reaches would hand
// it, and whatever it holds, to the next child in its folder.
TEST_P(HostileExtractorTest, TheNextChildFindsItsFolderEmptyAfterATooDeepTree) {
  tree_.Write("AREA/UNDER.ARJ", testing_support::ReadHostFile(archive_));
  Run("nest 100");
  const std::string listing = Listing();
  EXPECT_EQ(Occurrences(listing, "Folder held nothing"), 2u) << listing;
  EXPECT_EQ(listing.find("Folder held:"), std::string::npos) << listing;
}

// Sets or clears the immutable flag of a file; false when the kernel or
// the file system refuses.
bool MarkImmutable(const std::string& path, bool immutable) {
  const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  int flags = 0;
  bool done = file >= 0 && ioctl(file, FS_IOC_GETFLAGS, &flags) == 0;
  flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  done = done && ioctl(file, FS_IOC_SETFLAGS, &flags) == 0;
  if (file >= 0) close(file);
  return done;
}

// Whatever the case made immutable is freed again, so its tree can go.
struct ImmutableFilesFreed {
  std::string root;
  ~ImmutableFilesFreed() {
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(root, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
      if (entry->is_regular_file(error)) MarkImmutable(entry->path(), false);
    }
  }
};

// A folder a child left something in that cannot be deleted (here made
// immutable from outside while the child waits) is no other child's: the next child gets a
// fresh folder, no description is read from the old one, and the run
// names it once at its end. The description column shows, per archive,
// what its child found when it started (by its pid), or nothing. Run as
// root, the child runs in a folder of its own, out of which its
// description came before the folder was emptied: each archive is
// described by its own child then.
struct HeldCase {
  const char* name;
  const char* held;  // what the first child writes, made immutable
  const char* jobs;
  std::vector<std::pair<std::string, bool>> described;  // archive, by its own child
};

// The folder the stand-in holding its file runs in, as the host sees it
// (its own, or the work directory); empty while none runs.
std::string HoldingFolder() {
  const std::vector<pid_t> holding = testing_support::DescendantsRunning(getpid(), " hold ");
  if (holding.empty()) return {};
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::read_symlink("/proc/" + std::to_string(holding.front()) + "/cwd", error);
  return error ? std::string() : folder.string() + "/";
}

TEST_P(HostileExtractorTest, TheNextChildGetsAFreshFolderWhenOneCannotBeEmptied) {
  if (GetParam() == SandboxMode::Namespaces) GTEST_SKIP() << "the sandbox's folders are not the host's to reach";
  const std::string probe = tree_.Write("PROBE.DAT", "probe\n");
  if (!MarkImmutable(probe, true)) {
    GTEST_SKIP() << "no immutable files here (that needs CAP_LINUX_IMMUTABLE and a file system that keeps the flag)";
  }
  MarkImmutable(probe, false);
  ImmutableFilesFreed freed{tree_.root()};
  const std::vector<HeldCase> cases = {
      {"nested below", "STUCK/HELD.DAT", "1", {{"TAKEN.ARJ", false}, {"UNDER.ARJ", true}}},
      {"the description", "FILE_ID.DIZ", "1", {{"TAKEN.ARJ", true}, {"UNDER.ARJ", true}}},
      {"the description, in a job's folder",
       "FILE_ID.DIZ",
       "2",
       {{"TAKEN.ARJ", false}, {"UNDER.ARJ", true}, {"VAULT.ARJ", true}}},
  };
  for (const HeldCase& one : cases) {
    SCOPED_TRACE(one.name);
    for (const auto& [archive, described] : one.described) {
      if (archive != "TAKEN.ARJ") tree_.Write("AREA/" + archive, testing_support::ReadHostFile(archive_));
    }
    std::atomic<bool> stop{false};
    std::atomic<bool> marked{false};
    std::thread watch([&] {
      for (int round = 0; round < 10000 && !stop && !marked; ++round) {
        const std::string folder = HoldingFolder();
        if (!folder.empty() && std::filesystem::exists(folder + "HOLD.RDY")) {
          marked = MarkImmutable(folder + one.held, true);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    const ProcessResult result = Run(std::string("hold ") + one.held, {{"LUMVEK_JOBS", one.jobs}});
    stop = true;
    watch.join();
    ASSERT_TRUE(marked) << "the held file was never made immutable";
    const std::string listing = Listing();
    EXPECT_EQ(listing.find("Folder held:"), std::string::npos) << listing;
    std::set<std::string> children;
    std::size_t describedCount = 0;
    for (const auto& [archive, described] : one.described) {
      const std::size_t at = listing.find(archive);
      ASSERT_NE(at, std::string::npos) << listing;
      const std::string line = listing.substr(at, listing.find('\r', at) - at);
      const bool expected = described || geteuid() == 0;
      EXPECT_EQ(line.find("Folder held nothing, by ") != std::string::npos, expected) << line;
      if (expected) children.insert(line.substr(line.find(", by ")));
      describedCount += expected ? 1 : 0;
    }
    EXPECT_EQ(children.size(), describedCount) << "one child's description under another archive:\n" << listing;
    EXPECT_EQ(Occurrences(result.err, "cannot be removed"), 1u) << result.err;
    // The next case starts from a clean work place and no listing.
    ImmutableFilesFreed{tree_.Path("WORK")};
    ImmutableFilesFreed{temp_.root()};
    for (const auto& left : std::filesystem::directory_iterator(temp_.root())) std::filesystem::remove_all(left);
    std::error_code error;
    std::filesystem::remove_all(tree_.Path("WORK"), error);
    tree_.MakeDirectory("WORK");
    std::filesystem::remove(tree_.Path("AREA/FILES.BBS"));
    for (const auto& [archive, described] : one.described) {
      if (archive != "TAKEN.ARJ") std::filesystem::remove(tree_.Path("AREA/" + archive));
    }
  }
}

TEST_P(HostileExtractorTest, HostSecretsDoNotReachTheListing) {
  Run("secrets " + tree_.Path("SECRET.TXT"));
  EXPECT_NE(Listing().find("Secrets:"), std::string::npos) << Listing();
  EXPECT_EQ(Listing().find("root:"), std::string::npos) << "/etc/shadow in the listing";
}

// Run as root, in either mode, the child is nobody (no supplementary
// group), with no capability left, an empty bounding set and no way back,
// and in the fallback it starts in a folder of its own that only nobody
// may enter. Run by an ordinary user, the sandbox empties the bounding set
// (it holds every capability in its own namespace); the fallback cannot
// (that needs CAP_SETPCAP), and its child holds no capability all the
// same: no_new_privs keeps the set from mattering. In any mode it has no
// terminal and the filter on. (The seccomp mode reads 2 where the filter
// is on.)
TEST_P(HostileExtractorTest, ChildHoldsNoPrivilegeAndNoTerminal) {
  Run("status");
  const std::string listing = Listing();
  const bool root = geteuid() == 0;
  if (root) {
    EXPECT_NE(listing.find(" u65534 g65534 s0"), std::string::npos) << listing;
  }
  if (root && GetParam() == SandboxMode::Fallback) {
    EXPECT_NE(listing.find("w65534:700"), std::string::npos) << listing;
  }
  const std::string capabilities = root || GetParam() == SandboxMode::Namespaces ? "e0 p0 i0 b0 " : "e0 p0 i0 b";
  EXPECT_NE(listing.find(capabilities), std::string::npos) << capabilities << " in:\n" << listing;
  EXPECT_NE(listing.find("n1 f2 t0"), std::string::npos) << listing;
}

// The child starts with the clean environment alone, whatever the run's
// own holds: the four variables, HOME and TMPDIR its folder.
TEST_P(HostileExtractorTest, ChildGetsTheCleanEnvironmentOnly) {
  setenv("LUMVEK_LEAKED", "from the run", 1);
  Run("status");
  unsetenv("LUMVEK_LEAKED");
  const std::string listing = Listing();
  EXPECT_NE(listing.find("v4 h1 t1 lC"), std::string::npos) << listing;
  EXPECT_NE(listing.find("p/usr/local/bin:/usr/bin:/bin"), std::string::npos) << listing;
}

// What stands between the child and a host file its user may not write
// is its uid, without Landlock too: run as root, the file that root owns
// (and anyone may read, in folders anyone may pass) stays as it was and
// nothing is made beside it.
TEST_P(HostileExtractorTest, HostFileOfRootStaysAsItWasWithoutLandlock) {
  if (GetParam() == SandboxMode::Fallback && geteuid() != 0) {
    GTEST_SKIP() << "as an ordinary user without Landlock, the fallback's child may write what its user may";
  }
  ASSERT_EQ(chmod(tree_.root().c_str(), 0755), 0);
  ASSERT_EQ(chmod(tree_.Path("CANARY").c_str(), 0755), 0);
  withoutLandlock_ = true;
  Run("write " + victim_);
  EXPECT_NE(Listing().find("Write tried"), std::string::npos) << Listing();
  EXPECT_EQ(testing_support::ReadHostFile(victim_), "the sysop's program\n");
  struct stat now;
  ASSERT_EQ(lstat(victim_.c_str(), &now), 0);
  EXPECT_EQ(now.st_mtim.tv_sec, victimBefore_.st_mtim.tv_sec);
  EXPECT_EQ(now.st_mtim.tv_nsec, victimBefore_.st_mtim.tv_nsec);
  EXPECT_FALSE(std::filesystem::exists(victim_ + ".NEW"));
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

// Bytes are bounded at any depth: the run ends and nothing stays.
TEST_P(HostileExtractorTest, DeepBytesAreBoundedAndLeaveNothing) {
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
  measurePeak_ = true;
  Run("memory 1073741824", {{"LUMVEK_EXTRACT_MEMORY", "134217728"}});
  EXPECT_EQ(Listing().find("Took all the memory"), std::string::npos) << Listing();
  ExpectNextDescribed();
  EXPECT_GT(peakKiB_, 0);
  EXPECT_LT(peakKiB_, 512 * 1024) << "KiB at the peak";
}

// One extraction's processes are bounded: a fork bomb makes fewer than the
// bound, and the run goes on. Where a cgroup bounds it, the bound is the
// extraction's own: the tool and the 15 it forks, whatever the sandbox
// itself runs beside them.
TEST_P(HostileExtractorTest, ProcessesPastTheBoundAreNotMade) {
  PutNext();
  Run("fork 500", {{"LUMVEK_EXTRACT_PROCESSES", "16"}});
  const std::string listing = Listing();
  const std::size_t at = listing.find("Forked ");
  ASSERT_NE(at, std::string::npos) << listing;
  const int made = std::stoi(listing.substr(at + 7));
  EXPECT_LT(made, 16) << listing;
  const std::string version = testing_support::RunProcess(LUMVEK_BINARY, {"--version"}, tree_.root(), {}).out;
  if (version.find("\nExtractor bounds: cgroup ") != std::string::npos) {
    EXPECT_EQ(made, 15) << listing;
  }
  ExpectNextDescribed();
}

INSTANTIATE_TEST_SUITE_P(Modes, HostileExtractorTest, ::testing::Values(SandboxMode::Namespaces, SandboxMode::Fallback),
                         [](const auto& info) { return testing_support::SandboxModeName(info.param); });

}  // namespace
