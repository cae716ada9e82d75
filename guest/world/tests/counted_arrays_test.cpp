/*
 * Checks counted arrays, whose element count sits in the word before the data and whose owner
 * holds them through a slot. Allocation, resize, assignment and release run in a real binned heap
 * whose Alloc entry is wrapped, so that requests can be compared and failures forced, and counting
 * live blocks shows what was given back. The array walks run with fake hooks that log what they
 * receive and shrink the array on the way. Growable holders, which keep block, count and capacity
 * in three words, are checked last with a replaced aligned allocator. In the heap tests the slot's
 * own block stays live, so an emptied slot leaves a count of one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/testing/heap_world.h"
#include "guest/platform/platform_calls.h"
#include "guest/platform/typed_arrays.h"
#include "guest/world/counted_array_release.h"
#include "guest/world/counted_arrays.h"
#include "guest/world/world.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {
namespace {

// What one call of the arena's Alloc asked for, taken from r4 to r7.
struct Request {
  u32 size;
  s32 alignment;
  u32 text;
  s32 line;
};

// Arrays in a binned heap whose arena's Alloc is watched and can be made to
// fail.
class CountedArrayTest : public core::testing::HeapTest {
 protected:
  // Gives the arena a private copy of its virtual table with Alloc replaced. The other copied
  // slots keep their original targets, so what the arena does through them is unchanged.
  void SetUp() override {
    heap = world.NewBinnedHeap(0x10000);
    arena = world.ArenaOf(heap);
    const u32 table = env.Alloc(64);
    const u32 original = g.Read<u32>(arena);
    for (u32 i = 0; i < 12; ++i) g.Write<u32>(table + 4 * i, g.Read<u32>(original + 4 * i));
    guest::testing::FakeFunction& alloc = env.AddFake("watched alloc");
    alloc.Does([this](PPCContext& c, u8* b) {
      // Recorded before the failure check, so a refused request is listed too. An empty list
      // therefore means that Alloc was not called at all.
      requests.push_back({c.r4.u32, c.r5.s32, c.r6.u32, c.r7.s32});
      if (fail) {
        c.r3.u64 = 0;
        return;
      }
      // Calls the real routine by its own address. Going through the arena's table would land in
      // this fake again.
      last_block = Guest(c, b).Call(guest::core::routine::BinnedArenaAlloc, c.r3.u32, c.r4.u32, c.r5.s32, c.r6.u32,
                                         c.r7.s32);
      c.r3.u64 = last_block;
    });
    g.Write<u32>(table + 4 * core::kArenaSlotAlloc, alloc.address());
    g.Write<u32>(arena, table);
    // The slot lies inside the arena on purpose: allocators receive an address and a count but no
    // heap, and with this address their requests arrive at the watched arena.
    slot = world.Alloc(arena, 16);
    // Resizes read the old array from the slot, so it has to start as null.
    g.Write<u32>(slot, 0);
  }

  // The heap's block list contains free blocks as well, which are left out here.
  size_t LiveBlocks() {
    size_t n = 0;
    for (const core::testing::BlockInfo& b : world.Blocks(arena)) n += b.free ? 0 : 1;
    return n;
  }
  // Returns a copy, so the bytes can still be compared after the guest memory has changed or been
  // freed.
  std::vector<u8> Bytes(u32 address, u32 size) { return {g.Host(address), g.Host(address) + size}; }
  // Byte i is seed + 3i, modulo 256: seed 0xA1 gives A1, A4, A7. The values do not repeat within
  // 256 bytes, so a shifted copy of an element shows up. The memory comes from the environment and
  // not the arena, so it does not count as a live block.
  u32 Pattern(u32 size, u8 seed) {
    const u32 at = env.Alloc(size);
    for (u32 i = 0; i < size; ++i) g.Write<u8>(at + i, static_cast<u8>(seed + 3 * i));
    return at;
  }

  // last_block is the address the arena returned, before any header is skipped. A forced failure
  // leaves it as it was.
  u32 heap = 0, arena = 0, slot = 0, last_block = 0;
  // While set, Alloc answers 0. Tests clear it right after the call under test, since their
  // helpers allocate through the same arena.
  bool fail = false;
  std::vector<Request> requests;
};

using Allocator = std::function<u32(Guest&, u32 anchor, s32 count)>;
// Wraps a guest routine so that it can stand in the same table as the host functions.
Allocator At(u32 address) {
  return [address](Guest& g, u32 anchor, s32 count) { return g.CallAt<u32>(address, anchor, count); };
}

// `padded` arrays reserve 16 bytes ahead of the elements instead of 4 and return data on a 16-byte
// boundary. `tagged` allocators pass a source text and a line with the request; the others pass
// zero for both.
struct Shape {
  const char* name;
  Allocator allocate;
  u32 element;
  bool padded;
  s32 alignment;
  bool tagged;
};

// Element size alone does not fix the request: the two allocators for 16-byte elements ask for
// alignment 2 and 4. The last three entries are host functions, the others guest addresses.
std::vector<Shape> Shapes() {
  return {
      {"AllocateArray48", At(AddressOf(guest::world::routine::AllocateArray48)), 48, true, 0, false},
      {"AllocateArray6", At(AddressOf(guest::world::routine::AllocateArray6)), 6, false, 2, true},
      {"AllocateArray16A2", At(AddressOf(guest::world::routine::AllocateArray16A2)), 16, false, 2, true},
      {"AllocateArray14", At(AddressOf(guest::world::routine::AllocateArray14)), 14, false, 2, true},
      {"AllocateArray8", At(AddressOf(guest::platform::routine::NewPairArrayB)), 8, false, 2, true},
      {"AllocateArray4", At(AddressOf(guest::platform::routine::NewWordArrayC)), 4, false, 2, true},
      {"AllocateArray160", At(AddressOf(guest::platform::routine::NewArrayOf160)), 160, true, 0, false},
      {"AllocateArray240", At(AddressOf(guest::platform::routine::NewArrayOf240)), 240, true, 0, false},
      {"AllocateArray1", At(AddressOf(guest::world::routine::AllocateByteArray)), 1, false, 1, true},
      {"AllocateArray2", At(AddressOf(guest::world::routine::NewU16Array)), 2, false, 2, true},
      {"AllocateArray16Packed", At(AddressOf(guest::world::routine::AllocatePackedArray16)), 16, false, 4, true},
      {"AllocateArray40", At(AddressOf(guest::world::routine::NewRawArray40)), 40, false, 4, true},
      {"AllocateArray112", At(AddressOf(guest::world::routine::AllocateArray112)), 112, true, 0, false},
      {"AllocateArray288", At(AddressOf(guest::world::routine::AllocateArray288)), 288, true, 0, false},
      {"NewArrayOf52", platform::NewArrayOf52, 52, false, 4, true},
      {"NewArrayOf92", platform::NewArrayOf92, 92, false, 4, true},
      {"NewPointerArray", NewPointerArray, 4, false, 4, true},
  };
}

TEST_F(CountedArrayTest, AllocatorsRequestTheirShapeAndAreFreedWhole) {
  for (const Shape& s : Shapes()) {
    SCOPED_TRACE(s.name);
    requests.clear();
    // The count is signed, so both zero and a negative value have to be turned away before a size
    // is computed.
    EXPECT_EQ(s.allocate(g, slot, 0), 0u);
    EXPECT_EQ(s.allocate(g, slot, -1), 0u);
    EXPECT_TRUE(requests.empty()) << "nothing is asked for a count of 0 or less";
    const u32 data = s.allocate(g, slot, 3);
    ASSERT_NE(data, 0u);
    ASSERT_EQ(requests.size(), 1u);
    // For three elements, 48-byte ones ask for 3 x 48 + 16 = 160 bytes and 6-byte ones for 3 x 6 +
    // 4 = 22.
    EXPECT_EQ(requests[0].size, 3 * s.element + (s.padded ? 16 : 4));
    EXPECT_EQ(requests[0].alignment, s.alignment);
    EXPECT_EQ(requests[0].text, s.tagged ? guest::core::title::kArraySourceFile : 0u);
    EXPECT_EQ(requests[0].line, s.tagged ? 274 : 0);
    // The count shares its word with other bits, so it has to be masked before the comparison.
    const u32 word = g.Read<u32>(data - 4);
    EXPECT_EQ(word & core::kArrayCountMask, 3u);
    // The block must be recoverable from the data address alone, because a release is given
    // nothing but the slot.
    EXPECT_EQ(core::CountedArrayBlock(g, data), last_block);
    if (s.padded) {
      EXPECT_EQ(data % 16, 0u);
    } else {
      // Without padding the count word is the first word of the block.
      EXPECT_EQ(data, last_block + 4);
    }
    g.Write<u32>(slot, data);
    // The release has to match the layout. With padding the start of the block is not simply 4
    // bytes before the data, so those arrays go through the aligned routine.
    g.CallAt(s.padded ? AddressOf(guest::world::routine::FreeAlignedCountedArray) : AddressOf(guest::core::routine::FreeCountedArray), slot);
    EXPECT_EQ(g.Read<u32>(slot), 0u);
    EXPECT_EQ(LiveBlocks(), 1u) << "only the slot's block is left";
    EXPECT_EQ(world.Check(arena), "");
  }
}

// A count whose request would pass 32 bits (or that the count word cannot
// hold) allocates nothing and answers 0.
TEST_F(CountedArrayTest, CountsPastThirtyTwoBitsAreRefusedWithoutAllocating) {
  // 48 x 0x05555556 is 0x100000020, which would wrap to a request of 32 bytes. The pointer case
  // fits as a product, 0xFFFFFFFC, and passes 32 bits with the 4-byte header. The byte case needs
  // just 0x40000004 bytes, but its count does not fit in the count word.
  const std::pair<const char*, std::function<u32()>> cases[] = {
      {"48 x 0x05555556", [&] { return g.Call(guest::world::routine::AllocateArray48, slot, s32{0x05555556}); }},
      {"6 x 0x2AAAAAAB", [&] { return g.Call(guest::world::routine::AllocateArray6, slot, s32{0x2AAAAAAB}); }},
      {"8 x 0x20000000", [&] { return g.Call(guest::platform::routine::NewPairArrayB, slot, s32{0x20000000}); }},
      {"160 x 0x1999999A", [&] { return g.Call(guest::platform::routine::NewArrayOf160, slot, s32{0x1999999A}); }},
      {"1 x 0x40000000", [&] { return g.Call(guest::world::routine::AllocateByteArray, slot, s32{0x40000000}); }},
      {"pointer x 0x3FFFFFFF", [&] { return NewPointerArray(g, slot, 0x3FFFFFFF); }},
      {"core pointer array x 0x3FFFFFFF",
       [&] { return g.Call(guest::platform::routine::NewWordArrayB, slot, 0x3FFFFFFFu); }},
      {"resize of 4-byte elements to 0x40000000",
       [&] { return g.Call(guest::world::routine::ResizeArray4, slot, s32{0x40000000}, slot); }},
  };
  for (const auto& [what, call] : cases) {
    requests.clear();
    EXPECT_EQ(call(), 0u) << what;
    EXPECT_TRUE(requests.empty()) << what;
  }
  // The refused resize must also leave the slot alone.
  EXPECT_EQ(g.Read<u32>(slot), 0u);
  EXPECT_EQ(LiveBlocks(), 1u);
}

// One resize routine with its element size. `resize` answers 1 on success and 0 on failure,
// whether it runs guest or host code.
struct Resize {
  const char* name;
  std::function<u32(Guest&, u32 slot, s32 count, u32 fill)> resize;
  u32 element;
  // Half-open ranges from first to second. For 48-byte elements bytes 4 to 15 are not carried, so
  // the test does not compare them.
  std::vector<std::pair<u32, u32>> copied;  // byte ranges the copy rule carries
};

// Turns a host function's bool into the 1 or 0 that the guest routines answer. The function is a
// template argument, so the instance converts to the common signature without a capture.
template <bool (*F)(Guest&, u32, s32, u32)>
u32 Host(Guest& g, u32 slot, s32 count, u32 fill) {
  return F(g, slot, count, fill) ? 1 : 0;
}
std::function<u32(Guest&, u32, s32, u32)> ResizeAt(u32 address) {
  return [address](Guest& g, u32 slot, s32 count, u32 fill) { return g.CallAt<u32>(address, slot, count, fill); };
}

// Grow, same count, failing grow, shrink and clear, for every element type:
// the kept elements and the fill come through the copy rule, the old array
// goes back to the heap, a failure keeps the old array.
TEST_F(CountedArrayTest, ResizesGrowShrinkAndKeepTheOldArrayOnFailure) {
  // The 160- and 240-byte elements are copied through assign routines of their own. Plain byte
  // copies replace them here, with the destination in r3 and the source in r4.
  for (const u32 address : {AddressOf(guest::platform::routine::VectorRecordAAssign), AddressOf(guest::platform::routine::VectorRecordBAssign)}) {
    const u32 size = address == AddressOf(guest::platform::routine::VectorRecordAAssign) ? 160 : 240;
    env.FakeAt(address).Does([size](PPCContext& c, u8* b) { std::memmove(b + c.r3.u32, b + c.r4.u32, size); });
  }
  const Resize resizes[] = {
      {"ResizeArray64", ResizeAt(AddressOf(guest::world::routine::ResizeArray64)), 64, {{0, 64}}},
      {"ResizeArray160", ResizeAt(AddressOf(guest::world::routine::ResizeArray160)), 160, {{0, 160}}},
      {"ResizeArray240", ResizeAt(AddressOf(guest::world::routine::ResizeArray240)), 240, {{0, 240}}},
      {"ResizeArray16", ResizeAt(AddressOf(guest::world::routine::ResizeArray16)), 16, {{0, 16}}},
      {"ResizeArray4", ResizeAt(AddressOf(guest::world::routine::ResizeArray4)), 4, {{0, 4}}},
      {"SetCount52", Host<SetCount52>, 52, {{0, 52}}},
      {"SetCount48", Host<SetCount48>, 48, {{0, 4}, {16, 48}}},
      {"SetCount32", Host<SetCount32>, 32, {{0, 32}}},
      {"PointerArraySetCount", Host<PointerArraySetCount>, 4, {{0, 4}}},
      {"SetCount128", Host<SetCount128>, 128, {{0, 4}, {16, 120}}},
      {"SetCount24", Host<SetCount24>, 24, {{0, 24}}},
      {"SetCount14", Host<SetCount14>, 14, {{0, 14}}},
      {"SetCount8", Host<SetCount8>, 8, {{0, 8}}},
      {"SetCount92", Host<SetCount92>, 92, {{0, 92}}},
  };
  for (const Resize& r : resizes) {
    SCOPED_TRACE(r.name);
    const u32 e = r.element;
    // The two fills start from different seeds, so it can be told which resize filled an element.
    const u32 fill_a = Pattern(e, 0xA1);
    const u32 fill_b = Pattern(e, 0x51);
    // Compares one element over the carried ranges; bytes outside them are free to differ.
    auto expect_element = [&](u32 data, u32 i, const std::vector<u8>& want, const char* what) {
      for (const auto& [from, to] : r.copied) {
        EXPECT_EQ(Bytes(data + e * i + from, to - from), std::vector<u8>(want.begin() + from, want.begin() + to))
            << what << " element " << i;
      }
    };
    // The first resize starts from a null slot, so it also covers creating an array.
    ASSERT_EQ(r.resize(g, slot, 2, fill_a), 1u);
    const u32 first = g.Read<u32>(slot);
    ASSERT_NE(first, 0u);
    expect_element(first, 0, Bytes(fill_a, e), "filled");
    std::vector<std::vector<u8>> kept;
    for (u32 i = 0; i < 2; ++i) kept.push_back(Bytes(Pattern(e, static_cast<u8>(0x10 + 0x40 * i)), e));
    // Writes the elements directly, without the copy rule, so both differ from the fill before the
    // grow has to preserve them.
    for (u32 i = 0; i < 2; ++i) std::memcpy(g.Host(first + e * i), kept[i].data(), e);

    ASSERT_EQ(r.resize(g, slot, 4, fill_b), 1u);
    const u32 grown = g.Read<u32>(slot);
    // The old array is still allocated while the new one is requested, so the two addresses cannot
    // be equal.
    EXPECT_NE(grown, first);
    EXPECT_EQ(core::CountedArrayCount(g, grown), 4u);
    expect_element(grown, 0, kept[0], "kept");
    expect_element(grown, 1, kept[1], "kept");
    expect_element(grown, 2, Bytes(fill_b, e), "fill");
    expect_element(grown, 3, Bytes(fill_b, e), "fill");
    // The two blocks are the slot's own and the grown array.
    EXPECT_EQ(LiveBlocks(), 2u) << "the old array went back";

    requests.clear();
    EXPECT_EQ(r.resize(g, slot, 4, fill_a), 1u);
    EXPECT_EQ(g.Read<u32>(slot), grown);
    EXPECT_TRUE(requests.empty()) << "the same count allocates nothing";

    fail = true;
    // Success is reported through the return value; with a 0 the slot must still name the old
    // array with its elements intact.
    EXPECT_EQ(r.resize(g, slot, 5, fill_a), 0u);
    fail = false;
    EXPECT_EQ(g.Read<u32>(slot), grown);
    expect_element(grown, 1, kept[1], "after a failed grow");

    ASSERT_EQ(r.resize(g, slot, 1, fill_a), 1u);
    // The slot is read again because a shrink may put the array elsewhere.
    EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(slot)), 1u);
    expect_element(g.Read<u32>(slot), 0, kept[0], "shrunk");

    // A count of zero succeeds and leaves a null slot rather than an empty array. The next type in
    // the loop relies on starting from that.
    EXPECT_EQ(r.resize(g, slot, 0, fill_a), 1u);
    EXPECT_EQ(g.Read<u32>(slot), 0u);
    EXPECT_EQ(LiveBlocks(), 1u);
    EXPECT_EQ(world.Check(arena), "");
  }
}

// The release of a 92-byte array (the routine the effect definitions call
// for their record arrays) destroys each element in place through the
// platform front end's element destroy, then frees the array and clears the
// slot.
TEST_F(CountedArrayTest, The92ByteReleaseDestroysEachElementInPlace) {
  // The fake keeps the real destroy away from these elements, whose word at +56 is mere pattern
  // data and not a block address.
  guest::testing::FakeFunction& destroy =
      env.FakeAt(AddressOf(guest::platform::routine::ReleaseBlock56), "Element92::Destroy");
  ASSERT_TRUE(SetCount92(g, slot, 3, Pattern(92, 0x11)));
  const u32 data = g.Read<u32>(slot);
  g.Call(guest::world::routine::ReleaseListMember, slot);
  ASSERT_EQ(destroy.calls().size(), 3u);
  // Elements are destroyed in ascending order, at offsets 0, 92 and 184.
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(static_cast<u32>(destroy.calls()[i].r[0]), data + 92 * i) << i;
  EXPECT_EQ(g.Read<u32>(slot), 0u);
  EXPECT_EQ(LiveBlocks(), 1u);
}

// Its elements are loaded vertex buffers: each one's data block (+56) goes
// back to the heap that holds it, and an element without one frees nothing.
TEST_F(CountedArrayTest, The92ByteReleaseGivesBackEachElementsDataBlock) {
  ASSERT_TRUE(SetCount92(g, slot, 3, Pattern(92, 0x11)));
  const u32 data = g.Read<u32>(slot);
  // Replaces the pattern's word at +56 before the real destroy can read it. Elements 0 and 2 get a
  // block, element 1 gets null.
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(data + 92 * i + 56, i == 1 ? 0 : world.Alloc(arena, 32));
  // The slot, the array and two data blocks.
  EXPECT_EQ(LiveBlocks(), 4u);
  g.Call(guest::world::routine::ReleaseListMember, slot);
  EXPECT_EQ(g.Read<u32>(slot), 0u);
  EXPECT_EQ(LiveBlocks(), 1u) << "the array and both data blocks are gone";
  EXPECT_EQ(world.Check(arena), "");
}

// Entries own the objects they point to, so dropping an entry frees its object. The order matters:
// the new array has to be obtained before any object is freed, or a failed shrink could not leave
// everything in place.
TEST_F(CountedArrayTest, OwnedObjectArraysFreeTheObjectsTheyDropAndKeepAllOnFailure) {
  g.Call(guest::world::routine::ResizeOwnedObjectArray, slot, s32{3});
  u32 data = g.Read<u32>(slot);
  ASSERT_NE(data, 0u);
  u32 objects[3];
  for (u32 i = 0; i < 3; ++i) {
    objects[i] = world.Alloc(arena, 32);
    // New entries start as null, so a later release finds no object in an entry that was not
    // filled.
    EXPECT_EQ(g.Read<u32>(data + 4 * i), 0u);
    g.Write<u32>(data + 4 * i, objects[i]);
  }
  EXPECT_EQ(LiveBlocks(), 5u);

  fail = true;
  // Shrinking needs a new array too, so it can fail just as growing can.
  g.Call(guest::world::routine::ResizeOwnedObjectArray, slot, s32{1});
  fail = false;
  EXPECT_EQ(g.Read<u32>(slot), data) << "no new array: nothing changes";
  EXPECT_EQ(LiveBlocks(), 5u) << "no object is freed";

  requests.clear();
  g.Call(guest::world::routine::ResizeOwnedObjectArray, slot, s32{3});
  EXPECT_TRUE(requests.empty());

  // Entries 1 and 2 are dropped with their objects, which takes the live blocks from 5 to 3.
  g.Call(guest::world::routine::ResizeOwnedObjectArray, slot, s32{1});
  data = g.Read<u32>(slot);
  EXPECT_EQ(g.Read<u32>(data), objects[0]);
  EXPECT_EQ(LiveBlocks(), 3u) << "slot, array and the first object";
  g.Call(guest::world::routine::ResizeOwnedObjectArray, slot, s32{0});
  EXPECT_EQ(g.Read<u32>(slot), 0u);
  EXPECT_EQ(LiveBlocks(), 1u) << "the last object went with the array";
  EXPECT_EQ(world.Check(arena), "");
}

TEST_F(CountedArrayTest, FreeObjectArraySkipsEmptySlots) {
  const u32 data = NewPointerArray(g, slot, 3);
  g.Write<u32>(data, world.Alloc(arena, 32));
  // Entries 0 and 2 own a block; entry 1 is not written, so the release meets an empty entry
  // between two filled ones.
  g.Write<u32>(data + 8, world.Alloc(arena, 32));
  g.Write<u32>(slot, data);
  g.Call(guest::world::routine::FreeObjectArray, slot);
  EXPECT_EQ(g.Read<u32>(slot), 0u);
  EXPECT_EQ(LiveBlocks(), 1u);
  EXPECT_EQ(world.Check(arena), "");
}

TEST_F(CountedArrayTest, AssignArray8CopiesInPlaceOrReplacesOnlyWhenItCan) {
  // A second slot in the same arena, which is why two blocks remain at the end of this test.
  const u32 source = world.Alloc(arena, 8);
  g.Write<u32>(source, 0);
  ASSERT_TRUE(SetCount8(g, source, 3, Pattern(8, 1)));
  // Gives the 24 bytes distinct values, so the copy is compared with more than a repeated fill.
  for (u32 i = 0; i < 24; ++i) g.Write<u8>(g.Read<u32>(source) + i, static_cast<u8>(100 + i));
  ASSERT_TRUE(SetCount8(g, slot, 3, Pattern(8, 7)));
  const u32 same = g.Read<u32>(slot);

  requests.clear();
  // The routine answers the destination slot.
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::world::routine::AssignArray8), slot, source), slot);
  EXPECT_EQ(g.Read<u32>(slot), same) << "equal lengths copy in place";
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(Bytes(same, 24), Bytes(g.Read<u32>(source), 24));

  ASSERT_TRUE(SetCount8(g, source, 5, Pattern(8, 9)));
  // Set after the source has grown, because SetCount8 allocates from the same arena and would fail
  // as well.
  fail = true;
  // The answer is the destination even when nothing was copied, so a caller cannot tell failure
  // from it.
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::world::routine::AssignArray8), slot, source), slot);
  fail = false;
  EXPECT_EQ(g.Read<u32>(slot), same) << "no new array: the destination stays";
  EXPECT_EQ(core::CountedArrayCount(g, same), 3u);

  g.Call(guest::world::routine::AssignArray8, slot, source);
  EXPECT_EQ(core::CountedArrayCount(g, g.Read<u32>(slot)), 5u);
  EXPECT_EQ(Bytes(g.Read<u32>(slot), 40), Bytes(g.Read<u32>(source), 40));
  // Assigning an empty source releases the destination's array and leaves its slot null.
  ASSERT_TRUE(SetCount8(g, source, 0, 0));
  g.Call(guest::world::routine::AssignArray8, slot, source);
  EXPECT_EQ(g.Read<u32>(slot), 0u);
  EXPECT_EQ(LiveBlocks(), 2u) << "the two slots";
}

// The visitors hand the count to the trace hook, then each element (the
// count read again before each) to their element routine.
TEST_F(CountedArrayTest, VisitorsAndTheWriterReadTheCountBeforeEachElement) {
  // One list for hook and element calls, so their relative order is checked as well.
  std::vector<std::string> journal;
  env.FakeAt(address::kEmptyHook).Does([&](PPCContext& c, u8*) {
    journal.push_back("hook " + std::to_string(c.r4.u32));
  });
  const u32 data = NewPointerArray(g, slot, 12);  // 48 bytes: room for the widest element below
  // Relabels the 12-word array as three elements by overwriting its count word. The element
  // routines are fakes, so the same data serves the 8-, 12- and 32-byte walks.
  g.Write<u32>(data - 4, 3);
  g.Write<u32>(slot, data);
  // Makes a fake that logs the element's offset from the array's start and the second argument,
  // which should be the 77 passed in.
  auto element = [&](const char* name) {
    return [&, name](PPCContext& c, u8*) {
      journal.push_back(std::string(name) + " +" + std::to_string(c.r3.u32 - g.Read<u32>(slot)) + " " +
                        std::to_string(c.r4.u32));
      // The second journal line belongs to element 0. The count falls to 2 there, so element 1 is
      // still visited and element 2 is not; a count read once up front would give a third visit.
      if (journal.size() == 2) g.Write<u32>(data - 4, 2);  // the array shrinks under the walk
    };
  };
  env.FakeAt(AddressOf(guest::math::routine::VisitVec3)).Does(element("e12"));
  env.FakeAt(AddressOf(guest::objects::routine::BytePairFloatTrace)).Does(element("e8"));
  env.FakeAt(AddressOf(guest::objects::routine::Vec3AndScalarWrite)).Does(element("e32"));
  // The writer sends its count through the bit stream instead of the hook, so its journal starts
  // with a different line.
  env.FakeAt(AddressOf(guest::core::routine::BitStreamWriteS32)).Does([&](PPCContext& c, u8*) {
    journal.push_back("count " + std::to_string(c.r4.u32) + " " + std::to_string(c.r5.u32) + " " +
                      std::to_string(c.r6.u32));
  });
  const std::pair<u32, std::vector<std::string>> cases[] = {
      {AddressOf(guest::world::routine::VisitArray12), {"hook 3", "e12 +0 77", "e12 +12 77"}},
      {AddressOf(guest::world::routine::VisitArray8), {"hook 3", "e8 +0 77", "e8 +8 77"}},
      {AddressOf(guest::world::routine::WriteArray32), {"count 3 32 1", "e32 +0 77", "e32 +32 77"}},
  };
  for (const auto& [routine, want] : cases) {
    journal.clear();
    // The walk before left the count at 2, so it is set back to 3 for each routine.
    g.Write<u32>(data - 4, 3);
    g.CallAt(routine, slot, 77u);
    EXPECT_EQ(journal, want) << std::hex << routine;
  }
}

// The pair array's sized step reads nothing: the count, then both words of
// each element (the count read again before each), go to the trace hook.
TEST_F(CountedArrayTest, ThePairArraysSizedStepTracesTheCountAndBothWordsOfEachElement) {
  std::vector<u32> traced;
  const u32 data = NewPointerArray(g, slot, 6);
  env.FakeAt(address::kEmptyHook).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, 77u) << "the reader comes first";
    traced.push_back(c.r4.u32);
    // Three entries are the count and both words of pair 0, so the shrink takes effect before pair
    // 1 is checked against it.
    if (traced.size() == 3) g.Write<u32>(data - 4, 2);  // the array shrinks under the walk
  });
  for (u32 w = 0; w < 6; ++w) g.Write<u32>(data + 4 * w, 0x100 + w);
  // The array was made for 6 words; as pairs of 8 bytes it holds 3 elements.
  g.Write<u32>(data - 4, 3);
  g.Write<u32>(slot, data);
  env.Call(AddressOf(guest::world::routine::TracePairArray), slot, 77u);
  // Pairs 0 and 1 are traced in full; words 0x104 and 0x105 belong to pair 2, which the shrunken
  // count cuts off.
  EXPECT_EQ(traced, (std::vector<u32>{3, 0x100, 0x101, 0x102, 0x103}));

  traced.clear();
  g.Write<u32>(slot, 0);
  env.Call(AddressOf(guest::world::routine::TracePairArray), slot, 77u);
  EXPECT_EQ(traced, std::vector<u32>{0}) << "no array: a count of 0 and nothing else";
}

// The 14-byte array's sized step reads nothing: the count, then each
// element's fields (the half-word at +0, those at +2 and +4 shifted down by
// 4, the bytes +6 to +12) go to the trace hook, the count read again before
// each element.
TEST_F(CountedArrayTest, TheFourteenByteArraysSizedStepTracesEachElementsFields) {
  std::vector<u32> traced;
  // Built by hand outside the arena: a count word followed by three elements without padding.
  // Nothing in this test frees it.
  const u32 block = env.Alloc(4 + 3 * 14);
  const u32 data = block + 4;
  for (u32 b = 0; b < 3 * 14; ++b) g.Write<u8>(data + b, static_cast<u8>(0x10 + b));
  g.Write<u32>(block, 3);
  env.FakeAt(address::kEmptyHook).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, 77u) << "the reader comes first";
    traced.push_back(c.r4.u32);
    // The count, the ten fields of element 0 and the first field of element 1. The count drops in
    // the middle of element 1, which must still be traced to its end, while element 2 is left out.
    if (traced.size() == 1 + 10 + 1) g.Write<u32>(block, 2);  // the array shrinks under the walk
  });
  g.Write<u32>(slot, data);
  env.Call(AddressOf(guest::world::routine::TraceArray14), slot, 77u);
  std::vector<u32> want = {3};
  // Three half-words and seven bytes make ten values per element. The byte at +13 is not traced,
  // so the list ends with 1 + 2 x 10 = 21 values.
  for (u32 e = 0; e < 2; ++e) {
    const u32 at = data + 14 * e;
    want.push_back(g.Read<u16>(at));
    want.push_back(g.Read<u16>(at + 2) >> 4);
    want.push_back(g.Read<u16>(at + 4) >> 4);
    for (u32 b = 6; b <= 12; ++b) want.push_back(g.Read<u8>(at + b));
  }
  EXPECT_EQ(traced, want);
}

// A holder keeps its block at +0, the count at +4 and the capacity in elements at +8. Capacity
// grows in steps of six for every four elements begun, and a smaller count leaves block and
// capacity as they are.
TEST_F(CountedArrayTest, HoldersGrowByTheirRuleAndShrinkByTheCountOnly) {
  std::vector<u32> allocations;
  env.FakeAt(AddressOf(guest::console::routine::AlignedAlloc)).Does([&](PPCContext& c, u8*) {
    allocations.push_back(c.r3.u32);
    // Blocks come from the environment rather than the arena, so the test follows them through
    // this list and the recorded frees instead of LiveBlocks.
    c.r3.u64 = fail ? 0 : env.Alloc(c.r3.u32, c.r4.u32);
  });
  const u32 holder = env.Alloc(12);
  const u32 fill = env.Alloc(4);
  g.Write<u32>(fill, 0xF111);
  ResizeHolderWord(g, holder, 3, fill);
  const u32 block = g.Read<u32>(holder);
  EXPECT_EQ(allocations, std::vector<u32>{24}) << "6 x ceil(3 / 4) words";
  EXPECT_EQ(g.Read<u32>(holder + 8), 6u);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<u32>(block + 4 * i), 0xF111u);
  g.Write<u32>(block, 0xAAAA);
  g.Write<u32>(block + 16, 0xBEEF);  // past the count: not rewritten by a grow within capacity
  g.Write<u32>(fill, 0xF222);
  // Five words fit the capacity of 6, so the block stays. Words 0 to 2 keep their values, and 3
  // and 4 take the new fill.
  ResizeHolderWord(g, holder, 5, fill);
  EXPECT_EQ(g.Read<u32>(holder), block);
  EXPECT_EQ(g.Read<u32>(block), 0xAAAAu);
  EXPECT_EQ(g.Read<u32>(block + 8), 0xF111u);
  EXPECT_EQ(g.Read<u32>(block + 12), 0xF222u);
  EXPECT_EQ(g.Read<u32>(block + 16), 0xF222u);
  ResizeHolderWord(g, holder, 2, fill);
  EXPECT_EQ(g.Read<s32>(holder + 4), 2);
  EXPECT_EQ(g.Read<u32>(block + 8), 0xF111u) << "shrinking clears nothing";

  fail = true;
  // Nine words exceed the capacity of 6, so a new block is needed and the forced failure takes
  // effect.
  ResizeHolderWord(g, holder, 9, fill);
  fail = false;
  EXPECT_EQ(g.Read<s32>(holder + 4), 2) << "a holder that cannot grow stays";
  EXPECT_EQ(g.Read<u32>(holder), block);
  ResizeHolderWord(g, holder, -1, fill);
  EXPECT_EQ(g.Read<s32>(holder + 4), 2) << "a negative count is refused: the holder stays";
  ResizeHolderWord(g, holder, 9, fill);
  const u32 moved = g.Read<u32>(holder);
  EXPECT_NE(moved, block);
  // 6 x ceil(9 / 4) = 18 words.
  EXPECT_EQ(g.Read<u32>(holder + 8), 18u);
  EXPECT_EQ(g.Read<u32>(moved), 0xAAAAu);
  // Word 8, the last of the nine, carries the fill. The count was 2 before this grow, so filling
  // starts at word 2.
  EXPECT_EQ(g.Read<u32>(moved + 32), 0xF222u);
  // The old block is freed exactly once, and the failed and refused calls freed nothing.
  EXPECT_EQ(world.crt_frees, std::vector<u32>{block});

  // The text-line holder: 256-byte lines, the fill copied into each new one.
  const u32 lines = env.Alloc(12), text = env.Alloc(256);
  for (u32 b = 0; b < 256; ++b) g.Write<u8>(text + b, static_cast<u8>(b));
  allocations.clear();
  env.Call(AddressOf(guest::world::routine::ResizeHolder256), lines, s32{2}, text);
  // Two lines still reserve room for six, or 1536 bytes.
  EXPECT_EQ(allocations, std::vector<u32>{6 * 256});
  const u32 line = g.Read<u32>(lines);
  for (u32 b = 0; b < 512; ++b) ASSERT_EQ(g.Read<u8>(line + b), b % 256) << "byte " << b;
}

// A debug triangle list appends its 76-byte record as its last element: the
// count one more, the record the fill. The records lie 80 bytes apart, each on
// a 16-byte boundary; a grow moves the earlier records along, and the four
// bytes after each record's fields are left as they lie.
TEST_F(CountedArrayTest, ATriangleListAppendsItsRecordAsTheLastElement) {
  std::vector<std::vector<u32>> allocations;
  env.FakeAt(AddressOf(guest::console::routine::AlignedAlloc)).Does([&](PPCContext& c, u8*) {
    allocations.push_back({c.r3.u32, c.r4.u32});
    const u32 size = c.r3.u32, block = env.Alloc(size, c.r4.u32);
    // Marks the fresh block, so bytes that no copy touches can be recognised later.
    for (u32 b = 0; b < size; b += 4) g.Write<u32>(block + b, 0xDDDDDDDD);
    c.r3.u64 = block;
  });
  const u32 list = env.Alloc(12), record = env.Alloc(80, 16);
  // A marker just behind the 76 bytes of fields. It would appear in the list if an append copied
  // the full 80 bytes.
  g.Write<u32>(record + 76, 0x5A5A5A5A);
  for (u32 n = 0; n < 7; ++n) {
    // Gives each field a value that names its record and offset: field +72 of the third record is
    // 0x3048.
    for (u32 b = 0; b < 76; b += 4) g.Write<u32>(record + b, 0x1000 * (n + 1) + b);
    // The new count is one above the present one, so the record fills a single element, the last.
    env.Call(AddressOf(guest::world::routine::TriangleListAppend), list, g.Read<s32>(list + 4) + 1, record);
  }
  EXPECT_EQ(g.Read<s32>(list + 4), 7);
  // The first append reserves 6 records. Appends two to six fit into them, and the seventh needs 6
  // x ceil(7 / 4) = 12.
  EXPECT_EQ(allocations, (std::vector<std::vector<u32>>{{6 * 80, 16}, {12 * 80, 16}})) << "6 x ceil(n / 4) records";
  const u32 data = g.Read<u32>(list);
  EXPECT_EQ(data % 16, 0u);
  for (u32 n = 0; n < 7; ++n) {
    EXPECT_EQ(g.Read<u32>(data + 80 * n), 0x1000 * (n + 1)) << n;
    EXPECT_EQ(g.Read<u32>(data + 80 * n + 72), 0x1000 * (n + 1) + 72) << n;
    EXPECT_EQ(g.Read<u32>(data + 80 * n + 76), 0xDDDDDDDDu) << "the padding after record " << n;
  }
}

}  // namespace
}  // namespace corvale::guest::world
