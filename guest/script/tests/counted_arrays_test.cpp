// Counted arrays of the script classes against host models: inserts and
// resizes of pointer, 56- and 512-byte record arrays in a recording arena,
// failing and oversized allocations, and the record and pointer-range sorts
// and bound searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/input/routines.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"
#include "guest/script/model/typed_value_arrays.h"
#include "guest/script/services/counted_arrays.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;

constexpr u8 kGuard = 0xA5;
// On each side of a block. An overrun longer than this can go past the guard unseen.
constexpr u32 kGuardBytes = 8;

// Every heap lookup finds one heap whose arena records its blocks: each block
// has guard bytes on both sides, and the arena can be told to refuse.
class CountedArraysTest : public testing::ObjectWorldTest {
 protected:
  // Builds the path an allocation takes: a pointer finds the heap, the heap names its arena, and
  // the arena's table leads to the two fakes.
  void SetUp() override {
    FakeFunction& alloc = env.AddFake("arena alloc").Does([this](PPCContext& c, u8*) {
      // Refusing means answering address 0. The refusal is neither counted nor recorded, so
      // `allocations` holds successes only.
      if (refuse) {
        c.r3.u64 = 0;
        return;
      }
      const u32 size = c.r4.u32;
      // The caller gets raw + 8, just behind the front guard. For a counted array that address is
      // the count word, and the elements begin 4 bytes later.
      const u32 raw = env.Alloc(size + 2 * kGuardBytes, 16);
      std::memset(g.Host(raw), kGuard, kGuardBytes);
      std::memset(g.Host(raw + kGuardBytes + size), kGuard, kGuardBytes);
      live[raw + kGuardBytes] = size;
      ++allocations;
      c.r3.u64 = raw + kGuardBytes;
    });
    FakeFunction& free = env.AddFake("arena free").Does([this](PPCContext& c, u8*) {
      // erase answers 0 for an unknown address, so a double free or the address of an array's
      // data, instead of its block, is reported here.
      EXPECT_EQ(live.erase(c.r4.u32), 1u) << "freed a block the arena did not give";
    });
    const u32 arena = Object({{core::kArenaSlotAlloc, &alloc}, {core::kArenaSlotFree, &free}});
    const u32 heap = env.Alloc(sizeof(core::Heap));
    g.Write<u32>(heap + offsetof(core::Heap, arena), arena);
    // Whatever pointer is looked up, the answer is this one heap, so any guest address can serve
    // as the anchor of an allocation.
    env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer), "find heap").Returns(heap);
  }
  // Guard bytes of every live block intact.
  bool GuardsIntact() const {
    for (const auto& [block, size] : live) {
      for (u32 i = 0; i < kGuardBytes; ++i) {
        if (g.Read<u8>(block - kGuardBytes + i) != kGuard || g.Read<u8>(block + size + i) != kGuard) return false;
      }
    }
    return true;
  }
  // The count word's element count, and the data address's block.
  u32 CountOf(u32 slot) const {
    const u32 data = g.Read<u32>(slot);
    // A slot of 0 is an array of no elements. Otherwise the count is the low 30 bits of the word
    // before the data; the top two bits are flags and must be masked off.
    return data == 0 ? 0 : g.Read<u32>(data - 4) & 0x3FFFFFFF;
  }

  // Read at each request, so a test can switch the arena between two calls.
  bool refuse = false;
  int allocations = 0;
  // Block address to requested size. The key is the block's start, 4 below the data address that a
  // slot holds.
  std::map<u32, u32> live;
};

// One record of `bytes` bytes, filled from the seed.
std::vector<u8> Record(u32 bytes, u32 seed) {
  std::vector<u8> r(bytes);
  // 131 is odd, so two seeds that differ modulo 256 differ in every byte. A record copied from the
  // wrong step cannot pass by chance.
  for (u32 i = 0; i < bytes; ++i) r[i] = static_cast<u8>(seed * 131 + i * 7);
  return r;
}

