// The result store: each archive's extraction result kept from one run to
// the next, so that a nightly rebuild of unchanged archives starts no
// extractor and reads no archive.
//
// One SQLite database per user, results.sqlite in $LUMVEK_CACHE, else
// $XDG_CACHE_HOME/lumvek, else ~/.cache/lumvek (the folder made 0700);
// LUMVEK_CACHE=off turns it off. WAL journal, a busy timeout of two
// seconds (two runs at once share it), every write in a transaction (a
// killed run leaves a store that opens). Results are written in batches
// of 64 and at the end of the run.
//
// A result is kept under the archive's state (result_key.h) and the
// context of its extraction: the extractor file behind its DOS path (its
// text, its host tool) for the type the result records, the file size cap
// and the sandbox mode. A result is used only when all of it is as it was
// and the look it was taken under was not racily clean; each row carries
// a check sum of itself (result_store_row.h). A description longer than
// 64 KiB is not kept (its archive is extracted each run).
//
// A store that cannot be used (a folder or file owned by another user or
// writable by group or others, or a link; a file that is no store, is
// cut short or damaged; a row changed outside the program; a store locked
// by another run past the busy timeout, a store that cannot be written, a
// full disk) is left alone for the rest of the run, with one warning on
// stderr; the run goes on as without it.
//
// Pruning, at the normal end of a run: entries not used for 30 days, and
// entries of archives in a folder the run looked up that no longer exist
// there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result_store/result_key.h"

namespace platform::result_store {

// What an extraction of an archive found.
struct StoredResult {
  std::uint8_t archiveType = 0;  // by content
  bool found = false;            // a description was taken
  std::string member;            // the name it had in the work directory
  std::string description;       // its bytes as extracted, before any conversion
  bool typeOnly = false;         // the type alone, kept for a file no extractor took
};

// Opens the store as the environment says; a problem is one warning.
void StartResultStore();
// How that warning begins, after "LUMVEK: warning: " (a many-areas run
// says it once for all its areas).
inline constexpr std::string_view kStoreNotUsed = "the result store ";
// Whether results are looked up and kept in this run.
bool ResultStoreInUse();
// Where the store is, for --version: its file, or why there is none.
std::string ResultStoreLocation();

// The DOS program path archives of a type are extracted with; empty when
// the type has none.
using ExtractorOfType = std::string (*)(std::uint8_t archiveType);

// Looks at the archive behind the DOS path (filling `state`, under which
// a result of its extraction is kept) and gives the kept result for it,
// when there is one that holds. `hostName` is the archive's name on the
// host as the DOS view found it (empty when unknown): while nothing has
// changed since (file_system::TrustedChangeMark), the files of one folder
// are found on the host beside each other, with one walk of the path.
bool FindStoredResult(std::string_view dosArchivePath, std::string_view hostName, ExtractorOfType extractorOf,
                      ArchiveState& state, StoredResult& result);
// Keeps the result of an extraction made after the look `state` with the
// extractor behind the DOS path.
void KeepResult(const ArchiveState& state, std::string_view dosExtractorPath, const StoredResult& result);
// Keeps the type by content found after the look `state` for a file no
// extractor takes; FindStoredResult gives it back, with typeOnly set.
void KeepType(const ArchiveState& state, std::uint8_t archiveType);
// The DOS bits of plain files from one run to the next (as the file
// system's DosBitsMemory asks): the bits kept for the file at this host
// path while its device, inode and change time are the same, and bits to
// keep. They are written at the normal end of the run, a folder's rows
// anew when its files differ from them.
bool FindDosBits(const std::string& hostPath, std::uint64_t device, std::uint64_t inode, std::int64_t changed,
                 int& dosBits);
void KeepDosBits(const std::string& hostPath, std::uint64_t device, std::uint64_t inode, std::int64_t changed,
                 int dosBits);
// At the normal end of the run: writes what is pending and prunes.
void FinishResultStore();

}  // namespace platform::result_store
