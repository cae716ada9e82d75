// Object handles, pointer arrays, self-unlinking lists, lookups and the
// linked-object walks with the pending relinks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/threads.h"
#include "guest/script/model/model.h"
#include "guest/script/tests/object_world.h"
#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;

// Runs guest routines on objects laid out by hand in guest memory, then checks the words they
// leave and the calls the fakes recorded. A fake stands at a routine's fixed address or in a
// vtable slot of a built object, so a test decides what a called routine answers. Several cases
// damage a ring or a parent chain on purpose, because the walks must end at a bound instead of
// hanging. The relink tests at the end queue requests in one owner block, and its ring carries
// over from one run to the next within a test.
class HandlesTest : public testing::ObjectWorldTest {};

TEST_F(HandlesTest, MakeObjectHandlePlainAndRandom) {
  FakeFunction& random = env.FakeAt(AddressOf(guest::core::routine::RandomInt), "random");
  const u32 out = env.Alloc(4);
  env.Call(AddressOf(guest::script::routine::MakeObjectHandle), out, 0x1234u, u8{1});
  EXPECT_EQ(g.Read<u32>(out), 0x11234u);
  EXPECT_TRUE(random.calls().empty()) << "a plain handle draws no number";
  struct Case {
    u32 random, handle;
  };
  // Generation bits 17-30 come from the number; bit 16 is always set, bit 31 never.
  for (const Case c : {Case{0xFFFFFFFF, 0x7FFF1234}, Case{0x00000001, 0x00011234}, Case{0x00000002, 0x00031234},
                       Case{0x80004000, 0x40011234}}) {
    // The number acts as if shifted left by 16, cut to bits 16-30 and joined with bit 16. For
    // 0x80004000, bit 14 lands on bit 30 and the top bit falls away, giving 0x40011234. For 1, the
    // set bit lands on bit 16, so the result equals the plain handle.
    random.Returns(c.random);
    env.Call(AddressOf(guest::script::routine::MakeObjectHandle), out, 0x1234u, u8{0});
    EXPECT_EQ(g.Read<u32>(out), c.handle) << std::hex << c.random;
  }
}

// The array keeps its count in a word ahead of the elements and hands out the address just past
// it. Three elements therefore take 4 + 3 * 4 = 16 bytes, and the caller gets block + 4.
TEST_F(HandlesTest, NewPointerArrayAllocatesInTheOwnersHeapAndRefusesBadSizes) {
  const u32 block = env.Alloc(64);
  FakeFunction& alloc = env.AddFake("allocate").Returns(block);
  const u32 allocator = Object({{4, &alloc}});
  const u32 heap = env.Alloc(64);
  g.Write<u32>(heap + 40, allocator);
  FakeFunction& find = env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer), "find heap").Returns(heap);
  const u32 owner = env.Alloc(16);

  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::NewPointerArray), owner, 3), block + 4);
  EXPECT_EQ(g.Read<u32>(block), 3u);
  ASSERT_EQ(alloc.calls().size(), 1u);
  EXPECT_EQ(alloc.calls()[0].r[1], 16u);
  EXPECT_EQ(alloc.calls()[0].r[2], 4u);
  EXPECT_EQ(alloc.calls()[0].r[3], guest::core::title::kArraySourceFile);
  EXPECT_EQ(alloc.calls()[0].r[4], 274u);
  EXPECT_EQ(find.calls()[0].r[0], owner);

  // Nothing is allocated for a count of 0 or less, nor for one whose size
  // does not fit 32 bits (it used to wrap to a tiny block).
  for (const s32 count : {0, -1, 0x40000000, 0x7FFFFFFF}) {
    // 0x40000000 elements need 0x100000004 bytes, which would wrap to 4, so the count has to be
    // refused before the allocator is reached.
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::NewPointerArray), owner, count), 0u) << count;
  }
  EXPECT_EQ(alloc.calls().size(), 1u);
  // A failed allocation answers 0 and writes nothing (it used to store the
  // count at address 0).
  alloc.Returns(0);
  g.Write<u32>(0, 0xCAFEF00D);
  // This is the largest count that fits: 4 * 0x3FFFFFFE + 4 = 0xFFFFFFFC. One more element would
  // need exactly 2^32 bytes.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::NewPointerArray), owner, 0x3FFFFFFE), 0u);
  EXPECT_EQ(alloc.calls().back().r[1], 0xFFFFFFFCu);
  EXPECT_EQ(g.Read<u32>(0), 0xCAFEF00Du);
}

