/*
 * Defines the shared variables for the file in hand; the type starts as Other.
 */
#include "archive/current_file.h"

namespace archive {

platform::SearchRecord FoundFile;
listing::PathText CurrentArchivePath;
ArchiveType CurrentArchiveType = Other;
listing::PathText ExtractedDescriptionPath;
listing::NameText TakenDescriptionName;

}  // namespace archive
