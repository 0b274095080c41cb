/*
 * Keeps one static table of 26 drive slots, each holding a drive's description and its own current
 * directory, plus the index of the current drive. ConfigureDrives builds the table from text and
 * SetCurrentFromHost then moves it to the directory the program was started in; AddDrive can map
 * one more letter later. The services take either a letter, looked up through SlotOf, or a DOS
 * drive number, which DriveLetterOfNumber turns into a letter first. Whenever the current drive or
 * its directory changes through SelectDrive, SetCurrentFromHost or SetCurrentDirectoryOf, the
 * working directory of the host process is meant to follow.
 */
#include "platform/file_system/drives.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <optional>

#include "platform/file_system/host_names.h"
#include "platform/file_system/host_text.h"

namespace platform::file_system {

namespace {

constexpr int kLetters = 26;

struct DriveSlot {
  bool mapped = false;
  DriveInfo info;
  DriveDirectory current;
};

// Before ConfigureDrives succeeds, currentIndex already names C: although no slot is mapped, so a
// valid index does not prove that the drive exists.
struct DriveTable {
  std::array<DriveSlot, kLetters> slots;
  int currentIndex = 2;  // C:
};

// Built on first use. The slots lie inside the static object, so pointers from FindDrive and
// CurrentDirectoryOf keep their address, but a later ConfigureDrives or change of directory alters
// what they point to.
DriveTable& Table() {
  static DriveTable table;
  return table;
}

// Takes either case: 'c' and 'C' both give 2, anything outside the alphabet gives -1.
int IndexOf(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return -1;
  return letter - 'A';
}

DriveSlot* SlotOf(char letter) {
  int index = IndexOf(letter);
  // The range test must come first, since -1 would index outside the array.
  if (index < 0 || !Table().slots[index].mapped) return nullptr;
  return &Table().slots[index];
}

// The canonical form of an existing host directory, or nothing.
std::optional<std::string> CanonicalDirectory(const std::string& path) {
  std::string result;
  if (!RealHostPath(path, result)) return std::nullopt;
  struct stat status {};
  // The link is already resolved here; a path that exists but is a plain file gives nothing, just
  // like a missing one.
  if (stat(result.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
  return result;
}

void FollowWithHost(const DriveSlot& slot) {
  // When the directory was removed under the program the host stays where
  // it was; DOS, too, keeps a current directory that is gone.
  [[maybe_unused]] int ignored = chdir(slot.current.hostPath.c_str());
}

bool IsLabelCharacter(char c) {
  if (c == ' ') return true;
  return IsValidShortName(std::string_view(&c, 1));
}

// Applies one option to the drive. Options work in order, so of two kinds the later one holds.
bool ParseOption(std::string_view option, DriveInfo& drive) {
  if (option == "fixed") {
    drive.kind = DriveKind::Fixed;
  } else if (option == "floppy") {
    drive.kind = DriveKind::Floppy;
  } else if (option == "removable") {
    drive.kind = DriveKind::Removable;
  } else if (option == "cdrom") {
    drive.kind = DriveKind::CdRom;
  } else if (option == "readonly") {
    drive.readOnly = true;
  } else if (option.starts_with("label=")) {
    // Skips the six characters of "label="; 11 is the width of a DOS volume label (8 + 3).
    std::string_view label = option.substr(6);
    if (label.empty() || label.size() > 11) return false;
    for (char c : label) {
      if (!IsLabelCharacter(c)) return false;
    }
    drive.label = UpperAscii(label);
  } else {
    return false;
  }
  return true;
}

std::string Quoted(std::string_view item) {
  std::string quoted(1, '"');
  quoted += item;
  quoted += '"';
  return quoted;
}

// One "L=/dir:options" item; `problem` names what is wrong with it.
bool ParseItem(std::string_view item, DriveInfo& drive, std::string& problem) {
  if (item.size() < 2 || item[1] != '=' || IndexOf(item[0]) < 0) {
    problem = "LUMVEK_DRIVES: bad drive letter in " + Quoted(item);
    return false;
  }
  drive = DriveInfo{};
  drive.letter = static_cast<char>('A' + IndexOf(item[0]));
  // "D=/srv/cdrom:cdrom" loses its first two characters and splits into "/srv/cdrom" and "cdrom":
  // the first piece is the directory, the others are options. This is why a host directory cannot
  // contain ":".
  const std::vector<std::string_view> pieces = SplitAt(item.substr(2), ':');
  std::string_view directory = pieces.front();
  if (directory.empty() || directory[0] != '/') {
    problem = "LUMVEK_DRIVES: drive " + std::string(1, drive.letter) + ": needs an absolute host directory in " +
              Quoted(item);
    return false;
  }
  // The options are read before the directory is looked up, because the kind decides whether a
  // missing directory is an error or an empty drive.
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    std::string_view option = pieces[i];
    if (!ParseOption(option, drive)) {
      problem = "LUMVEK_DRIVES: bad option " + Quoted(option) + " for drive " + std::string(1, drive.letter) + ":";
      return false;
    }
  }
  std::optional<std::string> root = CanonicalDirectory(std::string(directory));
  if (!root && drive.kind != DriveKind::Fixed) {
    // A drive one can take the disk out of: missing is empty.
    drive.noDisk = true;
    // No canonical form can be had for a missing directory, so the text is kept with its trailing
    // slashes cut: "/media/floppy/" becomes "/media/floppy", while "/" stays.
    std::string text(directory);
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    root = text;
  }
  if (!root) {
    problem = "LUMVEK_DRIVES: the host directory of drive " + std::string(1, drive.letter) +
              ": is not an existing directory in " + Quoted(item);
    return false;
  }
  drive.hostRoot = *root;
  return true;
}

}  // namespace

bool ConfigureDrives(std::string_view table, std::string& problem) {
  // Everything is built in a separate table, so a text that fails halfway leaves the table in use
  // as it was.
  DriveTable fresh;
  for (std::string_view item : SplitAt(table, ';')) {
    if (item.empty()) continue;
    DriveInfo drive;
    if (!ParseItem(item, drive, problem)) return false;
    DriveSlot& slot = fresh.slots[drive.letter - 'A'];
    if (slot.mapped) {
      problem = "LUMVEK_DRIVES: drive " + std::string(1, drive.letter) + ": is given twice";
      return false;
    }
    slot.mapped = true;
    // Must precede the move in the next line, which empties the strings of `drive`. Each drive
    // starts in its root, with no components.
    slot.current.hostPath = drive.hostRoot;
    slot.info = std::move(drive);
  }
  int first = -1;
  for (int i = 0; i < kLetters && first < 0; ++i) {
    if (fresh.slots[i].mapped) first = i;
  }
  if (first < 0) {
    problem = "LUMVEK_DRIVES: no drive is given";
    return false;
  }
  // C: is preferred; without it the lowest mapped letter is current. With only A: and D: mapped
  // that is A:.
  fresh.currentIndex = fresh.slots[2].mapped ? 2 : first;
  // Replaces drives added by AddDrive as well. The host's working directory is not moved here.
  Table() = std::move(fresh);
  problem.clear();
  return true;
}

bool AddDrive(const DriveInfo& drive) {
  int index = IndexOf(drive.letter);
  if (index < 0 || Table().slots[index].mapped) return false;
  // The root must be canonical, because DriveOfHostPath compares it with canonical paths as text.
  // A directory that does not exist is refused for every kind of drive here, unlike in the table
  // text.
  std::optional<std::string> root = CanonicalDirectory(drive.hostRoot);
  if (!root) return false;
  DriveSlot& slot = Table().slots[index];
  slot.mapped = true;
  slot.info = drive;
  slot.info.letter = static_cast<char>('A' + index);
  slot.info.hostRoot = *root;
  slot.info.label = UpperAscii(drive.label);
  slot.current = DriveDirectory{{}, *root};
  return true;
}

// Translates the host directory into a drive and DOS components first and changes the table only
// after every check has passed, so a failure leaves the current drive and directory alone.
bool SetCurrentFromHost(const std::string& hostDirectory, std::string& problem) {
  DosPath place;
  switch (PlaceHostPath(hostDirectory, place)) {
    case HostPlacement::Shown:
      break;
    case HostPlacement::OnNoDrive:
      problem = "The current directory lies on no drive of LUMVEK_DRIVES";
      return false;
    case HostPlacement::NotShown:
      problem =
          "The current directory cannot be shown as a DOS path (a name on its way begins with \".\"); "
          "map a drive nearer to it in LUMVEK_DRIVES";
      return false;
    case HostPlacement::Unreadable:
      problem =
          "The current directory cannot be shown as a DOS path (a directory on its way cannot be read); "
          "map a drive nearer to it in LUMVEK_DRIVES";
      return false;
    case HostPlacement::TooLong:
      problem =
          "The current directory is longer than a DOS path of 79 characters; "
          "map a drive nearer to it in LUMVEK_DRIVES";
      return false;
  }
  std::optional<std::string> host = CanonicalDirectory(hostDirectory);
  DriveSlot* slot = SlotOf(place.drive);
  if (!host || slot == nullptr) {
    problem = "The current directory lies on no drive of LUMVEK_DRIVES";
    return false;
  }
  slot->current = DriveDirectory{place.components, *host};
  Table().currentIndex = IndexOf(place.drive);
  FollowWithHost(*slot);
  problem.clear();
  return true;
}

const DriveInfo* FindDrive(char letter) {
  DriveSlot* slot = SlotOf(letter);
  return slot ? &slot->info : nullptr;
}

char LastFreeDriveLetter() {
  for (int i = kLetters - 1; i >= 0; --i) {
    if (!Table().slots[i].mapped) return static_cast<char>('A' + i);
  }
  return 0;
}

std::uint8_t GetCurrentDrive() {
  return static_cast<std::uint8_t>(Table().currentIndex);
}

std::uint8_t SelectDrive(std::uint8_t index) {
  if (index < kLetters && Table().slots[index].mapped) {
    // An unmapped index changes nothing, and the answer is 26 either way; a caller learns whether
    // the selection worked from GetCurrentDrive.
    Table().currentIndex = index;
    FollowWithHost(Table().slots[index]);
  }
  return kLetters;
}

char SelectedDriveLetter() {
  return static_cast<char>('A' + Table().currentIndex);
}

// 0 means the current drive, 1 gives 'A', 3 gives 'C'; 27 and above give 0, as does an unmapped
// letter. A nonzero answer therefore means that SlotOf finds a slot, which the services below rely
// on when they use its result unchecked.
char DriveLetterOfNumber(std::uint8_t drive) {
  if (drive > kLetters) return 0;
  // Before a table is read even the current drive is not there.
  char letter = drive == 0 ? SelectedDriveLetter() : static_cast<char>('A' + drive - 1);
  return SlotOf(letter) ? letter : 0;
}

DosError GetCurrentDirectory(std::uint8_t drive, std::string& directory) {
  char letter = DriveLetterOfNumber(drive);
  if (letter == 0) return kInvalidDrive;
  directory.clear();
  // The separator goes only between components, so SRV and BBS give "SRV\BBS" and a root gives an
  // empty string.
  for (const std::string& component : SlotOf(letter)->current.components) {
    if (!directory.empty()) directory += '\\';
    directory += component;
  }
  return kNoError;
}

std::int64_t GetFreeSpace(std::uint8_t drive) {
  char letter = DriveLetterOfNumber(drive);
  if (letter == 0) return -1;
  const DriveSlot& slot = *SlotOf(letter);
  if (slot.info.noDisk) return -1;
  struct statvfs status {};
  // The current directory may lie on another mounted file system than the root, so it is asked
  // first; the root answers when that directory is gone. If both fail the drive counts as full
  // (0), not as invalid (-1).
  if (statvfs(slot.current.hostPath.c_str(), &status) != 0 && statvfs(slot.info.hostRoot.c_str(), &status) != 0) {
    return 0;
  }
  // Widened before multiplying, so that large disks do not overflow: 1000 blocks of 4096 bytes
  // give 4096000.
  return static_cast<std::int64_t>(status.f_bavail) * static_cast<std::int64_t>(status.f_frsize);
}

DosError IoctlIsRemovable(std::uint8_t drive, bool& removable) {
  char letter = DriveLetterOfNumber(drive);
  if (letter == 0) return kInvalidDrive;
  switch (SlotOf(letter)->info.kind) {
    case DriveKind::Floppy:
    case DriveKind::Removable:
      removable = true;
      return kNoError;
    case DriveKind::Fixed:
      removable = false;
      return kNoError;
    case DriveKind::CdRom:
      break;
  }
  return kInvalidFunction;
}

std::uint16_t GetEquipmentWord() {
  int floppies = 0;
  for (const DriveSlot& slot : Table().slots) {
    if (slot.mapped && slot.info.kind == DriveKind::Floppy) ++floppies;
  }
  if (floppies == 0) return 0;
  if (floppies > 4) floppies = 4;
  // Bit 0 says that there are floppy drives, bits 6 and 7 hold their number less one: two drives
  // give 0x0041, four give 0x00C1. Two bits hold no more than 3, hence the limit of four above.
  return static_cast<std::uint16_t>(0x0001 | ((floppies - 1) << 6));
}

std::uint16_t CdRomInstallCheck(std::uint16_t& firstDrive) {
  std::uint16_t count = 0;
  firstDrive = 0;
  // Runs from Z: down, so the last value stored is the lowest letter: with D: and F: the count is
  // 2 and firstDrive is 3. With no CD-ROM drive firstDrive stays 0, so the count must be looked at
  // first.
  for (int i = kLetters - 1; i >= 0; --i) {
    const DriveSlot& slot = Table().slots[i];
    if (slot.mapped && slot.info.kind == DriveKind::CdRom) {
      ++count;
      firstDrive = static_cast<std::uint16_t>(i);
    }
  }
  return count;
}

bool CdRomDriveCheck(std::uint16_t index) {
  if (index >= kLetters) return false;
  const DriveSlot& slot = Table().slots[index];
  return slot.mapped && slot.info.kind == DriveKind::CdRom;
}

std::uint16_t GetDosVersion() {
  return 0x0005;
}

// With C=/ and D=/srv, "/srv/bbs" lies under both; the longer root wins, so the answer is D: with
// "bbs" below it. On a nullptr answer `below` is left untouched.
const DriveInfo* DriveOfHostPath(const std::string& canonicalHostPath, std::string& below) {
  const DriveSlot* best = nullptr;
  for (const DriveSlot& slot : Table().slots) {
    if (!slot.mapped || slot.info.noDisk || !IsAtOrBelow(slot.info.hostRoot, canonicalHostPath)) continue;
    // Of drives with the same root, a fixed one, then the lowest letter.
    if (best == nullptr || slot.info.hostRoot.size() > best->info.hostRoot.size() ||
        (slot.info.hostRoot.size() == best->info.hostRoot.size() && slot.info.kind == DriveKind::Fixed &&
         best->info.kind != DriveKind::Fixed)) {
      // The slots are visited from A: up and an equal root replaces the best one only when it is
      // fixed and the best is not, which keeps the lowest letter otherwise.
      best = &slot;
    }
  }
  if (best == nullptr) return nullptr;
  const std::string& root = best->info.hostRoot;
  // The root "/" already ends in its separator, other roots need one character more: for "/srv" 5
  // characters are skipped. A path equal to the root is shorter than that and gives "".
  std::size_t skip = root == "/" ? 1 : root.size() + 1;
  below = canonicalHostPath.size() > skip ? canonicalHostPath.substr(skip) : std::string();
  return &best->info;
}

const DriveDirectory* CurrentDirectoryOf(char letter) {
  DriveSlot* slot = SlotOf(letter);
  return slot ? &slot->current : nullptr;
}

void SetCurrentDirectoryOf(char letter, const DriveDirectory& directory, bool hostFollowed) {
  DriveSlot* slot = SlotOf(letter);
  if (slot == nullptr) return;
  slot->current = directory;
  // Only the current drive moves the host; a change on another drive is just remembered until
  // SelectDrive makes that drive current.
  if (!hostFollowed && IndexOf(letter) == Table().currentIndex) FollowWithHost(*slot);
}

}  // namespace platform::file_system
