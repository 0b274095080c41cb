// Child programs (INT 21h function 4Bh).
//
// The host file behind the DOS program path is started with posix_spawn,
// never through a shell: argv is that path and the command tail's words
// (split at blanks), a word that is a DOS path on a drive passed in host
// form. The child starts in the current DOS directory, with stdin from
// /dev/null and stdout and stderr to /dev/null, and no other descriptor.
//
// - argv[0] is the host path of the program, so a host script can find its
//   own folder.
// - The tail splits at every character up to 20h; quotes mean nothing (DOS
//   names hold no blanks). A word beginning with a mapped drive letter and
//   a colon is a DOS path: its longest existing part is resolved, the rest
//   appended in DOS form (upper case), so "C:\WORK\*.DIZ" becomes
//   "/srv/work/*.DIZ". A word that cannot be made canonical stays as it is.
// - The child gets the host environment of the process, not the DOS one:
//   the DOS environment is what the program itself reads, while the
//   extractors are host programs that need the host PATH. Signal mask and
//   the termination signals are reset to the defaults.
// - Errors: 2 (or 3 for a missing directory on the way) when the program is
//   not there, 5 when it is a directory or cannot be executed, 3 when the
//   current DOS directory has no host directory any more (the child would
//   extract elsewhere), 8 when the host has no memory for it.
// - A child ended by signal s gives 0200h | s. The child leads a process
//   group of its own; an interrupt of the program while it runs sends that
//   group SIGTERM (so a wrapper script's host tool ends too) and waits for
//   the child's end.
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

// INT 21h function 4Ah on the program's own block: the host gives a child
// what it needs, so this succeeds and changes nothing.
bool SetProgramMemory(const void* heapEnd);

}  // namespace platform
