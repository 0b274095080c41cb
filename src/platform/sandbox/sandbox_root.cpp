#include "platform/sandbox/sandbox_root.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/sandbox/sandbox_protocol.h"

#ifndef __NR_mount_setattr
#define __NR_mount_setattr 442
#endif
#ifndef __NR_open_tree
#define __NR_open_tree 428
#endif
#ifndef __NR_move_mount
#define __NR_move_mount 429
#endif

namespace platform::sandbox {

namespace {

struct MountAttributes {
  std::uint64_t set;
  std::uint64_t clear;
  std::uint64_t propagation;
  std::uint64_t userNamespace;
};
constexpr std::uint64_t kAttrReadOnly = 0x1;
constexpr std::uint64_t kAttrNoSuid = 0x2;
constexpr std::uint64_t kAttrNoDev = 0x4;
constexpr std::uint64_t kAttrNoExec = 0x8;
constexpr unsigned kAtRecursive = 0x8000;
constexpr unsigned kOpenTreeClone = 0x1;
constexpr unsigned kMoveMountFromEmptyPath = 0x4;
constexpr unsigned kStatxMountId = 0x1000;
constexpr int kDeepestEmptiedLevel = 64;

constexpr const char* kSystemFolders[] = {"/usr", "/bin", "/sbin", "/lib", "/lib64", "/lib32", "/libx32"};
constexpr const char* kEtcFiles[] = {"/etc/ld.so.cache", "/etc/localtime", "/etc/passwd", "/etc/group"};
constexpr const char* kDevices[] = {"/dev/null", "/dev/zero", "/dev/urandom"};

// Where the new root is put together: a folder every host has, hidden by
// the root's tmpfs in this mount namespace only.
constexpr const char* kStages[] = {"/tmp", "/mnt", "/var/tmp"};

bool SetAttributes(const std::string& path, std::uint64_t set, bool recursive) {
  MountAttributes attributes{set, 0, 0, 0};
  return syscall(__NR_mount_setattr, AT_FDCWD, path.c_str(), recursive ? kAtRecursive : 0, &attributes,
                 sizeof(attributes)) == 0;
}

bool WriteText(const std::string& path, const std::string& text) {
  const int file = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (file < 0) return false;
  const bool written = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(file);
  return written;
}

// A host path put at the same place in the new root, read-only: a link
// as the same link, a folder or file as a bind mount. A path the host
// does not have is left out.
bool BindReadOnly(const std::string& stage, const char* source, std::uint64_t attributes) {
  struct stat info;
  if (lstat(source, &info) != 0) return true;
  const std::string target = stage + source;
  if (S_ISLNK(info.st_mode)) {
    char link[4096];
    const ssize_t length = readlink(source, link, sizeof(link) - 1);
    if (length <= 0) return false;
    link[length] = '\0';
    return symlink(link, target.c_str()) == 0;
  }
  if (S_ISDIR(info.st_mode)) {
    if (mkdir(target.c_str(), 0755) != 0 && errno != EEXIST) return false;
  } else {
    const int made = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0444);
    if (made < 0) return false;
    close(made);
  }
  return mount(source, target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
         SetAttributes(target, attributes, true);
}

bool MakeFolder(const std::string& path, mode_t mode) {
  return mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

std::string TmpfsOptions(std::uint64_t bytes, unsigned inodes, mode_t mode, const RootIds& ids) {
  char options[160];
  std::snprintf(options, sizeof(options), "size=%llu,nr_inodes=%u,mode=%o", static_cast<unsigned long long>(bytes),
                inodes, static_cast<unsigned>(mode));
  std::string text = options;
  if (!ids.userNamespace && ids.childUid != 0) {
    text += ",uid=" + std::to_string(ids.childUid) + ",gid=" + std::to_string(ids.childGid);
  }
  return text;
}

// Whether the mount the descriptor lies on is shared, as the kernel lists
// it; true too when that cannot be told.
bool IsSharedMount(int descriptor) {
  struct statx info {};
  if (statx(descriptor, "", AT_EMPTY_PATH, kStatxMountId, &info) != 0 || (info.stx_mask & kStatxMountId) == 0) {
    return true;
  }
  std::FILE* mounts = std::fopen("/proc/self/mountinfo", "re");
  if (mounts == nullptr) return true;
  const std::string id = std::to_string(info.stx_mnt_id) + " ";
  bool shared = true;
  char line[8192];
  while (std::fgets(line, sizeof(line), mounts) != nullptr) {
    if (std::strncmp(line, id.c_str(), id.size()) != 0) continue;
    const char* end = std::strstr(line, " - ");
    const char* mark = std::strstr(line, " shared:");
    shared = mark != nullptr && (end == nullptr || mark < end);
    break;
  }
  std::fclose(mounts);
  return shared;
}

// A clone of the root (with the mounts below it, or alone) put onto the
// root; its descriptor, or -1.
int BindRootOntoItself(bool withMountsBelow) {
  const int tree = static_cast<int>(
      syscall(__NR_open_tree, AT_FDCWD, "/", kOpenTreeClone | O_CLOEXEC | (withMountsBelow ? kAtRecursive : 0)));
  if (tree < 0) return -1;
  if (syscall(__NR_move_mount, tree, "", AT_FDCWD, "/", kMoveMountFromEmptyPath) != 0) {
    close(tree);
    return -1;
  }
  return tree;
}

void TakeBack(int tree) {
  if (fchdir(tree) == 0) umount2(".", MNT_DETACH);
  close(tree);
  if (chdir("/") != 0) return;
}

// A chroot's root is a folder of some mount, no mount of its own, so its
// mounts cannot be made private nor the root left with pivot_root. Bound
// onto itself and entered, it is one. On a mount the host shares, the bind
// would show in the host's tree as well: so the root is bound alone first
// (taken back, it takes no other mount with it) to see whether it is
// shared, and where it is, the sandbox does not start.
bool EnterRootBoundOntoItself(RootStep& failed) {
  failed = RootStep::Chroot;
  const int probe = BindRootOntoItself(false);
  if (probe < 0) return false;
  const bool shared = IsSharedMount(probe);
  TakeBack(probe);
  if (shared) {
    failed = RootStep::SharedChroot;
    errno = EBUSY;
    return false;
  }
  const int tree = BindRootOntoItself(true);
  if (tree < 0) return false;
  const bool entered = fchdir(tree) == 0 && chroot(".") == 0 && chdir("/") == 0;
  close(tree);
  return entered;
}

bool EmptyLevel(int folder, int level) {
  DIR* listing = fdopendir(folder);
  if (listing == nullptr) {
    close(folder);
    return false;
  }
  bool emptied = true;
  while (const dirent* entry = readdir(listing)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (unlinkat(dirfd(listing), name, 0) == 0) continue;
    if (errno != EISDIR && errno != EPERM) {
      emptied = false;
      continue;
    }
    if (level < kDeepestEmptiedLevel) {
      const int inner = openat(dirfd(listing), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner >= 0) EmptyLevel(inner, level + 1);
    }
    if (unlinkat(dirfd(listing), name, AT_REMOVEDIR) != 0) emptied = false;
  }
  closedir(listing);
  return emptied;
}

}  // namespace

const char* RootStepName(RootStep step) {
  switch (step) {
    case RootStep::Ids:
      return "mapping the user";
    case RootStep::Private:
      return "making the mounts private";
    case RootStep::Stage:
      return "mounting the root";
    case RootStep::Binds:
      return "mounting the system folders";
    case RootStep::Devices:
      return "mounting the devices";
    case RootStep::Proc:
      return "mounting /proc";
    case RootStep::Folders:
      return "making the tool and slot folders";
    case RootStep::Pivot:
      return "entering the root";
    case RootStep::Seal:
      return "making the root read-only";
    case RootStep::Chroot:
      return "binding the chroot's root onto itself";
    case RootStep::SharedChroot:
      return "a chroot on a mount the host shares; enter it through unshare -m";
  }
  return "setting up";
}

bool BuildSandboxRoot(const RootIds& ids, RootHandles& handles, RootStep& failed, int& error) {
  const auto fail = [&](RootStep step) {
    failed = step;
    error = errno;
    return false;
  };
  if (ids.userNamespace) {
    // Only the running user and group exist inside, as themselves.
    if (!WriteText("/proc/self/setgroups", "deny") ||
        !WriteText("/proc/self/uid_map", std::to_string(ids.outerUid) + " " + std::to_string(ids.outerUid) + " 1") ||
        !WriteText("/proc/self/gid_map", std::to_string(ids.outerGid) + " " + std::to_string(ids.outerGid) + " 1")) {
      return fail(RootStep::Ids);
    }
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    // EINVAL: the root is no mount, as in a chroot.
    if (errno != EINVAL) return fail(RootStep::Private);
    RootStep step = RootStep::Chroot;
    if (!EnterRootBoundOntoItself(step)) return fail(step);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return fail(RootStep::Private);
  }
  std::string stage;
  for (const char* candidate : kStages) {
    struct stat info;
    if (lstat(candidate, &info) == 0 && S_ISDIR(info.st_mode)) {
      stage = candidate;
      break;
    }
  }
  if (stage.empty() || mount("tmpfs", stage.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                             TmpfsOptions(1 << 20, 256, 0755, RootIds{}).c_str()) != 0) {
    return fail(RootStep::Stage);
  }
  for (const char* folder : kSystemFolders) {
    if (!BindReadOnly(stage, folder, kAttrReadOnly | kAttrNoSuid | kAttrNoDev)) return fail(RootStep::Binds);
  }
  if (!MakeFolder(stage + "/etc", 0755)) return fail(RootStep::Binds);
  for (const char* file : kEtcFiles) {
    if (!BindReadOnly(stage, file, kAttrReadOnly | kAttrNoSuid | kAttrNoDev | kAttrNoExec)) {
      return fail(RootStep::Binds);
    }
  }
  if (!MakeFolder(stage + "/dev", 0755)) return fail(RootStep::Devices);
  for (const char* device : kDevices) {
    struct stat info;
    if (stat(device, &info) != 0 || !S_ISCHR(info.st_mode)) return fail(RootStep::Devices);
    if (!BindReadOnly(stage, device, kAttrNoSuid | kAttrNoExec)) return fail(RootStep::Devices);
  }
  if (!MakeFolder(stage + "/proc", 0555) ||
      mount("proc", (stage + "/proc").c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    return fail(RootStep::Proc);
  }
  // Each of the helper's folders: a tmpfs, its handle, then a read-only
  // bind over it, so that no child may write there.
  const auto helperFolder = [&](const char* name, unsigned long flags, std::uint64_t bytes, unsigned inodes,
                                std::uint64_t attributes, int& handle) {
    const std::string path = stage + name;
    if (!MakeFolder(path, 0755) ||
        mount("tmpfs", path.c_str(), "tmpfs", flags, TmpfsOptions(bytes, inodes, 0755, RootIds{}).c_str()) != 0) {
      return false;
    }
    handle = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return handle >= 0 && mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           SetAttributes(path, attributes, false);
  };
  constexpr std::uint64_t kSealed = kAttrReadOnly | kAttrNoSuid | kAttrNoDev;
  if (!helperFolder(kSandboxArchives, MS_NOSUID | MS_NODEV | MS_NOEXEC, 64 << 10, 512, kSealed | kAttrNoExec,
                    handles.archives) ||
      !helperFolder(kSandboxTools, MS_NOSUID | MS_NODEV, 256u << 20, 64, kSealed, handles.tools) ||
      !helperFolder(kSandboxSlots, MS_NOSUID | MS_NODEV | MS_NOEXEC, 64 << 10, 256, kSealed | kAttrNoExec,
                    handles.slots)) {
    return fail(RootStep::Folders);
  }
  if (chdir(stage.c_str()) != 0 || syscall(SYS_pivot_root, ".", ".") != 0 || umount2(".", MNT_DETACH) != 0 ||
      chdir("/") != 0) {
    return fail(RootStep::Pivot);
  }
  if (!SetAttributes("/", kAttrReadOnly | kAttrNoSuid | kAttrNoDev, false)) return fail(RootStep::Seal);
  return true;
}

std::string SlotPath(int slot) {
  return std::string(kSandboxSlots) + "/" + std::to_string(slot);
}

bool MountSlot(int slot, std::uint64_t bytes, unsigned inodes, const RootIds& ids, bool remount, int slots) {
  const std::string path = SlotPath(slot);
  if (remount) {
    return mount("tmpfs", path.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV | MS_NOEXEC,
                 TmpfsOptions(bytes, inodes, 0700, ids).c_str()) == 0;
  }
  if (mkdirat(slots, std::to_string(slot).c_str(), 0755) != 0 && errno != EEXIST) return false;
  return mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
               TmpfsOptions(bytes, inodes, 0700, ids).c_str()) == 0;
}

bool EmptyFolder(int folder) {
  // The top level is read straight from the kept descriptor: no copy of
  // it, no listing set up and torn down per child.
  if (lseek(folder, 0, SEEK_SET) != 0) return false;
  alignas(8) char entries[4096];
  bool emptied = true;
  for (;;) {
    const long got = syscall(SYS_getdents64, folder, entries, sizeof(entries));
    if (got < 0) return false;
    if (got == 0) return emptied;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      if (unlinkat(folder, name, 0) == 0) continue;
      if (errno != EISDIR && errno != EPERM) {
        emptied = false;
        continue;
      }
      const int inner = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner >= 0) EmptyLevel(inner, 1);
      if (unlinkat(folder, name, AT_REMOVEDIR) != 0) emptied = false;
    }
  }
}

}  // namespace platform::sandbox
