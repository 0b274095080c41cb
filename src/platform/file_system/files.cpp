// Handles, the file calls and the directory calls.
#include "platform/file_system/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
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

// Handles 0 to 4 are DOS's standard devices; the program's files get 5 on.
constexpr FileHandle kFirstHandle = 5;
// Gives the handles 5 to 39.
constexpr std::size_t kHandleCount = 35;

std::array<int, kHandleCount>& HandleTable() {
  static std::array<int, kHandleCount> table = [] {
    std::array<int, kHandleCount> fresh;
    // Free slots hold -1, because 0 is a valid host descriptor and a zero-filled table would look
    // fully taken.
    fresh.fill(-1);
    return fresh;
  }();
  return table;
}

// Handles that may have changed their file: its kept status goes at
// each write and at the close.
struct WrittenHandle {
  bool written = false;
  bool known = false;  // the file's device and inode below
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};
std::array<WrittenHandle, kHandleCount>& WrittenHandles() {
  static std::array<WrittenHandle, kHandleCount> written{};
  return written;
}

void NoteWritten(const WrittenHandle& handle) {
  if (handle.known) {
    NoteFileWritten(handle.device, handle.inode);
  } else {
    NoteEntryChanged();
  }
}

WrittenHandle WrittenHandleOf(int descriptor, bool writable) {
  WrittenHandle handle;
  handle.written = writable;
  struct stat status {};
  if (writable && fstat(descriptor, &status) == 0) {
    handle.known = true;
    handle.device = status.st_dev;
    handle.inode = status.st_ino;
  }
  return handle;
}

// Handle 5 is slot 0 and handle 39 is slot 34. Handles outside that range, the standard devices
// among them, and closed ones both give -1, so callers need just one test.
int DescriptorOf(FileHandle handle) {
  if (handle < kFirstHandle || handle >= kFirstHandle + kHandleCount) return -1;
  return HandleTable()[handle - kFirstHandle];
}

// A free handle for the descriptor, or false (the descriptor is closed).
bool TakeHandle(int descriptor, FileHandle& handle, bool writable = false) {
  const WrittenHandle written = WrittenHandleOf(descriptor, writable);
  if (writable) NoteWritten(written);
  for (std::size_t i = 0; i < kHandleCount; ++i) {
    if (HandleTable()[i] < 0) {
      HandleTable()[i] = descriptor;
      WrittenHandles()[i] = written;
      handle = static_cast<FileHandle>(kFirstHandle + i);
      return true;
    }
  }
  close(descriptor);
  return false;
}

// Asked before the host file is opened, so that a create with no handle left fails before it has
// truncated or made anything.
bool HandlesLeft() {
  for (int descriptor : HandleTable()) {
    if (descriptor < 0) return true;
  }
  return false;
}

// An unmapped letter counts as read-only, so a change is refused when the drive is not found.
bool DriveIsReadOnly(char letter) {
  const DriveInfo* drive = FindDrive(letter);
  return drive == nullptr || drive->readOnly;
}

// Opens without waiting on a pipe or device and keeps only regular files.
// A read of a regular file never waits on O_NONBLOCK: a handle open for
// reading keeps it; one for writing drops it.
DosError OpenRegular(const std::string& hostPath, int flags, int& descriptor) {
  descriptor = open(hostPath.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (descriptor < 0) return DosErrorFromHost(errno);
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(descriptor);
    return kAccessDenied;
  }
  if ((flags & O_ACCMODE) != O_RDONLY) fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  return kNoError;
}

// The existing entry a DOS path names, with its details.
struct ExistingEntry {
  DosPath path;
  ResolvedPath resolved;
  HostEntryDetails details;
};

// Goes from the DOS text to a canonical path, then to the host path, then to the attributes, and
// stops at the first error. Some callers turn that error into the one their own DOS call gives.
DosError FindEntry(std::string_view dosPath, ExistingEntry& entry) {
  if (DosError error = CanonicalizePath(dosPath, entry.path); error != kNoError) return error;
  if (entry.path.components.empty()) return kAccessDenied;  // a drive root
  if (DosError error = ResolvePath(entry.path, entry.resolved); error != kNoError) return error;
  return ReadHostEntry(entry.resolved.hostPath, entry.details);
}

// Where a DOS path makes a new entry, or finds the one it names.
struct CreatePlace {
  DosPath path;
  std::string parent;  // host directory
  std::string name;    // host name
  bool exists = false;
};

// The read-only test comes last, so a path that is wrong reports its own error even on a read-only
// drive.
DosError FindCreatePlace(std::string_view dosPath, CreatePlace& place) {
  if (DosError error = CanonicalizePath(dosPath, place.path); error != kNoError) return error;
  if (DosError error = ResolveForCreate(place.path, place.parent, place.name, place.exists); error != kNoError) {
    return error;
  }
  return DriveIsReadOnly(place.path.drive) ? kAccessDenied : kNoError;
}

