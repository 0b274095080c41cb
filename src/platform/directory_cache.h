// Host directory listings as DOS shows them, read once per directory.
//
// A listing is kept while the directory's device, inode, modification and
// change times (nanoseconds) stay the same. A directory read within one
// tick of the file system's clock after its last change (50 ms; two seconds
// where the times are whole seconds, as on FAT) is read again on its next
// use, since a change within that tick leaves its times alone. The layer's
// own changes drop the listing at once. Entries are sorted by DOS name, with
// indexes by host name and by upper-cased host name, so every lookup is a
// binary search.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_types.h"
#include "platform/host_names.h"

namespace platform {

struct DirectoryListing {
  std::vector<DirectoryEntry> entries;      // by DOS name
  std::vector<std::uint32_t> byHostName;    // indexes, by host name
  std::vector<std::uint32_t> byUpperName;   // indexes, by upper-cased host name, then host name
  std::vector<std::string> upperHostNames;  // per entry
};

using ListingPointer = std::shared_ptr<const DirectoryListing>;

// The listing of a host directory on the drive with host root `driveRoot`
// (links leading out of it, or back to a directory holding them, are not
// shown).
DosError ReadListing(const std::string& hostDirectory, const std::string& driveRoot, ListingPointer& listing);
// The listing of these shown host names (aliases given), without the host.
DirectoryListing BuildListing(std::vector<std::string> hostNames);

// The entry a DOS component names: the shown DOS name first, then a host
// name equal to it without regard to case, then the same for the
// component cut to 8.3 ("LONGFILENAME.TEXT" finds LONGFILE.TEX); nullptr
// when none.
const DirectoryEntry* FindByDosComponent(const DirectoryListing& listing, std::string_view component);
// The entry with exactly this host name, or nullptr.
const DirectoryEntry* FindByHostName(const DirectoryListing& listing, std::string_view hostName);

// The host directory a DOS directory path names, with its listing, in one
// walk (kPathNotFound when it is missing or not a directory).
DosError ResolveDirectoryListing(const DosPath& path, ResolvedPath& resolved, ListingPointer& listing);

// Drops what is kept of a host directory (after the layer changed it).
void ForgetDirectory(const std::string& hostDirectory);

}  // namespace platform
