#include "platform/sandbox/sandbox_keeper.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "platform/child_start/child_wait.h"
#include "platform/sandbox/child_launch.h"
#include "platform/sandbox/sandbox_filter.h"
#include "platform/sandbox/sandbox_packets.h"
#include "platform/sandbox/sandbox_protocol.h"
#include "platform/sandbox/sandbox_request.h"

namespace platform::sandbox {

namespace {

constexpr std::size_t kChildStackBytes = 256 * 1024;
// The keeper's own descriptors: 0 to 4 /dev/null (so that nothing it
// receives lands where a child's streams or archive go), its socket,
// then the slot's ruleset, /dev/null for the children, the slot's folder
// (handed on beside each end) and the socket of its reports.
constexpr int kKeeperRuleset = kKeeperSocket + 1;
constexpr int kKeeperNull = kKeeperSocket + 2;
static_assert(kKeeperReports == kKeeperSocket + 3);
constexpr int kKeeperFolder = kKeeperReports + 1;
// Where the slot's cgroup bounds the extraction, the limits a process
// still gets.
constexpr rlim_t kAddressSpaceBytes = 4ull << 30;
constexpr rlim_t kProcessesBesideCgroup = 256;

// Everything of the helper's but what the keeper keeps, at its places.
bool ArrangeDescriptors(const KeeperSetUp& setUp, int socket) {
  if (dup2(socket, kKeeperSocket) < 0) return false;
  const int ruleset = setUp.ruleset >= 0 ? dup2(setUp.ruleset, kKeeperRuleset) : (close(kKeeperRuleset), 0);
  if (ruleset < 0 || dup2(setUp.null, kKeeperNull) < 0 || dup2(setUp.reports, kKeeperReports) < 0 ||
      dup2(setUp.folder, kKeeperFolder) < 0) {
    return false;
  }
  syscall(SYS_close_range, kKeeperFolder + 1, ~0u, 0);
  for (int stream = 0; stream < kKeeperSocket; ++stream) {
    if (dup2(kKeeperNull, stream) < 0) return false;
  }
  return true;
}

// Every signal at its default: the kernel then drops each one sent from
// inside the keeper's pid namespace to the keeper, its init, SIGKILL and
// SIGSTOP included. That is what keeps the slot's children from it: they
// run under the keeper's filter, which lets them signal anything in the
// namespace (their own processes and the keeper alone).
bool KeepSignalsOut() {
  struct sigaction ordinary {};
  ordinary.sa_handler = SIG_DFL;
  sigemptyset(&ordinary.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP && sigaction(signal, &ordinary, nullptr) != 0 && errno != EINVAL) {
      return false;
    }
  }
  sigset_t open;
  sigemptyset(&open);
  return sigprocmask(SIG_SETMASK, &open, nullptr) == 0;
}

// The keeper's set-up, before its filter: false with errno.
bool SetUpKeeper(const KeeperSetUp& setUp, int socket) {
  if (!KeepSignalsOut() || prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) return false;
  if (setUp.cgroup >= 0 && write(setUp.cgroup, "0", 1) != 1) return false;
  if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) return false;
  for (const std::string& other : *setUp.otherSlots) {
    if (umount2(other.c_str(), MNT_DETACH) != 0) return false;
  }
  const RootIds& ids = *setUp.ids;
  const bool dropIds = !ids.userNamespace && ids.childUid != 0;
  if (dropIds && (setgroups(0, nullptr) != 0 || setresgid(ids.childGid, ids.childGid, ids.childGid) != 0 ||
                  setresuid(ids.childUid, ids.childUid, ids.childUid) != 0)) {
    return false;
  }
  sched_setaffinity(0, sizeof(cpu_set_t), setUp.processors);
  // PR_SET_PDEATHSIG after the change of ids, which clears it.
  return DropCapabilities() && prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) == 0 &&
         prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ArrangeDescriptors(setUp, socket);
}

