// DOS error codes as the short texts a user reads after a message
// ("C:\AREA\FILES.BBS: access denied").
#pragma once

#include <string>

#include "platform/dos_types.h"

namespace platform::process {

// The text of a DOS error code, lower case; a code without a text of its
// own is "DOS error N".
std::string DosErrorText(DosError error);

}  // namespace platform::process