// The same random steps go to the guest routine and to a std::vector, and the two are compared
// after each step. All parts share one slot, so each part frees its array before the next begins.
TEST_F(CountedArraysTest, InsertsAndResizesMatchAVectorModel) {
  // A fixed seed repeats the same steps on every run, so a failure can be reproduced.
  std::mt19937 rng(165);
  const u32 slot = env.Alloc(16);
  const u32 value = env.Alloc(4);

  // Pointer arrays: inserts at indices below 0, inside, at and above the count.
  std::vector<u32> words;
  for (int step = 0; step < 200; ++step) {
    // Gives -2 up to size + 2. With an empty array that is -2 to 2, so every index is out of range
    // or at the end.
    const s32 index = static_cast<s32>(rng() % (words.size() + 5)) - 2;
    const u32 word = rng();
    // The routine takes the address of the word to insert, not the word itself.
    g.Write<u32>(value, word);
    ASSERT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::PointerArrayInsertAt), slot, index, value), 1u);
    // The rule the guest must follow: a negative index inserts at the front, an index above the
    // count appends.
    const size_t at = index < 0 ? 0 : std::min(static_cast<size_t>(index), words.size());
    words.insert(words.begin() + static_cast<std::ptrdiff_t>(at), word);
    ASSERT_EQ(CountOf(slot), words.size());
    for (size_t i = 0; i < words.size(); ++i) ASSERT_EQ(g.Read<u32>(g.Read<u32>(slot) + 4 * static_cast<u32>(i)), words[i]);
  }
  // 200 inserts leave a single block, so each growth released the array it replaced.
  EXPECT_EQ(live.size(), 1u) << "every old array is freed";
  // The model of the next part starts empty, so the slot must hold no array by then.
  g.Call(guest::core::routine::FreeCountedArray, slot);

  // Set-count of 56-byte records, pairs and u16 values with a fill element;
  // equal counts allocate nothing and keep the count word's flag bits; 0 or
  // less frees.
  struct SetCount {
    const char* name;
    u32 routine, bytes;
  };
  for (const SetCount& kind : {SetCount{"56-byte records", AddressOf(guest::script::routine::Array56SetCount), 56},
                               SetCount{"pairs", AddressOf(guest::render::routine::PairArrayResize), 8},
                               SetCount{"u16 values", AddressOf(guest::input::routine::U16ArrayResize), 2}}) {
    SCOPED_TRACE(kind.name);
    const u32 fill = env.Alloc(56);
    std::vector<std::vector<u8>> records;
    for (int step = 0; step < 120; ++step) {
      // Gives -1 to 7, so a negative count, zero and equal counts all come up often within 120
      // steps.
      const s32 wanted = static_cast<s32>(rng() % 9) - 1;
      const std::vector<u8> f = Record(kind.bytes, static_cast<u32>(step));
      std::memcpy(g.Host(fill), f.data(), kind.bytes);
      const int before = allocations;
      const size_t n = wanted < 0 ? 0 : static_cast<size_t>(wanted);
      // Two empty arrays are equal as well, but have no count word to put a flag in; `flagged`
      // leaves that case out.
      const bool equal = n == records.size(), flagged = equal && n != 0;
      // Sets one flag bit by hand. It would be lost if an equal count built a new array or rewrote
      // the count word.
      if (flagged) g.Write<u32>(g.Read<u32>(slot) - 4, g.Read<u32>(g.Read<u32>(slot) - 4) | 0x40000000);
      ASSERT_EQ(env.CallAt<u32>(kind.routine, slot, wanted, fill) & 0xFF, 1u);
      if (equal) {
        EXPECT_EQ(allocations, before) << "equal count";
      }
      if (flagged) {
        EXPECT_NE(g.Read<u32>(g.Read<u32>(slot) - 4) & 0x40000000, 0u) << "flag bit kept";
      }
      // The vector keeps its leading records and fills new places with this step's record, which
      // is what the fill element must do. Older records keep the fill of their own step.
      records.resize(n, f);
      ASSERT_EQ(CountOf(slot), n);
      if (n == 0) {
        // No elements means no array: the slot itself goes back to 0.
        EXPECT_EQ(g.Read<u32>(slot), 0u);
      }
      for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(std::memcmp(g.Host(g.Read<u32>(slot) + kind.bytes * static_cast<u32>(i)), records[i].data(), kind.bytes), 0)
            << i;
      }
    }
    g.Call(guest::core::routine::FreeCountedArray, slot);
  }

  // Record arrays of 512 bytes: assigns from random sources, in place for
  // equal counts.
  const u32 source = env.Alloc(8);
  for (int step = 0; step < 40; ++step) {
    // Counts 0 to 3 make it likely that source and destination agree now and then, which is the
    // case that must copy in place.
    const u32 n = rng() % 4;
    // `source` serves both as the anchor for the allocation and as the slot. The allocator returns
    // the data address and leaves storing it to the caller.
    g.Write<u32>(source, NewCountedArray512(g, source, static_cast<s32>(n)));
    std::vector<std::vector<u8>> model;
    for (u32 i = 0; i < n; ++i) {
      model.push_back(Record(512, rng()));
      std::memcpy(g.Host(g.Read<u32>(source) + 512 * i), model.back().data(), 512);
    }
    const u32 kept = g.Read<u32>(slot);
    // Has to be taken before the assign, which changes the destination's count.
    const bool same = n == CountOf(slot);
    EXPECT_EQ(Array512Assign(g, slot, source), slot);
    if (same) {
      EXPECT_EQ(g.Read<u32>(slot), kept) << "equal counts copy in place";
    }
    ASSERT_EQ(CountOf(slot), n);
    for (u32 i = 0; i < n; ++i) ASSERT_EQ(std::memcmp(g.Host(g.Read<u32>(slot) + 512 * i), model[i].data(), 512), 0);
    g.Call(guest::core::routine::FreeCountedArray, source);
  }
  EXPECT_TRUE(GuardsIntact());
}

// First the allocators on their own, then inserts, resizes and an assign while the arena refuses.
TEST_F(CountedArraysTest, FailedAndOversizedAllocationsLeaveEverythingAsItWas) {
  const u32 anchor = env.Alloc(8);
  // Counts of 0 or less, and sizes past 32 bits, allocate nothing.
  for (const s32 count : {-3, 0, 0x7FFFFFFF, 0x04924925}) {
    // For the last count, 56 * 0x04924925 is 2^32 + 24. With the count word, a 32-bit size would
    // wrap to 28 bytes, so the count has to be refused before the product is used.
    EXPECT_EQ(NewRecordArray56(g, anchor, count), 0u) << count;
  }
  for (const s32 count : {-3, 0, 0x7FFFFFFF, 0x00800000}) {
    // 512 * 0x00800000 is exactly 2^32, which would wrap to 4 bytes, enough for the count word
    // alone.
    EXPECT_EQ(NewCountedArray512(g, anchor, count), 0u) << count;
  }
  // The arena was not even asked, so the zeros above are the allocators' own answers and not a
  // refusal.
  EXPECT_EQ(allocations, 0);
  // Alignments and sizes of the two record allocators.
  const u32 a56 = NewRecordArray56(g, anchor, 3);
  const u32 a512 = NewCountedArray512(g, anchor, 2);
  // One word for the count and then the records: 4 + 168 = 172 bytes here, 4 + 1024 = 1028 below.
  EXPECT_EQ(live.at(a56 - 4), 4u + 3 * 56);
  EXPECT_EQ(live.at(a512 - 4), 4u + 2 * 512);
  EXPECT_EQ(g.Read<u32>(a56 - 4), 3u);

  // With the arena refusing: inserts and resizes answer 0, the slot and its
  // array unchanged; an assign leaves its destination empty, writing nothing.
  const u32 slot = env.Alloc(8);
  // Both flag bits are set, so the checks below can show that the count word is kept whole and not
  // just its count.
  g.Write<u32>(slot, Counted({1, 2, 3}, 0xC0000000));
  const u32 old = g.Read<u32>(slot);
  refuse = true;
  const u32 value = env.Alloc(4);
  // An insert needs room for four words. The old array may be let go only after the new one
  // exists, otherwise this refusal would lose it.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::PointerArrayInsertAt), slot, 1, value), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::Array56SetCount), slot, 5, env.Alloc(56)), 0u);
  EXPECT_EQ(g.Read<u32>(slot), old);
  // Count 3 with both flag bits, exactly as it was written.
  EXPECT_EQ(g.Read<u32>(old - 4), 0xC0000003u);
  // An equal count (flag bits ignored) answers 1 without asking the arena.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::Array56SetCount), slot, 3, env.Alloc(56)), 1u);
  // Neither released nor replaced: with equal counts there is nothing to do.
  EXPECT_EQ(g.Read<u32>(slot), old);

  const u32 destination = env.Alloc(8);
  const u32 source = env.Alloc(8);
  // Lifted only to build the source; the assign itself must meet the refusal.
  refuse = false;
  g.Write<u32>(source, NewCountedArray512(g, source, 2));
  refuse = true;
  // A refused allocation answers address 0. An assign that went on copying would write its records
  // from there, and this mark would be gone.
  g.Write<u32>(0, 0xCAFEF00D);
  // The answer is the destination slot even after a failure, so a caller has to look at the slot
  // to see that it is empty.
  EXPECT_EQ(Array512Assign(g, destination, source), destination);
  EXPECT_EQ(g.Read<u32>(destination), 0u);
  EXPECT_EQ(g.Read<u32>(0), 0xCAFEF00Du);
  EXPECT_TRUE(GuardsIntact());
}

