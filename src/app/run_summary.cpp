#include "app/run_summary.h"

#include "app/candidate_entry.h"
#include "archive/extractor_location.h"
#include "archive/stored_extraction.h"
#include "console/console.h"
#include "dos_path/path_helpers.h"
#include "platform/dos_types.h"
#include "platform/sandbox/sandbox_helper.h"
#include "run_state/current_file.h"
#include "run_state/listing_file.h"
#include "run_state/settings.h"

namespace app {

namespace {

// Only 1 takes the singular, so zero reads "0 files".
std::string Counted(long long count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

void NoteNotListed(const fs::FileRecord& entry) {
  if ((entry.attributes & (platform::kAttrDirectory | platform::kAttrVolumeLabel)) != 0) return;
  const text::PathText path = dos_path::JoinPath(run_state::RunSettings.filePath, entry.name);
  // The listing itself, made before the scan, is no file of the area.
  if (path == run_state::ListingDosPath()) return;
  // The type is the entry's own only when the test got as far as reading it.
  if (run_state::IsTypedEntry(run_state::RunSettings.filePath, entry.name) &&
      archive::IsExtractable(run_state::CurrentArchiveType)) {
    ++run_state::LeftOut.noExtractor;
  } else {
    ++run_state::LeftOut.notListed;
  }
}

std::string RunSummaryText() {
  std::string line = std::string(run_state::kProgramName) + ": " + Counted(run_state::EntryCount, "entry", "entries") +
                     " written to " + run_state::ListingDosPath().str() + ", " +
                     Counted(run_state::UndescribedCount, "archive", "archives") + " without a description, " +
                     Counted(run_state::LeftOut.notListed, "file", "files") +
                     " not listed (not an archive, or under 80 bytes)";
  if (run_state::LeftOut.noExtractor > 0) {
    line += ", " + Counted(run_state::LeftOut.noExtractor, "archive", "archives") + " not listed (no extractor)";
  }
  return line;
}

// Starts with a space because it is appended directly to the summary text.
std::string FromStoreText() {
  if (archive::ResultsFromStore <= 0) return {};
  return " (" + std::to_string(archive::ResultsFromStore) + " from the cache)";
}

std::string SandboxSuffix() {
  return std::string(" (sandbox: ") + platform::sandbox::PlannedSandboxModeName() + ")";
}

void ReportRunSummary() {
  console::WriteStandardLineAfterScreen(RunSummaryText() + FromStoreText() + SandboxSuffix());
}

}  // namespace app
