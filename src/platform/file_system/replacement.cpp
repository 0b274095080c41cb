// A file rewritten whole: beside it and renamed, or elsewhere and copied in
// place.
#include "platform/file_system/replacement.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/file_system/attributes.h"
#include "platform/file_system/directory_cache.h"
#include "platform/file_system/drives.h"
#include "platform/file_system/file_handles.h"
#include "platform/file_system/host_errors.h"
#include "platform/file_system/host_names.h"
#include "platform/file_system/host_text.h"

namespace platform::file_system {

namespace {

struct Replacement {
  bool active = false;
  FileHandle handle = 0;
  std::string target;         // the file itself, links resolved
  std::string beside;         // the new file beside it, for the rename; empty for a copy
  int targetDescriptor = -1;  // the old file open for writing, for the copy in place
};

Replacement Current;

// Every extended attribute of the old file on the new one; true when the
// file system has none.
bool CopyExtendedAttributes(const std::string& from, int to) {
  ssize_t size = listxattr(from.c_str(), nullptr, 0);
  if (size < 0) return errno == ENOTSUP;
  std::string names(static_cast<std::size_t>(size), '\0');
  size = listxattr(from.c_str(), names.data(), names.size());
  if (size < 0) return false;
  names.resize(static_cast<std::size_t>(size));
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const char* name = names.c_str() + at;
    ssize_t length = getxattr(from.c_str(), name, nullptr, 0);
    if (length < 0) return false;
    std::string value(static_cast<std::size_t>(length), '\0');
    length = getxattr(from.c_str(), name, value.data(), value.size());
    if (length < 0 || fsetxattr(to, name, value.data(), static_cast<std::size_t>(length), 0) != 0) return false;
  }
  return true;
}

// What the BBS sees of the old file, given to the new one: false when
// some of it cannot be given.
bool TakeIdentity(int fresh, const std::string& target, const struct stat& old) {
  struct stat now {};
  if (fstat(fresh, &now) != 0) return false;
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && fchown(fresh, old.st_uid, old.st_gid) != 0)
    return false;
  // After the owner, which may clear the set-id bits; before the ACL,
  // whose mask the permission bits would change.
  if (fchmod(fresh, old.st_mode & 07777) != 0) return false;
  return CopyExtendedAttributes(target, fresh);
}

// The new file beside the target, with the target's identity; -1 when it
// cannot be made so.
int OpenBeside(Replacement& next, const struct stat& old) {
  if (old.st_nlink != 1) return -1;
  // The name appended piece by piece: GCC 12's -O3 takes "." + a string
  // for an overlapping copy (-Wrestrict), which stops a Release build.
  std::string name(1, '.');
  name += HostBaseName(next.target);
  name += ".new";
  next.beside = JoinHostPath(HostParent(next.target), name);
  // What a killed run left there, or what anyone put there, is not reused.
  unlink(next.beside.c_str());
  const int fresh = open(next.beside.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fresh >= 0 && TakeIdentity(fresh, next.target, old)) return fresh;
  if (fresh >= 0) {
    close(fresh);
    unlink(next.beside.c_str());
  }
  next.beside.clear();
  return -1;
}

