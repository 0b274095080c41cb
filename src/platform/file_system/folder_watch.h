// Host folders watched for what lands in them (inotify), one level deep:
// each change names the entry it happened to by its host name, so the
// caller can tell an upload from its own writes.
//
// A file being written shows as Begun (made) and Written (written to)
// until it is Completed (closed after writing); a file moved in whole, a
// directory or a link made shows as Arrived at once. A folder that goes
// (removed, moved away, its file system unmounted) says FolderGone once
// and is watched no more; watching its path again is the caller's to try.
// When the host's queue of changes ran over, one Overflow stands for all
// that were lost. The watch's descriptor is closed in every child.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::file_system {

enum class FolderChangeKind : std::uint8_t { Begun, Written, Completed, Arrived, Left, Changed, FolderGone, Overflow };

struct FolderChange {
  FolderChangeKind kind = FolderChangeKind::Changed;
  int folder = -1;   // the id WatchFolder gave; -1 for Overflow
  std::string name;  // host name in the folder; empty for FolderGone and Overflow
};

// False with one line for the user when the host gives no watch.
bool StartFolderWatch(std::string& problem);
// Watches the folder; its id (0 or more), the same for a folder already
// watched (by another path too), or -1 with `problem` set.
int WatchFolder(const std::string& hostPath, std::string& problem);
// The id of the watched folder that `hostPath` is (the same device and
// inode), or -1.
int WatchedFolderId(const std::string& hostPath);
// Appends the changes that arrived, waiting up to `timeoutMs` for the
// first; false when none came in that time or a signal ended the wait.
bool WaitForFolderChanges(std::vector<FolderChange>& changes, int timeoutMs);

// The host path with every link and "." or ".." resolved; empty when it
// does not exist.
std::string RealHostPath(const std::string& hostPath);

}  // namespace platform::file_system
