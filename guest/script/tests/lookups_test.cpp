// Pair tables, handle pairs and slot tables, cine managers and element arrays
// over the bit stream, the multi-key ordering predicate, the linked-table cell
// look-ups and the table-position queries, through their guest addresses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "guest/script/tests/object_world.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script {
namespace {

// Addresses of the bodies under test.
constexpr u32 kIndexOfId = 0x8217BA98;
constexpr u32 kFindByKeyPair = 0x8217CA30;
constexpr u32 kCollectKeyPairs = 0x8217BAF8;
constexpr u32 kResolveHandlePair = 0x8217BF10;
constexpr u32 kLookupSlotEntry = 0x8217BF70;
// The three predicates differ in where they look. Their tables are at +100, +108 and +88 of the
// owner, and the key word of an entry is at +48, +76 and +32.
constexpr u32 kHasSlotEntryA = 0x8217C000;
constexpr u32 kHasSlotEntryB = 0x8217C138;
constexpr u32 kHasSlotEntryC = 0x8217CC98;
constexpr u32 kCollectCineManagers = 0x8217BC08;
constexpr u32 kSyncCineManagerPresence = 0x8217C760;
constexpr u32 kWriteElementArray = 0x8217CDD0;
constexpr u32 kReadElementArray = 0x8217CE88;
constexpr u32 kReadReferenceValue = 0x8217DD00;
constexpr u32 kInitContextWithParams = 0x8217BE88;
constexpr u32 kCallSlot22IfSet = 0x8217BCD8;
constexpr u32 kLookupTwoLevel = 0x82180A50;
constexpr u32 kCollectRow = 0x82180B18;
constexpr u32 kLinkedTableHasKey = 0x821809C0;
constexpr u32 kRefreshLinkedWord = 0x82180348;
constexpr u32 kQueryA = 0x821A9D10;
constexpr u32 kQueryB = 0x821A9C60;
constexpr u32 kQueryC = 0x821A9DC0;

using guest::testing::FakeFunction;

class LookupsTest : public testing::ObjectWorldTest {
 protected:
  u32 PairEntry(u32 a0, u32 a1, u32 b0, u32 b1, u32 id = 0) {
    const u32 e = env.Alloc(32);
    g.Write<u32>(e + 8, a0);
    g.Write<u32>(e + 12, a1);
    g.Write<u32>(e + 16, b0);
    g.Write<u32>(e + 20, b1);
    g.Write<u32>(e + 24, id);
    return e;
  }
  u32 PairTable(const std::vector<u32>& entries) {
    const u32 t = env.Alloc(64);
    g.Write<u32>(t + 48, Counted(entries));
    return t;
  }
  std::vector<std::pair<u32, u32>> Collect(u32 table, s32 capacity) {
    const u32 out = env.Alloc(8 * 16), count = env.Alloc(4);
    env.Call(kCollectKeyPairs, table, out, count, capacity);
    std::vector<std::pair<u32, u32>> pairs;
    for (s32 i = 0; i < g.Read<s32>(count); ++i) {
      pairs.emplace_back(g.Read<u32>(out + 8 * static_cast<u32>(i)), g.Read<u32>(out + 8 * static_cast<u32>(i) + 4));
    }
    return pairs;
  }
  // The data pointer is at +0, the size in bytes at +4 and the position at +8. The position counts
  // bits, and the tests rewind a stream by writing 0 there.
  u32 Stream(s32 bytes) {
    const u32 stream = env.Alloc(sizeof(core::BitStream));
    g.Write<u32>(stream, env.Alloc(static_cast<u32>(bytes)));
    g.Write<s32>(stream + 4, bytes);
    return stream;
  }
  // A table object with the +116 keys, the +124 keys, the +108 keyed objects
  // and the +120 default cells, live in handle slot `slot`.
  u32 TableObject(u32 slot, u32 keys_a, u32 keys_b = 0, u32 keyed = 0, u32 defaults = 0) {
    const u32 t = Object();
    g.Write<u32>(t + 116, keys_a);
    g.Write<u32>(t + 124, keys_b);
    g.Write<u32>(t + 108, keyed);
    g.Write<u32>(t + 120, defaults);
    // Once the object is live, its handle can be read at +68. The tests take it from there to link
    // a query to this table.
    Live(t, slot);
    return t;
  }
};

TEST_F(LookupsTest, PairTablesFindByIdAndKeyPairAndCollectTheDistinctPairs) {
  const u32 bare = env.Alloc(64);
  EXPECT_EQ(env.Call<s32>(kIndexOfId, bare, 7u), -1) << "no array";

  const u32 e0 = PairEntry(1, 2, 0, 0, 7), e2 = PairEntry(1, 2, 3, 4, 9), e3 = PairEntry(0, 5, 1, 2, 9);
  const u32 table = PairTable({e0, 0, e2, e3});
  EXPECT_EQ(env.Call<s32>(kIndexOfId, table, 9u), 2) << "the first with the id, past a null entry";
  EXPECT_EQ(env.Call<s32>(kIndexOfId, table, 8u), -1);

  const u32 key = env.Alloc(8), index = env.Alloc(4);
  g.Write<u32>(key, 0);
  g.Write<u32>(key + 4, 5);
  // {0, 5} is the first pair of the fourth entry, so the search has to pass the null entry and
  // still count it: the index is 3, not 2.
  EXPECT_EQ(env.Call<u32>(kFindByKeyPair, table, key, index), e3);
  EXPECT_EQ(g.Read<s32>(index), 3);
  EXPECT_EQ(env.Call<u32>(kFindByKeyPair, table, key, 0u), e3) << "without an index address";
  g.Write<u32>(key + 4, 6);
  EXPECT_EQ(env.Call<u32>(kFindByKeyPair, table, key, index), 0u);
  EXPECT_EQ(g.Read<s32>(index), -1);

  using Pairs = std::vector<std::pair<u32, u32>>;
  // The first entry gives {1,2} and an empty pair, the third repeats {1,2} and adds {3,4}, and the
  // last adds {0,5} and repeats {1,2}. A pair counts as empty when both words are 0, not when the
  // first one is.
  EXPECT_EQ(Collect(table, 10), (Pairs{{1, 2}, {3, 4}, {0, 5}})) << "{0,0} skipped, {0,5} kept, repeats once";
  EXPECT_EQ(Collect(PairTable({e0, e2}), 1), (Pairs{{1, 2}})) << "stops at {3,4}";
}

TEST_F(LookupsTest, HandlePairsAndSlotTablesCheckTheWholeKeyAtTheSlot) {
  const u32 object = Object();
  const u32 handle = Live(object, 40);
  const u32 in = env.Alloc(8), out = env.Alloc(8);
  g.Write<u32>(in, handle);
  // The call returns the low half of this word, 0x34; the upper half 0x0012 must not show in the
  // result.
  g.Write<u32>(in + 4, 0x00120034);
  EXPECT_EQ(env.Call<s32>(kResolveHandlePair, out, in), 0x34);
  EXPECT_EQ(g.Read<u32>(out), object);
  g.Write<u32>(in, handle + 0x20000);  // stale generation
  EXPECT_EQ(env.Call<s32>(kResolveHandlePair, out, in), -1);
  // A handle that no longer resolves clears both parts of the output, null for the object and -1
  // for the number, so nothing of the earlier successful call is left behind.
  EXPECT_EQ(g.Read<u32>(out), 0u);
  EXPECT_EQ(g.Read<s32>(out + 4), -1);

  struct Family {
    u32 address, table, id_word;
    bool pointer;
  };
  const Family families[] = {{kLookupSlotEntry, 100, 48, true}, {kHasSlotEntryA, 100, 48, false},
                             {kHasSlotEntryB, 108, 76, false}, {kHasSlotEntryC, 88, 32, false}};
  for (const Family& f : families) {
    SCOPED_TRACE(f.address);
    const u32 owner = env.Alloc(256);
    const u32 e0 = env.Alloc(128), e1 = env.Alloc(128), e2 = env.Alloc(128);
    // The low half of a key is its slot: 0x00040001 belongs in slot 1, where e1 is placed. The
    // upper half tells whether the entry found there is still the one that was meant.
    g.Write<u32>(e0 + f.id_word, 0x00030000);
    g.Write<u32>(e1 + f.id_word, 0x00040001);
    g.Write<u32>(e2 + f.id_word, 0x00050002);
    g.Write<u32>(owner + f.table, Counted({e0, e1, e2, 0}));
    struct Case {
      u32 key;
      s32 offset;
      u32 want;
    };
    // The key is checked at its own slot first, then the offset is applied. 0x00030000 with offset
    // 2 matches e0 in slot 0 and gives slot 2, e2. 0x00040001 with -1 matches e1 and gives e0. Key
    // 0 points to slot 0 as well, but the whole word differs from 0x00030000, so it finds nothing.
    const Case cases[] = {{0x00030000, 0, e0}, {0x00030000, 2, e2}, {0x00040001, -1, e0},
                          {0x00090001, 1, 0} /* another id at the slot, e2 exists */, {0x00030000, 3, 0} /* null */,
                          {0x00030000, 4, 0} /* past the count */, {0, 0, 0}, {0x00030000, -1, 0}};
    for (const Case& c : cases) {
      const u32 want = f.pointer ? c.want : (c.want != 0 ? 1u : 0u);
      EXPECT_EQ(env.Call<u32>(f.address, owner, c.key, c.offset), want) << std::hex << c.key << " " << c.offset;
    }
  }
}

TEST_F(LookupsTest, CineManagersOfAnObjectAndTheirPresenceOverTheStream) {
  FakeFunction& sync = env.AddFake("sync");
  const u32 x = Object(), other = Object();
  const u32 linked = Object();
  g.Write<u32>(x + 116, Live(linked, 41));
  // FindCoreClassBOwner is answered by a fake: manager 0's owner is x, manager 1's other.
  const u32 m0 = Object({{20, &sync}}), m1 = Object({{20, &sync}});
  // The argument and the answer share r3, so the manager is compared before the owner is written
  // over it.
  env.FakeAt(AddressOf(guest::core::routine::FindCoreClassBOwner), "owner").Does([&](PPCContext& c, u8*) {
    c.r3.u64 = c.r3.u32 == m0 ? x : other;
  });
  g.Write<u32>(m0 + 56, 0x10);
  g.Write<u32>(m1 + 56, 0x10);
  g.Write<u32>(guest::core::title::kCineManagers, m0);
  g.Write<u32>(guest::core::title::kCineManagers + 4, m1);
  const u32 out = env.Alloc(16), count = env.Alloc(4);
  env.Call(kCollectCineManagers, x, out, count);
  // The linked object comes first and counts without a manager. Manager 0 follows because its
  // owner is x and its flag 0x10 is set; manager 1 has the flag but belongs to the other object.
  EXPECT_EQ(g.Read<u32>(count), 2u);
  EXPECT_EQ(g.Read<u32>(out), linked);
  EXPECT_EQ(g.Read<u32>(out + 4), m0);
  g.Write<u32>(m0 + 56, 0);  // without the owned flag
  env.Call(kCollectCineManagers, x, out, count);
  EXPECT_EQ(g.Read<u32>(count), 1u);

  // Presence: written as 1 for manager 0 and 0 for an absent manager 1; read
  // back, only the present one syncs; a read past the data reads 0.
  g.Write<u32>(guest::core::title::kCineManagers + 4, 0);
  const u32 stream = Stream(1);
  // The first word is the mode: 1 writes, 2 reads and 0 does neither. Both stream fields get the
  // same stream, so what was written can be read back after a rewind.
  const u32 record = env.Alloc(12);
  g.Write<u32>(record, 1);
  g.Write<u32>(record + 4, stream);
  g.Write<u32>(record + 8, stream);
  env.Call(kSyncCineManagerPresence, 0u, record, 0u);
  env.Call(kSyncCineManagerPresence, 0u, record, 1u);
  EXPECT_EQ(sync.calls().size(), 1u);
  EXPECT_EQ(g.Read<s32>(stream + 8), 2);
  // The first bit written is the lowest of the byte: 1 for manager 0, then 0 for manager 1, gives
  // binary 01.
  EXPECT_EQ(g.Read<u8>(g.Read<u32>(stream)) & 3, 1);
  g.Write<u32>(record, 2);
  g.Write<s32>(stream + 8, 0);
  // Manager 1 exists now, but the stream still says it was absent. The bit read decides, so there
  // must be no sync call for it.
  g.Write<u32>(guest::core::title::kCineManagers + 4, m1);
  env.Call(kSyncCineManagerPresence, 0u, record, 0u);
  env.Call(kSyncCineManagerPresence, 0u, record, 1u);
  ASSERT_EQ(sync.calls().size(), 2u) << "manager 1 read absent";
  EXPECT_EQ(sync.calls()[1].r[0], m0);
  EXPECT_EQ(sync.calls()[1].r[1], record);
  g.Write<s32>(stream + 8, 8);  // past the one byte: reads 0
  env.Call(kSyncCineManagerPresence, 0u, record, 0u);
  EXPECT_EQ(sync.calls().size(), 2u);
  g.Write<u32>(record, 0);
  env.Call(kSyncCineManagerPresence, 0u, record, 0u);
  // The position went from 8 to 9 in the read past the data, so such a read still advances it.
  // Mode 0 then leaves it at 9.
  EXPECT_EQ(g.Read<s32>(stream + 8), 9) << "neither mode touches the stream";
}

TEST_F(LookupsTest, ElementArraysRoundTripAndRefuseAMismatch) {
  FakeFunction& write = env.AddFake("write");
  FakeFunction& read = env.AddFake("read");
  const u32 a = Object({{13, &write}, {14, &read}}), b = Object({{13, &write}, {14, &read}});
  const u32 owner = env.Alloc(128);
  g.Write<u32>(owner + 92, Counted({a, 0, b}));
  const u32 stream = Stream(64);
  env.Call(kWriteElementArray, owner, stream);
  // Two calls for three elements: the null one in the middle has no object to call and is merely
  // recorded as absent, which lets the read below skip the same place.
  ASSERT_EQ(write.calls().size(), 2u);
  EXPECT_EQ(write.calls()[1].r[0], b);
  EXPECT_EQ(write.calls()[1].r[1], stream);

  g.Write<s32>(stream + 8, 0);
  EXPECT_EQ(env.Call<u32>(kReadElementArray, owner, stream) & 0xFF, 1u);
  EXPECT_EQ(read.calls().size(), 2u);

  // Two announced, three held.
  const u32 two = env.Alloc(128);
  g.Write<u32>(two + 92, Counted({a, b}));
  const u32 s2 = Stream(64);
  env.Call(kWriteElementArray, two, s2);
  g.Write<s32>(s2 + 8, 0);
  // The stream announces two elements and the owner holds three. The load answers false, as it
  // could not match the elements one to one.
  EXPECT_EQ(env.Call<u32>(kReadElementArray, owner, s2) & 0xFF, 0u);
  // "Present" for a null element: the owner's second element is null.
  g.Write<s32>(s2 + 8, 0);
  const u32 holes = env.Alloc(128);
  // The counts agree here, two and two, so the refusal comes from the second element alone: the
  // stream marks it present, but there is no object to read it.
  g.Write<u32>(holes + 92, Counted({a, 0}));
  EXPECT_EQ(env.Call<u32>(kReadElementArray, holes, s2) & 0xFF, 0u);
  // No elements at all: a count of 0 reads true.
  const u32 empty = env.Alloc(128), s3 = Stream(8);
  env.Call(kWriteElementArray, empty, s3);
  g.Write<s32>(s3 + 8, 0);
  EXPECT_EQ(env.Call<u32>(kReadElementArray, empty, s3) & 0xFF, 1u);
}

class SortKeysTest : public testing::ObjectWorldTest {
 protected:
  // A spec over properties whose compare (slot 23) answers values[k](a, b);
  // factors per key; no comparison element unless `element` is set.
  // With `shared`, every property is one object over one fake answering 0.
  u32 Spec(const std::vector<s32>& compares, const std::vector<s32>& factors, s32 count = -1, bool shared = false) {
    std::vector<u32> properties;
    for (size_t k = 0; k < compares.size(); ++k) {
      // One object for all keys means one fake and one call list, so the number of comparisons can
      // be read from a single place.
      if (shared && k > 0) {
        properties.push_back(properties[0]);
        continue;
      }
      FakeFunction& f = env.AddFake("property").Returns(static_cast<u32>(compares[k]));
      fakes.push_back(&f);
      properties.push_back(Object({{23, &f}}));
    }
    const u32 schema = env.Alloc(128);
    g.Write<u32>(schema + 92, Counted(properties));
    // The size follows from the layout: schema at +0, count at +4, 100 property indices from +8,
    // 100 factors from +408, a word at +808 and the holder at +812. Both arrays end exactly where
    // the next field starts, so the loop below stops at 100.
    spec = env.Alloc(816);
    g.Write<u32>(spec, schema);
    g.Write<s32>(spec + 4, count >= 0 ? count : static_cast<s32>(compares.size()));
    for (size_t k = 0; k < compares.size() && k < 100; ++k) {
      g.Write<u32>(spec + 8 + 4 * static_cast<u32>(k), static_cast<u32>(k));
      g.Write<s32>(spec + 408 + 4 * static_cast<u32>(k), factors[k]);
    }
    holder = env.Alloc(16);
    g.Write<u32>(spec + 812, holder);
    g.Write<u32>(spec + 808, 0xC0C0);
    return spec;
  }
  u32 Less(u32 a = 11, u32 b = 22) { return env.Call<u32>(AddressOf(guest::script::routine::CompareBySortKeys), spec, a, b) & 0xFF; }

