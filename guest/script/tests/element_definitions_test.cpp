// BaseClassA children rebuilt from the definition, the definition refresh,
// the combined flags with their events, the markup flag and the linked
// handle.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "guest/objects/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/tests/element_tree_fixture.h"

namespace corvale::guest::script {
namespace {

namespace r = elements::routine;
namespace title = guest::core::title;
using testing::FakeFunction;

// The fakes never read through this value. It only has to arrive unchanged at the creators and at
// the set-up call.
constexpr u32 kHeap = 0x4EA9;

// An element held by a record whose id table (+96) finds its elements, with
// a definition whose id owner (+48, table +136) knows the defined ids and
// whose entries ring through +68. Classes A and B are type descriptors with
// a creator; their objects answer the type through slot 0.
class RebuildTest : public testing::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    // Adding and moving are only recorded here. Neither fake touches the element's child ring, so
    // the tests judge the calls and not the resulting links.
    env.FakeAt(AddressOf(r::BaseClassAAddChild), "add child").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, element);
      added.push_back(c.r4.u32);
    });
    env.FakeAt(AddressOf(r::TrackedElementSetChildIndex), "move").Does([this](PPCContext& c, u8*) {
      moves.push_back({c.r3.u32, c.r4.u32});
    });
    for (u32 k = 0; k < 2; ++k) {
      type[k] = env.Alloc(32);
      FakeFunction& creator = env.AddFake("creator").Does([this, k](PPCContext& c, u8*) {
        EXPECT_EQ(c.r3.u32, kHeap);
        EXPECT_EQ(c.r4.u32, 0u);
        // Both classes draw on one budget of creations. Once it is used up the creator answers 0,
        // which stands for a failed creation.
        if (creations_left == 0) {
          c.r3.u64 = 0;
          return;
        }
        --creations_left;
        // The object starts with id 0 and is not entered in the holder's table, so an id found on
        // it later was written by the rebuild.
        const u32 made = Child(k, 0);
        created.push_back(made);
        c.r3.u64 = made;
      });
      g.Write<u32>(type[k] + 16, creator.address());
      FakeFunction& type_slot = env.AddFake("type").Does([this, k](PPCContext& c, u8*) { c.r3.u64 = type[k]; });
      // The entry answers its type through slot 14 with the same descriptor the child gives
      // through slot 0. A child and an entry are therefore of one class when the two pointers are
      // equal.
      FakeFunction& entry_type = env.AddFake("entry type").Does([this, k](PPCContext& c, u8*) { c.r3.u64 = type[k]; });
      child_table[k] = env.Alloc(4 * 40);
      g.Write<u32>(child_table[k], type_slot.address());
      // Slot 6 is the set-up call made on a new child, and slot 9 the deleting destructor.
      g.Write<u32>(child_table[k] + 4 * 6, setup.address());
      g.Write<u32>(child_table[k] + 4 * 9, erase.address());
      entry_table[k] = env.Alloc(4 * 40);
      g.Write<u32>(entry_table[k] + 4 * 14, entry_type.address());
    }
    holder = env.Alloc(256);
    g.Write<u32>(holder + 96, Counted(std::vector<u32>(8, 0)));
    id_owner = env.Alloc(256);
    g.Write<u32>(id_owner + 136, Counted(std::vector<u32>(8, 0)));
    definition = env.Alloc(256);
    g.Write<u32>(definition + 48, id_owner);
    element = Node();
    g.Write<u32>(element + 12, definition);
    g.Write<u32>(element + 16, holder);
    // A marker value. New children are expected to carry the same word at +20, taken over from
    // their parent.
    g.Write<u32>(element + 20, 0xAD6E7);
  }
  // An object of class k with the given id, entered in the holder's table.
  u32 Child(u32 k, u32 id) {
    const u32 c = Node();
    g.Write<u32>(c, child_table[k]);
    g.Write<u32>(c + 8, id);
    // The low half of an id is the index into the table, so 0x10003 would land in slot 3. The
    // table has eight words, and the bound keeps larger indexes from writing past it; id 0 and
    // 0x7FFFFFFF are never entered.
    if (id != 0 && id != 0x7FFFFFFF && (id & 0xFFFF) < 8) g.Write<u32>(g.Read<u32>(holder + 96) + 4 * (id & 0xFFFF), c);
    return c;
  }
  // Defines the ids, and the entries (class, id) in ring order.
  void Define(const std::vector<std::pair<u32, u32>>& entries, std::vector<u32> more_ids = {}) {
    std::vector<u32> list;
    for (const auto& [k, id] : entries) {
      const u32 e = env.Alloc(128);
      g.Write<u32>(e, entry_table[k]);
      g.Write<u32>(e + 56, id);
      list.push_back(e);
      // An entry's id is defined along with the extra ones. `more_ids` is a by-value parameter, so
      // the caller's list does not grow.
      more_ids.push_back(id);
    }
    for (const u32 id : more_ids) {
      const u32 known = env.Alloc(64);
      g.Write<u32>(known + 56, id);
      // Here the index is not bounded, so ids given to Define need a low half below 8.
      g.Write<u32>(g.Read<u32>(id_owner + 136) + 4 * (id & 0xFFFF), known);
    }
    // The last entry links back to the first: with three entries, entry 2 points to entry 0, and a
    // single entry points to itself.
    for (size_t i = 0; i < list.size(); ++i) g.Write<u32>(list[i] + 68, list[(i + 1) % list.size()]);
    // A head of 0 stands for an empty ring.
    g.Write<u32>(definition + 60, list.empty() ? 0 : list[0]);
    entries_ = list;
  }
  void Rebuild() { env.Call(AddressOf(r::BaseClassARebuildChildren), element, kHeap); }

  FakeFunction& setup = env.AddFake("set up");
  // The flag 1 asks the destructor to free the object as well. The fake records the child but
  // leaves it linked in its parent's ring.
  FakeFunction& erase = env.AddFake("delete").Does([this](PPCContext& c, u8*) {
    EXPECT_EQ(c.r4.u32, 1u);
    deleted.push_back(c.r3.u32);
  });
  u32 type[2]{}, child_table[2]{}, entry_table[2]{};
  u32 holder = 0, id_owner = 0, definition = 0, element = 0;
  // High enough that creation succeeds unless a test lowers it.
  u32 creations_left = 1000;
  std::vector<u32> entries_, created, added, deleted;
  std::vector<std::pair<u32, u32>> moves;
};

