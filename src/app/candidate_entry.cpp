#include "app/candidate_entry.h"

#include <string>

#include "archive/stored_extraction.h"
#include "console/console.h"
#include "dos_path/path_helpers.h"
#include "listing/entry_writer.h"
#include "platform/file_system/alias_names.h"
#include "run_state/current_file.h"
#include "run_state/settings.h"

namespace app {

void WriteCandidateEntry(bool described) {
  const std::int32_t before = run_state::EntryCount;
  if (described) {
    listing::WriteDescribedEntry();
  } else {
    ++run_state::UndescribedCount;
    if (run_state::RunSettings.includeUndescribed) listing::WriteUndescribedEntry();
  }
  // Said the night the archive is first listed: a result the store kept
  // for it means an earlier run listed it, and said so then. The report
  // says it every night.
  std::string hostName;
  if (run_state::EntryCount != before && !archive::KeptInHand.hit &&
      platform::file_system::IsAliasOfHostName(run_state::CurrentArchivePath, hostName)) {
    console::ReportWarning(hostName + " has no DOS name and is listed as " + run_state::FoundFile.name);
  }
}

}  // namespace app
