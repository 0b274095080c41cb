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
// each other; a wait that runs out ends the run at start. A leftover or a
// PKTMP place that is not private (owned by another user, writable by
// group or others, or in a folder others may write without the sticky
// bit) is passed over as if it were not there.
#include "fs/work_directory.h"

#include <string>

#include "dos_path/path_helpers.h"
#include "fs/directory_tree.h"
#include "platform/file_system/drives.h"
#include "platform/file_system/files.h"
#include "platform/file_system/link_checks.h"
#include "platform/file_system/run_lock.h"
#include "platform/process/dos_error_text.h"
#include "platform/startup/environment.h"
#include "run_state/fatal_error.h"

namespace fs {

namespace {

constexpr std::uint16_t kFirstVersionWithRemovableQuery = 0x0314;  // 3.20, major in the high byte here
constexpr std::string_view kWalkSkipsNothing = ";;;;";

bool IsUsableWorkDirectory(std::string_view path) {
  return dos_path::DirectoryExists(path) && platform::file_system::IsRealDirectory(path);
}

text::PathText WaitedFor;
// Why the chosen place could not be made, when it could not.
platform::DosError MakeError = platform::kNoError;
constexpr std::string_view kWriteProbeName = "LUMVEK.$$$";

void NoteWaitForWorkDirectory() {
  run_state::NoteWaitForAnotherRun(WaitedFor);
}

// Takes the run's lock on the directory at `path`; false when it is not
// there (any more: the run waited for may have removed it). A wait that
// runs out ends the run, which then leaves the directory to its holder.
bool LockForRun(const text::PathText& path) {
  WaitedFor = path;
  const platform::file_system::LockOutcome outcome =
      platform::file_system::LockDirectory(path, NoteWaitForWorkDirectory);
  if (outcome == platform::file_system::LockOutcome::TimedOut) {
    run_state::StopAtStart("The work directory " + std::string(path) + " is in use by another run");
  }
  return outcome != platform::file_system::LockOutcome::Gone;
}

// The first placement rule: a leftover in the current drive's root.
bool ReuseLeftover() {
  if (!dos_path::DirectoryExists(WorkDirPath)) return false;
  text::PathText leftover = dos_path::ExpandPath(WorkDirPath);
  // Another user's leftover, or one others may write, is not ours to use.
  if (!platform::file_system::IsRealDirectory(leftover) || !platform::file_system::IsPrivatePlace(leftover) ||
      !LockForRun(leftover)) {
    return false;
  }
  WorkDirPath = leftover;
  EmptyWorkDirectory();
  return true;
}

bool PlaceByPkTmp() {
  const std::string value = platform::startup::GetEnvironmentVariable("PKTMP");
  if (value.empty() || !dos_path::DirectoryExists(value)) return false;
  // A shared PKTMP (writable by others without the sticky bit), or a
  // $$FM$$ in it that another user made or others may write, is passed
  // over: the placement goes on to the next rule.
  const text::PathText placed = dos_path::JoinPath(dos_path::DirPart(value), WorkDirPath);
  if (!platform::file_system::IsPrivatePlace(placed)) return false;
  WorkDirPath = placed;
  return true;
}

// From a removable drive: the highest-lettered fixed drive, else A:.
bool PlaceOnFixedDrive() {
  if (!DriveIsRemovable(dos_path::CurrentDriveNumber()) || !dos_path::DriveIsValid('C')) return false;
  std::uint8_t drive = static_cast<std::uint8_t>(dos_path::LastDriveLetter() - 0x40);
  while (!DriveIsFixed(drive) && drive > 1) --drive;
  text::PathText placed;
  placed.push_back(static_cast<char>(drive + 0x40));
  placed.push_back(':');
  placed += WorkDirPath;
  WorkDirPath = placed;
  return true;
}

}  // namespace

void PrepareWorkDirectory() {
  MakeError = platform::kNoError;
  if (ReuseLeftover()) return;
  if (!PlaceByPkTmp() && !PlaceOnFixedDrive()) WorkDirPath = dos_path::ExpandPath(WorkDirPath);
  // A place that exists is used as it is; one that is a link is left alone.
  // One that goes while we wait for it is made again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!dos_path::DirectoryExists(WorkDirPath)) MakeError = platform::file_system::MakeDirectory(WorkDirPath);
    if (!platform::file_system::IsRealDirectory(WorkDirPath) || LockForRun(WorkDirPath)) return;
  }
}

