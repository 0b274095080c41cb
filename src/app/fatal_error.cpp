/*
 * Ends a run that cannot go on: the error is noted, shown on screen and on stderr, and after a key
 * press std::exit starts the clean-up registered with atexit. That clean-up acts only while armed,
 * and a direct call to it disarms the later one.
 */
#include "app/fatal_error.h"

#include <cstdlib>
#include <string>

#include "app/listing_file.h"
#include "app/run_report.h"
#include "app/settings.h"
#include "console/console.h"
#include "fs/work_directory.h"
#include "platform/dos_error_text.h"

namespace app {

namespace {

constexpr int kMessageRow = 25;
constexpr std::uint8_t kMessageAttribute = 0x70;
constexpr std::uint8_t kNormalAttribute = 0x07;

bool ExitCleanupArmed = false;
bool ExitCleanupRegistered = false;

void RunExitCleanup() {
  ExitCleanup();
}

}  // namespace

void ShowFatalMessage(std::string_view message, std::string_view detail) {
  console::ErrorBeep();
  console::SetTextAttribute(kNormalAttribute);
  int columns = console::ScreenColumns();
  // Blanks the full width first, so no old text stays beside a message shorter than the row.
  console::WriteAt(kMessageRow, 1, kMessageAttribute, std::string(static_cast<std::size_t>(columns), ' '));
  // A message wider than the screen is cut at its right edge.
  console::WriteAt(kMessageRow, 1, kMessageAttribute, message.substr(0, static_cast<std::size_t>(columns)));
  console::ReportFatal(detail.empty() ? std::string(message) : std::string(message) + ": " + std::string(detail));
}

void FatalError(std::string_view message) {
  FatalError(message, {});
}

void FatalError(std::string_view message, std::string_view detail) {
  NoteFatal(message, detail);
  ShowFatalMessage(message, detail);
  // The wait must come before the exit: an armed clean-up clears the window, and the message would
  // vanish unread.
  console::WaitKey();
  std::exit(255);
}

std::string FailureDetail(std::string_view dosPath, platform::DosError error) {
  return std::string(dosPath) + ": " + platform::DosErrorText(error);
}

void ArmExitCleanup() {
  ExitCleanupArmed = true;
  if (ExitCleanupRegistered) return;
  ExitCleanupRegistered = true;
  std::atexit(RunExitCleanup);
}

void ExitCleanup() {
  if (!ExitCleanupArmed) return;
  ExitCleanupArmed = false;
  // The quiet close reports no failure. CloseListing could call FatalError here and so start a
  // second exit inside the first.
  CloseListingQuietly();
  fs::CleanUpWorkDirectory(StartDirectory);
  console::SetOutputWindow(1, 1, 80, 25);
  console::SetTextAttribute(kNormalAttribute);
  console::ClearWindow();
  console::ShowNormalCursor();
  console::EndFullScreen();
}

}  // namespace app
