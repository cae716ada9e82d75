// The record-pointer sorts: the quicksort by the pair at +24/+28 against
// std::sort, the merge sort by +8 against std::stable_sort, and the key
// offset of an object reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include <string>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

using testing::GuestTest;

// Arrays of record pointers are built in guest memory between two guard words, sorted by the guest
// routines and compared with what the standard library makes of the same keys. The guards show
// writes past either end. The later tests leave sorting: they check a slot index, the text that
// describes an object reference, and a block pool's allocation, with the routines underneath
// replaced by fakes whose answers the tests choose. Those fakes read local variables when they are
// called, so a variable has to be set before the routine runs.
class RecordSortsTest : public GuestTest {
 protected:
  // An array of `n` pointers to fresh 32-byte records, with a guard word on
  // each side.
  u32 Array(const std::vector<u32>& records) {
    // Two extra words make room for the guards, and the returned address skips the first. With no
    // records the guards lie side by side.
    const u32 a = env.Alloc(4 * static_cast<u32>(records.size()) + 8) + 4;
    g.Write<u32>(a - 4, kGuard);
    for (size_t i = 0; i < records.size(); ++i) g.Write<u32>(a + 4 * static_cast<u32>(i), records[i]);
    g.Write<u32>(a + 4 * static_cast<u32>(records.size()), kGuard);
    return a;
  }
  std::vector<u32> Read(u32 a, size_t n) {
    std::vector<u32> out;
    for (size_t i = 0; i < n; ++i) out.push_back(g.Read<u32>(a + 4 * static_cast<u32>(i)));
    return out;
  }
  u32 PairRecord(s32 first, s32 second) {
    const u32 r = env.Alloc(32);
    g.Write<s32>(r + 24, first);
    g.Write<s32>(r + 28, second);
    return r;
  }
  std::pair<s32, s32> PairOf(u32 r) { return {g.Read<s32>(r + 24), g.Read<s32>(r + 28)}; }

  static constexpr u32 kGuard = 0x600DF00D;
};

TEST_F(RecordSortsTest, PairSortOrdersLikeStdSortForSmallAndLargeRanges) {
  std::mt19937 rng(24);
  std::vector<size_t> sizes;
  // The small sizes lie on both sides of the step from eight to nine, where the sort starts to
  // partition.
  for (size_t n = 0; n <= 13; ++n) sizes.push_back(n);
  sizes.insert(sizes.end(), {1000, 5000});
  for (const size_t n : sizes) {
    for (const int range : {3, 1000000}) {  // many repeats, few repeats
      SCOPED_TRACE(::testing::Message() << n << " records, keys within " << range);
      std::uniform_int_distribution<s32> key(-range, range);
      std::vector<u32> records;
      std::vector<std::pair<s32, s32>> expected;
      for (size_t i = 0; i < n; ++i) {
        records.push_back(PairRecord(key(rng), key(rng)));
        // The keys are read back from the record because C++ does not fix which of the two
        // key(rng) arguments is drawn first.
        expected.push_back(PairOf(records.back()));
      }
      const u32 a = Array(records);
      env.Call(AddressOf(guest::render::routine::SortRecordPointers), a, static_cast<u32>(n), 0u);
      std::sort(expected.begin(), expected.end());
      std::vector<u32> after = Read(a, n);
      std::vector<std::pair<s32, s32>> got;
      for (const u32 r : after) got.push_back(PairOf(r));
      // The key pairs are compared, not the pointers: a quicksort may leave records with equal
      // pairs in either order.
      EXPECT_EQ(got, expected);
      // Sorting both pointer lists shows that no record was lost or doubled, which equal key pairs
      // alone would not prove.
      std::sort(after.begin(), after.end());
      std::sort(records.begin(), records.end());
      EXPECT_EQ(after, records) << "the same pointers";
      EXPECT_EQ(g.Read<u32>(a - 4), kGuard);
      EXPECT_EQ(g.Read<u32>(a + 4 * static_cast<u32>(n)), kGuard);
    }
  }
}

