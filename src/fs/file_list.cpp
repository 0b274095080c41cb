// The file list and the scan of one directory.
//
// Decisions: the list holds every matching entry of the directory. The DOS
// program stopped at 4096 records and skipped an entry when its heap ran
// low; with the host's directory order either would drop an arbitrary set
// of uploads without a word. So the records come from host memory, which
// grows with the area, and not from the program's bounded heap; a record
// the host cannot give ends the run with a fatal error that says so.
#include "fs/file_list.h"

#include <new>
#include <string>

#include "dos_path/path_helpers.h"
#include "fs/file_sort.h"
#include "fs/work_directory.h"
#include "platform/file_system/directory_search.h"
#include "run_state/fatal_error.h"
#include "text/text_format.h"

namespace fs {

namespace {

bool IsWorkDirectoryName(std::string_view name) {
  return name.find(WorkDirName.view()) != std::string_view::npos;
}

bool Accepts(const FileList& list, const platform::file_system::SearchRecord& entry) {
  return MatchesMasks(list, entry.attribute, entry.name) && !IsWorkDirectoryName(entry.name);
}

FileRecord* NewRecord(const FileList& list, std::string_view directory) {
  auto* record = new (std::nothrow) FileRecord();
  if (record == nullptr) {
    run_state::FatalError("Not enough memory for the file list",
                          std::string(directory) + ": " + std::to_string(list.count) + " entries read");
  }
  return record;
}

}  // namespace

void InitFileList(FileList& list) {
  list = FileList();
  ChooseComparator('n', list);
}

void ScanDirectory(std::string_view path, FileList& list) {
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
  for (; result == platform::kNoError; result = platform::file_system::FindNext(entry)) {
    if (!Accepts(list, entry)) continue;
    FileRecord* record = NewRecord(list, directory);
    record->attributes = entry.attribute;
    record->dateTime = entry.dateTime;
    record->size = entry.size;
    record->name = entry.name;
    record->hostName = entry.hostName;
    record->directory = directory;
    record->path = dos_path::JoinPath(directory, record->name);
    record->type = file_type::ArchiveTypeByName(record->path);
    list.cursor = record;
    AppendRecord(list);
    ++list.count;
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
  for (std::int32_t i = 0; i < list.count && record != nullptr; ++i) {
    FileRecord* next = record->next;
    delete record;
    record = next;
  }
  list.count = 0;
  list.head = nullptr;
  list.tail = nullptr;
  list.cursor = nullptr;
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

}  // namespace fs
