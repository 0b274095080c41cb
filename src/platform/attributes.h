// File attributes (INT 21h function 43h).
//
// Read-only is the host entry's owner write bit; hidden, system and archive
// live in the extended attribute user.DOSATTRIB ("0x22") where the file
// system has one. Without it every file has the archive bit and hidden or
// system can be neither read nor set.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos_types.h"

namespace platform {

// Subfunction 00h.
DosError GetFileAttributes(std::string_view dosPath, std::uint8_t& attributes);
// Subfunction 01h. The directory and volume-label bits cannot be set
// (kAccessDenied); hidden or system without extended attributes fail too.
DosError SetFileAttributes(std::string_view dosPath, std::uint8_t attributes);

}  // namespace platform
