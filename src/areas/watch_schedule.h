// When a watched listing is made again: the changes of its areas' folders
// since it was last made, and the rule that turns a burst of uploads into
// one run.
//
// A listing is due once its folders have been quiet for the settle time
// (no change at all, each write of an upload counting), or once the
// longest wait has passed since the first change of the burst, whichever
// comes first; but never while an upload is still being written (a file
// made or written to and not yet closed), so no half-written upload is
// listed. An upload that has not been written to for the longest wait
// counts as given up, and holds nothing back any more.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace areas {

struct WatchTiming {
  std::int64_t settleMs = 2000;
  std::int64_t longestMs = 30000;
};

// Writing: made or written to, still open. Ended: closed after writing,
// removed or moved away. Other: any other change (moved in, a directory
// made, times or mode changed).
enum class ChangeKind : std::uint8_t { Writing, Ended, Other };

struct ListingChanges {
  bool changed = false;
  std::int64_t firstMs = 0;  // of the burst
  std::int64_t lastMs = 0;
  std::map<std::string, std::int64_t> writing;  // upload -> its last write
};

// Notes one change of a folder of the listing at `nowMs`; `name` is the
// entry's host name.
void NoteChange(ListingChanges& changes, ChangeKind kind, const std::string& name, std::int64_t nowMs);

bool IsDue(const ListingChanges& changes, std::int64_t nowMs, const WatchTiming& timing);
// How long from `nowMs` until the listing may be due, at least 0; -1 when
// nothing changed.
std::int64_t MsUntilDue(const ListingChanges& changes, std::int64_t nowMs, const WatchTiming& timing);

}  // namespace areas
