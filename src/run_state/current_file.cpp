#include "run_state/current_file.h"

#include "dos_path/path_helpers.h"

namespace run_state {

platform::file_system::SearchRecord FoundFile;
text::PathText CurrentArchivePath;
file_type::ArchiveType CurrentArchiveType = file_type::Other;
text::PathText ExtractedDescriptionPath;
text::NameText TakenDescriptionName;
bool DescriptionInMemory = false;
std::string ExtractedDescriptionText;

bool IsTypedEntry(std::string_view directory, std::string_view name) {
  const std::string whole = dos_path::AddTrailingBackslash(dos_path::DirectoryOf(directory)).str() + std::string(name);
  return CurrentArchivePath.view() == whole;
}

}  // namespace run_state
