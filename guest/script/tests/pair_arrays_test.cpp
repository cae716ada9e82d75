// Pair arrays, the handle-and-flags record arrays, the word-range merge sort
// and Class580's pair entries, over an arena that records its blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/core/title_data.h"
#include "guest/app/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;
using Pair = std::pair<u32, u32>;

// The value -7.5 lets a result read from the title's constant be told apart from a literal 0.0f in
// the routine.
constexpr float kDefaultFloat = -7.5f, kOne = 1.0f;

class PairRoutineTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kDefaultFloat);
    env.PutTitle<float>(guest::core::title::kFloatOne, kOne);
    // Reads the requested size from r4 and records the block in `live`, so a test can count the
    // arrays still held.
    FakeFunction& alloc = env.AddFake("arena alloc").Does([this](PPCContext& c, u8*) {
      // A refused request answers 0 and leaves `live` as it was.
      if (refuse) {
        c.r3.u64 = 0;
        return;
      }
      const u32 block = env.Alloc(c.r4.u32, 16);
      live.insert(block);
      c.r3.u64 = block;
    });
    // The erase finds the block only while it is live, so a second free of one block fails here
    // just as a foreign pointer does.
    FakeFunction& free = env.AddFake("arena free").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(live.erase(c.r4.u32), 1u) << "freed a block the arena did not give";
    });
    const u32 arena = Object({{core::kArenaSlotAlloc, &alloc}, {core::kArenaSlotFree, &free}});
    const u32 heap = env.Alloc(sizeof(core::Heap));
    g.Write<u32>(heap + offsetof(core::Heap, arena), arena);
    // Every pointer looked up gets this one heap, so array memory is taken from and given back to
    // the two fakes above.
    env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer), "find heap").Returns(heap);
  }
  // Builds the array through the insert routine itself: each pair goes in at the current count,
  // which appends it. The routine takes the pair by address, as two consecutive words.
  u32 Holder(const std::vector<Pair>& pairs) {
    const u32 holder = env.Alloc(16);
    for (size_t i = 0; i < pairs.size(); ++i) {
      const u32 value = env.Alloc(8);
      g.Write<u32>(value, pairs[i].first);
      g.Write<u32>(value + 4, pairs[i].second);
      EXPECT_EQ(g.Call(guest::script::routine::PairArrayInsertAt, holder, static_cast<s32>(i), value), 1u);
    }
    return holder;
  }
  std::vector<Pair> Pairs(u32 holder) {
    const u32 data = g.Read<u32>(holder);
    std::vector<Pair> out;
    // The count sits in the word before the first entry, and its top two bits are masked off:
    // 0x80000003 would count as 3. A zero data pointer means no array, and has to be caught before
    // the read at data - 4.
    const u32 n = data == 0 ? 0 : g.Read<u32>(data - 4) & 0x3FFFFFFF;
    for (u32 i = 0; i < n; ++i) out.emplace_back(g.Read<u32>(data + 8 * i), g.Read<u32>(data + 8 * i + 4));
    return out;
  }
  u32 PairValue(Pair p) {
    const u32 v = env.Alloc(8);
    g.Write<u32>(v, p.first);
    g.Write<u32>(v + 4, p.second);
    return v;
  }

  bool refuse = false;
  std::set<u32> live;
};

TEST_F(PairRoutineTest, InsertAndResize) {
  const u32 holder = Holder({{1, 10}, {2, 20}});
  // A negative index inserts at the front, so the count is 3 when the next line inserts at 3.
  EXPECT_EQ(g.Call(guest::script::routine::PairArrayInsertAt, holder, -5, PairValue({0, 0})), 1u);
  EXPECT_EQ(g.Call(guest::script::routine::PairArrayInsertAt, holder, 3, PairValue({3, 30})), 1u);  // at the count
  EXPECT_EQ(g.Call(guest::script::routine::PairArrayInsertAt, holder, 99, PairValue({4, 40})), 1u);  // past it
  EXPECT_EQ(Pairs(holder), (std::vector<Pair>{{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40}}));
  EXPECT_EQ(live.size(), 1u) << "every old array freed";
  // With no block to be had, the insert must return 0 and leave the holder on its old array.
  refuse = true;
  const u32 kept = g.Read<u32>(holder);
  EXPECT_EQ(g.Call(guest::script::routine::PairArrayInsertAt, holder, 0, PairValue({9, 9})), 0u);
  EXPECT_EQ(g.Read<u32>(holder), kept);
  refuse = false;

  // Class580's resize: new entries {0, 0}.
  const u32 object = env.Alloc(12);
  g.Write<u32>(object + 8, g.Read<u32>(holder));
  // The array now belongs to the object. Clearing the holder leaves a single owner, since the
  // resize may free the block the holder still named.
  g.Write<u32>(holder, 0);
  EXPECT_EQ(g.Call(guest::script::routine::Class580Resize, object, 7), 1u);
  std::vector<Pair> grown = {{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40}, {0, 0}, {0, 0}};
  EXPECT_EQ(Pairs(object + 8), grown);
  EXPECT_EQ(g.Call(guest::script::routine::Class580Resize, object, 2), 1u);
  EXPECT_EQ(Pairs(object + 8), (std::vector<Pair>{{0, 0}, {1, 10}}));
}

