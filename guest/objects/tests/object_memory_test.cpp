/*
 * Exercises memory pools, the routines that free objects, a striped lock and a holder that owns an
 * array, all working on guest memory. A pool is a heap record with its arena at +156, so the tests
 * give the pool's own address to the pool routines and pool + 156 to the arena routines. The free
 * routines get a bare address and have to find the heap that holds it, which the tests read from
 * block counts and from the log of lock events. PoolTest adds an outer heap so that a pool can
 * itself be a block that gets freed.
 */
#include <gtest/gtest.h>

#include <set>

#include "guest/core/memory.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/title_data.h"
#include "guest/objects/objects.h"
#include "guest/core/routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {
namespace {

using ObjectMemoryTest = core::testing::HeapTest;

TEST_F(ObjectMemoryTest, MemoryPoolIsAHeapWithItsBinnedArenaInside) {
  const u32 pool = env.Alloc(sizeof(MemoryPool));
  g.Call(guest::objects::routine::MemoryPoolConstruct, pool, env.AddText("Objects"), 0x8000u, u32{core::kArenaLocking | 4});
  const MemoryPool& p = g.At<MemoryPool>(pool);
  EXPECT_EQ(p.heap.vtable, guest::objects::title::kMemoryPoolVtable);
  EXPECT_STREQ(p.heap.name, "Objects");
  EXPECT_EQ(p.heap.arena, pool + 156);
  EXPECT_EQ(p.arena.common.vtable, guest::core::title::kBinnedArenaVtable);
  // The arena's name is a pointer to the text stored inside the heap record at +8, so it stays
  // valid only as long as the pool does.
  EXPECT_EQ(p.arena.common.name, pool + 8);
  EXPECT_EQ(p.arena.common.flags, core::kArenaLocking | 4);
  EXPECT_EQ(p.arena.common.size, 0x8000u);
  EXPECT_EQ(p.arena.scope_owner, core::kNoScopeOwner);
  // A newly constructed pool becomes the head of the heap list.
  EXPECT_EQ(g.Read<u32>(guest::core::title::kHeapListHead), pool);
  EXPECT_EQ(world.Check(pool + 156), "");
  EXPECT_NE(world.Alloc(pool + 156, 100), 0u);

  // Without a size the pool has no memory until a region is created.
  const u32 empty = env.Alloc(sizeof(MemoryPool));
  g.Call(guest::objects::routine::MemoryPoolConstruct, empty, env.AddText("Later"), 0u, 0u);
  EXPECT_EQ(g.At<MemoryPool>(empty).arena.common.base, 0u);
  // The single physical allocation belongs to the first pool; constructing with size 0 added none.
  EXPECT_EQ(world.physical_allocations.size(), 1u);
  EXPECT_EQ(world.Alloc(empty + 156, 100), 0u);
  g.Call(guest::core::routine::HeapArenaCreateRegion, empty + 156, 0x1000u, 0u);
  EXPECT_NE(world.Alloc(empty + 156, 100), 0u);
}

TEST_F(ObjectMemoryTest, ObjectFreeReturnsTheBlockToTheHeapThatHoldsIt) {
  const u32 first = env.Alloc(sizeof(MemoryPool));
  const u32 second = env.Alloc(sizeof(MemoryPool));
  g.Call(guest::objects::routine::MemoryPoolConstruct, first, env.AddText("first"), 0x2000u, 0u);
  g.Call(guest::objects::routine::MemoryPoolConstruct, second, env.AddText("second"), 0x2000u, 0u);
  const u32 in_first = world.Alloc(first + 156, 48);
  const u32 in_second = world.Alloc(second + 156, 48);

  g.CallAt(address::kObjectFree, in_second);
  // Free space counts as a block as well: a pool with one 48-byte allocation shows two blocks, and
  // one again after the allocation has merged back.
  EXPECT_EQ(world.Blocks(second + 156).size(), 1u) << "freed into the second pool";
  EXPECT_EQ(world.Blocks(first + 156).size(), 2u) << "not into the first";

  // Cleared so that an empty log afterwards speaks for the null call alone.
  world.lock_events.clear();
  g.CallAt(address::kObjectFree, 0u);
  EXPECT_TRUE(world.lock_events.empty()) << "a null object reaches no heap";
  g.CallAt(address::kObjectFree, 0x40000000u);  // no heap holds it: refused
  // An address that no heap holds is not handed to the C runtime's free either.
  EXPECT_TRUE(world.crt_frees.empty());
  EXPECT_EQ(world.Check(first + 156), "");
  EXPECT_EQ(world.Blocks(first + 156).size(), 2u);
  g.CallAt(address::kObjectFree, in_first);
  EXPECT_EQ(world.Blocks(first + 156).size(), 1u);
}

}  // namespace
}  // namespace corvale::guest::objects

