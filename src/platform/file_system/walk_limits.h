// What a walk over a whole directory tree may enter: a DOS disk has neither
// symbolic links nor other file systems mounted inside it, and under C=/ the
// links of /sys would make such a walk endless.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::file_system {

// The host device of an existing DOS directory; false when there is none.
bool DirectoryDevice(std::string_view dosDirectory, std::uint64_t& device);
// The DOS directory is reached without a symbolic link at its last
// component and lies on `device`.
bool IsPlainDirectoryOn(std::string_view dosDirectory, std::uint64_t device);

}  // namespace platform::file_system
