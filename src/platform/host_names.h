// DOS paths to host paths and back.
//
// DOS sees 8.3 names in upper case. A host name that is not a valid 8.3 name
// is shown under a deterministic alias (BASENA~1.EXT) unique in its directory;
// a DOS component finds its host entry by alias or by name without regard to
// case. Host names beginning with "." are not shown. A symbolic link is shown
// as its target when that lies on the same drive, otherwise not at all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_types.h"

namespace platform {

// A DOS path made absolute and canonical: "C:\DIR\NAME" (upper case, "." and
// ".." resolved, never above the root). Wildcards stay as they are.
struct DosPath {
  char drive = 0;               // 'A' .. 'Z'
  std::vector<std::string> components;  // upper case, possibly with wildcards
  std::string Text() const;     // "C:\" or "C:\A\B"
};

// Makes a DOS path absolute against the current drive and its current
// directory. kInvalidDrive for an unmapped drive, kPathNotFound for a path
// DOS could not hold (over 79 characters, empty component).
DosError CanonicalizePath(std::string_view dosPath, DosPath& canonical);

// The host path of an existing entry (kFileNotFound for a missing last
// component, kPathNotFound for a missing directory on the way).
DosError ResolveExisting(const DosPath& path, std::string& hostPath);
// The host directory of the path's parent, and the host name to use for the
// last component: the existing entry's name, or the component upper-cased
// and cut to 8.3 when no entry matches. `exists` tells which.
DosError ResolveForCreate(const DosPath& path, std::string& hostParent, std::string& hostName, bool& exists);

// The DOS form of an absolute host path on a mapped drive ("C:\SRV\BBS");
// false when it lies on no drive or cannot be shown within 79 characters.
bool HostToDos(const std::string& hostPath, std::string& dosPath);

// One entry of a host directory as DOS shows it.
struct DirectoryEntry {
  std::string hostName;  // the name on the host
  std::string dosName;   // the 8.3 name or alias, upper case
};

// The shown entries of a host directory, sorted by DOS name (byte order),
// without "." and "..". Read once and kept while the directory is unchanged.
DosError ListHostDirectory(const std::string& hostDirectory, std::vector<DirectoryEntry>& entries);

// Pure name rules, for tests and the layer itself.
bool IsValidShortName(std::string_view hostName);       // shown as it is (upper-cased)
std::string ShortNameForCreate(std::string_view name);  // upper case, cut to 8.3
std::string AliasBase(std::string_view hostName);       // "BASENA" + extension part, before ~N

}  // namespace platform