TEST_F(RebuildTest, AFreshElementGetsOneChildPerEntryInOrder) {
  Define({{0, 1}, {1, 2}});
  Rebuild();
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(added, created);
  // Each child is moved to the index of its entry, counted from 0 in ring order.
  EXPECT_EQ(moves, (std::vector<std::pair<u32, u32>>{{created[0], 0}, {created[1], 1}}));
  for (u32 i = 0; i < 2; ++i) {
    EXPECT_EQ(g.Read<u32>(created[i] + 12), entries_[i]);
    EXPECT_EQ(g.Read<u32>(created[i] + 8), i + 1);
    EXPECT_EQ(g.Read<u32>(created[i] + 20), 0xAD6E7u);
    EXPECT_EQ(g.Read<u32>(created[i]), child_table[i]);
    // The recorded arguments count from the first one: the child, the heap, then a 1.
    EXPECT_EQ(setup.calls()[i].r[0], created[i]);
    EXPECT_EQ(setup.calls()[i].r[1], kHeap);
    EXPECT_EQ(setup.calls()[i].r[2], 1u);
  }
  EXPECT_TRUE(deleted.empty());
}

TEST_F(RebuildTest, AReorderedDefinitionMovesChildrenAndAClassChangeRecreates) {
  const u32 one = Child(0, 1), two = Child(1, 2), three = Child(1, 3);
  Children(element, {one, two, three});
  // Ids 2 and 1 keep their class and only swap places. Id 3 was class B and is now class A, so the
  // old child cannot be reused.
  Define({{1, 2}, {0, 1}, {0, 3}});
  Rebuild();
  EXPECT_EQ(deleted, std::vector<u32>{three}) << "id 3 is defined, but as class A";
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(moves, (std::vector<std::pair<u32, u32>>{{two, 0}, {one, 1}, {created[0], 2}}));
  // A reused child is also pointed at its entry in the current definition, here the second in the
  // ring.
  EXPECT_EQ(g.Read<u32>(one + 12), entries_[1]);
}

