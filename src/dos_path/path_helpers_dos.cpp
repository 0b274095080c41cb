// The path operations that ask DOS: the drive queries, full-path expansion
// and joining, and the directory and name checks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dos_path/path_helpers.h"
#include "platform/dos_types.h"
#include "platform/file_system/attributes.h"
#include "platform/file_system/drives.h"
#include "platform/file_system/files.h"
#include "text/text_format.h"

namespace dos_path {

namespace {

constexpr char kBackslash = '\\';

// Capitals only, so DriveIsValid turns down "c"; ExpandPath and ChangeDriveAndDirectory raise the
// case first.
bool IsDriveLetter(char c) {
  return c >= 'A' && c <= 'Z';
}

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// A drive root ("C:\") or a bare drive ("C:") of a letter DOS provides.
bool IsKnownDriveWithoutDirectory(std::string_view path) {
  bool root = path.size() == 3 && path[2] == kBackslash;
  bool bare = path.size() == 2;
  if (!(root || bare) || !IsDriveLetter(path[0]) || path[1] != ':') return false;
  // Comes after the tests of the text's form because LastDriveLetter switches drives to find its
  // answer.
  return path[0] <= LastDriveLetter();
}

// Backslash, colon and wildcards are not in the set, so a directory part can pass, and
// IsUsableFileName has to test for wildcards itself.
bool HasInvalidNameChar(std::string_view text) {
  return text.find_first_of(";,=+<>|\"[] \f") != std::string_view::npos;
}

}  // namespace

bool DriveIsValid(char letter) {
  if (!IsDriveLetter(letter)) return false;
  // Subtracting 0x40 gives a drive number counted from 1, so "A" is 1 and "C" is 3. A result of -1
  // means the drive cannot be queried.
  return platform::file_system::GetFreeSpace(static_cast<std::uint8_t>(letter - 0x40)) != -1;
}

char CurrentDriveLetter() {
  return static_cast<char>('A' + platform::file_system::GetCurrentDrive());
}

// Counts from 1, while GetCurrentDrive counts from 0: on drive C this gives 3 and GetCurrentDrive
// gives 2.
std::uint8_t CurrentDriveNumber() {
  return static_cast<std::uint8_t>(text::UpCaseChar(CurrentDriveLetter()) - 0x40);
}

// Tries the drives from the highest index down, selecting each and checking whether it really
// became current. The first that does is the last drive; if none does, the answer is the drive
// that was current at the start.
char LastDriveLetter() {
  const std::uint8_t kept = platform::file_system::GetCurrentDrive();
  const std::uint8_t letters = platform::file_system::SelectDrive(25);
  std::uint8_t found = kept;
  for (int index = letters - 1; index >= 0; --index) {
    platform::file_system::SelectDrive(static_cast<std::uint8_t>(index));
    if (platform::file_system::GetCurrentDrive() == index) {
      found = static_cast<std::uint8_t>(index);
      break;
    }
  }
  // The probing may have left another drive current, so the original one is selected again before
  // returning.
  platform::file_system::SelectDrive(kept);
  return static_cast<char>('A' + found);
}

// Puts a relative path behind the drive's current directory, then rebuilds it component by
// component. With C:\DOS current on drive C, "c:tools\..\x" first becomes "\DOS\TOOLS\..\X" and
// ends as "C:\DOS\X".
PathText ExpandPath(std::string_view path) {
  PathText given(path);
  char drive = CurrentDriveLetter();
  std::string_view rest = given.view();
  if (given.size() >= 2 && given[1] == ':') {
    drive = UpperAscii(given[0]);
    rest.remove_prefix(2);
  }

  // The path from the root, before "." and ".." are resolved.
  Text full;
  // No leading backslash means the path is relative, even after a drive letter.
  if (rest.empty() || rest.front() != kBackslash) {
    full.push_back(kBackslash);
    std::string current;
    if (IsDriveLetter(drive) &&
        platform::file_system::GetCurrentDirectory(static_cast<std::uint8_t>(drive - 'A' + 1), current) ==
            platform::kNoError &&
        !current.empty()) {
      full += current;
      full.push_back(kBackslash);
    }
  }
  for (char c : rest) full.push_back(UpperAscii(c));

  Text expanded;
  expanded.push_back(drive);
  expanded.push_back(':');
  // Where each component of `expanded` begins (its backslash), so that ".."
  // can drop the last one; a text of 255 holds at most 128 components.
  std::array<std::size_t, 128> starts{};
  std::size_t depth = 0;
  std::string_view remaining = full.view();
  while (!remaining.empty()) {
    std::size_t end = remaining.find(kBackslash);
    std::string_view component = remaining.substr(0, end);
    // The last component has no backslash after it; an empty rest then ends the loop.
    remaining = end == std::string_view::npos ? std::string_view() : remaining.substr(end + 1);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      // In "C:\DOS\TOOLS" the components start at 2 and 6, so ".." cuts the text to 6 characters,
      // "C:\DOS". At the root there is nothing to drop and ".." is ignored.
      if (depth > 0) expanded.resize(starts[--depth]);
      continue;
    }
    starts[depth++] = expanded.size();
    expanded.push_back(kBackslash);
    expanded += component;
  }
  // With no components left only "C:" remains, which would mean the current directory, so the
  // root's backslash is added.
  if (expanded.back() == ':') expanded.push_back(kBackslash);
  // A trailing backslash in the given path survives, although the loop drops it along with the
  // empty component.
  if (!given.empty() && given.back() == kBackslash && expanded.back() != kBackslash) expanded.push_back(kBackslash);
  return expanded;
}

