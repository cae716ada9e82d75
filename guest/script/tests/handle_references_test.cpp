// Handle references: every resolver, test and slot index over live, stale
// and reused targets and the edges of their keyed tables; element handle
// references and the chain search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/archive.h"
#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/core/title_data.h"
#include "guest/effects/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"
#include "guest/script/model/handle_references.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script {
namespace {

using Ref = Ptr<core::HandleRef>;
using guest::testing::FakeCall;
using guest::testing::FakeFunction;

// A target table as the tests fill it: the reference folder's keyed tables,
// and the two whose routines the element classes bind (the slot-keyed member
// array at +96 and the self-keyed object table at +136, which masks its
// count to 30 bits, takes no offset and names its default entry at +144 by
// the key 0x7FFFFFFF).
struct Layout {
  // Byte offset, inside the target object, of the word that holds the table's data address.
  // FillTable writes that word, and key_at is the matching offset inside each entry for the word
  // that carries its key.
  u32 table;
  u32 key_at;
  // Selects two things: FillTable then sets the top two bits of the count word, and the resolver
  // test reads its expectation from found_self instead of found.
  bool self_key = false;
};
// These are namespace-scope constants because the resolver test identifies a table by the address
// of its Layout, not by comparing fields. A copy of one of them would not be found by that lookup.
constexpr Layout kElements{kElementTable.table, kElementTable.key_at}, kAt88{kTable88.table, kTable88.key_at},
    kAt96{96, 52}, kAt108{kTable108.table, kTable108.key_at}, kAt136{136, 56, true};
// The key under which the self-keyed table answers with its default entry at target + 144. The
// entry arrays built here hold no entry with this key, so a hit on it can come only from that
// special case.
constexpr u32 kSelfKey = 0x7FFFFFFF;

class HandleReferencesTest : public testing::ObjectWorldTest {
 protected:
  // Four entries of which the table's count admits three; entry i carries
  // keys[i] at the table's key word (and nothing at the other tables' words).
  // A self-keyed table's count word has its two flag bits set.
  std::vector<u32> FillTable(u32 object, const Layout& table, const std::vector<u32>& keys) {
    // Returns every entry address in index order, including the one beyond the count, so a caller
    // can compare a resolver's answer with the exact entry. The entries are 128 bytes, which
    // leaves room for the largest key offset in use.
    std::vector<u32> entries;
    for (const u32 key : keys) {
      const u32 entry = env.Alloc(128);
      g.Write<u32>(entry + table.key_at, key);
      entries.push_back(entry);
    }
    const u32 data = Counted(entries, table.self_key ? 0xC0000000 : 0);
    // The count sits in the word just before the data. This keeps its top two bits and replaces
    // the rest with 3, while the fourth entry stays in memory with a valid key. A resolver that
    // ignored the count would therefore return a real entry and fail the comparison, instead of
    // happening to read nothing.
    g.Write<u32>(data - 4, (g.Read<u32>(data - 4) & 0xC0000000) | 3);
    g.Write<u32>(object + table.table, data);
    return entries;
  }
  // Builds the eight-byte reference in guest memory: the handle word first, then the key word.
  // Each call allocates a new one, so references made earlier in a test keep their values.
  Ref NewRef(u32 handle, u32 key) {
    const Ref ref(env.Alloc(8));
    g[ref].handle = handle;
    g[ref].key = key;
    return ref;
  }
};

// The low half of a key is the entry's index and the whole word must equal the key stored in that
// entry. Here 0x00070001 means index 1, and the entry at index 1 has to carry 0x00070001 exactly.
constexpr u32 kKey = 0x00070001;      // index 1
constexpr u32 kKeyAt3 = 0x00070003;   // index 3: at the count
constexpr u32 kKeyAt0 = 0x00050000;   // index 0

TEST_F(HandleReferencesTest, EveryResolverTestAndSlotIndexFindsOnlyTheEntryTheKeyNames) {
  const u32 target = Object();
  // Registers the target in handle slot 12 with generation 2. The handles built by hand below show
  // the layout: generation shifted left by 17, the bit 0x10000, and the slot number in the low
  // bits.
  const u32 handle = Live(target, 12, 2);
  const std::vector<u32> keys{kKeyAt0, kKey, 0x00070002, kKeyAt3};
  struct TableEntries {
    const Layout* table;
    std::vector<u32> entries;
  };
  std::vector<TableEntries> tables;
  for (const Layout* t : {&kElements, &kAt88, &kAt96, &kAt108, &kAt136}) {
    tables.push_back({t, FillTable(target, *t, keys)});
  }
  // Slot 13 was reused: it now holds another object with its own handle.
  const u32 reused = Object();
  Live(reused, 13, 5);
  const u32 old_handle = (1u << 17) | 0x10000 | 13;
  // Same slot as the live handle but generation 3 instead of 2, which gives 0x7000C. The slot is
  // occupied, so only the generation comparison can reject it. The handle for slot 13 is the
  // opposite situation: generation 1 against an occupant registered with 5.
  const u32 stale_handle = (3u << 17) | 0x10000 | 12;

  // What an operation answers, which decides how the expected value is computed: an entry address,
  // a 0 or 1, an index, or a key word. The last two report a miss as 0xFFFFFFFF, the first two as
  // 0.
  enum Kind { kResolve, kTest, kSlot, kKeyOffset };
  struct Op {
    std::string name;
    const Layout* table;
    Kind kind;
    // All operations share one signature so that the case loop can run them alike. Signed slot
    // indexes are cast to u32, which turns their -1 into the 0xFFFFFFFF that the loop expects.
    // ResolveTableD has no offset parameter, so its lambda drops the one it is given.
    std::function<u32(Ref, s32)> call;
  };
  const std::vector<Op> ops{
      {"ResolveAndApply", &kElements, kResolve, [&](Ref r, s32 o) { return HandleRefResolveAndApply(g, r, o); }},
      {"ResolveAndTest", &kElements, kTest, [&](Ref r, s32 o) { return HandleRefResolveAndTest(g, r, o); }},
      {"SlotIndex", &kElements, kSlot,
       [&](Ref r, s32 o) { return static_cast<u32>(HandleRefSlotIndex(g, r, o)); }},
      {"ResolveTyped", &kElements, kResolve,
       [&](Ref r, s32 o) {
         return env.CallAt<u32>(AddressOf(guest::script::routine::ObjectHandleTableResolveTyped), r.address, o);
       }},
      {"ResolveTableA", &kAt88, kResolve, [&](Ref r, s32 o) { return HandleRefResolveTableA(g, r, o); }},
      {"TestTableA", &kAt88, kTest, [&](Ref r, s32 o) { return HandleRefTestTableA(g, r, o); }},
      {"SlotIndexA", &kAt88, kSlot, [&](Ref r, s32 o) { return static_cast<u32>(HandleRefSlotIndexA(g, r, o)); }},
      {"ResolveTableB", &kAt108, kResolve, [&](Ref r, s32 o) { return HandleRefResolveTableB(g, r, o); }},
      {"TestTableC", &kAt108, kTest, [&](Ref r, s32 o) { return HandleRefTestTableC(g, r, o); }},
      {"ResolveTableC", &kAt96, kResolve, [&](Ref r, s32 o) { return HandleRefResolveTableC(g, r, o); }},
      {"TestTableD", &kAt96, kTest, [&](Ref r, s32 o) { return HandleRefTestTableD(g, r, o); }},
      {"SlotIndexD", &kAt96, kSlot, [&](Ref r, s32 o) { return static_cast<u32>(HandleRefSlotIndexD(g, r, o)); }},
      {"ResolveTableD", &kAt136, kResolve, [&](Ref r, s32) { return HandleRefResolveTableD(g, r); }},
      {"TestTableB", &kAt136, kTest, [&](Ref r, s32 o) { return HandleRefTestTableB(g, r, o); }},
      {"SlotIndexB", &kAt136, kSlot, [&](Ref r, s32 o) { return static_cast<u32>(HandleRefSlotIndexB(g, r, o)); }},
      {"KeyWithOffset", &kAt108, kKeyOffset, [&](Ref r, s32 o) { return HandleRefKeyWithOffset(g, r, o); }},
  };

  constexpr s32 kNone = -1;
  // Negative like kNone, so the test for an entry index (found >= 0) excludes it, yet different
  // from kNone, so the test and slot operations still count it as found.
  constexpr s32 kSelf = -2;
  struct Case {
    std::string name;
    u32 handle, key;
    s32 offset;
    s32 found;       // the entry index an offset table gives, or kNone
    s32 found_self;  // what the self-keyed table gives (it takes no offset)
  };
  // The key is checked at its own index and the offset is applied afterwards. With key 0x00070001
  // and offset -1 the answer is entry 0, although that entry carries 0x00050000. Offset 2 leads to
  // index 3, which equals the count, so the offset tables miss. The self-keyed table ignores the
  // offset in its lookup and still finds entry 1.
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
      // The result is dereferenced without a check against end(), so a Layout used by an operation
      // must also be in the list that filled the tables.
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
          // The index is the key's low half plus the offset, and this applies to the self-keyed
          // table too, even though its lookup takes no offset. For key 0x00070001 and offset 2,
          // SlotIndexB therefore gives 3 while the offset tables give -1. The default key
          // 0x7FFFFFFF gives 0xFFFF.
          want = found != kNone ? (c.key & 0xFFFF) + static_cast<u32>(c.offset) : 0xFFFFFFFF;
          break;
        case kKeyOffset:
          // The key's index half is dropped, not added to: key 0x00070001 with offset 0 gives
          // 0x00070000, and with offset 1 gives 0x00070001.
          want = found != kNone ? (c.key & 0xFFFF0000) + static_cast<u32>(c.offset) : 0xFFFFFFFF;
          break;
      }
      EXPECT_EQ(op.call(ref, c.offset), want) << op.name << ": " << c.name;
    }
    // ResolveAndCall answers the handle's live target whatever the key.
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::HandleRefResolveAndCall), ref.address, 0),
              c.handle == handle ? target : 0u)
        << "ResolveAndCall: " << c.name;
  }
  // A slot index ignores the key's high half: index 5, offset 2 gives 7.
  const u32 wide = Object();
  const u32 wide_handle = Live(wide, 20);
  std::vector<u32> wide_entries(8, 0);
  for (u32& e : wide_entries) e = env.Alloc(64);
  // Only entry 5 gets a matching key. Offset 2 then leads to index 7, the last of the eight
  // entries, whose own key is not consulted. The second lookup below asks for 0x00030006, which
  // entry 6 was not given, so it yields -1.
  g.Write<u32>(wide_entries[5] + kTable88.key_at, 0x00030005);
  g.Write<u32>(wide + kTable88.table, Counted(wide_entries));
  EXPECT_EQ(HandleRefSlotIndexA(g, NewRef(wide_handle, 0x00030005), 2), 7);
  EXPECT_EQ(HandleRefSlotIndexA(g, NewRef(wide_handle, 0x00030006), 2), -1);
}

