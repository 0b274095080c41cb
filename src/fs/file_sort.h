// Ordering the file list by the /s: key: a quicksort over an array of record
// references, then the list relinked in the new order. All orders ascend.
#pragma once

#include <cstdint>

#include "fs/file_list.h"

namespace fs {

bool LessByName(const FileRecord& first, const FileRecord& second);
bool LessByExtension(const FileRecord& first, const FileRecord& second);
bool LessByPath(const FileRecord& first, const FileRecord& second);
bool LessBySize(const FileRecord& first, const FileRecord& second);
bool LessByDate(const FileRecord& first, const FileRecord& second);
bool LessByAttributes(const FileRecord& first, const FileRecord& second);

// Keeps the key as given; any letter outside n, e, a, d, s, p sorts by name.
void ChooseComparator(char key, FileList& list);
void SortFileList(FileList& list);
void QuickSortRecords(std::int32_t lower, std::int32_t upper, FileRecord** records, RecordComparator less);

}  // namespace fs
