#include "app/run_summary.h"

#include "app/listing_file.h"
#include "app/settings.h"
#include "archive/current_file.h"
#include "archive/extractor_location.h"
#include "console/console.h"
#include "fs/path_helpers.h"
#include "platform/attributes.h"

namespace app {

LeftOutCounts LeftOut;

namespace {

std::string Counted(long long count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

void NoteNotListed(const fs::FileRecord& entry) {
  if ((entry.attributes & (platform::kAttrDirectory | platform::kAttrVolumeLabel)) != 0) return;
  const listing::PathText path = fs::JoinPath(RunSettings.filePath, entry.name);
  // The listing itself, made before the scan, is no file of the area.
  if (path == ListingDosPath()) return;
  // The type is the entry's own only when the test got as far as reading it.
  const bool typed = archive::CurrentArchivePath == path;
  if (typed && archive::IsExtractable(archive::CurrentArchiveType)) {
    ++LeftOut.noExtractor;
  } else {
    ++LeftOut.notListed;
  }
}

std::string RunSummaryText() {
  std::string line = std::string(kProgramName) + ": " + Counted(EntryCount, "entry", "entries") + " written to " +
                     ListingDosPath().str() + ", " + Counted(UndescribedCount, "archive", "archives") +
                     " without a description, " + Counted(LeftOut.notListed, "file", "files") +
                     " not listed (not an archive, or under 80 bytes)";
  if (LeftOut.noExtractor > 0) {
    line += ", " + Counted(LeftOut.noExtractor, "archive", "archives") + " not listed (no extractor)";
  }
  return line;
}

void ReportRunSummary() {
  console::WriteStandardLineAfterScreen(RunSummaryText());
}

}  // namespace app
