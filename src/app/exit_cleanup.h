// The exit clean-up: undoes the run's traces however it ends once the
// command line was read (a normal end, a fatal error, an interrupt).
#pragma once

namespace app {

// From here on every end of the run passes through ExitCleanup.
void ArmExitCleanup();
// Closes the listing if it is still open, removes the work directory
// and goes back to the start directory, and leaves a cleared
// screen; runs once, then disarms itself.
void ExitCleanup();

}  // namespace app
