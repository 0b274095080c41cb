#include "app/fatal_error.h"

#include <cstdlib>
#include <string>

#include "app/listing_file.h"
#include "app/settings.h"
#include "console/console.h"
#include "fs/work_directory.h"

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

void ShowFatalMessage(std::string_view message) {
  console::ErrorBeep();
  console::SetTextAttribute(kNormalAttribute);
  int columns = console::ScreenColumns();
  console::WriteAt(kMessageRow, 1, kMessageAttribute, std::string(static_cast<std::size_t>(columns), ' '));
  // A message wider than the screen is cut at its right edge.
  console::WriteAt(kMessageRow, 1, kMessageAttribute, message.substr(0, static_cast<std::size_t>(columns)));
  console::ReportFatal(message);
}

void FatalError(std::string_view message) {
  ShowFatalMessage(message);
  console::WaitKey();
  std::exit(255);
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
  CloseListingQuietly();
  fs::CleanUpWorkDirectory(StartDirectory);
  console::SetOutputWindow(1, 1, 80, 25);
  console::SetTextAttribute(kNormalAttribute);
  console::ClearWindow();
  console::ShowNormalCursor();
  console::EndFullScreen();
}

}  // namespace app
