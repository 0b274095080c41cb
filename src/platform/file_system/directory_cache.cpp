#include "platform/file_system/directory_cache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "platform/file_system/host_errors.h"
#include "platform/file_system/host_text.h"

namespace platform::file_system {

namespace {

constexpr std::size_t kMaxKeptDirectories = 256;
constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
// How long a walk, or an entry's status, is used without a look.
constexpr std::int64_t kLookTick = kNanosecondsPerSecond / 20;
// How long after a change another change may still get the same times:
// a file system that keeps whole seconds may keep them to two (FAT); the
// others tick at most every few milliseconds.
std::int64_t TimeGrain(std::int64_t modified, std::int64_t changed) {
  bool wholeSeconds = modified % kNanosecondsPerSecond == 0 && changed % kNanosecondsPerSecond == 0;
  return wholeSeconds ? 2 * kNanosecondsPerSecond : kNanosecondsPerSecond / 20;
}

struct DirectoryKey {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
  bool operator==(const DirectoryKey&) const = default;
};

// How far a kept listing is trusted while its directory's times hold.
enum class Trust : std::uint8_t {
  Settled,    // read a tick or more after the directory's last change
  UntilTick,  // the last change is the layer's own (or its ended child's)
  Unsettled,  // read within a tick of a change made behind the layer
};

// An entry's status as a look found it.
struct KeptStatus {
  EntryStatus status;
  std::int64_t lookedAt = 0;
  std::uint64_t generation = 0;  // of the layer's changes, when it was looked at
  bool present = false;
  std::uint64_t written = 0;  // WriteCount when it was looked at
};

struct KeptListing {
  std::string driveRoot;
  DirectoryKey key;
  Trust trust = Trust::Unsettled;
  std::shared_ptr<DirectoryListing> listing;  // the layer's removals mark it in place
  std::vector<KeptStatus> statuses;           // per entry, once one is kept
};

// Counts the layer's changes to files and the starts and ends of
// children: a status looked at before the last one needs a look again.
std::uint64_t ChangeGeneration = 1;

// Files the layer writes through a handle (the listing, a converted
// description): a write changes the status of that file alone, told by
// its device and inode, with the count of writes at its last.
struct WrittenFile {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t written = 0;
};
std::vector<WrittenFile> WrittenFiles;
std::uint64_t WriteCount = 0;
// Whether a kept status holds beyond its tick while nothing changes.
bool LooksTrusted = false;

// Changes the layer accounts for: everything at or below `hostRoot` made
// up to `at` (a child that has ended, a move of the layer's own).
struct AccountedChange {
  std::string hostRoot;
  std::int64_t at = 0;
};

// Never destroyed: the exit clean-up walks the work directory from an
// exit handler, which may run after the statics made later are gone.
std::unordered_map<std::string, KeptListing>& Kept() {
  static auto* kept = new std::unordered_map<std::string, KeptListing>;
  return *kept;
}

std::vector<AccountedChange>& Accounted() {
  static auto* accounted = new std::vector<AccountedChange>;
  return *accounted;
}

// The directories of children still running: whatever they change is
// accounted for only once they have ended.
std::vector<std::string>& Running() {
  static auto* running = new std::vector<std::string>;
  return *running;
}

// DOS directory paths ("C:\\TMP\\WORK") a walk followed, and where to.
struct KnownDirectory {
  std::string driveRoot;
  ResolvedPath resolved;
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t provenAt = 0;     // when every directory on the way was looked at
  std::uint64_t generation = 0;  // ChangeGeneration then
};

std::unordered_map<std::string, KnownDirectory>& Known() {
  static auto* known = new std::unordered_map<std::string, KnownDirectory>;
  return *known;
}

// A change of a directory's entries may give a DOS name on the way to
// another entry: the walks through it are made again.
void ForgetWalksThrough(const std::string& hostDirectory) {
  std::erase_if(Known(), [&](const auto& item) {
    const std::string& hostPath = item.second.resolved.hostPath;
    return hostPath.size() > hostDirectory.size() && IsAtOrBelow(hostDirectory, hostPath);
  });
}

std::int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

std::int64_t LastChange(const DirectoryKey& key) {
  return std::max(key.modified, key.changed);
}

bool KeyOf(const std::string& hostDirectory, DirectoryKey& key, DosError& error) {
  struct stat status {};
  if (stat(hostDirectory.c_str(), &status) != 0) {
    error = DosErrorFromHost(errno, false);
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    error = kPathNotFound;
    return false;
  }
  key = DirectoryKey{status.st_dev, status.st_ino, Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim)};
  return true;
}

bool IsBelowRunningChild(const std::string& hostDirectory) {
  for (const std::string& running : Running()) {
    if (IsAtOrBelow(running, hostDirectory)) return true;
  }
  return false;
}

// Whether the directory's last change, at its key's times, is one the
// layer accounts for.
bool IsAccounted(const std::string& hostDirectory, const DirectoryKey& key) {
  if (IsBelowRunningChild(hostDirectory)) return false;
  for (const AccountedChange& change : Accounted()) {
    if (LastChange(key) <= change.at && IsAtOrBelow(change.hostRoot, hostDirectory)) return true;
  }
  return false;
}

// The trust a listing read now earns.
Trust TrustOfRead(const std::string& hostDirectory, const DirectoryKey& key, std::int64_t now) {
  if (now - LastChange(key) >= TimeGrain(key.modified, key.changed)) return Trust::Settled;
  return IsAccounted(hostDirectory, key) ? Trust::UntilTick : Trust::Unsettled;
}

bool StillHolds(const KeptListing& kept, const DirectoryKey& key, const std::string& driveRoot) {
  if (kept.key != key || kept.driveRoot != driveRoot) return false;
  switch (kept.trust) {
    case Trust::Settled:
      return true;
    case Trust::UntilTick:
      // Once the tick is over, one more read catches a change made behind
      // the layer within it.
      return Now() - LastChange(key) < TimeGrain(key.modified, key.changed);
    case Trust::Unsettled:
      break;
  }
  return false;
}

// A link is shown when what it leads to exists, lies on the same drive and
// is not the directory holding the link or one above it (an endless tree).
bool LinkIsShown(const std::string& linkPath, const std::string& driveRoot, const std::string& realDirectory) {
  std::string target;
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
  std::sort(hostNames.begin(), hostNames.end());
  std::vector<std::string> dosNames(hostNames.size());
  std::unordered_set<std::string> claimed;
  for (std::size_t i = 0; i < hostNames.size(); ++i) {
    if (!IsValidShortName(hostNames[i])) continue;
    std::string upper = UpperAscii(hostNames[i]);
    if (claimed.insert(upper).second) dosNames[i] = std::move(upper);
  }
  // The smallest free number of a base only grows, so each base resumes
  // where it stopped: a directory of thousands of long names stays fast.
  std::unordered_map<std::string, unsigned> nextNumber;
  for (std::size_t i = 0; i < hostNames.size(); ++i) {
    if (!dosNames[i].empty()) continue;
    std::string base = AliasBase(hostNames[i]);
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
    if (upper[a] != upper[b]) return upper[a] < upper[b];
    return entries[a].hostName < entries[b].hostName;
  });
  // A name shown as it is is its upper-cased host name; an alias never is.
  for (std::uint32_t place = 0; place < entries.size(); ++place) {
    const std::uint32_t index = listing.byHostName[place];
    if (entries[index].dosName != upper[index]) listing.aliasedByHost.push_back(place);
  }
  return listing;
}