namespace corvale::guest::objects {
namespace {

using core::testing::LockEvent;

// The pool record of a pool constructed in a block of another heap.
class PoolTest : public ObjectMemoryTest {
 protected:
  void SetUp() override {
    outer = world.NewBinnedHeap(0x4000, 0, "outer");
    // The destructor is called through the pool's vtable, so slot 9 must hold a real routine
    // before any test makes the virtual call.
    env.PutTitleVtable(guest::objects::title::kMemoryPoolVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, AddressOf(guest::objects::routine::MemoryPoolDeletingDestructor)});
  }
  u32 NewPool(u32 size) {
    // The pool record is a block of the outer heap, which gives the deleting destructor a heap to
    // return it to.
    const u32 pool = world.Alloc(world.ArenaOf(outer), sizeof(MemoryPool));
    g.Call(guest::objects::routine::MemoryPoolConstruct, pool, env.AddText("inner"), size, 0u);
    return pool;
  }
  u32 outer = 0;
};

TEST_F(PoolTest, DeletingDestructorUnlinksThePoolAndFreesItThroughTheOwningHeap) {
  // Flag 0 destroys the pool but keeps its block, and flag 1 frees the block too. The block kept
  // by the first round is part of the count that the second round starts from.
  for (const u32 flags : {0u, 1u}) {
    SCOPED_TRACE(flags);
    const size_t blocks = world.Blocks(world.ArenaOf(outer)).size();
    const u32 pool = NewPool(0x1000);
    // Read before the destructor runs, because the address is needed afterwards to recognise the
    // physical free.
    const u32 region = g.At<MemoryPool>(pool).arena.common.base;
    ASSERT_TRUE(world.Listed(pool));
    EXPECT_EQ(g.CallVirtual<u32>(pool, core::kSlotDeletingDestructor, flags), pool);
    EXPECT_FALSE(world.Listed(pool));
    EXPECT_TRUE(world.Listed(outer));
    EXPECT_EQ(world.physical_frees.back(), region) << "the pool's memory went back";
    // Destruction ends in the base arena's destructor, which leaves its own vtable behind.
    EXPECT_EQ(g.At<MemoryPool>(pool).arena.common.vtable, guest::core::title::kHeapArenaVtable);
    // Freed into the heap that holds it: the outer heap's block count falls back.
    EXPECT_EQ(world.Blocks(world.ArenaOf(outer)).size(), flags ? blocks : blocks + 1);
    EXPECT_EQ(world.Check(world.ArenaOf(outer)), "");
    EXPECT_TRUE(world.crt_frees.empty());
    EXPECT_TRUE(world.AllLeft());
  }
}

TEST_F(PoolTest, CountedPoolIsSizedFromTheTitleParameters) {
  g.Call(guest::objects::routine::MemoryPoolConstruct, guest::objects::title::kCountedPool, env.AddText("counted"), 0u, 1u);
  // The fake only records its arguments, so sizes close to 4 GB can be checked without reserving
  // any memory.
  auto& create = env.FakeAt(AddressOf(guest::core::routine::HeapArenaCreateRegion));
  const u32 params = env.Alloc(sizeof(TitleParams));

  // No parameter record: nothing is created.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::CreateCountedPool)), 1u);
  EXPECT_TRUE(create.calls().empty());

  g.Write<u32>(guest::core::title::kCameraSettings, params);
  // The size is 992 bytes for each large entry, 56 for each small one and 4096 on top. {3, 5}
  // gives 2976 + 280 + 4096 = 7352. A size of 0 marks a refused case, which is unambiguous because
  // the 4096 keeps a real size above 0.
  struct Case {
    u32 large;  // +100
    u32 small;  // +96
    u64 size;
  } cases[] = {
      {3, 5, 3 * 992 + 5 * 56 + 4096},
      {0, 0, 4096},
      {4329599, 0, 4329599ull * 992 + 4096},  // the largest that fits
      {4329600, 0, 0},                        // exactly 2^32 (0 in 32 bits): refused
      {0, 0xFFFFFFFF, 0},                     // past 32 bits: refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.large);
    g.At<TitleParams>(params).counted_pool_large = c.large;
    g.At<TitleParams>(params).counted_pool_small = c.small;
    const size_t before = create.calls().size();
    // The routine returns 1 whether or not it creates a region, so only the recorded calls tell
    // the two outcomes apart.
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::CreateCountedPool)), 1u);
    if (c.size == 0) {
      EXPECT_EQ(create.calls().size(), before);
      continue;
    }
    ASSERT_EQ(create.calls().size(), before + 1);
    EXPECT_EQ(create.calls().back().r[0], guest::objects::title::kCountedPool + 156);
    EXPECT_EQ(create.calls().back().r[1], c.size);
    EXPECT_EQ(create.calls().back().r[2], 0u);
  }

  // For real: the region comes and goes.
  env.RestoreLinked(AddressOf(guest::core::routine::HeapArenaCreateRegion));
  g.At<TitleParams>(params).counted_pool_large = 1;
  g.At<TitleParams>(params).counted_pool_small = 1;
  env.Call<u32>(AddressOf(guest::objects::routine::CreateCountedPool));
  // A reference into guest memory, so the checks after the release see the new values without
  // fetching it again.
  const core::BinnedArena& arena = g.At<MemoryPool>(guest::objects::title::kCountedPool).arena;
  const u32 region = arena.common.base;
  EXPECT_NE(region, 0u);
  // 992 + 56 + 4096 = 5144, which region creation rounds down to a multiple of 256, here 5120.
  EXPECT_EQ(arena.common.size, (992u + 56 + 4096) & ~0xFFu);
  EXPECT_NE(world.Alloc(guest::objects::title::kCountedPool + 156, 64), 0u);
  env.Call(AddressOf(guest::objects::routine::ReleaseCountedPool));
  EXPECT_EQ(arena.common.base, 0u);
  EXPECT_EQ(world.physical_frees.back(), region);
  // The release takes away the memory but leaves the pool constructed: an allocation is answered
  // with 0.
  EXPECT_EQ(world.Alloc(guest::objects::title::kCountedPool + 156, 64), 0u);
}

