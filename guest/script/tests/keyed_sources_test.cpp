// Keyed float-source containers through their guest addresses: key flags
// with and without a world, move-to-front dispatch, group filters, the
// host's world-key shortcuts, entry keys over the bit stream and the switch
// slot's pending source and flag summary.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "guest/script/tests/object_world.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;

constexpr u32 kGroupRefresh = 0x821A8D18;
constexpr u32 kGroupDispatch = 0x821A8DD0;
constexpr u32 kSetRefresh = 0x821A9028;
constexpr u32 kSetDispatchGroups = 0x821A90E0;
constexpr u32 kSetDispatchEntries = 0x821A9210;
constexpr u32 kHostConstruct = 0x8217FF08;
constexpr u32 kHostRefresh = 0x821A9520;
constexpr u32 kHostDispatchEntries = 0x82180198;
constexpr u32 kHostDispatchGroups = 0x821A95E8;
constexpr u32 kWriteEntryKey = 0x821A9900;
constexpr u32 kReadEntryKey = 0x821A9960;
constexpr u32 kSetPending = 0x82180398;
constexpr u32 kRefreshTarget = 0x821804F0;

constexpr u32 kPrimary = 0x00130007;  // the world's primary object handle

class KeyedSourcesTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    game = env.Alloc(256);
    g.Write<u32>(game + 100, kPrimary);
    g.Write<u32>(guest::core::title::kGameObject, game);
    env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatSource), "evaluate").Does([this](PPCContext& c, u8*) {
      evaluated.push_back(c.r3.u32);
      c.r3.u64 = g.Read<u32>(c.r3.u32 + 32);  // each entry's answer
    });
    record = env.Alloc(32);
  }
  // An entry keyed {handle, code} whose evaluation answers `answer`; its
  // refresh (virtual slot 6) is a shared fake.
  u32 Entry(u32 handle, u32 code, u32 answer = 1) {
    if (entry_refresh == nullptr) entry_refresh = &env.AddFake("entry refresh");
    const u32 e = Object({{6, entry_refresh}}, 64);
    g.Write<u32>(e + 8, handle);
    g.Write<u32>(e + 12, code);
    g.Write<u32>(e + 32, answer);
    return e;
  }
  u32 Key(u32 handle, u32 code) {
    const u32 k = env.Alloc(8);
    g.Write<u32>(k, handle);
    g.Write<u32>(k + 4, code);
    return k;
  }
  u32 Group(u32 f0, u32 f1, const std::vector<u32>& entries, u32 flags = 0) {
    const u32 group = env.Alloc(32);
    g.Write<u32>(group + 8, flags);
    g.Write<u32>(group + 12, f0);
    g.Write<u32>(group + 16, f1);
    g.Write<u32>(group + 20, Counted(entries));
    return group;
  }
  std::vector<u32> Array(u32 data, u32 n) {
    std::vector<u32> out;
    for (u32 i = 0; i < n; ++i) out.push_back(g.Read<u32>(data + 4 * i));
    return out;
  }

  FakeFunction* entry_refresh = nullptr;
  u32 game = 0, record = 0;
  std::vector<u32> evaluated;
};

