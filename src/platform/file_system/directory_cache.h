// Host directory listings as DOS shows them, read once per directory.
//
// A kept listing is used while its directory's device, inode, modification
// and change times (nanoseconds) stay the same, and as far as its trust
// goes. A change within one tick of the file system's clock (50 ms; two
// seconds where the times are whole seconds, as on FAT) may leave the
// times alone, so:
// - A listing read a tick or more after the directory's last change is
//   settled: it holds until the times change.
// - A listing read within a tick of a change made behind the layer (another
//   process, a child still running) is read again at its next use.
// - The layer's own changes (create, delete, make and remove directory, a
//   directory's attributes) update the kept listing in place under the
//   times after the change; a move of entries by the layer drops what is
//   kept at and below the directory, and a read there within the tick
//   counts as the layer's own. So does a read below the current directory
//   of a child that has ended: its end drops the listings there that are
//   not settled (a settled one shows the child's changes in its times).
//   Such a listing holds until the tick is over and is read once more
//   then, so a change made behind the layer in the same tick shows one
//   tick late at most. A listing that may already miss such a change is
//   never updated in place: it is dropped and read anew.
// - When a child ends, the listings elsewhere that are not settled are read
//   again at their next use (a child the confinement does not hold may have
//   written there within their tick).
// - A path walk keeps, for each DOS directory path it followed, the host
//   directory and its DOS names. A walk within one tick of the walk that
//   looked at every directory on the way starts from the deepest such
//   directory after one look at it (the same device and inode, else the
//   walk starts from the drive root); so a directory moved, removed or
//   replaced shows at once, while a DOS name on the way given to another
//   entry behind the layer shows one tick late at most. A directory whose
//   entries the layer changes, or finds changed, forgets the walks through
//   it.
// - An entry's status (its stat and its user.DOSATTRIB bits, or their
//   absence) is kept with the listing, at its first look, and goes with
//   it. It is used without a look for one tick (50 ms) after it was taken
//   and only while the layer has changed nothing and no child has started
//   or ended since (the layer's own writes, creates, deletes and attribute
//   changes show at the next call, one made behind the layer one tick
//   late at most; a write through a handle changes the status of its own
//   file alone). A listing run's pass trusts it past the tick (see
//   TrustLooksWhileNothingChanges). After that a look (one stat) is taken again; its DOS
//   bits are asked again unless the look finds the same inode with the
//   same change time and they were read a tick or more after that time
//   (the file system's tick, as for a listing: a change of the bits moves
//   the change time, unless it falls within the tick of the last one).
// Entries are sorted by DOS name, with indexes by host name and by
// upper-cased host name, so every lookup is a binary search. A removal by
// the layer marks its entry removed (every reader passes over it), so k
// removals from a directory of n cost O(k log n); only one that would
// give another entry a new DOS name (an alias whose number a later alias
// takes, a name a case variant or an alias would claim) builds the
// listing anew, and the delete by pattern does that once for all it
// removed. Once half the entries are removed the rest are packed.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_types.h"
#include "platform/file_system/host_names.h"

struct stat;