// An unnamed file in the spare directory, gone with the last descriptor
// however the run ends; -1 with errno set when there is none.
int OpenSpare(std::string_view spareDirectory) {
  if (spareDirectory.size() > 3 && spareDirectory.back() == '\\') spareDirectory.remove_suffix(1);
  DosPath path;
  ResolvedPath resolved;
  if (spareDirectory.empty() || CanonicalizePath(spareDirectory, path) != kNoError ||
      ResolveDirectory(path, resolved) != kNoError) {
    errno = ENOENT;
    return -1;
  }
  const int spare = open(resolved.hostPath.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (spare >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return spare;
  // A file system without unnamed files: a named one, removed at once.
  std::string name = JoinHostPath(resolved.hostPath, ".lumvek-XXXXXX");
  const int named = mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) unlink(name.c_str());
  return named;
}

DosError WriteError(int hostError) {
  return hostError == ENOSPC || hostError == EFBIG || hostError == EDQUOT ? kDiskFull : kWriteFault;
}

// Where the new bytes are more than the old, the room for them, asked for
// before the first old byte is overwritten: a full disk or the file size
// limit then leaves the old file whole. A file system that cannot say goes
// on without.
DosError MakeRoom(int target, off_t size) {
  struct stat old {};
  if (fstat(target, &old) != 0 || size <= old.st_size) return kNoError;
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(size) > limit.rlim_cur) {
    return kDiskFull;
  }
  if (fallocate(target, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
    return kDiskFull;
  return kNoError;
}

// The new bytes over the old file, its size cut to theirs, and flushed.
DosError CopyInPlace(int fresh, int target) {
  sigset_t every;
  sigset_t before;
  sigfillset(&every);
  pthread_sigmask(SIG_BLOCK, &every, &before);
  DosError result = kNoError;
  struct stat status {};
  if (fstat(fresh, &status) != 0) result = kReadFault;
  if (result == kNoError) result = MakeRoom(target, status.st_size);
  char buffer[65536];
  for (off_t at = 0; result == kNoError && at < status.st_size;) {
    const ssize_t got = pread(fresh, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      result = kReadFault;
      break;
    }
    for (ssize_t done = 0; result == kNoError && done < got;) {
      const ssize_t put = pwrite(target, buffer + done, static_cast<std::size_t>(got - done), at + done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) result = WriteError(put < 0 ? errno : ENOSPC);
      if (put > 0) done += put;
    }
    at += got;
  }
  if (result == kNoError && (ftruncate(target, status.st_size) != 0 || fsync(target) != 0)) result = WriteError(errno);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return result;
}

// The new file, flushed, renamed over the target, and the folder flushed.
DosError RenameOver(int fresh, Replacement& done) {
  if (fsync(fresh) != 0) return WriteError(errno);
  if (rename(done.beside.c_str(), done.target.c_str()) != 0) return DosErrorFromHost(errno);
  done.beside.clear();  // nothing of it is left to remove
  const int folder = open(HostParent(done.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return kNoError;  // renamed all the same; nothing to flush it by
  const bool flushed = fsync(folder) == 0 || errno == EINVAL;
  close(folder);
  return flushed ? kNoError : kWriteFault;
}

void Forget(Replacement& replacement) {
  if (!replacement.beside.empty()) unlink(replacement.beside.c_str());
  if (replacement.targetDescriptor >= 0) close(replacement.targetDescriptor);
  replacement = Replacement{};
}

}  // namespace

DosError StartReplacement(std::string_view dosPath, std::string_view spareDirectory, FileHandle& handle) {
  if (Current.active) DropReplacement(Current.handle);
  DosPath path;
  if (DosError error = CanonicalizePath(dosPath, path); error != kNoError) return error;
  if (path.components.empty()) return kAccessDenied;  // a drive root
  const DriveInfo* drive = FindDrive(path.drive);
  if (drive == nullptr || drive->readOnly) return kAccessDenied;
  ResolvedPath resolved;
  if (DosError error = ResolvePath(path, resolved); error != kNoError) return error;
  HostEntryDetails details;
  if (DosError error = ReadHostEntry(resolved.hostPath, details); error != kNoError) return error;
  if ((details.attribute & (kAttrDirectory | kAttrReadOnly)) != 0) return kAccessDenied;
  Replacement next;
  struct stat old {};
  if (!RealHostPath(resolved.hostPath, next.target) || stat(next.target.c_str(), &old) != 0)
    return DosErrorFromHost(errno);
  if (!S_ISREG(old.st_mode)) return kAccessDenied;
  int fresh = OpenBeside(next, old);
  if (fresh < 0) {
    next.targetDescriptor = open(next.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (next.targetDescriptor < 0) return DosErrorFromHost(errno);
    fresh = OpenSpare(spareDirectory);
    if (fresh < 0) {
      const DosError error = DosErrorFromHost(errno);
      Forget(next);
      return error;
    }
  }
  if (!AdoptDescriptor(fresh, handle)) {
    Forget(next);
    return kTooManyOpenFiles;
  }
  next.active = true;
  next.handle = handle;
  Current = next;
  return kNoError;
}

DosError FinishReplacement(FileHandle handle) {
  if (!Current.active || Current.handle != handle) return kInvalidHandle;
  const int fresh = HostDescriptorOf(handle);
  const DosError result =
      Current.beside.empty() ? CopyInPlace(fresh, Current.targetDescriptor) : RenameOver(fresh, Current);
  CloseFile(handle);
  Forget(Current);
  NoteEntryChanged();
  return result;
}

DosError OpenHostFile(const std::string& hostPath, bool fresh, FileHandle& handle) {
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (fresh ? O_CREAT | O_TRUNC : 0);
  const int descriptor = open(hostPath.c_str(), flags, 0600);
  if (descriptor < 0) return DosErrorFromHost(errno);
  return AdoptDescriptor(descriptor, handle) ? kNoError : kTooManyOpenFiles;
}

void DropReplacement(FileHandle handle) {
  if (!Current.active || Current.handle != handle) return;
  CloseFile(handle);
  Forget(Current);
}

}  // namespace platform::file_system