// Compares device and inode instead of path text, so a directory is recognised even when two
// drives reach it by different host paths. A current directory that no longer exists on the host
// is passed over.
bool IsCurrentDirectoryOfAnyDrive(const std::string& hostPath) {
  struct stat target {};
  if (stat(hostPath.c_str(), &target) != 0) return false;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const DriveDirectory* current = CurrentDirectoryOf(letter);
    struct stat status {};
    if (current != nullptr && stat(current->hostPath.c_str(), &status) == 0 && status.st_dev == target.st_dev &&
        status.st_ino == target.st_ino) {
      return true;
    }
  }
  return false;
}

}  // namespace

// The handle table keeps ownership: a descriptor closed behind its back would leave the handle
// pointing at a number the host may give to another file.
int HostDescriptorOf(FileHandle handle) {
  return DescriptorOf(handle);
}

bool AdoptDescriptor(int descriptor, FileHandle& handle) {
  return TakeHandle(descriptor, handle, true);
}

DosError OpenFile(std::string_view dosPath, AccessMode mode, FileHandle& handle) {
  ExistingEntry entry;
  if (DosError error = FindEntry(dosPath, entry); error != kNoError) return error;
  const std::uint8_t attribute = entry.details.attribute;
  if ((attribute & kAttrDirectory) != 0) return kAccessDenied;
  // Either the drive or the file's own attribute is enough to refuse writing; reading is affected
  // by neither.
  if (mode != AccessMode::Read && (DriveIsReadOnly(entry.path.drive) || (attribute & kAttrReadOnly) != 0)) {
    return kAccessDenied;
  }
  if (!HandlesLeft()) return kTooManyOpenFiles;
  int flags = mode == AccessMode::Read ? O_RDONLY : mode == AccessMode::Write ? O_WRONLY : O_RDWR;
  int descriptor = -1;
  if (DosError error = OpenRegular(entry.resolved.hostPath, flags, descriptor); error != kNoError) return error;
  return TakeHandle(descriptor, handle, mode != AccessMode::Read) ? kNoError : kTooManyOpenFiles;
}

// Reads only. FindEntry has accepted the path by now, but O_NOFOLLOW makes the host refuse to open
// it when its last component is a link.
DosError OpenFileWithoutLinks(std::string_view dosPath, FileHandle& handle) {
  ExistingEntry entry;
  if (DosError error = FindEntry(dosPath, entry); error != kNoError) return error;
  if (!HandlesLeft()) return kTooManyOpenFiles;
  int descriptor = -1;
  if (DosError error = OpenRegular(entry.resolved.hostPath, O_RDONLY | O_NOFOLLOW, descriptor); error != kNoError) {
    return error == kPathNotFound ? kAccessDenied : error;  // ELOOP: a link
  }
  return TakeHandle(descriptor, handle) ? kNoError : kTooManyOpenFiles;
}

namespace {

// Shared by CreateFile and CreateNewFile; `onlyNew` decides whether an existing file is emptied or
// refused with kFileExists. The refusals that can be foreseen come before the open, because the
// open itself truncates.
DosError Create(std::string_view dosPath, std::uint8_t attributes, bool onlyNew, FileHandle& handle) {
  CreatePlace place;
  if (DosError error = FindCreatePlace(dosPath, place); error != kNoError) return error;
  if ((attributes & (kAttrDirectory | kAttrVolumeLabel)) != 0) return kAccessDenied;
  const bool exists = place.exists;
  if (exists && onlyNew) return kFileExists;
  std::string hostPath = JoinHostPath(place.parent, place.name);
  if (exists) {
    HostEntryDetails details;
    if (DosError error = ReadHostEntry(hostPath, details); error != kNoError) return error;
    // Directories and read-only files are not truncated, and nothing on the host has changed up to
    // here.
    if ((details.attribute & (kAttrDirectory | kAttrReadOnly)) != 0) return kAccessDenied;
  }
  if (!HandlesLeft()) return kTooManyOpenFiles;
  int descriptor = -1;
  // A new name must be new on the host too: a link that is not shown (it
  // leads off the drive) is never followed by a create.
  DosError error = OpenRegular(hostPath, exists ? O_RDWR | O_CREAT | O_TRUNC : O_RDWR | O_CREAT | O_EXCL, descriptor);
  // Saved at once, because ForgetDirectory below may change errno.
  const int openError = errno;
  if (error != kNoError) {
    // A failed open can mean that the host directory changed since its listing was kept, for
    // example that the name has appeared meanwhile; dropping the listing makes the next call look
    // afresh.
    ForgetDirectory(place.parent);
    // The name was missing from the view but present on the host. A caller who insisted on a new
    // file is told that it exists; CreateFile passes on the access error.
    if (onlyNew && error == kAccessDenied && openError == EEXIST) return kFileExists;
    return error;
  }
  if (!exists) NoteEntryAdded(place.parent, place.name);
  // A file created anew carries the attributes asked for, archive added.
  if (exists) ClearHostAttributes(hostPath);
  // Applied after the open, so a file created as read-only can still be written through the handle
  // that created it.
  if ((attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem)) != 0) {
    SetHostAttributes(hostPath, static_cast<std::uint8_t>(attributes | kAttrArchive));
  }
  return TakeHandle(descriptor, handle, true) ? kNoError : kTooManyOpenFiles;
}

}  // namespace

