// Emptying the work directory: every file gets the plain archive attribute
// first, so read-only, hidden and system files go too, then one delete by
// pattern through a file control block.
#include "fs/path_helpers.h"
#include "fs/work_directory.h"
#include "listing/text_format.h"
#include "platform/attributes.h"
#include "platform/directory_search.h"
#include "platform/files.h"
#include "platform/link_checks.h"

namespace fs {

listing::PathText WorkDirPath{"\\$$FM$$"};
listing::ShortString<6> WorkDirName{"$$FM$$"};

bool SetFileAttributes(std::string_view path, std::uint16_t attributes) {
  listing::ShortString<80> given(path);
  return platform::SetFileAttributes(given, static_cast<std::uint8_t>(attributes)) == platform::kNoError;
}

void ResetFileAttributes(std::string_view directory) {
  platform::SearchRecord search;
  for (platform::DosError found = platform::FindFirst(JoinPath(directory, "*.*"), platform::kAttrAll, search);
       found == platform::kNoError; found = platform::FindNext(search)) {
    if ((search.attribute & (platform::kAttrDirectory | platform::kAttrVolumeLabel)) != 0) continue;
    // A link would carry the change to the file it leads to, outside.
    const PathText file = JoinPath(directory, search.name);
    if (!platform::IsSymbolicLink(file)) SetFileAttributes(file, kDeleteAttributes);
  }
}

void DeleteMatchingFiles(std::string_view spec) {
  const PathText kept = ExpandPath(".");
  PathText given(spec);
  if (given.empty()) return;
  PathText directory = listing::UpperCase(ExpandPath(StripTrailingBackslash(given)));
  if (directory.contains('*') || directory.contains('?') || directory.contains('.')) {
    directory = StripTrailingBackslash(DirPart(directory));
  }
  PathText mask = NameAndExtension(given);
  if (!mask.contains('.') && !mask.contains('?') && !mask.contains('*')) mask = "*.*";
  if (directory.empty()) return;
  // In the current directory already (the work directory's emptying during
  // the run), there is nothing to change to and back.
  const bool elsewhere = listing::UpperCase(kept) != directory;
  if (elsewhere && !ChangeDriveAndDirectory(directory)) return;
  platform::FileControlBlock block;
  platform::ParseFileName(mask, block);
  platform::DeleteWithFcb(block);
  if (elsewhere) ChangeDriveAndDirectory(kept);
}

void EmptyWorkDirectory() {
  ResetFileAttributes(WorkDirPath);
  DeleteMatchingFiles(WorkDirPath + "\\*.*");
}

}  // namespace fs