TEST_F(RebuildTest, ChildrenOfUndefinedIdsAreDroppedFirstAndIdMaxIsKept) {
  // Four cases: id 0, the exempt 0x7FFFFFFF, an id nobody defined, and an id that is defined
  // although no entry uses it.
  const u32 zero = Child(0, 0), max = Child(0, 0x7FFFFFFF), stale = Child(0, 4), kept = Child(0, 5);
  Children(element, {zero, max, stale, kept});
  Define({}, {5});
  Rebuild();
  EXPECT_EQ(deleted, (std::vector<u32>{zero, stale}));
  EXPECT_TRUE(created.empty());
  EXPECT_TRUE(moves.empty()) << "an empty entry ring stops after the drop";
}

TEST_F(RebuildTest, AFailingCreatorEndsTheRebuild) {
  Define({{0, 1}, {0, 2}, {1, 3}});
  // Entry 1 uses up the budget, so the creator answers 0 for entry 2. No move or set-up may follow
  // for it, and entry 3 yields nothing either.
  creations_left = 1;
  Rebuild();
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(moves, (std::vector<std::pair<u32, u32>>{{created[0], 0}}));
  EXPECT_EQ(setup.calls().size(), 1u);
}

TEST_F(RebuildTest, ThreeHundredDroppedChildrenAreAllDeletedInRingOrder) {
  std::vector<u32> children;
  // The ids run from 0x10000 to 0x1012B and none is defined, so the whole ring has to go. A child
  // skipped or deleted twice would make the two lists differ.
  for (u32 i = 0; i < 300; ++i) children.push_back(Child(0, 0x10000 + i));
  Children(element, children);
  Define({});
  Rebuild();
  EXPECT_EQ(deleted, children);
}

// ---------------------------------------------------------------------------
// Definition refresh and flags

class DefinitionTest : public testing::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    // The fake stores the event number at +4 of the event object, which is where the handlers in
    // these tests read it back.
    env.FakeAt(AddressOf(guest::script::routine::AttachWorldPrimaryObject), "event key").Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r3.u32 + 4, c.r5.u32);
    });
    // Mode 1 lets events and notifications go out; a test sets 0 to silence them.
    env.PutTitle<u32>(title::kScriptRunMode, 1);
  }
};

TEST_F(DefinitionTest, WithoutADefinitionTheElementIsResetAndLosesItsChildren) {
  FakeFunction& erase = env.AddFake("delete");
  const u32 element = Node(0x0F0F), a = Node(0, {{9, &erase}}), b = Node(0, {{9, &erase}});
  Children(element, {a, b});
  std::vector<u32> remaining{a, b};
  erase.Does([&](PPCContext& c, u8*) {
    std::erase(remaining, c.r3.u32);
    // The child head moves on after each deletion and becomes 0 after the last, so a caller that
    // keeps deleting the head comes to an end.
    g.Write<u32>(element + 28, remaining.empty() ? 0 : remaining[0]);
  });
  env.PutTitle<float>(title::kElementScale + 4, 2.5f);
  // Filling +80 to +179 with a nonzero pattern makes sure that the zeros found below were written
  // by the reset.
  for (u32 at = 80; at < 180; at += 4) g.Write<u32>(element + at, 0x11111111);
  g.Write<u32>(element + 8, 9);
  env.Call(AddressOf(r::BaseClassAApplyDefinition), element, 0u);
  EXPECT_EQ(erase.calls().size(), 2u);
  EXPECT_EQ(g.Read<u32>(element + 28), 0u);
  EXPECT_EQ(g.Read<u32>(element + 8), 0u);
  EXPECT_EQ(Flags(element), 0u);
  EXPECT_EQ(g.Read<u8>(element + 40), 5u);
  EXPECT_EQ(g.Read<float>(element + 116), 2.5f);
  EXPECT_EQ(g.Read<float>(element + 176), 1.0f);
  // Each read spans two words, so +80 covers bytes 80 to 87.
  for (const u32 at : {80u, 96u, 128u, 144u, 160u}) EXPECT_EQ(g.Read<u64>(element + at), 0u) << at;
}

