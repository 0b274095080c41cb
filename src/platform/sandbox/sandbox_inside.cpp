#include "platform/sandbox/sandbox_inside.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "platform/child_start/child_confinement.h"
#include "platform/sandbox/sandbox_filter.h"
#include "platform/sandbox/sandbox_packets.h"
#include "platform/sandbox/sandbox_protocol.h"
#include "platform/sandbox/sandbox_request.h"

namespace platform::sandbox {

namespace {

constexpr std::size_t kChildStackBytes = 256 * 1024;
constexpr unsigned kSlotInodes = 4096;
// How many of the tmpfs's bytes a slot holds: the file cap for all its
// files together, four times over (the rule of the disk watch).
constexpr std::uint64_t kCapsPerSlot = 4;
// Where the slot's cgroup bounds the extraction, the limits a process
// still gets.
constexpr rlim_t kAddressSpaceBytes = 4ull << 30;
constexpr rlim_t kProcessesBesideCgroup = 256;
// The helper's own descriptors stay above those the child is given.
constexpr int kLowestKept = 10;

// What the child routine needs, laid out by the helper: the child shares
// its memory until the exec.
struct InsideStart {
  const char* program;
  char* const* argv;
  char* const* environment;
  const char* directory;
  int null;
  int archive;
  int ruleset;
  rlim_t fileBytes;
  int cgroup;          // the slot's cgroup.procs, -1 for none
  rlim_t memoryBytes;  // without a cgroup: RLIMIT_AS
  rlim_t processes;    // without a cgroup: RLIMIT_NPROC
  const RootIds* ids;
  const sock_fprog* filter;
  const cpu_set_t* processors;                 // the program's own, which the helper gave up for one
  const std::vector<std::string>* otherSlots;  // unmounted in the child's own mount namespace
  int error;
};

int Above(int descriptor) {
  if (descriptor < 0 || descriptor >= kLowestKept) return descriptor;
  const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, kLowestKept);
  close(descriptor);
  return moved;
}

// Empties the bounding set (what an exec could give back); true when
// nothing is left in it. The helper keeps its own capabilities: the set
// bounds only what an exec gains.
bool DropBoundingSet() {
  for (int capability = 0; capability < 64; ++capability) {
    if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && errno == EINVAL) break;
  }
  for (int capability = 0; capability < 64; ++capability) {
    const int held = prctl(PR_CAPBSET_READ, capability, 0, 0, 0);
    if (held < 0) break;
    if (held != 0) return false;
  }
  return true;
}

bool DropCapabilities() {
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[2]{};
  return syscall(SYS_capset, &header, none) == 0;
}

int InsideChildMain(void* argument) {
  // Every signal is at its default already (the helper sets none), and the
  // bounding set is the helper's, emptied once: each drop here was a new
  // set of credentials per child.
  InsideStart& start = *static_cast<InsideStart*>(argument);
  const RootIds& ids = *start.ids;
  // Into the slot's cgroup first: all the child starts shares its bounds.
  if (start.cgroup >= 0 && write(start.cgroup, "0", 1) != 1) {
    start.error = errno != 0 ? errno : EACCES;
    _exit(127);
  }
  const bool grouped = start.cgroup >= 0;
  // In a mount namespace of its own: a /proc of its own pid namespace (no
  // other job's processes in it), and no other job's slot.
  if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    start.error = errno;
    _exit(127);
  }
  for (const std::string& other : *start.otherSlots) {
    if (umount2(other.c_str(), MNT_DETACH) != 0) {
      start.error = errno;
      _exit(127);
    }
  }
  const bool dropIds = !ids.userNamespace && ids.childUid != 0;
  if (dropIds && (setgroups(0, nullptr) != 0 || setresgid(ids.childGid, ids.childGid, ids.childGid) != 0 ||
                  setresuid(ids.childUid, ids.childUid, ids.childUid) != 0)) {
    start.error = errno;
    _exit(127);
  }
  const rlimit size{start.fileBytes, start.fileBytes};
  const rlimit none{0, 0};
  const rlimit space =
      grouped ? rlimit{kAddressSpaceBytes, kAddressSpaceBytes} : rlimit{start.memoryBytes, start.memoryBytes};
  const rlimit processes =
      grouped ? rlimit{kProcessesBesideCgroup, kProcessesBesideCgroup} : rlimit{start.processes, start.processes};
  sched_setaffinity(0, sizeof(cpu_set_t), start.processors);
  // PR_SET_PDEATHSIG after the change of ids, which clears it.
  if (!DropCapabilities() || prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || dup2(start.null, STDIN_FILENO) < 0 ||
      dup2(start.null, STDOUT_FILENO) < 0 || dup2(start.null, STDERR_FILENO) < 0 ||
      (start.archive >= 0 ? dup2(start.archive, kSandboxArchiveDescriptor) < 0
                          : (close(kSandboxArchiveDescriptor), false)) ||
      chdir(start.directory) != 0 || setrlimit(RLIMIT_FSIZE, &size) != 0 || setrlimit(RLIMIT_CORE, &none) != 0 ||
      setrlimit(RLIMIT_AS, &space) != 0 || setrlimit(RLIMIT_NPROC, &processes) != 0 ||
      prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      (start.ruleset >= 0 && !child_start::RestrictSelf(start.ruleset)) || !EnterChildFilter(start.filter)) {
    start.error = errno != 0 ? errno : EACCES;
    _exit(127);
  }
  syscall(SYS_close_range, kSandboxArchiveDescriptor + 1, ~0u, 0);
  sigset_t open;
  sigemptyset(&open);
  sigprocmask(SIG_SETMASK, &open, nullptr);
  execve(start.program, start.argv, start.environment);
  start.error = errno;
  _exit(127);
}

