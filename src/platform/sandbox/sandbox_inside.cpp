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
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "platform/child_start/child_confinement.h"
#include "platform/child_start/child_wait.h"
#include "platform/sandbox/child_launch.h"
#include "platform/sandbox/sandbox_filter.h"
#include "platform/sandbox/sandbox_keeper.h"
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
// The helper's own descriptors stay above those the child is given.
constexpr int kLowestKept = 10;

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

struct Slot {
  bool mounted = false;
  std::uint64_t bytes = 0;
  bool dirty = false;      // a child ran in it since it was emptied
  int folder = -1;         // O_PATH, for the child's Landlock rule
  int contents = -1;       // O_RDONLY: emptied through, and handed back beside each end
  int cgroup = -1;         // its cgroup.procs, from the program
  int ruleset = -1;        // its Landlock ruleset, for every child whose archive needs no rule of its own
  Keeper keeper;           // started at its first child, again after its folder or cgroup changed
  std::uint32_t last = 0;  // the last start passed on to the keeper, 0 for none
  bool killed = false;     // the program asked to end it
};

struct Helper {
  int socket = -1;
  const RootIds* ids = nullptr;
  int null = -1;
  char* stack = nullptr;
  RootHandles handles;                  // the writable ways into /tools, /in and /slots
  child_start::DescriptorRules shared;  // the rules every child gets
  std::map<int, Slot> slots;
  std::map<int, std::string> links;  // each slot's archive link in /in/<slot>
  cpu_set_t processors;              // what the children may run on
};

void Report(const Helper& helper, const SandboxReport& report, int folder = -1) {
  const iovec part{const_cast<SandboxReport*>(&report), sizeof(report)};
  SendPacket(helper.socket, &part, 1, folder);
}

// The keeper goes with what it was set up with: the slot's folder, its
// ruleset and its cgroup.
void ResetKeeper(Slot& slot) {
  StopKeeper(slot.keeper);
  if (slot.ruleset >= 0) close(slot.ruleset);
  slot.ruleset = -1;
}

