#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/testing/heap_world.h"
#include "guest/world/counted_array_release.h"
#include "guest/world/counted_arrays.h"
#include "guest/core/routines.h"
#include "guest/platform/routines.h"
#include "guest/world/routines.h"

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
  const u32 allocators[] = {AddressOf(guest::core::routine::AllocateArray16),  AddressOf(guest::core::routine::AllocateArray32),
                            AddressOf(guest::core::routine::AllocateArray64),  AddressOf(guest::core::routine::AllocateArray128),
                            AddressOf(guest::world::routine::AllocateArray48),        AddressOf(guest::platform::routine::NewArrayOf160),
                            AddressOf(guest::platform::routine::NewArrayOf240)};
  // Spacer blocks before the array move its block's distance from a 16-byte
  // boundary, so that every header code occurs.
  const std::vector<std::vector<u32>> spacers = {{}, {8}, {16}, {8, 8}};
  std::set<u32> codes;
  for (const u32 allocator : allocators) {
    for (const std::vector<u32>& sizes : spacers) {
      std::vector<u32> spacer_blocks;
      for (const u32 size : sizes) spacer_blocks.push_back(world.Alloc(arena, size));
      const u32 data = g.CallAt<u32>(allocator, owner, s32{3});
      ASSERT_NE(data, 0u);
      ASSERT_EQ(data % 16, 0u);
      codes.insert(g.Read<u32>(data - 4) >> 30);
      g.Write<u32>(slot, data);
      g.Call(guest::world::routine::FreeAlignedCountedArray, slot);
      EXPECT_EQ(g.Read<u32>(slot), 0u);
      for (const u32 block : spacer_blocks) world.Free(arena, block);
      ASSERT_EQ(world.Check(arena), "");
      ASSERT_EQ(world.Blocks(arena).size(), 2u) << "only the owner is left, " << std::hex << allocator;
    }
  }
  EXPECT_EQ(codes, (std::set<u32>{0, 1, 2, 3}));
  g.Write<u32>(slot, 0);
  g.Call(guest::world::routine::FreeAlignedCountedArray, slot);  // an empty slot stays empty
  EXPECT_EQ(g.Read<u32>(slot), 0u);
}

}  // namespace
}  // namespace corvale::guest::world
