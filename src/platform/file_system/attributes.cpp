#include "platform/file_system/attributes.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/file_system/directory_cache.h"
#include "platform/file_system/drives.h"
#include "platform/file_system/host_errors.h"
#include "platform/file_system/host_names.h"
#include "platform/process/clock.h"

namespace platform::file_system {

namespace {

constexpr const char* kAttributeName = "user.DOSATTRIB";
constexpr std::uint8_t kKeptBits = kAttrHidden | kAttrSystem | kAttrArchive;
constexpr std::uint8_t kSettableBits = kAttrReadOnly | kKeptBits;

// The bits kept in the extended attribute, or -1 when there is none.
int KeptAttributes(const std::string& hostPath) {
  char text[32] = {};
  ssize_t length = getxattr(hostPath.c_str(), kAttributeName, text, sizeof text - 1);
  if (length <= 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return -1;
  text[length] = '\0';
  return static_cast<int>(std::strtoul(text + 2, nullptr, 16) & 0xFF);
}

std::uint8_t AttributesOf(const EntryStatus& status) {
  bool directory = S_ISDIR(status.mode);
  std::uint8_t attributes = 0;
  if (status.dosBits < 0) {
    attributes = directory ? 0 : kAttrArchive;
  } else {
    attributes = static_cast<std::uint8_t>(status.dosBits & (directory ? kSettableBits : kKeptBits));
  }
  if (directory) return static_cast<std::uint8_t>(attributes | kAttrDirectory);
  if ((status.mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  return attributes;
}

DosBitsMemory Memory;

// The DOS bits of a plain file looked at by a listing run's pass, from the
// memory when it holds them for the file as it is, else from the host
// (and given to the memory once they have settled).
int DosBitsOfListedFile(const std::string& hostPath, const EntryStatus& status, std::int64_t lookedAt) {
  int bits = -1;
  if (Memory.find(hostPath, status.device, status.inode, status.changed, bits)) return bits;
  bits = KeptAttributes(hostPath);
  if (LookSettlesDosBits(status, lookedAt)) Memory.keep(hostPath, status.device, status.inode, status.changed, bits);
  return bits;
}

// A look at the entry, the kept DOS bits used where they cannot have
// changed.
DosError LookAtEntry(const std::string& hostPath, EntryStatus& status) {
  const std::int64_t lookedAt = WalkClock();
  struct stat host {};
  if (stat(hostPath.c_str(), &host) != 0) return DosErrorFromHost(errno);
  status = StatusOfHost(host);
  if (!FindSettledDosBits(hostPath, status, status.dosBits)) {
    const bool listed = Memory.find != nullptr && S_ISREG(host.st_mode) && TrustedChangeMark() != 0;
    status.dosBits = listed ? DosBitsOfListedFile(hostPath, status, lookedAt) : KeptAttributes(hostPath);
  }
  KeepEntryStatus(hostPath, status, lookedAt);
  return kNoError;
}

// `mode` is the entry's mode now, and after the change.
DosError ChangeWriteBits(const std::string& hostPath, mode_t& mode, bool readOnly) {
  mode_t wanted = readOnly ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  if (wanted == mode) return kNoError;
  if (chmod(hostPath.c_str(), wanted) != 0) return DosErrorFromHost(errno);
  mode = wanted;
  return kNoError;
}

}  // namespace

void UseDosBitsMemory(const DosBitsMemory& memory) {
  Memory = memory.find != nullptr && memory.keep != nullptr ? memory : DosBitsMemory{};
}

DosError ReadHostEntry(const std::string& hostPath, HostEntryDetails& details) {
  EntryStatus status;
  if (!FindFreshStatus(hostPath, status)) {
    if (DosError error = LookAtEntry(hostPath, status); error != kNoError) return error;
  }
  details.attribute = AttributesOf(status);
  details.dateTime = process::PackDateTime(static_cast<std::time_t>(status.modifiedSeconds));
  details.size = S_ISDIR(status.mode) ? 0 : status.size;
  return kNoError;
}

DosError SetHostAttributes(const std::string& hostPath, std::uint8_t attributes) {
  // Whatever it changes shows at the next look.
  NoteEntryChanged();
  struct stat status {};
  if (stat(hostPath.c_str(), &status) != 0) return DosErrorFromHost(errno);
  bool directory = S_ISDIR(status.st_mode);
  bool readOnly = (attributes & kAttrReadOnly) != 0;
  // The owner may change the extended attribute only while the file is
  // writable: lift read-only first (also when it stays), set it last.
  const mode_t before = status.st_mode & 07777;
  mode_t mode = before;
  if (!directory && ((mode & S_IWUSR) == 0 || !readOnly)) {
    if (DosError error = ChangeWriteBits(hostPath, mode, false); error != kNoError) return error;
  }
  char text[8];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(attributes & kSettableBits));
  DosError error = kNoError;
  if (setxattr(hostPath.c_str(), kAttributeName, text, std::char_traits<char>::length(text), 0) != 0) {
    // Without extended attributes only read-only (of a file) and archive
    // can be set.
    if (errno != ENOTSUP) {
      error = DosErrorFromHost(errno);
    } else if ((attributes & (kAttrHidden | kAttrSystem)) != 0 || (directory && readOnly)) {
      error = kAccessDenied;
    }
  }
  if (error != kNoError) {
    // A refused change leaves the file as it was.
    if (mode != before) chmod(hostPath.c_str(), before);
    return error;
  }
  if (!directory && readOnly) return ChangeWriteBits(hostPath, mode, true);
  return kNoError;
}

void ClearHostAttributes(const std::string& hostPath) {
  removexattr(hostPath.c_str(), kAttributeName);
  NoteEntryChanged();
}

DosError GetFileAttributes(std::string_view dosPath, std::uint8_t& attributes) {
  DosPath path;
  if (DosError error = CanonicalizePath(dosPath, path); error != kNoError) return error;
  if (path.components.empty()) return kPathNotFound;
  std::string hostPath;
  if (DosError error = ResolveExisting(path, hostPath); error != kNoError) return error;
  HostEntryDetails details;
  if (DosError error = ReadHostEntry(hostPath, details); error != kNoError) return error;
  attributes = details.attribute;
  return kNoError;
}

DosError SetFileAttributes(std::string_view dosPath, std::uint8_t attributes) {
  DosPath path;
  if (DosError error = CanonicalizePath(dosPath, path); error != kNoError) return error;
  if (path.components.empty()) return kPathNotFound;
  std::string hostPath;
  if (DosError error = ResolveExisting(path, hostPath); error != kNoError) return error;
  if ((attributes & ~kSettableBits) != 0) return kAccessDenied;
  if (FindDrive(path.drive)->readOnly) return kAccessDenied;
  const DosError error = SetHostAttributes(hostPath, attributes);
  // A directory's own times change with its attributes.
  NoteDirectoryTouched(hostPath);
  return error;
}

}  // namespace platform::file_system
