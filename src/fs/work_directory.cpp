// Where the work directory goes, its removal at exit, and the drive-type
// tests the placement needs.
//
// Decisions: the work directory is only ever a real directory, never a
// symbolic link: a leftover "\$$FM$$" that is a link is not reused (the
// placement goes on to PKTMP and the rules after it), a chosen place that
// is a link is neither created nor emptied, and the clean-up neither walks
// into nor empties one, so a planted link cannot turn the emptying into a
// delete of the directory it leads to. A directory the clean-up meets that
// is not real counts as one it cannot remove. On the host the drive-type
// tests answer from the drive table: floppy and removable drives are
// removable, a CD-ROM drive is neither removable nor fixed, and as the
// CD-ROM check has it every drive from the first CD-ROM drive on counts as
// one, so a fixed drive lettered after a CD-ROM drive is never chosen.
//
// Two runs at once never share a work directory: a run holds a lock on
// its own from choosing it to the end, a leftover or chosen place that
// another live run holds is waited for (as long as the listing would be)
// before it is emptied or used, and the clean-up removes only a directory
// this run holds. A leftover nobody holds is what a killed run left, and
// is reused as before. Runs that share PKTMP or a drive root thus follow
// each other; a wait that runs out ends the run at start.
#include "fs/work_directory.h"

#include <cstdlib>
#include <string>

#include "console/console.h"
#include "fs/directory_tree.h"
#include "fs/path_helpers.h"
#include "platform/drives.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/link_checks.h"
#include "platform/run_lock.h"

namespace fs {

namespace {

constexpr std::uint16_t kFirstVersionWithRemovableQuery = 0x0314;  // 3.20, major in the high byte here
constexpr std::string_view kWalkSkipsNothing = ";;;;";

bool IsUsableWorkDirectory(std::string_view path) {
  return DirectoryExists(path) && platform::IsRealDirectory(path);
}

PathText WaitedFor;

void NoteWaitForWorkDirectory() {
  console::ConsoleOut("Waiting for another run to finish with " + std::string(WaitedFor) + "\r\n");
}

// Takes the run's lock on the directory at `path`; false when it is not
// there (any more: the run waited for may have removed it). A wait that
// runs out ends the run, which then leaves the directory to its holder.
bool LockForRun(const PathText& path) {
  WaitedFor = path;
  const platform::LockOutcome outcome = platform::LockDirectory(path, NoteWaitForWorkDirectory);
  if (outcome == platform::LockOutcome::TimedOut) {
    console::ReportFatal("The work directory " + std::string(path) + " is in use by another run");
    std::exit(255);
  }
  return outcome != platform::LockOutcome::Gone;
}

// The first placement rule: a leftover in the current drive's root.
bool ReuseLeftover() {
  if (!DirectoryExists(WorkDirPath)) return false;
  PathText leftover = ExpandPath(WorkDirPath);
  if (!platform::IsRealDirectory(leftover) || !LockForRun(leftover)) return false;
  WorkDirPath = leftover;
  EmptyWorkDirectory();
  return true;
}

bool PlaceByPkTmp() {
  const std::string value = platform::GetEnvironmentVariable("PKTMP");
  if (value.empty() || !DirectoryExists(value)) return false;
  WorkDirPath = JoinPath(DirPart(value), WorkDirPath);
  return true;
}

// From a removable drive: the highest-lettered fixed drive, else A:.
bool PlaceOnFixedDrive() {
  if (!DriveIsRemovable(CurrentDriveNumber()) || !DriveIsValid('C')) return false;
  std::uint8_t drive = static_cast<std::uint8_t>(LastDriveLetter() - 0x40);
  while (!DriveIsFixed(drive) && drive > 1) --drive;
  PathText placed;
  placed.push_back(static_cast<char>(drive + 0x40));
  placed.push_back(':');
  placed += WorkDirPath;
  WorkDirPath = placed;
  return true;
}

}  // namespace

void PrepareWorkDirectory() {
  if (ReuseLeftover()) return;
  if (!PlaceByPkTmp() && !PlaceOnFixedDrive()) WorkDirPath = ExpandPath(WorkDirPath);
  // A place that exists is used as it is; one that is a link is left alone.
  // One that goes while we wait for it is made again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!DirectoryExists(WorkDirPath)) platform::MakeDirectory(WorkDirPath);
    if (!platform::IsRealDirectory(WorkDirPath) || LockForRun(WorkDirPath)) return;
  }
}

void CleanUpWorkDirectory(std::string_view startDirectory) {
  if (!IsUsableWorkDirectory(WorkDirPath) || !platform::HoldDirectoryLock(WorkDirPath)) return;
  // DOS removes no directory that is current on its drive.
  ChangeDriveAndDirectory(StripTrailingBackslash(DriveRoot(WorkDirPath)));
  const listing::ShortString<6> keptName = WorkDirName;
  WorkDirName = kWalkSkipsNothing;

  DirectoryTree tree{};
  tree.count = 0;
  WalkDirectories(PathText(AddTrailingBackslash(WorkDirPath)), tree, tree.count);
  bool removedAll = true;
  if (tree.count > 0) {
    // Deepest first: from the last node back, every directory comes before
    // the ones that hold it.
    for (const ListNode* node = tree.list.last; node != nullptr; node = node->previous) {
      const PathText directory = NodePath(*node);
      if (!platform::IsRealDirectory(directory)) {
        removedAll = false;
        break;
      }
      ResetFileAttributes(directory);
      DeleteMatchingFiles(JoinPath(directory, "*.*"));
      if (IsDriveRoot(directory)) continue;
      if (platform::RemoveDirectory(StripTrailingBackslash(directory)) != platform::kNoError) {
        removedAll = false;
        break;
      }
    }
  }
  TreeReset(tree);
  WorkDirName = keptName;
  if (removedAll && DirectoryExists(startDirectory)) ChangeDriveAndDirectory(startDirectory);
}

bool DriveIsRemovable(std::uint8_t drive) {
  const std::uint16_t version = platform::GetDosVersion();
  const std::uint16_t majorMinor = static_cast<std::uint16_t>(((version & 0xFF) << 8) | (version >> 8));
  if (majorMinor < kFirstVersionWithRemovableQuery) return false;
  bool removable = false;
  return platform::IoctlIsRemovable(drive, removable) == platform::kNoError && removable;
}

std::uint16_t FloppyDriveCount() {
  const std::uint16_t equipment = platform::GetEquipmentWord();
  if ((equipment & 1) == 0) return 0;
  return static_cast<std::uint16_t>(((equipment >> 6) & 3) + 1);
}

bool DriveExists(std::uint8_t drive) {
  if (drive < 1 || drive > 26) return false;
  const char text[] = {static_cast<char>(drive + 0x40), ':'};
  platform::FileControlBlock block;
  return platform::ParseFileName(std::string_view(text, sizeof text), block) != 0xFF;
}

char FirstCdRomDrive() {
  std::uint16_t first = 0;
  if (platform::CdRomInstallCheck(first) == 0) return 0;
  if (!platform::CdRomDriveCheck(first)) return 0;
  return static_cast<char>('A' + first);
}

bool DriveIsCdRom(std::uint8_t drive) {
  const char first = FirstCdRomDrive();
  return first != 0 && drive >= first - 0x40;
}

bool DriveIsFixed(std::uint8_t drive) {
  return DriveExists(drive) && drive > FloppyDriveCount() && !DriveIsRemovable(drive) && !DriveIsCdRom(drive);
}

}  // namespace fs
