/*
 * Lists host directories under DOS names and keeps the results for reuse. ReadListing compares a
 * directory's identity and times with the kept ones and, on a mismatch, reads the names, has
 * BuildListing give each a unique DOS name and stores the outcome. The finders then search a
 * listing by binary search, relying on the sort orders BuildListing set up. The store is shared by
 * all callers and has no lock, so calls that touch it must not overlap between threads.
 */
#include "platform/directory_cache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include "platform/host_errors.h"
#include "platform/host_text.h"

namespace platform {

namespace {

constexpr std::size_t kMaxKeptDirectories = 256;
constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
// How long after a change another change may still get the same times:
// a file system that keeps whole seconds may keep them to two (FAT); the
// others tick at most every few milliseconds.
std::int64_t TimeGrain(std::int64_t modified, std::int64_t changed) {
  // Both times must fall on a whole second to count as coarse: 5.0 s and 5.0 s give a grain of 2
  // s, 5.0 s and 5.3 s one of 50 ms.
  bool wholeSeconds = modified % kNanosecondsPerSecond == 0 && changed % kNanosecondsPerSecond == 0;
  return wholeSeconds ? 2 * kNanosecondsPerSecond : kNanosecondsPerSecond / 20;
}

std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * kNanosecondsPerSecond + time.tv_nsec;
}

// Device and inode tell apart a directory replaced under the same path; the change time also
// catches a modification time that was set back.
struct DirectoryKey {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  bool operator==(const DirectoryKey&) const = default;
};

struct KeptListing {
  std::string driveRoot;
  DirectoryKey key;
  bool settled = false;
  ListingPointer listing;
};

// Never destroyed: the exit clean-up walks the work directory from an
// exit handler, which may run after the statics made later are gone.
std::unordered_map<std::string, KeptListing>& Kept() {
  static auto* kept = new std::unordered_map<std::string, KeptListing>;
  return *kept;
}

// A link is shown when what it leads to exists, lies on the same drive and
// is not the directory holding the link or one above it (an endless tree).
bool LinkIsShown(const std::string& linkPath, const std::string& driveRoot, const std::string& realDirectory) {
  std::string target;
  // For a link in /d/a/b on drive /d, a target of /d/c is shown, while /d/a (above the link) and
  // /e (another tree) are not.
  return RealHostPath(linkPath, target) && IsAtOrBelow(driveRoot, target) && !IsAtOrBelow(target, realDirectory);
}

DosError ReadShownNames(const std::string& hostDirectory, const std::string& driveRoot,
                        std::vector<std::string>& names) {
  DIR* directory = opendir(hostDirectory.c_str());
  if (directory == nullptr) return DosErrorFromHost(errno, false);
  std::string realDirectory;  // found at the first link
  while (const dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    bool link = entry->d_type == DT_LNK;
    // Some file systems do not fill in the entry type, so lstat has to tell whether it is a link.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat status {};
      link = lstat(JoinHostPath(hostDirectory, name).c_str(), &status) == 0 && S_ISLNK(status.st_mode);
    }
    if (link && realDirectory.empty() && !RealHostPath(hostDirectory, realDirectory)) realDirectory = hostDirectory;
    if (link && !LinkIsShown(JoinHostPath(hostDirectory, name), driveRoot, realDirectory)) continue;
    names.push_back(std::move(name));
  }
  closedir(directory);
  return kNoError;
}

}  // namespace

DirectoryListing BuildListing(std::vector<std::string> hostNames) {
  // Sorting first makes the aliases independent of the order in which the host returns the names.
  std::sort(hostNames.begin(), hostNames.end());
  std::vector<std::string> dosNames(hostNames.size());
  std::unordered_set<std::string> claimed;
  for (std::size_t i = 0; i < hostNames.size(); ++i) {
    if (!IsValidShortName(hostNames[i])) continue;
    std::string upper = UpperAscii(hostNames[i]);
    // Valid short names are claimed before any alias is made, so an alias cannot take one. Of two
    // that differ only in case, the first in byte order wins; the other keeps an empty DOS name,
    // which marks it for the next loop.
    if (claimed.insert(upper).second) dosNames[i] = std::move(upper);
  }
  // The smallest free number of a base only grows, so each base resumes
  // where it stopped: a directory of thousands of long names stays fast.
  std::unordered_map<std::string, unsigned> nextNumber;
  for (std::size_t i = 0; i < hostNames.size(); ++i) {
    if (!dosNames[i].empty()) continue;
    std::string base = AliasBase(hostNames[i]);
    // A reference into the map, so the increments below persist. The number kept is the last one
    // used: the second name of a base tries 1 again, finds it claimed and takes 2.
    unsigned& number = nextNumber.try_emplace(base, 1).first->second;
    std::string alias = AliasWithNumber(base, number);
    while (!claimed.insert(alias).second) alias = AliasWithNumber(base, ++number);
    dosNames[i] = std::move(alias);
  }

  DirectoryListing listing;
  listing.entries.reserve(hostNames.size());
  for (std::size_t i = 0; i < hostNames.size(); ++i) {
    listing.entries.push_back(DirectoryEntry{std::move(hostNames[i]), std::move(dosNames[i])});
  }
  // This order must be final before the indexes are built, as they hold positions in `entries`;
  // sorting again later would break them.
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.dosName < b.dosName; });
  const std::vector<DirectoryEntry>& entries = listing.entries;
  for (const DirectoryEntry& entry : entries) listing.upperHostNames.push_back(UpperAscii(entry.hostName));
  for (std::uint32_t i = 0; i < entries.size(); ++i) listing.byHostName.push_back(i);
  listing.byUpperName = listing.byHostName;
  std::sort(listing.byHostName.begin(), listing.byHostName.end(),
            [&](std::uint32_t a, std::uint32_t b) { return entries[a].hostName < entries[b].hostName; });
  const std::vector<std::string>& upper = listing.upperHostNames;
  std::sort(listing.byUpperName.begin(), listing.byUpperName.end(), [&](std::uint32_t a, std::uint32_t b) {
    // Names equal but for case are ordered by their exact bytes, so a lookup by upper-case name
    // lands on the same one each time.
    if (upper[a] != upper[b]) return upper[a] < upper[b];
    return entries[a].hostName < entries[b].hostName;
  });
  return listing;
}