TEST_F(KeyedSourcesTest, EntryDispatchMovesTheFoundEntryOnePlaceForward) {
  const u32 a = Entry(1, 1), b = Entry(2, 2), c = Entry(3, 3), d = Entry(4, 4);
  const u32 set = env.Alloc(72);
  const u32 entries = Counted({a, b, c, d});
  g.Write<u32>(set + 64, entries);
  const u32 key = Key(4, 4);
  EXPECT_EQ(env.Call<u32>(kSetDispatchEntries, set, key, record, 7u, 8u), 1u);
  EXPECT_EQ(Array(entries, 4), (std::vector<u32>{a, b, d, c}));
  EXPECT_EQ(g.Read<u8>(record + 24), 1);
  env.Call(kSetDispatchEntries, set, key, record, 7u, 8u);
  EXPECT_EQ(Array(entries, 4), (std::vector<u32>{a, d, b, c}));
  env.Call(kSetDispatchEntries, set, Key(1, 1), record, 7u, 8u);
  EXPECT_EQ(Array(entries, 4), (std::vector<u32>{a, d, b, c})) << "index 0 stays";
  EXPECT_EQ(evaluated, (std::vector<u32>{d, d, a}));
  EXPECT_EQ(env.Call<u32>(kSetDispatchEntries, set, Key(9, 9), record, 7u, 8u), 0u);

  // The host runs the first entry not keyed by the sender.
  const u32 host = env.Alloc(120);
  const u32 host_entries = Counted({0, Entry(5, 5), Entry(kPrimary, 27), b});
  g.Write<u32>(host + 112, host_entries);
  evaluated.clear();
  EXPECT_EQ(env.Call<u32>(kHostDispatchEntries, host, Key(5, 5), record, 0u, 0u), 1u);
  EXPECT_EQ(Array(host_entries, 2)[1], evaluated[0]) << "the entry at 2 moved to 1";
  // A sender with the world key of code 27: refused while the host holds no
  // entry for it (bit 0x1 clear), before the record is touched.
  g.Write<u8>(record + 24, 0);
  EXPECT_EQ(env.Call<u32>(kHostDispatchEntries, host, Key(kPrimary, 27), record, 0u, 0u), 0u);
  EXPECT_EQ(g.Read<u8>(record + 24), 0);
  g.Write<u32>(host + 88, 0x1);
  EXPECT_EQ(env.Call<u32>(kHostDispatchEntries, host, Key(kPrimary, 27), record, 0u, 0u), 1u);
  EXPECT_EQ(g.Read<u8>(record + 24), 1);
  EXPECT_EQ(env.Call<u32>(kHostDispatchEntries, host, Key(kPrimary, 26), record, 0u, 0u), 0u) << "bit 0x2 clear";
  // Every entry carrying the sender's key: nothing runs.
  g.Write<u32>(host + 112, Counted({Entry(6, 6), Entry(6, 6)}));
  EXPECT_EQ(env.Call<u32>(kHostDispatchEntries, host, Key(6, 6), record, 0u, 0u), 0u);
  g.Write<u32>(host + 112, 0);
  EXPECT_EQ(env.Call<u32>(kHostDispatchEntries, host, Key(5, 5), record, 0u, 0u), 0u) << "no entries";
}

TEST_F(KeyedSourcesTest, GroupsPassByFilterAndTheFirstThatPassesRuns) {
  // A group stops at the first entry whose evaluation answers non-zero.
  const u32 e0 = Entry(1, 1, 0), e1 = Entry(1, 1, 1), e2 = Entry(1, 1, 1), other = Entry(2, 2, 1);
  const u32 key = Key(1, 1);
  EXPECT_EQ(env.Call<u32>(kGroupDispatch, Group(0, 0, {other, 0, e0, e1, e2}), key, record, 0u, 0u), 1u);
  EXPECT_EQ(evaluated, (std::vector<u32>{e0, e1}));
  evaluated.clear();
  EXPECT_EQ(env.Call<u32>(kGroupDispatch, Group(0, 0, {e0}), key, record, 0u, 0u), 0u);

  const u32 filtered = Group(8, 9, {e1}), open = Group(0, 0, {e2}), later = Group(8, 9, {e1});
  const u32 set = env.Alloc(72);
  const u32 groups = Counted({filtered, open, later});
  g.Write<u32>(set + 56, groups);
  evaluated.clear();
  EXPECT_EQ(env.Call<u32>(kSetDispatchGroups, set, Key(3, 3), key, record, 0u, 0u), 1u);
  EXPECT_EQ(evaluated, (std::vector<u32>{e2})) << "the open group; the later one not reached";
  EXPECT_EQ(Array(groups, 3), (std::vector<u32>{open, filtered, later}));
  EXPECT_EQ(g.Read<u8>(record + 24), 1);
  evaluated.clear();
  env.Call(kSetDispatchGroups, set, Key(8, 9), key, record, 0u, 0u);
  EXPECT_EQ(evaluated, (std::vector<u32>{e2})) << "the open group is now first";

  // The host's groups: a group without the world key's bit answers 0 for a
  // world-key event; the record's byte is not touched.
  const u32 host = env.Alloc(120);
  const u32 world_entry = Entry(kPrimary, 26);
  g.Write<u32>(host + 104, Counted({Group(0, 0, {world_entry}, 0x1)}));
  g.Write<u8>(record + 24, 0);
  evaluated.clear();
  EXPECT_EQ(env.Call<u32>(kHostDispatchGroups, host, Key(0, 0), Key(kPrimary, 26), record, 0u, 0u), 0u);
  g.Write<u32>(g.Read<u32>(g.Read<u32>(host + 104)) + 8, 0x2);
  EXPECT_EQ(env.Call<u32>(kHostDispatchGroups, host, Key(0, 0), Key(kPrimary, 26), record, 0u, 0u), 1u);
  EXPECT_EQ(evaluated, (std::vector<u32>{world_entry}));
  EXPECT_EQ(g.Read<u8>(record + 24), 0);
}

