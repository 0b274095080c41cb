// The program's name and how it ends, for every floor: the lines it writes
// on stderr begin with its name, written in front here and nowhere else, and
// a run that cannot go on ends with one exit code, whichever floor stops it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kProgramName = "LUMVEK";

// The exit code of a run that stops on a failure: the fatal stop, a problem
// at start-up, a stop signal, a refused command line, the help screen.
inline constexpr int kFatalExitCode = 255;

// One of the program's own lines on stderr: "LUMVEK: <text>".
inline std::string ProgramLine(std::string_view text) {
  return std::string(kProgramName) + ": " + std::string(text);
}

// A warning, the run goes on: "LUMVEK: warning: <text>".
inline std::string WarningLine(std::string_view text) {
  return ProgramLine("warning: " + std::string(text));
}

}  // namespace platform
