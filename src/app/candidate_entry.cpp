#include "app/candidate_entry.h"

#include <string>

#include "app/settings.h"
#include "archive/current_file.h"
#include "console/console.h"
#include "listing/entry_writer.h"
#include "platform/alias_names.h"

namespace app {

void WriteCandidateEntry(bool described) {
  const std::int16_t before = EntryCount;
  if (described) {
    listing::WriteDescribedEntry();
  } else {
    ++UndescribedCount;
    if (RunSettings.includeUndescribed) listing::WriteUndescribedEntry();
  }
  std::string hostName;
  if (EntryCount != before && platform::IsAliasOfHostName(archive::CurrentArchivePath, hostName)) {
    console::ReportWarning(std::string(kProgramName) + ": warning: " + hostName + " has no DOS name and is listed as " +
                           archive::FoundFile.name);
  }
}

}  // namespace app
