/*
 * Exercises the guest's array and pool helpers: counted arrays with their count stored in front of
 * the data, growable arrays of {block, count, capacity}, a pool of 32-byte records, record copies,
 * a table of array pairs behind a handle, and block release. Allocators and free routines are
 * faked or recorded, so a test can compare the sizes asked for and see which blocks were given
 * back. Ownership differs between the helpers and is a large part of what is checked: some free
 * the old block, some leave it to the caller, and some leave freed pointers in place.
 */
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/platform/platform_calls.h"
#include "guest/platform/tests/resource_fixture.h"
#include "guest/platform/typed_arrays.h"
#include "guest/console/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"
#include "guest/script/routines.h"

namespace corvale::guest::platform {
namespace {

class TypedArrayTest : public testing::ResourceTest {
 protected:
  // Passed as the first argument of the array routines. The tests use it as a plain address and
  // store nothing there.
  u32 anchor = 0x40FF0000;
};

// Each allocator asks for header + count * element bytes and answers the address just behind the
// header. For three elements of 48 bytes that is 4 + 144 = 148, and for three of 160 bytes 16 +
// 480 = 496.
TEST_F(TypedArrayTest, CountedArrayShapes) {
  struct Row {
    const char* name;
    u32 address;
    u32 element, header, alignment, debug_a, debug_b;
  };
  const u32 tag = 0x82000E78;
  const Row rows[] = {
      {"word A", AddressOf(guest::platform::routine::NewWordArrayA), 4, 4, 1, tag, 274},  {"word B", AddressOf(guest::platform::routine::NewWordArrayB), 4, 4, 0, 0, 0},
      {"word C", AddressOf(guest::platform::routine::NewWordArrayC), 4, 4, 2, tag, 274},  {"pair", AddressOf(guest::platform::routine::NewPairArrayB), 8, 4, 2, tag, 274},
      {"48", AddressOf(guest::platform::routine::NewArrayOf48), 48, 4, 4, tag, 274},      {"160", AddressOf(guest::platform::routine::NewArrayOf160), 160, 16, 0, 0, 0},
      {"240", AddressOf(guest::platform::routine::NewArrayOf240), 240, 16, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Cleared per row so that the count of 1 refers to this allocator, both here and after the
    // refused calls.
    allocations.clear();
    const u32 data = g.CallAt<u32>(r.address, anchor, s32{3});
    ASSERT_EQ(allocations.size(), 1u);
    const auto& a = allocations[0];
    EXPECT_EQ((std::vector<u32>{a.size, a.alignment, a.debug_a, a.debug_b}),
              (std::vector<u32>{r.header + 3 * r.element, r.alignment, r.debug_a, r.debug_b}));
    EXPECT_EQ(data, a.block + r.header);
    EXPECT_EQ(core::CountedArrayCount(g, data), 3u);
    // Counts of 0 and below answer null without allocating; the size check at the end of the loop
    // would catch a stray allocation.
    EXPECT_EQ(g.CallAt<u32>(r.address, anchor, s32{0}), 0u);
    EXPECT_EQ(g.CallAt<u32>(r.address, anchor, s32{-1}), 0u);
    // The smallest count whose elements need more than 32 bits of size. For 4-byte elements it is
    // 0x40000000, whose product with 4 wraps to 0, so a routine without the check would allocate a
    // tiny block.
    const s32 huge = static_cast<s32>(0xFFFFFFFFu / r.element + 1);
    EXPECT_EQ(g.CallAt<u32>(r.address, anchor, huge), 0u) << "a byte count past 32 bits is refused";
    EXPECT_EQ(allocations.size(), 1u);
  }
}

TEST_F(TypedArrayTest, SixteenByteArraysRecordTheDistanceInTheTopBits) {
  struct Row {
    u32 offset, distance, code;
  };
  // The data is pushed up to the next 16-byte boundary, leaving at least 4 bytes for the count
  // word, so offset and distance add up to 16. The code is distance / 4 - 1. With offset 4 the
  // data starts 12 bytes in and the word before it is 2 | 2 << 30, or 0x80000002.
  for (const Row& r : {Row{0, 16, 3}, Row{4, 12, 2}, Row{8, 8, 1}, Row{12, 4, 0}}) {
    SCOPED_TRACE(r.offset);
    allocations.clear();
    block_offset = r.offset;
    const u32 data = NewArrayOf160(g, anchor, 2);
    ASSERT_EQ(allocations.size(), 1u);
    EXPECT_EQ(data - allocations[0].block, r.distance);
    EXPECT_EQ(data % 16, 0u);
    EXPECT_EQ(g.Read<u32>(data - 4), 2u | r.code << 30);
    // Finding the block again depends on the top two bits, so code that rewrites the count word
    // must preserve them, and the count has 30 bits left.
    EXPECT_EQ(core::CountedArrayBlock(g, data), allocations[0].block);
  }
}

// The old block is left to the caller, which copies out of it what it keeps
// (the holders' resizes of guest/world) and frees it.
TEST_F(TypedArrayTest, ReserveGrowsByHalfAgainAndLeavesTheOldBlockToItsCaller) {
  std::vector<std::pair<u32, u32>> crt_allocs;
  std::vector<u32> crt_frees;
  env.FakeAt(AddressOf(guest::console::routine::AlignedAlloc)).Does([&](PPCContext& c, u8*) {
    // The request is recorded before r3 is overwritten, because r3 carries both the first argument
    // and the result.
    crt_allocs.push_back({c.r3.u32, c.r4.u32});
    c.r3.u64 = env.Alloc(c.r3.u32 + 16);
  });
  env.FakeAt(AddressOf(guest::console::routine::AlignedFree)).Does([&](PPCContext& c, u8*) { crt_frees.push_back(c.r3.u32); });
  const u32 array = env.Alloc(12);
  g.Write<u32>(array, 0x41110000);
  // Capacity sits at offset 8 and the count at offset 4. A capacity of 4 makes the request for 5
  // the first that has to grow.
  g.Write<u32>(array + 8, 4);

  // The new capacities in this test fit the count rounded up to a multiple of four, plus half: 5
  // goes to 8 and then 12, 13 to 16 and then 24, 25 to 28 and then 42. Twelve words are the 48
  // bytes expected here.
  EXPECT_EQ(ReserveWords(g, array, 5), 1u);
  EXPECT_EQ(crt_allocs, (std::vector<std::pair<u32, u32>>{{48, 4}}));
  EXPECT_TRUE(crt_frees.empty());
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(array + 4), g.Read<u32>(array + 8)}), (std::vector<u32>{5, 12}));
  const u32 block = g.Read<u32>(array);