// The three routines share one contract: delete the object in the head word, read the head again,
// and stop when it is 0 or has not changed. The object has to unlink itself while being deleted,
// since the routine does not advance the list for it.
TEST_F(HandlesTest, SelfUnlinkingListsEmptyAndAStuckHeadStops) {
  // Each object's deletion moves the list's head word to the object's +16.
  u32 head_word = 0;
  std::vector<u32> deleted;
  FakeFunction& unlinks = env.AddFake("unlinks").Does([&](PPCContext& c, u8*) {
    deleted.push_back(c.r3.u32);
    g.Write<u32>(head_word, g.Read<u32>(c.r3.u32 + 16));
  });
  FakeFunction& stays = env.AddFake("stays").Does([&](PPCContext& c, u8*) { deleted.push_back(c.r3.u32); });
  const u32 owner = env.Alloc(128);
  struct Case {
    u32 routine, head_word, argument;
  };
  const Case cases[] = {{AddressOf(guest::script::routine::DeleteAllRegistered), guest::script::title::kRegisteredObjects, 0},
                        {AddressOf(guest::script::routine::DeleteAllChildren), owner + 28, owner},
                        {0x8216BB80, owner + 60, owner}};  // DeleteSelfUnlinkingList
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.routine);
    head_word = c.head_word;
    const u32 a = Object({{9, &unlinks}});
    const u32 b = Object({{9, &unlinks}});
    g.Write<u32>(a + 16, b);
    g.Write<u32>(c.head_word, a);
    deleted.clear();
    env.Call(c.routine, c.argument);
    EXPECT_EQ(deleted, (std::vector<u32>{a, b}));
    EXPECT_EQ(g.Read<u32>(c.head_word), 0u);
    EXPECT_EQ(unlinks.calls().back().r[1], 1u) << "deleting destructor with flag 1";

    const u32 stuck = Object({{9, &stays}});
    g.Write<u32>(c.head_word, stuck);
    deleted.clear();
    env.Call(c.routine, c.argument);  // used to loop for ever
    EXPECT_EQ(deleted, std::vector<u32>{stuck});
    g.Write<u32>(c.head_word, 0);
  }
}

TEST_F(HandlesTest, FindRegisteredEntryMatchesKeyAndHandle) {
  const u32 live = Object();
  const u32 handle = Live(live, 40);
  const u32 other = Live(Object(), 41);
  const u32 e1 = env.Alloc(96), e2 = env.Alloc(96), e3 = env.Alloc(96);
  const std::vector<std::pair<u32, std::pair<u32, u32>>> ring = {{e1, {5, other}}, {e2, {6, handle}}, {e3, {5, handle}}};
  for (size_t i = 0; i < ring.size(); ++i) {
    g.Write<u32>(ring[i].first + 4, ring[i].second.first);
    g.Write<u32>(ring[i].first + 8, ring[i].second.second);
    g.Write<u32>(ring[i].first + 84, ring[(i + 1) % ring.size()].first);
  }
  g.Write<u32>(guest::core::title::kRegisteredEntryRing, e1);
  const u32 stale = handle + 0x20000;
  struct Case {
    u32 key, handle, entry;
  };
  // A handle that is 0 or stale drops out of the comparison and the first entry with the key wins.
  // A live handle has to match as well, so {5, handle} passes over e1 and e2 to reach e3, and {6,
  // other} finds nothing although e2 has the key.
  for (const Case c : {Case{5, 0, e1}, Case{5, stale, e1}, Case{5, handle, e3}, Case{6, handle, e2}, Case{6, other, 0},
                       Case{7, 0, 0}}) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::FindRegisteredEntry), c.key, c.handle), c.entry) << c.key << " " << c.handle;
  }
  // A ring that never comes back to its head ends at the walk's bound.
  g.Write<u32>(e3 + 84, e2);
  // The links now run e1, e2, e3, e2, e3 and so on. Key 7 matches none of them, so no match can
  // end the walk early.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::FindRegisteredEntry), 7u, 0u), 0u);
  g.Write<u32>(guest::core::title::kRegisteredEntryRing, 0);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::FindRegisteredEntry), 5u, 0u), 0u);
}

