#include "areas/watch_schedule.h"

#include <algorithm>

namespace areas {

namespace {

bool AnyoneWriting(const ListingChanges& changes, std::int64_t nowMs, const WatchTiming& timing) {
  return std::any_of(changes.writing.begin(), changes.writing.end(),
                     [&](const auto& upload) { return nowMs - upload.second < timing.longestMs; });
}

}  // namespace

void NoteChange(ListingChanges& changes, ChangeKind kind, const std::string& name, std::int64_t nowMs) {
  if (kind == ChangeKind::Writing) changes.writing[name] = nowMs;
  if (kind == ChangeKind::Ended) changes.writing.erase(name);
  if (!changes.changed) changes.firstMs = nowMs;
  changes.changed = true;
  changes.lastMs = nowMs;
}

bool IsDue(const ListingChanges& changes, std::int64_t nowMs, const WatchTiming& timing) {
  if (!changes.changed || AnyoneWriting(changes, nowMs, timing)) return false;
  return nowMs - changes.lastMs >= timing.settleMs || nowMs - changes.firstMs >= timing.longestMs;
}

std::int64_t MsUntilDue(const ListingChanges& changes, std::int64_t nowMs, const WatchTiming& timing) {
  if (!changes.changed) return -1;
  std::int64_t at = std::min(changes.lastMs + timing.settleMs, changes.firstMs + timing.longestMs);
  // An upload being written holds it back until it is closed (a change
  // that wakes the watch) or given up.
  for (const auto& [name, lastWrite] : changes.writing) {
    if (nowMs - lastWrite < timing.longestMs) at = std::max(at, lastWrite + timing.longestMs);
  }
  return std::max<std::int64_t>(0, at - nowMs);
}

}  // namespace areas
