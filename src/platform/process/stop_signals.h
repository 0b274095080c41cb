// The stop signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGTSTP) and the
// interrupt they note: state the start-up, the terminal and every child
// start share, so it sits below all of them.
//
// The handler only notes the interrupt (without SA_RESTART, so a blocking
// call returns EINTR); the program ends at its next ExitIfInterrupted,
// through its exit handlers. SIGPIPE and SIGXFSZ are ignored with them: a
// reader that goes away fails the write instead of ending the run, and a
// write past the file size limit answers "disk full", as DOS would.
#pragma once

#include <csignal>
#include <string_view>

namespace platform::process {

// The signals that ask the run to stop.
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// Installs the stop signals' handling (and ignores SIGPIPE and SIGXFSZ).
void CatchStopSignals();

// True once a stop signal arrived.
bool InterruptRequested();
// Ends the program with 255 (running the exit handlers) when interrupted.
void ExitIfInterrupted();
// While ExitIfInterrupted ends the program, the stop signal it ends for
// ("SIGTERM"; the first that arrived); empty at any other end.
std::string_view StoppingSignalName();

}  // namespace platform::process