TEST_F(HandlesTest, SelectedSlotObjectNeedsARecordAnIndexInRangeAndALiveHandle) {
  const u32 owner = env.Alloc(900);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveSelectedSlotObject), owner), 0u) << "no slot record (used to read +60 of 0)";
  const u32 record = env.Alloc(128);
  g.Write<u32>(owner + 868, record);
  const u32 object = Object();
  const u32 handle = Live(object, 77);
  // Index 11 is the last valid one and reads +104. The same live handle is planted at +108 and
  // +56, where indexes 12 and -1 would read, so a missing range check would return the object
  // instead of 0.
  g.Write<u32>(record + 60 + 4 * 11, handle);
  g.Write<u32>(record + 108, handle);  // just past the twelve handles
  g.Write<u32>(record + 56, handle);   // just before them
  struct Case {
    s8 index;
    u32 object;
  };
  // Index 0 is in range but its handle word is 0, so it fails at the handle and not at the range
  // check. Index 127 would read at +568, far outside the 128-byte record.
  for (const Case c : {Case{11, object}, Case{0, 0}, Case{-1, 0}, Case{12, 0}, Case{127, 0}}) {
    g.Write<s8>(record + 2, c.index);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveSelectedSlotObject), owner), c.object) << int{c.index};
  }
  g.Write<s8>(record + 2, 11);
  g.Write<u32>(object + 68, handle + 0x20000);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveSelectedSlotObject), owner), 0u) << "stale";
}

TEST_F(HandlesTest, KeyAndIdLookups) {
  const u32 owner = env.Alloc(800);
  const u32 key = env.Alloc(8);
  g.Write<u32>(key, 0x11);
  g.Write<u32>(key + 4, 0x22);
  // Key pairs at +8 and +16, compared word by word.
  g.Write<u32>(owner + 16, 0x11);
  g.Write<u32>(owner + 20, 0x22);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::HasKeyPair), owner, key), 1u);
  g.Write<u32>(owner + 20, 0x23);
  // The first key word now matches at both +8 and +16, but neither place has 0x22 behind it, so a
  // half match must not count.
  g.Write<u32>(owner + 8, 0x11);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::HasKeyPair), owner, key), 0u);
  // List entries at +392 and +396, their keys at +48.
  const u32 entry = env.Alloc(64);
  g.Write<u32>(entry + 48, 0x11);
  g.Write<u32>(entry + 52, 0x22);
  g.Write<u32>(owner + 396, entry);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::FindListEntryByKey), owner, key), entry);
  g.Write<u32>(entry + 52, 0);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::FindListEntryByKey), owner, key), 0u);

  // The id at +608 counts only with a skip index of 0 or more; entries at +632 + 20j.
  struct Case {
    u32 at;
    s32 skip;
    u32 found;
  };
  // There are four entries, at +632, +652, +672 and +692; +712 would be a fifth and does not
  // count. The skip index leaves out one entry: with 3, an id at 632 + 20 * 3 = +692 is missed,
  // while one at +652 is still found.
  for (const Case c : {Case{608, -1, 0}, Case{608, 0, 1}, Case{632, -1, 1}, Case{692, -1, 1}, Case{692, 3, 0},
                       Case{652, 3, 1}, Case{712, -1, 0}}) {
    std::memset(g.Host(owner + 600), 0, 200);
    g.Write<u32>(owner + c.at, 0x99);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::HasIdExcept), owner, 0x99u, c.skip), c.found) << c.at << " " << c.skip;
  }
}

// Records are 68 bytes with their id at +40. The search also depends on Lookup: when that answers
// 0 the result is 0, although record 3 still holds the id.
TEST_F(HandlesTest, RegistryRecordsAndPairedHandles) {
  const u32 records = env.Alloc(8 * 68);
  g.Write<u32>(guest::core::title::kPlayerSlotTable, records);
  g.Write<u32>(records + 3 * 68 + 40, 0x0102);
  FakeFunction& lookup = env.FakeAt(AddressOf(guest::app::routine::Lookup), "lookup").Returns(1);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::FindRegistryRecord), 0x0102u), records + 3 * 68);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::FindRegistryRecord), 0x0103u), 0u);
  lookup.Returns(0);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::FindRegistryRecord), 0x0102u), 0u);

  FakeFunction& free_record = env.FakeAt(AddressOf(guest::script::routine::FindFreePlayerSlot), "free").Returns(u64(-1));
  const u32 text = env.AddText("a name longer than twenty");
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::FillRegistryRecord), 0x0205u, 0x77u, text, 2.5f), 0u);
  free_record.Returns(5);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::FillRegistryRecord), 0x0205u, 0x77u, text, 2.5f), 1u);
  const u32 r = records + 5 * 68;
  EXPECT_EQ(g.Read<u32>(r + 40), 0x0205u);
  EXPECT_EQ(g.Read<u32>(r + 36), 0x77u);
  EXPECT_EQ(g.Read<u8>(r + 52), 0u);
  EXPECT_EQ(g.Read<u8>(r + 53), 1u);
  EXPECT_EQ(g.Read<float>(r + 56), 2.5f);
  // The text has 25 characters and the field at +12 takes 20 bytes, so 19 are kept and a
  // terminator follows. An unbounded copy would reach the word at +36.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(r + 12))).size(), 19u) << "bounded to 20";

  FakeFunction& paired = env.FakeAt(AddressOf(guest::world::routine::FadeEntrySetSwitchLayer), "paired").Returns(0x55);
  const u32 element = env.Alloc(16), object = env.Alloc(256), other = env.Alloc(32);
  g.Write<u32>(element + 4, object);
  g.Write<u32>(element + 8, other);
  g.Write<s16>(other + 22, -1);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ForwardPairedHandles), element, 0x66u), 0x55u);
  EXPECT_EQ(paired.calls()[0].r[0], object + 176);
  EXPECT_EQ(paired.calls()[0].r[1], 0u);
  EXPECT_EQ(paired.calls()[0].r[3], 0x66u);
}

