/*
 * Checks the sorts, binary searches, comparisons and the ranged random integer against reference
 * results. Linked records are built in guest memory and hung on the word at `kHead`; the sort
 * relinks them in place, and the chain or ring is read back into a vector. Expected results for
 * the large inputs are worked out with standard algorithms on the same data, and small hand-made
 * cases cover ties, null pointers, NaN and saturation. The random generators have fixed seeds, so
 * that a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "guest/core/threads.h"
#include "guest/platform/device_state.h"
#include "guest/platform/sorting.h"
#include "guest/platform/tests/draw_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/platform/routines.h"

namespace corvale::guest::platform {
namespace {

class SortingTest : public testing::DrawTest {
 protected:
  static constexpr u32 kHead = 0x40010000;

  // Draw-chain records (64 bytes): word +16, float +24, word +28, byte +43,
  // first word, pointer +8 to a record whose first word counts.
  u32 ChainRecord(u32 word16, float f24, u8 byte43, u32 first, u32 pointed, u32 word28) {
    const u32 r = env.Alloc(64);
    g.Write<u32>(r + 16, word16);
    g.Write<float>(r + 24, f24);
    g.Write<u8>(r + 43, byte43);
    g.Write<u32>(r, first);
    if (pointed != 0) {
      const u32 p = env.Alloc(16);
      g.Write<u32>(p, pointed);
      g.Write<u32>(r + 8, p);
    }
    g.Write<u32>(r + 28, word28);
    return r;
  }

  void LinkChain(const std::vector<u32>& records) {
    g.Write<u32>(kHead, records.empty() ? 0 : records[0]);
    for (size_t i = 0; i < records.size(); ++i) {
      g.Write<u32>(records[i] + kChainNext, i + 1 < records.size() ? records[i + 1] : 0);
    }
  }

  std::vector<u32> ReadChain() {
    std::vector<u32> out;
    // The cap ends the walk on a chain that has been closed into a loop; the comparison with the
    // expected order then fails instead of the test hanging.
    for (u32 e = g.Read<u32>(kHead); e != 0 && out.size() < 100000; e = g.Read<u32>(e + kChainNext)) out.push_back(e);
    return out;
  }

  // Ring records whose virtual slot 3 answers the word +12.
  void SetUpKeyedRing() {
    key_getter = env.AddFake("key").Does([](PPCContext& c, u8* b) {
      Guest g(c, b);
      c.r3.u64 = g.Read<u32>(c.r3.u32 + 12);
    }).address();
    key_table = env.Alloc(16);
    g.Write<u32>(key_table + 12, key_getter);
  }
  u32 RingRecord(u32 key) {
    const u32 r = env.Alloc(16);
    g.Write<u32>(r, key_table);
    g.Write<u32>(r + 12, key);
    return r;
  }
  // A ring of one record points to itself both ways, since (0 + 1) % 1 and (0 + 1 - 1) % 1 are
  // both 0. An empty ring is a head of 0.
  void LinkRing(const std::vector<u32>& records) {
    const size_t n = records.size();
    g.Write<u32>(kHead, n == 0 ? 0 : records[0]);
    for (size_t i = 0; i < n; ++i) {
      g.Write<u32>(records[i] + kRingNext, records[(i + 1) % n]);
      g.Write<u32>(records[i] + kRingPrevious, records[(i + n - 1) % n]);
    }
  }
  // The ring from the head, checking both links of every record.
  std::vector<u32> ReadRing() {
    std::vector<u32> out;
    const u32 head = g.Read<u32>(kHead);
    if (head == 0) return out;
    u32 e = head;
    // The head is also the end mark, so it has to be taken before the test. A ring that closes on
    // a later record would never come back to it, hence the cap.
    do {
      out.push_back(e);
      const u32 next = g.Read<u32>(e + kRingNext);
      EXPECT_EQ(g.Read<u32>(next + kRingPrevious), e) << "previous link of the record after " << e;
      e = next;
    } while (e != head && out.size() < 100000);
    return out;
  }

  u32 key_getter = 0;
  u32 key_table = 0;
};

TEST_F(SortingTest, DrawOrderComparesTheKeysInTurn) {
  struct Case {
    const char* name;
    u32 a16, b16;
    float a24, b24;
    u8 a43, b43;
    u32 a0, b0, a_pointed, b_pointed, a28, b28;
    u8 less, greater;  // DrawOrderLess(a, b), DrawOrderLess(b, a)
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In several rows the keys after the deciding one point the other way (9 against 1), so taking a
  // later key first would flip the result. In the second row both words have bit 12, so the floats
  // 1 and 2 decide before the low bits 2 and 1. The third lacks bit 12: the floats are passed over
  // and the low bits decide.
  const std::vector<Case> cases{
      {"masked word", 0x10, 0x14, 9, 1, 9, 1, 9, 1, 9, 1, 9, 1, 1, 0},
      {"low bits after the floats", 0x1002, 0x1001, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
      {"floats only with bit 12", 0x0002, 0x0001, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
      {"unordered floats decide nothing", 0x1000, 0x1000, nan, 1, 1, 2, 0, 0, 0, 0, 0, 0, 1, 0},
      {"byte 43", 0, 0, 0, 0, 1, 2, 9, 1, 0, 0, 0, 0, 1, 0},
      {"first word", 0, 0, 0, 0, 0, 0, 1, 2, 9, 1, 0, 0, 1, 0},
      {"through the pointer", 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 9, 1, 1, 0},
      {"word 28", 0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 1, 2, 1, 0},
      {"all equal", 4, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 a = ChainRecord(c.a16, c.a24, c.a43, c.a0, c.a_pointed, c.a28);
    const u32 b = ChainRecord(c.b16, c.b24, c.b43, c.b0, c.b_pointed, c.b28);
    // Both directions are asked because a strict order must answer 0 both ways for equal records;
    // that is how a sort recognises a tie.
    EXPECT_EQ(DrawOrderLess(g, 0, a, b), c.less);
    EXPECT_EQ(DrawOrderLess(g, 0, b, a), c.greater);
  }
}

TEST_F(SortingTest, ChainSortIsAStableSortOfTheDealtOrder) {
  std::mt19937 random(86);
  for (u32 n : {0u, 1u, 2u, 3u, 7u, 2999u, 3000u}) {
    SCOPED_TRACE(n);
    std::vector<u32> records;
    for (u32 i = 0; i < n; ++i) {
      // Few distinct keys, so that many records compare equal.
      records.push_back(ChainRecord(random() % 6 << 2 | (random() & 0x1000), static_cast<float>(random() % 3),
                                    static_cast<u8>(random() % 2), 0, 0, 0));
    }
    LinkChain(records);
    ChainMergeSort(g, kHead, 0x1234);
    // The deal pushes every other record at the front of one of two lists;
    // the merges then keep the order of those lists read alternately.
    std::vector<u32> even, odd;
    // For seven records 0 to 6, `even` becomes 6, 4, 2, 0 and `odd` 5, 3, 1, which reads
    // alternately as 6, 5, 4, 3, 2, 1, 0. For two records the order stays 0, 1.
    for (u32 i = 0; i < n; ++i) (i % 2 == 0 ? even : odd).insert((i % 2 == 0 ? even : odd).begin(), records[i]);
    std::vector<u32> dealt;
    // `even` is as long as `odd` or one longer, so running over its indices reaches all of both
    // lists.
    for (size_t i = 0; i < even.size(); ++i) {
      dealt.push_back(even[i]);
      if (i < odd.size()) dealt.push_back(odd[i]);
    }
    // Keeps ties in dealt order, so the comparison below pins the place of equal records and not
    // just that the keys ascend.
    std::stable_sort(dealt.begin(), dealt.end(), [&](u32 a, u32 b) { return DrawOrderLess(g, 0, a, b) != 0; });
    EXPECT_EQ(ReadChain(), dealt);
    if (n >= 1) {
      EXPECT_EQ(g.Read<u32>(ReadChain().back() + kChainNext), 0u) << "the chain ends";
    }
  }
}

TEST_F(SortingTest, RingSortTakesEqualKeysFromTheLaterRunAndLeavesARing) {
  SetUpKeyedRing();
  const u32 a = RingRecord(2), b = RingRecord(1), c = RingRecord(2);
  LinkRing({a, b, c});
  // `a` and `c` share key 2, and `c`, linked later, must come out ahead of `a`. A stable sort
  // would give b, a, c.
  RingMergeSort(g, kHead, 0);
  EXPECT_EQ(ReadRing(), (std::vector<u32>{b, c, a}));

  LinkRing({});
  RingMergeSort(g, kHead, 0);
  EXPECT_EQ(g.Read<u32>(kHead), 0u);
  LinkRing({a});
  RingMergeSort(g, kHead, 0);
  EXPECT_EQ(ReadRing(), (std::vector<u32>{a}));

  std::mt19937 random(860);
  std::vector<u32> records;
  // Keys 0 to 39, some with the top bit set. Read as signed, those would sort first; unsigned,
  // they must come last.
  for (u32 i = 0; i < 2500; ++i) records.push_back(RingRecord(random() % 40 + (random() % 2 ? 0x80000000u : 0u)));
  LinkRing(records);
  RingMergeSort(g, kHead, 0);
  const std::vector<u32> sorted = ReadRing();
  ASSERT_EQ(sorted.size(), records.size());
  // Ascending keys alone would also be found in a ring that has one record twice and lacks
  // another, so the records themselves are compared.
  EXPECT_TRUE(std::is_permutation(sorted.begin(), sorted.end(), records.begin()));
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                             [&](u32 x, u32 y) { return g.Read<u32>(x + 12) < g.Read<u32>(y + 12); }))
      << "keys compare unsigned";
}

TEST_F(SortingTest, BoundSearchesEqualTheStandardOnes) {
  std::mt19937 random(8600);
  const u32 n = 3000;
  std::vector<s32> keys(n);
  // 3000 records share 500 possible values, -250 to 249, which forces runs of equal keys, where
  // lower and upper bound differ.
  for (s32& k : keys) k = static_cast<s32>(random() % 500) - 250;
  std::sort(keys.begin(), keys.end());
  const u32 array = env.Alloc(4 * n);
  for (u32 i = 0; i < n; ++i) {
    const u32 r = env.Alloc(16);
    g.Write<s32>(r + kKeyedRecordKey, keys[i]);
    g.Write<u32>(array + 4 * i, r);
  }
  for (int trial = 0; trial < 300; ++trial) {
    // `last` may be at or below `first`; such an empty range must answer `first`. The key is
    // passed as the index of a record in the same array, and that index need not lie inside the
    // range.
    const s32 first = static_cast<s32>(random() % n), last = static_cast<s32>(random() % (n + 1));
    const s32 key_index = static_cast<s32>(random() % n);
    const s32 key = keys[key_index];
    const s32 lower = last <= first ? first
                                    : static_cast<s32>(std::lower_bound(keys.begin() + first, keys.begin() + last, key) -
                                                       keys.begin());
    const s32 upper = last <= first ? first
                                    : static_cast<s32>(std::upper_bound(keys.begin() + first, keys.begin() + last, key) -
                                                       keys.begin());
    EXPECT_EQ(LowerBoundByKey(g, array, first, last, key_index), lower);
    EXPECT_EQ(UpperBoundByKey(g, array, first, last, key_index), upper);
  }

  // Keys 1, 3, 3, 5, then a null entry and a record of key -5: a null
  // pointer is below every record, whatever its key.
  const u32 small = env.Alloc(24);
  const s32 values[] = {1, 3, 3, 5};
  for (u32 i = 0; i < 4; ++i) {
    const u32 r = env.Alloc(16);
    g.Write<s32>(r + kKeyedRecordKey, values[i]);
    g.Write<u32>(small + 4 * i, r);
  }
  // Among 1, 3, 3, 5 the first key not below 3 is at index 1 and the first above 3 at index 3.
  EXPECT_EQ(LowerBoundByKey(g, small, 0, 4, 1), 1);
  EXPECT_EQ(UpperBoundByKey(g, small, 0, 4, 2), 3);
  const u32 negative = env.Alloc(16);
  g.Write<s32>(negative + kKeyedRecordKey, -5);
  g.Write<u32>(small + 16, 0);
  g.Write<u32>(small + 20, negative);
  // The range is entries 4 and 5, null and -5. Null counts as below -5, so the first entry not
  // below -5 is 5. When the null itself is looked for, the first entry above it is 5 as well.
  EXPECT_EQ(LowerBoundByKey(g, small, 4, 6, 5), 5);
  EXPECT_EQ(UpperBoundByKey(g, small, 4, 6, 4), 5) << "null is not below null";
}

TEST_F(SortingTest, ThreeWayComparisons) {
  auto record = [&](u32 w56) {
    const u32 r = env.Alloc(64);
    g.Write<u32>(r + 16, 7);
    g.Write<u32>(r + 56, w56);
    return r;
  };
  // The words at +16 are equal, so +56 decides, compared unsigned. As signed values 0x80000000
  // would be below 1, and the first two answers would change places.
  const u32 low = record(1), high = record(0x80000000), same = record(1);
  EXPECT_EQ(CompareThreeWay(g, low, high), -1);
  EXPECT_EQ(CompareThreeWay(g, high, low), 1);
  EXPECT_EQ(CompareThreeWay(g, low, same), 0);
  // The sorted trees reach it at its guest address: the order in r3, signed.
  EXPECT_EQ(env.Call<s32>(AddressOf(guest::platform::routine::SortedTreeCompare), low, high), -1);
  EXPECT_EQ(env.Call<s32>(AddressOf(guest::platform::routine::SortedTreeCompare), high, low), 1);

  // The control gathers the first byte of each lane into the first lane.
  const u8 gather[16] = {0, 4, 8, 12, 0, 4, 8, 12, 0, 4, 8, 12, 0, 4, 8, 12};
  for (u32 i = 0; i < 16; ++i) env.PutTitle<u8>(guest::core::title::kVectorComparePermute + i, gather[i]);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float a[4], b[4];
    s32 result;
  };
  // The first lane that differs decides: 2 against 1 outweighs the 0 against 9 after it. A lane
  // with a NaN counts as equal, so {1, nan, 3, 4} matches {1, 7, 3, 4}, and lanes after it still
  // count. -0 equals 0, so lane 1 decides the last row.
  for (const Case& c : {Case{{1, 2, 3, 4}, {1, 2, 3, 4}, 0}, Case{{1, 2, 3, 4}, {1, 2, 3, 5}, -1},
                        Case{{2, 0, 0, 0}, {1, 9, 9, 9}, 1}, Case{{1, nan, 3, 4}, {1, 7, 3, 4}, 0},
                        Case{{nan, 1, 0, 0}, {nan, 2, 0, 0}, -1}, Case{{-0.0f, 1, 0, 0}, {0.0f, 0, 0, 0}, 1}}) {
    const u32 a = env.Alloc(16), b = env.Alloc(16);
    for (u32 i = 0; i < 4; ++i) {
      g.Write<float>(a + 4 * i, c.a[i]);
      g.Write<float>(b + 4 * i, c.b[i]);
    }
    EXPECT_EQ(CompareVectorsThreeWay(g, a, b), c.result) << c.a[0] << " " << c.a[1] << " vs " << c.b[0] << " " << c.b[1];
  }
}

// Each step rounded once to single precision from exact double arithmetic.
s32 ReferenceRandom(u32 drawn, float scale, float one, s32 lo, s32 hi) {
  const float u = static_cast<float>(static_cast<double>(drawn));
  const float a = static_cast<float>(static_cast<double>(u) * static_cast<double>(scale));
  // Subtracted as unsigned because hi - lo can exceed the range of s32, and signed overflow is
  // undefined in C++; the unsigned difference wraps.
  const float span = static_cast<float>(static_cast<double>(static_cast<s32>(static_cast<u32>(hi) - static_cast<u32>(lo))) +
                                        static_cast<double>(one));
  const double v = static_cast<double>(static_cast<float>(static_cast<double>(a) * static_cast<double>(span)));
  // Casting a double outside the s32 range is undefined, so the limits are picked by hand: too
  // large gives the maximum, too small or NaN the minimum.
  const s32 n = std::isnan(v) ? std::numeric_limits<s32>::min()
                : v >= 2147483647.0 ? std::numeric_limits<s32>::max()
                : v <= -2147483648.0 ? std::numeric_limits<s32>::min()
                                     : static_cast<s32>(v);
  // Summed in 64 bits so that adding a saturated n cannot wrap: 5 + 2147483647 stays above a hi of
  // 6 and gives 6. The result is cut at hi alone, not at lo.
  const s64 sum = s64{lo} + n;
  return sum > hi ? hi : static_cast<s32>(sum);
}

TEST_F(SortingTest, RandomIntInRangeRoundsEveryStepToSingle) {
  u32 drawn = 0;
  // Captures `drawn` by reference, so setting it before a call chooses the next random word.
  env.FakeAt(AddressOf(guest::core::routine::RandomInt)).Does([&](PPCContext& c, u8*) { c.r3.u64 = drawn; });
  const float two_to_minus_32 = std::ldexp(1.0f, -32);
  struct Case {
    u32 drawn;
    float scale, one;
    s32 lo, hi;
    s32 expected;
  };
  // The second row traced: 0x80000000 x 2^-32 is 0.5, the span is 13 - 3 + 1 = 11, the product 5.5
  // is cut to 5, and 3 + 5 gives 8.
  const std::vector<Case> cases{
      // 0xFFFFFFFF becomes 2^32 in single precision: the product is exactly
      // 100 (in double throughout it would be 99.99999998).
      {0xFFFFFFFF, two_to_minus_32, 0.0f, 0, 100, 100},
      {0x80000000, two_to_minus_32, 1.0f, 3, 13, 8},
      {0xFFFFFFFF, two_to_minus_32, 1.0f, 0, 10, 10},  // 11 is above hi
      {0x12345678, 0.1f, 1.0f, -50, 50, 50},          // far above: hi
      {0, two_to_minus_32, 1.0f, -7, 7, -7},
      {0xFFFFFFFF, 1.0f, 1.0f, 5, 6, 6},              // saturated to 2^31 - 1: above hi, not wrapped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drawn);
    env.PutTitle<float>(guest::core::title::kRandomTripleScale, c.scale);
    env.PutTitle<float>(guest::core::title::kFloatOne, c.one);
    drawn = c.drawn;
    EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::platform::routine::RandomIntInRange), c.lo, c.hi), c.expected);
    EXPECT_EQ(ReferenceRandom(c.drawn, c.scale, c.one, c.lo, c.hi), c.expected);
  }
  const double all_double = 4294967295.0 * std::ldexp(1.0, -32) * 100.0;
  EXPECT_EQ(static_cast<s32>(all_double), 99) << "the first case tells single from double rounding";

  std::mt19937 random(86000);
  // This literal rounds to the same float as 2^-32. The largest draws therefore scale to exactly 1
  // and the product is the whole span, one more than hi - lo, which the cut at hi brings back into
  // range.
  env.PutTitle<float>(guest::core::title::kRandomTripleScale, 2.3283064e-10f);
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  for (int trial = 0; trial < 2000; ++trial) {
    drawn = static_cast<u32>(random());
    // `hi` is `lo` plus 0 to 2999, so the range is never empty.
    const s32 lo = static_cast<s32>(random() % 2001) - 1000, hi = lo + static_cast<s32>(random() % 3000);
    const s32 r = env.Call<s32>(AddressOf(guest::platform::routine::RandomIntInRange), lo, hi);
    EXPECT_EQ(r, ReferenceRandom(drawn, 2.3283064e-10f, 1.0f, lo, hi));
    EXPECT_LE(r, hi);
  }
}

}  // namespace
}  // namespace corvale::guest::platform