TEST_F(KeyedSourcesTest, KeyFlagsFollowTheWorldKeysOnlyWithAWorld) {
  FakeFunction& child_refresh = env.AddFake("child refresh");
  const u32 group = Group(0, 0, {Entry(kPrimary, 27), Entry(kPrimary, 26)}, 0xF0);
  g.Write<u32>(guest::core::title::kCurrentSession, 0);
  env.Call(kGroupRefresh, group, 0u, 0u);
  EXPECT_EQ(g.Read<u32>(group + 8), 0u) << "no world";
  g.Write<u32>(guest::core::title::kCurrentSession, env.Alloc(16));
  env.Call(kGroupRefresh, group, 0u, 0u);
  EXPECT_EQ(g.Read<u32>(group + 8), 3u);

  const u32 set = env.Alloc(72), child = Object({{6, &child_refresh}});
  g.Write<u32>(set + 48, 0xFF);
  g.Write<u32>(set + 56, Counted({child, 0}));
  g.Write<u32>(set + 64, Counted({Entry(kPrimary, 26)}));
  env.Call(kSetRefresh, set, 0xCAFEu, 0u);
  EXPECT_EQ(g.Read<u32>(set + 48), 2u);
  ASSERT_EQ(child_refresh.calls().size(), 1u);
  EXPECT_EQ(child_refresh.calls()[0].r[1], 0xCAFEu);

  const u32 host = env.Alloc(120);
  g.Write<u32>(host + 112, Counted({Entry(kPrimary, 27)}));
  g.Write<u32>(host + 96, Counted({child}));
  g.Write<u32>(host + 104, Counted({child}));
  env.Call(kHostRefresh, host, 0u, 0u);
  EXPECT_EQ(g.Read<u32>(host + 88), 1u);
  EXPECT_EQ(child_refresh.calls().size(), 3u);
}

TEST_F(KeyedSourcesTest, TheHostConstructorLeavesItsArraysEmptyInItsOwnHeap) {
  const u32 host = env.Alloc(120), owner = env.Alloc(128);
  g.Write<u32>(host + 88, 0x77);
  EXPECT_EQ(env.Call<u32>(kHostConstruct, host, owner), host);
  EXPECT_EQ(g.Read<u32>(host), guest::script::title::kKeyedSourceHostVtable);
  EXPECT_EQ(g.Read<u32>(host + 4), owner);
  EXPECT_EQ(g.Read<u32>(host + 88), 0x77u) << "the key flags are left to the load";
  for (u32 at : {96u, 104u, 112u}) {
    EXPECT_EQ(g.Read<u32>(host + at), 0u);
    EXPECT_EQ(g.Read<u32>(host + at + 4), host);
  }
}

// The set's creator builds it in place over the heap's block: the owner, an
// empty name, value 0 and its arrays empty in its own heap; the key flags
// are left for the first refresh. No block, no set.
TEST_F(KeyedSourcesTest, TheSetCreatorBuildsAnEmptySetInPlace) {
  u32 block = 0;
  FakeFunction& alloc = env.AddFake("alloc").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r4.u32, 72u);
    EXPECT_EQ(c.r5.u32, 4u);
    c.r3.u64 = block;
  });
  const u32 heap = env.Alloc(64);
  g.Write<u32>(heap + 40, Object({{4, &alloc}}, 16));
  EXPECT_EQ(env.Call<u32>(0x8219A648, heap, 0x4444u), 0u);
  block = env.Alloc(72);
  for (u32 at = 0; at < 72; at += 4) g.Write<u32>(block + at, 0xEEEEEEEE);
  ASSERT_EQ(env.Call<u32>(0x8219A648, heap, 0x4444u), block);
  const std::pair<u32, u32> words[] = {{0, guest::script::title::kKeyedSourceSetVtable}, {4, 0x4444}, {44, 0}, {48, 0xEEEEEEEE}, {52, 0},
                                       {56, 0}, {60, block}, {64, 0}, {68, block}};
  for (const auto& [at, want] : words) EXPECT_EQ(g.Read<u32>(block + at), want) << at;
  EXPECT_EQ(g.Read<u8>(block + 8), 0u) << "an empty name";
  EXPECT_EQ(g.Read<u8>(block + 9), 0xEEu);
}

