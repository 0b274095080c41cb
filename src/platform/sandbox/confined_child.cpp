#include "platform/sandbox/confined_child.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <set>

#include "platform/child_start/child_wait.h"
#include "platform/dos_types.h"
#include "platform/process/stop_signals.h"
#include "platform/sandbox/child_launch.h"
#include "platform/sandbox/extraction_bounds.h"
#include "platform/sandbox/sandbox_copy_out.h"
#include "platform/sandbox/sandbox_fallback.h"
#include "platform/sandbox/sandbox_filter.h"
#include "platform/sandbox/sandbox_helper.h"
#include "platform/sandbox/sandbox_protocol.h"
#include "platform/sandbox/unprivileged_child.h"

namespace platform::sandbox {

using child_start::ChildCommand;
using child_start::RunningChild;

namespace {

constexpr std::size_t kChildStackBytes = 256 * 1024;
// Where a cgroup bounds the extraction, the limits a process still gets.
constexpr rlim_t kAddressSpaceBytes = 4ull << 30;
constexpr rlim_t kProcessesBesideCgroup = 4096;
// The children the program still waits for (the fallback ends any other
// child a child leaves).
std::set<pid_t> RunningPids;

// The program's own steps in the child, before what every child gets.
struct OwnSteps {
  bool unprivileged;  // becomes nobody (the program runs as root)
  pid_t parent;       // the program: the child ends when it does
};

int TakeOwnSteps(void* argument) {
  const OwnSteps& steps = *static_cast<const OwnSteps*>(argument);
  struct sigaction ordinary {};
  ordinary.sa_handler = SIG_DFL;
  sigemptyset(&ordinary.sa_mask);
  for (int signal : process::kStopSignals) sigaction(signal, &ordinary, nullptr);
  for (int signal : {SIGCHLD, SIGPIPE, SIGXFSZ}) sigaction(signal, &ordinary, nullptr);
  // A program killed outright (SIGKILL) cannot end its child: the kernel
  // does, so no extractor spins on unwatched once its time limit has no
  // one to enforce it.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || getppid() != steps.parent) return ESRCH;
  // Nobody, with no capability and nothing in the bounding set; then
  // PR_SET_PDEATHSIG again, which the change of ids clears.
  errno = 0;
  if (steps.unprivileged &&
      (!DropRoot() || prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || getppid() != steps.parent)) {
    return errno != 0 ? errno : EPERM;
  }
  // A session of its own: no controlling terminal, and a group the wait
  // can end whole.
  return setsid() < 0 ? errno : 0;
}

// /dev/null for the child's standard streams, opened once. Above them, so
// that the child's dup2 always makes a copy without close-on-exec, even
// when the program runs without them.
int NullDescriptor() {
  static int null = -1;
  if (null >= 0) return null;
  const int opened = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (opened < 0) return -1;
  null = opened > STDERR_FILENO ? opened : fcntl(opened, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (null != opened) close(opened);
  return null;
}

// A descriptor the child keeps across its dup2 onto 0 to 3: above them.
int AboveArchiveSlot(int descriptor) {
  if (descriptor < 0 || descriptor > kSandboxArchiveDescriptor) return descriptor;
  const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, kSandboxArchiveDescriptor + 1);
  close(descriptor);
  return moved;
}

char* ChildStack() {
  static char* top = [] {
    void* stack =
        mmap(nullptr, kChildStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    return stack == MAP_FAILED ? nullptr : static_cast<char*>(stack) + kChildStackBytes;
  }();
  return top;
}

}  // namespace

DosError StartChild(const ChildCommand& command, RunningChild& running) {
  const child_start::ChildLimits limits = child_start::CurrentChildLimits();
  ForgetHandedBack(command.slot);
  if (SandboxActive()) return StartInSandbox(command, running);
  if (SandboxLost()) return kAccessDenied;
  std::vector<char*> argv;
  std::vector<std::string> words = command.argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  char* stack = ChildStack();
  if (stack == nullptr) return kInsufficientMemory;
  const sock_fprog* filter = ChildFilter();
  if (filter == nullptr) return kAccessDenied;
  // Run as root, the child runs as nobody and writes in a folder of its
  // own; its descriptions come out into the work directory after it.
  child_start::Confinement confinement = command.confinement;
  std::string program = command.program;
  const bool unprivileged = child_start::ChildrenDropRoot();
  int ownFolder = -1;
  if (unprivileged) {
    std::string copyFolder;
    program = UnprivilegedProgram(command.program, copyFolder);
    if (program.empty()) return kFileNotFound;
    if (!copyFolder.empty()) confinement.readDirectories.push_back(copyFolder);
    ownFolder = PrepareOwnFolder(command.slot, confinement.workDirectory);
    if (ownFolder < 0) return kAccessDenied;
  }
  const auto fail = [&](DosError error) {
    if (ownFolder >= 0) {
      EmptyOwnFolder(ownFolder);
      close(ownFolder);
    }
    return error;
  };
  ChildEnvironment environment;
  MakeChildEnvironment(confinement.workDirectory, environment);
  const int ruleset = AboveArchiveSlot(child_start::MakeLandlockRuleset(confinement));
  if (ruleset == child_start::kRulesetFailed) return fail(kAccessDenied);
  const int null = NullDescriptor();
  if (null < 0) {
    if (ruleset >= 0) close(ruleset);
    return fail(kAccessDenied);
  }
  // The fallback hands in even an unguarded one: its child reaches the
  // host's files as Landlock leaves them anyway.
  bool unguarded = false;
  const int archive = AboveArchiveSlot(ArchiveForChild(command, unguarded));
  OwnSteps steps{unprivileged, child_start::ProgramProcessId()};
  ChildLaunch launch;
  launch.program = program.c_str();
  launch.argv = argv.data();
  launch.environment = environment.pointers.data();
  launch.directory = confinement.workDirectory.c_str();
  launch.null = null;
  launch.archive = archive;
  launch.ruleset = ruleset;
  launch.cgroup = SlotCgroup(command.slot, limits.memoryBytes, limits.processes);
  launch.fileBytes = static_cast<rlim_t>(limits.fileBytes);
  launch.memoryBytes = static_cast<rlim_t>(limits.memoryBytes);
  launch.processes = static_cast<rlim_t>(limits.processes);
  launch.memoryBesideCgroup = kAddressSpaceBytes;
  launch.processesBesideCgroup = kProcessesBesideCgroup;
  launch.filter = filter;
  launch.prepare = TakeOwnSteps;
  launch.context = &steps;
  int pidfd = -1;
  int error = 0;
  const pid_t child = LaunchChild(launch, stack, 0, &pidfd, true, error);
  if (ruleset >= 0) close(ruleset);
  if (archive >= 0) close(archive);
  if (child < 0) return fail(child_start::ChildStartError(error));
  running.pid = child;
  running.started = ProcessStartTime(child);
  RunningPids.insert(child);
  running.workDirectory = confinement.workDirectory;
  running.patterns = command.patterns;
  running.slot = command.slot;
  running.ownFolder = ownFolder;
  running.descriptionsTo = command.confinement.workDirectory;
  running.pidfd = pidfd;
  running.choice = command.choice;
  running.deadline = child_start::DeadlineAfter(limits.seconds);
  return kNoError;
}

// After a child of the fallback: whatever it left goes too, and from a
// folder of its own only the descriptions of a child that ended by itself
// come out (one ended by a signal may have left a cut file).
static void EndWhatItLeft(const RunningChild& running, bool endedByItself) {
  RunningPids.erase(running.pid);
  if (running.started != 0) EndOrphans(running.started, RunningPids);
  if (running.ownFolder < 0) return;
  PassDescriptionsOn(running.slot, running.ownFolder, endedByItself, running.descriptionsTo,
                     child_start::CurrentChildLimits().fileBytes, running.patterns, running.choice);
  EmptyOwnFolder(running.ownFolder);
  close(running.ownFolder);
}

std::uint16_t WaitChild(RunningChild& running) {
  if (running.sandboxed) return WaitInSandbox(running);
  if (running.pid <= 0) return kInvalidHandle;
  const int status =
      child_start::WaitForChildGroup(running.pid, running.pidfd, running.deadline, running.workDirectory);
  if (running.pidfd >= 0) close(running.pidfd);
  EndWhatItLeft(running, !WIFSIGNALED(status));
  running = {};
  return child_start::ChildReturnWord(status);
}

void EndChild(RunningChild& running) {
  if (running.sandboxed) {
    EndInSandbox(running);
    return;
  }
  if (running.pid <= 0) return;
  kill(-running.pid, SIGKILL);
  child_start::ReapChild(running.pid);
  if (running.pidfd >= 0) close(running.pidfd);
  EndWhatItLeft(running, false);
  running = {};
}

std::uint16_t RunChild(const ChildCommand& command) {
  RunningChild running;
  if (const DosError started = StartChild(command, running); started != kNoError) return started;
  return WaitChild(running);
}

}  // namespace platform::sandbox
