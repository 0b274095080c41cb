#include "platform/file_system/directory_search.h"

#include <array>

#include "platform/file_system/attributes.h"
#include "platform/file_system/directory_cache.h"
#include "platform/file_system/drives.h"
#include "platform/file_system/host_names.h"
#include "platform/file_system/host_text.h"

namespace platform::file_system {

namespace {

using FcbName = std::array<char, 11>;

// A name or pattern as the 11 characters of a directory entry: name part and
// extension blank-padded, "*" filling "?" to the end of its part. "." and
// ".." stand as they are.
FcbName ExpandToFcbName(std::string_view text) {
  FcbName expanded;
  expanded.fill(' ');
  // Without this case the dot would be taken as the separator: "." would become eleven blanks and
  // ".." a lone dot in the extension.
  if (text == "." || text == "..") {
    for (std::size_t i = 0; i < text.size(); ++i) expanded[i] = '.';
    return expanded;
  }
  std::size_t dot = text.find('.');
  auto fill = [&](std::string_view part, std::size_t offset, std::size_t width) {
    for (std::size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        for (std::size_t j = i; j < width; ++j) expanded[offset + j] = '?';
        return;
      }
      expanded[offset + i] = UpperAscii(part[i]);
    }
  };
  // Without a dot, npos makes substr take the whole text as the name part and the extension stays
  // blank. Excess characters are cut, so "LONGFILENAME.TEXT" gives "LONGFILETEX".
  fill(text.substr(0, dot), 0, 8);
  if (dot != std::string_view::npos) fill(text.substr(dot + 1), 8, 3);
  return expanded;
}

// A "?" also matches the blank padding, so "A?.TXT" finds "A.TXT". A lone "*" leaves the extension
// blank and finds only names without one, while "*.*" finds every name.
bool FcbNamesMatch(const FcbName& pattern, const FcbName& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

// An entry with hidden, system or directory bits is found only when the
// search asks for each of them.
bool SearchFinds(std::uint8_t searchAttributes, std::uint8_t attribute) {
  std::uint8_t special = attribute & (kAttrHidden | kAttrSystem | kAttrDirectory);
  return (special & ~searchAttributes) == 0;
}

// The label as a name: a dot after eight characters when it is longer.
std::string LabelAsName(const std::string& label) {
  if (label.size() <= 8) return label;
  return label.substr(0, 8) + "." + label.substr(8);
}

void Deliver(SearchRecord& record) {
  const FoundEntry& entry = record.pending[record.next++];
  record.attribute = entry.attribute;
  record.dateTime = entry.dateTime;
  record.size = entry.size;
  record.name = entry.name;
  record.hostName = entry.hostName;
}

void AddHostEntry(const std::string& hostDirectory, const DirectoryEntry& entry, std::uint8_t searchAttributes,
                  std::vector<FoundEntry>& found) {
  HostEntryDetails details;
  if (ReadHostEntry(JoinHostPath(hostDirectory, entry.hostName), details) != kNoError) return;
  if (!SearchFinds(searchAttributes, details.attribute)) return;
  found.push_back(FoundEntry{details.attribute, details.dateTime, details.size, entry.dosName, entry.hostName});
}

void AddLabel(const DriveInfo& drive, const FcbName& pattern, std::vector<FoundEntry>& found) {
  if (drive.label.empty()) return;
  std::string label = LabelAsName(drive.label);
  if (!FcbNamesMatch(pattern, ExpandToFcbName(label))) return;
  HostEntryDetails root;
  ReadHostEntry(drive.hostRoot, root);
  found.push_back(FoundEntry{kAttrVolumeLabel, root.dateTime, 0, label, {}});
}

void AddDotEntries(const std::string& hostDirectory, const FcbName& pattern, std::vector<FoundEntry>& found) {
  const std::pair<const char*, std::string> dots[] = {{".", hostDirectory}, {"..", HostParent(hostDirectory)}};
  for (const auto& [name, host] : dots) {
    if (!FcbNamesMatch(pattern, ExpandToFcbName(name))) continue;
    HostEntryDetails details;
    ReadHostEntry(host, details);
    found.push_back(FoundEntry{kAttrDirectory, details.dateTime, 0, name, {}});
  }
}

void AddMatches(const DirectoryListing& listing, const std::string& hostDirectory, const std::string& leaf,
                std::uint8_t searchAttributes, std::vector<FoundEntry>& found) {
  if (!HasWildcard(leaf)) {
    // One name: the same lookup as an open, so a host name finds its entry.
    if (const DirectoryEntry* entry = FindByDosComponent(listing, leaf)) {
      AddHostEntry(hostDirectory, *entry, searchAttributes, found);
    }
    return;
  }
  FcbName pattern = ExpandToFcbName(leaf);
  for (const DirectoryEntry& entry : listing.entries) {
    if (entry.removed || !FcbNamesMatch(pattern, ExpandToFcbName(entry.dosName))) continue;
    AddHostEntry(hostDirectory, entry, searchAttributes, found);
  }
}

}  // namespace

bool MatchesShortPattern(std::string_view pattern, std::string_view name) {
  return FcbNamesMatch(ExpandToFcbName(pattern), ExpandToFcbName(name));
}

// The pattern is already laid out in fields, as in "FOO     TXT", so it is not split at a dot and
// a "*" in it is literal. A short pattern is padded with blanks, a long one cut at eleven.
bool MatchesFcbPattern(std::string_view fcbPattern, std::string_view name) {
  FcbName pattern;
  pattern.fill(' ');
  for (std::size_t i = 0; i < fcbPattern.size() && i < pattern.size(); ++i) pattern[i] = UpperAscii(fcbPattern[i]);
  return FcbNamesMatch(pattern, ExpandToFcbName(name));
}

DosError FindFirst(std::string_view pattern, std::uint8_t searchAttributes, SearchRecord& record) {
  // Cleared before anything can fail, so FindNext after a failed FindFirst reports kNoMoreFiles
  // instead of old results.
  record.pending.clear();
  record.next = 0;
  DosPath path;
  if (DosError error = CanonicalizePath(pattern, path); error != kNoError) return error;
  if (path.components.empty()) return kNoMoreFiles;
  std::string leaf = path.components.back();
  DosPath directory = path;
  directory.components.pop_back();
  ResolvedPath resolved;
  ListingPointer listing;
  if (DosError error = ResolveDirectoryListing(directory, resolved, listing); error != kNoError) {
    return error == kAccessDenied ? kPathNotFound : error;  // an unreadable directory
  }
  const DriveInfo* drive = FindDrive(path.drive);

  bool root = directory.components.empty();
  bool wildcard = HasWildcard(leaf);
  FcbName fcbPattern = ExpandToFcbName(leaf);
  std::vector<FoundEntry> found;
  if ((searchAttributes & kAttrVolumeLabel) != 0 && root) AddLabel(*drive, fcbPattern, found);
  // A search for exactly the volume label bit yields only the label; combined with other bits, it
  // yields files as well.
  if (searchAttributes != kAttrVolumeLabel) {
    if (!root && (searchAttributes & kAttrDirectory) != 0) AddDotEntries(resolved.hostPath, fcbPattern, found);
    AddMatches(*listing, resolved.hostPath, leaf, searchAttributes, found);
  }
  if (found.empty()) return wildcard ? kNoMoreFiles : kFileNotFound;
  record.pending = std::move(found);
  Deliver(record);
  return kNoError;
}

// At the end the position stays put, so further calls keep returning kNoMoreFiles and the record's
// last entry is left as it was.
DosError FindNext(SearchRecord& record) {
  if (record.next >= record.pending.size()) return kNoMoreFiles;
  Deliver(record);
  return kNoError;
}

}  // namespace platform::file_system
