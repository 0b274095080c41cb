// The file in hand: set by the candidate test and the extraction, read by
// the listing writer. The run's order of calls is the contract between them.
#pragma once

#include <string>

#include "archive/archive_type.h"
#include "listing/short_string.h"
#include "platform/directory_search.h"

namespace archive {

// The find-first record of the file in hand: attribute, packed date and
// time, size (64-bit) and 8.3 name.
extern platform::SearchRecord FoundFile;
extern listing::PathText CurrentArchivePath;
extern ArchiveType CurrentArchiveType;
// The converted description copy in the work directory, once extracted.
extern listing::PathText ExtractedDescriptionPath;
// The converted description when it came from the result store: read
// from here, with nothing of it in the work directory.
extern bool DescriptionInMemory;
extern std::string ExtractedDescriptionText;

}  // namespace archive
