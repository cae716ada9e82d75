/*
 * Drives the guest's heap routines inside a simulated world and checks what they leave in guest
 * memory and in the world's records of locks, physical memory and exit routines. The heaps a test
 * makes join one circular list, whose head word is the shared state behind lookup, freeing and
 * destruction, so the order in which heaps are made and destroyed decides what later steps see.
 * Structures are read through references into guest memory, so one taken before a call shows the
 * values after it. Lookup goes from an address to the heap whose arena covers it, and freeing
 * builds on the same notion of ownership.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/platform/platform_calls.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/title_data.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::core {
namespace {

using HeapListTest = testing::HeapTest;

// The heaps of the list, from the head, following next.
std::vector<u32> ListForward(Guest& g) {
  std::vector<u32> heaps;
  const u32 head = g.Read<u32>(guest::core::title::kHeapListHead);
  // An empty list has no heap to start from; without this return the walk would read a heap at
  // address 0.
  if (head == 0) return heaps;
  u32 heap = head;
  // The condition comes after the step because the walk starts on the head, the same value that
  // ends it. The cap of 100 turns a ring that never returns to its head into a failed comparison
  // instead of an endless loop.
  do {
    heaps.push_back(heap);
    heap = g.At<Heap>(heap).next;
  } while (heap != head && heaps.size() < 100);
  return heaps;
}

// The same list walked backwards from the head's prev.
std::vector<u32> ListBackward(Guest& g) {
  std::vector<u32> heaps;
  const u32 head = g.Read<u32>(guest::core::title::kHeapListHead);
  if (head == 0) return heaps;
  u32 heap = head;
  // Stepping before storing makes the tail the first heap found and the head the last. For the
  // list a, b, c, d the visits are d, c, b, a, and inserting at the front restores a, b, c, d.
  // Both walks can then be compared with one expected list, and a wrong prev link shows even when
  // next is right.
  do {
    heap = g.At<Heap>(heap).prev;
    heaps.insert(heaps.begin(), heap);
  } while (heap != head && heaps.size() < 100);
  return heaps;
}

TEST_F(HeapListTest, HeapsJoinAtTheTailAndLeaveFromAnywhere) {
  EXPECT_TRUE(ListForward(g).empty());
  const u32 a = world.NewBinnedHeap(0x1000, 0, "a");
  const u32 b = world.NewBinnedHeap(0x1000, 0, "b");
  const u32 c = world.NewLinearHeap(0x1000, 0, "c");
  const u32 d = world.NewBinnedHeap(0x1000, 0, "d");
  EXPECT_EQ(ListForward(g), (std::vector<u32>{a, b, c, d}));
  EXPECT_EQ(ListBackward(g), (std::vector<u32>{a, b, c, d}));

  // This is a view of the heap at b, not a copy: the link checks after HeapDestroy read through it
  // again.
  const Heap& heap = g.At<Heap>(b);
  EXPECT_EQ(heap.vtable, guest::core::title::kHeapVtable);
  // The arena is embedded in the heap object, 156 bytes in, so its address follows from the heap's
  // own.
  EXPECT_EQ(heap.arena, b + 156);
  EXPECT_EQ(heap.root, 0u);
  EXPECT_EQ(heap.count, 0);
  EXPECT_STREQ(heap.name, "b");
  EXPECT_EQ(world.Binned(b + 156).common.name, b + 8) << "the arena is named by the heap's copy";
  EXPECT_EQ(g.At<Heap>(c).vtable, guest::core::title::kLinearHeapVtable);

  // Saved before the destroy, which sets the arena's base to 0; the freed address could not be
  // compared afterwards.
  const u32 base_b = world.Binned(b + 156).common.base;
  g.Call(guest::core::routine::HeapDestroy, b);  // from the middle
  EXPECT_EQ(ListForward(g), (std::vector<u32>{a, c, d}));
  EXPECT_EQ(ListBackward(g), (std::vector<u32>{a, c, d}));
  EXPECT_EQ(heap.next, 0u);
  EXPECT_EQ(heap.prev, 0u);
  EXPECT_EQ(world.physical_frees, std::vector<u32>{base_b}) << "the heap's region goes back";
  EXPECT_EQ(world.Binned(b + 156).common.base, 0u);

  g.Call(guest::core::routine::HeapDestroy, a);  // the head: the next heap becomes the head
  EXPECT_EQ(ListForward(g), (std::vector<u32>{c, d}));
  // The tail d goes first, which leaves c as both head and tail. That is the case where the head
  // word must become 0 rather than move on to a next heap.
  g.Call(guest::core::routine::HeapDestroy, d);
  g.Call(guest::core::routine::HeapDestroy, c);  // the only heap: the list becomes empty
  EXPECT_EQ(g.Read<u32>(guest::core::title::kHeapListHead), 0u);
  g.Call(guest::core::routine::HeapDestroy, c);  // a heap that is not linked only releases its arena
  EXPECT_EQ(g.Read<u32>(guest::core::title::kHeapListHead), 0u);
  EXPECT_TRUE(world.AllLeft());
}

TEST_F(HeapListTest, HeapListLockIsCreatedOnceAndTakenBeforeArenaLocks) {
  const u32 heap = world.NewBinnedHeap(0x1000, kArenaLocking);
  // A second heap gives the set-up path another chance to initialise the list lock and register
  // its exit routine; both counts below must still be one.
  world.NewBinnedHeap(0x1000);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kHeapListLockGuard) & 1, 1u);
  size_t initialised = 0;
  for (const testing::LockEvent& e : world.lock_events) {
    // The comparison adds 0 or 1. Checking the section as well keeps the initialisation of arena
    // locks out of the count.
    initialised += e.kind == testing::LockEvent::kInitialize && e.section == guest::core::title::kHeapListLock;
  }
  EXPECT_EQ(initialised, 1u);
  EXPECT_EQ(world.at_exit, std::vector<u32>{AddressOf(guest::core::routine::HeapListLockExit)}) << "registered once";
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::core::routine::GetHeapListLock)), guest::core::title::kHeapListLock);

  // Drops the events of heap creation, so that indices 0 to 3 below belong to the single lookup.
  world.lock_events.clear();
  const u32 arena_lock = world.ArenaOf(heap) + static_cast<u32>(offsetof(HeapArena, lock));
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::core::routine::FindHeapForPointer), world.Binned(world.ArenaOf(heap)).common.base), heap);
  // Asserted, not just expected, because the lines below index the vector. The sections must read
  // list, arena, arena, list: the arena lock nests inside the list lock. Code that takes both has
  // to keep this order, as two threads taking them in opposite orders can deadlock.
  ASSERT_EQ(world.lock_events.size(), 4u);
  EXPECT_EQ(world.lock_events[0].section, guest::core::title::kHeapListLock);
  EXPECT_EQ(world.lock_events[1].section, arena_lock);
  EXPECT_EQ(world.lock_events[2].section, arena_lock);
  EXPECT_EQ(world.lock_events[3].section, guest::core::title::kHeapListLock);
  EXPECT_TRUE(world.AllLeft());
}

TEST_F(HeapListTest, FindHeapForPointerAcrossSeveralHeaps) {
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::core::routine::FindHeapForPointer), 0x50000000u), 0u) << "an empty list";
  // Braced initialisers are evaluated left to right, so the heaps join the list in this order and
  // heaps[1] is the linear one.
  const u32 heaps[] = {world.NewBinnedHeap(0x2000), world.NewLinearHeap(0x1000), world.NewBinnedHeap(0x4000)};
  for (const u32 heap : heaps) {
    const HeapArena& arena = g.At<HeapArena>(world.ArenaOf(heap));
    EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::core::routine::FindHeapForPointer), arena.base.value()), heap);
    // A region is half open: base + capacity - 1 is its last byte and base + capacity is already
    // outside.
    EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::core::routine::FindHeapForPointer), arena.base + arena.capacity - 1), heap);
    // Compared as "not this heap" rather than 0, since another heap's region may begin exactly
    // where this one ends.
    EXPECT_NE(g.CallAt<u32>(AddressOf(guest::core::routine::FindHeapForPointer), arena.base + arena.capacity), heap);
  }
  for (const u32 outside : {0u, 0x40000000u, testing::GuestEnvironment::kStackBase}) {
    EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::core::routine::FindHeapForPointer), outside), 0u) << outside;
  }
  // A detached arena is skipped.
  HeapArena& middle = g.At<HeapArena>(world.ArenaOf(heaps[1]));
  // Base and capacity stay as they are, so the 0 below can come only from the flag and not from
  // the range check.
  middle.flags |= kArenaDetached;
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::core::routine::FindHeapForPointer), middle.base.value()), 0u);
}

TEST_F(HeapListTest, FreeToOwningHeapFreesIntoTheHeapThatHoldsTheBlock) {
  const u32 first = world.NewBinnedHeap(0x2000);
  const u32 second = world.NewBinnedHeap(0x2000);
  // An untouched arena is one free block; an allocation splits it into the used block and the
  // rest, hence the counts of 1 and 2 below.
  const u32 in_first = world.Alloc(world.ArenaOf(first), 64);
  const u32 in_second = world.Alloc(world.ArenaOf(second), 64);
  // The block comes from the second heap, so a routine that simply used the head of the list would
  // fail here.
  g.Call(guest::core::routine::FreeToOwningHeap, in_second);
  EXPECT_EQ(world.Blocks(world.ArenaOf(second)).size(), 1u) << "the second heap is whole again";
  EXPECT_EQ(world.Blocks(world.ArenaOf(first)).size(), 2u) << "the first heap still holds its block";
  EXPECT_EQ(world.Check(world.ArenaOf(first)), "");

  // Pointers that no heap holds go to the C runtime; a null pointer nowhere.
  g.Call(guest::core::routine::FreeToOwningHeap, 0u);
  // Detaching the arena makes in_first a pointer without an owner, although its address has not
  // changed.
  world.Binned(world.ArenaOf(first)).common.flags |= kArenaDetached;
  g.Call(guest::core::routine::FreeToOwningHeap, in_first);
  // Exactly one entry: neither the null pointer nor in_second, which had an owner, reached the C
  // runtime.
  EXPECT_EQ(world.crt_frees, std::vector<u32>{in_first});
  EXPECT_EQ(world.Blocks(world.ArenaOf(first)).size(), 2u);
}

TEST_F(HeapListTest, HeapOwnsPointer) {
  const u32 heap = world.NewBinnedHeap(0x2000);
  const u32 inside = world.Alloc(world.ArenaOf(heap), 64);
  // A chain of owners: plain -> managed (category 0x00300000) -> root.
  const u32 managed = env.Alloc(88);
  const u32 plain = env.Alloc(88);
  const u32 uncategorised = env.Alloc(88);
  // The word at offset 4 leads to the owner, and the word at offset 56 carries the category in its
  // high bits. The 0x40 in that word lies outside the masks used below and must not count as a
  // category.
  g.Write<u32>(plain + 4, managed);
  g.Write<u32>(managed + 56, 0x00300000 | 0x40);
  g.Write<u32>(uncategorised + 56, 0x40);
  // Objects listed here are taken as managed. Leaving out plain forces the walk to go on to its
  // owner.
  world.shared_base_objects = {managed, uncategorised};
  // The whole category must fit in the mask; sharing a bit is not enough. 0x00300000 lies within
  // 0x00700000, but against 0x00100000 the bit 0x00200000 is left over, so the answer is false. A
  // category of zero is refused even under the widest mask. An address inside the heap's region is
  // owned whatever the mask, as the case with mask 0 shows.
  const struct {
    u32 pointer;
    u32 heap;
    u32 mask;
    bool owned;
    const char* why;
  } cases[] = {
      {0, heap, 0xFFF00000, false, "null"},
      {inside, heap, 0, true, "inside the heap's region"},
      {inside, 0, 0, false, "no heap and no mask"},
      {plain, heap, 0x00300000, true, "the first managed owner's categories lie in the mask"},
      {plain, heap, 0x00700000, true, "a wider mask"},
      {plain, heap, 0x00100000, false, "a category outside the mask"},
      {plain, heap, 0, false, "no mask"},
      {uncategorised, 0, 0xFFF00000, false, "no category bits"},
      {env.Alloc(8), 0, 0xFFF00000, false, "no managed object on the way"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(g.CallAt<bool>(AddressOf(guest::core::routine::HeapOwnsPointer), c.pointer, c.heap, c.mask), c.owned) << c.why;
  }
}

TEST_F(HeapListTest, NamesAreCutTo31CharactersAndChecksummed) {
  const u32 heap = world.NewBinnedHeap(0);
  const std::vector<u32> table = testing::Crc32Table();
  // Starts from all ones, uses the low byte of the running value to pick a table entry, and
  // complements the result at the end.
  auto crc32 = [&](const std::string& text) {
    u32 crc = 0xFFFFFFFF;
    for (const char c : text) crc = table[(crc ^ static_cast<u8>(c)) & 0xFF] ^ (crc >> 8);
    return ~crc;
  };
  // Tests the helper itself against the standard CRC-32 check value, so a wrong table is not
  // mistaken for a fault in the guest routine.
  ASSERT_EQ(crc32("123456789"), 0xCBF43926u);
  const struct {
    const char* text;  // null: no text
    std::string name;
  } cases[] = {
      {"123456789", "123456789"},
      {"", ""},
      {nullptr, ""},
      {"0123456789012345678901234567890123456789", "0123456789012345678901234567890"},
  };
  for (const auto& c : cases) {
    // Fills the field with non-zero bytes so that a terminator left by the previous case cannot
    // pass for one the routine wrote.
    std::memset(g.At<Heap>(heap).name, 0x55, kHeapNameSize);
    g.Call(guest::core::routine::HeapSetName, heap, c.text ? env.AddText(c.text) : 0u);
    const Heap& h = g.At<Heap>(heap);
    EXPECT_EQ(std::string(h.name), c.name);
    EXPECT_EQ(h.name[31], 0);
    // The checksum covers the stored name, not the given text: for the 40 digits it is taken over
    // the first 31. An empty name has checksum 0, which is also what the helper would give, since
    // it complements 0xFFFFFFFF.
    EXPECT_EQ(h.name_crc, c.name.empty() ? 0u : crc32(c.name)) << c.name;
  }
}

TEST_F(HeapListTest, KeyedTableReplacesAppendsAndRefusesANinthKey) {
  const u32 heap = world.NewBinnedHeap(0);
  const u32 key = env.Alloc(8);
  const u32 out = env.Alloc(4);
  // The same key buffer serves every call, so an entry has to hold its own copy of the two words;
  // a stored pointer would make all the keys look alike.
  auto set = [&](u32 first, u32 second, u32 value) {
    g.Write<u32>(key, first);
    g.Write<u32>(key + 4, second);
    g.Call(guest::core::routine::SetTableEntryById, heap, key, value);
  };
  auto find = [&](u32 first, u32 second) -> std::pair<bool, u32> {
    g.Write<u32>(key, first);
    g.Write<u32>(key + 4, second);
    // A miss must write 0 to out; this marker would show through if the routine left the word
    // alone.
    g.Write<u32>(out, 0xDEAD);
    const bool found = g.Call(guest::core::routine::FindTableEntryById, heap, key, out);
    return {found, g.Read<u32>(out)};
  };
  EXPECT_EQ(find(1, 2), std::make_pair(false, 0u));
  set(1, 2, 0x100);
  set(2, 1, 0x200);  // the words are compared as a pair
  EXPECT_EQ(find(1, 2), std::make_pair(true, 0x100u));
  EXPECT_EQ(find(2, 1), std::make_pair(true, 0x200u));
  set(1, 2, 0x300);
  EXPECT_EQ(find(1, 2), std::make_pair(true, 0x300u));
  EXPECT_EQ(g.At<Heap>(heap).count, 2);
  // Two keys are present and seven more are offered, nine for eight places. The key (15, 0), with
  // i = 5, takes the last place, and (16, 0), with i = 6, finds the table full.
  for (u32 i = 0; i < 7; ++i) set(10 + i, 0, 0x1000 + i);
  EXPECT_EQ(g.At<Heap>(heap).count, 8);
  EXPECT_EQ(find(16, 0), std::make_pair(false, 0u)) << "the ninth key was refused";
  EXPECT_EQ(find(15, 0), std::make_pair(true, 0x1005u));
}

TEST_F(HeapListTest, LinearArenaBumpsAndResets) {
  const u32 heap = world.NewLinearHeap(0x1000, kArenaLocking);
  const u32 arena = world.ArenaOf(heap);
  const LinearArena& linear = g.At<LinearArena>(arena);
  EXPECT_EQ(linear.common.vtable, guest::core::title::kLinearArenaVtable);
  const u32 base = linear.common.base;
  const u32 capacity = linear.common.capacity;
  EXPECT_EQ(linear.cursor, base);

  EXPECT_EQ(world.Alloc(arena, 4), base);
  // After 4 bytes the cursor is at base + 4; alignment 8 moves the start to base + 8. The 5 bytes
  // are rounded up to 8 as well, which puts the cursor at base + 16.
  EXPECT_EQ(world.Alloc(arena, 5, 8), base + 8);
  EXPECT_EQ(linear.cursor, base + 16);
  EXPECT_EQ(world.Alloc(arena, 0), 0u);
  EXPECT_EQ(world.Alloc(arena, capacity), 0u) << "beyond the region";
  // In 32 bits, base + 16 + 0xFFFFFFF0 wraps round to base, which looks like an end inside the
  // region. The size has to be refused in spite of that.
  EXPECT_EQ(world.Alloc(arena, 0xFFFFFFF0u), 0u) << "near the top of the address space";
  // Starting at base + 16 also proves that the three refused requests before it left the cursor
  // where it was.
  EXPECT_EQ(world.Alloc(arena, capacity - 16), base + 16) << "up to the end exactly";
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::core::routine::LinearArenaBytesInUse), arena), capacity);
  EXPECT_EQ(world.Alloc(arena, 1), 0u);

  // Free, scope pushes and pops do nothing; a push reports no previous scope.
  world.Free(arena, base);
  EXPECT_EQ(g.CallVirtual<u32>(arena, kArenaSlotPushScope, env.Alloc(24)), 0u);
  EXPECT_EQ(linear.cursor, base + capacity);

  // Set by hand so that the reset can be seen to clear the flag as well as rewind the cursor.
  g.At<LinearArena>(arena).common.flags |= kArenaDetached;
  g.CallVirtual(arena, kArenaSlotReset);
  EXPECT_EQ(linear.cursor, base);
  EXPECT_FALSE(linear.common.flags & kArenaDetached);
  // Any alignment, not only powers of two.
  const u32 start = (base + 23) / 24 * 24;
  EXPECT_EQ(world.Alloc(arena, 3, 24), start);
  EXPECT_EQ(linear.cursor, start + 24);
  EXPECT_TRUE(world.AllLeft());
}

TEST_F(HeapListTest, GlobalHeapIsCreatedOnceAndLeavesAtExit) {
  // Set before the first call, because the region's size is worked out when the heap is
  // constructed: 16384 * 0.5 = 8192.
  world.SetFactors(1.0f, 0.5f);
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::core::routine::InitGlobalHeapOnce)), guest::core::title::kGlobalHeap);
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::core::routine::InitGlobalHeapOnce)), guest::core::title::kGlobalHeap);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kGlobalHeapPointer), guest::core::title::kGlobalHeap);
  EXPECT_EQ(world.physical_allocations.size(), 1u) << "constructed once";
  EXPECT_EQ(world.physical_allocations[0].size, 8192u) << "16384 bytes times the linear factor";
  EXPECT_EQ(world.physical_allocations[0].protection, platform::kProtectReadWrite);

  const Heap& heap = g.At<Heap>(guest::core::title::kGlobalHeap);
  EXPECT_EQ(heap.vtable, guest::core::title::kLinearHeapVtable);
  EXPECT_STREQ(heap.name, "Global");
  EXPECT_EQ(heap.arena, guest::core::title::kGlobalHeapArena);
  const LinearArena& arena = g.At<LinearArena>(guest::core::title::kGlobalHeapArena);
  EXPECT_EQ(arena.common.flags, 0u);
  EXPECT_EQ(arena.cursor, arena.common.base);
  EXPECT_EQ(ListForward(g), std::vector<u32>{guest::core::title::kGlobalHeap});
  ASSERT_EQ(world.at_exit.size(), 2u);
  // Exit routines run in reverse order of registration by C convention, so being second means the
  // heap leaves before the routine at index 0 runs.
  EXPECT_EQ(world.at_exit[1], AddressOf(guest::core::routine::GlobalHeapExit));

  // Allocated while the heap is alive, so that the same address can be looked up again after the
  // exit routine.
  const u32 block = world.Alloc(guest::core::title::kGlobalHeapArena, 100);
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::core::routine::FindHeapForPointer), block), guest::core::title::kGlobalHeap);
  g.Call(guest::core::routine::GlobalHeapExit);
  EXPECT_TRUE(ListForward(g).empty());
  EXPECT_EQ(world.physical_frees, std::vector<u32>{world.physical_allocations[0].address});
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::core::routine::FindHeapForPointer), block), 0u);
  // Destruction ends in the base class, which puts its own vtable in place; the arena is no longer
  // a linear one.
  EXPECT_EQ(arena.common.vtable, guest::core::title::kHeapArenaVtable);
}

}  // namespace
}  // namespace corvale::guest::core