TEST_F(DefinitionTest, ADefinitionGivesFlagsVectorsAndAFreshRebuild) {
  FakeFunction& rebuild = env.FakeAt(AddressOf(r::BaseClassARebuildChildren), "rebuild");
  FakeFunction& yes = env.AddFake("yes").Returns(1);
  FakeFunction& no = env.AddFake("no").Returns(0);
  const u32 definition = Object({{15, &yes}, {16, &no}}, 256);
  g.Write<u32>(definition + 52, 0x7);
  g.Write<u32>(definition + 56, 0x1234);
  g.Write<u8>(definition + 108, 3);
  // Numbering the sixteen words shows where each one lands: word i moves from definition +112 + 4i
  // to element +80 + 4i. Word 11, 0x10B, thus ends up at +124, and word 12 at +128.
  for (u32 i = 0; i < 16; ++i) g.Write<u32>(definition + 112 + 4 * i, 0x100 + i);
  g.Write<float>(definition + 176, 0.25f);
  const u32 element = Node(0x00010005);
  g.Write<u32>(element + 12, definition);
  g.Write<u32>(element + 144, 7);
  env.Call(AddressOf(r::BaseClassAApplyDefinition), element, 0xC0u);
  // Of the starting flags 0x00010005 the high bit 0x10000 survives, while the low bits 0x5 are
  // replaced. The sum is 0x1471A.
  EXPECT_EQ(Flags(element), 0x00010000u | 0x4000 | 0x1A | 0x0700);
  EXPECT_EQ(g.Read<u32>(element + 8), 0x1234u);
  EXPECT_EQ(g.Read<u8>(element + 40), 3u);
  EXPECT_EQ(g.Read<u32>(element + 80), 0x100u);
  EXPECT_EQ(g.Read<u32>(element + 112 + 12), 0x10Bu);
  EXPECT_EQ(g.Read<u32>(element + 128), 0x10Cu);
  EXPECT_EQ(g.Read<u32>(element + 144), 0u);
  EXPECT_EQ(g.Read<float>(element + 176), 0.25f);
  ASSERT_EQ(rebuild.calls().size(), 1u);
  // The second argument is handed on to the rebuild unchanged.
  EXPECT_EQ(rebuild.calls()[0].r[1], 0xC0u);
}