  // A count within the capacity changes the count word alone; the block and the capacity stay, and
  // nothing is allocated.
  EXPECT_EQ(ReserveWords(g, array, 3), 1u);
  EXPECT_EQ(crt_allocs.size(), 1u);
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(array), g.Read<u32>(array + 4), g.Read<u32>(array + 8)}),
            (std::vector<u32>{block, 3, 12}));

  // The same three words serve other element sizes, with capacity still counted in elements. 13 is
  // just above the current 12 and 25 just above the resulting 24, so both calls must grow.
  EXPECT_EQ(ReserveBlocksOf80(g, array, 13), 1u);
  EXPECT_EQ(crt_allocs.back(), (std::pair<u32, u32>{80 * 24, 16}));
  EXPECT_EQ(ReserveBlocksOf256(g, array, 25), 1u);
  EXPECT_EQ(crt_allocs.back(), (std::pair<u32, u32>{256 * 42, 1}));

  const u32 before = g.Read<u32>(array);
  // 0x01000000 elements of 256 bytes come to exactly 2^32. The refusal has to come before the
  // allocation and must leave block, count and capacity as they were.
  EXPECT_EQ(ReserveBlocksOf256(g, array, 0x01000000), 0u) << "a byte count past 32 bits";
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(array), g.Read<u32>(array + 4), g.Read<u32>(array + 8)}),
            (std::vector<u32>{before, 25, 42}));
  EXPECT_EQ(crt_allocs.size(), 3u);
}