// A zero key names nothing: the reference tests answer 0 even where the
// table's first entry carries the identity 0, which the target-side tests
// themselves take.
TEST_F(HandleReferencesTest, AZeroKeyNamesNoEntryEvenOneWhoseIdentityIsZero) {
  const u32 target = Object();
  const u32 handle = Live(target, 14);
  // The first entry is given the key 0, so a zero key would match it at index 0 if the lookup were
  // allowed to reach the table.
  for (const Layout* t : {&kElements, &kAt88, &kAt108}) FillTable(target, *t, {0, kKey, 0x00070002});
  const Ref ref = NewRef(handle, 0);
  EXPECT_EQ(HandleRefResolveAndTest(g, ref, 0), 0u);
  EXPECT_EQ(HandleRefTestTableA(g, ref, 0), 0u);
  EXPECT_EQ(HandleRefTestTableC(g, ref, 0), 0u);
  // The control for the three checks above. Asked directly, the same tables accept key 0 on the
  // same target, which shows that the zeros come from the reference side rejecting the key before
  // the table is asked.
  EXPECT_EQ(HandleTableTestA(g, target, 0, 0), 1u);
  EXPECT_EQ(HandleTableTestC(g, target, 0, 0), 1u);
}

// The references over the object table and the slot-keyed member array ask
// the target's own routines at their addresses, with the target, the key and
// (the member array) the offset; a dead target or a zero key asks nothing.
TEST_F(HandleReferencesTest, TheObjectTableAndMemberArrayReferencesAskTheTargetsRoutines) {
  const u32 target = Object();
  const u32 handle = Live(target, 12, 2);
  std::vector<std::string> asked;
  const auto fake = [&](u32 address, const char* name, u32 answer, bool offset) {
    // The fake runs after this helper has returned, so name, answer and offset are captured by
    // value; only the log, which outlives the calls, is captured by reference. The third register
    // is recorded just for the member routines, because the object table routines are handed no
    // offset.
    env.FakeAt(address).Does([&asked, name, answer, offset](PPCContext& c, u8*) {
      asked.push_back(offset ? fmt::format("{} {:X} {:X} {}", name, c.r3.u32, c.r4.u32, static_cast<s32>(c.r5.u32))
                             : fmt::format("{} {:X} {:X}", name, c.r3.u32, c.r4.u32));
      c.r3.u64 = answer;
    });
  };
  fake(AddressOf(guest::script::routine::IdTableFindObject), "find", 0xE1, false);
  fake(AddressOf(guest::script::routine::IdTableContainsObject), "contains", 1, false);
  fake(AddressOf(guest::script::routine::FindMemberBySlotKey), "member", 0xE2, true);
  fake(AddressOf(guest::script::routine::HasMemberBySlotKey), "has member", 1, true);
  const Ref ref = NewRef(handle, kKey);
  EXPECT_EQ(HandleRefResolveTableD(g, ref), 0xE1u);
  EXPECT_EQ(HandleRefTestTableB(g, ref, 5), 1u);
  // The fake only confirms that the key is present, and the index is computed from the reference:
  // low half 1 plus offset 5 gives 6. The same routine serves TestTableB, which is why "contains"
  // appears twice in the log, and "has member" appears twice for the same reason.
  EXPECT_EQ(HandleRefSlotIndexB(g, ref, 5), 6);
  EXPECT_EQ(HandleRefResolveTableC(g, ref, -1), 0xE2u);
  EXPECT_EQ(HandleRefTestTableD(g, ref, 2), 1u);
  EXPECT_EQ(HandleRefSlotIndexD(g, ref, 2), 3);
  EXPECT_EQ(asked, (std::vector<std::string>{
                       fmt::format("find {:X} {:X}", target, kKey), fmt::format("contains {:X} {:X}", target, kKey),
                       fmt::format("contains {:X} {:X}", target, kKey), fmt::format("member {:X} {:X} -1", target, kKey),
                       fmt::format("has member {:X} {:X} 2", target, kKey), fmt::format("has member {:X} {:X} 2", target, kKey)}));
  asked.clear();
  // Three ways to have nothing to ask: a zero key, a zero handle, and a stale handle. Flipping bit
  // 17 turns generation 2 into 3 while the slot stays the same.
  for (const Ref dead : {NewRef(handle, 0), NewRef(0, kKey), NewRef(handle ^ (1u << 17), kKey)}) {
    EXPECT_EQ(HandleRefResolveTableD(g, dead), 0u);
    EXPECT_EQ(HandleRefTestTableB(g, dead, 0), 0u);
    EXPECT_EQ(HandleRefResolveTableC(g, dead, 0), 0u);
    EXPECT_EQ(HandleRefTestTableD(g, dead, 0), 0u);
  }
  EXPECT_TRUE(asked.empty());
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
  // The third entry is null but lies within the count, so index 2 passes the range check and has
  // to be rejected by the entry itself.
  g.Write<u32>(a + kElementTable.table, Counted({a0, a1, 0}));
  g.Write<u32>(b + kElementTable.table, Counted({b0}));
  auto link = [&](u32 from, u32 handle, u32 key) {
    // An element's next reference has the same shape as any other: a handle word followed by a key
    // word. Because it holds a handle and not an address, a chain can pass from one owner's
    // elements to another's.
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
    // Filled with a value that is not the expected one, so the zeros below prove that the call
    // cleared the output and did not merely leave it alone.
    g[out] = {1, 1};
    MakeElementHandleRef(g, a, index, out);
    EXPECT_EQ(pair(out), (std::pair<u32, u32>{0, 0})) << index;
  }
  const u32 bare = Object();  // no element array
  MakeElementHandleRef(g, bare, 0, out);
  EXPECT_EQ(pair(out), (std::pair<u32, u32>{0, 0}));
  // The handle and the key are filled independently: the element is found and its id is copied
  // even though its owner has no handle. The result has a key but names nothing that can be
  // resolved.
  g.Write<u32>(bare + kElementTable.table, Counted({b0}));  // unregistered: handle word 0
  MakeElementHandleRef(g, bare, 0, out);
  EXPECT_EQ(pair(out), (std::pair<u32, u32>{0, 0x00020000}));

  const Ref start = NewRef(a_handle, 0x00010000);
  struct Case {
    std::string name;
    u32 start_handle, start_key, target_handle, target_key, want;
  };
  // The third case uses words that name no live object, so it can succeed only if the two
  // references are compared before the start is resolved. The last case begins at a1, which has no
  // next reference yet; a0 comes earlier on the chain, and links are followed forward only.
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
  // The target is on no link of the loop a0, b0, a1, a0, so neither a match nor an end of chain
  // can stop this search. The next line then finds a1 two links from the start, within the step
  // limit.
  EXPECT_EQ(HandleRefChainContains(g, 0, start, NewRef(b_handle, 0x00020001)), 0u);
  EXPECT_EQ(HandleRefChainContains(g, 0, start, NewRef(a_handle, 0x00010001)), 1u);

  // The member at +312 is copied only while it resolves.
  const u32 holder = Object();
  // Key 0 counts as resolving because it names the owner itself. Key 0x00010001 finds a1, and
  // 0x00010002 leads to the null third entry, so the output must be zeroed.
  for (const auto& [key, live] : std::vector<std::pair<u32, bool>>{{0, true}, {0x00010001, true}, {0x00010002, false}}) {
    g.Write<u32>(holder + 312, a_handle);
    g.Write<u32>(holder + 316, key);
    g[out] = {9, 9};
    CopyLiveHandleRefAt312(g, holder, out);
    EXPECT_EQ(pair(out), live ? (std::pair<u32, u32>{a_handle, key}) : (std::pair<u32, u32>{0, 0})) << key;
  }
  // Key 0 resolved in the loop above with this same handle word. Now slot 30 has a different
  // generation, so the same reference is refused even though the slot is occupied.
  Live(b, 30, 4);  // a deleted: its slot now holds b with a new generation
  g.Write<u32>(holder + 316, 0);
  CopyLiveHandleRefAt312(g, holder, out);
  EXPECT_EQ(pair(out), (std::pair<u32, u32>{0, 0}));

  // The indexed reference names entry `index` of the +88 array of the live
  // target at +8 by the entry's key (+32); anything else leaves `out`.
  const u32 indexed = Object(), entry = env.Alloc(64);
  const u32 indexed_handle = Live(indexed, 31, 2);
  g.Write<u32>(entry + kTable88.key_at, 0x00090001);
  // The entry stands at index 1 behind a null one, which covers both outcomes within the count.
  // Unlike the copy from +312, this routine leaves the output untouched on failure, so the rows
  // that miss expect the preset {9, 9}.
  g.Write<u32>(indexed + kTable88.table, Counted({0, entry}));
  struct Indexed {
    const char* name;
    u32 handle;
    s32 index;
    std::pair<u32, u32> want;
  } rows[] = {{"entry", indexed_handle, 1, {indexed_handle, 0x00090001}}, {"empty entry", indexed_handle, 0, {9, 9}},
              {"at the count", indexed_handle, 2, {9, 9}},                {"negative", indexed_handle, -1, {9, 9}},
              {"stale", indexed_handle + (1u << 17), 1, {9, 9}},          {"no handle", 0, 1, {9, 9}}};
  for (const Indexed& r : rows) {
    g.Write<u32>(holder + 8, r.handle);
    g[out] = {9, 9};
    GetIndexedHandleRef(g, holder, r.index, out);
    EXPECT_EQ(pair(out), r.want) << r.name;
  }
}