TEST_F(CountedArraysTest, RecordSortOrdersByBothKeysUnsigned) {
  // Copies the records into guest memory, sorts them there and reads them back. A record is five
  // words, 20 bytes; words 0 and 1 are the keys, the other three travel along.
  auto sort = [&](const std::vector<std::array<u32, 5>>& in) {
    const u32 first = env.Alloc(20 * static_cast<u32>(in.size()) + 4);
    for (size_t i = 0; i < in.size(); ++i) {
      for (u32 w = 0; w < 5; ++w) g.Write<u32>(first + 20 * static_cast<u32>(i) + 4 * w, in[i][w]);
    }
    g.Write<u32>(first + 20 * static_cast<u32>(in.size()), 0x5E771E5);  // the word after the last record
    // The second bound is the address of the last record, not one past it. With one record both
    // bounds are equal, and the input must not be empty.
    SortRecordsByKeyPair(g, first, first + 20 * (static_cast<u32>(in.size()) - 1));
    EXPECT_EQ(g.Read<u32>(first + 20 * static_cast<u32>(in.size())), 0x5E771E5u);
    std::vector<std::array<u32, 5>> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
      for (u32 w = 0; w < 5; ++w) out[i][w] = g.Read<u32>(first + 20 * static_cast<u32>(i) + 4 * w);
    }
    return out;
  };
  using R = std::array<u32, 5>;
  // The record with key (2, 0) goes last although its second key is the smallest: the second key
  // counts only where the first is equal, as in (1, 3) before (1, 9).
  EXPECT_EQ(sort({R{2, 0, 10, 11, 12}, R{1, 9, 20, 21, 22}, R{1, 3, 30, 31, 32}}),
            (std::vector<R>{R{1, 3, 30, 31, 32}, R{1, 9, 20, 21, 22}, R{2, 0, 10, 11, 12}}));
  // Read as signed, 0x80000000 would be the smallest number and come first. It has to come after
  // 0x7FFFFFFF.
  EXPECT_EQ(sort({R{0x80000000, 0, 1, 0, 0}, R{0x7FFFFFFF, 5, 2, 0, 0}}),
            (std::vector<R>{R{0x7FFFFFFF, 5, 2, 0, 0}, R{0x80000000, 0, 1, 0, 0}}));
  EXPECT_EQ(sort({R{4, 4, 4, 4, 4}}), (std::vector<R>{R{4, 4, 4, 4, 4}}));

  std::mt19937 rng(20);
  for (int round = 0; round < 20; ++round) {
    std::vector<R> records(1 + rng() % 12);
    auto next = [&] { return static_cast<u32>(rng()); };
    // The first key is a multiple of 0x40000000, so half of its four values have the top bit set.
    // With three second keys, equal pairs are common.
    for (R& r : records) r = R{next() % 4 * 0x40000000u, next() % 3, next(), next(), next()};
    std::vector<R> want = records;
    // Arrays compare word by word, so the two keys decide first, in the required order, and the
    // other words only settle ties.
    std::sort(want.begin(), want.end());
    std::vector<R> got = sort(records);
    // Records equal in both keys may come in either order: compare as sets.
    for (size_t i = 0; i < got.size(); ++i) {
      // Position by position, only the keys are compared, since tied records may stand differently
      // in the two results.
      ASSERT_EQ((std::pair{got[i][0], got[i][1]}), (std::pair{want[i][0], want[i][1]})) << i;
    }
    // Sorting the result by all five words removes the difference in ties. Equality then shows
    // that no record was lost, doubled or mixed with another.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
  }

  // The quicksort over counts up to 400, with few and with many distinct keys.
  for (const u32 count : {0u, 1u, 2u, 8u, 9u, 10u, 57u, 400u}) {
    // Two keys give long stretches of equal records, a million give mostly different ones; a
    // partition step has to cope with both.
    for (const u32 keys : {2u, 1000000u}) {
      std::vector<R> records(count);
      auto next = [&] { return static_cast<u32>(rng()); };
      // The multiplier is odd, so different numbers stay different modulo 2^32 while they spread
      // over the unsigned range. With two keys the values are 0 and 0x9E3779B1.
      for (R& r : records) r = R{next() % keys * 0x9E3779B1u, next() % 2, next(), next(), next()};
      // For a count of 0 this is just the guard word, which must survive a sort of nothing.
      const u32 first = env.Alloc(20 * count + 4);
      for (size_t i = 0; i < count; ++i) {
        for (u32 w = 0; w < 5; ++w) g.Write<u32>(first + 20 * static_cast<u32>(i) + 4 * w, records[i][w]);
      }
      g.Write<u32>(first + 20 * count, 0x5E771E5);
      // This entry takes the first address and a count, unlike SortRecordsByKeyPair, which takes
      // the address of the last record.
      SortRecordArray(g, first, count, 0);
      EXPECT_EQ(g.Read<u32>(first + 20 * count), 0x5E771E5u);
      std::vector<R> got(count);
      for (size_t i = 0; i < count; ++i) {
        for (u32 w = 0; w < 5; ++w) got[i][w] = g.Read<u32>(first + 20 * static_cast<u32>(i) + 4 * w);
      }
      std::vector<R> want = records;
      std::sort(want.begin(), want.end());
      for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ((std::pair{got[i][0], got[i][1]}), (std::pair{want[i][0], want[i][1]})) << count << " " << i;
      }
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, want) << count;
    }
  }
}

