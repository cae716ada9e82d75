// Keyed table cells, indexed member references and the frame notice, through
// their guest addresses (the two without one as host functions).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/script/elements/routines.h"
#include "guest/script/keys/frame_notices.h"
#include "guest/script/keys/keyed_cells.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

namespace lookup = guest::script::elements::routine;
namespace sr = guest::script::routine;
using guest::testing::FakeFunction;

// Each cell table's find answers (row, column) from its own map of key words;
// an unknown key is (-1, -1).
class KeyedCellsTest : public testing::ObjectWorldTest {
 protected:
  using Places = std::map<u32, std::pair<s32, s32>>;
  void SetUp() override {
    Answer(AddressOf(lookup::ResolveHandleFromQueryB), floats);
    Answer(AddressOf(lookup::ResolveHandleFromQueryC), words);
    Answer(AddressOf(lookup::ResolveHandleFromQuery), handles);
    Answer(AddressOf(sr::GetInstanceKey), instances);
    env.PutTitle<float>(guest::core::title::kFloatZero, -7.5f);
    owner = Object();
    // Two rows of four cells per table; row 1 of each table is missing.
    for (const u32 at : {432u, 436u, 440u, 764u}) {
      const u32 row0 = env.Alloc(16);
      const u32 rows = env.Alloc(8);
      g.Write<u32>(rows, row0);
      g.Write<u32>(rows + 4, 0);
      g.Write<u32>(owner + at, rows);
      cells[at] = row0;
    }
  }
  void Answer(u32 address, const Places& places) {
    env.FakeAt(address).Does([this, &places](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, owner) << "the find asks the owner's key table";
      const auto it = places.find(g.Read<u32>(c.r4.u32));
      const auto [row, column] = it != places.end() ? it->second : std::pair<s32, s32>{-1, -1};
      g.Write<s32>(c.r6.u32, row);
      g.Write<s32>(c.r7.u32, column);
    });
  }
  u32 Key(u32 a) {
    const u32 k = env.Alloc(8);
    g.Write<u32>(k, a);
    return k;
  }
  // Every cell of every table, to show that a refused key writes nothing.
  std::vector<u32> AllCells() {
    std::vector<u32> all;
    for (const auto& [at, row] : cells) {
      for (u32 i = 0; i < 4; ++i) all.push_back(g.Read<u32>(row + 4 * i));
    }
    return all;
  }
  Places floats, words, handles, instances;
  std::map<u32, u32> cells;  // table offset -> its row 0
  u32 owner = 0;
};

// Keys that name no cell: not found, a negative row, a negative column, a
// missing row, and (below) a missing table.
constexpr u32 kMissing = 1, kNegativeRow = 2, kNegativeColumn = 3, kMissingRow = 4, kFound = 5;