// Each typed get asks an owned element with its class's descriptor and
// resolves anything else by kind and value, keeping only results of the class.
// The +312 member is tested by the typed resolve at its own address, handed
// the member and type 0: its answer alone decides the copy.
TEST_F(HandleReferencesTest, TheMemberAt312IsCopiedWhenTheTypedResolveAnswers) {
  std::vector<std::vector<u32>> heard;
  u32 answer = 0;
  env.FakeAt(AddressOf(guest::script::routine::ObjectHandleTableResolveTyped), "resolve").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, c.r4.u32});
    c.r3.u64 = answer;
  });
  const u32 holder = Object();
  const Ptr<core::HandleRef> out(env.Alloc(8));
  g.Write<u32>(holder + 312, 0x00C20077);  // no live object: only the fake's answer counts
  g.Write<u32>(holder + 316, 5);
  for (const u32 a : {0u, 0x4000u}) {
    heard.clear();
    answer = a;
    g[out] = {9, 9};
    CopyLiveHandleRefAt312(g, holder, out);
    // The typed resolve gets the address of the member inside the holder, not a copy, so its first
    // argument is holder + 312. Exactly one call is expected, whether it answers zero or not.
    EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{holder + 312, 0}}));
    EXPECT_EQ(g.Read<u32>(out.address), a != 0 ? 0x00C20077u : 0u);
    EXPECT_EQ(g.Read<u32>(out.address + 4), a != 0 ? 5u : 0u);
  }
}

