// The file in hand: set by the candidate test and the extraction, read by
// the listing writer. The run's order of calls is the contract between them.
#pragma once

#include <string>
#include <string_view>

#include "file_type/archive_type.h"
#include "platform/file_system/directory_search.h"
#include "text/short_string.h"

namespace run_state {

// The find-first record of the file in hand: attribute, packed date and
// time, size (64-bit) and 8.3 name.
extern platform::file_system::SearchRecord FoundFile;
extern text::PathText CurrentArchivePath;
extern file_type::ArchiveType CurrentArchiveType;
// The converted description copy in the work directory, once extracted.
extern text::PathText ExtractedDescriptionPath;
// The name of the description file the extraction took ("FILE_ID.DIZ"),
// before its conversion; empty when it took none.
extern text::NameText TakenDescriptionName;
// The converted description when it came from the result store: read
// from here, with nothing of it in the work directory.
extern bool DescriptionInMemory;
extern std::string ExtractedDescriptionText;

// Whether the entry `name` of `directory` (a mask in it is no part of the
// path) is the file the candidate test last typed. Its whole path is
// compared: cut to the 79 characters of a DOS path, a longer one (never
// typed) may name the archive typed before it.
bool IsTypedEntry(std::string_view directory, std::string_view name);

}  // namespace run_state
