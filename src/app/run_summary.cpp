#include "app/run_summary.h"

#include "app/listing_file.h"
#include "app/settings.h"
#include "archive/stored_extraction.h"
#include "console/console.h"

namespace app {

namespace {

std::string Counted(long long count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string RunSummaryText() {
  return std::string(kProgramName) + ": " + Counted(EntryCount, "entry", "entries") + " written to " +
         ListingDosPath().str() + ", " + Counted(UndescribedCount, "archive", "archives") + " without a description";
}

std::string FromStoreText() {
  if (archive::ResultsFromStore <= 0) return {};
  return " (" + std::to_string(archive::ResultsFromStore) + " from the cache)";
}

void ReportRunSummary() {
  if (console::IsPlainOutput()) console::WriteStandardLine(RunSummaryText() + FromStoreText());
}

}  // namespace app
