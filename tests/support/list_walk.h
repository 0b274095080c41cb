// The walks the tests make over the program's lists: a file list in list
// order, and a directory as the directory cache lists it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "fs/file_list.h"
#include "platform/dos_types.h"
#include "platform/file_system/directory_cache.h"
#include "platform/file_system/drives.h"

namespace testing_support {

// The names in list order, checking the links both ways and the count.
inline std::vector<std::string> FileListNames(const fs::FileList& list) {
  std::vector<std::string> names;
  const fs::FileRecord* previous = nullptr;
  for (const fs::FileRecord* record = list.head; record != nullptr; record = record->next) {
    EXPECT_EQ(record->previous, previous);
    names.push_back(record->name.str());
    previous = record;
  }
  EXPECT_EQ(list.tail, previous);
  EXPECT_EQ(static_cast<std::size_t>(list.count), names.size());
  return names;
}

// The DOS names of a host directory on drive C: as the directory cache
// lists them, the removed ones left out; "(unreadable)" when it cannot.
inline std::vector<std::string> ListedDosNames(const std::string& hostDirectory) {
  namespace file_system = platform::file_system;
  file_system::ListingPointer listing;
  std::vector<std::string> names;
  if (file_system::ReadListing(hostDirectory, file_system::FindDrive('C')->hostRoot, listing) != platform::kNoError) {
    return {"(unreadable)"};
  }
  for (const file_system::DirectoryEntry& entry : listing->entries) {
    if (!entry.removed) names.push_back(entry.dosName);
  }
  return names;
}

}  // namespace testing_support
