#include <gtest/gtest.h>

#include "guest/core/memory.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/title_data.h"
#include "guest/objects/object_memory.h"

namespace corvale::guest::objects {
namespace {

using ObjectMemoryTest = core::testing::HeapTest;

TEST_F(ObjectMemoryTest, MemoryPoolIsAHeapWithItsBinnedArenaInside) {
  const u32 pool = env.Alloc(sizeof(MemoryPool));
  g.Call(address::kMemoryPoolConstruct, pool, env.AddText("Objects"), 0x8000u, u32{core::kArenaLocking | 4});
  const MemoryPool& p = g.At<MemoryPool>(pool);
  EXPECT_EQ(p.heap.vtable, title::kMemoryPoolVtable);
  EXPECT_STREQ(p.heap.name, "Objects");
  EXPECT_EQ(p.heap.arena, pool + 156);
  EXPECT_EQ(p.arena.common.vtable, core::title::kBinnedArenaVtable);
  EXPECT_EQ(p.arena.common.name, pool + 8);
  EXPECT_EQ(p.arena.common.flags, core::kArenaLocking | 4);
  EXPECT_EQ(p.arena.common.size, 0x8000u);
  EXPECT_EQ(p.arena.scope_owner, core::kNoScopeOwner);
  EXPECT_EQ(g.Read<u32>(core::globals::kHeapListHead), pool);
  EXPECT_EQ(world.Check(pool + 156), "");
  EXPECT_NE(world.Alloc(pool + 156, 100), 0u);

  // Without a size the pool has no memory until a region is created.
  const u32 empty = env.Alloc(sizeof(MemoryPool));
  g.Call(address::kMemoryPoolConstruct, empty, env.AddText("Later"), 0u, 0u);
  EXPECT_EQ(g.At<MemoryPool>(empty).arena.common.base, 0u);
  EXPECT_EQ(world.physical_allocations.size(), 1u);
  EXPECT_EQ(world.Alloc(empty + 156, 100), 0u);
  g.Call(core::address::kHeapArenaCreateRegion, empty + 156, 0x1000u, 0u);
  EXPECT_NE(world.Alloc(empty + 156, 100), 0u);
}

TEST_F(ObjectMemoryTest, ObjectFreeReturnsTheBlockToTheHeapThatHoldsIt) {
  const u32 first = env.Alloc(sizeof(MemoryPool));
  const u32 second = env.Alloc(sizeof(MemoryPool));
  g.Call(address::kMemoryPoolConstruct, first, env.AddText("first"), 0x2000u, 0u);
  g.Call(address::kMemoryPoolConstruct, second, env.AddText("second"), 0x2000u, 0u);
  const u32 in_first = world.Alloc(first + 156, 48);
  const u32 in_second = world.Alloc(second + 156, 48);

  g.Call(address::kObjectFree, in_second);
  EXPECT_EQ(world.Blocks(second + 156).size(), 1u) << "freed into the second pool";
  EXPECT_EQ(world.Blocks(first + 156).size(), 2u) << "not into the first";

  world.lock_events.clear();
  g.Call(address::kObjectFree, 0u);
  EXPECT_TRUE(world.lock_events.empty()) << "a null object reaches no heap";
  g.Call(address::kObjectFree, 0x40000000u);  // no heap holds it: refused
  EXPECT_TRUE(world.crt_frees.empty());
  EXPECT_EQ(world.Check(first + 156), "");
  EXPECT_EQ(world.Blocks(first + 156).size(), 2u);
  g.Call(address::kObjectFree, in_first);
  EXPECT_EQ(world.Blocks(first + 156).size(), 1u);
}

}  // namespace
}  // namespace corvale::guest::objects