TEST_F(TypedArrayTest, GrowableListCountKeepsItsElementsWhenItGrows) {
  bool fail = false;
  // Reads fail through a reference, so setting it later in the test makes the allocations from
  // then on answer null.
  env.FakeAt(AddressOf(guest::console::routine::AlignedAlloc)).Does([&](PPCContext& c, u8*) { c.r3.u64 = fail ? 0 : env.Alloc(c.r3.u32 + 16); });
  std::vector<u32> frees;
  env.FakeAt(AddressOf(guest::console::routine::AlignedFree)).Does([&](PPCContext& c, u8*) { frees.push_back(c.r3.u32); });
  const u32 list = env.Alloc(12);
  ASSERT_EQ(env.CallAt<u32>(AddressOf(guest::platform::routine::GrowableListSetCount), list, 2u), 1u);
  const u32 first = g.Read<u32>(list);
  // Fills the whole capacity of six although the count is 2. The check after growing expects all
  // six words in the new block, so the move is not limited to the old count.
  for (u32 i = 0; i < 6; ++i) g.Write<u32>(first + 4 * i, 0x100 + i);
  EXPECT_EQ(g.Read<u32>(list + 8), 6u);

  ASSERT_EQ(env.CallAt<u32>(AddressOf(guest::platform::routine::GrowableListSetCount), list, 7u), 1u);
  const u32 grown = g.Read<u32>(list);
  EXPECT_NE(grown, first);
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(list + 4), g.Read<u32>(list + 8)}), (std::vector<u32>{7, 12}));
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(g.Read<u32>(grown + 4 * i), 0x100 + i) << "word " << i;
  // The single entry also shows that the first call, which had no earlier block, freed nothing.
  // Unlike the Reserve routines, this one owns the move and the release.
  EXPECT_EQ(frees, std::vector<u32>{first}) << "the block the elements moved out of is freed";

  fail = true;
  // 13 exceeds the capacity of 12 and needs the allocation that now fails; -1 is no valid count.
  // Both must leave the old block and count usable.
  const s32 refused[] = {13, -1};
  for (const s32 n : refused) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::platform::routine::GrowableListSetCount), list, static_cast<u32>(n)), 0u) << n;
    EXPECT_EQ((std::vector<u32>{g.Read<u32>(list), g.Read<u32>(list + 4)}), (std::vector<u32>{grown, 7})) << n;
  }
  // Succeeds while the allocator is still failing, since 12 fits the present capacity and needs no
  // new block.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::platform::routine::GrowableListSetCount), list, 12u), 1u) << "within the capacity";
  EXPECT_EQ(g.Read<u32>(list + 4), 12u);
}

TEST_F(TypedArrayTest, PoolHandsOutFreshRecordsThenTheFreeList) {
  const u32 pool = env.Alloc(sizeof(FixedPool32));
  const u32 base = env.Alloc(64);
  // Two 32-byte records fill the 64-byte block, so the third request has to fall through to the
  // free list, which is empty.
  g.At<FixedPool32>(pool) = {base, 0, 2, 0, 0};
  EXPECT_EQ(FixedPool32Alloc(g, pool), base);
  EXPECT_EQ(FixedPool32Alloc(g, pool), base + 32);
  EXPECT_EQ(FixedPool32Alloc(g, pool), 0u) << "full, empty free list";
  EXPECT_EQ(g.At<FixedPool32>(pool).live, 2u);

  const u32 spare = env.Alloc(32);
  // A free record's first word links to the next one, and 0 ends the list.
  g.Write<u32>(spare, 0);
  g.Write<u32>(base, spare);  // base freed, linking to spare
  g.At<FixedPool32>(pool).free_head = base;
  EXPECT_EQ(FixedPool32Alloc(g, pool), base);
  EXPECT_EQ(FixedPool32Alloc(g, pool), spare);
  EXPECT_EQ(FixedPool32Alloc(g, pool), 0u);
  // The live count rises with each record handed out, from either source. The records were put on
  // the free list by hand, which did not lower it, so it reaches 4. The used count moves for fresh
  // records alone and stays at 2.
  EXPECT_EQ(g.At<FixedPool32>(pool).live, 4u);
  EXPECT_EQ(g.At<FixedPool32>(pool).used, 2u);
}

TEST_F(TypedArrayTest, RecordCopiesLeaveTheGapsUntouched) {
  struct Row {
    const char* name;
    void (*assign)(Guest&, u32, u32);
    u32 size;
    std::vector<u32> gaps;  // bytes not copied
  };
  // Offsets that an assignment must leave as they are in the destination. Replacing such a routine
  // with a plain block copy would overwrite them and fail here.
  std::vector<u32> e_gaps{255}, a_gaps{44, 45, 46, 47}, d_gaps{70, 71}, b_gaps{44, 45, 46, 47};
  for (u32 i = 184; i < 192; ++i) b_gaps.push_back(i);
  for (u32 i = 225; i < 240; ++i) b_gaps.push_back(i);
  const Row rows[] = {
      {"E", VectorRecordEAssign, 280, e_gaps}, {"A", VectorRecordAAssign, 160, a_gaps},
      {"B", VectorRecordBAssign, 240, b_gaps}, {"C", VectorRecordCAssign, 76, {}},
      {"D", VectorRecordDAssign, 82, d_gaps},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The destination is 4 bytes longer than the record, so a copy that runs past the end shows up
    // as a changed fill byte.
    const u32 source = env.Alloc(r.size), destination = env.Alloc(r.size + 4);
    for (u32 i = 0; i < r.size; ++i) g.Write<u8>(source + i, static_cast<u8>(i + 1));
    for (u32 i = 0; i < r.size + 4; ++i) g.Write<u8>(destination + i, 0xCD);
    r.assign(g, destination, source);
    for (u32 i = 0; i < r.size + 4; ++i) {
      const bool gap = i >= r.size || std::find(r.gaps.begin(), r.gaps.end(), i) != r.gaps.end();
      EXPECT_EQ(g.Read<u8>(destination + i), gap ? 0xCD : static_cast<u8>(i + 1)) << "byte " << i;
    }
  }
}