TEST_F(PairRoutineTest, Class580EntriesCheckTheirIndex) {
  const u32 object = env.Alloc(12);
  // Eight entries, so 7 is the last valid index and 8 the first one outside.
  const u32 holder = Holder({{1, 5}, {1, 7}, {2, 0}, {1, 9}, {0xFFFFFFFF, 0}, {1, 0}, {0, 0}, {1, 5}});
  g.Write<u32>(object + 8, g.Read<u32>(holder));
  struct Compare {
    s32 i, j, result;
  };
  // The first word decides before the second: {2, 0} ranks above {1, 9}. Words compare unsigned,
  // so 0xFFFFFFFF ranks above 1, where a signed comparison would call it -1. An index outside on
  // either side gives 0, even 0x7FFFFFFF, whose byte offset at 8 per entry does not fit 32 bits.
  const Compare compares[] = {{0, 1, -1}, {2, 3, 1}, {0, 7, 0}, {4, 5, 1}, {5, 4, -1},
                              {0, 8, 0},  {-1, 0, 0}, {0, 0x7FFFFFFF, 0}};
  for (const Compare& c : compares) {
    EXPECT_EQ(g.Call(guest::script::routine::Class580CompareEntries, object, c.i, c.j), c.result) << c.i << " " << c.j;
  }
  // Entry 2 is {2, 0}, so a nonzero first word is enough for one. Entry 6 is {0, 0} and index 8 is
  // outside; both give the default constant.
  EXPECT_EQ(g.Call(guest::script::routine::Class580AsFloat, object, 2), kOne);
  EXPECT_EQ(g.Call(guest::script::routine::Class580AsFloat, object, 6), kDefaultFloat);
  EXPECT_EQ(g.Call(guest::script::routine::Class580AsFloat, object, 8), kDefaultFloat);
  const u32 out = env.Alloc(8);
  for (const s32 index : {3, 8, -1}) {
    // The filler shows that the {0, 0} expected for indices 8 and -1 is written by the routine and
    // not left over.
    g.Write<u32>(out, 0xEEEEEEEE);
    g.Write<u32>(out + 4, 0xEEEEEEEE);
    g.Call(guest::script::routine::Class580GetEntry, object, index, out);
    EXPECT_EQ(Pair(g.Read<u32>(out), g.Read<u32>(out + 4)), index == 3 ? Pair(1, 9) : Pair(0, 0)) << index;
  }
}

TEST_F(PairRoutineTest, Class580TextRoundTrip) {
  env.PutTitleText(guest::core::title::kIdPairFormat, "%u:%u");
  env.PutTitleText(guest::app::title::kLaunchWorldFormat, "%u:%u");
  const u32 object = env.Alloc(12);
  // 4000000000 is above the signed 32-bit maximum of 2147483647, so the second number has to stay
  // unsigned both ways.
  const u32 holder = Holder({{123, 4000000000u}, {0, 0}});
  g.Write<u32>(object + 8, g.Read<u32>(holder));
  const u32 wide = env.Alloc(128);
  auto text = [&] {
    std::string s;
    for (u32 i = 0; g.Read<u16>(wide + 2 * i) != 0; ++i) s += static_cast<char>(g.Read<u16>(wide + 2 * i));
    return s;
  };
  g.Call(guest::script::routine::Class580ToText, object, 0, wide);
  EXPECT_EQ(text(), "123:4000000000");
  g.Call(guest::script::routine::Class580FromText, object, 1, wide);
  EXPECT_EQ(Pairs(object + 8), (std::vector<Pair>{{123, 4000000000u}, {123, 4000000000u}}));
  // Index 2 equals the count and is outside. The nonzero first character means an empty text can
  // only come from the routine writing the terminator.
  g.Write<u16>(wide, 'x');
  g.Call(guest::script::routine::Class580ToText, object, 2, wide);
  EXPECT_EQ(text(), "");
  // A text of more than 39 characters is cut: the second number loses its
  // tail digits past the cut.
  const std::string long_text = std::string(30, '0') + "7:123456789";
  // The loop runs one step past the 41 characters to write the terminator. The first 39 are thirty
  // zeros, "7:" and seven digits, hence {7, 1234567}.
  for (u32 i = 0; i <= long_text.size(); ++i) g.Write<u16>(wide + 2 * i, i < long_text.size() ? long_text[i] : 0);
  g.Call(guest::script::routine::Class580FromText, object, 1, wide);
  EXPECT_EQ(Pairs(object + 8)[1], Pair(7, 1234567));  // 39 characters: two digits cut
  g.Call(guest::script::routine::Class580FromText, object, 5, wide);  // outside: nothing read or written
  EXPECT_EQ(Pairs(object + 8).size(), 2u);
}

