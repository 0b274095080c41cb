// Landlock confinement of a child program, prepared in the parent before
// the child starts.
//
// The child may write (make, change and remove regular files and
// directories) only beneath its work directory; it may read and run only
// what the system needs (/usr, /lib, /lib64, /bin, /sbin where they
// exist, and of /etc only ld.so.cache, localtime, passwd and group) and its own directory, read the files and folders
// it is given (the archive, the private folder that holds its link) and /dev/null, and make no TCP connection and bind
// no TCP port (Landlock ABI 4 and later); from ABI 6 on it may signal and reach abstract unix sockets of its own
// processes only (the scopes). It may not make links, FIFOs, sockets or devices, nor run what it extracted. Only rights
// the running kernel's ABI knows are named, so an older kernel confines what it can; a kernel without Landlock gives no
// ruleset and the child runs unconfined.
//
// A ruleset cannot be copied and a rule never taken back, so each child
// gets a fresh one; what repeats is kept instead: the system directories'
// and /dev/null's descriptors (O_PATH, close-on-exec) are opened once per
// process, a folder's (the work directory, the private one, the tool's) is
// used again while a stat of its path finds the same folder, and the
// archive is given as the descriptor its caller holds. A system directory
// that is a link into another (/lib into /usr on a merged system) and a
// tool's folder beneath a granted system directory need no rule of their
// own.
#pragma once

#include <string>
#include <vector>

namespace platform::child_start {

// The running kernel's Landlock ABI version, 0 without Landlock (asked
// once).
int LandlockAbi();

struct Confinement {
  std::string workDirectory;                 // read and write beneath
  std::vector<std::string> readDirectories;  // read and run beneath (the tool's own)
  std::vector<std::string> readPaths;        // read only: files, or folders and all in them
  std::vector<int> readFiles;                // read only: regular files open as O_PATH, kept by the caller
};

inline constexpr int kNoLandlock = -1;     // the child runs unconfined
inline constexpr int kRulesetFailed = -2;  // the child must not start

// A ruleset descriptor (close-on-exec) for landlock_restrict_self, else
// kNoLandlock or kRulesetFailed (a path it must grant cannot be opened).
int MakeLandlockRuleset(const Confinement& confinement);

// The same from open descriptors, for the sandbox's helper, which sees
// only the sandbox's own root: read and run beneath `readAndRun`, read
// beneath `readOnly`, read `readFiles`, use `devices`, and read and write
// beneath `work`.
struct DescriptorRules {
  std::vector<int> readAndRun;
  std::vector<int> readOnly;
  std::vector<int> readFiles;
  std::vector<int> devices;
  int work = -1;
};
int MakeDescriptorRuleset(const DescriptorRules& rules);

// Enters the ruleset; only system calls, for the child between fork and
// exec. False when the kernel refuses.
bool RestrictSelf(int ruleset);

}  // namespace platform::child_start