TEST_F(KeyedSourcesTest, EntryKeysRoundTripAfterTheEntrysReference) {
  std::vector<u32> refs;
  env.FakeAt(AddressOf(guest::core::routine::BitStreamWriteObjectRef), "write ref").Does([&](PPCContext& c, u8*) { refs.push_back(c.r3.u32); });
  env.FakeAt(AddressOf(guest::core::routine::BitStreamReadObjectRef), "read ref").Does([&](PPCContext& c, u8*) { refs.push_back(c.r3.u32); });
  const u32 stream = env.Alloc(sizeof(core::BitStream));
  g.Write<u32>(stream, env.Alloc(32));
  g.Write<s32>(stream + 4, 32);
  const u32 entry = Entry(0x00110022, 0xFFFFFFFF), copy = Entry(0, 0);
  env.Call(kWriteEntryKey, entry, stream);
  g.Write<s32>(stream + 8, 0);
  env.Call(kReadEntryKey, copy, stream);
  EXPECT_EQ(refs, (std::vector<u32>{entry, copy}));
  EXPECT_EQ(g.Read<u32>(copy + 8), 0x00110022u);
  EXPECT_EQ(g.Read<u32>(copy + 12), 0xFFFFFFFFu);
}

// The tracked element's float pair travels as eight raw bytes: a NaN with a
// payload, a denormal and a negative zero come back bit for bit, and the
// stream stands 64 bits on.
TEST_F(KeyedSourcesTest, TrackedFloatPairsRoundTripBitForBit) {
  const u32 stream = env.Alloc(sizeof(core::BitStream));
  g.Write<u32>(stream, env.Alloc(32));
  g.Write<s32>(stream + 4, 32);
  const std::pair<u32, u32> pairs[] = {{0x7FC12345, 0x00000001}, {0x80000000, 0x3F800000}};
  std::vector<u32> elements;
  for (const auto& [a, b] : pairs) {
    const u32 element = env.Alloc(320);
    g.Write<u32>(element + 304, a);
    g.Write<u32>(element + 308, b);
    env.Call(0x8217F948, element, stream);
  }
  EXPECT_EQ(g.Read<s32>(stream + 8), 128);
  g.Write<s32>(stream + 8, 0);
  for (const auto& [a, b] : pairs) {
    const u32 copy = env.Alloc(320);
    env.Call(0x8217F960, copy, stream);
    EXPECT_EQ(g.Read<u32>(copy + 304), a);
    EXPECT_EQ(g.Read<u32>(copy + 308), b);
    EXPECT_EQ(g.Read<u32>(copy + 312), 0u) << "nothing past the pair";
  }
  EXPECT_EQ(g.Read<s32>(stream + 8), 128);
}