std::string WorkDirectoryProblem() {
  const std::string place = "The work directory " + std::string(WorkDirPath);
  if (platform::file_system::IsSymbolicLink(WorkDirPath)) return place + " is a link, not a directory";
  if (!platform::file_system::IsRealDirectory(WorkDirPath)) {
    const platform::DosError error = MakeError != platform::kNoError ? MakeError : platform::kPathNotFound;
    return place + " cannot be made: " + platform::process::DosErrorText(error);
  }
  // A file made and deleted again: a directory the run may not write
  // would leave every extraction without its description.
  const text::PathText probe = dos_path::JoinPath(WorkDirPath, kWriteProbeName);
  platform::file_system::FileHandle handle{};
  platform::DosError error = platform::file_system::CreateNewFile(probe, 0, handle);
  if (error == platform::kNoError) {
    platform::file_system::CloseFile(handle);
    error = platform::file_system::DeleteFile(probe);
  }
  if (error != platform::kNoError) return place + " cannot be written: " + platform::process::DosErrorText(error);
  return {};
}

void CleanUpWorkDirectory(std::string_view startDirectory) {
  if (!IsUsableWorkDirectory(WorkDirPath) || !platform::file_system::HoldDirectoryLock(WorkDirPath)) return;
  // DOS removes no directory that is current on its drive.
  dos_path::ChangeDriveAndDirectory(dos_path::StripTrailingBackslash(dos_path::DriveRoot(WorkDirPath)));
  const text::ShortString<6> keptName = WorkDirName;
  WorkDirName = kWalkSkipsNothing;

  DirectoryTree tree{};
  tree.count = 0;
  WalkDirectories(text::PathText(dos_path::AddTrailingBackslash(WorkDirPath)), tree, tree.count);
  bool removedAll = true;
  if (tree.count > 0) {
    // Deepest first: from the last node back, every directory comes before
    // the ones that hold it.
    for (const ListNode* node = tree.list.last; node != nullptr; node = node->previous) {
      const text::PathText directory = NodePath(*node);
      if (!platform::file_system::IsRealDirectory(directory)) {
        removedAll = false;
        break;
      }
      ResetFileAttributes(directory);
      DeleteMatchingFiles(dos_path::JoinPath(directory, "*.*"));
      if (dos_path::IsDriveRoot(directory)) continue;
      if (platform::file_system::RemoveDirectory(dos_path::StripTrailingBackslash(directory)) != platform::kNoError) {
        removedAll = false;
        break;
      }
    }
  }
  TreeReset(tree);
  WorkDirName = keptName;
  if (removedAll && dos_path::DirectoryExists(startDirectory)) dos_path::ChangeDriveAndDirectory(startDirectory);
}

bool DriveIsRemovable(std::uint8_t drive) {
  const std::uint16_t version = platform::file_system::GetDosVersion();
  const std::uint16_t majorMinor = static_cast<std::uint16_t>(((version & 0xFF) << 8) | (version >> 8));
  if (majorMinor < kFirstVersionWithRemovableQuery) return false;
  bool removable = false;
  return platform::file_system::IoctlIsRemovable(drive, removable) == platform::kNoError && removable;
}

std::uint16_t FloppyDriveCount() {
  const std::uint16_t equipment = platform::file_system::GetEquipmentWord();
  if ((equipment & 1) == 0) return 0;
  return static_cast<std::uint16_t>(((equipment >> 6) & 3) + 1);
}

bool DriveExists(std::uint8_t drive) {
  if (drive < 1 || drive > 26) return false;
  const char text[] = {static_cast<char>(drive + 0x40), ':'};
  platform::file_system::FileControlBlock block;
  return platform::file_system::ParseFileName(std::string_view(text, sizeof text), block) != 0xFF;
}

char FirstCdRomDrive() {
  std::uint16_t first = 0;
  if (platform::file_system::CdRomInstallCheck(first) == 0) return 0;
  if (!platform::file_system::CdRomDriveCheck(first)) return 0;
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