DosError ReadListing(const std::string& hostDirectory, const std::string& driveRoot, ListingPointer& listing) {
  struct stat status {};
  if (stat(hostDirectory.c_str(), &status) != 0) return DosErrorFromHost(errno, false);
  if (!S_ISDIR(status.st_mode)) return kPathNotFound;
  // Taken before the names are read: a change during the reading gives the directory newer times,
  // and the next call sees a different key.
  DirectoryKey key{status.st_dev, status.st_ino, Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim)};

  auto& kept = Kept();
  auto found = kept.find(hostDirectory);
  // The drive root is compared too, because it decides which links are shown.
  if (found != kept.end() && found->second.settled && found->second.key == key &&
      found->second.driveRoot == driveRoot) {
    listing = found->second.listing;
    return kNoError;
  }

  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::vector<std::string> names;
  DosError error = ReadShownNames(hostDirectory, driveRoot, names);
  if (error != kNoError) return error;
  listing = std::make_shared<const DirectoryListing>(BuildListing(std::move(names)));

  // The whole store is dropped at the limit, not one entry; listings already handed out live on
  // through their shared pointers.
  if (kept.size() >= kMaxKeptDirectories) kept.clear();
  // A directory changed at 10.30 s and read at 10.32 s is younger than the 50 ms grain, so a
  // further change could leave the key the same. It is stored unsettled and read again next time;
  // read at 10.40 s, it could be reused.
  bool settled = Nanoseconds(now) - std::max(key.modified, key.changed) >= TimeGrain(key.modified, key.changed);
  kept[hostDirectory] = KeptListing{driveRoot, key, settled, listing};
  return kNoError;
}

namespace {

// A DOS name wins over a host name that matches in upper case. The pointer leads into `listing`
// and is valid only as long as that is.
const DirectoryEntry* FindByDosOrHostName(const DirectoryListing& listing, std::string_view component) {
  std::string upper = UpperAscii(component);
  const auto& entries = listing.entries;
  auto byDos =
      std::lower_bound(entries.begin(), entries.end(), upper,
                       [](const DirectoryEntry& entry, const std::string& name) { return entry.dosName < name; });
  if (byDos != entries.end() && byDos->dosName == upper) return &*byDos;
  const auto& names = listing.upperHostNames;
  auto byUpper = std::lower_bound(listing.byUpperName.begin(), listing.byUpperName.end(), upper,
                                  [&](std::uint32_t index, const std::string& name) { return names[index] < name; });
  if (byUpper != listing.byUpperName.end() && names[*byUpper] == upper) return &entries[*byUpper];
  return nullptr;
}

}  // namespace

const DirectoryEntry* FindByDosComponent(const DirectoryListing& listing, std::string_view component) {
  if (const DirectoryEntry* entry = FindByDosOrHostName(listing, component)) return entry;
  // DOS cuts a longer component to 8.3 before it looks.
  std::string cut = ShortNameForCreate(component);
  // An unchanged name would only repeat the search that just failed, and an empty one gives
  // nothing to look for.
  return cut.empty() || cut == UpperAscii(component) ? nullptr : FindByDosOrHostName(listing, cut);
}

// Matches the exact bytes, case included, unlike the search by DOS component.
const DirectoryEntry* FindByHostName(const DirectoryListing& listing, std::string_view hostName) {
  const auto& entries = listing.entries;
  auto found = std::lower_bound(
      listing.byHostName.begin(), listing.byHostName.end(), hostName,
      [&](std::uint32_t index, std::string_view name) { return std::string_view(entries[index].hostName) < name; });
  if (found != listing.byHostName.end() && entries[*found].hostName == hostName) return &entries[*found];
  return nullptr;
}

// Makes the next ReadListing read the directory anew even if its times look unchanged; a path that
// is not kept is no error.
void ForgetDirectory(const std::string& hostDirectory) {
  Kept().erase(hostDirectory);
}

}  // namespace platform
