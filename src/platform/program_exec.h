// Child programs (INT 21h function 4Bh).
//
// The host file behind the DOS program path is started with posix_spawn,
// never through a shell: argv is that path and the command tail's words
// (split at blanks), a word that is a DOS path on a drive passed in host
// form. The child starts in the current DOS directory, with stdin from
// /dev/null and stdout and stderr to /dev/null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A DOS error code (2 not found, 5 access denied) when the program cannot
// be started, else the return word: exit code in the low byte, termination
// type in the high byte (2 for a child ended by a signal).
std::uint16_t ExecProgram(std::string_view dosProgramPath, std::string_view commandTail);

// The argv a command tail becomes (after the program path), for tests.
std::vector<std::string> TranslateCommandTail(std::string_view commandTail);

}  // namespace platform