namespace platform::file_system {

struct DirectoryListing {
  std::vector<DirectoryEntry> entries;       // by DOS name; skip the removed
  std::vector<std::uint32_t> byHostName;     // indexes, by host name
  std::vector<std::uint32_t> byUpperName;    // indexes, by upper-cased host name, then host name
  std::vector<std::string> upperHostNames;   // per entry
  std::vector<std::uint32_t> aliasedByHost;  // places in byHostName of the entries shown under an alias
  std::size_t removedCount = 0;
};

using ListingPointer = std::shared_ptr<const DirectoryListing>;

// The listing of a host directory on the drive with host root `driveRoot`
// (links leading out of it, or back to a directory holding them, are not
// shown).
DosError ReadListing(const std::string& hostDirectory, const std::string& driveRoot, ListingPointer& listing);
// The listing of these shown host names (aliases given), without the host.
DirectoryListing BuildListing(std::vector<std::string> hostNames);

// The entry a DOS component names: the shown DOS name first, then a host
// name equal to it without regard to case, then the same for the
// component cut to 8.3 ("LONGFILENAME.TEXT" finds LONGFILE.TEX); nullptr
// when none.
const DirectoryEntry* FindByDosComponent(const DirectoryListing& listing, std::string_view component);
// The entry with exactly this host name, or nullptr.
const DirectoryEntry* FindByHostName(const DirectoryListing& listing, std::string_view hostName);

// The host directory a DOS directory path names, with its listing, in one
// walk (kPathNotFound when it is missing or not a directory).
DosError ResolveDirectoryListing(const DosPath& path, ResolvedPath& resolved, ListingPointer& listing);

// A DOS directory path (its text, "C:\\TMP\\WORK") a walk followed within
// the last tick, when it still leads to the same host directory (one look
// at it): where it leads, its listing and when the walk looked at every
// directory on the way. A change the layer makes to a directory, or finds
// there, forgets the walks through it.
bool FindKnownDirectory(const std::string& dosText, const std::string& driveRoot, ResolvedPath& resolved,
                        ListingPointer& listing, std::int64_t& provenAt);
// The same without the listing: one look at the directory itself.
bool IsKnownDirectory(const std::string& dosText, const std::string& driveRoot, ResolvedPath& resolved);
// Keeps a walk to a directory whose listing was just read.
void NoteKnownDirectory(const std::string& dosText, const std::string& driveRoot, const ResolvedPath& resolved,
                        std::int64_t provenAt);
// The clock the walks are proven by.
std::int64_t WalkClock();

// What a look at a host entry found (links followed).
struct EntryStatus {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t mode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modified = 0;  // nanoseconds
  std::int64_t changed = 0;   // nanoseconds
  int dosBits = -1;           // the user.DOSATTRIB bits, -1 when there are none
};
// A host time in nanoseconds since the epoch.
std::int64_t Nanoseconds(const timespec& time);
// What a status keeps of a host look at the entry (its DOS bits unread).
EntryStatus StatusOfHost(const struct stat& host);
// The kept status of a listed entry, while it may be used without a look.
bool FindFreshStatus(const std::string& hostPath, EntryStatus& status);
// The same, with when that look began (WalkClock()).
bool FindFreshStatus(const std::string& hostPath, EntryStatus& status, std::int64_t& lookedAt);
// The DOS bits kept for a listed entry, when `looked` (a look just taken)
// shows they cannot have changed since they were read.
bool FindSettledDosBits(const std::string& hostPath, const EntryStatus& looked, int& dosBits);
// Whether DOS bits read by a look begun at `lookedAt` (WalkClock()) hold
// for as long as the entry keeps its change time: the look began a tick of
// the file system's clock or more after that time.
bool LookSettlesDosBits(const EntryStatus& status, std::int64_t lookedAt);
// Keeps what a look begun at `lookedAt` (WalkClock()) found.
void KeepEntryStatus(const std::string& hostPath, const EntryStatus& status, std::int64_t lookedAt);
// The layer changed a file's content, size, times or attributes (an open
// for writing, a write, the close of a written file, an attribute set):
// no kept status is used again without a look.
void NoteEntryChanged();
// The layer wrote to the file with this device and inode through a
// handle: its own kept status is not used again without a look.
void NoteFileWritten(std::uint64_t device, std::uint64_t inode);
// A listing run's pass over its area: a kept status is used without a
// look, past its tick, for as long as no child has started or ended and
// the layer has changed nothing but the files it writes itself. The run
// lists its files as its scan found them; a change made behind the layer
// meanwhile shows at the next start or end of a child, or the next run.
void TrustLooksWhileNothingChanges(bool trust);
// While such a pass trusts its looks: a mark that stays the same for as
// long as the layer changes nothing and no child starts or ends, so that
// what a look proved under it still holds; 0 when looks are not trusted.
std::uint64_t TrustedChangeMark();

// Drops what is kept of a host directory.
void ForgetDirectory(const std::string& hostDirectory);

// The layer's own changes, told right after they are made: the kept
// listing of the directory is updated in place (or dropped when it may
// miss a change made behind the layer).
void NoteEntryAdded(const std::string& hostDirectory, const std::string& hostName);
void NoteEntryRemoved(const std::string& hostDirectory, const std::string& hostName);
// Several removed from one directory at once (a delete by pattern).
void NoteEntriesRemoved(const std::string& hostDirectory, const std::vector<std::string>& hostNames);
// The directory's own times changed (its attributes), not its entries.
void NoteDirectoryTouched(const std::string& hostDirectory);
// Drops what is kept at or below a host directory the layer changed as a
// whole (a move of its entries): its next reads are the layer's own.
void ForgetChangedTree(const std::string& hostRoot);
// A child runs in the host directory: what is kept below it and not
// settled is dropped, and nothing read there counts as the layer's own
// until it has ended.
void NoteChildStarted(const std::string& hostDirectory);
void NoteChildEnded(const std::string& hostDirectory);

}  // namespace platform::file_system