TEST_F(KeyedSourcesTest, SwitchSlotsRecordThePendingSourceAndSummariseTheFlags) {
  const u32 host = Object({}, 128);
  const u32 handle = Live(host, 90);
  const u32 set = env.Alloc(72);
  g.Write<u32>(set + 52, 0x00040001);
  g.Write<u32>(set + 48, 0x2);
  g.Write<u32>(host + 96, Counted({0, set}));
  const u32 slot = env.Alloc(20), block = env.Alloc(176);
  g.Write<u32>(slot, handle);
  g.Write<u32>(slot + 8, 0x00040001);
  g.Write<u32>(slot + 16, block);
  const u32 data = env.Alloc(28), params = env.Alloc(84), matrix = env.Alloc(64);
  for (u32 i = 0; i < 28; i += 4) g.Write<u32>(data + i, 0xD0 + i);
  for (u32 i = 0; i < 84; i += 4) g.Write<u32>(params + i, 0xE0 + i);
  for (u32 i = 0; i < 64; i += 4) g.Write<u32>(matrix + i, 0xF0 + i);
  g.Write<u32>(data + 16, matrix);
  const u32 ref = Key(handle, 0x00050002);

  env.Call(kSetPending, slot, ref, data, params, 0u);
  EXPECT_EQ(g.Read<u32>(slot + 12), 0x00050002u);
  EXPECT_EQ(g.Read<u32>(block), 0xD0u);
  EXPECT_EQ(g.Read<u32>(block + 28 + 80), 0xE0u + 80);
  EXPECT_EQ(g.Read<u32>(block + 112 + 60), 0xF0u + 60);
  EXPECT_EQ(g.Read<u32>(block + 16), block + 112) << "the block points at its own matrix copy";
  // The current key without force clears the pending one; with force it is
  // pending again and the block is rewritten (no matrix this time).
  g.Write<u32>(ref + 4, 0x00040001);
  env.Call(kSetPending, slot, ref, data, params, 0u);
  EXPECT_EQ(g.Read<u32>(slot + 12), 0u);
  g.Write<u32>(data + 16, 0);
  env.Call(kSetPending, slot, ref, data, params, 1u);
  EXPECT_EQ(g.Read<u32>(slot + 12), 0x00040001u);
  EXPECT_EQ(g.Read<u32>(block + 16), 0u);
  // Another object's reference changes nothing.
  const u32 stranger = Key(Live(Object(), 91), 0x00060003);
  env.Call(kSetPending, slot, stranger, data, params, 1u);
  EXPECT_EQ(g.Read<u32>(slot + 12), 0x00040001u);

  // The summary: the host's bits and the current set's, other bits kept.
  g.Write<u8>(slot + 4, 0x80 | 0x1);
  g.Write<u32>(host + 88, 0x0);
  env.Call(kRefreshTarget, slot);
  EXPECT_EQ(g.Read<u8>(slot + 4), 0x80 | 0x2);
  g.Write<u32>(host + 88, 0x1);
  env.Call(kRefreshTarget, slot);
  EXPECT_EQ(g.Read<u8>(slot + 4), 0x80 | 0x3);
  Live(Object(), 90, 2);  // the host's handle dies
  env.Call(kRefreshTarget, slot);
  EXPECT_EQ(g.Read<u8>(slot + 4), 0x80);
}

// Applying a pending source: the current set hears the world key of code 1,
// the pending key becomes current (summary refreshed), the new set hears
// code 0; with a parameter block each hears copies of the block's data and
// record. A notification that makes another source pending runs the loop
// again; with nothing pending nothing runs.
TEST_F(KeyedSourcesTest, ApplyingAPendingSourceTellsTheOldSetAndThenTheNewOne) {
  const u32 host = Object({}, 128);
  const u32 handle = Live(host, 90);
  const u32 sets[3] = {env.Alloc(72), env.Alloc(72), env.Alloc(72)};
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(sets[i] + 52, 0x00040001 + i);
  g.Write<u32>(sets[1] + 48, 0x1);
  g.Write<u32>(host + 96, Counted({0, sets[0], sets[1], sets[2]}));  // a set key's low half is its place
  const u32 slot = env.Alloc(20), block = env.Alloc(176);
  g.Write<u32>(slot, handle);
  const u32 data = env.Alloc(28), params = env.Alloc(84);
  for (u32 i = 0; i < 28; i += 4) g.Write<u32>(block + i, 0xB0 + i);
  for (u32 i = 0; i < 84; i += 4) g.Write<u32>(block + 28 + i, 0xC0 + i);
  std::vector<std::string> heard;
  bool switch_once = false;  // the next source that becomes current makes set 1 pending
  env.FakeAt(AddressOf(guest::script::routine::KeyedSourceSetDispatchGroups)).Does([&](PPCContext& c, u8*) {
    std::string line = "set " + std::to_string(g.Read<u32>(c.r3.u32 + 52) - 0x00040000) + " code " + std::to_string(g.Read<u32>(c.r5.u32 + 4));
    EXPECT_EQ(g.Read<u64>(c.r4.u32), 0u) << "the filter key is two zero words";
    EXPECT_EQ(g.Read<u32>(c.r5.u32), kPrimary);
    EXPECT_EQ(c.r8.u32, 0u);
    if (c.r6.u32 == data && c.r7.u32 == params) {
      line += " caller's";
    } else if (c.r6.u32 != block && g.Read<u32>(c.r6.u32 + 24) == 0xB0 + 24 && g.Read<u32>(c.r7.u32 + 80) == 0xC0 + 80) {
      line += " copies";
    }
    heard.push_back(line);
    if (switch_once && g.Read<u32>(c.r5.u32 + 4) == 0) {
      switch_once = false;
      g.Write<u32>(slot + 12, 0x00040001);
    }
  });
  auto apply = [&](u32 current, u32 pending, u32 with_block) {
    g.Write<u32>(slot + 8, current);
    g.Write<u32>(slot + 12, pending);
    g.Write<u32>(slot + 16, with_block);
    heard.clear();
    env.Call(AddressOf(guest::script::routine::SwitchSlotApplyPending), slot, data, params);
  };

  apply(0x00040001, 0x00040002, 0);
  EXPECT_EQ(heard, (std::vector<std::string>{"set 1 code 1 caller's", "set 2 code 0 caller's"}));
  EXPECT_EQ(g.Read<u32>(slot + 8), 0x00040002u);
  EXPECT_EQ(g.Read<u32>(slot + 12), 0u);
  EXPECT_EQ(g.Read<u8>(slot + 4) & 0x3, 0x1) << "the summary follows the new set";

  apply(0x00040002, 0x00040001, block);
  EXPECT_EQ(heard, (std::vector<std::string>{"set 2 code 1 copies", "set 1 code 0 copies"}));

  apply(0, 0x00040003, 0);
  EXPECT_EQ(heard, (std::vector<std::string>{"set 3 code 0 caller's"})) << "no current source to leave";

  switch_once = true;
  apply(0x00040003, 0x00040002, 0);
  EXPECT_EQ(heard, (std::vector<std::string>{"set 3 code 1 caller's", "set 2 code 0 caller's", "set 2 code 1 caller's",
                                             "set 1 code 0 caller's"}));
  EXPECT_EQ(g.Read<u32>(slot + 8), 0x00040001u);

  apply(0x00040001, 0, block);
  EXPECT_TRUE(heard.empty());
}

