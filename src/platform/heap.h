// The program's heap: records and list nodes come from a bounded arena, so
// that the free-memory guards of the file list and the directory tree are
// real. The bound is LUMVEK_HEAP (bytes) or the default.
#pragma once

#include <cstddef>

namespace platform {

inline constexpr std::size_t kDefaultHeapBytes = 4 * 1024 * 1024;

// Sets the bound; only while nothing is allocated.
bool SetHeapBound(std::size_t bytes);
std::size_t HeapBound();

// nullptr when no free block is large enough.
void* HeapAllocate(std::size_t bytes);
// Gives back a block, with the size it was allocated with.
void HeapRelease(void* block, std::size_t bytes);

// The largest single block that can still be allocated, and all free bytes.
std::size_t LargestFreeBlock();
std::size_t TotalFree();

}  // namespace platform