DosError ReadListing(const std::string& hostDirectory, const std::string& driveRoot, ListingPointer& listing) {
  DirectoryKey key;
  DosError error = kNoError;
  if (!KeyOf(hostDirectory, key, error)) return error;

  auto& kept = Kept();
  auto found = kept.find(hostDirectory);
  if (found != kept.end() && StillHolds(found->second, key, driveRoot)) {
    listing = found->second.listing;
    return kNoError;
  }

  const std::int64_t now = Now();
  std::vector<std::string> names;
  error = ReadShownNames(hostDirectory, driveRoot, names);
  if (error != kNoError) return error;
  auto read = std::make_shared<DirectoryListing>(BuildListing(std::move(names)));
  listing = read;

  if (kept.size() >= kMaxKeptDirectories) {
    kept.clear();
    Known().clear();
  }
  ForgetWalksThrough(hostDirectory);
  kept[hostDirectory] = KeptListing{driveRoot, key, TrustOfRead(hostDirectory, key, now), std::move(read), {}};
  return kNoError;
}

namespace {

const DirectoryEntry* FindByDosOrHostName(const DirectoryListing& listing, std::string_view component) {
  std::string upper = UpperAscii(component);
  const auto& entries = listing.entries;
  auto byDos =
      std::lower_bound(entries.begin(), entries.end(), upper,
                       [](const DirectoryEntry& entry, const std::string& name) { return entry.dosName < name; });
  if (byDos != entries.end() && byDos->dosName == upper && !byDos->removed) return &*byDos;
  const auto& names = listing.upperHostNames;
  auto byUpper = std::lower_bound(listing.byUpperName.begin(), listing.byUpperName.end(), upper,
                                  [&](std::uint32_t index, const std::string& name) { return names[index] < name; });
  for (; byUpper != listing.byUpperName.end() && names[*byUpper] == upper; ++byUpper) {
    if (!entries[*byUpper].removed) return &entries[*byUpper];
  }
  return nullptr;
}

}  // namespace