TEST_F(KeyedCellsTest, EachAccessorReadsAndWritesTheFoundCellAndRefusesEveryOtherKey) {
  for (Places* places : {&floats, &words, &handles, &instances}) {
    (*places)[kNegativeRow] = {-1, 2};
    (*places)[kNegativeColumn] = {0, -3};
    (*places)[kMissingRow] = {1, 0};
  }
  floats[kFound] = {0, 1};
  words[kFound] = {0, 2};
  handles[kFound] = {0, 3};
  instances[kFound] = {0, 1};
  const auto set_handle = [&](u32 key, u32 object) { env.Call(AddressOf(sr::SetHandleCell), owner, key, object); };
  const auto set_float = [&](u32 key, float v) { return env.Call<u32>(AddressOf(sr::SetFloatCell), owner, key, v, 1u); };
  const auto get_float = [&](u32 key) { return env.Call<float>(AddressOf(sr::GetFloatCell), owner, key, 1u); };
  const auto get_word = [&](u32 key) {
    const u32 out = env.Alloc(4);
    g.Write<u32>(out, 0xDEAD);
    env.Call(AddressOf(sr::GetWordCell), out, owner, key);
    return g.Read<u32>(out);
  };
  const auto update = [&](u32 key, u32 v) { return env.Call<u32>(AddressOf(keys::routine::UpdateHandleTableEntry), owner, key, v, 1u); };

  const u32 found = Key(kFound);
  EXPECT_EQ(set_float(found, 2.5f), 1u);
  EXPECT_EQ(g.Read<float>(cells[432] + 4), 2.5f);
  EXPECT_EQ(get_float(found), 2.5f);
  EXPECT_EQ(set_float(found, 2.5f), 0u) << "an equal value";
  EXPECT_EQ(set_float(found, -0.0f), 1u);
  EXPECT_EQ(set_float(found, 0.0f), 0u) << "0 and -0 compare equal: the cell keeps -0";
  EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(cells[432] + 4)), 0x80000000u);
  EXPECT_EQ(set_float(found, std::nanf("")), 1u);
  EXPECT_EQ(set_float(found, std::nanf("")), 1u) << "a NaN cell differs from every value";
  EXPECT_TRUE(std::isnan(get_float(found)));

  env.Call(AddressOf(sr::SetWordCell), owner, found, 0x1234u);
  EXPECT_EQ(g.Read<u32>(cells[436] + 8), 0x1234u);
  EXPECT_EQ(get_word(found), 0x1234u);

  EXPECT_EQ(update(found, 0x10005u), 1u);
  EXPECT_EQ(update(found, 0x10005u), 0u) << "the same handle again";
  EXPECT_EQ(g.Read<u32>(cells[440] + 12), 0x10005u);
  const u32 object = Object();
  const u32 handle = Live(object, 9);
  set_handle(found, object);
  EXPECT_EQ(g.Read<u32>(cells[764] + 4), handle) << "the object-handle table's cell";
  EXPECT_EQ(g.Read<u32>(cells[440] + 12), 0x10005u) << "the +440 table is UpdateHandleTableEntry's";
  set_handle(found, 0);
  EXPECT_EQ(g.Read<u32>(cells[764] + 4), 0u) << "no object stores 0";

  const std::vector<u32> before = AllCells();
  for (const u32 k : {kMissing, kNegativeRow, kNegativeColumn, kMissingRow}) {
    SCOPED_TRACE(k);
    const u32 key = Key(k);
    EXPECT_EQ(set_float(key, 9.0f), 0u);
    EXPECT_EQ(get_float(key), -7.5f) << "the default constant";
    env.Call(AddressOf(sr::SetWordCell), owner, key, 7u);
    EXPECT_EQ(get_word(key), 0u);
    EXPECT_EQ(update(key, 7u), 0u);
    set_handle(key, object);
    EXPECT_EQ(AllCells(), before);
  }
  g.Write<u32>(owner + 432, 0);
  EXPECT_EQ(set_float(found, 9.0f), 0u) << "no float table";
  EXPECT_EQ(get_float(found), -7.5f);
}

TEST_F(KeyedCellsTest, AnIndexedMemberReferenceResolvesPastTheInheritedEntries) {
  // The referenced object's table (its handle +88) holds three inherited
  // entries (flag bits on the count), so local index 1 is entry 4 of the owner.
  const u32 table = Object();
  g.Write<u32>(table + 124, Counted({0, 0, 0}, 0xC0000000));
  const u32 referenced = Object();
  g.Write<u32>(referenced + 88, Live(table, 3));
  const u32 ref_handle = Live(referenced, 4);
  const u32 member = Object();
  g.Write<u32>(member + 48, 0xABCD);
  const u32 target = Object();
  const u32 target_handle = Live(target, 5);
  g.Write<u32>(target + 100, Counted({0, member}));
  // Entries {object, member index}: 4 names member 1 of the target, 5 its
  // null member 0, 6 an out-of-range member.
  const u32 entries = env.Alloc(4 + 8 * 7) + 4;
  g.Write<u32>(entries - 4, 7);
  for (u32 i = 0; i < 7; ++i) g.Write<u32>(entries + 8 * i, target);
  g.Write<u32>(entries + 8 * 4 + 4, 1);
  g.Write<u32>(entries + 8 * 5 + 4, 0);
  g.Write<u32>(entries + 8 * 6 + 4, 2);
  g.Write<u32>(owner + 124, entries);
  const auto resolve = [&](u32 handle, u16 local) {
    const u32 ref = env.Alloc(8), out = env.Alloc(8);
    g.Write<u32>(ref, handle);
    g.Write<u16>(ref + 6, local);
    g.Write<u32>(out, 0xEEEE);
    g.Write<u32>(out + 4, 0xEEEE);
    keys::ResolveIndexedMemberRef(g, owner, ref, out);
    return std::pair{g.Read<u32>(out), g.Read<u32>(out + 4)};
  };
  using Ref = std::pair<u32, u32>;
  EXPECT_EQ(resolve(ref_handle, 1), (Ref{target_handle, 0xABCD}));
  EXPECT_EQ(resolve(ref_handle, 2), (Ref{0, 0})) << "a null member";
  EXPECT_EQ(resolve(ref_handle, 3), (Ref{0, 0})) << "a member past the target's array";
  EXPECT_EQ(resolve(ref_handle, 4), (Ref{0, 0})) << "the owner's count";
  EXPECT_EQ(resolve(ref_handle ^ 0x20000, 1), (Ref{0, 0})) << "a stale handle";
  g.Write<u32>(referenced + 88, 0);
  EXPECT_EQ(resolve(ref_handle, 4), (Ref{target_handle, 0xABCD})) << "no inherited entries";
  g.Write<u32>(owner + 124, 0);
  EXPECT_EQ(resolve(ref_handle, 0), (Ref{0, 0})) << "no entry list";
}

