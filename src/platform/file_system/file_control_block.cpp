// The file control block services: parse a name (29h), delete (13h).
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/file_system/attributes.h"
#include "platform/file_system/directory_cache.h"
#include "platform/file_system/directory_search.h"
#include "platform/file_system/drives.h"
#include "platform/file_system/files.h"
#include "platform/file_system/host_text.h"

namespace platform::file_system {

namespace {

// The characters that end a name field.
bool EndsField(char c) {
  if (static_cast<unsigned char>(c) <= ' ') return true;
  return std::string_view(".\"/\\[]:|<>+=;,").find(c) != std::string_view::npos;
}

// Fills one blank-padded field; "*" fills "?" to its end. Characters past
// the field's width are skipped up to the end of the field.
std::size_t ParseField(std::string_view text, std::size_t position, char* field, std::size_t width) {
  std::size_t filled = 0;
  while (position < text.size() && !EndsField(text[position])) {
    char c = text[position++];
    if (c == '*') {
      while (filled < width) field[filled++] = '?';
    } else if (filled < width) {
      field[filled++] = UpperAscii(c);
    }
  }
  return position;
}

}  // namespace

std::uint8_t ParseFileName(std::string_view text, FileControlBlock& fcb) {
  fcb = FileControlBlock{};
  std::uint8_t result = 0x00;
  std::size_t position = 0;
  if (text.size() >= 2 && text[1] == ':') {
    char letter = UpperAscii(text[0]);
    if (letter >= 'A' && letter <= 'Z' && FindDrive(letter) != nullptr) {
      fcb.drive = static_cast<std::uint8_t>(letter - 'A' + 1);
    } else {
      result = 0xFF;
    }
    position = 2;
  }
  position = ParseField(text, position, fcb.name, sizeof fcb.name);
  if (position < text.size() && text[position] == '.') {
    ParseField(text, position + 1, fcb.extension, sizeof fcb.extension);
  }
  if (result == 0xFF) return result;
  for (char c : fcb.name) {
    if (c == '?') return 0x01;
  }
  for (char c : fcb.extension) {
    if (c == '?') return 0x01;
  }
  return 0x00;
}

std::uint8_t DeleteWithFcb(const FileControlBlock& fcb) {
  char letter = DriveLetterOfNumber(fcb.drive);
  if (letter == 0 || FindDrive(letter)->readOnly) return 0xFF;
  const DriveDirectory* current = CurrentDirectoryOf(letter);
  ListingPointer listing;
  if (ReadListing(current->hostPath, FindDrive(letter)->hostRoot, listing) != kNoError) return 0xFF;
  std::string pattern(fcb.name, sizeof fcb.name);
  pattern.append(fcb.extension, sizeof fcb.extension);
  constexpr std::uint8_t kKept = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrVolumeLabel | kAttrDirectory;
  // The kept listing learns of every removal at once, so emptying a
  // directory of n files costs n lookups, not n listings.
  std::vector<std::string> deleted;
  for (const DirectoryEntry& entry : listing->entries) {
    if (entry.removed || !MatchesFcbPattern(pattern, entry.dosName)) continue;
    std::string hostPath = JoinHostPath(current->hostPath, entry.hostName);
    HostEntryDetails details;
    if (ReadHostEntry(hostPath, details) != kNoError || (details.attribute & kKept) != 0) continue;
    if (unlink(hostPath.c_str()) == 0) deleted.push_back(entry.hostName);
  }
  listing.reset();
  if (deleted.empty()) return 0xFF;
  NoteEntriesRemoved(current->hostPath, deleted);
  return 0x00;
}

}  // namespace platform::file_system
