// The private work directory "$$FM$$" the extractors unpack into: where it
// goes, emptying it after each archive, and removing it at exit. Also the
// drive-type tests its placement needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/short_string.h"

namespace fs {

// A full path once PrepareWorkDirectory has run ("C:\$$FM$$").
extern text::PathText WorkDirPath;
// The name the scan and the tree walk never list.
extern text::ShortString<6> WorkDirName;

inline constexpr std::uint8_t kDeleteAttributes = 0x20;

void PrepareWorkDirectory();
// Empty when the place PrepareWorkDirectory chose is a real directory the
// run may write; else one line saying why it is not ("The work directory
// C:\$$FM$$ cannot be made: access denied"), which ends the run at start.
std::string WorkDirectoryProblem();
void CleanUpWorkDirectory(std::string_view startDirectory);
// Deletes the matching plain files of a directory ("C:\$$FM$$\*.*"); the
// current directory is kept.
void DeleteMatchingFiles(std::string_view spec);
// Every file of the directory gets the attribute word 20h.
void ResetFileAttributes(std::string_view directory);
bool SetFileAttributes(std::string_view path, std::uint16_t attributes);
// Both calls in their order: the way every caller empties the work directory.
void EmptyWorkDirectory();

bool DriveIsRemovable(std::uint8_t drive);
std::uint16_t FloppyDriveCount();
bool DriveExists(std::uint8_t drive);
char FirstCdRomDrive();
bool DriveIsCdRom(std::uint8_t drive);
bool DriveIsFixed(std::uint8_t drive);

}  // namespace fs