TEST_F(KeyedSourcesTest, UsableSourcesNeedAHoldingKeyAndAModeThatCanYield) {
  env.FakeAt(AddressOf(guest::core::routine::HandleRefHasPart), "has part").Does([this](PPCContext& c, u8*) {
    c.r3.u64 = g.Read<u32>(c.r3.u32) != 0xDEAD ? 1 : 0;
  });
  const u32 live = Live(Object(), 95);
  // (key handle, mode, word +20, word +24) -> usable
  struct Case {
    u32 handle, mode, object, holder;
    u32 want;
  };
  const Case cases[] = {{kPrimary, 0, 0, 0, 0}, {kPrimary, 0, 0, 0x4000, 1}, {kPrimary, 1, live, 0, 1},
                        {kPrimary, 1, live + 0x20000, 0, 0} /* dead */, {kPrimary, 2, 0, 0, 1}, {kPrimary, 3, 0, 0x4000, 0},
                        {0xDEAD, 2, 0, 0, 0} /* the key does not hold */};
  for (const Case& c : cases) {
    const u32 entry = Entry(c.handle, 27);
    g.Write<u32>(entry + 16, c.mode);
    g.Write<u32>(entry + 20, c.object);
    g.Write<u32>(entry + 24, c.holder);
    const u32 object = env.Alloc(128);
    g.Write<u32>(object + 72, Counted({0, Entry(kPrimary, 26), entry}));
    g.Write<u32>(object + 100, Counted({entry}));
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(env.Call<u32>(AddressOf(elements::routine::HasUsableSourceAt100), object, Key(c.handle, 27)), c.want);
    EXPECT_EQ(env.Call<u32>(AddressOf(elements::routine::HasUsableSourceAt72), object, Key(c.handle, 27)), c.want);
    if (c.handle == kPrimary) {
      EXPECT_EQ(env.Call<u32>(AddressOf(elements::routine::HasUsableSourceForCode27), object), c.want) << "the world key of code 27";
    }
    EXPECT_EQ(env.Call<u32>(AddressOf(elements::routine::HasUsableSourceForCode26), object), 0u) << "code 26: mode 0 without a holder";
  }
  // The code wrappers walk the array at +72 only: a usable entry at +100
  // alone does not answer for them.
  const u32 usable = Entry(kPrimary, 27), only_at_100 = env.Alloc(128);
  g.Write<u32>(usable + 16, 2);
  g.Write<u32>(only_at_100 + 72, Counted({}));
  g.Write<u32>(only_at_100 + 100, Counted({usable}));
  EXPECT_EQ(env.Call<u32>(AddressOf(elements::routine::HasUsableSourceAt100), only_at_100, Key(kPrimary, 27)), 1u);
  EXPECT_EQ(env.Call<u32>(AddressOf(elements::routine::HasUsableSourceForCode27), only_at_100), 0u);
}