// The integer-noise step of a key with a counter of 0, computed here apart
// from the title's routine: x = 60 key, y = x ^ (x << 13) as a signed value,
// h = y (15731 y y + 790753) + 1376317711, all modulo 2^32.
u32 StripeOf(u32 key) {
  const u32 x = 60u * key;
  const s64 y = static_cast<s32>(x ^ (x << 13));
  const s64 h = y * (15731 * y * y + 790753) + 1376317711;
  // For an even key, 60 * key is a multiple of 8, so y adds nothing to the low three bits and the
  // constant leaves 7. For an odd key, x and y are 4 modulo 8, the bracket is 1 modulo 8, and 4 +
  // 7 = 11 leaves 3.
  return static_cast<u32>(static_cast<u64>(h)) & 7;
}

TEST_F(ObjectMemoryTest, StripedLockEntersTheStripeOfTheKey) {
  EXPECT_EQ(StripeOf(0), 7u);
  const u32 record = env.Alloc(sizeof(StripedLock));
  std::set<u32> stripes;
  // 0x7FFFFFFF is the only odd key here; without it stripe 3 would never be entered.
  for (const u32 key : {0u, 4u, 8u, 0x100u, 0x40000010u, 0x82451EA0u, 0x9ABCDEF0u, 0xFFFFFFFCu, 0x7FFFFFFFu}) {
    SCOPED_TRACE(key);
    world.lock_events.clear();
    env.Call(AddressOf(guest::objects::routine::StripedLockEnter), record, key);
    const u32 stripe = StripeOf(key);
    stripes.insert(stripe);
    // The record keeps both the key and the stripe chosen for it.
    EXPECT_EQ(g.At<StripedLock>(record).key, key);
    EXPECT_EQ(g.At<StripedLock>(record).stripe, stripe);
    ASSERT_EQ(world.lock_events.size(), 1u);
    EXPECT_EQ(world.lock_events[0].kind, LockEvent::kEnter);
    // The sections lie 28 bytes apart, so stripe 3 is at +84 and stripe 7 at +196.
    EXPECT_EQ(world.lock_events[0].section, guest::core::title::kStripeSections + 28 * stripe);
  }
  // The low three bits of the step depend on the key's lowest bit only:
  // every even key (every object address) shares stripe 7, odd keys stripe 3.
  EXPECT_EQ(stripes, (std::set<u32>{3, 7}));
}