// One recording comparator serves the range sort, the two bound searches and the merge, and the
// standard library's results serve as the model for all of them.
TEST_F(CountedArraysTest, PointerRangeSortAndBoundsFollowTheComparator) {
  // The comparator orders by the high half only, so equal halves show
  // stability; every call is recorded.
  std::vector<std::pair<u32, u32>> compared;
  // The routines must hand this word to the comparator unchanged; the fake checks it on every
  // call.
  const u32 context = 0x1234;
  env.FakeAt(AddressOf(guest::script::routine::CompareBySortKeys), "compare").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, context);
    compared.push_back({c.r4.u32, c.r5.u32});
    // Answers 1 only when the first word goes strictly before the second. Equal high halves answer
    // 0 both ways round, which a stable order relies on.
    c.r3.u64 = (c.r4.u32 >> 16) < (c.r5.u32 >> 16) ? 1 : 0;
  });
  auto before = [](u32 a, u32 b) { return (a >> 16) < (b >> 16); };
  std::mt19937 rng(7);
  for (int round = 0; round < 30; ++round) {
    std::vector<u32> words(rng() % 14);
    // The low half is the word's starting index. Words of equal rank can be told apart, and no two
    // words of the array are the same.
    for (size_t i = 0; i < words.size(); ++i) words[i] = (rng() % 5) << 16 | static_cast<u32>(i);
    const u32 array = Counted(words);
    const s32 n = static_cast<s32>(words.size());
    // Sort [1, n) and leave word 0 where it is.
    const s32 first = n > 0 ? 1 : 0;
    // The range is half open: `first` is sorted, `n` is not touched. An empty array passes 0 and
    // 0.
    env.CallAt<u32>(AddressOf(guest::script::routine::SortPointerRange), array, first, n, context);
    std::vector<u32> want = words;
    std::stable_sort(want.begin() + first, want.end(), before);
    for (s32 i = 0; i < n; ++i) ASSERT_EQ(g.Read<u32>(array + 4 * static_cast<u32>(i)), want[static_cast<size_t>(i)]);
    // A sorted range takes one comparison per element after the first.
    compared.clear();
    env.CallAt<u32>(AddressOf(guest::script::routine::SortPointerRange), array, first, n, context);
    // Each element is compared once with the one before it and stays. For n = 10 and first = 1
    // that is 9 elements and 8 comparisons.
    EXPECT_EQ(compared.size(), n > first ? static_cast<size_t>(n - first - 1) : 0u);

    // Bounds of word k over [first, n) against the standard's.
    for (s32 k = 0; k < n; ++k) {
      // The searches take the key as an index into the array. For k = 0 the key lies outside the
      // range that is searched.
      const u32 key = want[static_cast<size_t>(k)];
      const auto lo = std::lower_bound(want.begin() + first, want.end(), key, before) - want.begin();
      const auto hi = std::upper_bound(want.begin() + first, want.end(), key, before) - want.begin();
      // The answer is an index from the start of the array, not from `first`, as the subtraction
      // of want.begin() gives it.
      EXPECT_EQ(LowerBoundByComparator(g, array, first, n, k, context), lo);
      EXPECT_EQ(UpperBoundIndex(g, array, first, n, k, context), hi);
    }
  }
  // Merges of two sorted runs at every split, as the standard's stable merge
  // gives them, comparing only words of the array.
  for (int round = 0; round < 40; ++round) {
    const s32 n = 2 + static_cast<s32>(rng() % 20);
    std::vector<u32> words(static_cast<size_t>(n));
    for (size_t i = 0; i < words.size(); ++i) words[i] = (rng() % 6) << 16 | static_cast<u32>(i);
    // From 0 to n inclusive, so either run may be empty.
    const s32 middle = static_cast<s32>(rng() % static_cast<u32>(n + 1));
    // The merge requires both runs to be sorted already; their order relative to each other is
    // left open.
    std::stable_sort(words.begin(), words.begin() + middle, before);
    std::stable_sort(words.begin() + middle, words.end(), before);
    const u32 slot = env.Alloc(4);
    g.Write<u32>(slot, Counted(words));
    compared.clear();
    // Takes the slot that holds the array, where the range sort takes the array itself. Then come
    // start, middle and end, followed by the lengths of the two runs.
    env.CallAt<u32>(AddressOf(guest::script::routine::PointerArrayMergeRuns), slot, 0, middle, n, middle, n - middle,
                    context);
    std::vector<u32> want = words;
    std::inplace_merge(want.begin(), want.begin() + middle, want.end(), before);
    for (s32 i = 0; i < n; ++i) {
      ASSERT_EQ(g.Read<u32>(g.Read<u32>(slot) + 4 * static_cast<u32>(i)), want[static_cast<size_t>(i)]) << i;
    }
    // A comparison just outside the array would hand over a word that is not among these. The
    // order of the result alone might not show it.
    for (const auto& [a, b] : compared) {
      EXPECT_NE(std::find(words.begin(), words.end(), a), words.end());
      EXPECT_NE(std::find(words.begin(), words.end(), b), words.end());
    }
  }
  // Empty ranges answer first without a comparison.
  compared.clear();
  const u32 array = Counted({5, 6});
  // An empty range answers its own start, here 1, and below 2, which is also the end of the array.
  EXPECT_EQ(LowerBoundByComparator(g, array, 1, 1, 0, context), 1);
  EXPECT_EQ(UpperBoundIndex(g, array, 2, 2, 0, context), 2);
  EXPECT_TRUE(compared.empty());
}

