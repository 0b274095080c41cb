#include "platform/file_system/folder_watch.h"

#include <limits.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace platform::file_system {

namespace {

constexpr std::uint32_t kWatched = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                   IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

constexpr int kMostReads = 16;

struct Watched {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
};

int Descriptor = -1;
std::map<int, Watched> Folders;  // by inotify's watch descriptor

FolderChangeKind KindOf(std::uint32_t mask, const Watched& folder, const std::string& name) {
  if ((mask & (IN_MOVED_TO)) != 0) return FolderChangeKind::Arrived;
  if ((mask & (IN_MOVED_FROM | IN_DELETE)) != 0) return FolderChangeKind::Left;
  if ((mask & IN_CLOSE_WRITE) != 0) return FolderChangeKind::Completed;
  if ((mask & IN_MODIFY) != 0) return FolderChangeKind::Written;
  if ((mask & IN_CREATE) != 0) {
    // Only a plain file is written after it is made.
    struct stat status {};
    const std::string path = folder.path + "/" + name;
    if ((mask & IN_ISDIR) != 0 || (lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))) {
      return FolderChangeKind::Arrived;
    }
    return FolderChangeKind::Begun;
  }
  return FolderChangeKind::Changed;
}

void Take(const inotify_event& event, std::vector<FolderChange>& changes) {
  if ((event.mask & IN_Q_OVERFLOW) != 0) {
    changes.push_back({FolderChangeKind::Overflow, -1, {}});
    return;
  }
  const auto found = Folders.find(event.wd);
  if (found == Folders.end()) return;
  if ((event.mask & IN_IGNORED) != 0) {
    changes.push_back({FolderChangeKind::FolderGone, event.wd, {}});
    Folders.erase(found);
    return;
  }
  // A folder moved away is watched where it went: end it, so IN_IGNORED
  // says it is gone from its path.
  if ((event.mask & IN_MOVE_SELF) != 0) {
    inotify_rm_watch(Descriptor, event.wd);
    return;
  }
  if (event.len == 0 || event.name[0] == '\0') return;  // the folder's own times and mode
  const std::string name = event.name;
  changes.push_back({KindOf(event.mask, found->second, name), event.wd, name});
}

}  // namespace

bool StartFolderWatch(std::string& problem) {
  if (Descriptor >= 0) return true;
  Descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (Descriptor < 0) {
    problem = std::string("no folder watch: ") + std::strerror(errno);
    return false;
  }
  return true;
}

int WatchFolder(const std::string& hostPath, std::string& problem) {
  struct stat status {};
  if (stat(hostPath.c_str(), &status) != 0) {
    problem = hostPath + ": " + std::strerror(errno);
    return -1;
  }
  const int id = inotify_add_watch(Descriptor, hostPath.c_str(), kWatched);
  if (id < 0) {
    problem = hostPath + ": " + std::strerror(errno) + (errno == ENOSPC ? " (raise fs.inotify.max_user_watches)" : "");
    return -1;
  }
  Folders[id] = {hostPath, status.st_dev, status.st_ino};
  return id;
}

int WatchedFolderId(const std::string& hostPath) {
  struct stat status {};
  if (stat(hostPath.c_str(), &status) != 0) return -1;
  for (const auto& [id, folder] : Folders) {
    if (folder.device == status.st_dev && folder.inode == status.st_ino) return id;
  }
  return -1;
}

bool WaitForFolderChanges(std::vector<FolderChange>& changes, int timeoutMs) {
  if (Descriptor < 0) return false;
  pollfd watched{Descriptor, POLLIN, 0};
  if (poll(&watched, 1, timeoutMs) <= 0) return false;
  const std::size_t before = changes.size();
  alignas(inotify_event) char buffer[65536];
  // A bounded number of reads: a file written on and on in a watched
  // folder must not keep the caller from looking at its stop signal.
  for (int reads = 0; reads < kMostReads; ++reads) {
    const ssize_t got = read(Descriptor, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      Take(*event, changes);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return changes.size() > before;
}

std::string RealHostPath(const std::string& hostPath) {
  char* real = realpath(hostPath.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string text = real;
  std::free(real);
  return text;
}

}  // namespace platform::file_system
