// Extractor files turned into the one host tool they stand for, and what
// the layer does around an extractor's run.
//
// - An extractor file is read once per version of the file (its inode,
//   size and change time) and each tool name is looked up on the host PATH
//   once per run, the first choice found winning; a tool that is found by
//   no choice makes the extractor file a program that is not there (2).
// - The archive is given to the tool as a link named "archive.dat" in a
//   private directory of the run (mode 0700, below TMPDIR when that path
//   holds only letters, digits and "/._-", else below /tmp): no tool reads
//   that name as a wildcard or adds an extension to it, whatever the
//   archive's own name holds. The link leads to /proc/self/fd/3, the
//   child's own descriptor of the archive, so it tells the child no host
//   path. One link per slot, removed after the child:
//   slot 0 for the one child of a sequential run, slot n (in a folder "n"
//   of its own in the private directory) for parallel job n. The archive
//   is opened (for reading) once per child: the confinement grants that very
//   file. Run as root (the fallback's children then run as nobody,
//   unprivileged_child.h), the private directory lies below TMPDIR only
//   when anyone may pass every folder on the way, else below /tmp; it is
//   mode 0711, and every slot, 0 too, has a folder of its own, mode 0755,
//   under a name no child of another slot can list.
// - "from-lzh-header": the first valid LZH header within the first 64 KiB
//   is found (its checksum must hold, so a stray "-lh5-" in a DOS program
//   part is passed over); when it does not start the file, the archive from
//   that header on is copied (up to 64 MiB) into the private directory in
//   place of the link. Without such a header, or for a larger archive, the
//   archive is given as it is.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/child_start/child_process.h"
#include "platform/dos_types.h"

namespace platform::extractors {

// An execute bit and no write bit for group or others.
bool IsTrustedMode(mode_t mode);
// The whole trust rule of a program file (already stat'ed): a trusted
// mode, owned by root or the running user, and no folder on the way to
// its real path writable by group or others unless it has the sticky bit
// (where another user could put a file of that name in its place).
bool IsTrustedFile(const std::string& hostPath, const struct stat& info);

// Whether the regular file (already stat'ed) is an extractor file.
bool IsExtractorFile(const std::string& hostPath, const struct stat& info);

// The command for an extractor file: the tool, its arguments with the
// archive (a host path) and the patterns put in, and its confinement.
// 2 when no tool is found or the archive is not a file, 11 for an
// extractor file that does not read.
DosError PrepareExtractorCommand(const std::string& hostExtractorFile, const struct stat& info,
                                 const std::string& hostArchive, const std::vector<std::string>& patterns,
                                 const std::string& workDirectory, child_start::ChildCommand& command, int slot = 0);

// What an extractor file's results depend on besides the archive: its
// text and the host tool its first found choice runs (the path run, the
// file it leads to, that file's size and modification time). Empty when
// it is no usable extractor file or no tool of it is found.
std::string ExtractorIdentity(const std::string& hostExtractorFile, const struct stat& info);

// The host tools an extractor file names, in its order, and whether any of
// them is found on the host (false for a file that does not read, or is no
// extractor file).
bool ExtractorFileTools(const std::string& hostExtractorFile, const struct stat& info, std::vector<std::string>& tools);

// Removes the link or copy made for the slot's last extractor command.
void ReleaseArchive(int slot = 0);

// Every entry of one directory moved into another under its own name (a
// file of that name there is replaced); what cannot be moved is removed.
// True when every entry moved, with `emptied` (when given) the stat of the
// emptied directory right after.
bool MoveEverything(const std::string& hostFrom, const std::string& hostTo, struct stat* emptied = nullptr);

// The offset of the first valid LZH header in the data, or -1.
long FindLzhHeader(const unsigned char* data, std::size_t size);

}  // namespace platform::extractors