PathText JoinPath(std::string_view directory, std::string_view name) {
  Text base = text::Trim(DirectoryOf(directory));
  PathText file = text::Trim(PathText(name));
  // A name with a dot or colon loses its own directory: "C:\DOS" and "SUB\A.TXT" join to
  // "C:\DOS\A.TXT", while "SUB\A" keeps its "SUB".
  if (file.contains('.') || file.contains(':')) file = NameAndExtension(file);
  // One backslash is taken off each side so that exactly one joins them.
  if (!base.empty() && base.back() == kBackslash) base.pop_back();
  if (!file.empty() && file.front() == kBackslash) file.erase(0, 1);
  return ExpandPath(base + kBackslash + file);
}

bool DirectoryExists(std::string_view path) {
  // DirectoryOf comes first, so for a file name with a dot the question is about its parent:
  // "C:\DOS\EDIT.COM" asks for "C:\DOS", unless the whole path is itself a directory.
  text::ShortString<80> directory = StripTrailingBackslash(DirectoryOf(text::UpperCase(path)));
  // A drive without a directory is settled by its letter, with no attribute query.
  if (IsKnownDriveWithoutDirectory(directory)) return true;
  std::uint8_t attributes = 0;
  return platform::file_system::GetFileAttributes(directory, attributes) == platform::kNoError &&
         IsDirectoryAttribute(attributes);
}

bool IsValidPathName(std::string_view path) {
  DosPathParts parts = SplitDosPath(path);
  // A bare file name has no directory part and skips the disk check.
  if (!parts.directory.empty() && !DirectoryExists(parts.directory)) return false;
  return !HasInvalidNameChar(parts.name) && !HasInvalidNameChar(parts.directory);
}

bool IsUsableFileName(std::string_view path) {
  PathText given(path);
  // A path that ends in a backslash, such as "C:\DOS\", names no file and is refused before the
  // disk is asked.
  if (text::Trim(NameAndExtension(given)).empty()) return false;
  if (!IsValidPathName(given)) return false;
  return !HasWildcard(given);
}

bool ChangeDriveAndDirectory(std::string_view path) {
  PathText target(path);
  if (target.empty()) return false;
  if (target.size() >= 2 && target[1] == ':') {
    char letter = UpperAscii(target[0]);
    if (!IsDriveLetter(letter) || platform::file_system::FindDrive(letter) == nullptr) return false;
    // The directory is changed before the drive is selected, so a failure here leaves the current
    // drive as it was.
    if (platform::file_system::ChangeDirectory(target) != platform::kNoError) return false;
    // Selecting the drive that is current already would only move the
    // host there once more.
    if (platform::file_system::GetCurrentDrive() != letter - 'A')
      platform::file_system::SelectDrive(static_cast<std::uint8_t>(letter - 'A'));
    // Reads the drive back, so success means that the switch took effect.
    return platform::file_system::GetCurrentDrive() == letter - 'A';
  }
  return platform::file_system::ChangeDirectory(target) == platform::kNoError;
}

}  // namespace dos_path
