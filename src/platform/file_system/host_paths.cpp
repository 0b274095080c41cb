// DOS paths to host paths through the directory listings, and back.
#include <sys/stat.h>

#include <cerrno>

#include "platform/file_system/directory_cache.h"
#include "platform/file_system/drives.h"
#include "platform/file_system/host_errors.h"
#include "platform/file_system/host_names.h"
#include "platform/file_system/host_text.h"

namespace platform::file_system {

namespace {

bool IsHostDirectory(const std::string& hostPath) {
  struct stat status {};
  return stat(hostPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Follows `count` components of the path, from the deepest directory on
// the way a walk within the last tick reached (one look at it) or else
// from the drive root; with `listing`, also gives the listing of what the
// components name, which must be a directory.
DosError Walk(const DosPath& path, std::size_t count, ResolvedPath& resolved, ListingPointer* listing = nullptr) {
  const DriveInfo* drive = FindDrive(path.drive);
  if (drive == nullptr) return kInvalidDrive;
  if (drive->noDisk) return kDriveNotReady;
  // The DOS text of the first k components, for each k.
  std::vector<std::string> texts(count + 1, std::string{path.drive, ':'});
  // texts[k] is the key for the known directories: for C:\A\B, texts[1] is C:\A and texts[2] the
  // whole path, the same form DosPath::Text gives IsKnownDirectory.
  for (std::size_t k = 1; k <= count; ++k) (texts[k] = texts[k - 1]) += "\\" + path.components[k - 1];

  std::size_t start = 0;
  ListingPointer current;
  std::int64_t provenAt = 0;
  // Deepest prefix first. Without a listing the last component may be a file, so the search starts
  // one above it: three components try 2, then 1; with a listing 3 is tried first. The root is not
  // looked up.
  for (std::size_t k = listing != nullptr ? count : count - (count > 0 ? 1 : 0); k > 0 && start == 0; --k) {
    if (FindKnownDirectory(texts[k], drive->hostRoot, resolved, current, provenAt)) start = k;
  }
  if (start == 0) {
    resolved.hostPath = drive->hostRoot;
    resolved.dosComponents.clear();
    // Read before the first listing, so directories noted below carry a time from before they were
    // looked at. After a hit they carry the time FindKnownDirectory left in provenAt, not a fresh
    // one.
    provenAt = WalkClock();
  }
  for (std::size_t i = start; i < count; ++i) {
    bool last = i + 1 == path.components.size();
    // After a hit, current already holds the listing of the starting directory: with start 2, i =
    // 2 searches it at once and i = 3 reads the next.
    if (i > start || start == 0) {
      DosError error = ReadListing(resolved.hostPath, drive->hostRoot, current);
      if (error != kNoError) return error == kFileNotFound ? kPathNotFound : error;
      if (i > 0) NoteKnownDirectory(texts[i], drive->hostRoot, resolved, provenAt);
    }
    const DirectoryEntry* entry =
        HasWildcard(path.components[i]) ? nullptr : FindByDosComponent(*current, path.components[i]);
    if (entry == nullptr) return last ? kFileNotFound : kPathNotFound;
    // The host path grows by the host's spelling, the DOS components by the shown name; after a
    // failed lookup resolved holds just the part walked so far.
    resolved.hostPath = JoinHostPath(resolved.hostPath, entry->hostName);
    resolved.dosComponents.push_back(entry->dosName);
  }
  if (listing == nullptr) return kNoError;
  // Skipped when the target itself was the known directory, since current is then its listing.
  // With count 0 the loop did not run, so the root is still to be read.
  if (start < count || count == 0) {
    DosError error = ReadListing(resolved.hostPath, drive->hostRoot, current);
    if (error != kNoError) return error == kFileNotFound ? kPathNotFound : error;
    if (count > 0) NoteKnownDirectory(texts[count], drive->hostRoot, resolved, provenAt);
  }
  *listing = std::move(current);
  return kNoError;
}

// The canonical form of an absolute host path: links resolved where it
// exists, else "." and ".." taken out by the text.
std::string CanonicalHost(const std::string& hostPath) {
  std::string result;
  if (RealHostPath(hostPath, result)) return result;
  std::vector<std::string_view> parts;
  for (std::string_view part : SplitAt(hostPath, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  for (std::string_view part : parts) (result += '/') += part;
  return result.empty() ? "/" : result;
}

}  // namespace

DosError ResolvePath(const DosPath& path, ResolvedPath& resolved) {
  return Walk(path, path.components.size(), resolved);
}

DosError ResolveDirectory(const DosPath& path, ResolvedPath& resolved) {
  const DriveInfo* drive = FindDrive(path.drive);
  // An unmapped drive, a drive without a disk and the root go to Walk instead: it gives the errors
  // for the first two, and it never notes the root as known.
  if (drive != nullptr && !drive->noDisk && !path.components.empty() &&
      IsKnownDirectory(path.Text(), drive->hostRoot, resolved)) {
    return kNoError;
  }
  DosError error = Walk(path, path.components.size(), resolved);
  if (error == kFileNotFound) return kPathNotFound;
  if (error != kNoError) return error;
  // Walk without a listing accepts a file as the last component, so the kind is checked here.
  return IsHostDirectory(resolved.hostPath) ? kNoError : kPathNotFound;
}

DosError ResolveDirectoryListing(const DosPath& path, ResolvedPath& resolved, ListingPointer& listing) {
  DosError error = Walk(path, path.components.size(), resolved, &listing);
  return error == kFileNotFound ? kPathNotFound : error;
}

DosError ResolveExisting(const DosPath& path, std::string& hostPath) {
  ResolvedPath resolved;
  DosError error = ResolvePath(path, resolved);
  if (error == kNoError) hostPath = resolved.hostPath;
  return error;
}

DosError ResolveForCreate(const DosPath& path, std::string& hostParent, std::string& hostName, bool& exists) {
  if (path.components.empty()) return kAccessDenied;  // the root itself
  DosPath parent = path;
  parent.components.pop_back();
  ResolvedPath resolved;
  ListingPointer listing;
  if (DosError error = ResolveDirectoryListing(parent, resolved, listing); error != kNoError) return error;

  const std::string& leaf = path.components.back();
  for (char c : leaf) {
    // Refused before the lookup, so a wildcard leaf cannot match an existing entry; an error in
    // the parent has already been returned.
    if (IsRefusedInCreatedName(c)) return kPathNotFound;
  }
  hostParent = resolved.hostPath;
  if (const DirectoryEntry* entry = FindByDosComponent(*listing, leaf)) {
    hostName = entry->hostName;
    exists = true;
    return kNoError;
  }
  std::string shortName = ShortNameForCreate(leaf);
  // A leaf of blanks cuts to nothing, and .PROFILE to .PRO, which the DOS view would not show once
  // made.
  if (shortName.empty() || shortName[0] == '.') return kPathNotFound;
  hostName = shortName;
  exists = false;
  return kNoError;
}

HostPlacement PlaceHostPath(const std::string& hostPath, DosPath& dosPath) {
  if (hostPath.empty() || hostPath[0] != '/') return HostPlacement::OnNoDrive;
  std::string canonical = CanonicalHost(hostPath);
  std::string below;
  const DriveInfo* drive = DriveOfHostPath(canonical, below);
  if (drive == nullptr) return HostPlacement::OnNoDrive;
  DosPath place;
  place.drive = drive->letter;
  std::string host = drive->hostRoot;
  for (std::string_view name : SplitAt(below, '/')) {
    if (name.empty()) continue;  // the drive root itself
    ListingPointer listing;
    if (ReadListing(host, drive->hostRoot, listing) != kNoError) return HostPlacement::Unreadable;
    const DirectoryEntry* entry = FindByHostName(*listing, name);
    if (entry == nullptr) return HostPlacement::NotShown;
    // With the drive root at /srv, "/srv/bbs/long name.txt" gives BBS and, when number 1 is free,
    // LONGNA~1.TXT. The host path goes on by the host name, since an alias does not exist on the
    // host.
    place.components.push_back(entry->dosName);
    host = JoinHostPath(host, std::string(name));
  }
  // dosPath is written only past this test, so it keeps its old value on any result but Shown.
  if (place.Text().size() > kMaxDosPathLength) return HostPlacement::TooLong;
  dosPath = std::move(place);
  return HostPlacement::Shown;
}

bool HostToDos(const std::string& hostPath, std::string& dosPath) {
  DosPath place;
  // The reason for a failure is lost here; a caller that must tell an unreadable directory from an
  // overlong path needs PlaceHostPath.
  if (PlaceHostPath(hostPath, place) != HostPlacement::Shown) return false;
  dosPath = place.Text();
  return true;
}

}  // namespace platform::file_system