TEST_F(RecordSortsTest, PairSortHandsRangesOfEightOrFewerToTheSelectionSort) {
  std::vector<std::pair<u32, u32>> calls;
  // The real body is fetched before the fake takes its address. The fake notes the range and then
  // runs that body, since otherwise the small ranges would stay unsorted.
  PPCFunc* selection = env.LinkedBody(AddressOf(guest::world::routine::SelectionSortRecordPointers));
  ASSERT_NE(selection, nullptr);
  env.FakeAt(AddressOf(guest::world::routine::SelectionSortRecordPointers)).Does([&](PPCContext& c, u8* b) {
    calls.emplace_back(c.r3.u32, c.r4.u32);
    selection(c, b);
  });
  for (const u32 n : {8u, 9u}) {
    SCOPED_TRACE(n);
    calls.clear();
    std::vector<u32> records;
    // The keys run down from n to 1, so the sorted array must read 1 to n.
    for (u32 i = 0; i < n; ++i) records.push_back(PairRecord(static_cast<s32>(n - i), 0));
    const u32 a = Array(records);
    env.Call(AddressOf(guest::render::routine::SortRecordPointers), a, n, 0u);
    ASSERT_FALSE(calls.empty());
    if (n == 8) {
      // The second pointer names the last entry, not the place behind it: eight entries of 4 bytes
      // end at a + 28.
      EXPECT_EQ(calls, (std::vector<std::pair<u32, u32>>{{a, a + 28}}));
    } else {
      // Eight entries span 28 bytes, so nine would give 32 and fail. The subtraction is unsigned,
      // so a range with its ends reversed fails too.
      for (const auto& [first, last] : calls) EXPECT_LT(last - first, 32u) << "only partitioned parts";
    }
    for (u32 i = 0; i < n; ++i) EXPECT_EQ(PairOf(g.Read<u32>(a + 4 * i)).first, static_cast<s32>(i + 1));
  }
}

TEST_F(RecordSortsTest, MergeSortIsStableByTheKeyAtEightWithNullEntriesFirst) {
  std::mt19937 rng(8);
  std::vector<size_t> sizes;
  for (size_t n = 0; n <= 13; ++n) sizes.push_back(n);
  sizes.insert(sizes.end(), {1000, 3000});
  for (const size_t n : sizes) {
    SCOPED_TRACE(::testing::Message() << n << " records");
    // Nine possible keys make ties common, and as the pointers differ, a tie in the wrong order is
    // visible.
    std::uniform_int_distribution<s32> key(-4, 4);
    std::vector<u32> records;
    // Two entries stand before the sorted range and one after it. With n = 0 the range is empty
    // and all three must stay.
    for (size_t i = 0; i < n + 3; ++i) {
      if (rng() % 8 == 0) {
        records.push_back(0);
        continue;
      }
      const u32 r = env.Alloc(16);
      g.Write<s32>(r + 8, key(rng));
      records.push_back(r);
    }
    // The range [2, n + 2) of the array; the entries around it stay.
    const u32 a = Array(records);
    std::vector<u32> expected = records;
    std::stable_sort(expected.begin() + 2, expected.begin() + 2 + static_cast<std::ptrdiff_t>(n), [&](u32 x, u32 y) {
      // A null entry has no key to read. It goes before any record, and two nulls count as equal,
      // which keeps the order that the standard sort requires.
      if (x == 0 || y == 0) return x < y;
      return g.Read<s32>(x + 8) < g.Read<s32>(y + 8);
    });
    // The bounds are indices, and the end is exclusive: 2 and n + 2.
    env.Call(AddressOf(guest::render::routine::SortByKey), a, 2u, static_cast<u32>(n + 2), 0u);
    // The whole array is compared, so a change to the entries outside the range fails as well.
    EXPECT_EQ(Read(a, records.size()), expected);
    EXPECT_EQ(g.Read<u32>(a - 4), kGuard);
    EXPECT_EQ(g.Read<u32>(a + 4 * static_cast<u32>(records.size())), kGuard);
  }
}

TEST_F(RecordSortsTest, KeyOffsetIsTheKeysLowHalfPlusTheBaseWhenTheTargetTakesIt) {
  const u32 reference = env.Alloc(8);
  g.Write<u32>(reference, 0x00010002);
  g.Write<u32>(reference + 4, 0x00030005);
  for (const bool takes : {true, false}) {
    SCOPED_TRACE(takes);
    auto& test = env.FakeAt(AddressOf(guest::world::routine::HandleRefHasMemberAt)).Returns(takes ? 1 : 0);
    // The low half of 0x00030005 is 5, and with the base of 2 that makes 7. A refusal gives -1.
    EXPECT_EQ(env.Call<s32>(AddressOf(guest::render::routine::ElementRefGetSlotIndex), reference, 2u), takes ? 7 : -1);
    ASSERT_EQ(test.calls().size(), 1u);
    EXPECT_EQ(test.calls().back().r[0], reference);
    EXPECT_EQ(test.calls().back().r[1], 2u);
  }
}

