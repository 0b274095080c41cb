// Host errors in DOS terms: nothing above the layer sees an errno.
#pragma once

#include "platform/dos_types.h"

namespace platform::file_system {

// ENOENT is kFileNotFound for the last component of a path and
// kPathNotFound for a directory on the way.
DosError DosErrorFromHost(int hostError, bool lastComponent = true);

}  // namespace platform::file_system
