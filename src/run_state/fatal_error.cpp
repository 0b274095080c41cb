#include "run_state/fatal_error.h"

#include <cstdlib>
#include <string>

#include "console/console.h"
#include "platform/process/dos_error_text.h"
#include "platform/program.h"

namespace run_state {

namespace {

constexpr int kMessageRow = 25;
constexpr std::uint8_t kMessageAttribute = 0x70;
constexpr std::uint8_t kNormalAttribute = 0x07;

std::string FirstFatal;

}  // namespace

void ShowFatalMessage(std::string_view message, std::string_view detail) {
  console::ErrorBeep();
  console::SetTextAttribute(kNormalAttribute);
  int columns = console::ScreenColumns();
  console::WriteAt(kMessageRow, 1, kMessageAttribute, std::string(static_cast<std::size_t>(columns), ' '));
  // A message wider than the screen is cut at its right edge.
  console::WriteAt(kMessageRow, 1, kMessageAttribute, message.substr(0, static_cast<std::size_t>(columns)));
  // On stderr, like every line the program writes there, with its name.
  console::ReportLine(std::string(message) + (detail.empty() ? std::string() : ": " + std::string(detail)));
}

void FatalError(std::string_view message) {
  FatalError(message, {});
}

void FatalError(std::string_view message, std::string_view detail) {
  if (FirstFatal.empty())
    FirstFatal = detail.empty() ? std::string(message) : std::string(message) + ": " + std::string(detail);
  ShowFatalMessage(message, detail);
  console::WaitKey();
  std::exit(platform::kFatalExitCode);
}

void StopAtStart(std::string_view problem) {
  console::ReportLine(problem);
  std::exit(platform::kFatalExitCode);
}

void NoteWaitForAnotherRun(std::string_view dosPath) {
  const std::string line = "Waiting for another run to finish with " + std::string(dosPath);
  if (console::IsPlainOutput()) {
    console::ReportLine(line);
  } else {
    console::ConsoleOut(line + "\r\n");
  }
}

const std::string& FirstFatalMessage() {
  return FirstFatal;
}

std::string FailureDetail(std::string_view dosPath, platform::DosError error) {
  return std::string(dosPath) + ": " + platform::process::DosErrorText(error);
}

}  // namespace run_state
