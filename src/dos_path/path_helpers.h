// DOS path and file-name operations: splitting, joining, expanding,
// wildcard matching, directory and name checks, and the drive queries.
// Paths are DOS paths (drive letter and colon, backslashes, 8.3 names,
// "*" and "?" as wildcards), held in texts of 79 characters.
//
// Decisions for the host: a drive letter outside "A" to "Z" is never a
// valid drive. ExpandPath counts two backslashes in a row as one, and builds
// the path from the root when the drive's current directory cannot be read.
// WildcardMatch remembers the verdict for every pair of positions it tries,
// so hostile masks ("*a*a*a...") cost polynomial time, with the same verdicts.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/short_string.h"

namespace dos_path {

using text::PathText;
using text::Text;

// The DOS path splitter: the directory part runs up to and including the
// last backslash or colon, the name part from there up to the first "." that
// follows, and the extension part is the rest, dot included.
struct DosPathParts {
  text::ShortString<67> directory;
  text::ShortString<8> name;
  text::ShortString<4> extension;
};
DosPathParts SplitDosPath(std::string_view path);

bool DriveIsValid(char letter);
char CurrentDriveLetter();
std::uint8_t CurrentDriveNumber();
char LastDriveLetter();

bool HasWildcard(std::string_view text);
PathText StripTrailingBackslash(std::string_view path);
Text AddTrailingBackslash(std::string_view path);
// `path` keeps the part before its last component (a root keeps its
// backslash); `lastComponent` gets the rest.
void SplitPath(PathText& path, PathText& lastComponent);
PathText DirectoryOf(std::string_view path);
PathText JoinPath(std::string_view directory, std::string_view name);
PathText DirPart(std::string_view path);
PathText DriveRoot(std::string_view path);
PathText NameAndExtension(std::string_view path);
PathText NameOnly(std::string_view path);
PathText ExtensionOnly(std::string_view path);
PathText ExpandPath(std::string_view path);
bool WildcardMatch(std::string_view first, std::string_view second);
bool DirectoryExists(std::string_view path);
bool IsDirectoryAttribute(std::uint16_t attributes);
bool AttributeHasAny(std::uint16_t attributes, std::uint16_t mask);
bool IsValidPathName(std::string_view path);
bool IsUsableFileName(std::string_view path);
bool IsDriveRoot(std::string_view path);
// Makes the drive the path names current (when it names one) and the
// path that drive's current directory, as a DOS ChDir with a drive does.
bool ChangeDriveAndDirectory(std::string_view path);

}  // namespace dos_path
