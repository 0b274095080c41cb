// Landlock confinement of a child program, prepared in the parent before
// the child starts.
//
// The child may write (make, change and remove regular files and
// directories) only beneath its work directory; it may read and run only
// what the system needs (/usr, /lib, /lib64, /etc, /bin, /sbin where they
// exist) and its own directory, read the files and folders it is given
// (the archive, the private folder that holds its link) and /dev/null,
// and make no TCP connection and bind no TCP port (Landlock ABI 4 and
// later). It may not make links, FIFOs, sockets or devices, nor
// run what it extracted. Only rights the running kernel's ABI knows are
// named, so an older kernel confines what it can; a kernel without
// Landlock gives no ruleset and the child runs unconfined.
#pragma once

#include <string>
#include <vector>

namespace platform {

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

// Enters the ruleset; only system calls, for the child between fork and
// exec. False when the kernel refuses.
bool RestrictSelf(int ruleset);

}  // namespace platform