// True only when handle and path lead to the same device and inode. A handle opened before
// ReplaceFromBeside put a new file at the path gives false, although the name is the same. Any
// step that fails also gives false.
bool IsFileAtPath(FileHandle handle, std::string_view dosPath) {
  ExistingEntry entry;
  struct stat open {};
  struct stat named {};
  const int descriptor = DescriptorOf(handle);
  return descriptor >= 0 && fstat(descriptor, &open) == 0 && FindEntry(dosPath, entry) == kNoError &&
         stat(entry.resolved.hostPath.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

DosError CreateFile(std::string_view dosPath, std::uint8_t attributes, FileHandle& handle) {
  return Create(dosPath, attributes, false, handle);
}

DosError CreateNewFile(std::string_view dosPath, std::uint8_t attributes, FileHandle& handle) {
  return Create(dosPath, attributes, true, handle);
}

// Repeats the host read until `count` is reached or the file ends, since one read may deliver
// less. Asking for 100 bytes with 30 left gives kNoError and bytesRead 30; a short count, not an
// error, marks the end.
DosError ReadFile(FileHandle handle, void* buffer, std::uint32_t count, std::uint32_t& bytesRead) {
  bytesRead = 0;
  int descriptor = DescriptorOf(handle);
  if (descriptor < 0) return kInvalidHandle;
  auto* bytes = static_cast<char*>(buffer);
  while (bytesRead < count) {
    ssize_t got = read(descriptor, bytes + bytesRead, count - bytesRead);
    if (got < 0 && errno == EINTR) continue;
    // The handle was found open above, so EBADF here means that it was opened for writing only.
    // bytesRead keeps what arrived before the error.
    if (got < 0) return errno == EBADF ? kAccessDenied : kReadFault;
    if (got == 0) break;
    bytesRead += static_cast<std::uint32_t>(got);
  }
  return kNoError;
}

DosError WriteFile(FileHandle handle, const void* data, std::uint32_t count, std::uint32_t& bytesWritten) {
  bytesWritten = 0;
  int descriptor = DescriptorOf(handle);
  if (descriptor < 0) return kInvalidHandle;
  NoteWritten(WrittenHandles()[handle - kFirstHandle]);  // its size and time
  if (count == 0) {
    off_t position = lseek(descriptor, 0, SEEK_CUR);
    if (position < 0 || ftruncate(descriptor, position) != 0) return errno == EINVAL ? kAccessDenied : kWriteFault;
    return kNoError;
  }
  const auto* bytes = static_cast<const char*>(data);
  while (bytesWritten < count) {
    ssize_t put = write(descriptor, bytes + bytesWritten, count - bytesWritten);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) return kDiskFull;
      return errno == EBADF ? kAccessDenied : kWriteFault;
    }
    bytesWritten += static_cast<std::uint32_t>(put);
  }
  return kNoError;
}

// A position past the end is allowed and does not lengthen the file by itself; a write there does.
// `position` is set only on success.
DosError SeekFile(FileHandle handle, std::int64_t offset, SeekOrigin origin, std::int64_t& position) {
  int descriptor = DescriptorOf(handle);
  if (descriptor < 0) return kInvalidHandle;
  int whence = origin == SeekOrigin::Start ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  off_t result = lseek(descriptor, static_cast<off_t>(offset), whence);
  if (result < 0) return kInvalidFunction;  // before the start of the file
  position = result;
  return kNoError;
}

DosError GetFileSize(FileHandle handle, std::int64_t& size) {
  int descriptor = DescriptorOf(handle);
  if (descriptor < 0) return kInvalidHandle;
  struct stat status {};
  // Asks the descriptor, so the size includes what was written through other handles, and the file
  // position does not move.
  if (fstat(descriptor, &status) != 0) return kInvalidHandle;
  size = status.st_size;
  return kNoError;
}