TEST_F(TypedArrayTest, GlobalBuffersAreFreedButNotCleared) {
  // Slot 2 is null and must be skipped, which is why three frees are expected for four slots.
  for (u32 i = 0; i < 4; ++i) env.PutTitle<u32>(guest::platform::title::kResultBuffers + 4 * i, i == 2 ? 0 : 0x41000000 + i);
  FreeGlobalBuffers(g);
  EXPECT_EQ(heap_frees, (std::vector<u32>{0x41000000, 0x41000001, 0x41000003}));
  // The first slot still holds its freed address, so the routine must not run again until new
  // pointers are stored there.
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kResultBuffers), 0x41000000u);
}

class PairTableTest : public testing::ResourceTest {
 protected:
  static constexpr u32 kHandle = 0x00010005;

  // pairs[i] = {first pointer array, second pointer array}; each pointer
  // array's elements point to counted arrays with the counts given (-1 for a
  // null element).
  u32 Owner(const std::vector<std::pair<std::vector<int>, std::vector<int>>>& pairs) {
    // The count goes in front and the address behind it is returned, the same layout the counted
    // arrays above use with a 4-byte header.
    auto counted = [&](u32 count, u32 element) {
      const u32 block = env.Alloc(4 + element * count + 4);
      g.Write<u32>(block, count);
      return block + 4;
    };
    auto pointers = [&](const std::vector<int>& counts) {
      const u32 array = counted(static_cast<u32>(counts.size()), 4);
      // -1 gives a null element and 0 an array that exists but is empty. The queries have to
      // answer 0 for both.
      for (u32 k = 0; k < counts.size(); ++k) g.Write<u32>(array + 4 * k, counts[k] < 0 ? 0 : counted(counts[k], 4));
      return array;
    };
    const u32 pair_array = counted(static_cast<u32>(pairs.size()), 8);
    for (u32 i = 0; i < pairs.size(); ++i) {
      g.Write<u32>(pair_array + 8 * i, pointers(pairs[i].first));
      g.Write<u32>(pair_array + 8 * i + 4, pointers(pairs[i].second));
    }
    const u32 record = env.Alloc(4);
    g.Write<u32>(record, pair_array);
    target = env.Alloc(512);
    // The full handle is repeated in the target, while the table slot below is chosen by its low
    // 16 bits, here 5.
    g.Write<u32>(target + 68, kHandle);
    g.Write<u32>(target + pair_table::kTargetRecord, record);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (kHandle & 0xFFFF), target);
    const u32 middle = env.Alloc(96);
    g.Write<u32>(middle + pair_table::kHandle, kHandle);
    const u32 owner = env.Alloc(256);
    g.Write<u32>(owner + pair_table::kOwnerObject, middle);
    return owner;
  }
  u32 target = 0;
};

TEST_F(PairTableTest, QueriesAnswerFromTheHandlesTargetAndRefuseIndicesOutside) {
  const u32 owner = Owner({{{2, 0, -1}, {1}}, {{}, {0, 3}}});
  EXPECT_EQ(PairTableCount(g, owner), 2u);
  struct Row {
    u32 i, j, first, second;
  };
  // Pair 0 holds first {2, 0, null} and second {1}; pair 1 holds first {} and second {0, 3}. So
  // (0, 1) finds an empty first array and lies outside the second, while (1, 1) lies outside the
  // first and finds 3 entries in the second. The last three rows are outside on j, on i, and on i
  // with its top bit set.
  const Row rows[] = {{0, 0, 1, 1}, {0, 1, 0, 0}, {0, 2, 0, 0}, {1, 1, 0, 1}, {1, 0, 0, 0},
                      {0, 3, 0, 0}, {2, 0, 0, 0}, {0xFFFFFFFF, 0, 0, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.i << ", " << r.j);
    EXPECT_EQ(PairTableFirstHasEntries(g, owner, r.i, r.j), r.first);
    EXPECT_EQ(PairTableSecondHasEntries(g, owner, r.i, r.j), r.second);
  }
  // The table slot still leads to the target, but its stored handle no longer matches, so the
  // queries must treat it as gone.
  g.Write<u32>(target + 68, kHandle + 0x10000);  // the handle went stale
  EXPECT_EQ(PairTableCount(g, owner), 0u);
  EXPECT_EQ(PairTableFirstHasEntries(g, owner, 0, 0), 0u);
}