// Words sorted by their value through the sort-key comparison's context;
// equal keys keep their order.
TEST_F(PairRoutineTest, SortWordRangeIsStable) {
  // Answers 1 only when the first word's key is strictly lower, so equal keys give 0 in either
  // order.
  env.FakeAt(AddressOf(guest::script::routine::CompareBySortKeys), "before").Does([this](PPCContext& c, u8*) {
    c.r3.u64 = (c.r4.u32 >> 8) < (c.r5.u32 >> 8) ? 1 : 0;  // only the high bytes are the key
  });
  // 11 stays below the size at which the range is halved and 12 just reaches it. 29 splits into 14
  // and 15, which are both halved again.
  for (const u32 n : {11u, 12u, 29u}) {
    std::vector<u32> words;
    // The key repeats every four words and the low byte holds the starting position, which shows
    // any swap of equal keys. For n = 11, words 0 and 4 are 0x300 and 0x304 and must stay in that
    // order.
    for (u32 i = 0; i < n; ++i) words.push_back(((n - i) % 4) << 8 | i);
    const u32 array = env.Alloc(4 * n + 8);
    for (u32 i = 0; i < n; ++i) g.Write<u32>(array + 4 * i, words[i]);
    g.Call(guest::script::routine::SortWordRange, array, 0, static_cast<s32>(n), 0u);
    std::vector<u32> expected = words;
    std::stable_sort(expected.begin(), expected.end(), [](u32 a, u32 b) { return (a >> 8) < (b >> 8); });
    std::vector<u32> got;
    for (u32 i = 0; i < n; ++i) got.push_back(g.Read<u32>(array + 4 * i));
    EXPECT_EQ(got, expected) << n;
  }
}

// A range of twelve words or more sorts its halves through the sort at its
// own address, then merges the two runs.
TEST_F(PairRoutineTest, SortWordRangeSortsItsHalvesThroughItsOwnAddress) {
  // The real body is fetched so that it can be called directly below; a call through the address
  // would reach the fake.
  PPCFunc* const sort = env.LinkedBody(AddressOf(guest::script::routine::SortWordRange));
  ASSERT_NE(sort, nullptr);
  std::vector<std::vector<u32>> halves, merges;
  env.FakeAt(AddressOf(guest::script::routine::SortWordRange), "half").Does([&](PPCContext& c, u8*) {
    halves.push_back({c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32});
  });
  env.FakeAt(AddressOf(guest::script::routine::PointerArrayMergeRuns), "merge").Does([&](PPCContext& c, u8*) {
    // The merge gets the address of a word that holds the array pointer, so that word is read
    // during the call. After it come start, middle, end, the two run lengths and the context.
    merges.push_back({g.Read<u32>(c.r3.u32), c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32, c.r9.u32});
  });
  const u32 array = env.Alloc(4 * 40);
  // The range 3 to 32 holds 29 words and its middle is (3 + 32) / 2 = 17, giving runs of 14 and
  // 15. The context 0x77 must reach both halves and the merge unchanged.
  g.ctx.r3.u64 = array, g.ctx.r4.u64 = 3, g.ctx.r5.u64 = 32, g.ctx.r6.u64 = 0x77;
  sort(g.ctx, env.base());
  EXPECT_EQ(halves, (std::vector<std::vector<u32>>{{array, 3, 17, 0x77}, {array, 17, 32, 0x77}}));
  EXPECT_EQ(merges, (std::vector<std::vector<u32>>{{array, 3, 17, 32, 14, 15, 0x77}}));
}

}  // namespace
}  // namespace corvale::guest::script
