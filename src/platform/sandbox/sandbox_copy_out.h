// What a sandboxed child's slot gives the program: only the files the
// description search can take, handed back in memory (never written to
// the disk), or copied into a host folder.
//
// The extractor keeps stored folders: first the choice of which files win
// (description_choice.h) leaves only those at the top of the slot. Then
// two steps, kept apart: the choice of names at the top of the slot
// (regular files only: no link, device, FIFO, socket or folder; no name
// beginning with "."; only names that *.DIZ, *.SDI or *.DES match, in any
// case; at most kMostCopiedFiles of them, in the slot's listing order),
// then the reading of those names, each opened without following a link
// and checked to be a regular file again, their bytes together at most
// the limit given. A file that would pass the limit is left out whole,
// never cut. A copy replaces a file of that name in the target.
//
// What a child ended by itself leaves is handed back per slot: the
// program takes it right after the child (TakeHandedBack), and a slot's
// next start forgets what was not taken.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/child_start/child_process.h"

namespace platform::sandbox {

inline constexpr std::size_t kMostCopiedFiles = 64;

// The names at the top of the open folder that may be copied out.
std::vector<std::string> DescriptionFilesAtTop(int folder);

struct HandedFile {
  std::string name;  // the host name at the top of the folder
  std::string bytes;
};

// The named files of the open folder, read; `all`, when given, is false
// when one was left out.
std::vector<HandedFile> ReadFilesOut(int folder, const std::vector<std::string>& names, std::uint64_t mostBytes,
                                     bool* all = nullptr);

// The same written into the host folder; false when one could not be
// copied (the rest are).
bool CopyFilesOut(int folder, const std::vector<std::string>& names, const std::string& hostFolder,
                  std::uint64_t mostBytes);

// Both steps, after the choice of descriptions by the patterns when
// there are any and a choice is given: what a child that ended by itself
// leaves the program.
std::vector<HandedFile> ReadDescriptionsOut(int folder, std::uint64_t mostBytes,
                                            const std::vector<std::string>& patterns = {},
                                            child_start::DescriptionChoice choice = nullptr);

// The old copy into the host folder, for a caller that reads the files
// there.
bool CopyDescriptionsOut(int folder, const std::string& hostFolder, std::uint64_t mostBytes,
                         const std::vector<std::string>& patterns = {},
                         child_start::DescriptionChoice choice = nullptr);

// Whether the descriptions of a child that ran in a folder of its own are
// handed back in memory (set by the one that takes them) or copied into
// the child's start folder (the default).
void HandDescriptionsBackInMemory(bool inMemory);
bool DescriptionsHandedBackInMemory();
// What a child's own folder gives when it ends: in memory to its slot
// (nothing for a child not ended by itself), or copied into `hostFolder`.
void PassDescriptionsOn(int slot, int folder, bool endedByItself, const std::string& hostFolder,
                        std::uint64_t mostBytes, const std::vector<std::string>& patterns,
                        child_start::DescriptionChoice choice);

// The slot's child handed these back (none for a child that gives no
// description).
void HandBack(int slot, std::vector<HandedFile> files);
// What the slot's last child handed back, taken; false when it handed
// back nothing at all (its files, if any, lie on the disk).
bool TakeHandedBack(int slot, std::vector<HandedFile>& files);
void ForgetHandedBack(int slot);
// Whether the slot holds a hand-back not yet taken; `atCap` tells whether
// one of its files came to the file cap `cap` (a tool that takes the
// refused write for a full disk ends by itself, the file cut at the cap).
bool HoldsHandedBack(int slot, std::uint64_t cap, bool& atCap);
// A parallel job's hand-back becomes the one of the slot that takes its
// entry.
void PassHandedBack(int from, int to);

}  // namespace platform::sandbox