TEST_F(HandleReferencesTest, TypedGetsEvaluateOwnedElementsAndResolveTheRestAsTheirClass) {
  struct Get {
    const char* name;
    // The getter is the routine that returns the class's type descriptor. It is faked per class
    // below, so the test can tell which descriptor a typed get asked with.
    u32 routine, getter;  // routine 0: the host form of Class636
  };
  const Get gets[] = {
      {"Class406", AddressOf(guest::script::routine::OwnedRefGetAsClass406), 0x8210FD10},
      {"Class24", AddressOf(guest::script::routine::OwnedRefGetAsClass24), AddressOf(guest::render::routine::Class24GetType)},
      {"Class67", AddressOf(guest::script::routine::OwnedRefGetAsClass67), AddressOf(guest::input::routine::Class67GetType)},
      {"Class776", AddressOf(guest::script::routine::OwnedRefGetAsClass776), AddressOf(guest::input::routine::GetType)},
      {"Class76", AddressOf(guest::script::routine::OwnedRefGetAsClass76), 0x820B77A0},
      {"Class542", AddressOf(guest::script::routine::OwnedRefGetAsClass542), 0x820ECF98},
      {"Class636", 0, AddressOf(guest::world::routine::Class636GetType)},
  };
  constexpr u32 kContext = 0x1234, kHandle = 0x00030007, kOtherHandle = 0x00030008;
  const u32 named = env.Alloc(16), other = env.Alloc(16);
  u32 wanted_type = 0;
  // The reference resolves kind 7 to `named` (of the class) or `other` (of
  // another class); any other kind names nothing.
  FakeFunction& resolve = env.FakeAt(AddressOf(guest::script::routine::ResolveRefAsType), "resolve").Does(
      [&](PPCContext& c, u8*) {
        // Answers `named` only when the kind is 7, the value is kHandle and the requested type is
        // the current one. kOtherHandle picks `other`, which the next line turns into 0, as a
        // class mismatch would. wanted_type is captured by reference, so the fake follows the loop
        // over the classes.
        const u32 object = c.r3.u32 != 7 ? 0 : c.r4.u32 == kHandle ? named : c.r4.u32 == kOtherHandle ? other : 0;
        c.r3.u64 = object == named && c.r5.u32 == wanted_type ? named : 0;
      });
  FakeFunction& evaluate = env.AddFake("evaluate").Returns(0xE1E1E1E0);
  const u32 element = Object({{kSlotEvaluateAs, &evaluate}});
  const u32 record = env.Alloc(20);
  u32 next_type = 0x00D00000;
  for (const Get& get : gets) {
    SCOPED_TRACE(get.name);
    // Every class gets a descriptor of its own, starting at 0x00D00100. A typed get that called
    // another class's getter, or kept an earlier descriptor, would then pass the wrong value and
    // fail.
    wanted_type = next_type += 0x100;
    env.FakeAt(get.getter, get.name).Returns(wanted_type);
    struct Case {
      u32 element_word, kind, value, result;
      const char* what;
    };
    // Bit 0 of the element word marks a borrowed element, which works because the aligned
    // addresses leave that bit clear. A borrowed or absent element is not evaluated; the kind and
    // value next to it are resolved instead.
    const Case cases[] = {
        {element, 7, kHandle, 0xE1E1E1E0, "owned element evaluated"},
        {record | 1, 7, kHandle, named, "borrowed element: kind and value resolved"},
        {0, 7, kHandle, named, "no element: kind and value resolved"},
        {record | 1, 7, kOtherHandle, 0, "a result of another class"},
        {0, 3, kHandle, 0, "a kind that names nothing"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      g.Write<u32>(record + 8, c.element_word);
      g.Write<u32>(record + 12, c.kind);
      g.Write<u32>(record + 16, c.value);
      // The fakes keep their call history across classes and cases, so each case compares with the
      // counts taken just before its own call.
      const size_t evaluations = evaluate.calls().size(), resolves = resolve.calls().size();
      EXPECT_EQ(get.routine != 0 ? env.CallAt<u32>(get.routine, record, kContext) : OwnedRefGetAsClass636(g, record, kContext),
                c.result);
      if (c.element_word == element) {
        // An assertion that stops the test, since the lines after it take the last recorded call
        // and need at least one to exist.
        ASSERT_EQ(evaluate.calls().size(), evaluations + 1);
        EXPECT_EQ(resolve.calls().size(), resolves);
        const FakeCall& call = evaluate.calls().back();
        EXPECT_EQ(call.r[0], element);
        EXPECT_EQ(call.r[1], kContext);
        EXPECT_EQ(call.r[2], wanted_type) << "asked with the class's descriptor";
      } else {
        EXPECT_EQ(evaluate.calls().size(), evaluations);
        EXPECT_EQ(resolve.calls().size(), resolves + 1);
      }
    }
  }
}

// Chunks older than the threshold hold the object inline (kind 7); at and
// above it the record loads itself with the stream handle and its heap.
TEST_F(HandleReferencesTest, LoadSlotObjectTakesTheOlderFormBelowTheThresholdOnly) {
  constexpr u32 kHeap = 0x4E4E0000, kHandle = 0x5A5A0000;
  env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer), "find heap").Returns(kHeap);
  FakeFunction& read = env.FakeAt(AddressOf(guest::core::routine::ReadObject), "read object");
  FakeFunction& load = env.AddFake("versioned load").Returns(1);
  const u32 record = Object({{core::kSlotLoad, &load}}, 20);
  const u32 reader = env.Alloc(sizeof(core::ChunkReader));
  // The stream handle is the first word of the reader. The older form passes the address of the
  // whole reader to the read, while the versioned load gets just this handle.
  g.Write<u32>(reader, kHandle);
  struct Case {
    u32 version, threshold;
    bool older;
  };
  // The last two cases fix the comparison as unsigned. Version 0xFFFFFFFF against threshold 1
  // counts as newer, although as a signed number it would be -1 and so older; the final case is
  // the mirror image.
  for (const Case c : {Case{2, 3, true}, Case{3, 3, false}, Case{4, 3, false}, Case{0, 1, true}, Case{0xFFFFFFFF, 1, false},
                       Case{1, 0xFFFFFFFF, true}}) {
    SCOPED_TRACE(::testing::Message() << "version " << c.version << ", threshold " << c.threshold);
    g.Write<u32>(reader + offsetof(core::ChunkReader, version), c.version);
    // Known starting values for the kind and the value, so the versioned path can be shown to
    // leave both alone. The faked read writes nothing, which means that the zero expected at +16
    // in the older path comes from LoadSlotObject itself.
    g.Write<u32>(record + 12, 1);
    g.Write<u32>(record + 16, 0xDDDDDDDD);
    const size_t reads = read.calls().size(), loads = load.calls().size();
    env.CallAt(AddressOf(guest::script::routine::LoadSlotObject), record, reader, c.threshold);
    if (c.older) {
      EXPECT_EQ(g.Read<u32>(record + 12), 7u);
      EXPECT_EQ(g.Read<u32>(record + 16), 0u) << "cleared before the read";
      ASSERT_EQ(read.calls().size(), reads + 1);
      EXPECT_EQ(read.calls().back().r[0], record + 16);
      EXPECT_EQ(read.calls().back().r[1], reader);
      EXPECT_EQ(load.calls().size(), loads);
    } else {
      EXPECT_EQ(g.Read<u32>(record + 12), 1u);
      EXPECT_EQ(g.Read<u32>(record + 16), 0xDDDDDDDDu);
      EXPECT_EQ(read.calls().size(), reads);
      ASSERT_EQ(load.calls().size(), loads + 1);
      const FakeCall& call = load.calls().back();
      EXPECT_EQ(call.r[0], record);
      EXPECT_EQ(call.r[1], kHandle);
      EXPECT_EQ(call.r[2], kHeap);
    }
  }
}