// The deleting destructors delete the arrays back to front (the group and
// the pair table their one), then the group, the set and the pair table hold
// the root table and the host runs the managed-object destructor; only bit 0
// of the flags frees.
TEST_F(KeyedSourcesTest, ContainersDeleteTheirArraysBackToFrontAndFreeOnlyWithBit0) {
  std::vector<std::string> calls;
  u32 object = 0;
  env.FakeAt(AddressOf(guest::core::routine::DeleteOwnedPtrArray)).Does([&](PPCContext& c, u8*) { calls.push_back("array +" + std::to_string(c.r3.u32 - object)); });
  env.FakeAt(AddressOf(guest::core::routine::ManagedObjectDestroy)).Does([&](PPCContext&, u8*) { calls.push_back("managed"); });
  env.FakeAt(AddressOf(guest::objects::routine::ObjectFree)).Does([&](PPCContext& c, u8*) { calls.push_back(c.r3.u32 == object ? "free" : "free other"); });
  struct Case {
    u32 address;
    std::vector<std::string> calls;
    bool root_table;
  };
  const Case cases[] = {{0x821A8BD0, {"array +20"}, true},
                        {0x821A8E98, {"array +64", "array +56"}, true},
                        {0x821A9358, {"array +112", "array +104", "array +96", "managed"}, false},
                        {0x8217C970, {"array +48"}, true}};  // the pair table
  for (const Case& c : cases) {
    for (const u32 flags : {0u, 1u, 2u}) {
      object = env.Alloc(120);
      g.Write<u32>(object, 0x5A5A5A5A);
      calls.clear();
      EXPECT_EQ(env.Call<u32>(c.address, object, flags), object);
      std::vector<std::string> want = c.calls;
      if (flags & 1) want.push_back("free");
      EXPECT_EQ(calls, want) << std::hex << c.address << " flags " << flags;
      EXPECT_EQ(g.Read<u32>(object), c.root_table ? guest::core::title::kRootVtable : 0x5A5A5A5Au) << std::hex << c.address;
    }
  }
}

// The host's type virtuals answer its descriptor and the descriptor's two
// extra words.
TEST_F(KeyedSourcesTest, TheHostsTypeVirtualsAnswerItsDescriptorAndItsTwoWords) {
  const u32 type = env.Alloc(44);
  g.Write<u32>(type + 20, 0x2020);
  g.Write<u32>(type + 24, 0x2424);
  env.FakeAt(AddressOf(guest::script::routine::Class1DD1E51DGetType)).Returns(type);
  const u32 host = env.Alloc(120);
  const std::pair<u32, u32> cases[] = {{0x821A9300, type}, {0x821A9308, 0x2020}, {0x821A9330, 0x2424}};
  for (const auto& [address, want] : cases) EXPECT_EQ(env.Call<u32>(address, host), want) << std::hex << address;
}

// A keyed copy of a template: made by the template type's creator in a scope
// of the world's heap, keyed by the key given or by two words of the random
// generator, registered, then initialised from the template. No block, a
// class with no creator, a creator that makes nothing, a failed
// registration or no world give 0, and an opened scope is closed.
class TemplateInstanceTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    world = env.Alloc(8192);
    g.Write<u32>(guest::core::title::kCurrentSession, world);
    env.FakeAt(AddressOf(guest::core::routine::HeapScopeBegin)).Does([this](PPCContext& c, u8*) {
      log.push_back("open " + std::to_string(c.r5.u32));
      EXPECT_EQ(c.r4.u32, world + 5628);
      g.Write<u32>(c.r3.u32, block);
    });
    env.FakeAt(AddressOf(guest::core::routine::CallHeapArenaSlot7)).Does([this](PPCContext&, u8*) { log.push_back("close"); });
    env.FakeAt(AddressOf(guest::core::routine::RandomInt)).Does([this](PPCContext& c, u8*) { c.r3.u64 = 0x1000 + ++draws; });
    registered = &env.FakeAt(AddressOf(guest::core::routine::HandleTableRegister)).Returns(1);
    env.FakeAt(AddressOf(guest::script::routine::DeleteInHeapScope)).Does([this](PPCContext&, u8*) { log.push_back("delete"); });
    env.FakeAt(AddressOf(guest::core::routine::ObjectNameMakeUnique)).Does([this](PPCContext& c, u8*) {
      log.push_back(c.r4.u32 == templ + 8 ? "unique name" : "unique name of another");
    });
    refresh = &env.AddFake("refresh");
    made = Object({{6, refresh}}, 128);
    g.Write<u32>(made + 56, 0x80000001);
    FakeFunction& create = env.AddFake("create").Does([this](PPCContext& c, u8*) {
      log.push_back("create");
      EXPECT_EQ(c.r3.u32, world + 5628);
      EXPECT_EQ(c.r4.u32, templ) << "the template owns the new object";
      c.r3.u64 = made;
    });
    type = env.Alloc(44);
    g.Write<u32>(type + 16, create.address());
    FakeFunction& get_type = env.AddFake("type").Does([this](PPCContext& c, u8*) { c.r3.u64 = type; });
    templ = Object({{18, &get_type}}, 128);
    g.Write<u32>(templ + 68, 0x00420005);
    g.Write<u32>(templ + 92, 640);
  }
  u32 Make(u32 first, u32 second) {
    const u32 key = env.Alloc(8);
    g.Write<u32>(key, first);
    g.Write<u32>(key + 4, second);
    return env.Call<u32>(AddressOf(guest::script::routine::InstantiateKeyedTemplate), templ, key);
  }

  u32 world = 0, block = 0x4000, templ = 0, made = 0, type = 0, draws = 0;
  FakeFunction* registered = nullptr;
  FakeFunction* refresh = nullptr;
  std::vector<std::string> log;
};