struct Slot {
  bool mounted = false;
  std::uint64_t bytes = 0;
  bool dirty = false;  // a child ran in it since it was emptied
  int folder = -1;     // O_PATH, for the child's Landlock rule
  int cgroup = -1;     // its cgroup.procs, from the program
  pid_t pid = 0;
  int pidfd = -1;
  timespec deadline{};
  bool timedOut = false;
  bool killed = false;
};

struct Helper {
  int socket = -1;
  const RootIds* ids = nullptr;
  const sock_fprog* filter = nullptr;
  int null = -1;
  char* stack = nullptr;
  RootHandles handles;                  // the writable ways into /tools, /in and /slots
  child_start::DescriptorRules shared;  // the rules every child gets
  std::map<int, Slot> slots;
  std::map<int, std::string> links;  // each slot's archive link in /in/<slot>
  cpu_set_t processors;              // what the children may run on
};

timespec Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

long long MillisecondsUntil(const timespec& deadline) {
  const timespec now = Now();
  const long long left = (deadline.tv_sec - now.tv_sec) * 1000ll + (deadline.tv_nsec - now.tv_nsec) / 1000000ll;
  return left < 0 ? 0 : left + 1;
}

void Report(const Helper& helper, const SandboxReport& report, int folder = -1) {
  const iovec part{const_cast<SandboxReport*>(&report), sizeof(report)};
  SendPacket(helper.socket, &part, 1, folder);
}