// To the program; an end with the slot's folder beside it.
void Send(const SandboxReport& report) {
  const iovec part{const_cast<SandboxReport*>(&report), sizeof(report)};
  const int folder = report.end == SandboxEnd::StartFailed ? -1 : kKeeperFolder;
  if (SendPacket(kKeeperReports, &part, 1, folder) < 0) _exit(1);
}

// Ends what the child left: every process of the slot's pid namespace
// but the keeper, each waited for.
void EndTheRest() {
  kill(-1, SIGKILL);
  for (;;) {
    const pid_t ended = waitpid(-1, nullptr, __WALL);
    if (ended < 0 && errno != EINTR) return;
  }
}

struct Serving {
  std::string directory;
  ChildEnvironment environment;
  char* stack = nullptr;
  int slotRuleset = -1;
  int oneRuleset = -1;   // the next start's alone
  bool grouped = false;  // the keeper, and so each child, is in the slot's cgroup
  std::vector<char> buffer = std::vector<char>(kLargestSandboxRequest);
};

long long MillisecondsUntil(const timespec& deadline) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long left = (deadline.tv_sec - now.tv_sec) * 1000ll + (deadline.tv_nsec - now.tv_nsec) / 1000000ll;
  return left < 0 ? 0 : left + 1;
}

bool IsFull(const std::string& directory) {
  struct statvfs info;
  return statvfs(directory.c_str(), &info) == 0 && (info.f_bavail == 0 || info.f_favail == 0);
}

// Waits for the child's end, ending it at its deadline or at the
// helper's request: how it ended but for its status.
SandboxEnd AwaitEnd(Serving& serving, pid_t child, int pidfd, unsigned seconds) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += seconds;
  SandboxEnd end = SandboxEnd::Ended;
  for (;;) {
    pollfd watched[2] = {{pidfd, POLLIN, 0}, {kKeeperSocket, POLLIN, 0}};
    const long long left = end == SandboxEnd::Ended ? MillisecondsUntil(deadline) : -1;
    const int ready = poll(watched, 2, left > 86400000 ? 86400000 : static_cast<int>(left));
    if (ready < 0 && errno != EINTR) _exit(1);
    if (ready > 0 && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) return end;
    if (ready > 0 && (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      int descriptor = -1;
      const ssize_t got = ReceivePacket(kKeeperSocket, {serving.buffer.data(), serving.buffer.size()}, descriptor);
      if (got <= 0) _exit(0);  // the helper has gone
      if (descriptor >= 0) close(descriptor);
      SandboxRequestHead head;
      if (!ReadRequestHead(serving.buffer.data(), static_cast<std::size_t>(got), head) ||
          head.kind != SandboxRequest::Kill || end != SandboxEnd::Ended) {
        continue;
      }
      kill(child, SIGKILL);
      end = SandboxEnd::Killed;
    } else if (ready == 0 && end == SandboxEnd::Ended) {
      kill(child, SIGKILL);
      end = SandboxEnd::TimedOut;
    }
  }
}