TEST_F(TemplateInstanceTest, AKeyOfZerosDrawsTwoRandomWordsAndTheObjectIsInitialisedFromTheTemplate) {
  EXPECT_EQ(Make(0, 0), made);
  EXPECT_EQ(log, (std::vector<std::string>{"open 640", "create", "unique name", "close"}));
  EXPECT_EQ(g.Read<u32>(made + 48), 0x1001u);
  EXPECT_EQ(g.Read<u32>(made + 52), 0x1002u);
  EXPECT_EQ(g.Read<u32>(made + 92), 0x00420005u) << "the template's own handle";
  EXPECT_EQ(g.Read<u32>(made + 64), 640u) << "the template's link word";
  EXPECT_EQ(g.Read<u32>(made + 56), 0x80000011u) << "the from-template bit joins the others";
  ASSERT_EQ(refresh->calls().size(), 1u);
  EXPECT_EQ(refresh->calls()[0].r[1], world + 5628);
  EXPECT_EQ(refresh->calls()[0].r[2], 1u);

  log.clear();
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::InstantiateKeyedTemplate), templ, 0u), made) << "no key address";
  EXPECT_EQ(g.Read<u32>(made + 48), 0x1003u);
  EXPECT_EQ(g.Read<u32>(made + 52), 0x1004u);

  for (const auto& [first, second] : {std::pair<u32, u32>{5, 0}, {0, 9}}) {
    EXPECT_EQ(Make(first, second), made);
    EXPECT_EQ(g.Read<u32>(made + 48), first);
    EXPECT_EQ(g.Read<u32>(made + 52), second);
  }
  EXPECT_EQ(draws, 4u) << "a key with one word set draws nothing";
}

TEST_F(TemplateInstanceTest, NoBlockAFailedRegistrationOrNoWorldMakeNothing) {
  block = 0;
  EXPECT_EQ(Make(1, 2), 0u);
  EXPECT_EQ(log, (std::vector<std::string>{"open 640", "close"}));

  block = 0x4000;
  log.clear();
  registered->Returns(0);
  EXPECT_EQ(Make(1, 2), 0u);
  EXPECT_EQ(log, (std::vector<std::string>{"open 640", "create", "delete", "close"}));
  EXPECT_TRUE(refresh->calls().empty());

  // A class that registers no creator makes nothing, and nothing is called
  // through it; a creator that makes nothing gives 0 too.
  registered->Returns(1);
  const u32 creator = g.Read<u32>(type + 16);
  g.Write<u32>(type + 16, 0);
  log.clear();
  EXPECT_EQ(Make(1, 2), 0u) << "no creator";
  EXPECT_EQ(log, (std::vector<std::string>{"open 640", "close"}));
  g.Write<u32>(type + 16, creator);
  made = 0;
  log.clear();
  EXPECT_EQ(Make(1, 2), 0u) << "a creator that makes nothing";
  EXPECT_EQ(log, (std::vector<std::string>{"open 640", "create", "close"}));
  EXPECT_TRUE(refresh->calls().empty());

  log.clear();
  g.Write<u32>(guest::core::title::kCurrentSession, 0);
  EXPECT_EQ(Make(1, 2), 0u);
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace corvale::guest::script
