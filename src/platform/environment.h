// The DOS environment the program reads: PATH in DOS form followed by the
// bundled extractors' directory, and PKTMP (a host value shown in DOS form;
// when unset, a private directory made for the run and removed at exit).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Builds the DOS environment from the host one. `extractorsHostDirectory`
// is the directory of the bundled extractors; when no drive holds it, it is
// mapped as a read-only removable drive (Z:, or the last free letter).
void BuildDosEnvironment(const std::string& extractorsHostDirectory);

// The value of a DOS environment variable (names compare upper case), or
// an empty text when it is not set.
std::string GetEnvironmentVariable(std::string_view name);
// "NAME=value" texts, in order.
const std::vector<std::string>& DosEnvironment();

// The host directory of the bundled extractors: LUMVEK_EXTRACTORS, else the
// folder "extractors" beside the running binary.
std::string DefaultExtractorsDirectory();

// Removes the private PKTMP directory, if one was made; safe to call twice.
void RemovePrivateTemp();

}  // namespace platform
