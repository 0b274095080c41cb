// Files and directories through DOS handles (INT 21h functions 39h-42h),
// the file control block services (13h delete, 29h parse) and the DOS rules
// for read-only files: whoever runs the program, root included, a read-only
// file cannot be opened for writing, created over or deleted.
//
// Handles run from 5 (0 to 4 are DOS's standard devices) to 39; no more
// open files gives kTooManyOpenFiles. Only regular host files open (a pipe
// or device on a drive is refused, kAccessDenied), so nothing ever waits on
// one. A drive marked read-only refuses every change. DeleteFile removes
// hidden and system files too, as DOS's handle call does; only read-only
// ones stay. A seek before the start of a file is kInvalidFunction. A
// created file gets the archive bit with the attributes asked for; a created
// read-only file stays writable through its own handle.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos_types.h"

namespace platform::file_system {

using FileHandle = std::uint16_t;

enum class AccessMode : std::uint8_t { Read = 0, Write = 1, ReadWrite = 2 };
enum class SeekOrigin : std::uint8_t { Start = 0, Current = 1, End = 2 };

// 3Dh: open an existing file.
DosError OpenFile(std::string_view dosPath, AccessMode mode, FileHandle& handle);
// 3Dh for a file nobody vouches for (an extracted one): read access, and
// only when the last component is a regular file, not a symbolic link
// (kAccessDenied otherwise).
DosError OpenFileWithoutLinks(std::string_view dosPath, FileHandle& handle);
// 3Ch: create a file or truncate an existing one; a new name is stored upper
// case and cut to 8.3.
DosError CreateFile(std::string_view dosPath, std::uint8_t attributes, FileHandle& handle);
// 5Bh: create a file that is not there yet; kFileExists when it is.
DosError CreateNewFile(std::string_view dosPath, std::uint8_t attributes, FileHandle& handle);
// A file rewritten whole (the listing of an /o run): see replacement.h.
// Whether the open file is still the one the DOS path names (a run that
// waited for a lock on it checks, since the holder may have replaced it).
bool IsFileAtPath(FileHandle handle, std::string_view dosPath);
// 3Fh.
DosError ReadFile(FileHandle handle, void* buffer, std::uint32_t count, std::uint32_t& bytesRead);
// 40h. A count of 0 truncates the file at its position, as DOS does. A full
// disk or the file size limit gives kDiskFull with the bytes that went out.
DosError WriteFile(FileHandle handle, const void* data, std::uint32_t count, std::uint32_t& bytesWritten);
// 42h.
DosError SeekFile(FileHandle handle, std::int64_t offset, SeekOrigin origin, std::int64_t& position);
// The size of an open file.
DosError GetFileSize(FileHandle handle, std::int64_t& size);
// 3Eh.
DosError CloseFile(FileHandle handle);
// 41h.
DosError DeleteFile(std::string_view dosPath);

// 39h, 3Ah, 3Bh. ChangeDirectory changes the current directory of the drive
// the path names; it does not select that drive.
DosError MakeDirectory(std::string_view dosPath);
DosError RemoveDirectory(std::string_view dosPath);
DosError ChangeDirectory(std::string_view dosPath);

// An unopened file control block: drive (0 current, 1 A:) and the 8.3 name
// blank-padded, "*" expanded to "?".
struct FileControlBlock {
  std::uint8_t drive = 0;
  char name[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  char extension[3] = {' ', ' ', ' '};
};

// 29h with no parsing options: 00h no wildcards, 01h wildcards, FFh invalid
// drive.
std::uint8_t ParseFileName(std::string_view text, FileControlBlock& fcb);
// 13h: deletes every matching file of the current directory of the block's
// drive; read-only, hidden and system files stay. 00h when one or more were
// deleted, FFh when none.
std::uint8_t DeleteWithFcb(const FileControlBlock& fcb);

}  // namespace platform::file_system
