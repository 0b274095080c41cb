#include "platform/sandbox/unprivileged_child.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/child_start/folder_emptying.h"
#include "platform/child_start/open_folder.h"
#include "platform/child_start/private_directory.h"
#include "platform/file_system/host_text.h"
#include "platform/sandbox/folder_replacement.h"

namespace platform::sandbox {

namespace {

constexpr const char* kOwnFolderName = "work";
constexpr const char* kToolsFolderName = "tools";
constexpr const char* kSystemFolders[] = {"/usr", "/bin", "/sbin", "/lib", "/lib64", "/lib32", "/libx32"};
constexpr mode_t kOwnFolderMode = S_IRWXU;
constexpr mode_t kPassOnlyMode = S_IRWXU | S_IXGRP | S_IXOTH;
constexpr mode_t kCopiedToolMode = S_IRUSR | S_IXUSR | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;

// A tool as last copied: the version of the file, and the copy's path
// and inode (a copy that is no longer that file is made again).
struct CopiedTool {
  dev_t device = 0;
  ino_t inode = 0;
  timespec changed{};
  std::string copy;
  ino_t copyInode = 0;
};
std::map<std::string, CopiedTool> CopiedTools;
unsigned CopiesMade = 0;

// The entry `name` of the open folder, O_PATH without following a link,
// when it is a folder; -1 otherwise.
int FolderAt(int parent, const char* name) {
  const int found = openat(parent, name, O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
  struct stat info;
  if (found >= 0 && (fstat(found, &info) != 0 || !S_ISDIR(info.st_mode))) {
    close(found);
    return -1;
  }
  return found;
}

// Gives the folder (open O_PATH) the owner and mode, through its
// descriptor.
bool OwnAndMode(int folder, uid_t owner, mode_t mode) {
  struct stat info;
  if (fstat(folder, &info) != 0) return false;
  if ((info.st_uid != owner || info.st_gid != owner) && fchownat(folder, "", owner, owner, AT_EMPTY_PATH) != 0) {
    return false;
  }
  return (info.st_mode & 07777) == mode || child_start::ChangeModeThrough(folder, mode);
}

bool IsEmpty(int folder) {
  const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
  if (listing == nullptr) {
    if (listed >= 0) close(listed);
    return false;
  }
  bool empty = true;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  closedir(listing);
  return empty;
}

std::string PathOfOwnFolder(const std::string& slotFolder) {
  return slotFolder + "/" + kOwnFolderName;
}

bool InSystemFolder(const std::string& real) {
  for (const char* folder : kSystemFolders) {
    struct stat info;
    if (lstat(folder, &info) == 0 && S_ISDIR(info.st_mode) && file_system::IsAtOrBelow(folder, real)) return true;
  }
  return false;
}

bool CopyFile(int source, off_t size, int folder, const std::string& name) {
  unlinkat(folder, name.c_str(), 0);
  const int copy = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kCopiedToolMode);
  if (copy < 0) return false;
  off_t at = 0;
  while (at < size) {
    if (sendfile(copy, source, &at, static_cast<std::size_t>(size - at)) <= 0) break;
  }
  const bool copied = at == size && fchmod(copy, kCopiedToolMode) == 0;
  close(copy);
  if (!copied) unlinkat(folder, name.c_str(), 0);
  return copied;
}

// The private directory's folder of copied tools (root's, mode 0711), an
// open descriptor; -1 when it cannot be made.
int ToolsFolder(std::string& path) {
  const std::string directory = child_start::RunPrivateDirectory();
  if (directory.empty()) return -1;
  const int parent = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (parent < 0) return -1;
  if (mkdirat(parent, kToolsFolderName, S_IRWXU) != 0 && errno != EEXIST) {
    close(parent);
    return -1;
  }
  const int found = FolderAt(parent, kToolsFolderName);
  close(parent);
  if (found < 0 || !OwnAndMode(found, 0, kPassOnlyMode)) {
    if (found >= 0) close(found);
    return -1;
  }
  const int opened = openat(found, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  close(found);
  path = directory + "/" + kToolsFolderName;
  return opened;
}

}  // namespace

int PrepareOwnFolder(int slot, std::string& path) {
  const std::string slotFolder = child_start::SlotFolder(slot);
  if (slotFolder.empty()) return -1;
  const int parent = open(slotFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (parent < 0) return -1;
  path = PathOfOwnFolder(slotFolder);
  int folder = FolderAt(parent, kOwnFolderName);
  if (folder >= 0 && !IsEmpty(folder)) {
    // What the last child left and the emptying after it could not take:
    // a fresh folder in its place.
    const int contents = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool emptied = contents >= 0 && child_start::EmptyFolder(contents);
    if (contents >= 0) close(contents);
    close(folder);
    folder = -1;
    if (emptied || ReplaceFolder(path)) folder = FolderAt(parent, kOwnFolderName);
  }
  if (folder < 0 && (mkdirat(parent, kOwnFolderName, kOwnFolderMode) == 0 || errno == EEXIST)) {
    folder = FolderAt(parent, kOwnFolderName);
  }
  close(parent);
  if (folder < 0) return -1;
  int opened = -1;
  if (OwnAndMode(folder, kUnprivilegedId, kOwnFolderMode) && IsEmpty(folder)) {
    opened = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  close(folder);
  return opened;
}

void EmptyOwnFolder(int folder) {
  if (folder >= 0 && !IsEmpty(folder)) child_start::EmptyFolder(folder);
}

std::string UnprivilegedProgram(const std::string& program, std::string& copyFolder) {
  copyFolder.clear();
  std::string real;
  if (!file_system::RealHostPath(program, real)) return {};
  if (InSystemFolder(real)) return program;
  const int source = open(real.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (source < 0 || fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (source >= 0) close(source);
    return {};
  }
  CopiedTool& known = CopiedTools[real];
  const bool same = !known.copy.empty() && known.device == info.st_dev && known.inode == info.st_ino &&
                    known.changed.tv_sec == info.st_ctim.tv_sec && known.changed.tv_nsec == info.st_ctim.tv_nsec;
  std::string folderPath;
  const int folder = ToolsFolder(folderPath);
  std::string copy;
  if (folder >= 0) {
    const std::string name = same ? known.copy.substr(known.copy.rfind('/') + 1) : std::to_string(++CopiesMade);
    struct stat there;
    if (same && fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(there.st_mode) &&
        there.st_ino == known.copyInode) {
      copy = known.copy;
    } else if (CopyFile(source, info.st_size, folder, name) &&
               fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
      copy = folderPath + "/" + name;
      known = {info.st_dev, info.st_ino, info.st_ctim, copy, there.st_ino};
    }
    close(folder);
  }
  close(source);
  if (copy.empty()) {
    CopiedTools.erase(real);
    return {};
  }
  copyFolder = folderPath;
  return copy;
}

bool DropRoot() {
  // What an exec could give back: the bounding set, emptied while the
  // child still holds CAP_SETPCAP.
  for (int capability = 0; capability < 64; ++capability) {
    const int held = prctl(PR_CAPBSET_READ, capability, 0, 0, 0);
    if (held < 0) break;  // past the last one the kernel knows
    if (held == 1 && prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) return false;
  }
  // The raw calls: the C library's would change the ids of every thread
  // of the program, whose memory the child shares.
  if (syscall(SYS_setgroups, 0, nullptr) != 0 ||
      syscall(SYS_setresgid, kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0 ||
      syscall(SYS_setresuid, kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0) {
    return false;
  }
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[2]{};
  return syscall(SYS_capset, &header, none) == 0;
}

}  // namespace platform::sandbox