// The companion classes' constructors and flag queries over their mirrored
// class's descriptor.
TEST_F(HandleReferencesTest, CompanionsAreEnabledUnlessTheirMirroredClassIsFlagged) {
  struct Companion {
    const char* name;
    u32 constructor, vtable, mirrored_getter;
    // Null for Class104, whose query is not exercised. The others take the companion's address,
    // but their answer comes from the mirrored class's descriptor alone.
    u32 (*query)(Guest&, u32);
  };
  const Companion companions[] = {
      {"Class104", AddressOf(guest::script::routine::Class104Construct), 0x82010220,
       AddressOf(guest::script::routine::Class103GetType), nullptr},
      {"Class136", 0x821C5B88, 0x82010288, AddressOf(guest::script::routine::Class284GetType), &Class136IsMirrorFlagged},
      {"Class690", 0x821C5DE8, 0x820102F8, AddressOf(guest::script::routine::ClassA28D1B71GetType),
       &Class690IsMirrorFlagged},
      {"Class723", 0x821C5E88, 0x82010340, AddressOf(guest::script::routine::Class1DD1E51DGetType),
       &Class723IsMirrorFlagged},
  };
  struct Case {
    u32 flags;
    u8 force, flag;
  };
  for (const Companion& m : companions) {
    const u32 descriptor = env.Alloc(16);
    env.FakeAt(m.mirrored_getter, m.name).Returns(descriptor);
    // The byte at +8 is 0 only when bit 0 of the descriptor's flags is set and force is zero.
    // 0xFFFFFFFE sets every other bit and still leaves the companion enabled, and force 0x80 shows
    // that any nonzero byte counts, not just 1.
    for (const Case c : {Case{0, 0, 1}, Case{1, 0, 0}, Case{0xFFFFFFFE, 0, 1}, Case{1, 1, 1}, Case{1, 0x80, 1}}) {
      SCOPED_TRACE(::testing::Message() << m.name << ": flags " << c.flags << ", force " << int{c.force});
      g.Write<u32>(descriptor, c.flags);
      const u32 object = env.Alloc(16);
      // The fill makes a field that the constructor skipped visible: it would read as 0xCC bytes
      // instead of the expected value.
      std::memset(g.Host(object), 0xCC, 16);
      EXPECT_EQ(env.CallAt<u32>(m.constructor, object, 0x0A0A0A0Au, u32{c.force}), object);
      EXPECT_EQ(g.Read<u32>(object), m.vtable);
      EXPECT_EQ(g.Read<u32>(object + 4), 0x0A0A0A0Au);
      EXPECT_EQ(g.Read<u8>(object + 8), c.flag);
      EXPECT_EQ(g.Read<u32>(object + 12), 0u);
      if (m.query != nullptr) {
        // Wipes what the constructor stored, so the query cannot pass by reading the flag byte.
        // Its answer is bit 0 itself, without regard to force: flags 1 with force 1 builds an
        // enabled companion, yet the query returns 1.
        std::memset(g.Host(object), 0xCC, 16);
        EXPECT_EQ(m.query(g, object), c.flags & 1);
        EXPECT_EQ(g.Read<u32>(object + 8), 0xCCCCCCCCu) << "the companion is not read or written";
      }
    }
  }
}

