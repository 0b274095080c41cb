#include "app/run_summary.h"

#include "console/console.h"
#include "platform/child_programs/sandbox_helper.h"
#include "run_state/listing_file.h"
#include "run_state/settings.h"

namespace app {

namespace {

std::string Counted(long long count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string RunSummaryText() {
  return std::string(run_state::kProgramName) + ": " + Counted(run_state::EntryCount, "entry", "entries") +
         " written to " + run_state::ListingDosPath().str() + ", " +
         Counted(run_state::UndescribedCount, "archive", "archives") + " without a description";
}

std::string SandboxSuffix() {
  return std::string(" (sandbox: ") + platform::child_programs::SandboxModeName() + ")";
}

void ReportRunSummary() {
  if (console::IsPlainOutput()) console::WriteStandardLine(RunSummaryText() + SandboxSuffix());
}

}  // namespace app
