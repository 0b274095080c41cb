/*
 * Defines the shared state of the file in hand, starting with archive type Other and no
 * description in memory.
 */
#include "run_state/current_file.h"

namespace run_state {

platform::file_system::SearchRecord FoundFile;
text::PathText CurrentArchivePath;
file_type::ArchiveType CurrentArchiveType = file_type::Other;
text::PathText ExtractedDescriptionPath;
text::NameText TakenDescriptionName;
bool DescriptionInMemory = false;
std::string ExtractedDescriptionText;

}  // namespace run_state