// The merge hands its first part to the merge at its own address, handed
// (slot, first, cut, new middle, both part lengths, comparator): runs {10, 30}
// and {20, 40} cut the second run at 40, which nothing of the first precedes.
TEST_F(CountedArraysTest, TheMergeHandsItsFirstPartToTheMergeAtItsAddress) {
  // Fetched before the fake takes over the address. Afterwards the address leads to the fake, and
  // only this pointer still reaches the real body.
  PPCFunc* const merge = env.LinkedBody(AddressOf(guest::script::routine::PointerArrayMergeRuns));
  ASSERT_NE(merge, nullptr);
  env.FakeAt(AddressOf(guest::script::routine::CompareBySortKeys), "compare").Does([](PPCContext& c, u8*) {
    c.r3.u64 = c.r4.u32 < c.r5.u32 ? 1 : 0;
  });
  std::vector<std::vector<u32>> heard;
  // Records the seven argument registers and merges nothing, so the test looks at the handed
  // arguments and not at the array.
  env.FakeAt(AddressOf(guest::script::routine::PointerArrayMergeRuns), "part").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32, c.r9.u32});
  });
  const u32 slot = env.Alloc(4);
  g.Write<u32>(slot, Counted({10, 30, 20, 40}));
  // The arguments are set by hand because the body is called directly: slot, start 0, middle 2,
  // end 4, and two lengths of 2. The comparator's word follows in r9.
  g.ctx.r3.u64 = slot, g.ctx.r4.u64 = 0, g.ctx.r5.u64 = 2, g.ctx.r6.u64 = 4, g.ctx.r7.u64 = 2, g.ctx.r8.u64 = 2;
  g.ctx.r9.u64 = 0x1234;
  merge(g.ctx, env.base());
  // Read as the merge's own arguments, this is runs [0, 2) and [2, 3), that is {10, 30} and {20},
  // with lengths 2 and 1. There is one entry, so the rest is not sent through the address.
  EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{slot, 0, 2, 3, 2, 1, 0x1234}}));
}

// Bit streams: a writer's image of a compact count and compact elements,
// read back through streams cut at every byte length.
class BitArrayReadersTest : public CountedArraysTest {
 protected:
  // The capacity is in bytes and the cursor in bits. The record is zeroed so that reading or
  // writing starts at bit 0.
  Ptr<core::BitStream> Stream(u32 buffer, s32 capacity) {
    const Ptr<core::BitStream> s(env.Alloc(sizeof(core::BitStream)));
    std::memset(g.Host(s.address), 0, sizeof(core::BitStream));
    g[s].buffer = buffer;
    g[s].capacity = capacity;
    return s;
  }
  // Writes the count and the values (fields of `width` bits, or floats for
  // width 0); returns the
  // buffer and sets `bits` to the bits written.
  u32 Image(u32 count, const std::vector<u32>& values, u32 width, s32& bits) {
    // 64 bytes are enough for the largest image used here: a 33-bit count and five elements of at
    // most 33 bits.
    const u32 buffer = env.Alloc(64);
    std::memset(g.Host(buffer), 0, 64);
    const Ptr<core::BitStream> s = Stream(buffer, 64);
    // The count goes out in the compact form, as the elements do: 0 and 1 take 2 bits, any other
    // value 1 bit plus the width.
    env.CallAt(AddressOf(guest::core::routine::BitStreamWriteU32), s.address, count, 32, 1u);
    for (const u32 v : values) {
      if (width == 0) {
        // Float values are listed as bit patterns, so the comparison after reading is exact.
        env.CallAt(AddressOf(guest::core::routine::BitStreamWriteFloat), s.address, std::bit_cast<float>(v), 1u);
      } else {
        env.CallAt(AddressOf(guest::core::routine::BitStreamWriteU32), s.address, v, width, 1u);
      }
    }
    bits = g[s].cursor;
    return buffer;
  }
};

// What the tests need to know about a reader: how to call it, how wide its elements are in the
// array, and how many bits they have in the stream.
struct BitReader {
  const char* name;
  u32 address;  // 0: the pointer-array reader, called on the host
  u32 element;
  u32 width;  // of a coded element; 0: a float
};
const BitReader kBitReaders[] = {
    {"BitStream::ReadU16Array", AddressOf(guest::script::routine::BitStreamReadU16Array), 2, 16},
    {"FloatArray::ReadBits", AddressOf(guest::script::routine::FloatArrayReadBits), 4, 0},
    {"ByteArray::ReadBits", AddressOf(guest::script::model::routine::ByteArrayReadBits), 1, 8},
    {"S16Array::ReadBits", AddressOf(guest::script::model::routine::S16ArrayReadBits), 2, 16},
    {"PointerArray::ReadObjectRefs", 0, 4, 32},
};

