// Host file times as DOS packs them.
#pragma once

#include <ctime>

#include "platform/dos_types.h"

namespace platform {

// The host time in local time, clamped to 1-1-1980 00:00:00 and
// 12-31-2107 23:59:58, the range a DOS date holds.
PackedDateTime PackFileTime(std::time_t hostTime);

}  // namespace platform
