// The host descriptor behind a DOS handle, for the layer's own modules.
#pragma once

#include "platform/file_system/files.h"

namespace platform::file_system {

// -1 for a handle that is not open.
int HostDescriptorOf(FileHandle handle);

}  // namespace platform::file_system
