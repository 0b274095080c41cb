/*
 * Serves each request from one arena reserved on first use, whose free blocks form a list threaded
 * through the free memory itself. The allocating and measuring calls reserve the arena first,
 * while HeapRelease does nothing until that has happened. Allocated blocks carry no header, so
 * callers must hand back the size they asked for. The state is one global with no lock, so calls
 * must not overlap.
 */
#include "platform/process/heap.h"

#include <cstdint>
#include <cstdlib>

namespace platform::process {

namespace {

constexpr std::size_t kGrain = 16;

// A free block keeps its size and the next free block (in address order) in
// its own first bytes, so the smallest block, one grain, holds them.
struct FreeBlock {
  std::size_t size;
  FreeBlock* next;
};
static_assert(sizeof(FreeBlock) <= kGrain);

struct Arena {
  std::size_t bound = kDefaultHeapBytes;
  char* base = nullptr;
  FreeBlock* freeList = nullptr;
  std::size_t bytesInUse = 0;
};

Arena TheHeap;

std::size_t RoundDown(std::size_t bytes) {
  return bytes / kGrain * kGrain;
}

// 0 gives 16, 16 stays 16 and 17 becomes 32. Near the top of the range the sum wraps to a small
// number, which HeapAllocate detects.
std::size_t BlockSize(std::size_t bytes) {
  return bytes == 0 ? kGrain : (bytes + kGrain - 1) / kGrain * kGrain;
}

char* Address(FreeBlock* block) {
  return reinterpret_cast<char*>(block);
}

// The arena, reserved now if it has not been yet; false when the host
// cannot give it.
bool Reserve(Arena& heap) {
  // A bound of 0 counts as reserved with an empty free list, so allocations then find no block.
  if (heap.base != nullptr || heap.bound == 0) return true;
  heap.base = static_cast<char*>(std::aligned_alloc(kGrain, heap.bound));
  if (heap.base == nullptr) return false;
  heap.freeList = reinterpret_cast<FreeBlock*>(heap.base);
  heap.freeList->size = heap.bound;
  heap.freeList->next = nullptr;
  return true;
}

}  // namespace

bool SetHeapBound(std::size_t bytes) {
  if (TheHeap.bytesInUse != 0 || bytes > kMaxHeapBytes) return false;
  Arena replacement;
  replacement.bound = RoundDown(bytes);
  // The new arena is reserved before the old one is freed, so a refusal by the host leaves the
  // current heap usable.
  if (!Reserve(replacement)) return false;
  std::free(TheHeap.base);
  TheHeap = replacement;
  return true;
}

std::size_t HeapBound() {
  return TheHeap.bound;
}

void* HeapAllocate(std::size_t bytes) {
  if (!Reserve(TheHeap)) return nullptr;
  const std::size_t size = BlockSize(bytes);
  if (size < bytes) return nullptr;  // the request wrapped around
  for (FreeBlock** link = &TheHeap.freeList; *link != nullptr; link = &(*link)->next) {
    FreeBlock* block = *link;
    if (block->size < size) continue;
    if (block->size == size) {
      *link = block->next;
    } else {
      // The front is handed out and the rest takes the block's place in the list, which keeps the
      // address order HeapRelease relies on. Sizes are multiples of 16, so the rest has room for a
      // FreeBlock. Taking 32 from a block of 96 leaves 64.
      auto* rest = reinterpret_cast<FreeBlock*>(Address(block) + size);
      rest->size = block->size - size;
      rest->next = block->next;
      *link = rest;
    }
    TheHeap.bytesInUse += size;
    return block;
  }
  return nullptr;
}

void HeapRelease(void* block, std::size_t bytes) {
  if (block == nullptr || TheHeap.base == nullptr) return;
  char* start = static_cast<char*>(block);
  const std::size_t size = BlockSize(bytes);
  // A block that is not ours, or not whole, would corrupt the free list.
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  const auto base = reinterpret_cast<std::uintptr_t>(TheHeap.base);
  if (address < base || (address - base) % kGrain != 0 || address - base > TheHeap.bound ||
      size > TheHeap.bound - (address - base) || size > TheHeap.bytesInUse) {
    return;
  }
  FreeBlock* before = nullptr;
  FreeBlock* after = TheHeap.freeList;
  while (after != nullptr && Address(after) < start) {
    before = after;
    after = after->next;
  }
  const bool overlapsBefore = before != nullptr && Address(before) + before->size > start;
  const bool overlapsAfter = after != nullptr && start + size > Address(after);
  if (overlapsBefore || overlapsAfter) return;  // released twice

  TheHeap.bytesInUse -= size;
  auto* released = reinterpret_cast<FreeBlock*>(start);
  released->size = size;
  released->next = after;
  // Merging forward comes first, so that merging backward takes over the enlarged block. With free
  // 32-byte blocks at offsets 0 and 64, releasing 32 bytes at 32 gives 64 bytes at 32, then 96 at
  // 0.
  if (after != nullptr && start + size == Address(after)) {
    released->size += after->size;
    released->next = after->next;
  }
  if (before == nullptr) {
    TheHeap.freeList = released;
  } else if (Address(before) + before->size == start) {
    before->size += released->size;
    before->next = released->next;
  } else {
    before->next = released;
  }
}

std::size_t LargestFreeBlock() {
  if (!Reserve(TheHeap)) return 0;
  std::size_t largest = 0;
  for (FreeBlock* block = TheHeap.freeList; block != nullptr; block = block->next) {
    if (block->size > largest) largest = block->size;
  }
  return largest;
}

std::size_t TotalFree() {
  if (!Reserve(TheHeap)) return 0;
  return TheHeap.bound - TheHeap.bytesInUse;
}

}  // namespace platform::process
