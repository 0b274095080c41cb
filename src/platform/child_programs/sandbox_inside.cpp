#include "platform/child_programs/sandbox_inside.h"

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

#include "platform/child_programs/child_confinement.h"
#include "platform/child_programs/child_launch.h"
#include "platform/child_programs/sandbox_filter.h"
#include "platform/child_programs/sandbox_packets.h"
#include "platform/child_programs/sandbox_protocol.h"
#include "platform/child_programs/sandbox_request.h"

namespace platform::child_programs {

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

// The helper's own steps in the child, before what every child gets.
struct InsideSteps {
  const RootIds* ids;
  const cpu_set_t* processors;                 // the program's own, which the helper gave up for one
  const std::vector<std::string>* otherSlots;  // unmounted in the child's own mount namespace
};

// Takes over the descriptor and gives back one at 10 or above, so that the child's dup2 onto 0 to
// 3 cannot overwrite a descriptor it still needs. A 4 becomes the lowest free number from 10 up
// and 4 is closed; a 12 or a negative value comes back as it is.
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
  // The kernel answers EINVAL past its last capability. Other failures are not judged here: the
  // second loop reads the set back and finds whatever is still held.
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

// Empties the effective, permitted and inheritable sets. Version 3 of the call takes two
// structures of 32 capabilities each, hence the array. The ambient call needs no check, as the
// kernel lowers ambient capabilities along with the permitted ones.
bool DropCapabilities() {
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[2]{};
  return syscall(SYS_capset, &header, none) == 0;
}

int TakeInsideSteps(void* argument) {
  // Every signal is at its default already (the helper sets none), and the
  // bounding set is the helper's, emptied once: each drop here was a new
  // set of credentials per child.
  const InsideSteps& steps = *static_cast<const InsideSteps*>(argument);
  const RootIds& ids = *steps.ids;
  // In a mount namespace of its own: a /proc of its own pid namespace (no
  // other job's processes in it), and no other job's slot.
  if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) return errno;
  for (const std::string& other : *steps.otherSlots) {
    if (umount2(other.c_str(), MNT_DETACH) != 0) return errno;
  }
  const bool dropIds = !ids.userNamespace && ids.childUid != 0;
  if (dropIds && (setgroups(0, nullptr) != 0 || setresgid(ids.childGid, ids.childGid, ids.childGid) != 0 ||
                  setresuid(ids.childUid, ids.childUid, ids.childUid) != 0)) {
    return errno;
  }
  sched_setaffinity(0, sizeof(cpu_set_t), steps.processors);
  // PR_SET_PDEATHSIG after the change of ids, which clears it.
  errno = 0;
  if (!DropCapabilities() || prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) return errno != 0 ? errno : EPERM;
  return 0;
}

struct Slot {
  bool mounted = false;
  std::uint64_t bytes = 0;
  bool dirty = false;  // a child ran in it since it was emptied
  int folder = -1;     // O_PATH, for the child's Landlock rule
  int cgroup = -1;     // its cgroup.procs, from the program
  pid_t pid = 0;
  // Turns readable when the child ends, which is how the main loop learns of it.
  int pidfd = -1;
  timespec deadline{};
  // This flag and the next are set when SIGKILL is sent, not when the child is gone; either one
  // takes the slot out of the deadline checks.
  bool timedOut = false;
  bool killed = false;
};

struct Helper {
  int socket = -1;
  const RootIds* ids = nullptr;
  const sock_fprog* filter = nullptr;
  int null = -1;
  char* stack = nullptr;
  RootHandles handles;     // the writable ways into /tools, /in and /slots
  DescriptorRules shared;  // the rules every child gets
  std::map<int, Slot> slots;
  std::map<int, std::string> links;  // each slot's archive link in /in/<slot>
  cpu_set_t processors;              // what the children may run on
};

timespec Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

// One is added so that poll does not wake before the deadline: with 0.4 ms left the division gives
// 0 and the result is 1. A result of 0 therefore means that the deadline has passed, which the
// main loop tests for.
long long MillisecondsUntil(const timespec& deadline) {
  const timespec now = Now();
  const long long left = (deadline.tv_sec - now.tv_sec) * 1000ll + (deadline.tv_nsec - now.tv_nsec) / 1000000ll;
  return left < 0 ? 0 : left + 1;
}

