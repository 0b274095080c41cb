/*
 * Tells whether a path names anything at all, or a file, asking the platform afresh on each call.
 */
#include "archive/dos_operations.h"

#include "platform/attributes.h"
#include "platform/directory_search.h"

namespace archive {

bool PathExists(std::string_view path) {
  platform::SearchRecord record;
  return platform::FindFirst(path, platform::kAttrAll, record) == platform::kNoError;
}

bool FileExists(std::string_view path) {
  if (path.empty()) return false;
  std::uint8_t attributes = 0;
  if (platform::GetFileAttributes(path, attributes) != platform::kNoError) return false;
  // Directories and volume labels have attributes too, so they are excluded here.
  return (attributes & (platform::kAttrDirectory | platform::kAttrVolumeLabel)) == 0;
}

}  // namespace archive