// Kinds 0-11 with and without a frame, each under selectors 0, 1 and 2.
TEST_F(HandleReferencesTest, RefDescriptorsResolveThroughTheFrameAndTheirSelector) {
  constexpr u32 kType696 = 0x00696000;
  std::vector<u32> of_696;
  env.FakeAt(AddressOf(guest::world::routine::Class696GetType), "Class696").Returns(kType696);
  // Accepts just the ten objects listed in of_696 and only when asked about the Class696
  // descriptor. The list is captured by reference because it is filled after this point.
  env.FakeAt(AddressOf(guest::core::routine::IsKindOf), "is kind of").Does([&](PPCContext& c, u8*) {
    c.r3.u64 = c.r4.u32 == kType696 && std::find(of_696.begin(), of_696.end(), c.r3.u32) != of_696.end() ? 1 : 0;
  });
  // Target i (handle slot 20 + i) has two entries in its +88 array whose
  // words +56 are 0x100 * i + 1 and + 2; target 3 has an empty array.
  std::vector<u32> handles;
  for (u32 i = 0; i < 10; ++i) {
    const u32 object = Object();
    handles.push_back(Live(object, 20 + i));
    of_696.push_back(object);
    if (i == 3) continue;
    const u32 first = env.Alloc(64), last = env.Alloc(64);
    g.Write<u32>(first + 56, 0x100 * i + 1);
    g.Write<u32>(last + 56, 0x100 * i + 2);
    g.Write<u32>(object + 88, Counted({first, last}));
  }
  const u32 not_696 = Object();
  Live(not_696, 40);
  // Arguments: objects 0-3 (argument 1 a non-Class696 object); parameters
  // +48..+64: objects 4-8 (the +56 word 0).
  const u32 args = env.Alloc(16), params = env.Alloc(80);
  // The frame holds object addresses, not handles, so a resolved descriptor has to recover the
  // handle from the object. The literal in the descriptor is already a handle.
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(args + 4 * i, core::ResolveHandle(g, handles[i]));
  g.Write<u32>(args + 4, not_696);
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(params + 48 + 4 * i, i == 2 ? 0 : core::ResolveHandle(g, handles[4 + i]));
  const u32 frame = env.Alloc(20);
  g.Write<u32>(frame + 12, args);
  g.Write<u32>(frame + 16, params);

  const u32 descriptor = env.Alloc(12);
  const Ref out(env.Alloc(8));
  using Pair = std::pair<u32, u32>;
  const u32 literal = handles[9];
  for (const bool with_frame : {true, false}) {
    // The resolver takes the frame from this global head. With the head at 0, kinds 2 to 10 have
    // nowhere to look and must give {0, 0}, while kind 1 still works because its handle is in the
    // descriptor.
    g.Write<u32>(guest::script::title::kScriptFrameStackHead, with_frame ? frame : 0);
    for (u32 kind = 0; kind <= 11; ++kind) {
      for (u32 selector = 0; selector <= 2; ++selector) {
        SCOPED_TRACE(::testing::Message() << "frame " << with_frame << ", kind " << kind << ", selector " << selector);
        g.Write<u8>(descriptor, static_cast<u8>(kind));
        g.Write<u8>(descriptor + 1, static_cast<u8>(selector));
        g.Write<u32>(descriptor + 4, literal);
        g.Write<u32>(descriptor + 8, 0x0BADF00D);
        g[out] = {0xFFFFFFFF, 0xFFFFFFFF};
        ResolveRefDescriptor(g, descriptor, out);
        // The object the kind names, as an index into `handles`; -1 none.
        int named = -1;
        // Kinds 2 to 5 read arguments 0 to 3 and kinds 6 to 10 read parameters 0 to 4, which hold
        // objects 4 to 8, so both ranges map to kind - 2. Kind 3 meets the object of another class
        // and kind 8 the zero word, so both name nothing. Kinds 0 and 11 name nothing either.
        if (kind == 1) named = 9;
        if (with_frame && kind >= 2 && kind <= 5 && kind != 3) named = static_cast<int>(kind - 2);
        if (with_frame && kind >= 6 && kind <= 10 && kind != 8) named = static_cast<int>(kind - 2);
        Pair expected{0, 0};
        if (named >= 0) {
          const u32 i = static_cast<u32>(named);
          if (selector == 0) {
            expected = {handles[i], kind == 1 ? 0x0BADF00D : 0};
          } else if (i == 3) {
            expected = {handles[i], 0};  // an empty array: no entry either way
          } else {
            // Selector 1 takes the key of the first entry and selector 2 that of the last. Kind 9
            // with selector 2 means object 7 and expects key 0x702. For kind 1 the descriptor's
            // own key at +8 is then ignored; it is used only under selector 0.
            expected = {handles[i], 0x100 * i + selector};
          }
        }
        EXPECT_EQ((Pair{g[out].handle, g[out].key}), expected);
      }
    }
  }
}

