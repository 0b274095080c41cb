// The program's run from the DOS prompt to the exit code.
#pragma once

namespace app {

// The whole run; returns the exit code when it ends normally.
int Run(int argc, char** argv);

// Status rows 1 and 2 (banner, command line) and the output window below.
void LayOutScreen();

}  // namespace app
