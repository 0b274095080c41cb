// Sorting the file list.
//
// Decisions: the array of 4096 references is the one InitFileList reserved
// on the heap before the scan, so a scan that used the heap down to its
// reserve still leaves the sort its array. A list without a reservation (a
// heap bound too small for it) asks the heap at sort time and, when even that
// fails, sorts in host memory: an unsorted listing would be a wrong result,
// not a lack of memory the run can report. The array is given back after the
// sort either way. Sizes compare as 64-bit numbers (host files pass 2 GB),
// and the packed date-time as an unsigned number: signed, every date from
// 2044 on (year bit 6 is the sign bit) would sort before 1980.
#include "fs/file_sort.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/process/heap.h"
#include "text/short_string.h"
#include "text/text_format.h"

namespace fs {

namespace {

constexpr std::size_t kSortArrayBytes = sizeof(FileRecord*) * kMaxFileRecords;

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

void ClearArray(FileRecord** records) {
  for (std::size_t i = 0; i < kMaxFileRecords; ++i) records[i] = nullptr;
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

FileRecord** ReserveSortArray() {
  auto* records = static_cast<FileRecord**>(platform::process::HeapAllocate(kSortArrayBytes));
  if (records != nullptr) ClearArray(records);
  return records;
}

void ReleaseSortArray(FileList& list) {
  if (list.sortArray == nullptr) return;
  platform::process::HeapRelease(list.sortArray, kSortArrayBytes);
  list.sortArray = nullptr;
}

void SortFileList(FileList& list) {
  if (list.count == 0 || list.comparator == nullptr) return;
  if (list.sortArray == nullptr) list.sortArray = ReserveSortArray();
  std::vector<FileRecord*> hostArray;
  FileRecord** records = list.sortArray;
  if (records == nullptr) {
    hostArray.assign(kMaxFileRecords, nullptr);
    records = hostArray.data();
  }

  list.sameDirectory = true;
  const text::PathText reference = list.head->directory;
  FileRecord* record = list.head;
  for (std::int16_t i = 0; i < list.count && record != nullptr; ++i) {
    records[i] = record;
    if (record->directory != reference) list.sameDirectory = false;
    record = record->next;
  }

  RecordComparator less = list.comparator;
  if (less == LessByPath && list.sameDirectory) less = LessByName;
  QuickSortRecords(0, static_cast<std::int16_t>(list.count - 1), records, less);

  list.head = nullptr;
  list.tail = nullptr;
  list.cursor = nullptr;
  for (std::int16_t i = 0; i < list.count; ++i) {
    list.cursor = records[i];
    AppendRecord(list);
  }
  ReleaseSortArray(list);
}

// Wirth's quicksort: the pivot is the record in the middle slot at the
// start and stays that record when swaps move it; ties come out as this
// exact sequence of swaps leaves them.
void QuickSortRecords(std::int16_t lower, std::int16_t upper, FileRecord** records, RecordComparator less) {
  std::int16_t i = lower;
  std::int16_t j = upper;
  const FileRecord& pivot = *records[(lower + upper) / 2];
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
  if (lower < j) QuickSortRecords(lower, j, records, less);
  if (i < upper) QuickSortRecords(i, upper, records, less);
}

}  // namespace fs
