// The DOS vocabulary the layer speaks to the rest of the program: error
// codes, attribute bits and the packed date and time.
#pragma once

#include <cstdint>

namespace platform {

// DOS error codes, as INT 21h reports them in AX.
using DosError = std::uint16_t;
inline constexpr DosError kNoError = 0;
inline constexpr DosError kInvalidFunction = 1;
inline constexpr DosError kFileNotFound = 2;
inline constexpr DosError kPathNotFound = 3;
inline constexpr DosError kTooManyOpenFiles = 4;
inline constexpr DosError kAccessDenied = 5;
inline constexpr DosError kInvalidHandle = 6;
inline constexpr DosError kInsufficientMemory = 8;
inline constexpr DosError kInvalidFormat = 11;
inline constexpr DosError kInvalidDrive = 15;
inline constexpr DosError kRemoveCurrentDirectory = 16;
inline constexpr DosError kNotSameDevice = 17;
inline constexpr DosError kNoMoreFiles = 18;
inline constexpr DosError kWriteProtected = 19;
// A drive without a disk (an empty floppy or CD-ROM drive), as a critical
// error that is failed reports it.
inline constexpr DosError kDriveNotReady = 21;
inline constexpr DosError kWriteFault = 29;
inline constexpr DosError kReadFault = 30;
inline constexpr DosError kDiskFull = 39;
inline constexpr DosError kFileExists = 80;

// DOS attribute bits.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolumeLabel = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;
inline constexpr std::uint8_t kAttrAll = 0x3F;

// Date and time as DOS packs them: date in the upper 16 bits (bits 25-31
// year - 1980, 21-24 month, 16-20 day), time in the lower 16 bits (bits 11-15
// hours, 5-10 minutes, 0-4 seconds / 2).
using PackedDateTime = std::uint32_t;

// DOS drive numbers: 0 is "the current drive" where a service allows it,
// 1 is A:. Drive indexes (select drive, get current drive) count A: as 0.

}  // namespace platform
