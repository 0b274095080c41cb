// What a sandboxed child's slot gives the program: only the files the
// description search can take, copied into the host folder the DOS view
// sees (the work directory, or a job's folder below it).
//
// The extractor keeps stored folders: first the choice of which files win
// (description_choice.h) leaves only those at the top of the slot. Then
// two steps, kept apart: the choice of names at the top of the slot
// (regular files only: no link, device, FIFO, socket or folder; no name
// beginning with "."; only names that *.DIZ, *.SDI or *.DES match, in any
// case; at most kMostCopiedFiles of them, in the slot's listing order),
// then the copy of those names, each opened without following a link and
// checked to be a regular file again, their bytes together at most the
// limit given. A file that would pass the limit is left out whole, never
// cut. The copy replaces a file of that name in the target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/child_start/child_process.h"

namespace platform::sandbox {

inline constexpr std::size_t kMostCopiedFiles = 64;

// The names at the top of the open folder that may be copied out.
std::vector<std::string> DescriptionFilesAtTop(int folder);

// Copies the named files of the open folder into the host folder; false
// when one could not be copied (the rest are).
bool CopyFilesOut(int folder, const std::vector<std::string>& names, const std::string& hostFolder,
                  std::uint64_t mostBytes);

// Both steps, after the choice of descriptions by the patterns when
// there are any and a choice is given: what a child that ended by itself
// leaves the program.
bool CopyDescriptionsOut(int folder, const std::string& hostFolder, std::uint64_t mostBytes,
                         const std::vector<std::string>& patterns = {},
                         child_start::DescriptionChoice choice = nullptr);

}  // namespace platform::sandbox
