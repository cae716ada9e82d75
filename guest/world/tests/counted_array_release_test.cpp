#include <gtest/gtest.h>

#include "guest/core/memory.h"
#include "guest/core/testing/heap_world.h"
#include "guest/world/counted_array_release.h"

namespace corvale::guest::world {
namespace {

using AlignedArrayReleaseTest = core::testing::HeapTest;

// Aligned arrays of every element size, on blocks at every distance from a
// 16-byte boundary, go back to their heap whole.
TEST_F(AlignedArrayReleaseTest, ReleasesTheBlockBeforeTheHeaderAndClearsTheSlot) {
  const u32 heap = world.NewBinnedHeap(0x4000);
  const u32 arena = world.ArenaOf(heap);
  const u32 owner = world.Alloc(arena, 16);
  const u32 slot = owner;
  const u32 allocators[] = {core::address::kAllocateArray16, core::address::kAllocateArray32,
                            core::address::kAllocateArray64, core::address::kAllocateArray128};
  for (const u32 allocator : allocators) {
    for (u32 shift = 0; shift < 4; ++shift) {
      // Blocks 4 bytes apart move the data's distance from the block start.
      const u32 spacer = shift ? world.Alloc(arena, 4 * shift) : 0;
      const u32 data = g.Call<u32>(allocator, owner, s32{3});
      ASSERT_NE(data, 0u);
      ASSERT_EQ(data % 16, 0u);
      g.Write<u32>(slot, data);
      g.Call(address::kFreeAlignedCountedArray, slot);
      EXPECT_EQ(g.Read<u32>(slot), 0u);
      if (spacer) world.Free(arena, spacer);
      ASSERT_EQ(world.Check(arena), "");
      ASSERT_EQ(world.Blocks(arena).size(), 2u) << "only the owner is left, " << std::hex << allocator;
    }
  }
  g.Write<u32>(slot, 0);
  g.Call(address::kFreeAlignedCountedArray, slot);  // an empty slot stays empty
  EXPECT_EQ(g.Read<u32>(slot), 0u);
}

}  // namespace
}  // namespace corvale::guest::world
