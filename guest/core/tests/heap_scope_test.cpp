/*
 * Checks heap scopes, which redirect a thread's allocations on an arena into one reserved block.
 * Beginning a scope reserves the block and pushes the scope onto the arena's chain, which one
 * thread owns until its outermost scope ends. While the scope is current, small requests are
 * carved from the block in order and frees inside it are ignored, whereas requests that do not fit
 * go to the arena. The tests also cover suspended scopes, inactive ones that only measure, and
 * scopes laid over an existing block, which is released at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/routines.h"

namespace corvale::guest::core {
namespace {


class HeapScopeTest : public testing::HeapTest {
 protected:
  void SetUp() override {
    heap = world.NewBinnedHeap(0x8000, kArenaLocking);
    arena = world.ArenaOf(heap);
  }

  // The scope record comes from the environment, not from the arena under test, so it does not
  // appear among the arena's blocks.
  u32 Begin(u32 size) {
    const u32 scope = env.Alloc(sizeof(HeapScope));
    EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::core::routine::HeapScopeBegin), scope, heap, size), scope);
    return scope;
  }
  // Ends must come in the reverse order of the begins and on the owning thread.
  void End(u32 scope) { g.Call(guest::core::routine::CallHeapArenaSlot7, scope); }
  HeapScope& Scope(u32 scope) { return g.At<HeapScope>(scope); }
  bool InBlock(u32 scope, u32 pointer) { return g.Call(guest::core::routine::Heap_ScopeContains, scope, pointer); }
  // The block that holds a user pointer: its start and its end (the next block).
  std::pair<u32, u32> BlockRange(u32 user) {
    // The lookup finds the header even when alignment padding separates it from the user pointer.
    // Size() leaves out 4 bytes of the block, hence the addition; the end is exclusive.
    const u32 block = BlockOfUserPointer(g, user);
    return {block, block + g.At<Block>(block).Size() + 4};
  }

  u32 heap = 0;
  u32 arena = 0;
};

TEST_F(HeapScopeTest, ReservedScopeCarvesItsBlockAndKeepsItAfterTheEnd) {
  const u32 outside = world.Alloc(arena, 64);
  const u32 scope = Begin(100);
  // A live view of guest memory, so s.used read further down reflects the allocations made in
  // between.
  const HeapScope& s = Scope(scope);
  EXPECT_EQ(s.heap, heap);
  EXPECT_EQ(s.previous, 0u);
  EXPECT_EQ(s.active, 1);
  EXPECT_EQ(s.given_block, 0);
  EXPECT_EQ(world.Binned(arena).scope, scope);
  EXPECT_EQ(world.Binned(arena).scope_owner, world.thread_id);
  EXPECT_EQ(s.block % 16, 0u);
  const auto [start, end] = BlockRange(s.block);
  // The reservation is larger than the request: 100 bytes asked for need at least 100 + 12.
  EXPECT_GE(end - start - 4, 112u);

  EXPECT_EQ(world.Alloc(arena, 8), s.block);
  EXPECT_EQ(world.Alloc(arena, 8), s.block + 8);
  EXPECT_EQ(world.Alloc(arena, 8, 16), s.block + 16) << "aligned within the block";
  // An aligned request is charged for its worst padding, 16 + 8 - 4 = 20, even though the position
  // was already aligned and the piece needed only 8 bytes.
  EXPECT_EQ(s.used, 8u + 8u + 20u);

  // Frees inside the block are ignored; others release their blocks.
  const std::vector<testing::BlockInfo> before = world.Blocks(arena);
  world.Free(arena, s.block + 8);
  EXPECT_EQ(world.Blocks(arena).size(), before.size());
  world.Free(arena, outside);
  EXPECT_TRUE(world.Blocks(arena)[0].free);

  End(scope);
  EXPECT_EQ(world.Binned(arena).scope, 0u);
  EXPECT_EQ(world.Binned(arena).scope_owner, kNoScopeOwner);
  // Through the arena's own walk: a freed block merges into the free one
  // before it, and its own header would then be stale.
  const std::vector<testing::BlockInfo> after = world.Blocks(arena);
  // The start address was taken before the scope ended, so the block can be looked up among those
  // the arena still lists.
  const auto reserved = std::ranges::find(after, start, &testing::BlockInfo::address);
  ASSERT_NE(reserved, after.end()) << "the reserved block is still a block of its own";
  EXPECT_FALSE(reserved->free) << "the reserved block stays with what was loaded into it";
  EXPECT_EQ(world.Check(arena), "");
  EXPECT_TRUE(world.AllLeft());
}

TEST_F(HeapScopeTest, SuspendedScopesLeaveAllocationsToTheArena) {
  const u32 scope = Begin(64);
  const u32 guard = env.Alloc(sizeof(ScopeSuspendGuard));
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::core::routine::ScopeSuspendGuardConstruct), guard, heap), guard);
  EXPECT_EQ(Scope(scope).suspend, 1);
  const u32 p = world.Alloc(arena, 8);
  EXPECT_FALSE(InBlock(scope, p));
  // Suspended requests are not charged to the scope, which is why the first one after the guard is
  // destroyed gets the very start of the block.
  EXPECT_EQ(Scope(scope).used, 0u);
  world.Free(arena, p);  // released, although the scope is current
  EXPECT_TRUE(g.At<Block>(BlockOfUserPointer(g, p)).header & kBlockFree);

  g.Call(guest::core::routine::ScopeSuspendGuardDestroy, guard);
  EXPECT_EQ(Scope(scope).suspend, 0);
  EXPECT_EQ(world.Alloc(arena, 8), Scope(scope).block);
  End(scope);
  EXPECT_EQ(world.Check(arena), "");
}

TEST_F(HeapScopeTest, NestedScopesRestoreTheirPredecessor) {
  const u32 outer = Begin(64);
  const u32 inner = Begin(64);
  EXPECT_EQ(Scope(inner).previous, outer);
  EXPECT_EQ(world.Alloc(arena, 8), Scope(inner).block);
  End(inner);
  EXPECT_EQ(world.Binned(arena).scope, outer);
  // Ending the inner scope hands the chain back to the outer one without giving up ownership; only
  // the last end clears it.
  EXPECT_EQ(world.Binned(arena).scope_owner, world.thread_id);
  EXPECT_EQ(world.Alloc(arena, 8), Scope(outer).block);
  End(outer);
  EXPECT_EQ(world.Binned(arena).scope, 0u);
  EXPECT_EQ(world.Binned(arena).scope_owner, kNoScopeOwner);
  const u32 after = world.Alloc(arena, 8);
  EXPECT_FALSE(InBlock(outer, after));
  EXPECT_FALSE(InBlock(inner, after));
}

TEST_F(HeapScopeTest, InactiveScopeMeasuresWhatAnActiveOneMustReserve) {
  const u32 measuring = env.Alloc(sizeof(HeapScope));
  // Pushed directly through the arena's virtual table instead of through Begin, so no block is
  // reserved and only the bytes needed are added up.
  Scope(measuring).heap = heap;
  EXPECT_EQ(g.CallVirtual<u32>(arena, kArenaSlotPushScope, measuring), 0u);
  const u32 a = world.Alloc(arena, 10);     // need 4 + 12 - 4
  const u32 b = world.Alloc(arena, 5, 16);  // need 16 + 8 - 4
  // Sizes are rounded up to 4 and the alignment less 4 is added: 10 becomes 12 with the default
  // alignment of 4, and 5 becomes 8 + 12 = 20 with 16.
  EXPECT_EQ(Scope(measuring).used, 12u + 20u);
  EXPECT_EQ(Scope(measuring).block, 0u);
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  world.Free(arena, a);
  // The header of an unpadded pointer lies 8 bytes before it.
  EXPECT_TRUE(g.At<Block>(a - 8).header & kBlockFree) << "frees are not ignored";
  End(measuring);

  // The same requests fit the block of a scope of the measured size.
  const u32 reserved = Begin(12 + 20);
  const auto [start, end] = BlockRange(Scope(reserved).block);
  const u32 c = world.Alloc(arena, 10);
  const u32 d = world.Alloc(arena, 5, 16);
  EXPECT_TRUE(InBlock(reserved, c));
  EXPECT_TRUE(InBlock(reserved, d));
  EXPECT_EQ(d % 16, 0u);
  EXPECT_LE(d + 5, end);
  End(reserved);
}

TEST_F(HeapScopeTest, AnotherThreadCannotPushWhileTheChainIsOwned) {
  world.thread_id = 1;
  const u32 owned = Begin(64);
  world.thread_id = 2;
  const u32 p = world.Alloc(arena, 8);
  EXPECT_FALSE(InBlock(owned, p)) << "the other thread sees no scope";
  const u32 refused = Begin(64);
  EXPECT_EQ(Scope(refused).previous, 0u);
  EXPECT_EQ(Scope(refused).block, 0u) << "nothing reserved";
  EXPECT_EQ(world.Binned(arena).scope, owned);
  End(refused);  // does nothing: thread 2 does not own the chain
  // Even the scope that is current cannot be ended from thread 2; the chain stays as it was until
  // thread 1 ends it.
  End(owned);
  EXPECT_EQ(world.Binned(arena).scope, owned);
  world.thread_id = 1;
  End(owned);
  EXPECT_EQ(world.Binned(arena).scope_owner, kNoScopeOwner);
  EXPECT_EQ(world.Check(arena), "");
}

TEST_F(HeapScopeTest, GivenBlockScopeIgnoresFreesInsideAndReleasesTheBlock) {
  const u32 object = world.Alloc(arena, 200);
  const u32 other = world.Alloc(arena, 40);
  const u32 scope = env.Alloc(sizeof(HeapScope));
  // No heap is passed: it is found from the object's address. The last argument is the flag, given
  // as 0 here.
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::core::routine::HeapScopeBeginOverBlock), scope, object, 0u), scope);
  EXPECT_EQ(Scope(scope).heap, heap);
  EXPECT_EQ(Scope(scope).active, 1) << "active whatever the flag";
  EXPECT_EQ(Scope(scope).given_block, 1);
  world.Free(arena, object + 16);  // a part of the object: ignored
  // Freeing the object itself is ignored as well; its block stays in use until the scope ends.
  world.Free(arena, object);
  EXPECT_FALSE(g.At<Block>(object - 8).header & kBlockFree);
  world.Free(arena, other);  // outside: released
  End(scope);
  ASSERT_EQ(world.Blocks(arena).size(), 1u) << "the end released the object's block";
  EXPECT_EQ(world.Check(arena), "");

  const u32 nowhere = env.Alloc(sizeof(HeapScope));
  // No heap covers this address, so the scope gets a null heap, and ending it must leave the chain
  // untouched.
  g.Call(guest::core::routine::HeapScopeBeginOverBlock, nowhere, 0x40000000u, 0u);
  EXPECT_EQ(Scope(nowhere).heap, 0u);
  End(nowhere);
  EXPECT_EQ(world.Binned(arena).scope_owner, kNoScopeOwner);
}

TEST_F(HeapScopeTest, MissingOrUsedUpBlocksLeaveAllocationsToTheArena) {
  // A reservation larger than the region fails: the scope has no block.
  const u32 failed = Begin(0x100000);
  EXPECT_EQ(Scope(failed).block, 0u);
  const u32 p = world.Alloc(arena, 8);
  ASSERT_NE(p, 0u);
  EXPECT_EQ(world.Check(arena), "");
  world.Free(arena, p);
  EXPECT_TRUE(g.At<Block>(p - 8).header & kBlockFree);
  End(failed);

  // A block that is used up: what does not fit comes from the arena.
  const u32 small = Begin(16);
  const auto [start, end] = BlockRange(Scope(small).block);
  std::vector<u32> inside;
  u32 spill = 0;
  // Sixteen tries bound the loop. The reservation holds at least two 8-byte pieces, and the first
  // address outside the block ends the search.
  for (int i = 0; i < 16 && spill == 0; ++i) {
    const u32 q = world.Alloc(arena, 8);
    if (q >= start && q < end) {
      EXPECT_LE(q + 8, end) << "carved pieces stay inside the block";
      inside.push_back(q);
    } else {
      spill = q;
    }
  }
  EXPECT_GE(inside.size(), 2u);
  ASSERT_NE(spill, 0u);
  // The spilled piece is outside the block, so it is really released even while the scope is
  // current.
  world.Free(arena, spill);
  EXPECT_EQ(world.Check(arena), "");
  End(small);
}

TEST_F(HeapScopeTest, ScopeContainsTheWholeBlockOfAPaddedPointer) {
  const u32 user = world.Alloc(arena, 8, 64);
  const u32 block = BlockOfUserPointer(g, user);
  ASSERT_NE(block, user - 8) << "the pointer is padded";
  const u32 scope = env.Alloc(sizeof(HeapScope));
  // The scope is never pushed; the containment check needs only its block field. The range begins
  // at the block's header, ahead of the padded user pointer.
  Scope(scope).block = user;
  const u32 end = block + g.At<Block>(block).Size() + 4;
  EXPECT_TRUE(InBlock(scope, block));
  EXPECT_TRUE(InBlock(scope, end - 1));
  EXPECT_FALSE(InBlock(scope, end));
  EXPECT_FALSE(InBlock(scope, block - 1));
  // Without a block nothing is contained, not even address 0, which equals the empty field.
  Scope(scope).block = 0;
  EXPECT_FALSE(InBlock(scope, 0u));
}

}  // namespace
}  // namespace corvale::guest::core