  u32 spec = 0, holder = 0;
  std::vector<FakeFunction*> fakes;
};

TEST_F(SortKeysTest, TheFirstDifferingKeyDecidesBySignAndFactor) {
  Spec({0, 0}, {1, 1});
  EXPECT_EQ(Less(), 0u) << "all keys equal";
  EXPECT_EQ(fakes[0]->calls()[0].r[1], 11u);
  EXPECT_EQ(fakes[0]->calls()[0].r[2], 22u);
  struct Case {
    s32 v0, v1, f0, f1;
    u32 want;
  };
  // The first nonzero value decides, and its product with the factor must be negative for "less".
  // {0, -3} with factors 1 and -1 gives 3, so 0; {0, 3} gives -3, so 1. In the last case 7 x 0 is
  // 0, yet the second key is not consulted, or its -1 would have given 1.
  const Case cases[] = {{0, -3, 1, 1, 1}, {0, -3, 1, -1, 0}, {0, 3, 1, -1, 1}, {5, -3, 1, 1, 0},
                        {2, 0, 0x40000000, 1, 1} /* the product wraps to 0x80000000 */, {7, -1, 0, 1, 0} /* factor 0 */};
  for (const Case& c : cases) {
    Spec({c.v0, c.v1}, {c.f0, c.f1});
    EXPECT_EQ(Less(), c.want) << c.v0 << " " << c.v1 << " " << c.f0 << " " << c.f1;
  }
}

TEST_F(SortKeysTest, AComparisonElementReplacesTheValueTruncated) {
  std::vector<double> params;
  double answer = 0;
  env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatElement), "evaluate").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, holder);
    EXPECT_EQ(c.r4.u32, 0xC0C0u);
    // Cleared on each call, so after a comparison over several keys the list holds the parameters
    // of the last key alone.
    params.clear();
    for (u32 i = 0; i < 4; ++i) params.push_back(g.Read<float>(c.r5.u32 + 8 + 4 * i));
    c.f[1] = answer;
  });
  struct Case {
    double result;
    s32 factor;
    u32 want;
  };
  // The element's result is cut to an integer before the sign and factor count. -0.75 becomes 0,
  // which leaves the decision to the second key, and that is 0 too. 3e9 is held at 2^31 - 1:
  // positive with factor 1, negative with factor -1.
  const Case cases[] = {{-0.75, 1, 0} /* truncates to 0 */, {-1.5, 1, 1}, {std::nan(""), 1, 1} /* -2^31 */,
                        {3e9, 1, 0} /* 2^31 - 1 */, {3e9, -1, 1},
                        {-3e9, -1, 1} /* -2^31 x -1 wraps to -2^31 */};
  for (const Case& c : cases) {
    Spec({4, 9}, {c.factor, 1});
    g.Write<u32>(holder + 8, 1);
    answer = c.result;
    // -2 travels as an unsigned word and must arrive in the float parameters as -2, not as a large
    // positive number.
    EXPECT_EQ(Less(static_cast<u32>(-2), 6), c.want) << c.result << " " << c.factor;
  }
  // Both keys truncate to 0: the second key's record was the last.
  Spec({4, 9}, {1, 1});
  g.Write<u32>(holder + 8, 1);
  answer = -0.75;
  EXPECT_EQ(Less(static_cast<u32>(-2), 6), 0u);
  EXPECT_EQ(params, (std::vector<double>{1, -2, 6, 9})) << "k, a, b and the property's value";
}

