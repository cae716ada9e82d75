/*
 * Checks the guest routines that allocate, free, trace and construct arrays whose element count
 * sits in the word before the data. The fixture's fake arena lets a test choose the block address
 * an allocator receives, then inspect the recorded request and the header written there. The top
 * two bits of that header encode the distance from block to data, so the block can be found again
 * from the data pointer alone. The last test uses real binned heaps instead, where the remaining
 * blocks show which heap was used and that everything was released.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/title_data.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::core {
namespace {

using testing::FakeFunction;

// The aligned flag selects the expected layout: a plain allocator requests 4 extra bytes and
// places the data right after the count, while an aligned one requests 16 extra and places the
// data on a 16-byte boundary inside the block.
struct Allocator {
  u32 address;
  u32 element_size;
  bool aligned;
  const char* name;
};
const Allocator kAllocators[] = {
    {AddressOf(guest::core::routine::AllocateArray12), 12, false, "AllocateArray12"}, {AddressOf(guest::core::routine::AllocateArray24), 24, false, "AllocateArray24"},
    {AddressOf(guest::core::routine::AllocateArray16), 16, true, "AllocateArray16"},  {AddressOf(guest::core::routine::AllocateArray32), 32, true, "AllocateArray32"},
    {AddressOf(guest::core::routine::AllocateArray64), 64, true, "AllocateArray64"},  {AddressOf(guest::core::routine::AllocateArray128), 128, true, "AllocateArray128"},
};

// A heap whose arena records the requests it gets: its region covers
// [kRegion, kRegion + 1 MiB) for the heap search, and its Alloc and Free are
// fakes.
class CountedArrayTest : public testing::HeapTest {
 protected:
  // A multiple of 16, so the last hex digit of a block address in these tests is its distance from
  // a 16-byte boundary.
  static constexpr u32 kRegion = 0x60000000;

  // Only the Alloc and Free slots of the nine-entry table are filled. The region's base and
  // capacity are set before the heap is constructed over the arena; the allocators later find this
  // heap from any address in that range.
  void SetUp() override {
    const u32 vtable = env.Alloc(4 * 9);
    g.Write<u32>(vtable + 4 * kArenaSlotAlloc, alloc.address());
    g.Write<u32>(vtable + 4 * kArenaSlotFree, free.address());
    arena = env.Alloc(sizeof(HeapArena));
    HeapArena& a = g.At<HeapArena>(arena);
    a.vtable = vtable;
    a.base = kRegion;
    a.capacity = 0x100000;
    heap = env.Alloc(sizeof(Heap));
    g.Call(guest::core::routine::HeapConstruct, heap, arena, env.AddText("arrays"));
  }

  FakeFunction& alloc = env.AddFake("arena alloc");
  FakeFunction& free = env.AddFake("arena free");
  u32 arena = 0;
  u32 heap = 0;
};

TEST_F(CountedArrayTest, ArraysCarryTheirCountAndHeaderCode) {
  for (const Allocator& allocator : kAllocators) {
    // The four word positions a block can have within 16 bytes. For aligned arrays, residues 0, 4,
    // 8 and 12 put the data 16, 12, 8 and 4 bytes in, giving header codes 3, 2, 1 and 0.
    for (const u32 residue : {0u, 4u, 8u, 12u}) {
      const u32 block = kRegion + 0x1000 + residue;
      alloc.Returns(block);
      // The fake keeps its calls across iterations, so each pass compares against the number
      // recorded before it.
      const size_t calls = alloc.calls().size();
      const u32 data = g.CallAt<u32>(allocator.address, kRegion + 0x40, s32{3});
      ASSERT_EQ(alloc.calls().size(), calls + 1) << allocator.name;
      const guest::testing::FakeCall& call = alloc.calls().back();
      EXPECT_EQ(call.r[0], arena) << allocator.name;
      if (allocator.aligned) {
        // The 16 extra bytes cover the largest offset: with residue 0 the data must still move a
        // full 16 bytes to leave room for the header.
        EXPECT_EQ(call.r[1], 3 * allocator.element_size + 16) << allocator.name;
        EXPECT_EQ(call.r[2], 0u);
        EXPECT_EQ(call.r[3], 0u);
        EXPECT_EQ(call.r[4], 0u);
        EXPECT_EQ(data % 16, 0u) << allocator.name << " block " << std::hex << block;
        EXPECT_GE(data - block, 4u);
        EXPECT_LE(data - block, 16u);
        EXPECT_EQ(g.Read<u32>(data - 4), 3u | ((data - block) / 4 - 1) << 30);
      } else {
        EXPECT_EQ(call.r[1], 3 * allocator.element_size + 4) << allocator.name;
        EXPECT_EQ(call.r[2], 4u);
        EXPECT_EQ(call.r[3], guest::core::title::kArraySourceFile);
        EXPECT_EQ(call.r[4], 274u);
        EXPECT_EQ(data, block + 4) << allocator.name;
        EXPECT_EQ(g.Read<u32>(block), 3u);
      }
      EXPECT_EQ(CountedArrayCount(g, data), 3u);
      // The way back is (code + 1) * 4 bytes from the data. It also works for plain arrays,
      // because a small count leaves the top bits clear and code 0 means 4 bytes.
      EXPECT_EQ(CountedArrayBlock(g, data), block) << allocator.name;
    }
  }
  // The title's cases: 76 bytes for three 24-byte elements; two 16-byte
  // elements on a block 4 past a 16-byte boundary start 12 bytes in.
  alloc.Returns(kRegion + 0x2004);
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::core::routine::AllocateArray24), kRegion, s32{3}), kRegion + 0x2008);
  EXPECT_EQ(alloc.calls().back().r[1], 76u);
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::core::routine::AllocateArray16), kRegion, s32{2}), kRegion + 0x2010);
  // The data starts 12 bytes in, so the code is 12 / 4 - 1 = 2, and 2 << 30 joined with the count
  // 2 gives this word.
  EXPECT_EQ(g.Read<u32>(kRegion + 0x200C), 0x80000002u);
}

TEST_F(CountedArrayTest, NothingIsAllocatedForCountsThatMakeNoArray) {
  // The arena would succeed, so a zero result can only come from the count being refused.
  alloc.Returns(kRegion + 0x1000);
  for (const Allocator& allocator : kAllocators) {
    // 0x40000000 is the first positive count that reaches the header's code bits. Its byte size
    // also overflows: times 12 it is 0x300000000, whose low 32 bits are 0.
    for (const s32 count : {0, -1, INT32_MIN, 0x40000000, INT32_MAX}) {
      EXPECT_EQ(g.CallAt<u32>(allocator.address, kRegion, count), 0u) << allocator.name << " " << count;
    }
  }
  EXPECT_TRUE(alloc.calls().empty());
}

TEST_F(CountedArrayTest, FailuresLeaveNoHeader) {
  for (const Allocator& allocator : kAllocators) {
    alloc.Returns(0);
    EXPECT_EQ(g.CallAt<u32>(allocator.address, kRegion, s32{4}), 0u) << "the arena is full, " << allocator.name;
    // The arena can serve requests again, so the next zero must come from the heap search, which
    // fails before any request is made.
    alloc.Returns(kRegion + 0x1000);
    const size_t calls = alloc.calls().size();
    EXPECT_EQ(g.CallAt<u32>(allocator.address, 0x40000000u, s32{4}), 0u) << "no heap holds the address";
    EXPECT_EQ(alloc.calls().size(), calls);
  }
  // A plain header written through a null block would land at address 0, and one written just
  // before a null data pointer at 0xFFFFFFFC.
  EXPECT_EQ(g.Read<u32>(0), 0u);
  EXPECT_EQ(g.Read<u32>(0xFFFFFFFC), 0u);
}

TEST_F(CountedArrayTest, FreeCountedArrayReleasesTheBlockAndClearsTheSlot) {
  const u32 slot = env.Alloc(4);
  g.Call(guest::core::routine::FreeCountedArray, slot);
  EXPECT_TRUE(free.calls().empty()) << "an empty slot frees nothing";
  EXPECT_EQ(g.Read<u32>(slot), 0u);

  g.Write<u32>(slot, kRegion + 0x104);
  g.Call(guest::core::routine::FreeCountedArray, slot);
  ASSERT_EQ(free.calls().size(), 1u);
  EXPECT_EQ(free.calls()[0].r[0], arena);
  // The data pointer is 4 bytes past this address, the distance that header code 0 stands for.
  EXPECT_EQ(free.calls()[0].r[1], kRegion + 0x100);
  EXPECT_EQ(g.Read<u32>(slot), 0u);
}

TEST_F(CountedArrayTest, TraceHelpersReadTheMaskedCountAndChangeNothing) {
  FakeFunction& hook = env.FakeAt(AddressOf(guest::script::routine::EmptyHook), "trace hook");
  const u32 slot = env.Alloc(4);
  const u32 block = env.Alloc(4 + 5 * 16);
  const u32 data = block + 4;
  // Count 5 with code 3 on top. A helper that forgot to mask the word would walk far beyond the
  // five elements.
  g.Write<u32>(block, 0xC0000005);
  for (u32 i = 0; i < 5 * 4; ++i) g.Write<u32>(data + 4 * i, 100 + i);
  g.Write<u32>(slot, data);
  std::vector<u8> before(base + block, base + block + 4 + 5 * 16);

  g.Call(guest::core::routine::DebugTraceArray, slot, 7u);
  ASSERT_EQ(hook.calls().size(), 6u);
  EXPECT_EQ(hook.calls()[0].r[0], 7u);
  EXPECT_EQ(hook.calls()[0].r[1], 5u) << "the count without the header code";
  // This helper steps by words, so it reports the first five words, 100 to 104, although the
  // buffer holds twenty.
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(hook.calls()[1 + i].r[1], 100 + i);

  g.Call(guest::core::routine::DebugTraceArray16, slot, 7u);
  ASSERT_EQ(hook.calls().size(), 12u);
  EXPECT_EQ(hook.calls()[6].r[1], 5u);
  for (u32 i = 0; i < 5; ++i) {
    EXPECT_EQ(hook.calls()[7 + i].r[1], 3u);
    // The 16-byte variant passes the address of each element instead of its value.
    EXPECT_EQ(hook.calls()[7 + i].r[2], data + 16 * i);
  }
  EXPECT_EQ(std::vector<u8>(base + block, base + block + 4 + 5 * 16), before);
  EXPECT_EQ(g.Read<u32>(slot), data);

  g.Write<u32>(slot, 0);
  g.Call(guest::core::routine::DebugTraceArray, slot, 7u);
  EXPECT_EQ(hook.calls().back().r[1], 0u) << "a null array has no elements";
}

TEST_F(CountedArrayTest, ConstructArrayElementsCallsTheConstructorForEachElement) {
  FakeFunction& constructor = env.AddFake("constructor");
  const u32 array = env.Alloc(3 * 20);
  g.Call(guest::core::routine::ConstructArrayElements, array, s32{20}, s32{3}, constructor.address());
  ASSERT_EQ(constructor.calls().size(), 3u);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(constructor.calls()[i].r[0], array + 20 * i);
  // Counts of zero or less must not enter the loop; the total stays at the three calls made above.
  for (const s32 count : {0, -2}) g.Call(guest::core::routine::ConstructArrayElements, array, s32{20}, count, constructor.address());
  EXPECT_EQ(constructor.calls().size(), 3u);
}

using CountedArrayInHeapTest = testing::HeapTest;

TEST_F(CountedArrayInHeapTest, PlainArraysLiveInTheHeapOfTheirOwner) {
  // Two heaps exist so that the result shows the array follows the owner's address rather than
  // landing in whichever heap comes first.
  const u32 first = world.NewBinnedHeap(0x2000);
  const u32 second = world.NewBinnedHeap(0x2000);
  const u32 owner = world.Alloc(world.ArenaOf(second), 32);
  const u32 slot = owner;  // the owner keeps the array in its first word
  const u32 data = g.Call(guest::core::routine::AllocateArray12, owner, s32{10});
  ASSERT_NE(data, 0u);
  g.Write<u32>(slot, data);
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::core::routine::FindHeapForPointer), data), second);
  EXPECT_EQ(CountedArrayCount(g, data), 10u);
  EXPECT_EQ(world.Blocks(world.ArenaOf(first)).size(), 1u);

  // The slot lies inside the owner, so the array has to be freed before the owner's block is.
  g.Call(guest::core::routine::FreeCountedArray, slot);
  EXPECT_EQ(g.Read<u32>(slot), 0u);
  world.Free(world.ArenaOf(second), owner);
  EXPECT_EQ(world.Blocks(world.ArenaOf(second)).size(), 1u) << "everything went back";
  EXPECT_EQ(world.Check(world.ArenaOf(second)), "");
}

}  // namespace
}  // namespace corvale::guest::core
