#include "platform/sandbox/sandbox_helper.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "platform/child_start/child_confinement.h"
#include "platform/child_start/child_wait.h"
#include "platform/file_system/host_text.h"
#include "platform/process/setting_values.h"
#include "platform/process/stop_signals.h"
#include "platform/program.h"
#include "platform/sandbox/extraction_bounds.h"
#include "platform/sandbox/sandbox_copy_out.h"
#include "platform/sandbox/sandbox_fallback.h"
#include "platform/sandbox/sandbox_filter.h"
#include "platform/sandbox/sandbox_inside.h"
#include "platform/sandbox/sandbox_packets.h"
#include "platform/sandbox/sandbox_protocol.h"
#include "platform/sandbox/unprivileged_child.h"
#include "platform/terminal/plain_output.h"

namespace platform::sandbox {

namespace {

constexpr int kReadyMilliseconds = 10000;
constexpr off_t kLargestArchiveCopy = 256 * 1024 * 1024;
// From this Landlock ABI on, the child's rules keep it from writing to its
// archive by any way (truncate by name is a right of ABI 3).
constexpr int kLandlockGuardsArchive = 3;
constexpr const char* kSystemFolders[] = {"/usr", "/bin", "/sbin", "/lib", "/lib64", "/lib32", "/libx32"};

// Deferred: the sandbox is to be tried, its helper started when the
// first child needs it. Lost: the helper ended under "require"; no child
// starts any more.
enum class Mode : std::uint8_t { Undecided, Deferred, Namespaces, Fallback, Lost };

struct Pending {
  SandboxReport report;
  int folder = -1;
};

// A tool copied into the sandbox, known by the version of its file.
struct CopiedTool {
  dev_t device = 0;
  ino_t inode = 0;
  timespec changed{};
  std::uint32_t number = 0;
};

// A tool found in the system folders, seen inside under its real path.
struct SystemTool {
  dev_t device = 0;
  ino_t inode = 0;
  timespec changed{};
  std::string inside;
};

struct Sandbox {
  Mode mode = Mode::Undecided;
  pid_t helper = 0;
  int socket = -1;
  RootIds ids;
  std::map<int, Pending> reports;        // arrived for a slot not yet waited for
  std::map<int, int> keepers;            // each slot's keeper: the socket of its reports
  std::map<int, std::uint32_t> awaited;  // each slot's running start
  std::uint32_t nextStart = 1;
  std::map<std::string, CopiedTool> tools;
  std::map<std::string, SystemTool> systemTools;
  std::set<int> boundSlots;  // slots whose cgroup the helper has
  std::uint32_t nextTool = 1;
  bool required = false;  // LUMVEK_SANDBOX=require: never the fallback
  SandboxLostNotice lostNotice = nullptr;
};
Sandbox State;

std::string Refusal(const char* step, int error) {
  return std::string(step) + ": " + std::strerror(error);
}

void TakeFallback() {
  State.mode = Mode::Fallback;
  BecomeSubreaper();
}

bool Send(const SandboxRequestHead& head, const std::string& texts, int descriptor) {
  iovec parts[2] = {{const_cast<SandboxRequestHead*>(&head), sizeof(head)},
                    {const_cast<char*>(texts.data()), texts.size()}};
  const ssize_t sent = SendPacket(State.socket, parts, texts.empty() ? 1 : 2, descriptor);
  return sent == static_cast<ssize_t>(sizeof(head) + texts.size());
}

// One report from the helper (or a keeper); false when it has gone.
bool Receive(Pending& pending, int socket = State.socket) {
  const ssize_t got = ReceivePacket(socket, {&pending.report, sizeof(pending.report)}, pending.folder,
                                    [] { return !process::InterruptRequested(); });
  return got == static_cast<ssize_t>(sizeof(pending.report));
}

void Drop(Pending& pending) {
  if (pending.folder >= 0) close(pending.folder);
  pending.folder = -1;
}

// A report that arrived: a new keeper's socket is kept for its slot, the
// report of the slot's running start is kept until it is waited for, a
// stale one (a second report of a start, from a keeper that ended after
// its child) is dropped.
void Take(Pending& arrived) {
  const int slot = arrived.report.slot;
  if (arrived.report.end == SandboxEnd::Keeper) {
    if (const auto known = State.keepers.find(slot); known != State.keepers.end()) close(known->second);
    if (arrived.folder >= 0)
      State.keepers[slot] = arrived.folder;
    else
      State.keepers.erase(slot);
    return;
  }
  const auto running = State.awaited.find(slot);
  if (running == State.awaited.end() || running->second != arrived.report.start) return Drop(arrived);
  Pending& kept = State.reports[slot];
  Drop(kept);
  kept = arrived;
}

void ReapHelper() {
  if (State.socket >= 0) close(State.socket);
  State.socket = -1;
  if (State.helper > 0) {
    kill(State.helper, SIGKILL);
    child_start::ReapChild(State.helper);
  }
  State.helper = 0;
  for (auto& [slot, pending] : State.reports) Drop(pending);
  State.reports.clear();
  for (const auto& [slot, socket] : State.keepers) close(socket);
  State.keepers.clear();
  State.awaited.clear();
  State.tools.clear();
  State.boundSlots.clear();
}

// The helper ended under a run: the rest of the run falls back, after one
// warning, or, under "require", the run stops.
void LoseHelper() {
  ReapHelper();
  if (State.mode == Mode::Lost || State.mode == Mode::Fallback) return;
  if (!State.required) {
    terminal::WriteWarning("the extractors' sandbox ended; the rest of the run uses the fallback confinement");
    TakeFallback();
    return;
  }
  State.mode = Mode::Lost;
  if (State.lostNotice != nullptr) State.lostNotice();
  terminal::WriteProgramLine("LUMVEK_SANDBOX=require: the extractors' sandbox ended during the run");
  std::exit(kFatalExitCode);
}

// Reads the helper's first report; false with the reason when it could
// not build the sandbox (the helper is then gone).
bool AwaitReady(std::string& reason) {
  pollfd ready{State.socket, POLLIN, 0};
  Pending first{};
  // A stop signal during the wait is no failure of the helper: the run
  // stops at its next look at the signals, without a fallback warning.
  int polled = 0;
  while ((polled = poll(&ready, 1, kReadyMilliseconds)) < 0 && errno == EINTR) {
  }
  if (polled != 1 || !Receive(first) || first.report.end != SandboxEnd::Ready || first.report.error != 0) {
    reason = first.report.end == SandboxEnd::Ready && first.report.error != 0
                 ? Refusal(RootStepName(static_cast<RootStep>(first.report.step)), first.report.error)
                 : "the helper did not start";
    if (first.folder >= 0) close(first.folder);
    ReapHelper();
    return false;
  }
  return true;
}

const char* const kFallbackWarning = "); extractors run with Landlock and the system-call filter only";

// The helper is stopped however the run ends, after the exit handlers
// registered later (the clean-up ends a child still in it first).
void ArmStop() {
  static bool stopArmed = false;
  if (!stopArmed) {
    std::atexit(StopSandbox);
    stopArmed = true;
  }
}

// Starts the helper and waits for its first report; false with the reason
// when the kernel refuses or the helper cannot build its root.
bool StartHelper(std::string& reason) {
  // Compiled here once, before the helper and its keepers copy the program.
  if (ChildFilter() == nullptr || KeeperFilter() == nullptr) {
    reason = "the system-call filter cannot be made";
    return false;
  }
  State.ids = {};
  State.ids.outerUid = geteuid();
  State.ids.outerGid = getegid();
  State.ids.userNamespace = State.ids.outerUid != 0;
  State.ids.childUid = State.ids.userNamespace ? State.ids.outerUid : kUnprivilegedId;
  State.ids.childGid = State.ids.userNamespace ? State.ids.outerGid : kUnprivilegedId;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    reason = Refusal("socketpair", errno);
    return false;
  }
  unsigned long flags = CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWUTS;
  if (State.ids.userNamespace) flags |= CLONE_NEWUSER;
  const long pid = syscall(SYS_clone, flags | SIGCHLD, nullptr, nullptr, nullptr, 0);
  if (pid == 0) {
    close(ends[0]);
    RunSandboxHelper(ends[1], State.ids);
  }
  const int cloneError = errno;
  close(ends[1]);
  if (pid < 0) {
    close(ends[0]);
    reason = Refusal("the namespaces", cloneError);
    return false;
  }
  State.helper = static_cast<pid_t>(pid);
  State.socket = ends[0];
  if (!AwaitReady(reason)) return false;
  ArmStop();
  State.mode = Mode::Namespaces;
  return true;
}

// The deferred sandbox brought up for the first child: one that cannot
// start gives the fallback, with the one warning.
void BringUpDeferred() {
  std::string reason;
  if (StartHelper(reason)) return;
  terminal::WriteWarning(std::string(kSandboxCannotStart) + reason + kFallbackWarning);
  TakeFallback();
}

// The path the child runs inside: a tool in a system folder at its own
// (real) path, any other copied into /tools once per version of it.
bool InsideProgram(const std::string& program, std::string& inside) {
  // A tool of the system folders keeps its place inside while the path
  // leads to the same file, unchanged: its real path is resolved once.
  struct stat now;
  const bool looked = stat(program.c_str(), &now) == 0;
  const auto system = State.systemTools.find(program);
  if (system != State.systemTools.end()) {
    const SystemTool& was = system->second;
    if (looked && was.device == now.st_dev && was.inode == now.st_ino && was.changed.tv_sec == now.st_ctim.tv_sec &&
        was.changed.tv_nsec == now.st_ctim.tv_nsec) {
      inside = was.inside;
      return true;
    }
    State.systemTools.erase(system);
  }
  std::string real;
  if (!file_system::RealHostPath(program, real)) return false;
  for (const char* folder : kSystemFolders) {
    struct stat info;
    if (lstat(folder, &info) == 0 && S_ISDIR(info.st_mode) && file_system::IsAtOrBelow(folder, real)) {
      inside = real;
      if (looked) State.systemTools[program] = {now.st_dev, now.st_ino, now.st_ctim, real};
      return true;
    }
  }
  const int file = open(real.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (file < 0 || fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (file >= 0) close(file);
    return false;
  }
  CopiedTool& known = State.tools[real];
  const bool same = known.number != 0 && known.device == info.st_dev && known.inode == info.st_ino &&
                    known.changed.tv_sec == info.st_ctim.tv_sec && known.changed.tv_nsec == info.st_ctim.tv_nsec;
  if (!same) {
    known = {info.st_dev, info.st_ino, info.st_ctim, State.nextTool++};
    SandboxRequestHead head{SandboxRequest::AddTool, 0, 0, known.number, 0, 0, 0, 0, 0, 0};
    if (!Send(head, {}, file)) {
      close(file);
      State.tools.erase(real);
      return false;
    }
  }
  close(file);
  inside = std::string(kSandboxTools) + "/" + std::to_string(known.number);
  return true;
}

// Reads what woke: the helper's socket first (a new keeper's socket comes
// before any report over it), then the keepers'. False when the helper
// has gone.
bool ReadWoken(std::vector<pollfd>& watched, const std::vector<int>& slots) {
  if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    Pending arrived{};
    if (!Receive(arrived)) return false;
    Take(arrived);
  }
  for (std::size_t i = 1; i < watched.size(); ++i) {
    if ((watched[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const auto known = State.keepers.find(slots[i]);
    if (known == State.keepers.end() || known->second != watched[i].fd) continue;  // replaced meanwhile
    Pending arrived{};
    errno = 0;
    if (Receive(arrived, watched[i].fd)) {
      Take(arrived);
    } else if (errno != EINTR) {
      // The keeper has gone: the helper reports its child.
      Drop(arrived);
      close(known->second);
      State.keepers.erase(known);
    }
  }
  return true;
}

// Waits for the slot's report, the stop signals let through only while
// waiting; a stop asked for kills the slot's child.
bool AwaitReport(int slot, Pending& pending) {
  sigset_t block;
  sigset_t previous;
  sigemptyset(&block);
  for (int signal : process::kStopSignals) sigaddset(&block, signal);
  sigprocmask(SIG_BLOCK, &block, &previous);
  sigset_t waiting = previous;
  for (int signal : process::kStopSignals) sigdelset(&waiting, signal);
  bool killAsked = false;
  bool got = false;
  std::vector<pollfd> watched;
  std::vector<int> slots;
  for (;;) {
    if (State.socket < 0) break;  // the helper has gone: no report comes
    if (const auto found = State.reports.find(slot); found != State.reports.end()) {
      pending = found->second;
      State.reports.erase(found);
      got = true;
      break;
    }
    if (!killAsked && process::InterruptRequested()) {
      Send({SandboxRequest::Kill, slot, 0, 0, 0, 0, 0, 0, 0, State.awaited[slot]}, {}, -1);
      killAsked = true;
    }
    watched.assign(1, {State.socket, POLLIN, 0});
    slots.assign(1, -1);
    for (const auto& [number, socket] : State.keepers) {
      watched.push_back({socket, POLLIN, 0});
      slots.push_back(number);
    }
    const int ready = ppoll(watched.data(), watched.size(), nullptr, &waiting);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || !ReadWoken(watched, slots)) break;
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (got) State.awaited.erase(slot);
  return got;
}

// A sealed copy in memory of the archive, -1 when it is larger than
// kLargestArchiveCopy or cannot be made.
int SealedCopy(int archive, const struct stat& info) {
  if (info.st_size > kLargestArchiveCopy) return -1;
  const int copy = memfd_create("archive", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (copy < 0) return -1;
  off_t at = 0;
  while (at < info.st_size) {
    const ssize_t sent = sendfile(copy, archive, &at, static_cast<std::size_t>(info.st_size - at));
    if (sent <= 0) break;
  }
  if (at != info.st_size || fcntl(copy, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
    close(copy);
    return -1;
  }
  return copy;
}

}  // namespace

int ArchiveForChild(const ChildCommand& command, bool& unguarded) {
  unguarded = false;
  // The descriptor in the command is open for reading: the copy is made
  // from it (at offsets of its own), and only an archive handed in as it
  // is takes a descriptor of its own.
  const bool given = command.archiveDescriptor >= 0;
  int archive = -1;
  if (given) {
    archive = command.archiveDescriptor;
  } else if (!command.archivePath.empty()) {
    archive = open(command.archivePath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }
  struct stat info;
  if (archive < 0 || fstat(archive, &info) != 0 || !S_ISREG(info.st_mode)) {
    return given ? fcntl(archive, F_DUPFD_CLOEXEC, 0) : archive;
  }
  const int copy = SealedCopy(archive, info);
  if (copy < 0 && given) archive = fcntl(archive, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    // The upload itself: Landlock must keep the child from opening it
    // again for writing or cutting it by name, and the sandbox's
    // unprivileged user must be able to open it again.
    unguarded = child_start::LandlockAbi() < kLandlockGuardsArchive ||
                (!State.ids.userNamespace && (info.st_mode & S_IROTH) == 0);
    return archive;
  }
  if (!given) close(archive);
  return copy;
}

bool StartSandbox(std::string& problem) {
  if (State.mode != Mode::Undecided) return true;
  // Before the helper starts: the program may move to another cgroup.
  PrepareExtractionBounds();
  const char* setting = std::getenv("LUMVEK_SANDBOX");
  const std::string_view value = setting != nullptr ? setting : "";
  if (value == "fallback") {
    TakeFallback();
    return true;
  }
  if (!process::CheckSettingValue("LUMVEK_SANDBOX", value, problem)) return false;
  State.required = value == "require";
  if (!State.required) {
    // A run whose every archive the result store answers starts no child:
    // its helper is started by the first child that needs it.
    ArmStop();
    State.mode = Mode::Deferred;
    return true;
  }
  // Under "require" a sandbox that cannot be built is a start-up error.
  std::string reason;
  if (StartHelper(reason)) return true;
  problem = "LUMVEK_SANDBOX=require: the extractors' sandbox cannot start (" + reason + ")";
  return false;
}

const char* SandboxModeName() {
  return SandboxActive() ? "namespaces" : "fallback";
}

const char* PlannedSandboxModeName() {
  if (State.mode == Mode::Undecided) {
    std::string problem;
    if (!StartSandbox(problem)) TakeFallback();
  }
  return State.mode == Mode::Deferred ? "namespaces" : SandboxModeName();
}

bool SandboxDeferred() {
  return State.mode == Mode::Deferred;
}

bool SandboxLost() {
  return State.mode == Mode::Lost;
}

void SetSandboxLostNotice(SandboxLostNotice notice) {
  State.lostNotice = notice;
}

bool SandboxActive() {
  if (State.mode == Mode::Undecided) {
    std::string problem;
    if (!StartSandbox(problem)) TakeFallback();
  }
  if (State.mode == Mode::Deferred) BringUpDeferred();
  return State.mode == Mode::Namespaces && State.helper > 0;
}

DosError StartInSandbox(const ChildCommand& command, RunningChild& running) {
  std::string program;
  if (!InsideProgram(command.program, program)) return kFileNotFound;
  bool refused = false;
  const int archive = ArchiveForChild(command, refused);
  if (refused) {
    // Landlock cannot keep the child from writing the upload itself.
    if (archive >= 0) close(archive);
    return kInsufficientMemory;
  }
  // The archive keeps its own name inside, in the slot's folder of /in.
  std::string name = command.archivePath.substr(command.archivePath.rfind('/') + 1);
  if (name.empty() || name == "." || name == "..") name = "archive.dat";
  const std::string inside = std::string(kSandboxArchives) + "/" + std::to_string(command.slot) + "/" + name;
  std::string texts = program + '\0';
  for (const std::string& word : command.argv) {
    texts += (archive >= 0 && word == command.archivePath) ? inside : word;
    texts += '\0';
  }
  if (archive >= 0) texts += name + '\0';
  if (texts.size() + sizeof(SandboxRequestHead) > kLargestSandboxRequest) {
    if (archive >= 0) close(archive);
    return kInsufficientMemory;
  }
  const child_start::ChildLimits limits = child_start::CurrentChildLimits();
  // The slot's cgroup, handed to the helper once.
  bool sent = true;
  if (!State.boundSlots.contains(command.slot)) {
    // The slot's keeper is in the group too: one process more than the
    // extraction's own.
    const int group = SlotCgroup(command.slot, limits.memoryBytes, limits.processes + 1);
    if (group >= 0) sent = Send({SandboxRequest::Bound, command.slot, 0, 0, 0, 0, 0, 0, 0, 0}, {}, group);
    if (sent) State.boundSlots.insert(command.slot);
  }
  const SandboxRequestHead head{SandboxRequest::Start,  command.slot,
                                limits.seconds,         0,
                                limits.fileBytes,       static_cast<std::uint32_t>(command.argv.size() + 1),
                                archive >= 0 ? 1u : 0u, limits.memoryBytes,
                                limits.processes,       State.nextStart++};
  State.awaited[command.slot] = head.start;
  sent = sent && Send(head, texts, archive);
  if (archive >= 0) close(archive);
  if (!sent) {
    LoseHelper();
    return kAccessDenied;
  }
  running = {};
  running.sandboxed = true;
  running.slot = command.slot;
  running.workDirectory = command.confinement.workDirectory;
  running.patterns = command.patterns;
  running.choice = command.choice;
  return kNoError;
}

std::uint16_t WaitInSandbox(RunningChild& running) {
  Pending pending{};
  const bool got = AwaitReport(running.slot, pending);
  const int slot = running.slot;
  const std::string workDirectory = running.workDirectory;
  const std::vector<std::string> patterns = running.patterns;
  const child_start::DescriptionChoice choice = running.choice;
  running = {};
  bool endedByItself = false;
  if (!got) {
    LoseHelper();
    return child_start::ChildReturnWord(SIGKILL);
  }
  const SandboxReport& report = pending.report;
  std::uint16_t word = 0;
  switch (report.end) {
    case SandboxEnd::StartFailed:
      word = child_start::ChildStartError(report.error);
      break;
    case SandboxEnd::Ended:
      word = child_start::ChildReturnWord(report.status);
      // A child ended by a signal (the file cap's SIGXFSZ among them)
      // leaves what may be cut: no description.
      endedByItself = !WIFSIGNALED(report.status);
      break;
    default:
      word = child_start::ChildReturnWord(SIGKILL);  // as a child killed at the limit
      break;
  }
  PassDescriptionsOn(slot, pending.folder, endedByItself, workDirectory, child_start::CurrentChildLimits().fileBytes,
                     patterns, choice);
  if (pending.folder >= 0) close(pending.folder);
  return word;
}

void EndInSandbox(RunningChild& running) {
  if (!running.sandboxed) return;
  Send({SandboxRequest::Kill, running.slot, 0, 0, 0, 0, 0, 0, 0, State.awaited[running.slot]}, {}, -1);
  Pending pending{};
  const bool got = AwaitReport(running.slot, pending);
  running = {};
  if (pending.folder >= 0) close(pending.folder);
  if (!got) LoseHelper();
}

void StopSandbox() {
  ReapHelper();
  State.mode = Mode::Undecided;
}

}  // namespace platform::sandbox
