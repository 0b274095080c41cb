// Child programs (INT 21h function 4Bh).
//
// A program file runs only when it is trusted: a regular file with an
// execute bit and no write bit for group or others (an upload has neither
// the bit nor the sysop's trust), owned by root or the running user, with
// no folder on the way to it writable by group or others unless it has
// the sticky bit; any other is refused with 5. An
// extractor file (see extractor_file.h) starts the host tool it names as
// the one child, given the archive and the patterns from the command tail
// (verb, archive, patterns); any other program file is started as it is,
// never through a shell, with argv = its host path and the command tail's
// words (split at blanks), a word that is a DOS path on a drive passed in
// host form. Every child gets the guarantees of child_process.h (clean
// environment, no terminal, confinement, file size cap, time limit) and
// its folder cleared around it: before it starts, what
// the last child there left for the DOS view and the view did not delete
// goes; after it, beside what was there before it (a parallel run's job
// folders), only the chosen descriptions of an extractor file's tool at the
// top (of any other program, all but its links and dot-files), and nothing
// of a child ended by a signal; the rest goes, at any depth
// (folder_emptying.h). A folder that will not empty so is replaced by a
// fresh one, and its child gives no description (folder_replacement.h).
//
// - argv[0] is the host path of the program, so a host script can find its
//   own folder.
// - The tail splits at every character up to 20h; quotes mean nothing (DOS
//   names hold no blanks). A word beginning with a mapped drive letter and
//   a colon is a DOS path: its longest existing part is resolved, the rest
//   appended in DOS form (upper case), so "C:\WORK\*.DIZ" becomes
//   "/srv/work/*.DIZ". A word that cannot be made canonical stays as it is.
// - A program that is not an extractor file may read its own folder and
//   the files its tail names, besides what every child may read.
// - Errors: 2 (or 3 for a missing directory on the way) when the program is
//   not there, or when no tool of an extractor file is found or the tail
//   names no archive file; 5 when it is a directory, untrusted or cannot be
//   executed, or when its folder can be neither emptied nor replaced; 11 for an extractor file that does not read; 3
//   when the current DOS directory has no host directory any more (the child would extract elsewhere); 8 when the host
//   has no memory for it.
// - A child ended by signal s gives 0200h | s (a child killed at the time
//   limit 0209h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::extractors {

// A DOS error code (2 not found, 5 access denied) when the program cannot
// be started, else the return word: exit code in the low byte, termination
// type in the high byte (2 for a child ended by a signal).
std::uint16_t ExecProgram(std::string_view dosProgramPath, std::string_view commandTail);

// Up to LUMVEK_JOBS children side by side, each in a directory of its
// own and known by its slot (1, 2, ...): the same program files, the same
// trust test, guarantees and clean-up as ExecProgram. StartProgram never
// waits; an error it meets is what WaitProgram then gives. It empties the
// directory first, unless MoveDirectoryContents moved it empty (or its
// last child never reached it) and its inode and change times are still
// those of then.
void StartProgram(int slot, std::string_view dosProgramPath, std::string_view commandTail,
                  std::string_view dosDirectory);
// The slot's result as ExecProgram gives it, once the child has ended; 6
// for a slot with nothing started.
std::uint16_t WaitProgram(int slot);
// Ends the slot's child at once (its whole group), waits for it and
// empties its directory. Every slot still running is ended so at exit.
void EndProgram(int slot);
// Moves every entry of one directory into another (a job's findings into
// the work directory); what cannot be moved is removed. False when
// something could not be moved, or a directory is not there.
bool MoveDirectoryContents(std::string_view dosFrom, std::string_view dosTo);
// Whether the slot's child, waited for, never reached its directory: it
// ran in the sandbox and handed its findings back in memory, so there is
// nothing there to move, and the next start finds it as it was.
bool LastChildLeftItsDirectory(int slot);

// Whether the slot's last child (slot 0: ExecProgram's) started and ended
// by itself: neither refused, nor ended by the time limit, the file size
// cap (its signal, or a file it left that came to the cap) or any other
// signal. Only such a run's findings are the archive's.
bool LastChildEndedByItself(int slot = 0);
// What the results of the program behind the DOS path depend on (see
// ExtractorIdentity); empty for a program that is no trusted extractor
// file, whose results are not kept.
std::string ProgramResultIdentity(std::string_view dosProgramPath);

// Whether the program file behind the DOS path may run: the test by which
// the program search passes over an untrusted file as if it were not there.
bool IsTrustedProgram(std::string_view dosProgramPath);

// Whether the program behind the DOS path can start a tool: true for a
// program that is not an extractor file; for an extractor file, true when
// one of its tools is found on the host PATH, else false with `tools` the
// tools it names ("arc or nomarch"; empty when the file does not read).
bool CanStartATool(std::string_view dosProgramPath, std::string& tools);

// The argv a command tail becomes (after the program path), for tests.
std::vector<std::string> TranslateCommandTail(std::string_view commandTail);

// INT 21h function 4Ah on the program's own block: the host gives a child
// what it needs, so this succeeds and changes nothing.
bool SetProgramMemory(const void* heapEnd);

}  // namespace platform::extractors
