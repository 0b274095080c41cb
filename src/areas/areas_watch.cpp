#include "areas/areas_watch.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "areas/areas_file.h"
#include "areas/areas_run.h"
#include "areas/watch_schedule.h"
#include "console/console.h"
#include "platform/file_system/folder_watch.h"
#include "platform/file_system/host_names.h"
#include "platform/process/stop_signals.h"
#include "platform/program.h"
#include "platform/startup/host_files.h"
#include "platform/terminal/plain_output.h"
#include "run_state/settings.h"

namespace areas {

namespace {

using platform::file_system::FolderChange;
using platform::file_system::FolderChangeKind;

// A stop signal that comes between the look at it and the wait is seen
// this late at most.
constexpr int kLongestWaitMs = 500;
// How often a folder that is missing or went is looked for again.
constexpr std::int64_t kLookAgainMs = 5000;
constexpr std::string_view kWorkDirectoryName = "$$FM$$";

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Say(const std::string& line) {
  console::WriteHostOutput(platform::ProgramLine(line) + "\n");
}

void Warn(const std::string& line) {
  console::ReportHostLine(line);
}

struct Watch {
  const AreasFile* file = nullptr;
  std::string reportPath;  // host, absolute; empty without --report
  WatchTiming timing;
  std::vector<std::size_t> groupOf;  // area -> the areas of its listing
  std::vector<ListingChanges> changes;
  std::vector<int> folderOf;  // area -> its folder's watch, -1 when not watched
  std::vector<bool> warned;   // said once that its folder is not watched
  std::map<int, std::set<std::string>> ownNames;
  int areasFolder = -1;
  std::string areasName;
  ListingChanges areasFileChanges;
  std::int64_t lookAgainMs = 0;
};

std::string BaseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

std::string Parent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A file the runs write, by the host name and by where a link leads.
void NoteOwnFile(Watch& watch, const std::string& hostPath) {
  for (const std::string& path : {hostPath, platform::file_system::RealHostPath(hostPath)}) {
    if (path.empty()) continue;
    const int folder = platform::file_system::WatchedFolderId(Parent(path));
    if (folder >= 0) watch.ownNames[folder].insert(BaseName(path));
  }
}

// Made again after every run: a listing may be made or become a link.
void NoteOwnNames(Watch& watch) {
  watch.ownNames.clear();
  for (const FileArea& area : watch.file->areas) {
    platform::file_system::DosPath listing;
    std::string parent;
    std::string name;
    bool exists = false;
    if (platform::file_system::CanonicalizePath(area.listing, listing) != platform::kNoError ||
        platform::file_system::ResolveForCreate(listing, parent, name, exists) != platform::kNoError) {
      continue;
    }
    NoteOwnFile(watch, parent + (parent.ends_with('/') ? "" : "/") + name);
  }
  if (!watch.reportPath.empty()) {
    NoteOwnFile(watch, watch.reportPath);
    NoteOwnFile(watch, watch.reportPath + ".new");
  }
}

void Mark(Watch& watch, std::size_t area, ChangeKind kind, const std::string& name, std::int64_t now) {
  NoteChange(watch.changes[watch.groupOf[area]], kind, name, now);
}

// Watches the folders not watched yet; those found now are listed again
// when `markFound`.
void WatchFolders(Watch& watch, bool markFound) {
  const std::int64_t now = NowMs();
  for (std::size_t i = 0; i < watch.file->areas.size(); ++i) {
    if (watch.folderOf[i] >= 0) continue;
    const FileArea& area = watch.file->areas[i];
    const std::string host = platform::startup::HostPathOfDosPath(area.directory);
    std::string problem = area.directory + " is not an existing directory";
    const int folder = host.empty() ? -1 : platform::file_system::WatchFolder(host, problem);
    if (folder < 0) {
      if (!watch.warned[i]) Warn("warning: area " + area.name + ": its folder is not watched: " + problem);
      watch.warned[i] = true;
      continue;
    }
    watch.folderOf[i] = folder;
    watch.warned[i] = false;
    if (markFound) Mark(watch, i, ChangeKind::Other, {}, now);
  }
  watch.lookAgainMs = now + kLookAgainMs;
}

ChangeKind KindOf(FolderChangeKind kind) {
  switch (kind) {
    case FolderChangeKind::Begun:
    case FolderChangeKind::Written:
      return ChangeKind::Writing;
    case FolderChangeKind::Completed:
    case FolderChangeKind::Left:
      return ChangeKind::Ended;
    default:
      return ChangeKind::Other;
  }
}

void Take(Watch& watch, const FolderChange& change, std::int64_t now) {
  const std::size_t count = watch.file->areas.size();
  if (change.kind == FolderChangeKind::Overflow) {
    for (std::size_t i = 0; i < count; ++i) Mark(watch, i, ChangeKind::Other, {}, now);
    return;
  }
  if (change.kind == FolderChangeKind::FolderGone) {
    for (std::size_t i = 0; i < count; ++i) {
      if (watch.folderOf[i] != change.folder) continue;
      watch.folderOf[i] = -1;
      Mark(watch, i, ChangeKind::Other, {}, now);
    }
    if (watch.areasFolder == change.folder) watch.areasFolder = -1;
    return;
  }
  if (change.folder == watch.areasFolder && change.name == watch.areasName &&
      (change.kind == FolderChangeKind::Completed || change.kind == FolderChangeKind::Arrived)) {
    NoteChange(watch.areasFileChanges, ChangeKind::Other, change.name, now);
  }
  if (change.name.starts_with('.') || change.name == kWorkDirectoryName) return;
  const auto own = watch.ownNames.find(change.folder);
  if (own != watch.ownNames.end() && own->second.count(change.name) != 0) return;
  const std::string upload = std::to_string(change.folder) + "/" + change.name;
  for (std::size_t i = 0; i < count; ++i) {
    if (watch.folderOf[i] == change.folder) Mark(watch, i, KindOf(change.kind), upload, now);
  }
}

// The areas whose listings are due, their changes taken; empty when none.
std::vector<bool> DueAreas(Watch& watch, std::int64_t now) {
  std::vector<bool> chosen(watch.file->areas.size(), false);
  bool any = false;
  for (std::size_t group = 0; group < watch.changes.size(); ++group) {
    if (!IsDue(watch.changes[group], now, watch.timing)) continue;
    watch.changes[group] = ListingChanges{};
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      if (watch.groupOf[i] == group) chosen[i] = any = true;
    }
  }
  if (!any) chosen.clear();
  return chosen;
}

int WaitMs(const Watch& watch, std::int64_t now) {
  std::int64_t wait = kLongestWaitMs;
  for (const ListingChanges& changes : watch.changes) {
    const std::int64_t due = MsUntilDue(changes, now, watch.timing);
    if (due >= 0) wait = std::min(wait, due);
  }
  const std::int64_t file = MsUntilDue(watch.areasFileChanges, now, watch.timing);
  if (file >= 0) wait = std::min(wait, file);
  return static_cast<int>(std::max<std::int64_t>(wait, 1));
}

void PrepareWatch(Watch& watch, const AreasFile& file, const HostOptions& options) {
  watch.file = &file;
  watch.timing.settleMs = static_cast<std::int64_t>(file.settleSeconds * 1000);
  watch.timing.longestMs = static_cast<std::int64_t>(file.longestSeconds * 1000);
  if (!options.reportFile.empty()) watch.reportPath = platform::startup::AbsoluteHostPath(options.reportFile);
  std::map<std::string, std::size_t> groups;
  for (const FileArea& area : file.areas) {
    const auto [group, first] = groups.emplace(area.listingKey, groups.size());
    watch.groupOf.push_back(group->second);
    // The first area of a listing decides whether it is rebuilt.
    if (first && !area.overwrites) {
      Warn("warning: area " + area.name + " has no /o: each run of the watch appends to " + area.listing + " again");
    }
  }
  watch.changes.resize(groups.size());
  watch.folderOf.assign(file.areas.size(), -1);
  watch.warned.assign(file.areas.size(), false);
  WatchFolders(watch, false);
  const std::string areasPath = platform::startup::AbsoluteHostPath(options.areasFile);
  std::string ignored;
  watch.areasFolder = platform::file_system::WatchFolder(Parent(areasPath), ignored);
  watch.areasName = BaseName(areasPath);
  NoteOwnNames(watch);
}

}  // namespace

