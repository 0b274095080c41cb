// The host descriptor behind a DOS handle, for the layer's own modules.
#pragma once

#include "platform/files.h"

namespace platform {

// -1 for a handle that is not open.
int HostDescriptorOf(FileHandle handle);

}  // namespace platform
