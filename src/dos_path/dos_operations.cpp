/*
 * Tests for entries by two routes: one accepts whatever a directory search finds, the other reads
 * the attributes and turns away directories and volume labels, and an empty path at once.
 */
#include "dos_path/dos_operations.h"

#include "platform/file_system/attributes.h"
#include "platform/file_system/directory_search.h"

namespace dos_path {

bool PathExists(std::string_view path) {
  platform::file_system::SearchRecord record;
  return platform::file_system::FindFirst(path, platform::kAttrAll, record) == platform::kNoError;
}

bool FileExists(std::string_view path) {
  if (path.empty()) return false;
  std::uint8_t attributes = 0;
  if (platform::file_system::GetFileAttributes(path, attributes) != platform::kNoError) return false;
  return (attributes & (platform::kAttrDirectory | platform::kAttrVolumeLabel)) == 0;
}

}  // namespace dos_path