TEST_F(DefinitionTest, CombinedFlagsChangeOnceRaiseEvents22And23AndNotify) {
  std::vector<u32> events, children_told;
  FakeFunction& handle = env.AddFake("event").Does([&](PPCContext& c, u8*) { events.push_back(g.Read<u32>(c.r4.u32 + 4)); });
  FakeFunction& told = env.AddFake("widget");
  FakeFunction& slot27 = env.AddFake("child 27").Does([&](PPCContext& c, u8*) { children_told.push_back(c.r3.u32); });
  const u32 widget = Object({{19, &told}}, 64);
  // Bit 0x2 is the element's own flag and 0x1 the combined one. The combined bit is set when the
  // own flag is set and the parent's combined bit is set too.
  const u32 parent = Node(0x1), element = Node(0x2, {{19, &handle}}), child = Node(0, {{27, &slot27}});
  Children(parent, {element});
  Children(element, {child});
  g.Write<u32>(element + 16, widget);
  const u32 flag1 = AddressOf(r::BaseClassAUpdateCombinedFlag1);
  EXPECT_EQ(env.Call<u32>(flag1, element), 1u);
  // Nothing has changed since the first call, so the answer is 0, and neither event nor
  // notification is repeated.
  EXPECT_EQ(env.Call<u32>(flag1, element), 0u);
  EXPECT_EQ(Flags(element) & 0x1, 0x1u);
  EXPECT_EQ(events, std::vector<u32>{22});
  ASSERT_EQ(told.calls().size(), 1u);
  EXPECT_EQ(told.calls()[0].r[1], element);
  // This equals the flags the element began with; the next argument is its flags after the change.
  EXPECT_EQ(told.calls()[0].r[2], 0x2u);
  EXPECT_EQ(told.calls()[0].r[3], Flags(element));
  EXPECT_EQ(children_told, std::vector<u32>{child});
  // The parent's combined flag going away clears it.
  g.Write<u32>(parent + 24, 0);
  EXPECT_EQ(env.Call<u32>(flag1, element), 1u);
  EXPECT_EQ(events, (std::vector<u32>{22, 23}));
  // Run mode 0: the flag and the children change, nothing is sent.
  env.PutTitle<u32>(title::kScriptRunMode, 0);
  g.Write<u32>(parent + 24, 1);
  EXPECT_EQ(env.Call<u32>(flag1, element), 1u);
  EXPECT_EQ(Flags(element) & 0x1, 0x1u);
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(told.calls().size(), 2u);
  // One call per change: set, cleared and set again, the last one in run mode 0.
  EXPECT_EQ(children_told.size(), 3u);
  // Without a parent the own flag alone counts; flag 4 raises no event.
  FakeFunction& slot28 = env.AddFake("child 28");
  const u32 lone = Node(0x8, {{19, &handle}});
  Children(lone, {Node(0, {{28, &slot28}})});
  env.PutTitle<u32>(title::kScriptRunMode, 1);
  EXPECT_EQ(env.Call<u32>(AddressOf(r::BaseClassAUpdateCombinedFlag4), lone), 1u);
  // The own flag 0x8 brings in the combined bit 0x4, giving 0xC. The children hear of this pair
  // through slot 28 instead of 27.
  EXPECT_EQ(Flags(lone) & 0xF, 0xCu);
  EXPECT_EQ(slot28.calls().size(), 1u);
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(DefinitionTest, TheLinkedHandleIsStoredAndOnlyALiveObjectsBlockCopied) {
  const u32 linked = env.Alloc(256);
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(linked + 100 + 4 * i, 0xB0 + i);
  // The sum differs from the live handle only from bit 17 upwards, so it no longer matches the
  // handle the object carries.
  const u32 live = Live(linked, 12), stale = live + (1u << 17);
  const u32 element = Node();
  const u32 set = AddressOf(r::BaseClassASetLinkedHandle);
  struct Case {
    u32 handle, result, first_word;
  };
  // The cases share one element, so their order matters: the result is 1 when the handle differs
  // from the one stored by the case before. The second stale call therefore gives 0, and the live
  // case comes last because its block is still checked after the loop.
  for (const Case& c : {Case{stale, 1, 0}, Case{stale, 0, 0}, Case{0, 1, 0}, Case{live, 1, 0xB0}}) {
    SCOPED_TRACE(c.handle);
    // The flags are cleared before each call so that 0x0600 can only come from that call.
    g.Write<u32>(element + 24, 0);
    EXPECT_EQ(env.Call<u32>(set, element, c.handle), c.result);
    EXPECT_EQ(g.Read<u32>(element + 308), c.handle);
    EXPECT_EQ(g.Read<u32>(element + 336), c.first_word);
    EXPECT_EQ(Flags(element), c.result != 0 ? 0x0600u : 0u);
  }
  // The fifth and last word of the block, copied from +116 of the linked object.
  EXPECT_EQ(g.Read<u32>(element + 336 + 16), 0xB4u);
}

TEST_F(DefinitionTest, TheMarkupBitFollowsTheTextTarget) {
  u32 text = 0, markup = 0;
  env.FakeAt(AddressOf(guest::script::routine::GetTargetPointerOrDefault)).Does([&](PPCContext& c, u8*) { c.r3.u64 = text; });
  env.FakeAt(AddressOf(guest::objects::routine::TextHasKnownTag)).Does([&](PPCContext& c, u8*) { c.r3.u64 = markup; });
  const u32 element = Node();
  // Bits outside 0x200 are set beforehand to show that they are kept: 0x8001 becomes 0x8201 and
  // goes back again.
  g.Write<u16>(element + 304, 0x8001);
  // The last case has no target while the tag check would still answer 1, so the bit must clear on
  // the missing target alone.
  for (const auto& [t, m, half] : {std::tuple{0x5000u, 1u, 0x8201u}, std::tuple{0x5000u, 0u, 0x8001u},
                                   std::tuple{0x5000u, 1u, 0x8201u}, std::tuple{0u, 1u, 0x8001u}}) {
    text = t;
    markup = m;
    env.Call(AddressOf(r::BaseClassAUpdateFlag200FromTarget), element);
    EXPECT_EQ(g.Read<u16>(element + 304), half);
  }
  // The flags are not reset between the cases, so this is what all four calls leave together.
  EXPECT_EQ(Flags(element), 0x0700u);
}

}  // namespace
}  // namespace corvale::guest::script
