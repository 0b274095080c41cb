// Sorting the file list.
//
// Decisions: the array of references is sized to the list, in host memory
// as the records are, so the sort takes any count the scan read. Sizes
// compare as 64-bit numbers (host files pass 2 GB), and the packed
// date-time as an unsigned number: signed, every date from 2044 on (year
// bit 6 is the sign bit) would sort before 1980. The quicksort takes the
// smaller part first and goes on with the larger one in a loop: the swaps
// are the same as in the plain recursion (the parts do not overlap), and
// the depth stays that of the smaller parts, whatever order the names and
// sizes of the uploads come in.
#include "fs/file_sort.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "text/short_string.h"
#include "text/text_format.h"

namespace fs {

namespace {

bool IsDirectory(const FileRecord& record) {
  return (record.attributes & 0x10) != 0;
}

// The text after the first dot, at most three characters; empty without a
// dot or when the name begins with one ("." and "..").
std::string_view ExtensionOf(const FileRecord& record) {
  std::string_view name = record.name.view();
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1, 3);
}

}  // namespace

bool LessByName(const FileRecord& first, const FileRecord& second) {
  if (IsDirectory(first) != IsDirectory(second)) return IsDirectory(first);
  return text::CompareText(first.name, second.name) < 0;
}

bool LessByExtension(const FileRecord& first, const FileRecord& second) {
  return text::CompareText(ExtensionOf(first), ExtensionOf(second)) < 0;
}

bool LessByPath(const FileRecord& first, const FileRecord& second) {
  return text::CompareText(first.directory, second.directory) < 0;
}

bool LessBySize(const FileRecord& first, const FileRecord& second) {
  return first.size < second.size;
}

bool LessByDate(const FileRecord& first, const FileRecord& second) {
  return static_cast<std::uint32_t>(first.dateTime) < static_cast<std::uint32_t>(second.dateTime);
}

bool LessByAttributes(const FileRecord& first, const FileRecord& second) {
  return first.attributes < second.attributes;
}

void ChooseComparator(char key, FileList& list) {
  switch (text::LowCaseChar(key)) {
    case 'e':
      list.comparator = LessByExtension;
      break;
    case 'a':
      list.comparator = LessByAttributes;
      break;
    case 'd':
      list.comparator = LessByDate;
      break;
    case 's':
      list.comparator = LessBySize;
      break;
    case 'p':
      list.comparator = LessByPath;
      break;
    default:
      list.comparator = LessByName;
      break;
  }
  list.sortKey = key;
}

void SortFileList(FileList& list) {
  if (list.count == 0 || list.comparator == nullptr) return;
  std::vector<FileRecord*> records(static_cast<std::size_t>(list.count), nullptr);

  list.sameDirectory = true;
  const text::PathText reference = list.head->directory;
  FileRecord* record = list.head;
  for (std::size_t i = 0; i < records.size() && record != nullptr; ++i) {
    records[i] = record;
    if (record->directory != reference) list.sameDirectory = false;
    record = record->next;
  }

  RecordComparator less = list.comparator;
  if (less == LessByPath && list.sameDirectory) less = LessByName;
  QuickSortRecords(0, list.count - 1, records.data(), less);

  list.head = nullptr;
  list.tail = nullptr;
  list.cursor = nullptr;
  for (FileRecord* sorted : records) {
    list.cursor = sorted;
    AppendRecord(list);
  }
}

// Wirth's quicksort: the pivot is the record in the middle slot at the
// start and stays that record when swaps move it; ties come out as this
// exact sequence of swaps leaves them.
void QuickSortRecords(std::int32_t lower, std::int32_t upper, FileRecord** records, RecordComparator less) {
  while (lower < upper) {
    std::int32_t i = lower;
    std::int32_t j = upper;
    const FileRecord& pivot = *records[lower + (upper - lower) / 2];
    do {
      while (less(*records[i], pivot)) ++i;
      while (less(pivot, *records[j])) --j;
      if (i <= j) {
        FileRecord* swapped = records[i];
        records[i] = records[j];
        records[j] = swapped;
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - lower < upper - i) {
      if (lower < j) QuickSortRecords(lower, j, records, less);
      lower = i;
    } else {
      if (i < upper) QuickSortRecords(i, upper, records, less);
      upper = j;
    }
  }
}

}  // namespace fs