TEST_F(SortKeysTest, MoreKeysThanTheRoomCompareAtMostTheHundred) {
  // The count says 120, but the spec has room for 100 indices and 100 factors. The limit keeps the
  // loop from reading factors as indices and the fields behind them as factors.
  Spec(std::vector<s32>(100, 0), std::vector<s32>(100, 1), 120, true);
  EXPECT_EQ(Less(), 0u);
  EXPECT_EQ(fakes[0]->calls().size(), 100u);
}

TEST_F(LookupsTest, ReferenceValuesContextsAndTheSlot22Forward) {
  const u32 out = env.Alloc(4);
  const u32 source = env.Alloc(512);
  g.Write<u32>(source + 308, 0xABCD);
  EXPECT_EQ(env.Call<u32>(kReadReferenceValue, out, 17u, source), out);
  EXPECT_EQ(g.Read<u32>(out), 0xABCDu);
  const u32 value = env.Alloc(8);
  g.Write<u32>(value, 0x5151);
  FakeFunction& slot13 = env.AddFake("value").Returns(value);
  const u32 typed = Object({{13, &slot13}});
  // For kind 18 the object is asked through slot 13, which answers an address. The word stored
  // there, 0x5151, is copied to the output, not the address itself.
  env.Call(kReadReferenceValue, out, 18u, typed);
  EXPECT_EQ(g.Read<u32>(out), 0x5151u);
  EXPECT_EQ(slot13.calls()[0].r[1], typed) << "the buffer first, the source second";
  env.Call(kReadReferenceValue, out, 5u, source);
  EXPECT_EQ(g.Read<u32>(out), 0u);

  const u32 record = env.Alloc(112);
  // Filled with a pattern, so that each field checked below must have been written by the routine
  // and cannot pass on memory that happened to be zero.
  for (u32 i = 0; i < 112; i += 4) g.Write<u32>(record + i, 0xEEEEEEEE);
  EXPECT_EQ(env.Call<u32>(kInitContextWithParams, record), record);
  for (u32 i = 0; i < 24; i += 4) EXPECT_EQ(g.Read<u32>(record + i), 0u);
  EXPECT_EQ(g.Read<u8>(record + 24), 1);
  const float unset = g.Read<float>(guest::core::title::kFloatZero);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<float>(record + 28 + 8 + 4 * i), unset);

  FakeFunction& slot22 = env.AddFake("slot22");
  const u32 target = Object({{22, &slot22}});
  env.Call(kCallSlot22IfSet, 0u);
  env.Call(kCallSlot22IfSet, target);
  ASSERT_EQ(slot22.calls().size(), 1u);
  EXPECT_EQ(slot22.calls()[0].r[0], target);
}

