// Handle references: every resolver, test and slot index over live, stale
// and reused targets and the edges of their keyed tables; element handle
// references and the chain search.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/script/model/handle_references.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script {
namespace {

using Ref = Ptr<core::HandleRef>;

class HandleReferencesTest : public testing::ObjectWorldTest {
 protected:
  // Four entries of which the table's count admits three; entry i carries
  // keys[i] at the table's key word (and nothing at the other tables' words).
  // A self-keyed table's count word has its two flag bits set.
  std::vector<u32> FillTable(u32 object, const KeyedTable& table, const std::vector<u32>& keys) {
    std::vector<u32> entries;
    for (const u32 key : keys) {
      const u32 entry = env.Alloc(128);
      g.Write<u32>(entry + table.key_at, key);
      entries.push_back(entry);
    }
    const u32 data = Counted(entries, table.self_key ? 0xC0000000 : 0);
    g.Write<u32>(data - 4, (g.Read<u32>(data - 4) & 0xC0000000) | 3);
    g.Write<u32>(object + table.table, data);
    return entries;
  }
  Ref NewRef(u32 handle, u32 key) {
    const Ref ref(env.Alloc(8));
    g[ref].handle = handle;
    g[ref].key = key;
    return ref;
  }
};

constexpr u32 kKey = 0x00070001;      // index 1
constexpr u32 kKeyAt3 = 0x00070003;   // index 3: at the count
constexpr u32 kKeyAt0 = 0x00050000;   // index 0

TEST_F(HandleReferencesTest, EveryResolverTestAndSlotIndexFindsOnlyTheEntryTheKeyNames) {
  const u32 target = Object();
  const u32 handle = Live(target, 12, 2);
  const std::vector<u32> keys{kKeyAt0, kKey, 0x00070002, kKeyAt3};
  struct TableEntries {
    const KeyedTable* table;
    std::vector<u32> entries;
  };
  std::vector<TableEntries> tables;
  for (const KeyedTable* t : {&kElementTable, &kTable88, &kTable96, &kTable108, &kTable136}) {
    tables.push_back({t, FillTable(target, *t, keys)});
  }
  // Slot 13 was reused: it now holds another object with its own handle.
  const u32 reused = Object();
  Live(reused, 13, 5);
  const u32 old_handle = (1u << 17) | 0x10000 | 13;
  const u32 stale_handle = (3u << 17) | 0x10000 | 12;

  enum Kind { kResolve, kTest, kSlot };
  struct Op {
    std::string name;
    const KeyedTable* table;
    Kind kind;
    std::function<u32(Ref, s32)> call;
  };
  const std::vector<Op> ops{
      {"ResolveAndApply", &kElementTable, kResolve, [&](Ref r, s32 o) { return HandleRefResolveAndApply(g, r, o); }},
      {"ResolveAndTest", &kElementTable, kTest, [&](Ref r, s32 o) { return HandleRefResolveAndTest(g, r, o); }},
      {"SlotIndex", &kElementTable, kSlot,
       [&](Ref r, s32 o) { return static_cast<u32>(HandleRefSlotIndex(g, r, o)); }},
      {"ResolveTyped", &kElementTable, kResolve,
       [&](Ref r, s32 o) {
         return env.CallAt<u32>(AddressOf(guest::script::routine::ObjectHandleTableResolveTyped), r.address, o);
       }},
      {"ResolveTableA", &kTable88, kResolve, [&](Ref r, s32 o) { return HandleRefResolveTableA(g, r, o); }},
      {"TestTableA", &kTable88, kTest, [&](Ref r, s32 o) { return HandleRefTestTableA(g, r, o); }},
      {"SlotIndexA", &kTable88, kSlot, [&](Ref r, s32 o) { return static_cast<u32>(HandleRefSlotIndexA(g, r, o)); }},
      {"ResolveTableB", &kTable108, kResolve, [&](Ref r, s32 o) { return HandleRefResolveTableB(g, r, o); }},
      {"TestTableC", &kTable108, kTest, [&](Ref r, s32 o) { return HandleRefTestTableC(g, r, o); }},
      {"ResolveTableC", &kTable96, kResolve, [&](Ref r, s32 o) { return HandleRefResolveTableC(g, r, o); }},
      {"TestTableD", &kTable96, kTest, [&](Ref r, s32 o) { return HandleRefTestTableD(g, r, o); }},
      {"SlotIndexD", &kTable96, kSlot, [&](Ref r, s32 o) { return static_cast<u32>(HandleRefSlotIndexD(g, r, o)); }},
      {"ResolveTableD", &kTable136, kResolve, [&](Ref r, s32) { return HandleRefResolveTableD(g, r); }},
      {"TestTableB", &kTable136, kTest, [&](Ref r, s32 o) { return HandleRefTestTableB(g, r, o); }},
      {"SlotIndexB", &kTable136, kSlot, [&](Ref r, s32 o) { return static_cast<u32>(HandleRefSlotIndexB(g, r, o)); }},
  };

  constexpr s32 kNone = -1;
  constexpr s32 kSelf = -2;
  struct Case {
    std::string name;
    u32 handle, key;
    s32 offset;
    s32 found;       // the entry index an offset table gives, or kNone
    s32 found_self;  // what the self-keyed table gives (it takes no offset)
  };
  const std::vector<Case> cases{
      {"live", handle, kKey, 0, 1, 1},
      {"live, offset 1", handle, kKey, 1, 2, 1},
      {"live, offset -1", handle, kKey, -1, 0, 1},
      {"index + offset at the count", handle, kKey, 2, kNone, 1},
      {"index at the count", handle, kKeyAt3, 0, kNone, kNone},
      {"key mismatch", handle, 0x00080001, 0, kNone, kNone},
      {"zero key", handle, 0, 0, kNone, kNone},
      {"zero handle", 0, kKey, 0, kNone, kNone},
      {"stale handle", stale_handle, kKey, 0, kNone, kNone},
      {"reused slot", old_handle, kKey, 0, kNone, kNone},
      {"key 0x7FFFFFFF", handle, kSelfKey, 0, kNone, kSelf},
      {"key 0x7FFFFFFF, stale", stale_handle, kSelfKey, 0, kNone, kNone},
  };

  for (const Case& c : cases) {
    const Ref ref = NewRef(c.handle, c.key);
    for (const Op& op : ops) {
      const TableEntries& t = *std::find_if(tables.begin(), tables.end(),
                                            [&](const TableEntries& e) { return e.table == op.table; });
      const s32 found = op.table->self_key ? c.found_self : c.found;
      u32 want = 0;
      // The typed resolve names the owner itself by the key 0.
      const bool owner_by_zero_key = op.name == "ResolveTyped" && c.key == 0 && c.handle == handle;
      switch (op.kind) {
        case kResolve:
          want = owner_by_zero_key ? target
                 : found == kSelf  ? target + 144
                 : found >= 0      ? t.entries[static_cast<size_t>(found)]
                                   : 0;
          break;
        case kTest:
          want = found != kNone ? 1 : 0;
          break;
        case kSlot:
          want = found != kNone ? (c.key & 0xFFFF) + static_cast<u32>(c.offset) : 0xFFFFFFFF;
          break;
      }
      EXPECT_EQ(op.call(ref, c.offset), want) << op.name << ": " << c.name;
    }
  }
  // The target-side test of the self-keyed table refuses the key 0 itself.
  EXPECT_EQ(HandleTableTestB(g, target, 0), 0u);
  EXPECT_EQ(HandleTableTestB(g, target, kSelfKey), 1u);
  // A slot index ignores the key's high half: index 5, offset 2 gives 7.
  const u32 wide = Object();
  const u32 wide_handle = Live(wide, 20);
  std::vector<u32> wide_entries(8, 0);
  for (u32& e : wide_entries) e = env.Alloc(64);
  g.Write<u32>(wide_entries[5] + kTable88.key_at, 0x00030005);
  g.Write<u32>(wide + kTable88.table, Counted(wide_entries));
  EXPECT_EQ(HandleRefSlotIndexA(g, NewRef(wide_handle, 0x00030005), 2), 7);
  EXPECT_EQ(HandleRefSlotIndexA(g, NewRef(wide_handle, 0x00030006), 2), -1);
}

TEST_F(HandleReferencesTest, ElementReferencesAndChains) {
  // Two owners; elements carry their id at +48 and the next reference at +52.
  const u32 a = Object();
  const u32 b = Object();
  const u32 a_handle = Live(a, 30);
  const u32 b_handle = Live(b, 31);
  auto element = [&](u32 id) {
    const u32 e = env.Alloc(64);
    g.Write<u32>(e + kElementId, id);
    return e;
  };
  const u32 a0 = element(0x00010000), a1 = element(0x00010001), b0 = element(0x00020000);
  g.Write<u32>(a + kElementTable.table, Counted({a0, a1, 0}));
  g.Write<u32>(b + kElementTable.table, Counted({b0}));
  auto link = [&](u32 from, u32 handle, u32 key) {
    g.Write<u32>(from + kElementNext, handle);
    g.Write<u32>(from + kElementNext + 4, key);
  };
  // a0 -> b0 -> a1 -> end.
  link(a0, b_handle, 0x00020000);
  link(b0, a_handle, 0x00010001);

  const Ref out(env.Alloc(8));
  auto pair = [&](Ref r) { return std::pair<u32, u32>{g[r].handle, g[r].key}; };
  MakeElementHandleRef(g, a, 1, out);
  EXPECT_EQ(pair(out), (std::pair<u32, u32>{a_handle, 0x00010001}));
  for (const s32 index : {-1, 2, 3}) {  // negative, an empty entry, at the count
    g[out] = {1, 1};
    MakeElementHandleRef(g, a, index, out);
    EXPECT_EQ(pair(out), (std::pair<u32, u32>{0, 0})) << index;
  }
  const u32 bare = Object();  // no element array
  MakeElementHandleRef(g, bare, 0, out);
  EXPECT_EQ(pair(out), (std::pair<u32, u32>{0, 0}));
  g.Write<u32>(bare + kElementTable.table, Counted({b0}));  // unregistered: handle word 0
  MakeElementHandleRef(g, bare, 0, out);
  EXPECT_EQ(pair(out), (std::pair<u32, u32>{0, 0x00020000}));

  const Ref start = NewRef(a_handle, 0x00010000);
  struct Case {
    std::string name;
    u32 start_handle, start_key, target_handle, target_key, want;
  };
  const std::vector<Case> cases{
      {"reaches the last link", a_handle, 0x00010000, a_handle, 0x00010001, 1},
      {"reaches across owners", a_handle, 0x00010000, b_handle, 0x00020000, 1},
      {"start is the target, unresolved", 0xDEAD, 0xBEEF, 0xDEAD, 0xBEEF, 1},
      {"not on the chain", a_handle, 0x00010000, b_handle, 0x00020001, 0},
      {"zero start", 0, 0, 0x1234, 1, 0},
      {"starts past the target", a_handle, 0x00010001, a_handle, 0x00010000, 0},
  };
  for (const Case& c : cases) {
    g[start] = {c.start_handle, c.start_key};
    EXPECT_EQ(HandleRefChainContains(g, 0, start, NewRef(c.target_handle, c.target_key)), c.want) << c.name;
  }
  // A chain that loops ends after the step limit with false; a later search works.
  link(a1, a_handle, 0x00010000);
  g[start] = {a_handle, 0x00010000};
  EXPECT_EQ(HandleRefChainContains(g, 0, start, NewRef(b_handle, 0x00020001)), 0u);
  EXPECT_EQ(HandleRefChainContains(g, 0, start, NewRef(a_handle, 0x00010001)), 1u);

  // The member at +312 is copied only while it resolves.
  const u32 holder = Object();
  for (const auto& [key, live] : std::vector<std::pair<u32, bool>>{{0, true}, {0x00010001, true}, {0x00010002, false}}) {
    g.Write<u32>(holder + 312, a_handle);
    g.Write<u32>(holder + 316, key);
    g[out] = {9, 9};
    CopyLiveHandleRefAt312(g, holder, out);
    EXPECT_EQ(pair(out), live ? (std::pair<u32, u32>{a_handle, key}) : (std::pair<u32, u32>{0, 0})) << key;
  }
  Live(b, 30, 4);  // a deleted: its slot now holds b with a new generation
  g.Write<u32>(holder + 316, 0);
  CopyLiveHandleRefAt312(g, holder, out);
  EXPECT_EQ(pair(out), (std::pair<u32, u32>{0, 0}));
}

}  // namespace
}  // namespace corvale::guest::script
