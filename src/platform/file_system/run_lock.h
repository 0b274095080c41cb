// Keeping runs that meet on one listing or one work directory apart: a
// host advisory lock (flock) held from its taking to the end of the run.
//
// Decisions: a run that finds its listing or its work directory held by
// another live run waits for it, polling, for at most LUMVEK_LOCK_SECONDS
// (0 to 86400, default 3600; 0 means no wait at all): cron runs that
// overlap then follow each other instead of failing. A stop request ends
// the wait through the exit handlers. The lock goes with the process, so a
// run that was killed holds nothing. A lock is taken on what stands at the
// path when it is granted: a directory the other run removed meanwhile is
// reported as gone.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/dos_types.h"
#include "platform/file_system/files.h"

namespace platform::file_system {

enum class LockOutcome : std::uint8_t { Held, TimedOut, Gone, Failed };

// Called once when the lock is found held and the wait begins.
using LockWaitNotice = void (*)();

// Reads LUMVEK_LOCK_SECONDS; false with one line for the user on a bad
// value.
bool ConfigureLockWait(std::string& problem);
void SetLockWaitSeconds(unsigned seconds);

// Locks the open file for as long as the handle stays open.
LockOutcome LockOpenFile(file_system::FileHandle handle, LockWaitNotice notice);

// Locks the directory at the DOS path until the program ends (one such
// directory at a time: a new one lets the earlier go).
LockOutcome LockDirectory(std::string_view dosPath, LockWaitNotice notice);
// Whether this run holds the directory's lock, taking it when it is free;
// never waits. False when another run holds it.
bool HoldDirectoryLock(std::string_view dosPath);
// When the run holds the directory `from` describes, its lock is now the
// one taken through `descriptor` (a directory that takes the other's
// place), which it keeps; false, and nothing changed, when it does not.
bool MoveDirectoryLock(const struct stat& from, int descriptor);

}  // namespace platform::file_system