// Linked objects: flags +464, parent +472, first child +476, siblings +484,
// the two links +496 and +500.
TEST_F(HandlesTest, LinkedTreeWalksAndTheirBounds) {
  auto node = [&](u32 flags, bool linked) {
    const u32 n = env.Alloc(600);
    g.Write<u32>(n + 464, flags);
    g.Write<u32>(n + 496, linked ? 1 : 0);
    g.Write<u32>(n + 500, linked ? 1 : 0);
    return n;
  };
  auto children = [&](u32 parent, std::vector<u32> list) {
    g.Write<u32>(parent + 476, list.empty() ? 0 : list[0]);
    for (size_t i = 0; i < list.size(); ++i) {
      g.Write<u32>(list[i] + 484, list[(i + 1) % list.size()]);
      g.Write<u32>(list[i] + 472, parent);
    }
  };
  const u32 root = node(0, false);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::AllChildrenLinked), root), 1u) << "no children";
  // Here a has both links, b has none but is exempted by flag 0x2, and c has neither, so c alone
  // turns the answer to 0 once it joins the ring.
  const u32 a = node(0, true), b = node(0x2, false), c = node(0, false);
  children(root, {a, b});
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::AllChildrenLinked), root), 1u) << "linked and exempt";
  children(root, {a, b, c});
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::AllChildrenLinked), root), 0u);
  g.Write<u32>(c + 484, b);  // the ring no longer closes at a
  g.Write<u32>(c + 496, 1);
  g.Write<u32>(c + 500, 1);
  // From a the walk goes b, c, b, c and so on. Each child passes, so no failure can end it, and
  // the bound gives 1 as a full round would.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::AllChildrenLinked), root), 1u) << "ended at the bound";

  const u32 leaf = node(0, false);
  g.Write<u32>(leaf + 472, c);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::AnyAncestorLinked), leaf), 1u) << "c is linked";
  g.Write<u32>(c + 500, 0);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::AnyAncestorLinked), leaf), 0u) << "c, then root: neither";
  g.Write<u32>(root + 464, 0x2);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::AnyAncestorLinked), leaf), 1u) << "the root is exempt";
  g.Write<u32>(root + 464, 0);
  g.Write<u32>(root + 472, c);  // a parent cycle
  // Now c and root lead to each other and neither is linked or exempt. The bound answers 0 here,
  // the opposite of the children's walk, because in both walks running out means that no deciding
  // node was met.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::AnyAncestorLinked), leaf), 0u) << "ended at the bound";
}

// Scene nodes: flags +24, first child +28, siblings +36.
TEST_F(HandlesTest, LinkedSubtreeMarks) {
  auto node = [&](u32 flags) {
    const u32 n = env.Alloc(64);
    g.Write<u32>(n + 24, flags);
    return n;
  };
  const u32 leaf = node(0x1);
  env.Call(AddressOf(guest::script::routine::MarkLinkedSubtree), leaf);
  EXPECT_EQ(g.Read<u32>(leaf + 24), 0x601u);

  // The node done already has both bits of 0x600, so it is skipped together with its child. The
  // node half has just 0x200, which is not enough to be skipped, and is brought up to 0x600.
  const u32 root = node(0), done = node(0x600), half = node(0x200), grandchild = node(0);
  g.Write<u32>(root + 28, done);
  g.Write<u32>(done + 36, half);
  g.Write<u32>(half + 36, done);
  g.Write<u32>(done + 28, grandchild);
  g.Write<u32>(grandchild + 36, grandchild);
  env.Call(AddressOf(guest::script::routine::MarkLinkedSubtree), root);
  // With children below it, root ends with 0x3000 on top of 0x600, bits that the childless leaf
  // did not get.
  EXPECT_EQ(g.Read<u32>(root + 24), 0x3600u);
  EXPECT_EQ(g.Read<u32>(half + 24), 0x600u);
  EXPECT_EQ(g.Read<u32>(done + 24), 0x600u) << "not descended into";
  EXPECT_EQ(g.Read<u32>(grandchild + 24), 0u);

  // A chain 300 deep: the marks end at 256 levels (they used to recurse
  // without a limit).
  std::vector<u32> chain{node(0)};
  // Each node is the sole child of the one before and its own sibling, so every step adds one
  // level. Nodes 255 and 256 lie on either side of the bound.
  for (int i = 1; i < 300; ++i) {
    const u32 n = node(0);
    g.Write<u32>(chain.back() + 28, n);
    g.Write<u32>(n + 36, n);
    chain.push_back(n);
  }
  env.Call(AddressOf(guest::script::routine::MarkLinkedSubtree), chain[0]);
  EXPECT_NE(g.Read<u32>(chain[255] + 24), 0u);
  EXPECT_EQ(g.Read<u32>(chain[256] + 24), 0u);
}

