// The file list and the scan of one directory.
//
// Decisions: the record guard asks the heap for its largest free block
// (more than 1154 bytes, or the entry is skipped). InitFileList reserves the
// sort's array of 4096 references on the heap before any record exists, so
// the sort has it even when the scan used the heap down to its reserve; the
// sort gives it back, and FreeFileList does when no sort ran. When the 4096
// limit is reached, the scan reads the rest of the directory only to count
// the matching entries it leaves out (EntriesLeftOutByLimit), so the run can
// say so; no record is made for them.
#include "fs/file_list.h"

#include <new>

#include "dos_path/path_helpers.h"
#include "fs/file_sort.h"
#include "fs/work_directory.h"
#include "platform/file_system/directory_search.h"
#include "platform/process/heap.h"
#include "text/text_format.h"

namespace fs {

namespace {

constexpr std::size_t kRecordReserveBytes = 1154;

int entriesLeftOut = 0;

bool IsWorkDirectoryName(std::string_view name) {
  return name.find(WorkDirName.view()) != std::string_view::npos;
}

bool Accepts(const FileList& list, const platform::file_system::SearchRecord& entry) {
  return MatchesMasks(list, entry.attribute, entry.name) && !IsWorkDirectoryName(entry.name);
}

FileRecord* NewRecord() {
  if (platform::process::LargestFreeBlock() <= kRecordReserveBytes) return nullptr;
  void* block = platform::process::HeapAllocate(sizeof(FileRecord));
  return block == nullptr ? nullptr : new (block) FileRecord();
}

void ReleaseRecord(FileRecord* record) {
  record->~FileRecord();
  platform::process::HeapRelease(record, sizeof(FileRecord));
}

}  // namespace

void InitFileList(FileList& list) {
  ReleaseSortArray(list);
  list = FileList();
  list.sortArray = ReserveSortArray();
  ChooseComparator('n', list);
}

void ScanDirectory(std::string_view path, FileList& list) {
  entriesLeftOut = 0;
  text::PathText directory(path);
  if (dos_path::HasWildcard(directory)) {
    text::PathText mask;
    dos_path::SplitPath(directory, mask);
    list.masks = mask;
  }
  if (list.masks.empty()) list.masks = "*.*";

  platform::file_system::SearchRecord entry;
  platform::DosError result =
      platform::file_system::FindFirst(dos_path::JoinPath(directory, "*.*"), platform::kAttrAll, entry);
  for (; result == platform::kNoError && list.count < kMaxFileRecords;
       result = platform::file_system::FindNext(entry)) {
    if (!Accepts(list, entry)) continue;
    FileRecord* record = NewRecord();
    if (record == nullptr) continue;
    record->attributes = entry.attribute;
    record->dateTime = entry.dateTime;
    record->size = entry.size;
    record->name = entry.name;
    record->directory = directory;
    record->type = file_type::ArchiveTypeByName(dos_path::JoinPath(directory, record->name));
    list.cursor = record;
    AppendRecord(list);
    ++list.count;
  }
  for (; result == platform::kNoError; result = platform::file_system::FindNext(entry)) {
    if (Accepts(list, entry)) ++entriesLeftOut;
  }
}

void AppendRecord(FileList& list) {
  FileRecord* record = list.cursor;
  record->next = nullptr;
  record->previous = nullptr;
  if (list.head == nullptr) {
    list.head = record;
  } else {
    record->previous = list.tail;
    list.tail->next = record;
  }
  list.tail = record;
}

void FreeFileList(FileList& list) {
  FileRecord* record = list.head;
  for (std::int16_t i = 0; i < list.count && record != nullptr; ++i) {
    FileRecord* next = record->next;
    ReleaseRecord(record);
    record = next;
  }
  list.count = 0;
  list.head = nullptr;
  list.tail = nullptr;
  list.cursor = nullptr;
  ReleaseSortArray(list);
}

bool MatchesMasks(const FileList& list, std::uint8_t attribute, std::string_view name) {
  if (list.masks == "*.*") return true;
  bool directoryOrLabel = (attribute & (platform::kAttrDirectory | platform::kAttrVolumeLabel)) != 0;
  text::Text rest(list.masks);
  while (!rest.empty()) {
    text::Text mask = text::SplitAt(rest, ' ');
    if (mask.empty()) return false;  // a leading or doubled space ends the list
    if (mask == "*.*" || (mask == "*." && directoryOrLabel) || dos_path::WildcardMatch(mask, name)) return true;
  }
  return false;
}

int EntriesLeftOutByLimit() {
  return entriesLeftOut;
}

}  // namespace fs