TEST_F(LookupsTest, LinkedCellsFallBackToTheTableObjectsDefaults) {
  const u32 own_live = Object(), dead = Object(), fallback = Object(), other = Object();
  const u32 own_handle = Live(own_live, 50), dead_handle = Live(dead, 51);
  const u32 fallback_handle = Live(fallback, 52), other_handle = Live(other, 53);
  Live(Object(), 51, 2);  // slot 51 reused: dead_handle is stale
  // Default cells: row 0 {fallback, other}, row 1 {fallback}.
  const u32 defaults = Counted({Counted({fallback_handle, other_handle}), Counted({fallback_handle})});
  // 0xA0 stands in the list twice. Rows are found by the first match, so a look-up of this key
  // gives row 0 and not row 2.
  const u32 table = TableObject(60, Counted({0xA0, 0xB0, 0xA0}), 0, 0, defaults);
  const u32 query = Object();
  g.Write<u32>(query + 92, g.Read<u32>(table + 68));
  g.Write<u32>(query + 440, Counted({Counted({own_handle, dead_handle, 0}), 0}));

  struct Case {
    s32 i, j;
    u32 want;
  };
  // An own cell wins when its handle is live. Otherwise the same row and column of the defaults
  // answer: {0,1} has a dead handle and gives other, {1,0} has no own row and gives fallback.
  // {0,2} is empty in the own row and lies past the two defaults, so it gives 0.
  const Case cases[] = {{0, 0, own_live}, {0, 1, other} /* destroyed: the default */, {0, 2, 0} /* no default */,
                        {1, 0, fallback} /* a null own row */, {2, 0, 0}, {5, 7, 0} /* outside both tables */,
                        {-1, 0, 0}, {0, -1, 0}};
  for (const Case& c : cases) EXPECT_EQ(env.Call<u32>(kLookupTwoLevel, query, c.i, c.j), c.want) << c.i << "," << c.j;
  // The own table is read only within its counts: row 0 holds three cells,
  // a fourth is an empty own cell (the default answers).
  g.Write<u32>(query + 440, Counted({Counted({0})}));
  EXPECT_EQ(env.Call<u32>(kLookupTwoLevel, query, 0, 1), other);
  EXPECT_EQ(env.Call<u32>(kLookupTwoLevel, query, 1, 0), fallback);

  // Rows by key; max cuts the row; a null row writes nothing.
  g.Write<u32>(query + 440, Counted({Counted({own_handle, dead_handle, 0}), 0}));
  const u32 out = env.Alloc(16);
  g.Write<u32>(out + 8, 0x77);
  // The count is the length of the own row, empty cells included. The second cell is filled from
  // the defaults, and the third is written as 0 over the 0x77 put there before.
  EXPECT_EQ(env.Call<s32>(kCollectRow, query, 0xA0u, 10, out), 3);
  EXPECT_EQ(g.Read<u32>(out), own_live);
  EXPECT_EQ(g.Read<u32>(out + 4), other);
  EXPECT_EQ(g.Read<u32>(out + 8), 0u);
  EXPECT_EQ(env.Call<s32>(kCollectRow, query, 0xA0u, 2, out), 2);
  EXPECT_EQ(env.Call<s32>(kCollectRow, query, 0xB0u, 10, out), 0) << "a null row";
  EXPECT_EQ(env.Call<s32>(kCollectRow, query, 0xC0u, 10, out), 0) << "a key not in the list";
  EXPECT_EQ(env.Call<u32>(kLinkedTableHasKey, query, 0xB0u), 1u);
  EXPECT_EQ(env.Call<u32>(kLinkedTableHasKey, query, 0xC0u), 0u);

  // Without a table object: own cells still answer, empty ones give 0.
  g.Write<u32>(query + 92, 0);
  EXPECT_EQ(env.Call<u32>(kLookupTwoLevel, query, 0, 0), own_live);
  EXPECT_EQ(env.Call<u32>(kLookupTwoLevel, query, 0, 2), 0u);
  // The keys belong to the table object, so without it no row can be found by key, although the
  // own cells are still there and answer by index.
  EXPECT_EQ(env.Call<s32>(kCollectRow, query, 0xA0u, 10, out), 0);
  EXPECT_EQ(env.Call<u32>(kLinkedTableHasKey, query, 0xA0u), 0u);

  // The linked word: copied from a live object, kept for a stale handle.
  const u32 record = env.Alloc(16);
  g.Write<u32>(own_live + 92, 0x1234);
  g.Write<u32>(record, own_handle);
  env.Call(kRefreshLinkedWord, record);
  EXPECT_EQ(g.Read<u32>(record + 12), 0x1234u);
  g.Write<u32>(record, dead_handle);
  g.Write<u32>(record + 12, 0x99);
  env.Call(kRefreshLinkedWord, record);
  EXPECT_EQ(g.Read<u32>(record + 12), 0x99u);
}

