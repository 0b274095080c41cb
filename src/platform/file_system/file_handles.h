// The host descriptor behind a DOS handle, for the layer's own modules.
#pragma once

#include "platform/file_system/files.h"

namespace platform::file_system {

// -1 for a handle that is not open.
int HostDescriptorOf(FileHandle handle);
// A handle for a descriptor the layer opened for writing; false (the
// descriptor closed) when no handle is free.
bool AdoptDescriptor(int descriptor, FileHandle& handle);

}  // namespace platform::file_system
