/*
 * Checks how counted arrays and growable lists are assigned, cut down to one entry and freed in
 * guest memory. A slot holds the address of an array's first element, and the count word lies 4
 * bytes before that element. The tests call the routines by guest address; these reach the fakes
 * from SetUp, which really allocate and free in the simulated heaps, so block lists can be
 * inspected afterwards. `allocations` and `fail` are the shared state: the first is zeroed before
 * a measured call, the second makes later requests answer 0. The list and Class46 tests install
 * recorders of their own instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/testing/heap_world.h"
#include "guest/input/arrays.h"
#include "guest/kit/least_forms.h"
#include "guest/platform/platform_calls.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::arrays {
namespace {

// Arrays in two binned heaps: sources in one, destination slots in the other.
// Every allocator allocates in the anchor's heap, with its element width.
class ArraysTest : public core::testing::HeapTest {
 protected:
  void SetUp() override {
    source_arena = world.ArenaOf(world.NewBinnedHeap(0x10000));
    destination_arena = world.ArenaOf(world.NewBinnedHeap(0x10000));
    // Ties each allocator address to the element width its callers rely on. The guest call passes
    // only an anchor and a count, so the width has to come from this table.
    const std::pair<u32, u32> allocators[] = {
        {AddressOf(guest::core::routine::AllocateArray12), 12}, {AddressOf(guest::core::routine::AllocateArray32), 32},  {AddressOf(guest::script::routine::NewPairArray), 8},
        {AddressOf(guest::world::routine::AllocateArray16A2), 16},   {AddressOf(guest::world::routine::NewU16Array), 2},       {AddressOf(guest::platform::routine::NewWordArrayC), 4},
        {AddressOf(guest::world::routine::AllocateArray6), 6}, {AddressOf(guest::world::routine::NewRawArray40), 40}};
    for (const auto& [at, width] : allocators) {
      env.FakeAt(at).Does([this, width](PPCContext& c, u8* b) {
        Guest guest(c, b);
        ++allocations;
        // The request is counted before `fail` is looked at, so a refused allocation still shows
        // up in `allocations`. The count is taken as signed from r4.
        c.r3.u64 = fail ? 0 : core::AllocateCountedArray(guest, c.r3.u32, c.r4.s32, {width, false, 4, false});
      });
    }
    // Frees go to the real heap code rather than a recorder, because InArena can only see that a
    // block is gone when the heap itself marks it free.
    env.FakeAt(AddressOf(guest::world::routine::FreeAlignedCountedArray)).Does([](PPCContext& c, u8* b) {
      Guest guest(c, b);
      core::FreeCountedArray(guest, c.r3.u32);
    });
  }

  // A counted array of `count` elements of `width` bytes, byte i = seed + i.
  u32 Array(u32 arena, u32 count, u32 width, u8 seed, u32 flags = 0) {
    // The returned address is 4 bytes into the block, past the count word. Flags share that word:
    // count 3 with 0x80000000 is stored as 0x80000003. Byte values wrap at 256, so the
    // expectations below are cast to u8 as well.
    const u32 block = world.Alloc(arena, 4 + count * width);
    g.Write<u32>(block, count | flags);
    for (u32 i = 0; i < count * width; ++i) g.Write<u8>(block + 4 + i, static_cast<u8>(seed + i));
    return block + 4;
  }
  u32 Slot(u32 arena, u32 data) {
    const u32 slot = world.Alloc(arena, 16);
    g.Write<u32>(slot, data);
    return slot;
  }
  // True when a live block contains the address. A range test is needed because array data starts
  // 4 bytes into its block, so it never equals the block's own address.
  bool InArena(u32 arena, u32 data) {
    const auto blocks = world.Blocks(arena);
    return std::any_of(blocks.begin(), blocks.end(),
                       [&](const core::testing::BlockInfo& b) { return !b.free && b.address <= data && data < b.address + b.size; });
  }

  u32 source_arena = 0, destination_arena = 0;
  u32 allocations = 0;
  bool fail = false;
};

TEST_F(ArraysTest, EveryWidthKeepsEqualCountsAndReallocatesOthers) {
  // `copied` is the number of leading bytes of each element that the assignment moves. It equals
  // the width except for 0x82111D38, which moves 24 of 32 bytes and leaves the last 8 alone.
  struct Row {
    u32 address, width, copied;
  } rows[] = {{0x82110F08, 12, 12}, {0x82111D38, 32, 24}, {0x82115E90, 8, 8},  {0x82115C00, 32, 32},
              {0x82115D60, 16, 16}, {0x821183B0, 2, 2},   {0x82118258, 4, 4}, {0x821180F0, 6, 6},
              {0x82119360, 40, 40}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.address);
    // Equal counts: in place, the flag bits of the count words ignored.
    const u32 source = Slot(source_arena, Array(source_arena, 3, row.width, 10, 0x80000000));
    // The count words are 0x80000003 and 0x40000003. They differ as whole words, so the in-place
    // path is taken only if the flag bits are masked off before comparing.
    const u32 kept = Array(destination_arena, 3, row.width, 200, 0x40000000);
    const u32 destination = Slot(destination_arena, kept);
    allocations = 0;
    EXPECT_EQ(g.CallAt<u32>(row.address, destination, source), destination);
    EXPECT_EQ(g.Read<u32>(destination), kept);
    EXPECT_EQ(allocations, 0u);
    for (u32 i = 0; i < 3 * row.width; ++i) {
      // With width 32 and 24 copied, bytes 24 to 31 keep the destination's 200 + i, while byte 32
      // opens the next element and becomes 10 + 32 = 42.
      const bool copied = i % row.width < row.copied;
      EXPECT_EQ(g.Read<u8>(kept + i), static_cast<u8>(copied ? 10 + i : 200 + i)) << i;
    }

    // A 3-element source over a 5-element destination: a new block in the
    // destination's heap, the old one freed.
    const u32 longer = Array(destination_arena, 5, row.width, 50);
    // Only the slot is redirected. The block of `kept` stays allocated but unreferenced, and is
    // already part of the block list measured next.
    g.Write<u32>(destination, longer);
    const size_t blocks = world.Blocks(destination_arena).size();
    g.CallAt(row.address, destination, source);
    const u32 fresh = g.Read<u32>(destination);
    ASSERT_NE(fresh, 0u);
    EXPECT_EQ(allocations, 1u);
    EXPECT_EQ(core::CountedArrayCount(g, fresh), 3u);
    EXPECT_TRUE(InArena(destination_arena, fresh));
    // The list also carries free entries, so its length serves as an upper bound and not as a
    // count of live blocks.
    EXPECT_LE(world.Blocks(destination_arena).size(), blocks) << "the old block is freed";
    for (u32 i = 0; i < 3 * row.width; ++i) {
      if (i % row.width < row.copied) {
        EXPECT_EQ(g.Read<u8>(fresh + i), static_cast<u8>(10 + i)) << i;
      }
    }

    // An empty source frees the destination and leaves the slot empty.
    const u32 empty = Slot(source_arena, 0);
    allocations = 0;
    g.CallAt(row.address, destination, empty);
    EXPECT_EQ(g.Read<u32>(destination), 0u);
    EXPECT_FALSE(InArena(destination_arena, fresh));
    EXPECT_EQ(allocations, 0u);
  }
  EXPECT_EQ(world.Check(destination_arena), "");
}

TEST_F(ArraysTest, AFailedAllocationLeavesAnEmptySlot) {
  const u32 source = Slot(source_arena, Array(source_arena, 2, 12, 1));
  const u32 destination = Slot(destination_arena, Array(destination_arena, 4, 12, 1));
  // Set after both arrays exist. The counts 2 and 4 must differ, since equal counts are copied in
  // place and would never reach the allocator.
  fail = true;
  g.CallAt(0x82110F08, destination, source);
  EXPECT_EQ(g.Read<u32>(destination), 0u);
}

// Growable lists: storage from the C runtime, released before the copy.
TEST_F(ArraysTest, Vec12ListAssignReleasesGrowsAndCopies) {
  std::vector<u32> frees;
  bool refuse = false;
  // `refuse` is captured by reference, so the last part of the test can turn allocation off
  // without installing another fake.
  env.FakeAt(AddressOf(guest::console::routine::AlignedAlloc)).Does([&](PPCContext& c, u8*) { c.r3.u64 = refuse ? 0 : env.Alloc(c.r3.u32); });
  env.FakeAt(AddressOf(guest::console::routine::AlignedFree)).Does([&](PPCContext& c, u8*) { frees.push_back(c.r3.u32); });
  // A list header is three words: data address, count, and a third word given the same value as
  // the count here. Each element is three words, numbered upward from `seed`. An empty list has a
  // null data address.
  const auto list = [&](u32 count, u32 seed) {
    const u32 l = env.Alloc(12);
    const u32 data = count == 0 ? 0 : env.Alloc(12 * count);
    for (u32 i = 0; i < 3 * count; ++i) g.Write<u32>(data + 4 * i, seed + i);
    g.Write<u32>(l, data);
    g.Write<u32>(l + 4, count);
    g.Write<u32>(l + 8, count);
    return l;
  };
  const auto words = [&](u32 l) {
    std::vector<u32> out;
    for (u32 i = 0; i < 3 * g.Read<u32>(l + 4); ++i) out.push_back(g.Read<u32>(g.Read<u32>(l) + 4 * i));
    return out;
  };

  const u32 source = list(3, 0x100), destination = list(5, 0x900);
  const u32 old = g.Read<u32>(destination);
  // The destination has room for 5 and needs only 3, yet its storage is released and replaced
  // rather than reused.
  EXPECT_EQ(env.Call<u32>(0x821119E0, destination, source), destination);
  EXPECT_EQ(frees, std::vector<u32>{old});
  EXPECT_EQ(words(destination), words(source));
  EXPECT_NE(g.Read<u32>(destination), g.Read<u32>(source));

  frees.clear();
  const u32 same = g.Read<u32>(destination);
  // Storage is released before the copy, so without a check for equal addresses a self-assignment
  // would free the very elements it is about to read.
  env.Call(0x821119E0, destination, destination);
  EXPECT_TRUE(frees.empty()) << "a list assigned to itself";
  EXPECT_EQ(g.Read<u32>(destination), same);

  env.Call(0x821119E0, destination, list(0, 0));
  EXPECT_EQ(frees, std::vector<u32>{same});
  EXPECT_EQ(words(destination), std::vector<u32>{});

  refuse = true;
  // The destination is empty by now. When storage is refused, the count must stay 0 too, or
  // readers would walk elements behind a null address.
  env.Call(0x821119E0, destination, source);
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(destination), g.Read<u32>(destination + 4), g.Read<u32>(destination + 8)}),
            (std::vector<u32>{0, 0, 0}))
      << "storage that could not grow: nothing copied";
}

TEST_F(ArraysTest, EnsureSingleEntry) {
  // A value other than 0 shows that the neutral element is filled from this title constant and not
  // merely left as cleared memory.
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.25f);
  const u32 object = world.Alloc(destination_arena, 128);
  // None: a neutral element.
  g.Write<u32>(object + 88, 0);
  EnsureSingleEntry(g, object);
  u32 data = g.Read<u32>(object + 88);
  ASSERT_EQ(core::CountedArrayCount(g, data), 1u);
  for (const u32 field : {0u, 4u, 8u, 16u, 20u}) EXPECT_EQ(g.Read<float>(data + field), 0.25f) << field;

  // One: kept as it is.
  allocations = 0;
  EnsureSingleEntry(g, object);
  EXPECT_EQ(g.Read<u32>(object + 88), data);
  EXPECT_EQ(allocations, 0u);

  // Three: the first element's vector and floats.
  const u32 three = Array(destination_arena, 3, 32, 7);
  g.Write<u32>(object + 88, three);
  EnsureSingleEntry(g, object);
  data = g.Read<u32>(object + 88);
  ASSERT_EQ(core::CountedArrayCount(g, data), 1u);
  // Bytes 0 to 23 of the first element survive as 7 to 30. The remaining 8 bytes of its 32 are not
  // compared.
  for (u32 i = 0; i < 24; ++i) EXPECT_EQ(g.Read<u8>(data + i), static_cast<u8>(7 + i));
  EXPECT_FALSE(InArena(destination_arena, three));

  // No memory: as it was.
  const u32 two = Array(destination_arena, 2, 32, 7);
  g.Write<u32>(object + 88, two);
  fail = true;
  EnsureSingleEntry(g, object);
  // Unlike the assignments, which leave an empty slot, this routine keeps the old two-element
  // array when it gets no memory, so it must not free before it has the new block.
  EXPECT_EQ(g.Read<u32>(object + 88), two);
}

TEST_F(ArraysTest, Class46FreesItsArraysLastFirst) {
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.5f);
  auto& construct = env.FakeAt(AddressOf(guest::core::routine::ManagedObjectConstruct));
  auto& destroy = env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy));
  std::vector<u32> freed;
  // This routine receives the slot's address, not the array's. The fake logs occupied slots only
  // and then clears them, so the log gives the order in which real arrays would go.
  env.FakeAt(AddressOf(guest::core::routine::FreeCountedArray)).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    if (guest.Read<u32>(c.r3.u32) != 0) freed.push_back(c.r3.u32);
    guest.Write<u32>(c.r3.u32, 0);
  });
  const u32 object = env.Alloc(152);
  // Filled with ones so that the empty log after the first destruction proves the constructor
  // cleared the slots; any slot it missed would be logged as occupied.
  for (u32 i = 0; i < 152; i += 4) g.Write<u32>(object + i, 0xFFFFFFFF);
  EXPECT_EQ(g.CallAt<u32>(0x82118050, object, 0x1234u), object);
  EXPECT_EQ(construct.calls().size(), 1u);
  EXPECT_EQ(g.Read<u32>(object), guest::input::title::kVtable_82006178);
  EXPECT_EQ(g.Read<u8>(object + 100), 1);
  EXPECT_EQ(g.Read<u8>(object + 101), 0);
  EXPECT_EQ(g.Read<float>(object + 108), 0.5f);
  g.CallAt(0x821184E8, object);
  EXPECT_TRUE(freed.empty()) << "a fresh object frees nothing";
  EXPECT_EQ(destroy.calls().size(), 1u);

  // Only the fake looks at these two values, and it never follows them. The higher slot, +148, has
  // to be freed before +112.
  g.Write<u32>(object + 112, 0x1000);
  g.Write<u32>(object + 148, 0x2000);
  g.CallAt(0x821184E8, object);
  EXPECT_EQ(freed, (std::vector<u32>{object + 148, object + 112}));
}

}  // namespace
}  // namespace corvale::guest::input::arrays