TEST_F(ObjectMemoryTest, ObjectFreeFromTakesTheBlockFromItsSecondArgument) {
  const u32 heap = world.NewBinnedHeap(0x2000);
  const u32 block = world.Alloc(world.ArenaOf(heap), 48);
  // The first argument is no valid address, so the free can succeed only if that argument is
  // ignored.
  env.Call(AddressOf(guest::objects::routine::ObjectFreeFrom), 0xDEADBEEFu, block);
  EXPECT_EQ(world.Blocks(world.ArenaOf(heap)).size(), 1u);
  // The first argument is now the block freed above: a routine that used it would free that block
  // twice.
  env.Call(AddressOf(guest::objects::routine::ObjectFreeFrom), block, 0u);            // null: nothing
  env.Call(AddressOf(guest::objects::routine::ObjectFreeFrom), block, 0x40000000u);   // no heap holds it: nothing
  EXPECT_TRUE(world.crt_frees.empty());
  EXPECT_EQ(world.Check(world.ArenaOf(heap)), "");
}

TEST_F(ObjectMemoryTest, OwnedArrayHolderDeletesItsObjectsAndTheArray) {
  const u32 heap = world.NewBinnedHeap(0x2000);
  const u32 arena = world.ArenaOf(heap);
  auto& deleting = env.AddFake("deleting destructor");
  constexpr u32 kElementVtable = 0x82003000;
  // Deleting goes through slot 9 of each element's vtable, where the fake records the object and
  // the flag.
  env.PutTitleVtable(kElementVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, deleting.address()});
  const u32 a = env.Alloc(8);
  const u32 b = env.Alloc(8);
  g.Write<u32>(a, kElementVtable);
  g.Write<u32>(b, kElementVtable);
  // A counted array of three in the heap: {a, 0, b}.
  const u32 block = world.Alloc(arena, 16);
  // The count is stored in the word before the first element. The 16 bytes are that count and
  // three pointers, and the holder points at block + 4, past the count.
  g.Write<u32>(block, 3);
  g.Write<u32>(block + 4, a);
  g.Write<u32>(block + 8, 0);
  g.Write<u32>(block + 12, b);

  const u32 holder = env.Alloc(12);
  g.Write<u32>(holder + 4, 0x1234);
  g.Write<u32>(holder + 8, block + 4);
  env.Call(AddressOf(guest::objects::routine::OwnedArrayHolderDestroyBody), holder);
  // Three elements give two calls: the null one in the middle is skipped and does not end the
  // walk.
  ASSERT_EQ(deleting.calls().size(), 2u);
  EXPECT_EQ(deleting.calls()[0].r[0], a);
  EXPECT_EQ(deleting.calls()[0].r[1], 1u);
  EXPECT_EQ(deleting.calls()[1].r[0], b);
  EXPECT_EQ(world.Blocks(arena).size(), 1u) << "the array went back to its heap";
  // The body leaves the holder with the base interface's vtable and does not touch the word at +4.
  EXPECT_EQ(g.Read<u32>(holder), title::kInterfaceVtable);
  EXPECT_EQ(g.Read<u32>(holder + 4), 0x1234u);

  // No array: nothing is deleted.
  g.Write<u32>(holder + 8, 0);
  env.Call(AddressOf(guest::objects::routine::OwnedArrayHolderDestroyBody), holder);
  EXPECT_EQ(deleting.calls().size(), 2u);
  EXPECT_EQ(g.Read<u32>(holder), title::kInterfaceVtable);
}

}  // namespace
}  // namespace corvale::guest::objects
