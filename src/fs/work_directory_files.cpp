// Emptying the work directory: every file gets the plain archive attribute
// first, so read-only, hidden and system files go too, then one delete by
// pattern through a file control block.
#include "dos_path/path_helpers.h"
#include "fs/work_directory.h"
#include "platform/file_system/attributes.h"
#include "platform/file_system/directory_search.h"
#include "platform/file_system/files.h"
#include "platform/file_system/link_checks.h"
#include "text/text_format.h"

namespace fs {

text::PathText WorkDirPath{"\\$$FM$$"};
text::ShortString<6> WorkDirName{"$$FM$$"};

bool SetFileAttributes(std::string_view path, std::uint16_t attributes) {
  text::ShortString<80> given(path);
  return platform::file_system::SetFileAttributes(given, static_cast<std::uint8_t>(attributes)) == platform::kNoError;
}

void ResetFileAttributes(std::string_view directory) {
  platform::file_system::SearchRecord search;
  for (platform::DosError found =
           platform::file_system::FindFirst(dos_path::JoinPath(directory, "*.*"), platform::kAttrAll, search);
       found == platform::kNoError; found = platform::file_system::FindNext(search)) {
    if ((search.attribute & (platform::kAttrDirectory | platform::kAttrVolumeLabel)) != 0) continue;
    // A link would carry the change to the file it leads to, outside.
    const text::PathText file = dos_path::JoinPath(directory, search.name);
    if (!platform::file_system::IsSymbolicLink(file)) SetFileAttributes(file, kDeleteAttributes);
  }
}

void DeleteMatchingFiles(std::string_view spec) {
  const text::PathText kept = dos_path::ExpandPath(".");
  text::PathText given(spec);
  if (given.empty()) return;
  text::PathText directory = text::UpperCase(dos_path::ExpandPath(dos_path::StripTrailingBackslash(given)));
  if (directory.contains('*') || directory.contains('?') || directory.contains('.')) {
    directory = dos_path::StripTrailingBackslash(dos_path::DirPart(directory));
  }
  text::PathText mask = dos_path::NameAndExtension(given);
  if (!mask.contains('.') && !mask.contains('?') && !mask.contains('*')) mask = "*.*";
  if (directory.empty()) return;
  // In the current directory already (the work directory's emptying during
  // the run), there is nothing to change to and back.
  const bool elsewhere = text::UpperCase(kept) != directory;
  if (elsewhere && !dos_path::ChangeDriveAndDirectory(directory)) return;
  platform::file_system::FileControlBlock block;
  platform::file_system::ParseFileName(mask, block);
  platform::file_system::DeleteWithFcb(block);
  if (elsewhere) dos_path::ChangeDriveAndDirectory(kept);
}

void EmptyWorkDirectory() {
  ResetFileAttributes(WorkDirPath);
  DeleteMatchingFiles(WorkDirPath + "\\*.*");
}

}  // namespace fs
