// Bringing the DOS view up and down: drive table, current drive and
// directory, the DOS environment, the private temporary directory, and the
// termination signals.
//
// LUMVEK_DRIVES set but empty counts as unset ("C=/"). LUMVEK_HEAP, when
// set, must be a plain number of bytes up to kMaxHeapBytes, else start-up
// fails, as it does when the host cannot reserve that much. SIGINT, SIGTERM
// and SIGHUP only note the interrupt (without SA_RESTART, so a blocking call
// returns EINTR); the program ends at its next ExitIfInterrupted, through
// its exit handlers. The private PKTMP directory is removed by an exit
// handler registered here, before the program registers its own, so it runs
// after them.
#pragma once

#include <string>

namespace platform {

// Reads LUMVEK_DRIVES and the host working directory, builds the DOS
// environment and installs the exit and signal handling. On failure
// `problem` is one line for the user and the program must end with 255.
bool StartPlatform(std::string& problem);

// True once SIGINT, SIGTERM or SIGHUP arrived.
bool InterruptRequested();
// Ends the program with 255 (running the exit handlers) when interrupted.
void ExitIfInterrupted();

// The command tail DOS would hold for these arguments: each word after a
// blank, in code page 437 (from the shell's UTF-8; a character without a
// CP437 form is "?", which shows the help screen, so a word that cannot be
// meant as typed never runs), at most 126 characters.
std::string CommandTailFromArguments(int argc, char** argv);

}  // namespace platform
