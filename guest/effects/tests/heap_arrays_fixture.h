#pragma once

// Counted arrays in a binned heap whose block list and bins the tests walk
// and check after each step.
#include <gtest/gtest.h>

#include <algorithm>

#include "guest/core/memory.h"
#include "guest/core/testing/heap_world.h"

namespace corvale::guest::effects::testing {

class HeapArraysTest : public core::testing::HeapTest {
 protected:
  explicit HeapArraysTest(u32 heap_bytes = 0x40000) : heap_bytes_(heap_bytes) {}
  void SetUp() override { arena = world.ArenaOf(world.NewBinnedHeap(heap_bytes_)); }

  // A counted array of `count` elements of `width` bytes whose block starts
  // 4 x `header` bytes before the count word (the header code in its top two
  // bits); byte i = seed + i.
  u32 Array(u32 count, u32 width, u8 seed = 1, u32 header = 0) {
    const u32 block = world.Alloc(arena, 4 + 4 * header + count * width);
    const u32 data = block + 4 + 4 * header;
    g.Write<u32>(data - 4, count | header << 30);
    for (u32 i = 0; i < count * width; ++i) g.Write<u8>(data + i, static_cast<u8>(seed + i));
    return data;
  }
  u32 Slot(u32 data = 0) {
    const u32 slot = world.Alloc(arena, 16);
    g.Write<u32>(slot, data);
    return slot;
  }
  // Whether `data` lies in the caller's bytes of an allocated block.
  bool Allocated(u32 data) {
    const auto blocks = world.Blocks(arena);
    return std::any_of(blocks.begin(), blocks.end(), [&](const core::testing::BlockInfo& b) {
      return !b.free && b.address + kBlockHeader <= data && data < b.address + b.size;
    });
  }
  size_t LiveBlocks() {
    const auto blocks = world.Blocks(arena);
    return static_cast<size_t>(std::count_if(blocks.begin(), blocks.end(), [](const core::testing::BlockInfo& b) { return !b.free; }));
  }
  static constexpr u32 kBlockHeader = 8;  // a binned block's header before the caller's bytes

  u32 arena = 0;

 private:
  u32 heap_bytes_;
};

}  // namespace corvale::guest::effects::testing