void OpenSlotFolder(Slot& slot, int number) {
  if (slot.folder >= 0) close(slot.folder);
  slot.folder = Above(open(SlotPath(number).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The slot ready for a child: mounted at the size asked for, empty.
bool PrepareSlot(Helper& helper, int number, std::uint64_t bytes) {
  Slot& slot = helper.slots[number];
  if (!slot.mounted) {
    if (!MountSlot(number, bytes, kSlotInodes, *helper.ids, false, helper.handles.slots)) return false;
    slot.mounted = true;
    slot.bytes = bytes;
    slot.dirty = false;
    slot.folder = -1;
    OpenSlotFolder(slot, number);
    return slot.folder >= 0;
  }
  if (slot.dirty) {
    const int folder = open(SlotPath(number).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool emptied = folder >= 0 && EmptyFolder(folder);
    if (folder >= 0) close(folder);
    if (!emptied) {
      // Deeper than the walk goes: a fresh tmpfs instead.
      umount2(SlotPath(number).c_str(), MNT_DETACH);
      if (!MountSlot(number, bytes, kSlotInodes, *helper.ids, false, helper.handles.slots)) {
        slot.mounted = false;
        return false;
      }
      slot.bytes = bytes;
      OpenSlotFolder(slot, number);
    }
    slot.dirty = false;
  }
  if (slot.bytes != bytes) {
    if (!MountSlot(number, bytes, kSlotInodes, *helper.ids, true, helper.handles.slots)) return false;
    slot.bytes = bytes;
  }
  return slot.folder >= 0;
}

// Reads one request and the descriptor sent with it (-1 when none).
ssize_t Receive(int socket, std::vector<char>& buffer, int& descriptor) {
  const ssize_t got = ReceivePacket(socket, {buffer.data(), buffer.size()}, descriptor);
  if (descriptor >= 0) descriptor = Above(descriptor);
  return got;
}

void AddTool(const Helper& helper, const SandboxRequestHead& head, int tool) {
  if (tool < 0) return;
  const std::string name = std::to_string(head.tool);
  const int tools = helper.handles.tools;
  unlinkat(tools, name.c_str(), 0);
  const int copy = openat(tools, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0555);
  struct stat info;
  if (copy >= 0 && fstat(tool, &info) == 0) {
    off_t at = 0;
    while (at < info.st_size) {
      const ssize_t sent = sendfile(copy, tool, &at, static_cast<std::size_t>(info.st_size - at));
      if (sent <= 0) break;
    }
    if (at != info.st_size) unlinkat(tools, name.c_str(), 0);
  }
  if (copy >= 0) close(copy);
  close(tool);
}

// The slot's archive link, /in/<slot>/<name>, in place of its last one.
bool LinkArchive(Helper& helper, int slot, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
  const std::string folder = std::to_string(slot);
  const int archives = helper.handles.archives;
  std::string& last = helper.links[slot];
  if (last == name) return true;
  if (last.empty()) {
    if (mkdirat(archives, folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
  } else {
    unlinkat(archives, (folder + "/" + last).c_str(), 0);
  }
  last.clear();
  if (symlinkat("/proc/self/fd/3", archives, (folder + "/" + name).c_str()) != 0) return false;
  last = name;
  return true;
}

void Start(Helper& helper, const SandboxRequestHead& head, char* texts, std::size_t length, int archive) {
  const auto failed = [&](int error) {
    if (archive >= 0) close(archive);
    Report(helper, {head.slot, SandboxEnd::StartFailed, 0, error, 0});
  };
  std::vector<char*> words;
  if (!SplitStartTexts(head, texts, length, words)) return failed(EINVAL);
  if (head.hasArchive != 0) {
    const std::string name = words.back();
    words.pop_back();
    if (!LinkArchive(helper, head.slot, name)) return failed(ENOENT);
  }
  if (helper.slots.count(head.slot) != 0 && helper.slots[head.slot].pid > 0) return failed(EBUSY);
  if (!PrepareSlot(helper, head.slot, head.fileBytes * kCapsPerSlot)) return failed(ENOSPC);
  Slot& slot = helper.slots[head.slot];
  const std::string directory = SlotPath(head.slot);
  const std::string home = "HOME=" + directory;
  const std::string temp = "TMPDIR=" + directory;
  const char* environment[] = {"PATH=/usr/local/bin:/usr/bin:/bin", home.c_str(), temp.c_str(), "LC_ALL=C", nullptr};
  std::vector<char*> argv(words.begin() + 1, words.end());
  argv.push_back(nullptr);

  child_start::DescriptorRules rules = helper.shared;
  // A sealed copy in memory has no path a rule could name (nor one Landlock
  // guards): it needs none.
  if (archive >= 0 && fcntl(archive, F_GET_SEALS) < 0) rules.readFiles.push_back(archive);
  rules.work = slot.folder;
  int ruleset = child_start::MakeDescriptorRuleset(rules);
  if (ruleset == child_start::kRulesetFailed) return failed(EACCES);
  if (ruleset >= 0) ruleset = Above(ruleset);  // clear of the child's 0 to 3
  std::vector<std::string> otherSlots;
  for (const auto& [number, other] : helper.slots) {
    if (number != head.slot && other.mounted) otherSlots.push_back(SlotPath(number));
  }
  InsideStart start{words[0],
                    argv.data(),
                    const_cast<char* const*>(environment),
                    directory.c_str(),
                    helper.null,
                    archive,
                    ruleset,
                    static_cast<rlim_t>(head.fileBytes),
                    slot.cgroup,
                    static_cast<rlim_t>(head.memoryBytes),
                    static_cast<rlim_t>(head.processes),
                    helper.ids,
                    helper.filter,
                    &helper.processors,
                    &otherSlots,
                    0};
  int pidfd = -1;
  const pid_t child =
      clone(InsideChildMain, helper.stack, CLONE_VM | CLONE_VFORK | CLONE_NEWPID | CLONE_NEWNS | CLONE_PIDFD | SIGCHLD,
            &start, &pidfd);
  const int cloneError = errno;
  if (ruleset >= 0) close(ruleset);
  if (archive >= 0) close(archive);
  slot.dirty = true;
  if (child < 0) {
    Report(helper, {head.slot, SandboxEnd::StartFailed, 0, cloneError, 0});
    return;
  }
  if (start.error != 0) {
    int status = 0;
    while (waitpid(child, &status, __WALL) < 0 && errno == EINTR) {
    }
    if (pidfd >= 0) close(pidfd);
    Report(helper, {head.slot, SandboxEnd::StartFailed, 0, start.error, 0});
    return;
  }
  slot.pid = child;
  slot.pidfd = Above(pidfd);
  slot.deadline = Now();
  slot.deadline.tv_sec += head.seconds;
  slot.timedOut = false;
  slot.killed = false;
}

bool IsFull(int number) {
  struct statvfs info;
  return statvfs(SlotPath(number).c_str(), &info) == 0 && (info.f_bavail == 0 || info.f_favail == 0);
}

void Finish(Helper& helper, int number, Slot& slot) {
  int status = 0;
  while (waitpid(slot.pid, &status, __WALL) < 0 && errno == EINTR) {
  }
  close(slot.pidfd);
  SandboxEnd end = SandboxEnd::Ended;
  if (slot.killed) {
    end = SandboxEnd::Killed;
  } else if (slot.timedOut) {
    end = SandboxEnd::TimedOut;
  } else if (IsFull(number)) {
    end = SandboxEnd::Capped;
  }
  slot.pid = 0;
  slot.pidfd = -1;
  const int folder = open(SlotPath(number).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Report(helper, {number, end, status, 0, 0}, folder);
  if (folder >= 0) close(folder);
}

void Handle(Helper& helper, std::vector<char>& buffer) {
  int descriptor = -1;
  const ssize_t got = Receive(helper.socket, buffer, descriptor);
  if (got == 0 || (got < 0 && errno != EAGAIN)) _exit(0);  // the program has gone: the namespace goes with us
  SandboxRequestHead head;
  if (got < 0 || !ReadRequestHead(buffer.data(), static_cast<std::size_t>(got), head)) {
    if (descriptor >= 0) close(descriptor);
    return;
  }
  switch (head.kind) {
    case SandboxRequest::Start:
      Start(helper, head, buffer.data() + sizeof(head), static_cast<std::size_t>(got) - sizeof(head),
            head.hasArchive != 0 ? descriptor : (descriptor >= 0 ? (close(descriptor), -1) : -1));
      return;
    case SandboxRequest::AddTool:
      AddTool(helper, head, descriptor);
      return;
    case SandboxRequest::Bound: {
      Slot& slot = helper.slots[head.slot];
      if (slot.cgroup >= 0) close(slot.cgroup);
      slot.cgroup = descriptor;
      return;
    }
    case SandboxRequest::Kill: {
      if (descriptor >= 0) close(descriptor);
      const auto found = helper.slots.find(head.slot);
      if (found != helper.slots.end() && found->second.pid > 0) {
        kill(found->second.pid, SIGKILL);
        found->second.killed = true;
      }
      return;
    }
  }
  if (descriptor >= 0) close(descriptor);
}

// The O_PATH descriptors of what every child may read, run and use.
void OpenSharedRules(Helper& helper) {
  const auto kept = [](const char* path) { return Above(open(path, O_PATH | O_CLOEXEC | O_NOFOLLOW)); };
  for (const char* folder : {"/usr", "/bin", "/sbin", "/lib", "/lib64", "/lib32", "/libx32", kSandboxTools}) {
    struct stat info;
    if (lstat(folder, &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    const int descriptor = kept(folder);
    if (descriptor >= 0) helper.shared.readAndRun.push_back(descriptor);
  }
  for (const char* folder : {"/etc", kSandboxArchives}) {
    const int descriptor = kept(folder);
    if (descriptor >= 0) helper.shared.readOnly.push_back(descriptor);
  }
  for (const char* device : {"/dev/null", "/dev/zero", "/dev/urandom"}) {
    const int descriptor = kept(device);
    if (descriptor >= 0) helper.shared.devices.push_back(descriptor);
  }
}

}  // namespace

void RunSandboxHelper(int socket, const RootIds& ids, const sock_fprog* filter) {
  prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  struct sigaction ordinary {};
  ordinary.sa_handler = SIG_DFL;
  sigemptyset(&ordinary.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &ordinary, nullptr);
  sigset_t open;
  sigemptyset(&open);
  sigprocmask(SIG_SETMASK, &open, nullptr);
  Helper helper;
  helper.socket = Above(socket);
  helper.ids = &ids;
  helper.filter = filter;
  // Nothing of the program's but the socket.
  syscall(SYS_close_range, 0u, static_cast<unsigned>(helper.socket - 1), 0);
  syscall(SYS_close_range, static_cast<unsigned>(helper.socket + 1), ~0u, 0);
  setsid();
  RootStep failed = RootStep::Ids;
  int error = 0;
  if (!BuildSandboxRoot(ids, helper.handles, failed, error)) {
    Report(helper, {-1, SandboxEnd::Ready, 0, error != 0 ? error : EPERM, static_cast<std::uint32_t>(failed)});
    _exit(1);
  }
  for (int* handle : {&helper.handles.tools, &helper.handles.archives, &helper.handles.slots}) *handle = Above(*handle);
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // Once for every child, which inherits it.
  if (!DropBoundingSet()) {
    Report(helper, {-1, SandboxEnd::Ready, 0, EPERM, static_cast<std::uint32_t>(RootStep::Seal)});
    _exit(1);
  }
  const int null = ::open("/dev/null", O_RDWR);  // 0, the lowest free
  if (null != STDIN_FILENO || dup2(null, STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0) _exit(1);
  helper.null = Above(fcntl(null, F_DUPFD_CLOEXEC, kLowestKept));
  OpenSharedRules(helper);
  void* stack = mmap(nullptr, kChildStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED || helper.null < 0) {
    Report(helper, {-1, SandboxEnd::Ready, 0, ENOMEM, static_cast<std::uint32_t>(RootStep::Seal)});
    _exit(1);
  }
  helper.stack = static_cast<char*>(stack) + kChildStackBytes;
  // The helper keeps to one processor (its starts then stay warm there);
  // each child gets the program's set back.
  CPU_ZERO(&helper.processors);
  if (sched_getaffinity(0, sizeof(helper.processors), &helper.processors) == 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    const int current = sched_getcpu();
    if (current >= 0) {
      CPU_SET(current, &one);
      sched_setaffinity(0, sizeof(one), &one);
    }
  }
  Report(helper, {-1, SandboxEnd::Ready, 0, 0, 0});

  std::vector<char> buffer(kLargestSandboxRequest);
  std::vector<pollfd> watched;
  std::vector<int> watchedSlots;
  for (;;) {
    watched.assign(1, {helper.socket, POLLIN, 0});
    watchedSlots.assign(1, -1);
    long long wait = -1;
    for (auto& [number, slot] : helper.slots) {
      if (slot.pid <= 0) continue;
      watched.push_back({slot.pidfd, POLLIN, 0});
      watchedSlots.push_back(number);
      if (!slot.timedOut && !slot.killed) {
        const long long left = MillisecondsUntil(slot.deadline);
        if (wait < 0 || left < wait) wait = left;
      }
    }
    const int ready = poll(watched.data(), watched.size(), static_cast<int>(wait > 86400000 ? 86400000 : wait));
    if (ready < 0 && errno != EINTR) _exit(1);
    for (std::size_t i = 1; i < watched.size(); ++i) {
      if ((watched[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        Slot& slot = helper.slots[watchedSlots[i]];
        if (slot.pid > 0) Finish(helper, watchedSlots[i], slot);
      }
    }
    for (auto& [number, slot] : helper.slots) {
      if (slot.pid > 0 && !slot.timedOut && !slot.killed && MillisecondsUntil(slot.deadline) == 0) {
        kill(slot.pid, SIGKILL);
        slot.timedOut = true;
      }
    }
    if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) Handle(helper, buffer);
  }
}

}  // namespace platform::sandbox
