/*
 * Checks a heap of bounded size through its allocations, its releases and its two measures, the
 * largest free block and the total free. The heap is one per process, so each fixture test sets a
 * small bound first and restores the default afterwards. The bound can change only while nothing
 * is allocated, which is why the fixture records the blocks it takes and returns them at the end.
 */
#include "platform/process/heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A heap of 4 KiB; every block a test takes is given back before the
// default bound returns.
class HeapTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kBound = 4096;

  void SetUp() override { ASSERT_TRUE(platform::process::SetHeapBound(kBound)); }
  void TearDown() override {
    // Blocks already returned by Give are still in the list with a null address, so this counts on
    // HeapRelease ignoring null.
    for (const Block& block : blocks_) platform::process::HeapRelease(block.address, block.size);
    // Doubles as a leak check, since the bound is refused while any block is still allocated.
    EXPECT_TRUE(platform::process::SetHeapBound(platform::process::kDefaultHeapBytes));
  }

  struct Block {
    void* address;
    std::size_t size;
  };

  // Fills each block with its number, counted from 1, so that a later block overlapping it would
  // show as changed bytes. A refused request is not recorded and leaves the numbering as it was.
  void* Take(std::size_t size) {
    void* address = platform::process::HeapAllocate(size);
    if (address != nullptr) {
      std::memset(address, static_cast<int>(blocks_.size() + 1), size);
      blocks_.push_back({address, size});
    }
    return address;
  }
  // The entry stays in the list with a null address, so the indices of later blocks do not shift
  // and TearDown does not release the block twice.
  void Give(std::size_t index) {
    platform::process::HeapRelease(blocks_[index].address, blocks_[index].size);
    blocks_[index].address = nullptr;
  }

  std::vector<Block> blocks_;
};

TEST_F(HeapTest, FreshHeapIsOneBlockOfTheBound) {
  EXPECT_EQ(platform::process::HeapBound(), kBound);
  EXPECT_EQ(platform::process::LargestFreeBlock(), kBound);
  EXPECT_EQ(platform::process::TotalFree(), kBound);
}

TEST_F(HeapTest, BlocksAreAlignedRoundedAndKeepTheirContents) {
  // Sizes are rounded up to multiples of 16, and a request for 0 bytes still takes 16 and gets an
  // address.
  for (std::size_t size : {1u, 15u, 16u, 17u, 0u, 100u}) ASSERT_NE(Take(size), nullptr) << size;
  // 16 + 16 + 16 + 32 + 16 + 112
  EXPECT_EQ(platform::process::TotalFree(), kBound - 208);
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks_[i].address) % 16, 0u);
    const auto* bytes = static_cast<const unsigned char*>(blocks_[i].address);
    for (std::size_t b = 0; b < blocks_[i].size; ++b) ASSERT_EQ(bytes[b], i + 1) << "block " << i;
  }
}

TEST_F(HeapTest, FullHeapRefusesAndLargestBlockIsExact) {
  // Leaves exactly 32 bytes, which shows that bookkeeping takes nothing from the bound. The
  // request for 33 then fails, and one for 32 fits.
  ASSERT_NE(Take(kBound - 32), nullptr);
  EXPECT_EQ(platform::process::LargestFreeBlock(), 32u);
  EXPECT_EQ(platform::process::HeapAllocate(33), nullptr);
  ASSERT_NE(Take(32), nullptr);
  EXPECT_EQ(platform::process::LargestFreeBlock(), 0u);
  EXPECT_EQ(platform::process::TotalFree(), 0u);
  EXPECT_EQ(platform::process::HeapAllocate(1), nullptr);
  // Rounding this size up to a multiple of 16 would wrap round to 0, yet it must still be refused.
  EXPECT_EQ(platform::process::HeapAllocate(SIZE_MAX), nullptr);
}

