// Drive letters of the DOS view, mapped to host directories.
//
// The table comes from LUMVEK_DRIVES ("C=/;D=/srv/cdrom:cdrom;
// A=/media/floppy:floppy", kinds fixed, floppy, removable and cdrom, and
// "label=NAME" for a volume label), "C=/" when unset. Each drive keeps its
// own current directory, as DOS does; the host process's working directory
// follows the current directory of the current drive.
//
// Table text: items "L=/host/dir[:option]..." separated by ";" (an empty
// item, such as after a trailing ";", is ignored). Options: a kind,
// "label=NAME" (1 to 11 characters a DOS name may hold, blanks allowed) and
// "readonly" (every change on the drive is refused). The host directory must
// be absolute and exist; it is kept canonical (links resolved). A host
// directory holding ":" cannot be mapped. A floppy, removable or CD-ROM
// drive whose host directory does not exist at start is a drive without a
// disk for the whole run: every service that reads the disk fails with
// kDriveNotReady (find-first, opens, creates, change directory), its free
// space is -1, no host path lies on it, while the table services (IOCTL
// removable query, equipment word, CD-ROM check, current directory) answer
// as for any drive. A fixed drive whose directory is missing is an error.
//
// Drive services answer from the table alone: a floppy or removable drive
// is removable, a fixed one is not, a CD-ROM has no removable answer (as a
// network or CD-ROM redirector does), the equipment word counts the floppy
// drives, the CD-ROM services count the cdrom drives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_types.h"

namespace platform::file_system {

enum class DriveKind : std::uint8_t { Fixed, Floppy, Removable, CdRom };

struct DriveInfo {
  char letter = 0;       // 'A' .. 'Z'
  std::string hostRoot;  // absolute host directory, no trailing '/' (except "/")
  DriveKind kind = DriveKind::Fixed;
  std::string label;      // volume label, upper case, empty when none
  bool readOnly = false;  // every write on the drive is refused
  bool noDisk = false;    // a drive one can take the disk out of, left empty
};

// Reads a drive table text; on failure `problem` names what does not parse.
bool ConfigureDrives(std::string_view table, std::string& problem);
// Adds a drive at run time (the extractors' drive); false when taken.
bool AddDrive(const DriveInfo& drive);
// Makes the drive and directory that hold the host directory current; false
// when it lies on no drive, when a name on its way is not shown (begins
// with "."), when a directory on its way cannot be read (no listing, no
// DOS names) or when its DOS form would be longer than 79. `problem` is then
// one line for the user, without host paths.
bool SetCurrentFromHost(const std::string& hostDirectory, std::string& problem);

// The drive mapped to the letter (either case), or nullptr.
const DriveInfo* FindDrive(char letter);
// The highest free letter at or below 'Z', or 0 when all are taken.
char LastFreeDriveLetter();

// INT 21h function 19h: the current drive, 0 for A:.
std::uint8_t GetCurrentDrive();
// INT 21h function 0Eh: selects drive `index` (0 for A:) when it exists and
// answers the number of drive letters (26, as with LASTDRIVE=Z).
std::uint8_t SelectDrive(std::uint8_t index);
// INT 21h function 47h: the current directory of `drive` (0 current, 1 A:)
// without drive letter and leading backslash, upper case ("SRV\BBS").
DosError GetCurrentDirectory(std::uint8_t drive, std::string& directory);
// INT 21h function 36h as a 64-bit byte count: free space of the directory
// that is current on `drive` (0 current, 1 A:); -1 for an invalid drive.
std::int64_t GetFreeSpace(std::uint8_t drive);
// INT 21h function 4408h: `removable` is true for floppy and removable drives;
// a CD-ROM answers kInvalidFunction, an unmapped drive kInvalidDrive.
DosError IoctlIsRemovable(std::uint8_t drive, bool& removable);
// INT 11h: the equipment word; bit 0 and bits 6-7 give the floppy drives
// (the table's floppy drives, at most four).
std::uint16_t GetEquipmentWord();
// INT 2Fh function 1500h: number of CD-ROM drives and the first one (0 = A:).
std::uint16_t CdRomInstallCheck(std::uint16_t& firstDrive);
// INT 2Fh function 150Bh: true when `index` (0 = A:) is a CD-ROM drive.
bool CdRomDriveCheck(std::uint16_t index);
// INT 21h function 30h: DOS 5.0 (major in the low byte).
std::uint16_t GetDosVersion();

// The layer's own view of the table, for the other platform modules.

// The drive whose host root is the longest prefix of a canonical host path
// (of drives with the same root a fixed one, then the lowest letter), or
// nullptr; `below` gets the part under the root ("" or "srv/bbs").
const DriveInfo* DriveOfHostPath(const std::string& canonicalHostPath, std::string& below);
// The current directory of a mapped drive: its DOS components (as shown,
// upper case) and its host directory; nullptr for an unmapped letter.
struct DriveDirectory {
  std::vector<std::string> components;
  std::string hostPath;
};
const DriveDirectory* CurrentDirectoryOf(char letter);
// Makes a directory current on its drive; when that drive is current the
// host working directory follows.
// `hostFollowed`: the host is already there (the caller changed to it).
void SetCurrentDirectoryOf(char letter, const DriveDirectory& directory, bool hostFollowed = false);
// The current drive's letter, 'A' .. 'Z'.
char SelectedDriveLetter();
// A drive number as the services take it (0 current, 1 A:) as a letter, or
// 0 when it is out of range or unmapped.
char DriveLetterOfNumber(std::uint8_t drive);

}  // namespace platform::file_system