// Each image is read through streams of every length from 0 bytes to the whole. A count is
// accepted only if the remaining bits could hold that many elements at the shortest form, 2 bits
// each.
TEST_F(BitArrayReadersTest, ReadersTakeTheAnnouncedElementsAndNothingPastTheirData) {
  // Object references are looked up by id: every id names nothing here.
  env.FakeAt(AddressOf(guest::core::routine::LookupObjectById), "lookup").Returns(0);
  // 0 and 1 are there for the short form, the others for the full width.
  const std::vector<u32> u16s{0, 1, 5, 0xFFFF, 0x1234};
  const std::vector<u32> floats{0x00000000, 0x3F800000, 0x40490FDB, 0xBF000000, 0x7F7FFFFF};
  const std::vector<u32> bytes8{0, 1, 5, 0xFF, 0x34};
  for (const BitReader& r : kBitReaders) {
    SCOPED_TRACE(r.name);
    const std::vector<u32>& values = r.width == 0 ? floats : r.width == 8 ? bytes8 : u16s;
    s32 bits = 0;
    const u32 buffer = Image(5, values, r.width, bits);
    // Rounded up to whole bytes, since a stream's capacity cannot end inside a byte.
    const s32 bytes = (bits + 7) / 8;
    if (r.width != 0 && r.address != 0) {
      const s32 w = static_cast<s32>(r.width);
      // For 16 bits that is 33 + 4 + 51 = 88, or 11 bytes; for 8 bits 33 + 4 + 27 = 64, or 8
      // bytes.
      EXPECT_EQ(bits, 33 + 2 + 2 + 3 * (1 + w)) << "0 and 1 take 2 bits each, others 1 + the width";
    }
    for (s32 cut = 0; cut <= bytes; ++cut) {
      SCOPED_TRACE(cut);
      const u32 slot = env.Alloc(4);
      // One old element, which a refused count keeps.
      const Ptr<core::BitStream> s = Stream(buffer, cut);
      const u32 old = core::AllocateCountedArray(g, slot, 1, core::ArrayShape{r.element, false, 4, true});
      // A pattern in the old element shows whether a refused read wrote into the array it should
      // have kept.
      std::memset(g.Host(old), 0xEE, r.element);
      g.Write<u32>(slot, old);
      // Taken after the old array was made, so any increase comes from the reader.
      const int before = allocations;
      if (r.address != 0) {
        env.CallAt(r.address, slot, s.address);
      } else {
        PointerArrayReadObjectRefs(g, slot, s);
      }
      ASSERT_TRUE(GuardsIntact());
      // A cut count reads as whatever its bits inside the stream give; an
      // array is only ever made for a count whose elements can follow.
      if (g.Read<u32>(slot) != old && CountOf(slot) != 0) {
        // 33 bits go to the count, and each element needs at least 2 of the rest. A cut inside the
        // count leaves a negative number here, so no array with elements may appear then.
        EXPECT_GE(8 * cut - 33, 2 * static_cast<s32>(CountOf(slot)));
      }
      // The count is complete but too few bits follow for five elements. Only a cut of 5 bytes
      // fits: 40 - 33 = 7 bits, fewer than 10.
      if (8 * cut >= 33 && 8 * cut - 33 < 2 * 5) {
        EXPECT_EQ(g.Read<u32>(slot), old) << "a count the stream cannot hold is refused";
        EXPECT_EQ(allocations, before);
        // A refusal uses up the rest of the stream, so a later read does not take element bits for
        // something else.
        EXPECT_EQ(g[s].cursor, 8 * cut);
        EXPECT_EQ(g.Read<u8>(old), 0xEE);
      } else if (8 * cut >= 33) {
        // From 6 bytes on, 15 or more bits follow, so the count is accepted even if the elements
        // themselves are cut short. Their values are checked only for the whole image.
        ASSERT_EQ(CountOf(slot), 5u);
      }
      if (cut == bytes) {
        // The cursor stops at the last bit written, before any padding in the last byte.
        EXPECT_EQ(g[s].cursor, bits);
        for (u32 i = 0; i < 5; ++i) {
          const u32 at = g.Read<u32>(slot) + i * r.element;
          const u32 got = r.element == 1 ? g.Read<u8>(at) : r.element == 2 ? g.Read<u16>(at) : g.Read<u32>(at);
          // References come out as 0 because the faked lookup finds no object for any id.
          EXPECT_EQ(got, r.address == 0 ? 0u : values[i]) << i;
        }
      }
      g.Call(guest::core::routine::FreeCountedArray, slot);
    }
  }
}

// Separates two outcomes. A count of 0 or less is valid and empties the array; a count that cannot
// be held, by the stream or by the arena, leaves the array alone and skips the stream.
TEST_F(BitArrayReadersTest, CountsThatCannotBeReadLeaveTheArray) {
  struct Case {
    u32 count;
    u32 present;  // elements written after the count
    bool refuse, kept;
    const char* what;
  };
  const Case cases[] = {{0, 0, false, false, "0 empties"},
                        {0xFFFFFFFF, 2, false, false, "a negative count empties"},
                        {0x7FFFFFFF, 3, false, true, "a count the stream cannot hold"},
                        {4, 3, false, true, "one more than the stream holds"},
                        {2, 2, true, true, "a failing arena"}};
  for (const BitReader& r : kBitReaders) {
    // The pointer-array reader has no guest address in the table, so this loop leaves it out.
    if (r.address == 0) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(r.name) + ": " + c.what);
      s32 bits = 0;
      // Elements of value 0 keep the image short. For the integer readers, count 4 with 3 elements
      // takes 33 + 6 = 39 bits in 5 bytes; 7 bits remain after the count and four elements need 8.
      const u32 buffer = Image(c.count, std::vector<u32>(c.present, 0), r.width, bits);
      const s32 bytes = (bits + 7) / 8;
      const Ptr<core::BitStream> s = Stream(buffer, bytes);
      const u32 slot = env.Alloc(4);
      const u32 old = core::AllocateCountedArray(g, slot, 1, core::ArrayShape{r.element, false, 4, true});
      std::memset(g.Host(old), 0xEE, r.element);
      g.Write<u32>(slot, old);
      // Set around the read only, because the old array above still needs the arena.
      refuse = c.refuse;
      env.CallAt(r.address, slot, s.address);
      refuse = false;
      if (c.kept) {
        EXPECT_EQ(g.Read<u32>(slot), old);
        EXPECT_EQ(g.Read<u8>(old), 0xEE) << "nothing read into the old array";
        // Skipped to the end of the capacity, padding included.
        EXPECT_EQ(g[s].cursor, 8 * bytes) << "the stream is passed over";
      } else {
        EXPECT_EQ(g.Read<u32>(slot), 0u);
        // For the count -1, the cursor stays behind the 33-bit count although two elements follow.
        // For the count 0, it stops 2 bits into the only byte.
        EXPECT_LT(g[s].cursor, 8 * bytes) << "no element read";
      }
      ASSERT_TRUE(GuardsIntact());
      g.Call(guest::core::routine::FreeCountedArray, slot);
    }
  }
}

}  // namespace
}  // namespace corvale::guest::script

