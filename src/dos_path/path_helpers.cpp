// The name operations that need no disk: splitting, directory parts,
// backslash handling and attribute tests.
#include "dos_path/path_helpers.h"

#include <cstddef>
#include <string_view>

#include "platform/file_system/attributes.h"
#include "text/text_format.h"

namespace dos_path {

namespace {

constexpr char kBackslash = '\\';

}  // namespace

// The first dot after the last separator decides: "C:\DIR\A.B.C" gives "C:\DIR\", "A" and ".B.C",
// while ".." gives an empty name and the extension "..".
DosPathParts SplitDosPath(std::string_view path) {
  PathText whole(path);
  std::string_view text = whole.view();
  std::size_t nameStart = text.find_last_of("\\:");
  nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
  std::size_t dot = text.find('.', nameStart);
  // Without a dot the extension starts at the end of the text, where substr is still valid and
  // gives an empty part.
  if (dot == std::string_view::npos) dot = text.size();
  DosPathParts parts;
  parts.directory = text.substr(0, nameStart);
  parts.name = text.substr(nameStart, dot - nameStart);
  parts.extension = text.substr(dot);
  return parts;
}

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

PathText StripTrailingBackslash(std::string_view path) {
  PathText result(path);
  if (result.empty() || result.back() != kBackslash) return result;
  // A root keeps its backslash, because "C:" without it means the current directory of the drive.
  // "C:\DOS\" becomes "C:\DOS".
  bool isRoot = result.size() == 1;
  bool isDriveRoot = result.size() == 3 && result[1] == ':';
  if (!isRoot && !isDriveRoot) result.pop_back();
  return result;
}

// "C:" and an empty text stay as they are, since a backslash would turn the current directory into
// the root.
Text AddTrailingBackslash(std::string_view path) {
  Text result(path);
  if (!result.empty() && result.back() != ':' && result.back() != kBackslash) result.push_back(kBackslash);
  return result;
}

void SplitPath(PathText& path, PathText& lastComponent) {
  lastComponent.clear();
  // A lone capital letter counts as a drive: "C" leaves "C:" in the path and an empty last
  // component.
  if (path.size() == 1 && path[0] >= 'A' && path[0] <= 'Z') path.push_back(':');
  std::size_t last = path.view().find_last_of("\\:");
  if (last == std::string_view::npos) {
    lastComponent = path;
    path.clear();
    return;
  }
  // Must be copied before the resize cuts it off the path. "C:\DOS\EDIT.COM" gives "EDIT.COM" and
  // leaves "C:\DOS\", which then loses its backslash.
  lastComponent = path.view().substr(last + 1);
  path.resize(last + 1);
  path = StripTrailingBackslash(path);
}

namespace {

// Asked of the disk only for a last component with a dot.
bool IsExistingDirectory(const PathText& path) {
  std::uint8_t attributes = 0;
  return platform::file_system::GetFileAttributes(text::UpperCase(path), attributes) == platform::kNoError &&
         IsDirectoryAttribute(attributes);
}

}  // namespace

// "C:\DOS\*.EXE" gives "C:\DOS\". A last component with neither dot nor wildcard is taken as a
// directory without asking the disk, so "C:\DOS\EDIT" gives "C:\DOS\EDIT\".
PathText DirectoryOf(std::string_view path) {
  PathText whole(path);
  PathText parent = whole;
  PathText last;
  SplitPath(parent, last);
  // A last component with a wildcard is a mask; one with a dot is a file
  // name, unless it names an existing directory ("C:\FILES\FILES.OLD").
  if (last.view().find_first_of("?*") != std::string_view::npos ||
      (last.contains('.') && !IsExistingDirectory(whole))) {
    whole = parent;
  }
  if (whole.size() == 1) {
    // A single letter of either case is read as a drive, so "C" gives "C:\" and not a relative
    // directory "C\".
    char letter = text::UpCaseChar(whole[0]);
    if (letter >= 'A' && letter <= 'Z') whole += ":\\";
  }
  return AddTrailingBackslash(whole);
}

PathText DirPart(std::string_view path) {
  return SplitDosPath(path).directory;
}

// Expects a path that begins with a drive, as it keeps the first two characters of the directory
// part: "C:\DOS\X" gives "C:\".
PathText DriveRoot(std::string_view path) {
  PathText directory = DirPart(path);
  directory.resize(2);
  directory.push_back(kBackslash);
  return directory;
}

PathText NameAndExtension(std::string_view path) {
  DosPathParts parts = SplitDosPath(path);
  return parts.name + parts.extension;
}

PathText NameOnly(std::string_view path) {
  return SplitDosPath(path).name;
}

PathText ExtensionOnly(std::string_view path) {
  PathText extension = SplitDosPath(path).extension;
  // Drops the leading dot, so callers compare with "SYS" rather than ".SYS".
  if (!extension.empty()) extension.erase(0, 1);
  return extension;
}

bool IsDirectoryAttribute(std::uint16_t attributes) {
  return (attributes & 0x10) != 0;
}

bool AttributeHasAny(std::uint16_t attributes, std::uint16_t mask) {
  return (attributes & mask) != 0;
}

// "C:\" equals its own root, but "C:" does not, because DriveRoot adds the backslash.
bool IsDriveRoot(std::string_view path) {
  return PathText(path) == DriveRoot(path);
}

}  // namespace dos_path
