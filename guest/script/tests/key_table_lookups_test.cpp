// The key-table lookups of handle-linked objects, through their guest
// addresses, over a synthetic key table.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/called_routines.h"
#include "guest/script/keys/key_tables.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"
#include "guest/world/routines.h"
#include <fmt/format.h>

namespace corvale::guest::script {
namespace {

namespace keys = guest::script::keys::routine;

class KeyTableLookupsTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    // The key's offset: the low 16 bits of its second word while its handle
    // resolves (the owner-chain test is the core's).
    env.FakeAt(AddressOf(guest::world::routine::ObjectHandleTargetKeyOffset), "key offset").Does([this](PPCContext& c, u8*) {
      const u32 record = c.r3.u32;
      c.r3.u64 = core::ResolveHandle(g, g.Read<u32>(record)) != 0 ? static_cast<u64>(g.Read<u32>(record + 4) & 0xFFFF)
                                                                  : static_cast<u64>(static_cast<s64>(-1));
    });
    table = Object();
    table_handle = Live(table, 40);
    caller = Object();
    g.Write<u32>(caller + 88, table_handle);
  }
  u32 Record(u32 key) {
    const u32 r = env.Alloc(16);
    g.Write<u32>(r + 8, key);
    return r;
  }
  std::pair<s32, s32> Find(u32 address, u32 key_record) {
    const u32 out = env.Alloc(8);
    g.Write<u32>(out, 0x5A5A5A5A);
    g.Write<u32>(out + 4, 0x5A5A5A5A);
    env.Call<u32>(address, caller, key_record, 0u, out, out + 4);
    return {g.Read<s32>(out), g.Read<s32>(out + 4)};
  }
  // A gather through `address` into an 8-word output: the count it answers
  // and the words it wrote.
  std::pair<s32, std::vector<u32>> Gather(u32 address, u32 object, u32 key, s32 capacity) {
    const u32 out = env.Alloc(4 * 8);
    for (u32 i = 0; i < 8; ++i) g.Write<u32>(out + 4 * i, 0xEEEEEEEE);
    const s32 n = env.Call<s32>(address, object, key, static_cast<u32>(capacity), out);
    std::vector<u32> written;
    for (u32 i = 0; i < 8 && g.Read<u32>(out + 4 * i) != 0xEEEEEEEE; ++i) written.push_back(g.Read<u32>(out + 4 * i));
    return {n, written};
  }
  u32 table = 0, table_handle = 0, caller = 0;
};

TEST_F(KeyTableLookupsTest, EachSetAnswersHasAndFindWithTheKeysOffset) {
  const u32 target = Object();
  const u32 live = Live(target, 41);
  // Key records: a live handle whose second word carries offset 6, and the
  // same with a handle that no longer resolves.
  const u32 key = env.Alloc(8);
  g.Write<u32>(key, live);
  g.Write<u32>(key + 4, 0x00070006);
  const u32 stale = env.Alloc(8);
  g.Write<u32>(stale, live + 0x20000);
  g.Write<u32>(stale + 4, 6);
  const u32 absent = env.Alloc(8);
  g.Write<u32>(absent, 0x777);
  // Record sets: the key sits at index 0 of A (after nothing) and at index 2
  // of B (past a null record); word sets: index 0 of A and 1 of B, each count
  // carrying its top flag bits.
  g.Write<u32>(table + 152, Counted({Record(live), Record(5)}));
  g.Write<u32>(table + 160, Counted({Record(1), 0, Record(live)}));
  g.Write<u32>(table + 168, Counted({live, 9}, 0xC0000000));
  g.Write<u32>(table + 172, Counted({3, live}, 0x80000000));
  struct Set {
    const char* name;
    u32 has, find;
    s32 index;
  };
  const Set sets[] = {
      {"records A", AddressOf(keys::HasRecordKeyA), AddressOf(keys::FindRecordKeyA), 0},
      {"records B", AddressOf(keys::HasRecordKeyB), AddressOf(keys::FindRecordKeyB), 2},
      {"word keys A", AddressOf(keys::HasWordKeyA), AddressOf(keys::FindWordKeyA), 0},
      {"word keys B", AddressOf(guest::script::routine::IsGroupMember), AddressOf(guest::script::routine::GetInstanceKey), 1},
  };
  for (const Set& set : sets) {
    SCOPED_TRACE(set.name);
    g.Write<u32>(caller + 88, table_handle);
    EXPECT_EQ(env.Call<u32>(set.has, caller, live) & 0xFF, 1u);
    EXPECT_EQ(env.Call<u32>(set.has, caller, 0x777u) & 0xFF, 0u);
    EXPECT_EQ(Find(set.find, key), std::pair(set.index, 6));
    EXPECT_EQ(Find(set.find, stale), std::pair(-1, -1)) << "a stale key is another key";
    EXPECT_EQ(Find(set.find, absent), std::pair(-1, -1));
    // A present key whose record's handle went stale: its index, no offset.
    g.Write<u32>(target + 68, live + 0x20000);
    EXPECT_EQ(Find(set.find, key), std::pair(set.index, -1));
    g.Write<u32>(target + 68, live);
    // No table, and a stale table handle: an empty table.
    for (const u32 handle : {0u, table_handle + 0x20000}) {
      g.Write<u32>(caller + 88, handle);
      EXPECT_EQ(env.Call<u32>(set.has, caller, live) & 0xFF, 0u);
      EXPECT_EQ(Find(set.find, key), std::pair(-1, -1));
    }
  }
}

