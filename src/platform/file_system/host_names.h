// DOS paths to host paths and back.
//
// DOS sees 8.3 names in upper case. A host name that is not a valid 8.3 name
// is shown under a deterministic alias (BASENA~1.EXT) unique in its directory;
// a DOS component finds its host entry by alias or by name without regard to
// case. Host names beginning with "." are not shown. A symbolic link is shown
// as its target when that lies on the same drive, otherwise not at all; nor
// is a link to the directory that holds it or one above it, which would
// make the tree endless.
//
// Aliases: host names are taken in byte order; valid 8.3 names claim their
// upper-case form first (of two names differing only in case, the first in
// byte order keeps it), then each other name takes BASENA~N.EXT with the
// smallest N free in its directory. The base is the name before the last dot
// with every character DOS does not allow in a name (blanks, dots, non-ASCII
// bytes and the rest) removed, upper case, cut so that base and "~N" fill at
// most 8 characters ("_" when nothing is left); the extension is the first
// three allowed characters after the last dot. A DOS component finds the
// entry shown under that name first, then a host name equal to it without
// regard to case, so a name created with blanks opens by that name; a
// component longer than 8.3 then looks the same way by its 8.3 cut, so a
// name opens by the long form it was created with.
//
// A created name is upper-cased and cut to 8.3 (8 characters up to the first
// dot, 3 after it, trailing blanks dropped); blanks inside are kept, as DOS's
// handle calls keep them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_types.h"

namespace platform::file_system {

// The longest DOS path the program holds ("C:\" and all).
inline constexpr std::size_t kMaxDosPathLength = 79;

// A DOS path made absolute and canonical: "C:\DIR\NAME" (upper case, "." and
// ".." resolved, never above the root). Wildcards stay as they are.
struct DosPath {
  char drive = 0;                       // 'A' .. 'Z'
  std::vector<std::string> components;  // upper case, possibly with wildcards
  std::string Text() const;             // "C:\" or "C:\A\B"
};

// Makes a DOS path absolute against the current drive and its current
// directory. kInvalidDrive for an unmapped drive, kPathNotFound for a path
// DOS could not hold (over 79 characters, empty component).
DosError CanonicalizePath(std::string_view dosPath, DosPath& canonical);

// The host path of an existing entry (kFileNotFound for a missing last
// component, kPathNotFound for a missing directory on the way).
DosError ResolveExisting(const DosPath& path, std::string& hostPath);
// The host directory of the path's parent, and the host name to use for the
// last component: the existing entry's name (found by the component or by
// its 8.3 cut), or the component upper-cased and cut to 8.3 when no entry
// matches. `exists` tells which. A leaf holding a wildcard or a character
// DOS refuses in a name is kPathNotFound; the root itself kAccessDenied.
DosError ResolveForCreate(const DosPath& path, std::string& hostParent, std::string& hostName, bool& exists);

// The DOS form of an absolute host path on a mapped drive ("C:\SRV\BBS");
// false when it lies on no drive or cannot be shown within 79 characters.
bool HostToDos(const std::string& hostPath, std::string& dosPath);

// One entry of a host directory as DOS shows it.
struct DirectoryEntry {
  std::string hostName;  // the name on the host
  std::string dosName;   // the 8.3 name or alias, upper case
  bool removed = false;  // taken out by the layer since the listing was made: passed over
};

// Where a host path shows in the DOS view.
enum class HostPlacement : std::uint8_t { Shown, OnNoDrive, NotShown, Unreadable, TooLong };
// The DOS form of an absolute host path (links resolved): the drive with the
// longest root prefix, each component by its shown DOS name. NotShown when a
// component does not exist or is not shown (a name beginning with "."),
// Unreadable when a directory on the way cannot be listed.
HostPlacement PlaceHostPath(const std::string& hostPath, DosPath& dosPath);

// An existing entry found through the DOS view.
struct ResolvedPath {
  std::string hostPath;
  std::vector<std::string> dosComponents;  // each component's shown DOS name
};
// Like ResolveExisting, also giving the components as DOS shows them.
DosError ResolvePath(const DosPath& path, ResolvedPath& resolved);
// The host directory of a DOS directory path (kPathNotFound when it is
// missing or not a directory).
DosError ResolveDirectory(const DosPath& path, ResolvedPath& resolved);

// Pure name rules, for tests and the layer itself.
bool IsValidShortName(std::string_view hostName);       // shown as it is (upper-cased)
std::string ShortNameForCreate(std::string_view name);  // upper case, cut to 8.3
// "BASENA" or "BASENA.EXT": the alias before "~N" is put in (the base is cut
// further when "~N" needs more than two characters).
std::string AliasBase(std::string_view hostName);
// The alias with number n, made from AliasBase's result.
std::string AliasWithNumber(std::string_view aliasBase, unsigned number);
// A character DOS refuses in a created name (control characters and
// " * + , / : ; < = > ? [ \ ] |).
bool IsRefusedInCreatedName(char c);

}  // namespace platform::file_system