// The folder stays the caller's to close. A failed send is not handled here: when the program has
// gone, Handle sees it on the socket and exits.
void Report(const Helper& helper, const SandboxReport& report, int folder = -1) {
  const iovec part{const_cast<SandboxReport*>(&report), sizeof(report)};
  SendPacket(helper.socket, &part, 1, folder);
}

// To be called after every fresh mount: the old descriptor still names the detached tmpfs, and a
// Landlock rule made from it would not cover the new one.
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
  ChildEnvironment environment;
  MakeChildEnvironment(directory, environment);
  std::vector<char*> argv(words.begin() + 1, words.end());
  argv.push_back(nullptr);

  DescriptorRules rules = helper.shared;
  // A sealed copy in memory has no path a rule could name (nor one Landlock
  // guards): it needs none.
  if (archive >= 0 && fcntl(archive, F_GET_SEALS) < 0) rules.readFiles.push_back(archive);
  rules.work = slot.folder;
  int ruleset = MakeDescriptorRuleset(rules);
  if (ruleset == kRulesetFailed) return failed(EACCES);
  if (ruleset >= 0) ruleset = Above(ruleset);  // clear of the child's 0 to 3
  std::vector<std::string> otherSlots;
  for (const auto& [number, other] : helper.slots) {
    if (number != head.slot && other.mounted) otherSlots.push_back(SlotPath(number));
  }
  InsideSteps steps{helper.ids, &helper.processors, &otherSlots};
  ChildLaunch launch;
  launch.program = words[0];
  launch.argv = argv.data();
  launch.environment = environment.pointers.data();
  launch.directory = directory.c_str();
  launch.null = helper.null;
  launch.archive = archive;
  launch.ruleset = ruleset;
  launch.cgroup = slot.cgroup;
  launch.fileBytes = static_cast<rlim_t>(head.fileBytes);
  launch.memoryBytes = static_cast<rlim_t>(head.memoryBytes);
  launch.processes = static_cast<rlim_t>(head.processes);
  launch.memoryBesideCgroup = kAddressSpaceBytes;
  launch.processesBesideCgroup = kProcessesBesideCgroup;
  launch.filter = helper.filter;
  launch.prepare = TakeInsideSteps;
  launch.context = &steps;
  int pidfd = -1;
  int error = 0;
  const pid_t child = LaunchChild(launch, helper.stack, CLONE_NEWPID | CLONE_NEWNS, &pidfd, false, error);
  if (ruleset >= 0) close(ruleset);
  if (archive >= 0) close(archive);
  slot.dirty = true;
  if (child < 0) {
    Report(helper, {head.slot, SandboxEnd::StartFailed, 0, error, 0});
    return;
  }
  slot.pid = child;
  slot.pidfd = Above(pidfd);
  slot.deadline = Now();
  slot.deadline.tv_sec += head.seconds;
  slot.timedOut = false;
  slot.killed = false;
}

// Looks at blocks and inodes alike, since many tiny files can use up a slot with bytes to spare. A
// failed statvfs counts as not full.
bool IsFull(int number) {
  struct statvfs info;
  return statvfs(SlotPath(number).c_str(), &info) == 0 && (info.f_bavail == 0 || info.f_favail == 0);
}

