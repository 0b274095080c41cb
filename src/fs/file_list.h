// The file list: one record per entry of the scanned directory that the run
// considers for the listing, however many the area holds, in a doubly linked
// list. The list owns its records until FreeFileList.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "file_type/archive_type.h"
#include "platform/dos_types.h"
#include "text/short_string.h"

namespace fs {

struct FileRecord {
  file_type::ArchiveType type = 0;
  std::uint16_t attributes = 0;
  platform::PackedDateTime dateTime = 0;
  std::int64_t size = 0;  // host files pass DOS's 32-bit sizes
  text::NameText name;
  text::PathText directory;
  std::string hostName;  // as the scan found it on the host
  text::PathText path;   // the directory joined with the name, by the scan
  FileRecord* next = nullptr;
  FileRecord* previous = nullptr;
};

struct FileList;
// Whether the first record precedes the second.
using RecordComparator = bool (*)(const FileRecord& first, const FileRecord& second);

struct FileList {
  FileRecord* head = nullptr;
  FileRecord* tail = nullptr;
  FileRecord* cursor = nullptr;
  text::PathText masks;
  bool sameDirectory = false;
  std::int32_t count = 0;
  char sortKey = 0;
  RecordComparator comparator = nullptr;
};

void InitFileList(FileList& list);
// Adds the matching entries of one directory (the path may end in a mask).
void ScanDirectory(std::string_view path, FileList& list);
void AppendRecord(FileList& list);
// Releases every record; safe to call twice.
void FreeFileList(FileList& list);
bool MatchesMasks(const FileList& list, std::uint8_t attribute, std::string_view name);

}  // namespace fs
