// Bringing the DOS view up and down: drive table, current drive and
// directory, the DOS environment, the private temporary directory, and the
// termination signals (process/stop_signals.h).
//
// LUMVEK_DRIVES set but empty counts as unset ("C=/"). LUMVEK_HEAP, when
// set, must be a plain number of bytes up to kMaxHeapBytes, else start-up
// fails, as it does when the host cannot reserve that much. The stop
// signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGTSTP) only note the
// interrupt (without SA_RESTART, so a blocking call returns EINTR); the
// program ends at its next ExitIfInterrupted, through its exit handlers, so
// the listing is closed (an appended one with what it holds, one being
// replaced left as it was), the work directory and the private directory
// go and the terminal is given back. SIGQUIT leaves no
// core file behind. SIGTSTP (Ctrl-Z) ends the run the same way rather than
// suspending it: a run stopped in the middle would hold its locks, its work
// directory and the terminal's alternate screen for as long as it sleeps,
// and a DOS program cannot be suspended either. The private PKTMP directory is removed by an exit
// handler registered here, before the program registers its own, so it runs
// after them.
#pragma once

#include <string>

namespace platform::startup {

// Reads LUMVEK_DRIVES and the host working directory, builds the DOS
// environment and installs the exit and signal handling. On failure
// `problem` is one line for the user and the program must end with 255.
bool StartPlatform(std::string& problem);

// The command tail DOS would hold for these arguments: each word after a
// blank, in code page 437 (from the shell's UTF-8; a character without a
// CP437 form is "?", which shows the help screen, so a word that cannot be
// meant as typed never runs), at most 126 characters.
std::string CommandTailFromArguments(int argc, char** argv);

}  // namespace platform::startup
