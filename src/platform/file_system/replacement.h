// A file rewritten whole (the listing of an /o run): the new bytes take
// the old file's place only when the writer says they are complete, so a
// run that ends before that (a fatal error, a stop signal, a kill) leaves
// the old file exactly as it was, and no part of the new one behind.
//
// The new file takes the place without changing what others see of it. A
// symbolic link is followed to the file it leads to, and stays a link.
// Where the host allows, the new bytes go to a host file beside that file
// (".<host name>.new", made anew, never through a link) that is given the
// old one's owner, group, permission bits and extended attributes (the DOS
// attributes in user.DOSATTRIB, an ACL), flushed to the disk and renamed
// over it; the folder is flushed after the rename. Where that would change
// the file (the folder may not be written, the file has other links, its
// owner or an attribute cannot be given to a new file), the new bytes go
// to an unnamed file in a spare directory (the work directory) and are
// copied over the old file in place at the end, with every signal that
// can be held off held off, and the file flushed: only a kill or a failing
// disk during that copy can leave a part. That way the old file is opened
// for writing at the start, so a file the runner may not write is refused
// before anything is written.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_types.h"
#include "platform/file_system/files.h"

namespace platform::file_system {

// Starts the replacement of the existing file the DOS path names; the new
// bytes are written through `handle`. kFileNotFound when there is no such
// file; what 3Ch would refuse to truncate (a read-only file, a directory, a
// file on a read-only drive) is kAccessDenied. One replacement at a time.
DosError StartReplacement(std::string_view dosPath, std::string_view spareDirectory, FileHandle& handle);
// Closes the handle and puts the new bytes in the old file's place.
DosError FinishReplacement(FileHandle handle);
// Closes the handle and drops the new bytes: the old file stays as it was.
void DropReplacement(FileHandle handle);

// A host file outside the drives, opened for reading and writing: made
// anew and empty when `fresh`, else one that is there. The part of a
// listing that several runs rebuild one after the other is kept in one
// between them, in a private folder of their own.
DosError OpenHostFile(const std::string& hostPath, bool fresh, FileHandle& handle);

}  // namespace platform::file_system