const DirectoryEntry* FindByDosComponent(const DirectoryListing& listing, std::string_view component) {
  if (const DirectoryEntry* entry = FindByDosOrHostName(listing, component)) return entry;
  // DOS cuts a longer component to 8.3 before it looks.
  std::string cut = ShortNameForCreate(component);
  return cut.empty() || cut == UpperAscii(component) ? nullptr : FindByDosOrHostName(listing, cut);
}

const DirectoryEntry* FindByHostName(const DirectoryListing& listing, std::string_view hostName) {
  const auto& entries = listing.entries;
  auto found = std::lower_bound(
      listing.byHostName.begin(), listing.byHostName.end(), hostName,
      [&](std::uint32_t index, std::string_view name) { return std::string_view(entries[index].hostName) < name; });
  if (found != listing.byHostName.end() && entries[*found].hostName == hostName && !entries[*found].removed) {
    return &entries[*found];
  }
  return nullptr;
}

void ForgetDirectory(const std::string& hostDirectory) {
  ++ChangeGeneration;
  Kept().erase(hostDirectory);
  ForgetWalksThrough(hostDirectory);
}

namespace {

// The kept listing of a directory the layer is about to change in place,
// or nullptr when there is none it may build on.
KeptListing* ListingToUpdate(const std::string& hostDirectory) {
  auto found = Kept().find(hostDirectory);
  if (found == Kept().end()) return nullptr;
  // A listing that may miss a change made behind the layer is read anew.
  if (found->second.trust == Trust::Unsettled) {
    ForgetDirectory(hostDirectory);
    return nullptr;
  }
  return &found->second;
}

// Keeps the host names as the directory's listing after the layer's own
// change, under the directory's times after it.
void KeepOwnListing(const std::string& hostDirectory, KeptListing& kept, std::vector<std::string> hostNames) {
  DirectoryKey key;
  DosError error = kNoError;
  if (!KeyOf(hostDirectory, key, error)) {
    ForgetDirectory(hostDirectory);
    return;
  }
  ForgetWalksThrough(hostDirectory);
  kept.key = key;
  kept.trust = Trust::UntilTick;
  kept.listing = std::make_shared<DirectoryListing>(BuildListing(std::move(hostNames)));
  kept.statuses.clear();
}

std::vector<std::string> HostNamesOf(const DirectoryListing& listing) {
  std::vector<std::string> names;
  names.reserve(listing.entries.size() + 1);
  for (const DirectoryEntry& entry : listing.entries) {
    if (!entry.removed) names.push_back(entry.hostName);
  }
  return names;
}

// The place in byHostName of the entry with this host name, when it is
// listed and not removed.
bool PlaceOfHostName(const DirectoryListing& listing, const std::string& hostName, std::uint32_t& place) {
  const auto& entries = listing.entries;
  auto found =
      std::lower_bound(listing.byHostName.begin(), listing.byHostName.end(), hostName,
                       [&](std::uint32_t index, const std::string& name) { return entries[index].hostName < name; });
  if (found == listing.byHostName.end() || entries[*found].hostName != hostName || entries[*found].removed) {
    return false;
  }
  place = static_cast<std::uint32_t>(found - listing.byHostName.begin());
  return true;
}

// Whether another entry, not removed, has the entry's upper-cased host name.
bool HasLiveCaseVariant(const DirectoryListing& listing, std::uint32_t index) {
  const auto& names = listing.upperHostNames;
  auto byUpper = std::lower_bound(listing.byUpperName.begin(), listing.byUpperName.end(), names[index],
                                  [&](std::uint32_t other, const std::string& name) { return names[other] < name; });
  for (; byUpper != listing.byUpperName.end() && names[*byUpper] == names[index]; ++byUpper) {
    if (*byUpper != index && !listing.entries[*byUpper].removed) return true;
  }
  return false;
}

// Whether the listing without the entry at this place of byHostName is
// the one a fresh read gives, every other entry keeping its DOS name.
// Aliases are handed out in host-name order after the names shown as they
// are, so only a later alias can take a removed alias's number; a removed
// name shown as it is goes to a case variant, or (when it looks like an
// alias) to an alias. Erring on the side of a new listing.
bool RemovalKeepsOtherNames(DirectoryListing& listing, std::uint32_t place) {
  auto& aliased = listing.aliasedByHost;
  while (!aliased.empty() && listing.entries[listing.byHostName[aliased.back()]].removed) aliased.pop_back();
  const std::uint32_t index = listing.byHostName[place];
  const DirectoryEntry& entry = listing.entries[index];
  if (entry.dosName != listing.upperHostNames[index]) return aliased.back() == place;
  if (HasLiveCaseVariant(listing, index)) return false;
  return entry.dosName.find('~') == std::string::npos || aliased.empty();
}

// Packs a listing that is half removed: the rest keep their names, order
// and kept statuses.
void PackListing(KeptListing& kept) {
  const DirectoryListing& old = *kept.listing;
  auto packed = std::make_shared<DirectoryListing>();
  std::vector<std::uint32_t> newIndex(old.entries.size(), 0);
  std::vector<KeptStatus> statuses;
  const bool withStatuses = kept.statuses.size() == old.entries.size();
  for (std::uint32_t i = 0; i < old.entries.size(); ++i) {
    if (old.entries[i].removed) continue;
    newIndex[i] = static_cast<std::uint32_t>(packed->entries.size());
    packed->entries.push_back(old.entries[i]);
    packed->upperHostNames.push_back(old.upperHostNames[i]);
    if (withStatuses) statuses.push_back(kept.statuses[i]);
  }
  for (std::uint32_t index : old.byHostName) {
    if (old.entries[index].removed) continue;
    const std::uint32_t now = newIndex[index];
    // Its place in host order, which an alias's entry index (DOS order) is not.
    if (packed->entries[now].dosName != packed->upperHostNames[now]) {
      packed->aliasedByHost.push_back(static_cast<std::uint32_t>(packed->byHostName.size()));
    }
    packed->byHostName.push_back(now);
  }
  for (std::uint32_t index : old.byUpperName) {
    if (!old.entries[index].removed) packed->byUpperName.push_back(newIndex[index]);
  }
  kept.listing = std::move(packed);
  kept.statuses = std::move(statuses);
}

void MarkAccounted(const std::string& hostRoot) {
  const std::int64_t now = Now();
  auto& accounted = Accounted();
  // A mark older than the coarsest tick no longer decides anything.
  std::erase_if(accounted, [&](const AccountedChange& change) {
    return change.hostRoot == hostRoot || now - change.at > 2 * kNanosecondsPerSecond;
  });
  accounted.push_back(AccountedChange{hostRoot, now});
}

void ForgetSubtree(const std::string& hostRoot) {
  std::erase_if(Kept(), [&](const auto& item) { return IsAtOrBelow(hostRoot, item.first); });
  ForgetWalksThrough(hostRoot);
}

}  // namespace