namespace corvale::guest::script {
namespace {

// The byte and 16-bit array coders: the layouts a test writer gives, and
// round trips through the readers.
TEST_F(BitArrayReadersTest, ByteAndS16CodersWriteTheCompactLayoutAndReadItBack) {
  // The writers are host functions and are called through a pointer, the readers by guest address.
  // Together with Image, this checks the layout first and the round trip afterwards.
  struct Case {
    const char* name;
    void (*write)(Guest&, u32, Ptr<core::BitStream>);
    u32 reader, width;
    std::vector<u32> values;  // -1: no array at all
  };
  const u32 byte_reader = AddressOf(guest::script::model::routine::ByteArrayReadBits);
  const u32 s16_reader = AddressOf(guest::script::model::routine::S16ArrayReadBits);
  // 500 is 0x1F4, so its low byte is 0xF4. The values 0xFFFF and 0x8000 are negative as s16 and
  // must pass through the stream without sign bits being added.
  const Case cases[] = {
      {"empty byte array", &ByteArrayWriteBits, byte_reader, 8, {}},
      {"empty s16 array", &S16ArrayWriteBits, s16_reader, 16, {}},
      {"s16 0, 1, 500", &S16ArrayWriteBits, s16_reader, 16, {0, 1, 500}},
      {"bytes 0, 1, 500's low byte, 255", &ByteArrayWriteBits, byte_reader, 8, {0, 1, 0xF4, 0xFF}},
      {"s16 extremes", &S16ArrayWriteBits, s16_reader, 16, {0xFFFF, 0x8000, 0x7FFF, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 element = c.width / 8;
    const u32 slot = env.Alloc(4);
    g.Write<u32>(slot, 0);
    // An empty list leaves the slot at 0, so the writer has to put out a count of 0 without
    // reading a count word.
    if (!c.values.empty()) {
      const u32 data = core::AllocateCountedArray(g, slot, static_cast<s32>(c.values.size()),
                                                  core::ArrayShape{element, false, 4, true});
      g.Write<u32>(slot, data);
      for (size_t i = 0; i < c.values.size(); ++i) {
        const u32 at = data + element * static_cast<u32>(i);
        if (element == 1) g.Write<u8>(at, static_cast<u8>(c.values[i]));
        else g.Write<u16>(at, static_cast<u16>(c.values[i]));
      }
    }
    const u32 buffer = env.Alloc(64);
    std::memset(g.Host(buffer), 0, 64);
    const Ptr<core::BitStream> out = Stream(buffer, 64);
    c.write(g, slot, out);
    // The test writer's image of the same values.
    s32 bits = 0;
    // Built by the stream's own routines one value at a time, so it does not depend on the array
    // writer being checked.
    const u32 image = Image(static_cast<u32>(c.values.size()), c.values, c.width, bits);
    ASSERT_EQ(g[out].cursor, bits);
    // The last byte may be only partly used. Both buffers were zeroed first, so its padding bits
    // agree as well.
    EXPECT_EQ(std::memcmp(g.Host(buffer), g.Host(image), static_cast<size_t>((bits + 7) / 8)), 0);
    if (c.values.empty()) {
      EXPECT_EQ(bits, 2) << "the count 0 in two bits only";
    } else if (c.values.size() == 3) {
      // The three values are 0, 1 and 500: 33 bits for the count, 2 each for 0 and 1, and 17 for
      // 500, in all 54.
      EXPECT_EQ(bits, 1 + 32 + 2 + 2 + 1 + 16);
    }
    // Read back into an array that held one other element.
    const u32 back = env.Alloc(4);
    const u32 old = core::AllocateCountedArray(g, back, 1, core::ArrayShape{element, false, 4, true});
    g.Write<u32>(back, old);
    // The capacity ends with the last byte used, so a reader that wanted more than the writer gave
    // would run out here.
    const Ptr<core::BitStream> in = Stream(buffer, (bits + 7) / 8);
    env.CallAt(c.reader, back, in.address);
    EXPECT_EQ(g[in].cursor, bits);
    ASSERT_EQ(CountOf(back), c.values.size());
    for (size_t i = 0; i < c.values.size(); ++i) {
      const u32 at = g.Read<u32>(back) + element * static_cast<u32>(i);
      // Read as unsigned, so that 0xFFFF compares with the listed value and not with -1.
      EXPECT_EQ(element == 1 ? g.Read<u8>(at) : g.Read<u16>(at), c.values[i]) << i;
    }
    ASSERT_TRUE(GuardsIntact());
    g.Call(guest::core::routine::FreeCountedArray, slot);
    g.Call(guest::core::routine::FreeCountedArray, back);
  }
}

// Array writers put the count without its flag bits, then the elements. Everything goes into one
// stream and is read back as a single sequence, so a bit too many or too few shifts all that
// follows.
TEST_F(BitArrayReadersTest, WritersPutTheMaskedCountThenEachElement) {
  std::vector<u32> refs;
  // The fake writes nothing to the stream, so of the object array only its count appears there.
  env.FakeAt(AddressOf(guest::core::routine::BitStreamWriteObjectRef), "write ref").Does([&](PPCContext& c, u8*) {
    refs.push_back(c.r3.u32);
  });
  const u32 buffer = env.Alloc(64);
  std::memset(g.Host(buffer), 0, 64);
  const Ptr<core::BitStream> s = Stream(buffer, 64);
  auto read = [&](u32 width) {
    const u32 out = env.Alloc(4);
    env.CallAt(AddressOf(guest::core::routine::BitStreamReadU32), s.address, out, width, 1u);
    return g.Read<u32>(out);
  };
  // Three u16 arrays (3 values, 1 value, none) under a count word with both
  // flag bits set.
  const u32 first = Counted({0x00010002, 0x00030000});
  // Counted stores 32-bit words, and guest memory is big-endian, so each word holds two u16
  // values: 1, 2, then 3 and padding. The count is put right by hand from 2 words to 3 values.
  g.Write<u32>(first - 4, 3);
  const u32 second = Counted({0xFFFF0000});
  g.Write<u32>(second - 4, 1);
  const u32 arrays = env.Alloc(4);
  g.Write<u32>(arrays, Counted({first, second, 0}, 0xC0000000));
  WriteU16ArrayArray(g, arrays, s);
  const u32 objects = env.Alloc(4);
  const u32 data = Counted({0x11, 0x22}, 0x80000000);
  g.Write<u32>(objects, data);
  WriteObjectRefArray(g, objects, s);
  const u32 none = env.Alloc(4);
  // An array that does not exist is written as the count 0 by both writers.
  g.Write<u32>(none, 0);
  WriteU16ArrayArray(g, none, s);
  WriteObjectRefArray(g, none, s);

  // Back to the first bit, so the same stream is now read from its beginning.
  g[s].cursor = 0;
  std::vector<u32> got;
  // The widths follow the layout: outer count, then each inner count with its values, the third
  // inner count 0, the object count 2, and two zeros for the missing arrays.
  for (u32 n : {32u, 32u, 16u, 16u, 16u, 32u, 16u, 32u, 32u, 32u, 32u}) got.push_back(read(n));
  EXPECT_EQ(got, (std::vector<u32>{3, 3, 1, 2, 3, 1, 0xFFFF, 0, 2, 0, 0}));
  // The reference writer gets the address of each element, not the word stored there.
  EXPECT_EQ(refs, (std::vector<u32>{data, data + 4}));
}

TEST_F(CountedArraysTest, PairTraceHandsTheCountThenEachPairAddress) {
  std::vector<std::pair<u32, u32>> traced;
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook), "trace").Does([&](PPCContext& c, u8*) {
    traced.push_back({c.r3.u32, c.r4.u32});
  });
  const u32 trace = 0x5150;
  const u32 slot = env.Alloc(4);
  const u32 pairs = Counted({1, 2, 3, 4, 5, 6}, 0xC0000000);
  // Six words were stored but they are three pairs, so the count is rewritten. The flags stay set
  // to show that they are masked before the count is traced.
  g.Write<u32>(pairs - 4, 0xC0000003);
  g.Write<u32>(slot, pairs);
  PairArrayTraceElements(g, slot, trace);
  // The count goes first, then the address of each pair, 8 bytes apart.
  EXPECT_EQ(traced, (std::vector<std::pair<u32, u32>>{{trace, 3}, {trace, pairs}, {trace, pairs + 8}, {trace, pairs + 16}}));
  traced.clear();
  g.Write<u32>(slot, 0);
  PairArrayTraceElements(g, slot, trace);
  // Without an array the count 0 is still traced, so whoever follows the trace gets a count in
  // every case.
  EXPECT_EQ(traced, (std::vector<std::pair<u32, u32>>{{trace, 0}}));
}

// All the fakes write into one list, so the test checks the order across different routines and
// not only the calls of each.
TEST_F(CountedArraysTest, HandleVisitsTraceTheCountThenVisitEachElement) {
  std::vector<std::string> calls;
  const u32 context = 0x6060;
  auto record = [&](const char* what) {
    // `what` is copied because it is a parameter of the outer lambda and gone once that returns.
    // The test's own locals may be held by reference.
    return [&, what](PPCContext& c, u8*) {
      EXPECT_EQ(c.r4.u32, context) << what;
      calls.push_back(std::string(what) + " " + std::to_string(c.r3.u32));
    };
  };
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook), "trace").Does([&](PPCContext& c, u8*) {
    // The trace hook takes the context first and the value second; the two visiting routines have
    // them the other way round.
    EXPECT_EQ(c.r3.u32, context);
    calls.push_back("trace " + std::to_string(c.r4.u32));
  });
  env.FakeAt(AddressOf(guest::core::routine::SerializeHandleTarget), "handle").Does(record("handle"));
  env.FakeAt(AddressOf(guest::render::routine::SerializeHandleArray), "handles").Does(record("handles"));
  const u32 slot = env.Alloc(4);
  const u32 pairs = Counted({0x11, 0x00070001, 0x22, 0x00070002}, 0xC0000000);
  // Four words make two pairs, hence the count 2 in place of 4.
  g.Write<u32>(pairs - 4, 0xC0000002);
  g.Write<u32>(slot, pairs);
  env.Call(AddressOf(guest::script::routine::HandleArrayVisit), slot, context);
  // For each pair, the handle at its address is visited, then its second word is traced:
  // 0x00070001 is 458753. The first word is never traced as a value.
  EXPECT_EQ(calls, (std::vector<std::string>{"trace 2", "handle " + std::to_string(pairs), "trace 458753",
                                             "handle " + std::to_string(pairs + 8), "trace 458754"}));
  calls.clear();
  const u32 lists = Counted({0x11, 0x22, 0x33});
  g.Write<u32>(slot, lists);
  HandleArrayListVisitHandles(g, slot, context);
  // Here an element is one word, so the addresses are 4 apart, and nothing is traced after the
  // count.
  EXPECT_EQ(calls, (std::vector<std::string>{"trace 3", "handles " + std::to_string(lists), "handles " + std::to_string(lists + 4),
                                             "handles " + std::to_string(lists + 8)}));
  calls.clear();
  g.Write<u32>(slot, 0);
  env.Call(AddressOf(guest::script::routine::HandleArrayVisit), slot, context);
  HandleArrayListVisitHandles(g, slot, context);
  // One "trace 0" from each of the two routines, and no visit for an empty slot.
  EXPECT_EQ(calls, (std::vector<std::string>{"trace 0", "trace 0"}));
}

