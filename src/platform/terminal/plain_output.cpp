#include "platform/terminal/plain_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/program.h"
#include "platform/terminal/terminal.h"

namespace platform::terminal {

namespace {

// After the console's plain output held so far, so that the two keep
// their order.
void WriteAll(int descriptor, std::string_view text) {
  FlushStandardOutput();
  while (!text.empty()) {
    const ssize_t put = write(descriptor, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace

bool StandardOutputTakesProgress() {
  const char* term = std::getenv("TERM");
  return isatty(STDOUT_FILENO) == 1 && term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

void WriteStandardOutput(std::string_view text) {
  WriteAll(STDOUT_FILENO, text);
}

void WriteStandardError(std::string_view text) {
  WriteAll(STDERR_FILENO, text);
}

void WriteProgramLine(std::string_view text) {
  WriteAll(STDERR_FILENO, ProgramLine(text) + "\n");
}

void WriteWarning(std::string_view text) {
  WriteAll(STDERR_FILENO, WarningLine(text) + "\n");
}

}  // namespace platform::terminal
