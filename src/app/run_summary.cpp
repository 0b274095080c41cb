#include "app/run_summary.h"

#include "app/listing_file.h"
#include "app/settings.h"
#include "console/console.h"
#include "platform/sandbox_helper.h"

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

std::string SandboxSuffix() {
  return std::string(" (sandbox: ") + platform::SandboxModeName() + ")";
}

void ReportRunSummary() {
  if (console::IsPlainOutput()) console::WriteStandardLine(RunSummaryText() + SandboxSuffix());
}

}  // namespace app