DosError CloseFile(FileHandle handle) {
  int descriptor = DescriptorOf(handle);
  if (descriptor < 0) return kInvalidHandle;
  HandleTable()[handle - kFirstHandle] = -1;
  if (WrittenHandles()[handle - kFirstHandle].written) NoteWritten(WrittenHandles()[handle - kFirstHandle]);
  // A failing close (a delayed write error) still frees the handle.
  return close(descriptor) == 0 || errno == EINTR ? kNoError : kWriteFault;
}

DosError DeleteFile(std::string_view dosPath) {
  ExistingEntry entry;
  if (DosError error = FindEntry(dosPath, entry); error != kNoError) {
    // FindEntry answers kAccessDenied for a drive root; as there is no file of that name to
    // delete, it is reported as not found.
    return error == kAccessDenied ? kFileNotFound : error;
  }
  if ((entry.details.attribute & (kAttrDirectory | kAttrReadOnly)) != 0 || DriveIsReadOnly(entry.path.drive)) {
    return kAccessDenied;
  }
  const std::string& hostPath = entry.resolved.hostPath;
  if (unlink(hostPath.c_str()) != 0) {
    // Kept for the return below, as in Create. The parent's listing is dropped because the failure
    // may come from a change on the host that it does not know of.
    const int unlinkError = errno;
    ForgetDirectory(HostParent(hostPath));
    return DosErrorFromHost(unlinkError);
  }
  // Only the one name is taken out of the kept listing, so deleting many files does not need the
  // directory read again each time.
  NoteEntryRemoved(HostParent(hostPath), HostBaseName(hostPath));
  return kNoError;
}

DosError MakeDirectory(std::string_view dosPath) {
  CreatePlace place;
  if (DosError error = FindCreatePlace(dosPath, place); error != kNoError) return error;
  // Applies to a file of that name as much as to a directory.
  if (place.exists) return kAccessDenied;
  if (mkdir(JoinHostPath(place.parent, place.name).c_str(), 0777) != 0) {
    const int mkdirError = errno;
    ForgetDirectory(place.parent);
    return DosErrorFromHost(mkdirError);
  }
  NoteEntryAdded(place.parent, place.name);
  return kNoError;
}

DosError RemoveDirectory(std::string_view dosPath) {
  ExistingEntry entry;
  if (DosError error = FindEntry(dosPath, entry); error != kNoError) {
    // DOS reports a missing directory as a bad path, and a plain file gets the same answer below.
    return error == kFileNotFound ? kPathNotFound : error;
  }
  const std::string& hostPath = entry.resolved.hostPath;
  if ((entry.details.attribute & kAttrDirectory) == 0) return kPathNotFound;
  // Checked for every mapped drive, not just the current one, and ahead of the read-only test, so
  // this error is the one reported when both apply.
  if (IsCurrentDirectoryOfAnyDrive(hostPath)) return kRemoveCurrentDirectory;
  if (DriveIsReadOnly(entry.path.drive)) return kAccessDenied;
  const int result = rmdir(hostPath.c_str());
  const int rmdirError = errno;
  // The directory's own listing goes whatever the result. The parent's is dropped only on failure;
  // on success it merely loses this entry.
  ForgetDirectory(hostPath);
  if (result != 0) {
    ForgetDirectory(HostParent(hostPath));
    return DosErrorFromHost(rmdirError);
  }
  NoteEntryRemoved(HostParent(hostPath), HostBaseName(hostPath));
  return kNoError;
}

DosError ChangeDirectory(std::string_view dosPath) {
  DosPath path;
  if (DosError error = CanonicalizePath(dosPath, path); error != kNoError) return error;
  ResolvedPath resolved;
  if (DosError error = ResolveDirectory(path, resolved); error != kNoError) return error;
  // The length is measured on the path as DOS shows it, built from the resolved names, since that
  // is what GetCurrentDirectory will hand out later, not the text the caller passed.
  DosPath shown{path.drive, resolved.dosComponents};
  if (shown.Text().size() > kMaxDosPathLength) return kPathNotFound;
  DriveDirectory directory{resolved.dosComponents, resolved.hostPath};
  if (path.drive == SelectedDriveLetter()) {
    // The host follows the current drive: its change of directory is the
    // test whether the directory may be entered.
    if (chdir(resolved.hostPath.c_str()) != 0) return kPathNotFound;
    // `true` says that the host has already moved, which saves a second chdir.
    SetCurrentDirectoryOf(path.drive, directory, true);
    return kNoError;
  }
  // For another drive the working directory must stay where it is, so the right to enter is only
  // asked for; the real chdir follows when SelectDrive makes that drive current.
  if (access(resolved.hostPath.c_str(), X_OK) != 0) return kPathNotFound;
  SetCurrentDirectoryOf(path.drive, directory);
  return kNoError;
}

}  // namespace platform::file_system