TEST_F(HandleReferencesTest, DescribeNamesTheMemberThroughTheKeyTestAndTheElementTable) {
  env.PutTitleText(guest::core::title::kNoObjectText, "[none]");
  env.PutTitleText(guest::core::title::kEmptyText, "[live]");
  env.PutTitleText(guest::core::title::kLanguageUnknownText, "[bad key]");
  env.PutTitleText(guest::effects::title::kTextRefIndexFormat, "#%d");
  auto& describe = env.AddFake("describe").Does([](PPCContext& x, u8* b) {
    Guest guest(x, b);
    // Six bytes, so the terminating zero is copied with the five characters. The text is written
    // at the address handed in the second register, and the expected "[live]<obj>" shows that this
    // lies right after the text already in the buffer.
    for (u32 i = 0; i < 6; ++i) guest.Write<u8>(x.r4.u32 + i, static_cast<u8>("<obj>"[i]));
  });
  const u32 target = Object();
  const u32 handle = Live(target, 12, 2);
  const u32 member = Object({{7, &describe}});
  struct Case {
    const char* name;
    bool keyed, element;
    std::string text;
  } cases[] = {
      {"key not in the +108 table", false, true, "[live][bad key]"},
      {"no element under the key", true, false, "[live]#458752"},  // 0x00070000: the key's upper half
      {"element", true, true, "[live]<obj>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 keyed = env.Alloc(128);
    g.Write<u32>(keyed + kTable108.key_at, c.keyed ? kKey : 0);
    // Both tables have a null entry at index 0, because kKey names index 1. Writing 0 as an
    // entry's key makes the lookup miss through a mismatch, with the entry still present and
    // within the count.
    g.Write<u32>(target + kTable108.table, Counted({0, keyed}));
    g.Write<u32>(member + kElementTable.key_at, c.element ? kKey : 0);
    g.Write<u32>(target + kElementTable.table, Counted({0, member}));
    const u32 buffer = env.Alloc(64);
    EXPECT_EQ(HandleRefDescribe(g, NewRef(handle, kKey), buffer, 0, 0), buffer);
    std::string text;
    for (u32 at = buffer; g.Read<u8>(at) != 0; ++at) text += static_cast<char>(g.Read<u8>(at));
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(HandleReferencesTest, FloatSetterAndCurrentStateTakeOnlyWhatTheirChecksAdmit) {
  const u32 target = Object();
  const u32 handle = Live(target, 12, 2);
  const u32 element = env.Alloc(16);
  struct Case {
    const char* name;
    u32 handle, flags;
    bool written;
  } cases[] = {{"live", handle, 0x1 | 0x4, true}, {"flag 0x2", handle, 0x2, false}, {"stale", handle + (1u << 17), 0, false},
               {"no handle", 0, 0, false}};
  for (const Case& c : cases) {
    // Reset before each case, so a value written by the first row cannot pass for a write in a
    // later one.
    g.Write<float>(target + 88, -1.0f);
    g.Write<u32>(element + 8, c.handle);
    g.Write<u32>(guest::core::title::kNetModeWord, c.flags);
    HandleTargetFloatSetter(g, element, 2.5f);
    EXPECT_EQ(g.Read<float>(target + 88), c.written ? 2.5f : -1.0f) << c.name;
  }

  const u32 family = 0xF120, other = Object(), state = Object();
  env.FakeAt(AddressOf(guest::script::routine::FamilyF12BaseGetType), "FamilyF12Base").Returns(family);
  auto& kind = env.FakeAt(AddressOf(guest::core::routine::IsKindOf), "is kind of").Does([&](PPCContext& x, u8*) {
    x.r3.u64 = x.r3.u32 == state && x.r4.u32 == family ? 1 : 0;
  });
  const u32 entity = Object();
  const u32 components = Counted({other, 0, state}, 0);
  struct State {
    const char* name;
    u8 index;
    u32 array;
    // The index is the byte at +148 of the entity and the component array hangs from +724. The
    // array has three components, so 2 is the last valid index.
    u32 want;
  } states[] = {{"active", 2, components, state}, {"other class", 0, components, 0}, {"empty entry", 1, components, 0},
                {"at the count", 3, components, 0}, {"negative", 0x80, components, 0}, {"no array", 0, 0, 0}};
  for (const State& c : states) {
    g.Write<u8>(entity + 148, c.index);
    g.Write<u32>(entity + 724, c.array);
    const size_t asked = kind.calls().size();
    EXPECT_EQ(WorldEntityGetCurrentState(g, entity), c.want) << c.name;
    // The class question is asked once when a component is actually reached, whether or not it
    // belongs to the family. A null entry, an index out of range or a missing array must be turned
    // away before that, with no call at all.
    EXPECT_EQ(kind.calls().size() - asked, c.want != 0 || std::string(c.name) == "other class" ? 1u : 0u) << c.name;
  }
}

}  // namespace
}  // namespace corvale::guest::script
