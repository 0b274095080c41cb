// The file in hand: set by the candidate test and the extraction, read by
// the listing writer. The run's order of calls is the contract between them.
#pragma once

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
// The name of the description file the extraction took ("FILE_ID.DIZ"),
// before its conversion; empty when it took none.
extern listing::NameText TakenDescriptionName;

}  // namespace archive
