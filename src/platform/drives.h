// Drive letters of the DOS view, mapped to host directories.
//
// The table comes from LUMVEK_DRIVES ("C=/;D=/srv/cdrom:cdrom;
// A=/media/floppy:floppy", kinds fixed, floppy, removable and cdrom, and
// "label=NAME" for a volume label), "C=/" when unset. Each drive keeps its
// own current directory, as DOS does; the host process's working directory
// follows the current directory of the current drive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_types.h"

namespace platform {

enum class DriveKind : std::uint8_t { Fixed, Floppy, Removable, CdRom };

struct DriveInfo {
  char letter = 0;        // 'A' .. 'Z'
  std::string hostRoot;   // absolute host directory, no trailing '/' (except "/")
  DriveKind kind = DriveKind::Fixed;
  std::string label;      // volume label, upper case, empty when none
  bool readOnly = false;  // every write on the drive is refused
};

// Reads a drive table text; on failure `problem` names what does not parse.
bool ConfigureDrives(std::string_view table, std::string& problem);
// Adds a drive at run time (the extractors' drive); false when taken.
bool AddDrive(const DriveInfo& drive);
// Makes the drive and directory that hold the host directory current; false
// when it lies on no drive or its DOS form would be longer than 79.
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

}  // namespace platform