void OpenSlotFolder(Slot& slot, int number) {
  ResetKeeper(slot);
  if (slot.folder >= 0) close(slot.folder);
  if (slot.contents >= 0) close(slot.contents);
  slot.folder = Above(open(SlotPath(number).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  slot.contents = Above(open(SlotPath(number).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The slot ready for a child: mounted at the size asked for, empty.
bool PrepareSlot(Helper& helper, int number, std::uint64_t bytes) {
  Slot& slot = helper.slots[number];
  if (!slot.mounted) {
    if (!MountSlot(number, bytes, kSlotInodes, *helper.ids, false, helper.handles.slots)) return false;
    slot.mounted = true;
    slot.bytes = bytes;
    slot.dirty = false;
    OpenSlotFolder(slot, number);
    return slot.folder >= 0 && slot.contents >= 0;
  }
  if (slot.dirty) {
    if (slot.contents < 0 || !EmptyFolder(slot.contents)) {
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
  return slot.folder >= 0 && slot.contents >= 0;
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

bool EnsureKeeper(Helper& helper, int number, Slot& slot, int& error) {
  if (slot.keeper.pid > 0) return true;
  child_start::DescriptorRules rules = helper.shared;
  rules.work = slot.folder;
  const int ruleset = child_start::MakeDescriptorRuleset(rules);
  if (ruleset == child_start::kRulesetFailed) {
    error = EACCES;
    return false;
  }
  slot.ruleset = Above(ruleset);
  std::vector<std::string> otherSlots;
  for (const auto& [other, itsSlot] : helper.slots) {
    if (other != number && itsSlot.mounted) otherSlots.push_back(SlotPath(other));
  }
  int reports[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, reports) != 0) {
    error = errno;
    ResetKeeper(slot);
    return false;
  }
  KeeperSetUp setUp{helper.ids,   &helper.processors, &otherSlots,   SlotPath(number), slot.cgroup,
                    slot.ruleset, helper.null,        slot.contents, reports[1]};
  const bool started = StartKeeper(setUp, helper.stack, slot.keeper, error);
  close(reports[1]);
  // The program's end, before any start reaches the keeper: its reports
  // go straight to the program.
  if (started) Report(helper, {number, SandboxEnd::Keeper, 0, 0, 0, 0}, reports[0]);
  close(reports[0]);
  if (!started) {
    ResetKeeper(slot);
    return false;
  }
  slot.keeper.socket = Above(slot.keeper.socket);
  return true;
}

bool SendToKeeper(const Slot& slot, const void* bytes, std::size_t length, int descriptor) {
  const iovec part{const_cast<void*>(bytes), length};
  return SendPacket(slot.keeper.socket, &part, 1, descriptor) == static_cast<ssize_t>(length);
}

// An archive that is no sealed copy needs a rule of its own: a ruleset
// for that child alone.
bool SendOwnRuleset(const Helper& helper, const Slot& slot, const SandboxRequestHead& head, int archive) {
  if (archive < 0 || fcntl(archive, F_GET_SEALS) >= 0 || slot.ruleset < 0) return true;
  child_start::DescriptorRules rules = helper.shared;
  rules.readFiles.push_back(archive);
  rules.work = slot.folder;
  const int ruleset = child_start::MakeDescriptorRuleset(rules);
  if (ruleset < 0) return false;
  SandboxRequestHead only = head;
  only.kind = SandboxRequest::Ruleset;
  const bool sent = SendToKeeper(slot, &only, sizeof(only), ruleset);
  close(ruleset);
  return sent;
}

void Start(Helper& helper, const SandboxRequestHead& head, char* packet, std::size_t length, int archive) {
  const auto failed = [&](int error) {
    if (archive >= 0) close(archive);
    Report(helper, {head.slot, SandboxEnd::StartFailed, 0, error, 0, head.start});
  };
  std::vector<char*> words;
  if (!SplitStartTexts(head, packet + sizeof(head), length - sizeof(head), words)) return failed(EINVAL);
  if (head.hasArchive != 0 && !LinkArchive(helper, head.slot, words.back())) return failed(ENOENT);
  if (!PrepareSlot(helper, head.slot, head.fileBytes * kCapsPerSlot)) return failed(ENOSPC);
  Slot& slot = helper.slots[head.slot];
  int error = 0;
  slot.dirty = true;
  // A keeper found gone (ended with its last child's cgroup, say) is
  // started again once.
  bool sent = false;
  for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
    if (!EnsureKeeper(helper, head.slot, slot, error)) return failed(error);
    sent = SendOwnRuleset(helper, slot, head, archive) && SendToKeeper(slot, packet, length, archive);
    if (!sent) ResetKeeper(slot);
  }
  if (archive >= 0) close(archive);
  archive = -1;
  if (!sent) return failed(EAGAIN);
  // The keeper runs the child's time limit and reports its end to the
  // program: the helper goes back to its socket at once.
  slot.last = head.start;
  slot.killed = false;
}

// The keeper's socket woke: the keeper has ended (it sends the helper
// nothing), killed from outside or with its last child's cgroup. Its last
// child, if still running, ends as killed (the program takes the first
// report of a start and drops any later one); the next start gets a
// fresh keeper.
void KeeperEnded(Helper& helper, int number, Slot& slot) {
  std::uint32_t stray = 0;
  int descriptor = -1;
  const ssize_t got = ReceivePacket(slot.keeper.socket, {&stray, sizeof(stray)}, descriptor);
  if (descriptor >= 0) close(descriptor);
  if (got > 0 || (got < 0 && errno == EAGAIN)) return;
  ResetKeeper(slot);
  if (slot.last == 0) return;
  Report(helper, {number, slot.killed ? SandboxEnd::Killed : SandboxEnd::Ended, SIGKILL, 0, 0, slot.last},
         slot.contents);
  slot.last = 0;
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
      Start(helper, head, buffer.data(), static_cast<std::size_t>(got),
            head.hasArchive != 0 ? descriptor : (descriptor >= 0 ? (close(descriptor), -1) : -1));
      return;
    case SandboxRequest::AddTool:
      AddTool(helper, head, descriptor);
      return;
    case SandboxRequest::Bound: {
      Slot& slot = helper.slots[head.slot];
      if (slot.cgroup >= 0) close(slot.cgroup);
      slot.cgroup = descriptor;
      ResetKeeper(slot);
      return;
    }
    case SandboxRequest::Kill: {
      if (descriptor >= 0) close(descriptor);
      // An idle keeper drops it: it came after its child's end.
      const auto found = helper.slots.find(head.slot);
      if (found != helper.slots.end() && found->second.keeper.pid > 0 && found->second.last == head.start &&
          !found->second.killed) {
        SendToKeeper(found->second, &head, sizeof(head), -1);
        found->second.killed = true;
      }
      return;
    }
    case SandboxRequest::Ruleset:  // the keeper's alone
      break;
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

void ReportNotReady(const Helper& helper, int error, RootStep step) {
  Report(helper, {-1, SandboxEnd::Ready, 0, error != 0 ? error : EPERM, static_cast<std::uint32_t>(step), 0});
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

// What one round of the loop waits on: the socket first, then each
// slot's keeper, for its end.
struct Watch {
  std::vector<pollfd> descriptors;
  std::vector<int> slots;  // -1 for the socket
};

void WatchRound(const Helper& helper, Watch& watch) {
  watch.descriptors.assign(1, {helper.socket, POLLIN, 0});
  watch.slots.assign(1, -1);
  for (const auto& [number, slot] : helper.slots) {
    if (slot.keeper.socket < 0) continue;
    watch.descriptors.push_back({slot.keeper.socket, POLLIN, 0});
    watch.slots.push_back(number);
  }
}

bool Woke(const pollfd& descriptor) {
  return (descriptor.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void FinishEnded(Helper& helper, const Watch& watch) {
  for (std::size_t i = 1; i < watch.descriptors.size(); ++i) {
    if (!Woke(watch.descriptors[i])) continue;
    Slot& slot = helper.slots[watch.slots[i]];
    if (slot.keeper.socket >= 0) KeeperEnded(helper, watch.slots[i], slot);
  }
}

// Requests and ends until the program goes (Handle then ends the helper).
[[noreturn]] void Serve(Helper& helper) {
  std::vector<char> buffer(kLargestSandboxRequest);
  Watch watch;
  for (;;) {
    WatchRound(helper, watch);
    if (poll(watch.descriptors.data(), watch.descriptors.size(), -1) < 0 && errno != EINTR) _exit(1);
    FinishEnded(helper, watch);
    if (Woke(watch.descriptors[0])) Handle(helper, buffer);
  }
}

}  // namespace

void RunSandboxHelper(int socket, const RootIds& ids) {
  Helper helper;
  helper.ids = &ids;
  if (!TakeOverProcess(helper, socket) || !BuildRoot(helper) || !Seal(helper) || !PrepareStarts(helper)) _exit(1);
  KeepToOneProcessor(helper);
  Report(helper, {-1, SandboxEnd::Ready, 0, 0, 0, 0});
  Serve(helper);
}

}  // namespace platform::sandbox
