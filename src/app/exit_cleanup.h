// The exit clean-up: undoes the run's traces however it ends once the
// command line was read (a normal end, a fatal error, an interrupt).
#pragma once

namespace app {

// From here on every end of the run passes through ExitCleanup.
void ArmExitCleanup();
// Closes the listing if it is still open, removes the work directory
// and goes back to the start directory, and leaves a cleared
// screen; runs once, then disarms itself. A run ended by a stop signal
// says so in one line on stderr, with what the listing holds now
// ("LUMVEK: stopped by SIGTERM; C:\AREA\FILES.BBS left as it was").
void ExitCleanup();

}  // namespace app
