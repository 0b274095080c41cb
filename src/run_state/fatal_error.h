// The one way to stop the run on a failure it cannot go on from. The exit
// clean-up (app/exit_cleanup.h) runs after it, through the exit.
//
// How errors travel, floor by floor:
// - Inside the DOS view (dos_path, platform/file_system) a failed call
//   gives its DOS error code and the caller decides, as a DOS program would.
// - At start-up, before the screen and the listing, a step that can fail
//   returns false with a problem text; the run ends through StopAtStart,
//   which writes it as one line with the program's name.
// - Once the run is under way, everything that ends it is FatalError.
//   Every end on a failure, these two and a stop signal alike, has the one
//   exit code platform::kFatalExitCode (platform/program.h); a child that
//   must not run the parent's clean-up ends with _exit and that code.
// - A warning (the run goes on) is one call, console::ReportWarning (under
//   the DOS view, platform::terminal::ReportWarning; for host text at once,
//   ReportHostWarning), which writes the program's name in front: callers
//   never write "LUMVEK:" themselves.
//
// A fatal message wider than the screen is cut at its right edge rather
// than run on into the rows below. Row 25 shows the message alone; its copy
// on stderr adds, where the caller knows them, the DOS path and the reason
// ("Can NOT create Description file: C:\AREA\FILES.BBS: access denied").
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_types.h"

namespace run_state {

// Error beep, the message in black on light grey over a bar across row 25,
// a wait for any key, the fatal exit code (through the exit clean-up when
// armed).
[[noreturn]] void FatalError(std::string_view message);
// The same, with `detail` after the message on the stderr copy only.
[[noreturn]] void FatalError(std::string_view message, std::string_view detail);
// A problem found at start-up: "LUMVEK: <problem>" on stderr (held until
// the screen is given back while there is one), then the fatal exit code,
// through the exit clean-up when armed. No beep and no key to wait for:
// nothing was drawn yet. The run's report does not take it as its fatal
// message.
[[noreturn]] void StopAtStart(std::string_view problem);
// The detail of a failed operation on a DOS path: "C:\X\Y: access denied".
std::string FailureDetail(std::string_view dosPath, platform::DosError error);
// The message (with its detail) of the fatal error that is ending the run,
// for the run's report; empty before one.
const std::string& FirstFatalMessage();
// The screen part of a fatal error, without the wait and the exit.
void ShowFatalMessage(std::string_view message, std::string_view detail = {});
// A run that waits for another one's listing or work directory says so:
// on the screen when there is one, else as a line on stderr, so that stdout
// keeps the run's own lines alone.
void NoteWaitForAnotherRun(std::string_view dosPath);

}  // namespace run_state
