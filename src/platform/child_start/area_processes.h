// The processes of a many-areas run: each area is the program itself,
// started with an argument vector (fork and exec, never a shell), stdin on
// /dev/null and its stdout and stderr on pipes the caller reads line by
// line, so that every child writes plain lines and never the DOS screen.
//
// A child starts with the signal mask and dispositions of a fresh program
// (the stop signals, SIGPIPE and SIGXFSZ at their defaults), so it handles
// its own stop as a single run does. Lines are split at LF; a line longer
// than 64 KiB is passed on in pieces of that size.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/child_start/area_user.h"

namespace platform::child_start {

// The host path of the running binary; empty when it cannot be known.
std::string RunningBinaryPath();

// The program's own environment with `changes` made ("NAME", "value") and
// the `removed` names left out, as "NAME=value" texts.
std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& changes,
                                         const std::vector<std::string>& removed);

// Starts one child in `directory`, as `user` when it says so; its id (1,
// 2, ...), or 0 with `problem` set when it cannot start.
int SpawnAreaProcess(const std::string& program, const std::vector<std::string>& argv,
                     const std::vector<std::string>& environment, const std::string& directory, const AreaUser& user,
                     std::string& problem);

struct AreaProcessEvent {
  enum class Kind { OutLine, ErrLine, Ended } kind = Kind::Ended;
  int id = 0;
  std::string line;    // without its LF
  int exitCode = -1;   // when Ended by exit
  int signal = 0;      // when Ended by a signal
  double seconds = 0;  // from its start, when Ended
};

// The next line or end of any child, waiting up to `timeoutMs`; false
// when the time ran out or no child is left.
bool NextAreaProcessEvent(AreaProcessEvent& event, int timeoutMs);
// How many children have not ended yet.
int RunningAreaProcesses();
// Asks every running child to stop (SIGTERM); they end through their own
// clean-up and are still reported as ended.
void StopAreaProcesses();

}  // namespace platform::child_start
