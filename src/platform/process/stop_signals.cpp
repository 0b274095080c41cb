#include "platform/process/stop_signals.h"

#include <csignal>
#include <cstdlib>

#include "platform/program.h"

namespace platform::process {

namespace {

// The first stop signal that arrived, 0 before one.
volatile std::sig_atomic_t Interrupted = 0;
bool EndingForStop = false;

void NoteInterrupt(int signal) {
  if (Interrupted == 0) Interrupted = signal;
}

}  // namespace

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = NoteInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking call returns EINTR
  for (int signal : kStopSignals) sigaction(signal, &action, nullptr);
  // A reader that goes away (lumvek | head) must not end the run before its
  // clean-up; the write just fails.
  std::signal(SIGPIPE, SIG_IGN);
  // Past the file size limit a write answers "disk full", as DOS would,
  // instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
}

bool InterruptRequested() {
  return Interrupted != 0;
}

void ExitIfInterrupted() {
  if (!InterruptRequested()) return;
  EndingForStop = true;
  std::exit(kFatalExitCode);
}

std::string_view StoppingSignalName() {
  if (!EndingForStop) return {};
  switch (Interrupted) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGTSTP:
      return "SIGTSTP";
    default:
      return "a signal";
  }
}

}  // namespace platform::process
