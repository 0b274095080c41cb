// The program's heap: records and list nodes come from a bounded arena, so
// that the free-memory guards of the file list and the directory tree are
// real. The bound is LUMVEK_HEAP (bytes) or the default.
//
// One block of the bound's size is reserved from the host at first use (or
// by SetHeapBound) and handed out first-fit in 16-byte units; released
// blocks merge with free neighbours. A request is rounded up to 16 bytes
// (0 counts as 16), so LargestFreeBlock is exactly the largest request that
// HeapAllocate grants. A release of a block that is not one of ours, or of
// one already free, is ignored.
#pragma once

#include <cstddef>

namespace platform::process {

inline constexpr std::size_t kDefaultHeapBytes = 4 * 1024 * 1024;
// Far beyond any file list, and below what a host refuses outright.
inline constexpr std::size_t kMaxHeapBytes = std::size_t{1} << 30;

// Sets the bound (rounded down to 16 bytes) and reserves it; false while
// blocks are allocated, above kMaxHeapBytes, or when the host cannot give
// that much.
bool SetHeapBound(std::size_t bytes);
std::size_t HeapBound();

// nullptr when no free block is large enough.
void* HeapAllocate(std::size_t bytes);
// Gives back a block, with the size it was allocated with.
void HeapRelease(void* block, std::size_t bytes);

// The largest single block that can still be allocated, and all free bytes.
std::size_t LargestFreeBlock();
std::size_t TotalFree();

}  // namespace platform::process