// The relink ring: head at owner +336, previous +504, next +508.
class RelinkTest : public testing::ObjectWorldTest {
 protected:
  // The request table starts at +340 and holds 1024 entries of 12 bytes, so it ends at 340 + 12288
  // = 12628, exactly where the count word is.
  u32 owner = env.Alloc(12640);
  u32 Member() { return env.Alloc(600); }
  void Request(u32 i, u32 kind, u32 object, u32 anchor = 0) {
    const u32 r = owner + 340 + 12 * i;
    g.Write<u32>(r, kind);
    g.Write<u32>(r + 4, object);
    g.Write<u32>(r + 8, anchor);
  }
  // The walk stops at the head or after ten members, so a broken ring gives a wrong list and not a
  // hang. The previous link of each next member is checked on the way, which covers the backward
  // chain.
  std::vector<u32> Ring() {
    std::vector<u32> out;
    const u32 head = g.Read<u32>(owner + 336);
    for (u32 m = head; m != 0 && out.size() < 10;) {
      out.push_back(m);
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(m + 508) + 504), m) << "previous of next";
      m = g.Read<u32>(m + 508);
      if (m == head) break;
    }
    return out;
  }
  // The count must be 0 afterwards whatever it was, even past the table or below zero, so that the
  // next run does not apply old requests again.
  void Run(s32 count) {
    g.Write<s32>(owner + 12628, count);
    env.Call(AddressOf(guest::script::routine::ApplyPendingRelinks), owner);
    EXPECT_EQ(g.Read<s32>(owner + 12628), 0);
  }
};

TEST_F(RelinkTest, KindsMoveMarkAndPassOver) {
  const u32 a = Member(), b = Member(), c = Member();
  Request(0, 1, a);  // an empty ring becomes a alone
  Run(1);
  EXPECT_EQ(Ring(), (std::vector<u32>{a}));
  // Requests run in order: b goes behind a, then c becomes the head, giving c, a, b. Kinds 2 and 3
  // set and clear the byte at +576 and leave the ring alone.
  Request(0, 1, b, a);  // after the anchor
  Request(1, 1, c);     // no anchor: the new head
  Request(2, 0, a);     // empty request
  Request(3, 2, b);
  Request(4, 3, c);
  Request(5, 7, a);     // unknown kind
  g.Write<u8>(c + 576, 1);
  Run(6);
  EXPECT_EQ(Ring(), (std::vector<u32>{c, a, b}));
  EXPECT_EQ(g.Read<u8>(b + 576), 1u);
  EXPECT_EQ(g.Read<u8>(c + 576), 0u);
  EXPECT_EQ(g.Read<u8>(a + 576), 0u);
  // Taking c out makes a the head, and c then goes behind b, so c, a, b becomes a, b, c.
  Request(0, 1, c, b);  // the head moves: the head passes to its successor
  Run(1);
  EXPECT_EQ(Ring(), (std::vector<u32>{a, b, c}));
  Request(0, 1, a, a);  // anchored to itself: to the head
  Run(1);
  EXPECT_EQ(Ring().size(), 3u);
}

TEST_F(RelinkTest, ACountPastTheTableRunsOnlyTheTable) {
  const u32 a = Member();
  // The entries before the last are empty requests, so the byte set on a proves that the run got
  // as far as entry 1023.
  for (u32 i = 0; i < 1024; ++i) Request(i, 0, 0);
  Request(1023, 2, a);
  // What lies after the table (the count word itself, and beyond) is not a request.
  Run(5000);  // used to read 5,000 requests, far past the owner
  EXPECT_EQ(g.Read<u8>(a + 576), 1u);
  Run(-3);
}

}  // namespace
}  // namespace corvale::guest::script