// The member key of an object that is its own key table.
TEST_F(KeyTableLookupsTest, AMemberKeyIsTheIndexAndOffsetOfTheObjectsOwnWordKeysB) {
  const u32 target = Object();
  const u32 live = Live(target, 41);
  g.Write<u32>(table + 172, Counted({live, 3}, 0x40000000));
  const auto find = [&](u32 in_table, u32 a, u32 b) {
    const u32 key = env.Alloc(8), out = env.Alloc(8);
    g.Write<u32>(key, a);
    g.Write<u32>(key + 4, b);
    g.Write<u32>(out, 0x5A5A5A5A);
    g.Write<u32>(out + 4, 0x5A5A5A5A);
    env.Call(AddressOf(guest::script::routine::GetMemberKey), in_table, key, 1u, out, out + 4);
    return std::pair{g.Read<s32>(out), g.Read<s32>(out + 4)};
  };
  EXPECT_EQ(find(table, live, 0x00010009), std::pair(0, 9)) << "index 0 is written";
  EXPECT_EQ(find(table, 3, 5), std::pair(1, -1)) << "a key word that names no live object: no offset";
  EXPECT_EQ(find(table, live + 0x20000, 9), std::pair(-1, -1)) << "a stale key";
  EXPECT_EQ(find(table, 4, 9), std::pair(-1, -1));
  EXPECT_EQ(find(0, live, 9), std::pair(-1, -1)) << "no table";
}

TEST_F(KeyTableLookupsTest, KeyedObjectsTakeTheCallersHandlesThenTheTablesDefaults) {
  std::vector<u32> objects, handles;
  for (u32 i = 0; i < 5; ++i) {
    objects.push_back(Object());
    handles.push_back(Live(objects.back(), 50 + i));
  }
  const u32 fallback = Object();
  const u32 fallback_handle = Live(fallback, 60);
  // Word keys B: 11 at index 0, 12 at index 1. The table's defaults for key 12:
  // {fallback, a stale handle}.
  g.Write<u32>(table + 172, Counted({11, 12}));
  g.Write<u32>(table + 180, Counted({Counted({}), Counted({fallback_handle, fallback_handle + 0x20000})}));
  // The caller's handles for key 12: a stale one, a live one, another stale
  // one, and two live ones.
  const u32 key12 = Counted({handles[0] + 0x20000, handles[1], handles[2] + 0x20000, handles[3], handles[4]}, 0x40000000);
  g.Write<u32>(caller + 764, Counted({0, key12}));
  const auto gather = [&](u32 key, s32 capacity) {
    return Gather(AddressOf(guest::script::routine::GatherMemberInstances), caller, key, capacity);
  };
  EXPECT_EQ(gather(12, 8), std::pair(5, std::vector<u32>{fallback, objects[1], 0, objects[3], objects[4]}))
      << "stale handles fall back to the table's default, a stale default is 0";
  EXPECT_EQ(gather(12, 2), std::pair(2, std::vector<u32>{fallback, objects[1]}));
  EXPECT_EQ(gather(12, -1), std::pair(0, std::vector<u32>{})) << "a negative capacity writes nothing";
  EXPECT_EQ(gather(11, 8), std::pair(0, std::vector<u32>{})) << "a key without a handle array";
  EXPECT_EQ(gather(13, 8), std::pair(0, std::vector<u32>{})) << "not a key";
  // The caller's +764 array shorter than the key's index, or missing.
  g.Write<u32>(caller + 764, Counted({0}));
  EXPECT_EQ(gather(12, 8), std::pair(0, std::vector<u32>{}));
  g.Write<u32>(caller + 764, 0);
  EXPECT_EQ(gather(12, 8), std::pair(0, std::vector<u32>{}));
  g.Write<u32>(caller + 764, Counted({0, key12}));
  g.Write<u32>(caller + 88, table_handle + 0x20000);
  EXPECT_EQ(gather(12, 8), std::pair(0, std::vector<u32>{})) << "a stale table";
}