void StartOne(Serving& serving, const SandboxRequestHead& head, std::size_t length, int archive) {
  std::vector<char*> words;
  const bool split = SplitStartTexts(head, serving.buffer.data() + sizeof(head), length - sizeof(head), words);
  if (split && head.hasArchive != 0) words.pop_back();  // its name: the helper made its link
  ChildLaunch launch;
  std::vector<char*> argv;
  if (split) argv.assign(words.begin() + 1, words.end());
  argv.push_back(nullptr);
  launch.program = split ? words[0] : nullptr;
  launch.argv = argv.data();
  launch.environment = serving.environment.pointers.data();
  launch.directory = serving.directory.c_str();
  launch.null = kKeeperNull;
  launch.archive = head.hasArchive != 0 ? archive : -1;
  launch.ruleset = serving.oneRuleset >= 0 ? serving.oneRuleset : serving.slotRuleset;
  launch.fileBytes = static_cast<rlim_t>(head.fileBytes);
  launch.memoryBytes = static_cast<rlim_t>(head.memoryBytes);
  // The keeper runs as the child's user too: one more process for it.
  launch.processes = static_cast<rlim_t>(head.processes) + 1;
  launch.memoryBesideCgroup = kAddressSpaceBytes;
  launch.processesBesideCgroup = kProcessesBesideCgroup;
  launch.grouped = serving.grouped;
  // The keeper's filter, inherited: a child may signal only what its
  // slot's pid namespace holds, which is its own processes and the
  // keeper, whom the kernel keeps from them (see KeepSignalsOut).
  launch.filter = nullptr;
  int pidfd = -1;
  int error = EINVAL;
  const pid_t child = split ? LaunchChild(launch, serving.stack, 0, &pidfd, false, error) : -1;
  if (archive >= 0) close(archive);
  if (serving.oneRuleset >= 0) close(serving.oneRuleset);
  serving.oneRuleset = -1;
  if (child < 0) {
    Send({head.slot, SandboxEnd::StartFailed, 0, error, 0, head.start});
    return;
  }
  SandboxEnd end = AwaitEnd(serving, child, pidfd, head.seconds);
  close(pidfd);
  const int status = child_start::ReapChild(child, __WALL);
  EndTheRest();
  if (end == SandboxEnd::Ended && IsFull(serving.directory)) end = SandboxEnd::Capped;
  Send({head.slot, end, status, 0, 0, head.start});
}

[[noreturn]] void Serve(Serving& serving) {
  for (;;) {
    int descriptor = -1;
    const ssize_t got = ReceivePacket(kKeeperSocket, {serving.buffer.data(), serving.buffer.size()}, descriptor);
    if (got <= 0) _exit(0);  // the helper has gone
    SandboxRequestHead head;
    if (!ReadRequestHead(serving.buffer.data(), static_cast<std::size_t>(got), head)) {
      if (descriptor >= 0) close(descriptor);
      continue;
    }
    if (head.kind == SandboxRequest::Ruleset) {
      if (serving.oneRuleset >= 0) close(serving.oneRuleset);
      serving.oneRuleset = descriptor;
      continue;
    }
    if (head.kind != SandboxRequest::Start) {  // a Kill that came after its child's end
      if (descriptor >= 0) close(descriptor);
      continue;
    }
    StartOne(serving, head, static_cast<std::size_t>(got), descriptor);
  }
}

struct KeeperStart {
  const KeeperSetUp* setUp;
  int socket;
};

int KeeperMain(void* argument) {
  const KeeperStart& start = *static_cast<const KeeperStart*>(argument);
  Serving serving;
  serving.directory = start.setUp->directory;
  serving.slotRuleset = start.setUp->ruleset >= 0 ? kKeeperRuleset : -1;
  serving.grouped = start.setUp->cgroup >= 0;
  MakeChildEnvironment(serving.directory, serving.environment);
  void* stack = mmap(nullptr, kChildStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED || !SetUpKeeper(*start.setUp, start.socket)) _exit(1);
  serving.stack = static_cast<char*>(stack) + kChildStackBytes;
  const sock_fprog* filter = KeeperFilter();
  if (filter == nullptr || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !EnterChildFilter(filter)) {
    _exit(1);
  }
  Serve(serving);
}

}  // namespace

bool DropCapabilities() {
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[2]{};
  return syscall(SYS_capset, &header, none) == 0;
}

bool StartKeeper(const KeeperSetUp& setUp, char* stackTop, Keeper& keeper, int& error) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    error = errno;
    return false;
  }
  KeeperStart start{&setUp, ends[1]};
  const pid_t pid = clone(KeeperMain, stackTop, CLONE_NEWPID | CLONE_NEWNS | SIGCHLD, &start);
  error = errno;
  close(ends[1]);
  if (pid < 0) {
    close(ends[0]);
    return false;
  }
  keeper.pid = pid;
  keeper.socket = ends[0];
  return true;
}

void StopKeeper(Keeper& keeper) {
  if (keeper.socket >= 0) close(keeper.socket);
  if (keeper.pid > 0) {
    kill(keeper.pid, SIGKILL);
    child_start::ReapChild(keeper.pid, __WALL);
  }
  keeper = {};
}

}  // namespace platform::sandbox
