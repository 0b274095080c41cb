// File attributes (INT 21h function 43h).
//
// Read-only is the host entry's owner write bit; hidden, system and archive
// live in the extended attribute user.DOSATTRIB ("0x22") where the file
// system has one. Without it every file has the archive bit and hidden or
// system can be neither read nor set.
//
// A directory's read-only bit lives in user.DOSATTRIB alone: DOS never
// refuses to create files in a read-only directory, so its host
// permissions are left as they are. A drive marked read-only refuses every
// change. The root directory of a drive has no attributes (kPathNotFound),
// as with DOS.
//
// A host entry's stat and DOS bits come from what the directory cache
// keeps of it, where that may still be used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_types.h"

namespace platform::file_system {

// Subfunction 00h.
DosError GetFileAttributes(std::string_view dosPath, std::uint8_t& attributes);
// Subfunction 01h. The directory and volume-label bits cannot be set
// (kAccessDenied); hidden or system without extended attributes fail too.
DosError SetFileAttributes(std::string_view dosPath, std::uint8_t attributes);

// The layer's own view of a host entry (links followed).
struct HostEntryDetails {
  std::uint8_t attribute = 0;
  PackedDateTime dateTime = 0;
  std::int64_t size = 0;  // 0 for a directory
};
DosError ReadHostEntry(const std::string& hostPath, HostEntryDetails& details);
// Sets the read-only, hidden, system and archive bits of a host entry.
DosError SetHostAttributes(const std::string& hostPath, std::uint8_t attributes);
// Removes the kept hidden, system and archive bits (a file created anew).
void ClearHostAttributes(const std::string& hostPath);

// Where the DOS bits of plain files may be kept from one run to the next,
// under the file's host path, device, inode and change time (a change of
// the bits moves the change time). `find` gives the bits kept for the file
// as it is now, when there are any; `keep` is given bits read a tick or
// more after the file's last change. Only a listing run's pass over its
// area (TrustLooksWhileNothingChanges) asks; a file not found there has its
// bits read from the host.
struct DosBitsMemory {
  bool (*find)(const std::string& hostPath, std::uint64_t device, std::uint64_t inode, std::int64_t changed,
               int& dosBits) = nullptr;
  void (*keep)(const std::string& hostPath, std::uint64_t device, std::uint64_t inode, std::int64_t changed,
               int dosBits) = nullptr;
};
void UseDosBitsMemory(const DosBitsMemory& memory);

}  // namespace platform::file_system
