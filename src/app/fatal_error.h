// The two ways out of a run: a fatal error, and the exit clean-up that
// undoes the run's traces however it ends once the command line was read.
//
// A fatal message wider than the screen is cut at its right edge rather
// than run on into the rows below. Row 25 shows the message alone; its copy
// on stderr adds, where the caller knows them, the DOS path and the reason
// ("Can NOT create Description file: C:\AREA\FILES.BBS: access denied").
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_types.h"

namespace app {

// Error beep, the message in black on light grey over a bar across row 25,
// a wait for any key, exit code 255 (through the exit clean-up when armed).
[[noreturn]] void FatalError(std::string_view message);
// The same, with `detail` after the message on the stderr copy only.
[[noreturn]] void FatalError(std::string_view message, std::string_view detail);
// The detail of a failed operation on a DOS path: "C:\X\Y: access denied".
std::string FailureDetail(std::string_view dosPath, platform::DosError error);
// The screen part of a fatal error, without the wait and the exit.
void ShowFatalMessage(std::string_view message, std::string_view detail = {});

// From here on every end of the run passes through ExitCleanup.
void ArmExitCleanup();
// Closes the listing if it is still open, removes the work directory
// and goes back to the start directory, and leaves a cleared
// screen; runs once, then disarms itself.
void ExitCleanup();

}  // namespace app