TEST_F(RecordSortsTest, ObjectPathsAskTheKeyOffsetAndTheMemberOfTheReferencesTarget) {
  // Each text is a distinct marker, so the finished string shows which branch the routine took.
  env.PutTitleText(guest::core::title::kEmptyText, "[live]");
  env.PutTitleText(guest::core::title::kNoObjectText, "[none]");
  env.PutTitleText(guest::core::title::kPathSeparators, ":");
  env.PutTitleText(guest::effects::title::kTextRefNoSlot, "[whole]");
  env.PutTitleText(guest::core::title::kLanguageUnknownText, "[bad key]");
  env.PutTitleText(guest::effects::title::kTextRefIndexFormat, "#%d");
  s32 offset = 0;
  u32 member = 0;
  auto& key_offset = env.FakeAt(AddressOf(guest::world::routine::ObjectHandleTargetKeyOffset)).Does([&](PPCContext& x, u8*) {
    // Extending the sign over the full register makes the -1 case arrive as a negative number.
    x.r3.u64 = static_cast<u64>(static_cast<s64>(offset));
  });
  auto& part = env.FakeAt(AddressOf(guest::core::routine::HandleRefGetPart)).Does([&](PPCContext& x, u8*) { x.r3.u64 = member; });
  auto& describe = env.AddFake("describe").Does([](PPCContext& x, u8* b) {
    Guest guest(x, b);
    // Six bytes are the five characters and the closing zero, which the reading loop below needs.
    for (u32 i = 0; i < 6; ++i) guest.Write<u8>(x.r4.u32 + i, static_cast<u8>("<obj>"[i]));
  });
  const u32 vtable = env.Alloc(64), holder = env.Alloc(16), object = env.Alloc(128);
  g.Write<u32>(vtable + 4 * 7, describe.address());
  g.Write<u32>(holder, vtable);
  const u32 handle = 0x00050007;
  // The handle's low half, 7, selects the entry in the table, and the object carries the same
  // handle at +68.
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 7, object);
  g.Write<u32>(object + 68, handle);
  struct Case {
    const char* name;
    u32 handle, key;
    u8 member_text;
    s32 offset;
    bool member;
    std::string text;
  } cases[] = {
      {"no handle", 0, 1, 0, 0, false, "[none]"},
      {"whole object", handle, 0, 1, 0, false, "[live][whole]"},
      {"whole object, no member text", handle, 0, 0, 0, false, "[live][none]"},
      {"key without offset", handle, 0x00030005, 0, -1, false, "[live][bad key]"},
      {"member that is no object", handle, 0x00030005, 0, 5, false, "[live]#5"},
      {"member object", handle, 0x00030005, 0, 5, true, "[live]<obj>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    offset = c.offset;
    // A null member makes the routine fall back to the number, as in "#5"; otherwise the holder's
    // slot 7 writes the text.
    member = c.member ? holder : 0;
    const u32 reference = env.Alloc(8), buffer = env.Alloc(64);
    g.Write<u32>(reference, c.handle);
    g.Write<u32>(reference + 4, c.key);
    // The fake's call list grows across the cases, so the count before the call is needed to see
    // one new entry.
    const size_t asked = key_offset.calls().size();
    env.Call(AddressOf(guest::render::routine::DescribeObjectPath), reference, buffer, u32{c.member_text}, 0u);
    std::string text;
    for (u32 at = buffer; g.Read<u8>(at) != 0; ++at) text += static_cast<char>(g.Read<u8>(at));
    EXPECT_EQ(text, c.text);
    if (c.key != 0 && c.handle != 0) {
      ASSERT_EQ(key_offset.calls().size(), asked + 1);
      EXPECT_EQ(key_offset.calls().back().r[0], reference);
      EXPECT_EQ(key_offset.calls().back().r[1], 0u);
    }
  }
  // Two of the six cases have a key and an offset that is not -1, and in those the member is
  // looked up.
  EXPECT_EQ(part.calls().size(), 2u);
}

TEST_F(RecordSortsTest, BlockPoolAllocationMarksTheRangeInUseAndCountsItsSize) {
  const u32 pool = env.Alloc(10300), block = env.Alloc(20);
  // The pool's default alignment is at +10288, and the running total of allocated sizes at +10276.
  g.Write<u32>(pool + 10288, 16);
  g.Write<u32>(pool + 10276, 100);
  u32 answer = block;
  auto& find = env.FakeAt(AddressOf(guest::world::routine::BlockPoolFindFreeRange)).Does([&](PPCContext& x, u8*) { x.r3.u64 = answer; });
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::render::routine::BlockPoolAlloc), pool, 0u, 8u), 0u);
  EXPECT_TRUE(find.calls().empty()) << "size 0 asks nothing";
  // The low bit marks the block as free. Allocation clears it and keeps the rest, so 129 becomes
  // 128.
  g.Write<u32>(block + 8, 2 * 64 + 1);
  // An alignment of 0 asks for the pool's default; the 4 passed further down goes through as it
  // is.
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::render::routine::BlockPoolAlloc), pool, 40u, 0u), block);
  EXPECT_EQ(find.calls().back().r[1], 40u);
  EXPECT_EQ(find.calls().back().r[2], 16u) << "the pool's default alignment";
  EXPECT_EQ(g.Read<u32>(block + 8), 2u * 64) << "in use";
  // The total grows by the size asked for: 100 + 40 = 140.
  EXPECT_EQ(g.Read<u32>(pool + 10276), 140u);
  // When no range is found the result is null, and the total must stay at 140.
  answer = 0;
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::render::routine::BlockPoolAlloc), pool, 40u, 4u), 0u);
  EXPECT_EQ(find.calls().back().r[2], 4u);
  EXPECT_EQ(g.Read<u32>(pool + 10276), 140u);
}

}  // namespace
}  // namespace corvale::guest::render