void NoteEntryAdded(const std::string& hostDirectory, const std::string& hostName) {
  ++ChangeGeneration;
  KeptListing* kept = ListingToUpdate(hostDirectory);
  if (kept == nullptr) return;
  std::vector<std::string> names = HostNamesOf(*kept->listing);
  if (FindByHostName(*kept->listing, hostName) == nullptr) names.push_back(hostName);
  KeepOwnListing(hostDirectory, *kept, std::move(names));
}

void NoteEntryRemoved(const std::string& hostDirectory, const std::string& hostName) {
  NoteEntriesRemoved(hostDirectory, {hostName});
}

void NoteEntriesRemoved(const std::string& hostDirectory, const std::vector<std::string>& hostNames) {
  ++ChangeGeneration;
  KeptListing* kept = ListingToUpdate(hostDirectory);
  if (kept == nullptr) return;
  DirectoryListing& listing = *kept->listing;
  std::vector<std::uint32_t> places;
  for (const std::string& name : hostNames) {
    std::uint32_t place = 0;
    if (PlaceOfHostName(listing, name, place)) places.push_back(place);
  }
  // The last in host order first: each then is the last alias left.
  std::sort(places.begin(), places.end(), std::greater<>());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  bool keepsNames = true;
  for (std::uint32_t place : places) {
    keepsNames = keepsNames && RemovalKeepsOtherNames(listing, place);
    const std::uint32_t index = listing.byHostName[place];
    listing.entries[index].removed = true;
    ++listing.removedCount;
    if (index < kept->statuses.size()) kept->statuses[index].present = false;
  }
  if (!keepsNames) {
    KeepOwnListing(hostDirectory, *kept, HostNamesOf(listing));
    return;
  }
  DirectoryKey key;
  DosError error = kNoError;
  if (!KeyOf(hostDirectory, key, error)) {
    ForgetDirectory(hostDirectory);
    return;
  }
  ForgetWalksThrough(hostDirectory);
  kept->key = key;
  kept->trust = Trust::UntilTick;
  if (2 * listing.removedCount > listing.entries.size()) PackListing(*kept);
}