int WatchAreas(const HostOptions& options) {
  AreasFile file;
  if (!LoadAreasFile(options, file)) return platform::kFatalExitCode;
  std::string problem;
  if (!platform::file_system::StartFolderWatch(problem)) {
    Warn("--watch: " + problem);
    return platform::kFatalExitCode;
  }
  platform::process::CatchStopSignals();
  Watch watch;
  PrepareWatch(watch, file, options);
  // The folders are watched before the first run, so an upload that lands
  // during it is listed by the next.
  RunAreaPass(file, options, {});
  if (platform::process::InterruptRequested()) return platform::kFatalExitCode;
  NoteOwnNames(watch);
  Say("watching the folders of " + std::to_string(file.areas.size()) + " areas");
  std::vector<FolderChange> changes;
  for (;;) {
    if (platform::process::InterruptRequested()) return 0;
    changes.clear();
    platform::file_system::WaitForFolderChanges(changes, WaitMs(watch, NowMs()));
    const std::int64_t now = NowMs();
    for (const FolderChange& change : changes) Take(watch, change, now);
    if (now >= watch.lookAgainMs) WatchFolders(watch, true);
    if (IsDue(watch.areasFileChanges, now, watch.timing)) {
      watch.areasFileChanges = ListingChanges{};
      Warn(options.areasFile + " changed; the watch goes on with the areas it read at its start (restart it to " +
           "read the file again)");
    }
    const std::vector<bool> chosen = DueAreas(watch, now);
    if (chosen.empty() || platform::process::InterruptRequested()) continue;
    std::string names;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      if (chosen[i]) names += (names.empty() ? "" : ", ") + file.areas[i].name;
    }
    Say("folders changed; listing again: " + names);
    RunAreaPass(file, options, chosen);
    if (platform::process::InterruptRequested()) return platform::kFatalExitCode;
    NoteOwnNames(watch);
  }
}

}  // namespace areas
