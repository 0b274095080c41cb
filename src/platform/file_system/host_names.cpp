// The pure name rules and DOS path canonicalization.
#include "platform/file_system/host_names.h"

#include "platform/file_system/drives.h"
#include "platform/file_system/host_text.h"

namespace platform::file_system {

namespace {

// The ranges are plain ASCII, so a byte from 0x80 up is refused whatever the locale; blank and dot
// are refused too.
bool IsAllowedNameCharacter(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The limit counts characters kept, not read: "my file.a" with limit 6 skips the blank and gives
// MYFILE.
std::string AllowedUpper(std::string_view text, std::size_t limit) {
  std::string result;
  for (char c : text) {
    if (result.size() == limit) break;
    if (IsAllowedNameCharacter(c)) result += UpperAscii(c);
  }
  return result;
}

std::string WithoutTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::string DosPath::Text() const {
  // Braces make a two-character string here; parentheses would take the drive letter as a repeat
  // count.
  std::string text{drive, ':'};
  if (components.empty()) return text + '\\';
  for (const std::string& component : components) {
    text += '\\';
    text += component;
  }
  return text;
}

bool IsValidShortName(std::string_view hostName) {
  std::size_t dot = hostName.find('.');
  std::string_view name = hostName.substr(0, dot);
  // The extension runs from the first dot to the end, so a second dot lands in it: A.B.C has
  // extension B.C, which passes the length test and fails the character test.
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : hostName.substr(dot + 1);
  if (name.empty() || name.size() > 8) return false;
  if (dot != std::string_view::npos && (extension.empty() || extension.size() > 3)) return false;
  for (char c : name) {
    if (!IsAllowedNameCharacter(c)) return false;
  }
  for (char c : extension) {
    if (!IsAllowedNameCharacter(c)) return false;
  }
  return true;
}

// "archive.tar.gz" becomes ARCHIVE.TAR. Characters are not checked here, and a leading dot leaves
// an empty base (".PRO"), so ResolveForCreate tests for both.
std::string ShortNameForCreate(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string base(name.substr(0, dot).substr(0, 8));
  std::string extension;
  if (dot != std::string_view::npos) {
    std::string_view rest = name.substr(dot + 1);
    extension = std::string(rest.substr(0, rest.find('.')).substr(0, 3));
  }
  for (char& c : base) c = UpperAscii(c);
  for (char& c : extension) c = UpperAscii(c);
  base = WithoutTrailingBlanks(base);
  extension = WithoutTrailingBlanks(extension);
  return extension.empty() ? base : base + "." + extension;
}

std::string AliasBase(std::string_view hostName) {
  std::size_t dot = hostName.rfind('.');
  // A lone leading dot starts no extension, so the whole name feeds the base: ".profile" gives
  // PROFIL.
  if (dot == 0) dot = std::string_view::npos;
  std::string base = AllowedUpper(hostName.substr(0, dot), 6);
  if (base.empty()) base.push_back('_');
  if (dot == std::string_view::npos) return base;
  std::string extension = AllowedUpper(hostName.substr(dot + 1), 3);
  return extension.empty() ? base : base + "." + extension;
}

std::string AliasWithNumber(std::string_view aliasBase, unsigned number) {
  std::size_t dot = aliasBase.find('.');
  std::string_view base = aliasBase.substr(0, dot);
  std::string tail(1, '~');
  tail += std::to_string(number);
  // With number 12, MYLONG.TEX has room for 5 base characters and becomes MYLON~12.TEX. The test
  // keeps the unsigned subtraction from wrapping once the tail is longer than 8.
  std::size_t room = tail.size() >= 8 ? 0 : 8 - tail.size();
  std::string alias = std::string(base.substr(0, room)) + tail;
  if (dot != std::string_view::npos) alias += aliasBase.substr(dot);
  return alias;
}

bool IsRefusedInCreatedName(char c) {
  // Where char is signed, bytes from 0x80 up would compare as negative and be refused as control
  // characters without the cast.
  if (static_cast<unsigned char>(c) < 0x20) return true;
  return std::string_view("\"*+,/:;<=>?[\\]|").find(c) != std::string_view::npos;
}

DosError CanonicalizePath(std::string_view dosPath, DosPath& canonical) {
  // An empty name names nothing, wherever the current directory is.
  if (dosPath.empty()) return kPathNotFound;
  char letter = 0;
  std::string_view rest = dosPath;
  if (dosPath.size() >= 2 && dosPath[1] == ':') {
    letter = UpperAscii(dosPath[0]);
    if (letter < 'A' || letter > 'Z') return kInvalidDrive;
    rest = dosPath.substr(2);
  } else {
    letter = SelectedDriveLetter();
  }
  const DriveDirectory* current = CurrentDirectoryOf(letter);
  if (current == nullptr) return kInvalidDrive;

  std::vector<std::string> components;
  bool absolute = !rest.empty() && IsSeparator(rest[0]);
  // C:NAME starts from drive C's own current directory, even while another drive is selected.
  if (!absolute) components = current->components;
  std::size_t start = absolute ? 1 : 0;
  // The <= allows a turn with an empty piece when start equals the size, so "C:" and "C:\" both
  // end in the break below, as the current directory and the root.
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::string piece(rest.substr(start, end - start));
    bool last = end >= rest.size();
    // start moves on before the continue statements below, or a "." piece would loop forever.
    start = end + 1;
    if (piece.empty()) {
      if (last) break;  // a trailing separator
      return kPathNotFound;
    }
    // "." and ".." are tested before trailing dots are cut, which would turn both into empty
    // pieces.
    if (piece == ".") continue;
    if (piece == "..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    while (!piece.empty() && piece.back() == '.') piece.pop_back();  // DOS drops a trailing dot
    if (piece.empty()) return kPathNotFound;
    for (char& c : piece) c = UpperAscii(c);
    components.push_back(std::move(piece));
  }
  canonical.drive = letter;
  canonical.components = std::move(components);
  if (canonical.Text().size() > kMaxDosPathLength) return kPathNotFound;
  return kNoError;
}

}  // namespace platform::file_system
