#include "app/exit_cleanup.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console.h"
#include "fs/work_directory.h"
#include "platform/process/stop_signals.h"
#include "run_state/listing_file.h"
#include "run_state/settings.h"

namespace app {

namespace {

constexpr std::uint8_t kNormalAttribute = 0x07;

bool ExitCleanupArmed = false;
bool ExitCleanupRegistered = false;

void RunExitCleanup() {
  ExitCleanup();
}

}  // namespace

void ArmExitCleanup() {
  ExitCleanupArmed = true;
  if (ExitCleanupRegistered) return;
  ExitCleanupRegistered = true;
  std::atexit(RunExitCleanup);
}

void ExitCleanup() {
  if (!ExitCleanupArmed) return;
  ExitCleanupArmed = false;
  // Said before the close changes what the listing holds.
  const std::string_view signal = platform::process::StoppingSignalName();
  const std::string stopLine =
      signal.empty() ? std::string() : "stopped by " + std::string(signal) + "; " + run_state::ListingAtStop();
  run_state::CloseListingQuietly();
  fs::CleanUpWorkDirectory(run_state::StartDirectory);
  console::SetOutputWindow(1, 1, 80, 25);
  console::SetTextAttribute(kNormalAttribute);
  console::ClearWindow();
  console::ShowNormalCursor();
  if (!stopLine.empty()) console::ReportLine(stopLine);
  console::EndFullScreen();
}

}  // namespace app