void NoteDirectoryTouched(const std::string& hostDirectory) {
  ++ChangeGeneration;
  if (KeptListing* kept = ListingToUpdate(hostDirectory)) {
    KeepOwnListing(hostDirectory, *kept, HostNamesOf(*kept->listing));
  }
}

void ForgetChangedTree(const std::string& hostRoot) {
  ++ChangeGeneration;
  ForgetSubtree(hostRoot);
  MarkAccounted(hostRoot);
}

void NoteChildStarted(const std::string& hostDirectory) {
  ++ChangeGeneration;
  // A settled listing shows what the child will change in its times.
  std::erase_if(Kept(), [&](const auto& item) {
    return item.second.trust != Trust::Settled && IsAtOrBelow(hostDirectory, item.first);
  });
  ForgetWalksThrough(hostDirectory);
  Running().push_back(hostDirectory);
}

void NoteChildEnded(const std::string& hostDirectory) {
  ++ChangeGeneration;
  auto& running = Running();
  if (auto found = std::find(running.begin(), running.end(), hostDirectory); found != running.end()) {
    running.erase(found);
  }
  // A settled listing shows any change in its directory's times, the
  // child's too; the others may miss what the child did within their tick
  // (elsewhere too, where the confinement does not hold it).
  auto& kept = Kept();
  for (auto item = kept.begin(); item != kept.end();) {
    if (item->second.trust == Trust::Settled) {
      ++item;
    } else if (IsAtOrBelow(hostDirectory, item->first)) {
      item = kept.erase(item);
    } else {
      item->second.trust = Trust::Unsettled;
      ++item;
    }
  }
  ForgetWalksThrough(hostDirectory);
  MarkAccounted(hostDirectory);
}

namespace {

// A walk a listing run's pass trusts without a look: nothing changed
// since.
bool Trusted(const KnownDirectory& known) {
  return LooksTrusted && known.generation == ChangeGeneration;
}

// A walk within the last tick: the directories on the way are looked at
// again once a tick.
const KnownDirectory* FreshWalk(const std::string& dosText, const std::string& driveRoot) {
  auto found = Known().find(dosText);
  if (found == Known().end()) return nullptr;
  const KnownDirectory& known = found->second;
  if (known.driveRoot != driveRoot) return nullptr;
  if (Trusted(known)) return &known;
  if (Now() - known.provenAt >= kLookTick) return nullptr;
  return &known;
}

}  // namespace

bool IsKnownDirectory(const std::string& dosText, const std::string& driveRoot, ResolvedPath& resolved) {
  const KnownDirectory* known = FreshWalk(dosText, driveRoot);
  if (known == nullptr) return false;
  if (Trusted(*known)) {
    resolved = known->resolved;
    return true;
  }
  DirectoryKey key;
  DosError error = kNoError;
  if (!KeyOf(known->resolved.hostPath, key, error) || key.device != known->device || key.inode != known->inode) {
    return false;
  }
  resolved = known->resolved;
  return true;
}

bool FindKnownDirectory(const std::string& dosText, const std::string& driveRoot, ResolvedPath& resolved,
                        ListingPointer& listing, std::int64_t& provenAt) {
  const KnownDirectory* found = FreshWalk(dosText, driveRoot);
  if (found == nullptr) return false;
  const KnownDirectory known = *found;  // the read below may forget walks
  if (Trusted(known)) {
    if (auto kept = Kept().find(known.resolved.hostPath); kept != Kept().end()) {
      listing = kept->second.listing;
      resolved = known.resolved;
      provenAt = known.provenAt;
      return true;
    }
  }
  if (ReadListing(known.resolved.hostPath, driveRoot, listing) != kNoError) return false;
  const KeptListing& kept = Kept().at(known.resolved.hostPath);
  if (kept.key.device != known.device || kept.key.inode != known.inode) return false;
  resolved = known.resolved;
  provenAt = known.provenAt;
  return true;
}