// The order matters because the word and the record lie in the same chunk: begin, four raw bytes,
// the object, end.
TEST_F(CountedArraysTest, ChunkWithObjectRecordReadsTheWordThenTheRecordInsideOneChunk) {
  std::vector<std::string> calls;
  const u32 handle = env.Alloc(16), stream = 0x7700;
  // Two steps lead to the stream: the reader holds the handle's address, and the handle holds the
  // stream.
  g.Write<u32>(handle, stream);
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderBegin), "begin").Does([&](PPCContext& c, u8*) {
    // The fake must store this itself, since the routine later finds its stream through the chunk
    // reader that begin has filled in.
    g.Write<u32>(c.r3.u32, c.r4.u32);  // the reader keeps its stream handle
    calls.push_back("begin " + std::to_string(c.r4.u32 == handle));
  });
  env.FakeAt(AddressOf(guest::core::routine::BlockStreamRead), "read").Does([&](PPCContext& c, u8*) {
    g.Write<u32>(c.r4.u32, 0xA1B2C3D4);
    // The first number is 1 if the raw read goes to the stream behind the handle, the second is
    // the size read, 4 bytes.
    calls.push_back("raw " + std::to_string(c.r3.u32 == stream) + " " + std::to_string(c.r5.u32));
  });
  env.FakeAt(AddressOf(guest::core::routine::ReadObjectInOwnerHeap), "object").Does([&](PPCContext& c, u8*) {
    g.Write<u32>(c.r3.u32, 0x4242);
    calls.push_back("object");
  });
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderEnd), "end").Does([&](PPCContext&, u8*) { calls.push_back("end"); });
  const u32 reader = env.Alloc(sizeof(core::ChunkReader));
  g.Write<u32>(reader, handle);
  const u32 record = env.Alloc(8);
  env.Call(AddressOf(guest::script::routine::LoadChunkWithObjectRecord), record, reader);
  EXPECT_EQ(calls, (std::vector<std::string>{"begin 1", "raw 1 4", "object", "end"}));
  EXPECT_EQ(g.Read<u32>(record), 0xA1B2C3D4u);
  // The object word lands right behind the raw word, so the record is 8 bytes long.
  EXPECT_EQ(g.Read<u32>(record + 4), 0x4242u);
}

}  // namespace
}  // namespace corvale::guest::script