void Finish(Helper& helper, int number, Slot& slot) {
  const int status = ReapChild(slot.pid, __WALL);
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
    // Where /bin is a link into /usr, lstat shows the link and the folder is skipped; the rule for
    // /usr covers its target.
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

void ReportNotReady(const Helper& helper, int error, RootStep step) {
  Report(helper, {-1, SandboxEnd::Ready, 0, error != 0 ? error : EPERM, static_cast<std::uint32_t>(step)});
}

// Ends with the program, with ordinary signals and no descriptor of the
// program's but the socket, in a session of its own.
bool TakeOverProcess(Helper& helper, int socket) {
  prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  struct sigaction ordinary {};
  ordinary.sa_handler = SIG_DFL;
  sigemptyset(&ordinary.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &ordinary, nullptr);
  sigset_t open;
  sigemptyset(&open);
  sigprocmask(SIG_SETMASK, &open, nullptr);
  helper.socket = Above(socket);
  if (helper.socket < 0) return false;
  syscall(SYS_close_range, 0u, static_cast<unsigned>(helper.socket - 1), 0);
  syscall(SYS_close_range, static_cast<unsigned>(helper.socket + 1), ~0u, 0);
  setsid();
  return true;
}

bool BuildRoot(Helper& helper) {
  RootStep failed = RootStep::Ids;
  int error = 0;
  if (!BuildSandboxRoot(*helper.ids, helper.handles, failed, error)) {
    ReportNotReady(helper, error, failed);
    return false;
  }
  for (int* handle : {&helper.handles.tools, &helper.handles.archives, &helper.handles.slots}) *handle = Above(*handle);
  return true;
}

// Not dumpable, and an empty bounding set once for every child, which
// inherits it.
bool Seal(const Helper& helper) {
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  if (DropBoundingSet()) return true;
  ReportNotReady(helper, EPERM, RootStep::Seal);
  return false;
}

// /dev/null on the helper's own 0 to 2 and one above for the children;
// the rules every child gets; the stack every start uses.
bool PrepareStarts(Helper& helper) {
  const int null = ::open("/dev/null", O_RDWR);  // 0, the lowest free
  if (null != STDIN_FILENO || dup2(null, STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0) return false;
  helper.null = Above(fcntl(null, F_DUPFD_CLOEXEC, kLowestKept));
  OpenSharedRules(helper);
  void* stack = mmap(nullptr, kChildStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED || helper.null < 0) {
    ReportNotReady(helper, ENOMEM, RootStep::Seal);
    return false;
  }
  helper.stack = static_cast<char*>(stack) + kChildStackBytes;
  return true;
}

// The helper keeps to one processor (its starts then stay warm there);
// each child gets the program's set back.
void KeepToOneProcessor(Helper& helper) {
  CPU_ZERO(&helper.processors);
  if (sched_getaffinity(0, sizeof(helper.processors), &helper.processors) != 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  const int current = sched_getcpu();
  if (current < 0) return;
  CPU_SET(current, &one);
  sched_setaffinity(0, sizeof(one), &one);
}

// What one round of the loop waits on: the socket first, then the pidfd
// of each running child; the time until the nearest deadline (-1: none).
struct Watch {
  std::vector<pollfd> descriptors;
  std::vector<int> slots;  // -1 for the socket
};

int WatchRound(const Helper& helper, Watch& watch) {
  watch.descriptors.assign(1, {helper.socket, POLLIN, 0});
  watch.slots.assign(1, -1);
  long long wait = -1;
  for (const auto& [number, slot] : helper.slots) {
    if (slot.pid <= 0) continue;
    watch.descriptors.push_back({slot.pidfd, POLLIN, 0});
    watch.slots.push_back(number);
    if (!slot.timedOut && !slot.killed) {
      const long long left = MillisecondsUntil(slot.deadline);
      if (wait < 0 || left < wait) wait = left;
    }
  }
  return static_cast<int>(wait > 86400000 ? 86400000 : wait);
}

bool Woke(const pollfd& descriptor) {
  return (descriptor.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void FinishEnded(Helper& helper, const Watch& watch) {
  for (std::size_t i = 1; i < watch.descriptors.size(); ++i) {
    if (!Woke(watch.descriptors[i])) continue;
    Slot& slot = helper.slots[watch.slots[i]];
    if (slot.pid > 0) Finish(helper, watch.slots[i], slot);
  }
}

void EndOverdue(Helper& helper) {
  for (auto& [number, slot] : helper.slots) {
    if (slot.pid > 0 && !slot.timedOut && !slot.killed && MillisecondsUntil(slot.deadline) == 0) {
      kill(slot.pid, SIGKILL);
      slot.timedOut = true;
    }
  }
}

// Requests and ends until the program goes (Handle then ends the helper).
[[noreturn]] void Serve(Helper& helper) {
  std::vector<char> buffer(kLargestSandboxRequest);
  Watch watch;
  for (;;) {
    const int wait = WatchRound(helper, watch);
    if (poll(watch.descriptors.data(), watch.descriptors.size(), wait) < 0 && errno != EINTR) _exit(1);
    FinishEnded(helper, watch);
    EndOverdue(helper);
    if (Woke(watch.descriptors[0])) Handle(helper, buffer);
  }
}

}  // namespace

void RunSandboxHelper(int socket, const RootIds& ids, const sock_fprog* filter) {
  Helper helper;
  helper.ids = &ids;
  helper.filter = filter;
  if (!TakeOverProcess(helper, socket) || !BuildRoot(helper) || !Seal(helper) || !PrepareStarts(helper)) _exit(1);
  KeepToOneProcessor(helper);
  Report(helper, {-1, SandboxEnd::Ready, 0, 0, 0});
  Serve(helper);
}

}  // namespace platform::child_programs