// Four blocks of 1 KiB; freeing some leaves holes of which the largest
// decides what can still be had, while the total counts them all.
TEST_F(HeapTest, FragmentationSplitsLargestBlockFromTotalFree) {
  for (int i = 0; i < 4; ++i) ASSERT_NE(Take(1024), nullptr);
  // Blocks 1 and 3 stay taken and keep the two holes apart: 2048 bytes are free, but no more than
  // 1024 in one piece.
  Give(0);
  Give(2);
  EXPECT_EQ(platform::process::TotalFree(), 2048u);
  EXPECT_EQ(platform::process::LargestFreeBlock(), 1024u);
  EXPECT_EQ(platform::process::HeapAllocate(1025), nullptr);

  // The file list's guard wants a block larger than 1154 bytes; the tree's
  // guard is met by the total alone.
  EXPECT_FALSE(platform::process::LargestFreeBlock() > 1154);
  EXPECT_TRUE(platform::process::TotalFree() >= 80 + 1024);
}

struct ReleaseOrder {
  const char* name;
  std::vector<std::size_t> order;
};

class HeapCoalescingTest : public HeapTest, public ::testing::WithParamInterface<ReleaseOrder> {};

// The orders make a released block meet a free neighbour before it, after it, or on both sides. In
// MiddleLast, block 1 comes back last and has to join block 0 with the already merged 2 and 3.
TEST_P(HeapCoalescingTest, ReleasedNeighboursMergeIntoOneBlock) {
  for (int i = 0; i < 4; ++i) ASSERT_NE(Take(1024), nullptr);
  for (std::size_t index : GetParam().order) Give(index);
  EXPECT_EQ(platform::process::LargestFreeBlock(), kBound);
  ASSERT_NE(Take(kBound), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Orders, HeapCoalescingTest,
                         ::testing::Values(ReleaseOrder{"InOrder", {0, 1, 2, 3}},
                                           ReleaseOrder{"Reversed", {3, 2, 1, 0}},
                                           ReleaseOrder{"MiddleLast", {0, 2, 3, 1}},
                                           ReleaseOrder{"OutsideIn", {3, 0, 2, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeapTest, BlockIsReusedFirstFit) {
  void* first = Take(512);
  ASSERT_NE(Take(512), nullptr);
  Give(0);
  // The hole of 512 bytes at the start comes before the free 3072 at the end, so the new block
  // gets the old address.
  EXPECT_EQ(Take(256), first);
}

TEST_F(HeapTest, StrayAndRepeatedReleasesAreIgnored) {
  void* first = Take(1024);
  void* kept = Take(1024);
  ASSERT_NE(kept, nullptr);
  int outside = 0;
  platform::process::HeapRelease(&outside, sizeof(outside));
  // An address inside a live block, but not its start, must not free part of it.
  platform::process::HeapRelease(static_cast<char*>(kept) + 8, 16);
  EXPECT_EQ(platform::process::TotalFree(), kBound - 2048);

  Give(0);
  platform::process::HeapRelease(first, 1024);
  EXPECT_EQ(platform::process::TotalFree(), kBound - 1024);
  // The total counts the first block once despite its two releases. The block in kept separates
  // that hole of 1024 from the 2048 free at the end, so the largest is 2048.
  EXPECT_EQ(platform::process::LargestFreeBlock(), kBound - 2048);
}

TEST_F(HeapTest, BoundChangesOnlyWhileNothingIsAllocated) {
  ASSERT_NE(Take(16), nullptr);
  EXPECT_FALSE(platform::process::SetHeapBound(8192));
  EXPECT_EQ(platform::process::HeapBound(), kBound);
  Give(0);
  // Nothing is allocated any more, so this refusal comes from the upper limit alone.
  EXPECT_FALSE(platform::process::SetHeapBound(platform::process::kMaxHeapBytes + 1));
  // A bound that is no multiple of 16 is accepted and rounded down: 8200 becomes 8192.
  EXPECT_TRUE(platform::process::SetHeapBound(8200));
  EXPECT_EQ(platform::process::HeapBound(), 8192u);
  EXPECT_EQ(platform::process::TotalFree(), 8192u);
}

}  // namespace