// The member form: an object that is its own key table gives the objects of
// its own nested table's row for the key.
TEST_F(KeyTableLookupsTest, MemberObjectsAreTheObjectsOwnRowForTheKey) {
  const u32 a = Object(), b = Object();
  const u32 ha = Live(a, 70), hb = Live(b, 71);
  g.Write<u32>(table + 172, Counted({11, 12}));
  g.Write<u32>(table + 180, Counted({Counted({ha}), Counted({hb, ha + 0x20000, ha})}));
  const auto gather = [&](u32 key, s32 capacity) {
    return Gather(AddressOf(guest::script::routine::LookupMemberEntry), table, key, capacity);
  };
  EXPECT_EQ(gather(12, 8), std::pair(3, std::vector<u32>{b, 0, a})) << "a stale handle is 0";
  EXPECT_EQ(gather(11, 8), std::pair(1, std::vector<u32>{a}));
  EXPECT_EQ(gather(12, 2), std::pair(2, std::vector<u32>{b, 0}));
  EXPECT_EQ(gather(12, 0), std::pair(0, std::vector<u32>{}));
  EXPECT_EQ(gather(12, -1), std::pair(0, std::vector<u32>{})) << "a negative capacity writes nothing";
  EXPECT_EQ(gather(13, 8), std::pair(0, std::vector<u32>{})) << "not a key";
  // Two rows behind a count of one: the second is past the table.
  const u32 rows = Counted({Counted({ha}), Counted({hb})});
  g.Write<u32>(rows - 4, 1);
  g.Write<u32>(table + 180, rows);
  EXPECT_EQ(gather(12, 8), std::pair(0, std::vector<u32>{})) << "a key past the table's rows";
  EXPECT_EQ(gather(11, 8), std::pair(1, std::vector<u32>{a}));
  g.Write<u32>(table + 180, 0);
  EXPECT_EQ(gather(11, 8), std::pair(0, std::vector<u32>{})) << "no table";
}

TEST_F(KeyTableLookupsTest, APairKeySelectsItsEntryAndAZeroKeyOrAMissOnlyDeselects) {
  // Two selectable entries whose slots 22 (activate) and 23 (deactivate)
  // journal; the pair-key records are pointers (counted whole, nulls passed).
  std::vector<std::string> journal;
  const auto slot = [&](std::string what) {
    return &env.AddFake().Does([&journal, what](PPCContext& c, u8*) { journal.push_back(fmt::format("{} {:X}", what, c.r3.u32)); });
  };
  testing::FakeFunction* activate = slot("on");
  testing::FakeFunction* deactivate = slot("off");
  const u32 e0 = Object({{22, activate}, {23, deactivate}}), e1 = Object({{22, activate}, {23, deactivate}});
  g.Write<u32>(caller + 724, Counted({e0, e1}));
  g.Write<u8>(caller + 148, 0xFF);
  const auto pair = [&](u32 a, u32 b) {
    const u32 r = env.Alloc(16);
    g.Write<u32>(r + 8, a);
    g.Write<u32>(r + 12, b);
    return r;
  };
  g.Write<u32>(table + 132, Counted({pair(3, 4), 0, pair(5, 6)}));
  const auto key = [&](u32 a, u32 b) {
    const u32 k = env.Alloc(8);
    g.Write<u32>(k, a);
    g.Write<u32>(k + 4, b);
    return k;
  };
  struct Case {
    u32 a, b;
    s8 selected;
    std::vector<std::string> calls;
  };
  const auto on = [](u32 e) { return fmt::format("on {:X}", e); };
  const auto off = [](u32 e) { return fmt::format("off {:X}", e); };
  // Record 2 matches index 2, past the two entries: selected without a call.
  const Case cases[] = {
      {3, 4, 0, {on(e0)}},
      {5, 6, 2, {off(e0)}},
      {3, 4, 0, {on(e0)}},
      {0, 0, -1, {off(e0)}},
      {3, 5, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.a, c.b));
    journal.clear();
    guest::script::keys::SelectByPairKey(g, caller, key(c.a, c.b));
    EXPECT_EQ(g.Read<s8>(caller + 148), c.selected);
    EXPECT_EQ(journal, c.calls);
  }
  journal.clear();
  g.Write<u32>(caller + 88, table_handle + 0x20000);  // a stale key-table handle
  guest::script::keys::SelectByPairKey(g, caller, key(3, 4));
  EXPECT_EQ(g.Read<s8>(caller + 148), -1);
  EXPECT_TRUE(journal.empty());
}

}  // namespace
}  // namespace corvale::guest::script
