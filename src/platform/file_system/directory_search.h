// Find-first and find-next (INT 21h functions 4Eh and 4Fh).
//
// Normal entries are always found; hidden, system and directory entries
// only when the search attributes ask for them; the volume label only with
// 08h and only in a drive root (08h alone finds nothing else). "." and ".."
// come first in every directory but a root, then the entries in byte order
// of their DOS names. Names match by the 8.3 pattern rules of DOS ("*.*"
// matches every name, "*" only names without an extension). Each search
// keeps its own state in its record, like a DTA, so nested searches do not
// disturb each other.
//
// A pattern without wildcards finds its entry as an open would (by DOS name,
// then by host name without regard to case, then by its 8.3 cut). The label
// is dated like the drive's root directory. The root itself ("C:\") finds
// nothing (kNoMoreFiles).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_types.h"

namespace platform::file_system {

struct FoundEntry {
  std::uint8_t attribute = 0;
  PackedDateTime dateTime = 0;
  std::int64_t size = 0;
  std::string name;      // 8.3, upper case
  std::string hostName;  // the entry's name on the host; empty for "." "..", and the label
};

struct SearchRecord {
  // The entry found last.
  std::uint8_t attribute = 0;
  PackedDateTime dateTime = 0;
  std::int64_t size = 0;
  std::string name;
  std::string hostName;

  // The search's own state: the entries still to deliver.
  std::vector<FoundEntry> pending;
  std::size_t next = 0;
};

// kNoError and the first entry in the record; kPathNotFound when the
// directory does not exist, kNoMoreFiles (or kFileNotFound for a pattern
// without wildcards) when nothing matches, kInvalidDrive for a bad drive.
DosError FindFirst(std::string_view pattern, std::uint8_t searchAttributes, SearchRecord& record);
// kNoError and the next entry, or kNoMoreFiles.
DosError FindNext(SearchRecord& record);

// DOS 8.3 pattern match of a name against a pattern ("?" any one character
// or the end of the part, "*" the rest of the part), without regard to case.
bool MatchesShortPattern(std::string_view pattern, std::string_view name);
// The same against a pattern already in the 11 characters of a file control
// block (name and extension blank-padded, "?" for any character).
bool MatchesFcbPattern(std::string_view fcbPattern, std::string_view name);

}  // namespace platform::file_system