void NoteKnownDirectory(const std::string& dosText, const std::string& driveRoot, const ResolvedPath& resolved,
                        std::int64_t provenAt) {
  auto kept = Kept().find(resolved.hostPath);
  if (kept == Kept().end()) return;
  if (Known().size() >= kMaxKeptDirectories) Known().clear();
  Known()[dosText] =
      KnownDirectory{driveRoot, resolved, kept->second.key.device, kept->second.key.inode, provenAt, ChangeGeneration};
}

std::int64_t WalkClock() {
  return Now();
}

namespace {

// Where the status of a listed entry is kept; nullptr when its directory
// has no kept listing or the listing does not hold the name.
KeptStatus* StatusOf(const std::string& hostPath, bool toKeep) {
  auto found = Kept().find(HostParent(hostPath));
  if (found == Kept().end()) return nullptr;
  KeptListing& kept = found->second;
  const DirectoryEntry* entry = FindByHostName(*kept.listing, HostBaseName(hostPath));
  if (entry == nullptr) return nullptr;
  const std::size_t count = kept.listing->entries.size();
  if (kept.statuses.size() != count) {
    if (!toKeep) return nullptr;
    kept.statuses.assign(count, KeptStatus{});
  }
  return &kept.statuses[static_cast<std::size_t>(entry - kept.listing->entries.data())];
}

}  // namespace

bool FindFreshStatus(const std::string& hostPath, EntryStatus& status) {
  std::int64_t lookedAt = 0;
  return FindFreshStatus(hostPath, status, lookedAt);
}

bool FindFreshStatus(const std::string& hostPath, EntryStatus& status, std::int64_t& lookedAt) {
  const KeptStatus* kept = StatusOf(hostPath, false);
  if (kept == nullptr || !kept->present || kept->generation != ChangeGeneration) return false;
  if (kept->written != WriteCount) {
    for (const WrittenFile& file : WrittenFiles) {
      if (file.device == kept->status.device && file.inode == kept->status.inode && file.written > kept->written) {
        return false;
      }
    }
  }
  if (!LooksTrusted && Now() - kept->lookedAt >= kLookTick) return false;
  status = kept->status;
  lookedAt = kept->lookedAt;
  return true;
}

bool FindSettledDosBits(const std::string& hostPath, const EntryStatus& looked, int& dosBits) {
  const KeptStatus* kept = StatusOf(hostPath, false);
  if (kept == nullptr || !kept->present) return false;
  const EntryStatus& was = kept->status;
  if (was.device != looked.device || was.inode != looked.inode || was.changed != looked.changed) return false;
  // Read within a tick of the change time, the bits may have changed
  // again under the same time.
  if (!LookSettlesDosBits(was, kept->lookedAt)) return false;
  dosBits = was.dosBits;
  return true;
}

bool LookSettlesDosBits(const EntryStatus& status, std::int64_t lookedAt) {
  return lookedAt - status.changed >= TimeGrain(status.modified, status.changed);
}

void KeepEntryStatus(const std::string& hostPath, const EntryStatus& status, std::int64_t lookedAt) {
  if (KeptStatus* kept = StatusOf(hostPath, true)) {
    *kept = KeptStatus{status, lookedAt, ChangeGeneration, true, WriteCount};
  }
}

void NoteEntryChanged() {
  ++ChangeGeneration;
}

void NoteFileWritten(std::uint64_t device, std::uint64_t inode) {
  ++WriteCount;
  for (WrittenFile& file : WrittenFiles) {
    if (file.device == device && file.inode == inode) {
      file.written = WriteCount;
      return;
    }
  }
  WrittenFiles.push_back(WrittenFile{device, inode, WriteCount});
}

void TrustLooksWhileNothingChanges(bool trust) {
  LooksTrusted = trust;
  ++ChangeGeneration;
}

std::uint64_t TrustedChangeMark() {
  return LooksTrusted ? ChangeGeneration : 0;
}

std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * kNanosecondsPerSecond + time.tv_nsec;
}

EntryStatus StatusOfHost(const struct stat& host) {
  EntryStatus status;
  status.device = host.st_dev;
  status.inode = host.st_ino;
  status.mode = host.st_mode;
  status.size = host.st_size;
  status.modifiedSeconds = host.st_mtime;
  status.modified = Nanoseconds(host.st_mtim);
  status.changed = Nanoseconds(host.st_ctim);
  return status;
}

}  // namespace platform::file_system
