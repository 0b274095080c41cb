// One child program, started and waited for under the layer's guarantees.
//
// Every child starts in the extractors' sandbox where the kernel allows it
// (sandbox_helper.h): there the helper starts it, runs its time limit and
// bounds its disk by its slot's tmpfs, and only its description files
// come out into the work directory. What follows is the fallback, the
// program's own start, which every child gets where the sandbox cannot
// run, with the system-call filter, a session of its own (setsid) and the
// end of what it leaves added.
//
// The child leads a process group of its own, starts in its work
// directory with stdin, stdout and stderr on /dev/null, its archive on
// descriptor 3 (as the sandbox gives it, sandbox_helper.h) and no other
// descriptor, a clean environment (PATH=/usr/local/bin:/usr/bin:/bin,
// HOME and TMPDIR the work directory, LC_ALL=C, nothing else), the
// ordinary signal handling, no new privileges, no core file, a cap on the
// size of every file it writes (past it the kernel ends the child with
// SIGXFSZ) and Landlock confinement where the kernel has it. Run as root,
// it runs as nobody in a folder of its own (unprivileged_child.h), and
// only its descriptions come out into the work directory. It is started
// with clone(CLONE_VM | CLONE_VFORK), since posix_spawn cannot enter a
// Landlock domain; the child routine makes only plain system calls. The
// kernel ends the child when the program dies (PR_SET_PDEATHSIG), so a
// program killed outright (SIGKILL, the OOM killer) leaves no extractor
// running; what a sysop's own script started under it is not covered.
//
// The wait ends the child's whole group with SIGKILL once the time limit
// has passed, or once the files beneath the work directory take more than
// four times the file cap (a bomb of many members, each under the cap,
// would fill the disk all the same; looked at every 50 ms), with SIGTERM
// when the program is asked to stop (a stop signal of startup.h), and,
// after the child ended, whatever it left running
// in its group; the child is always waited for.
//
// Settings: LUMVEK_EXTRACT_SECONDS (1 to 86400, default 60),
// LUMVEK_EXTRACT_BYTES (1 to 2^40, default 1048576),
// LUMVEK_EXTRACT_MEMORY (bytes, 1 to 2^40, default 268435456) and
// LUMVEK_EXTRACT_PROCESSES (1 to 4096, default 64), the bounds of one
// extraction (extraction_bounds.h), and LUMVEK_JOBS (how many extractors
// may run at once, 1 to 64, default 1: one after the other), plain
// decimal numbers; an empty value is the default, any other
// value a start-up error, as a bad LUMVEK_HEAP is.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/child_programs/child_confinement.h"
#include "platform/dos_types.h"

namespace platform::child_programs {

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

struct ChildCommand {
  std::string program;                // host path to execute
  std::vector<std::string> argv;      // argv[0] included
  Confinement confinement;            // its workDirectory is the child's start directory
  int slot = 0;                       // the sandbox's job folder it runs in (0: the sequential run's)
  std::string archivePath;            // the argument that names the archive, empty for none
  int archiveDescriptor = -1;         // that archive, open (O_PATH) by the caller until the child ends; -1: by path
  std::vector<std::string> patterns;  // the description patterns of an extractor file, for the sandbox's choice
  std::size_t toolPatterns = 0;       // the patterns as the tool was given them (every-case gives 24 for 3)
};

// The program's process id, asked of the kernel once per process (a fork
// asks again).
pid_t ProgramProcessId();

// A DOS error (2, 5, 8) when the child cannot start, else the return word
// (exit code, or 0200h | signal).
std::uint16_t RunChild(const ChildCommand& command);

// The same in two steps, for children that run side by side: each has its
// own time limit, counted from its start.
struct RunningChild {
  bool sandboxed = false;  // started by the sandbox's helper, in `slot`
  int slot = 0;
  unsigned long long started = 0;  // the kernel's start time, for the fallback's end of orphans
  pid_t pid = 0;
  int pidfd = -1;  // readable once the child has ended; -1 on a kernel without pidfds
  timespec deadline{};
  std::string workDirectory;          // watched for a bomb of many members
  std::vector<std::string> patterns;  // the sandbox's choice of descriptions
  // The fallback run as root: the child's own folder (workDirectory names
  // it), open, and the work directory its descriptions may be copied into.
  int ownFolder = -1;
  std::string descriptionsTo;
};
// 0, or the DOS error (2, 5, 8) when the child cannot start.
DosError StartChild(const ChildCommand& command, RunningChild& running);
// The return word; what the child left running in its group is ended.
std::uint16_t WaitChild(RunningChild& running);
// Ends the child's whole group at once and waits for it.
void EndChild(RunningChild& running);
// Whether a file beneath the work directory came to the file cap: a tool
// that takes the refused write for a full disk ends by itself, with that
// file cut at the cap. Where the slot's child handed its descriptions
// back in memory, those alone are looked at.
bool ReachedFileCap(const std::string& workDirectory, int slot);

// The DOS error of a start that failed with errno `error`, and the return
// word of a wait status.
DosError ChildStartError(int error);
std::uint16_t ChildReturnWord(int status);

}  // namespace platform::child_programs