TEST_F(LookupsTest, PositionQueriesGiveTheFirstRowAndTheSiblingsColumn) {
  const u32 element = Object(), owner = Object();
  const u32 handle = Live(owner, 70);
  g.Write<u32>(element + 4, owner);  // the element sits under the handle's object
  // The low half, 6, is the column the first two queries report; the upper half must not show in
  // it.
  g.Write<u32>(element + 52, 0x00AB0006);
  const u32 keyed_other = Object(), keyed = Object();
  g.Write<u32>(keyed_other + 8, 5);
  g.Write<u32>(keyed + 8, handle);
  // The handle stands at 1 and 2 in the first key list and at 0 in the second, so the row tells
  // which list a query used. The counts carry extra top bits that must not be taken as part of the
  // length.
  const u32 table = TableObject(71, Counted({1, handle, handle}, 0xC0000000), Counted({handle}, 0x40000000),
                                Counted({keyed_other, keyed}));
  const u32 query = Object();
  const u32 ref = env.Alloc(8), row = env.Alloc(4), column = env.Alloc(4);
  g.Write<u32>(ref, handle);
  g.Write<u32>(ref + 4, element);
  const auto ask = [&](u32 address) {
    // Neither a valid answer here nor -1, so the checks for -1 prove that the query writes both
    // outputs when it finds nothing.
    g.Write<s32>(row, 0x55);
    g.Write<s32>(column, 0x55);
    env.Call(address, query, ref, 0u, row, column);
    return std::pair(g.Read<s32>(row), g.Read<s32>(column));
  };
  EXPECT_EQ(ask(kQueryA), std::pair(-1, -1)) << "no table handle";
  EXPECT_EQ(ask(kQueryC), std::pair(-1, -1));
  g.Write<u32>(query + 92, g.Read<u32>(table + 68) + 0x20000);
  EXPECT_EQ(ask(kQueryB), std::pair(-1, -1)) << "a stale table handle";
  g.Write<u32>(query + 92, g.Read<u32>(table + 68));
  EXPECT_EQ(ask(kQueryA), std::pair(1, 6)) << "the first of two, the count's top bits masked";
  EXPECT_EQ(ask(kQueryB), std::pair(1, 6));
  // The third query takes its column from this routine, so the 3 below comes from the fake and not
  // from the element's word at +52.
  env.FakeAt(AddressOf(guest::world::routine::ObjectHandleTargetKeyOffset), "key offset").Returns(3);
  EXPECT_EQ(ask(kQueryC), std::pair(0, 3));
  // An element outside the handle's owner chain: a row but no column.
  g.Write<u32>(element + 4, 0);
  EXPECT_EQ(ask(kQueryA), std::pair(1, -1));
  g.Write<u32>(ref, 0x12345);  // a key in no list
  EXPECT_EQ(ask(kQueryA), std::pair(-1, -1));
  EXPECT_EQ(ask(kQueryC), std::pair(-1, -1));
}

}  // namespace
}  // namespace corvale::guest::script