TEST_F(TypedArrayTest, FloatInsertionAtEachEnd) {
  std::vector<u32> freed;
  env.FakeAt(AddressOf(guest::script::routine::NewPointerArray)).Does([&](PPCContext& c, u8*) {
    const u32 block = env.Alloc(4 + 4 * c.r4.u32);
    g.Write<u32>(block, c.r4.u32);
    c.r3.u64 = block + 4;
  });
  // The argument is the address of a word that holds the array, and the fake records what that
  // word contains at the time of the call, which must be the old array.
  env.FakeAt(AddressOf(guest::core::routine::FreeCountedArray)).Does([&](PPCContext& c, u8*) { freed.push_back(g.Read<u32>(c.r3.u32)); });
  auto floats = [&](u32 ref) {
    std::vector<float> out;
    const u32 data = g.Read<u32>(ref);
    for (u32 i = 0; i < core::CountedArrayCount(g, data); ++i) out.push_back(std::bit_cast<float>(g.Read<u32>(data + 4 * i)));
    return out;
  };
  const u32 value = env.Alloc(4);
  g.Write<u32>(value, std::bit_cast<u32>(9.5f));
  struct Row {
    s32 index;
    std::vector<float> expected;
  };
  // The index is clamped to the ends of the array: -5 acts as 0, and 6 acts as 3, which appends.
  // Index 1 splits the old elements around the new value.
  for (const Row& r : {Row{-5, {9.5f, 1, 2, 3}}, Row{0, {9.5f, 1, 2, 3}}, Row{3, {1, 2, 3, 9.5f}},
                       Row{6, {1, 2, 3, 9.5f}}, Row{1, {1, 9.5f, 2, 3}}}) {
    SCOPED_TRACE(r.index);
    const u32 ref = env.Alloc(4);
    const u32 old = env.Alloc(16) + 4;
    g.Write<u32>(old - 4, 3);
    for (u32 i = 0; i < 3; ++i) g.Write<u32>(old + 4 * i, std::bit_cast<u32>(float(i + 1)));
    g.Write<u32>(old + 12, std::bit_cast<u32>(-1.0f));  // past the end
    g.Write<u32>(ref, old);
    EXPECT_EQ(FloatArrayInsertAt(g, ref, r.index, value), 1u);
    EXPECT_EQ(floats(ref), r.expected);
    EXPECT_EQ(freed.back(), old);
  }
  const u32 empty = env.Alloc(4);
  g.Write<u32>(empty, 0);
  // A null array counts as empty, so index 4 is clamped to 0 and the result has one element.
  EXPECT_EQ(FloatArrayInsertAt(g, empty, 4, value), 1u);
  EXPECT_EQ(floats(empty), std::vector<float>{9.5f});

  env.FakeAt(AddressOf(guest::script::routine::NewPointerArray)).Returns(0);
  const u32 kept = g.Read<u32>(empty);
  // When the new array cannot be allocated, the call answers 0 and the reference must still hold
  // the old array.
  EXPECT_EQ(FloatArrayInsertAt(g, empty, 0, value), 0u);
  EXPECT_EQ(g.Read<u32>(empty), kept);
}

TEST_F(TypedArrayTest, OwnedBlockSetIsReleasedWithItsBlocks) {
  const u32 owner = env.Alloc(128);
  const u32 set = env.Alloc(28);
  // Zeroed first because the set has more block slots than the two filled below; null slots must
  // not reach the arena's free routine.
  for (u32 i = 0; i < 28; i += 4) g.Write<u32>(set + i, 0);
  g.Write<u32>(set + offsetof(GpuBlockSet, block_a), 0x41000010);
  g.Write<u32>(set + offsetof(GpuBlockSet, block_c_raw), 0x41000030);
  g.Write<u32>(owner + gpu_block_set::kOwnerSet, set);
  ReleaseOwnedBlockSet(g, owner);
  EXPECT_EQ(arena_frees, (std::vector<u32>{0x41000010, 0x41000030}));
  EXPECT_EQ(heap_frees, std::vector<u32>{set});
  // The owner's pointer is cleared after the set is freed, so the second release finds nothing and
  // the heap sees no double free.
  EXPECT_EQ(g.Read<u32>(owner + gpu_block_set::kOwnerSet), 0u);
  ReleaseOwnedBlockSet(g, owner);
  EXPECT_EQ(heap_frees.size(), 1u);
}

}  // namespace
}  // namespace corvale::guest::platform
