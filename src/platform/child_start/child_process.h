// One child program: what it is given (ChildCommand), the bounds of one
// extraction, and the wait that enforces them. Its start is the
// extractors' sandbox's (sandbox/confined_child.h).
//
// The wait ends the child's whole group with SIGKILL once the time limit
// has passed, or once the files beneath the work directory take more than
// four times the file cap (a bomb of many members, each under the cap,
// would fill the disk all the same; looked at every 50 ms), with SIGTERM
// when the program is asked to stop (a stop signal, process/stop_signals.h),
// and the child is always waited for.
//
// Settings: LUMVEK_EXTRACT_SECONDS (1 to 86400, default 60),
// LUMVEK_EXTRACT_BYTES (1 to 2^40, default 1048576),
// LUMVEK_EXTRACT_MEMORY (bytes, 1 to 2^40, default 268435456) and
// LUMVEK_EXTRACT_PROCESSES (1 to 4096, default 64), the bounds of one
// extraction (sandbox/extraction_bounds.h), and LUMVEK_JOBS (how many
// extractors may run at once, 1 to 64, default 1: one after the other),
// plain decimal numbers; an empty value is the default, any other
// value a start-up error, as a bad LUMVEK_HEAP is.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/child_start/child_confinement.h"
#include "platform/dos_types.h"

namespace platform::child_start {

struct ChildLimits {
  unsigned seconds = 60;
  std::uint64_t fileBytes = 1u << 20;
  std::uint64_t memoryBytes = 256u << 20;  // one extraction's, all its processes together (extraction_bounds.h)
  unsigned processes = 64;
};

// Reads the settings; false with one line for the user on a bad value
// (the limits then stay as they were).
bool ConfigureChildLimits(std::string& problem);
void SetChildLimits(const ChildLimits& limits);
ChildLimits CurrentChildLimits();
// LUMVEK_JOBS as read at start.
unsigned ExtractorJobs();

// The choice of descriptions in a child's folder by the patterns: what
// it leaves at the folder's top is what comes out; false when the folder
// cannot be read. `atTop`, when given, gets the names it left there.
using DescriptionChoice = bool (*)(int folder, const std::vector<std::string>& patterns,
                                   std::vector<std::string>* atTop);

struct ChildCommand {
  std::string program;                 // host path to execute
  std::vector<std::string> argv;       // argv[0] included
  Confinement confinement;             // its workDirectory is the child's start directory
  int slot = 0;                        // the sandbox's job folder it runs in (0: the sequential run's)
  std::string archivePath;             // the argument that names the archive, empty for none
  int archiveDescriptor = -1;          // that archive, open for reading by the caller until the child ends; -1: by path
  std::vector<std::string> patterns;   // the description patterns of an extractor file, for the sandbox's choice
  std::size_t toolPatterns = 0;        // the patterns as the tool was given them (every-case gives 24 for 3)
  DescriptionChoice choice = nullptr;  // made by the patterns; none: every description comes out
};

// The program's process id, asked of the kernel once per process (a fork
// asks again).
pid_t ProgramProcessId();

// Whether children give up root: the program runs as root.
bool ChildrenDropRoot();

// A child that runs, started by the sandbox (sandbox/confined_child.h):
// each has its own time limit, counted from its start.
struct RunningChild {
  bool sandboxed = false;  // started by the sandbox's helper, in `slot`
  int slot = 0;
  unsigned long long started = 0;  // the kernel's start time, for the fallback's end of orphans
  pid_t pid = 0;
  int pidfd = -1;  // readable once the child has ended; -1 on a kernel without pidfds
  timespec deadline{};
  std::string workDirectory;          // watched for a bomb of many members
  std::vector<std::string> patterns;  // the sandbox's choice of descriptions
  DescriptionChoice choice = nullptr;
  // The fallback run as root: the child's own folder (workDirectory names
  // it), open, and the work directory its descriptions come out into.
  int ownFolder = -1;
  std::string descriptionsTo;
};

// Whether a file beneath the work directory came to the file cap: a tool
// that takes the refused write for a full disk ends by itself, with that
// file cut at the cap.
bool ReachedFileCap(const std::string& workDirectory);

// The DOS error of a start that failed with errno `error`, and the return
// word of a wait status.
DosError ChildStartError(int error);
std::uint16_t ChildReturnWord(int status);

// The monotonic clock's time, and that time `seconds` on: a child's
// deadline.
timespec MonotonicNow();
timespec DeadlineAfter(unsigned seconds);

// Waits for a started child (its process group led by `child`; `pidfd`
// readable once it ended, or -1) as the limits above say, with the stop
// signals and SIGCHLD held but inside the wait; the child is reaped. The
// wait status.
int WaitForChildGroup(pid_t child, int pidfd, const timespec& deadline, const std::string& workDirectory);

}  // namespace platform::child_start