// The notice record each receiver is handed, and the order of delivery: the
// state object's query is followed by the same record to every world entity
// of the placed ring (their slot 18).
TEST_F(KeyedCellsTest, TheFrameNoticeGoesToTheTargetThePlayerSlotsTheStateObjectThenTheWorldEntities) {
  std::vector<std::string> order;
  std::vector<std::vector<u32>> records;
  const auto take = [&](const char* who) {
    return [&, who](PPCContext& c, u8*) {
      order.push_back(who);
      records.push_back({});
      for (u32 i = 0; i < 24; i += 4) records.back().push_back(g.Read<u32>(c.r4.u32 + i));
      records.back().push_back(g.Read<u8>(c.r4.u32 + 24));
    };
  };
  FakeFunction& target_notice = env.AddFake().Does(take("target"));
  FakeFunction& state_notice = env.AddFake().Does(take("state"));
  FakeFunction& entity_a_event = env.AddFake().Does(take("entity a"));
  FakeFunction& entity_b_event = env.AddFake().Does(take("entity b"));
  env.FakeAt(AddressOf(sr::BroadcastSlotNotice)).Does([&](PPCContext& c, u8*) {
    order.push_back("slots " + std::to_string(c.r3.u32));
  });
  const u32 target = Object({{20, &target_notice}});
  const u32 state = Object({{22, &state_notice}});
  // The placed ring: a, then b through the ring link +796, back to a.
  const u32 entity_a = Object({{18, &entity_a_event}}, 1024), entity_b = Object({{18, &entity_b_event}}, 1024);
  g.Write<u32>(entity_a + 796, entity_b);
  g.Write<u32>(entity_b + 796, entity_a);
  env.PutTitle<u32>(guest::script::title::kObjectRing, entity_a);
  env.PutTitle<u32>(guest::core::title::kGlobalStateObject, state);
  env.Call(AddressOf(sr::BroadcastFrameNotice), target, 0x77u);
  const std::vector<u32> notice{0x401, 0, 0, 0xFFFFFFFF, 0x77, 0, 1};
  EXPECT_EQ(order, (std::vector<std::string>{"target", "slots 119", "state", "entity a", "entity b"}));
  EXPECT_EQ(records, (std::vector<std::vector<u32>>{notice, notice, notice, notice}));

  order.clear();
  env.PutTitle<u32>(guest::core::title::kGlobalStateObject, 0);
  env.Call(AddressOf(sr::BroadcastFrameNotice), 0u, 5u);
  EXPECT_EQ(order, (std::vector<std::string>{"slots 5"})) << "no target, no state object: no query and no follow-up";

  // The record handler sends its byte +16 to the world object.
  order.clear();
  env.PutTitle<u32>(guest::core::title::kCurrentSession, target);
  env.PutTitle<u32>(guest::core::title::kGlobalStateObject, state);
  const u32 record = env.Alloc(32);
  g.Write<u32>(record + 16, 0xAB000000);
  keys::NoticeFromRecordByte(g, 1, 2, record);
  EXPECT_EQ(order, (std::vector<std::string>{"target", "slots 171", "state", "entity a", "entity b"}));
  // It is the broadcast at the broadcast's own address, handed (world
  // object, byte).
  std::vector<std::vector<u32>> heard;
  env.FakeAt(AddressOf(sr::BroadcastFrameNotice), "broadcast").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, c.r4.u32});
  });
  keys::NoticeFromRecordByte(g, 1, 2, record);
  EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{target, 0xAB}}));
}

}  // namespace
}  // namespace corvale::guest::script
