#include <vector>

#include "guest/render/tests/spatial_node_fixture.h"

namespace corvale::guest::render {
namespace {

constexpr u32 kLinkTo = AddressOf(guest::render::routine::LinkedSpatialNodeLinkTo);
constexpr u32 kFlagChildren = AddressOf(guest::render::routine::LinkedSpatialNodeFlagLinkedChildren);
constexpr u32 kGetSlotObject = AddressOf(guest::render::routine::GetSlotObject);
constexpr u32 kResolve = AddressOf(guest::render::routine::ResolveThroughSlotObject);
constexpr u32 kFindOfType = AddressOf(guest::render::routine::FindSlotObjectOfType);
constexpr u32 kSelect = AddressOf(guest::render::routine::SelectSlotByType);

using testing::FakeFunction;

class LinkedNodeTest : public testing::SpatialNodeFixture {
 protected:
  void SetUp() override {
    SpatialNodeFixture::SetUp();
    // The unlink of the objects area, reduced to what the links need: out of
    // the parent's ring, parent 0, id 0xFFFF.
    unlink_fake = &env.FakeAt(AddressOf(guest::objects::routine::SpatialNodeSyncFromLink), "unlink").Does([this](PPCContext& c, u8*) {
      // The node arrives in r3, and its parent must be nonzero here because the parent's head is
      // read through it. All reads of n's links come before they are zeroed at the end.
      const u32 node = c.r3.u32;
      LinkedSpatialNode& n = L(node);
      LinkedSpatialNode& parent = L(n.parent);
      // In a ring of one the node is its own next, so the parent is left with no children.
      if (n.child_next == node) {
        parent.children_head = 0;
      } else {
        // The neighbours are joined around the node. The head moves only if it was this node:
        // taking a out of the ring a, b with head a leaves b as head, so a later append gives b,
        // a.
        L(n.child_previous).child_next = n.child_next;
        L(n.child_next).child_previous = n.child_previous;
        if (parent.children_head == node) parent.children_head = n.child_next;
      }
      n.child_next = 0;
      n.child_previous = 0;
      n.parent = 0;
      n.link_id = 0xFFFF;
    });
  }
  // Gives a reference into guest memory, so assigning through it changes what the guest routines
  // read.
  LinkedSpatialNode& L(u32 node) { return g.At<LinkedSpatialNode>(node); }
  // The id starts as 0xFFFF, the value the unlink fake also leaves, because the zero of fresh
  // memory is an id that tests link with.
  u32 NewLinked(u16 flags = 0x00E0, u16 link_flags = 0) {
    const u32 node = NewNode(400);
    L(node).node.flags = flags;
    L(node).link_flags = link_flags;
    L(node).link_id = 0xFFFF;
    return node;
  }
  // Lists the ring from the head until it comes round again. The limit of 16 entries ends the walk
  // on a ring that never returns to its head, and each step also checks that the next child points
  // back.
  std::vector<u32> Children(u32 parent) {
    std::vector<u32> out;
    const u32 head = L(parent).children_head;
    for (u32 c = head; c != 0 && out.size() < 16;) {
      out.push_back(c);
      // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
      EXPECT_EQ(L(L(c).child_next).child_previous, c) << "links agree";
      c = L(c).child_next;
      if (c == head) break;
    }
    return out;
  }
  FakeFunction* unlink_fake = nullptr;
};

TEST_F(LinkedNodeTest, LinkingCopiesTheParentsFlagsByTheLinkFlags) {
  // Set and clear are the masks expected in r4 and r5 of the slot 13 call. Clear is the 16-bit
  // complement of the parent's flags with 0x0004 added: 0x00E1 becomes 0x00E5, whose complement is
  // 0xFF1A. Set holds the same bits without 0x00E0, here 0x0005. Link flag 1 drops bit 0 from set
  // and link flag 2 drops bit 1, while clear stays the same, so the node keeps its own value of
  // that bit.
  struct Case {
    u16 parent_flags, link_flags;
    u32 set, clear;
  };
  const Case cases[] = {
      {0x00E1, 0x0000, 0x0005, 0xFF1A},
      {0x00E1, 0x0001, 0x0004, 0xFF1A},
      {0x00E3, 0x0002, 0x0005, 0xFF18},
      {0x00E3, 0x0003, 0x0004, 0xFF18},
      {0x1006, 0x0000, 0x1006, 0xEFF9},  // 0x00E0 is cleared when the parent lacks it
  };
  for (const Case& c : cases) {
    // Packs both inputs into one number for the failure message: 0x00E1 with link flags 1 gives
    // 0x00E10001.
    SCOPED_TRACE(c.parent_flags * 0x10000 + c.link_flags);
    const size_t before = change->calls().size();
    const u32 parent = NewLinked(c.parent_flags);
    const u32 node = NewLinked(0x00E0, c.link_flags);
    env.Call(kLinkTo, parent, node, s32{7});
    ASSERT_EQ(change->calls().size(), before + 1);
    EXPECT_EQ(Words(*change).back(), (std::array<u32, 3>{node, c.set, c.clear}));
    EXPECT_EQ(L(node).parent, parent);
    EXPECT_EQ(L(node).link_id, 7);
    EXPECT_EQ(Children(parent), (std::vector<u32>{node}));
  }
}

// The slot 13 count shows how often a link was really made: two first links, nothing for the
// repeat, then one for the new id and one for the new parent, four in all.
TEST_F(LinkedNodeTest, RelinkingUnlinksFirstAndAppendsAtTheTail) {
  const u32 parent = NewLinked(), a = NewLinked(), b = NewLinked(), other = NewLinked();
  env.Call(kLinkTo, parent, a, s32{1});
  env.Call(kLinkTo, parent, b, s32{2});
  EXPECT_EQ(Children(parent), (std::vector<u32>{a, b}));
  // A node without a parent is linked directly, with no unlink before it.
  EXPECT_TRUE(unlink_fake->calls().empty());
  env.Call(kLinkTo, parent, a, s32{1});  // same parent and id: no call at all
  EXPECT_EQ(change->calls().size(), 2u);
  env.Call(kLinkTo, parent, a, s32{3});  // another id: out and back in at the tail
  EXPECT_EQ(unlink_fake->calls().size(), 1u);
  EXPECT_EQ(Children(parent), (std::vector<u32>{b, a}));
  EXPECT_EQ(L(a).link_id, 3);
  env.Call(kLinkTo, other, a, s32{3});  // another parent
  EXPECT_EQ(Children(parent), (std::vector<u32>{b}));
  EXPECT_EQ(Children(other), (std::vector<u32>{a}));
  EXPECT_EQ(change->calls().size(), 4u);
}

// The stored 16-bit id is sign-extended before it is compared with the 32-bit argument. Linking
// with -1 stores 0xFFFF, which reads back as -1, so the repeat is a no-op. 65535 is stored as the
// same 0xFFFF but never equals -1, so both of those calls unlink and link again.
TEST_F(LinkedNodeTest, AStoredId0xFFFFComparesAsMinusOne) {
  const u32 parent = NewLinked(), node = NewLinked();
  env.Call(kLinkTo, parent, node, s32{-1});
  EXPECT_EQ(L(node).link_id, 0xFFFF);
  env.Call(kLinkTo, parent, node, s32{-1});
  EXPECT_EQ(unlink_fake->calls().size(), 0u);
  env.Call(kLinkTo, parent, node, s32{65535});
  env.Call(kLinkTo, parent, node, s32{65535});
  EXPECT_EQ(unlink_fake->calls().size(), 2u);
  EXPECT_EQ(Children(parent), (std::vector<u32>{node}));
}

// The refusal has to look at every ancestor of the new parent: from chain[199] the root is 199
// steps up, so a walk with a short limit would let the cycle through.
TEST_F(LinkedNodeTest, ALinkUnderItselfOrADescendantIsRefused) {
  // A chain of 200 nodes, each linked under the one before it.
  std::vector<u32> chain{NewLinked()};
  for (u32 i = 1; i < 200; ++i) {
    chain.push_back(NewLinked());
    env.Call(kLinkTo, chain[i - 1], chain[i], s32{0});
    ASSERT_EQ(L(chain[i]).parent, chain[i - 1]);
  }
  const size_t calls = change->calls().size();
  env.Call(kLinkTo, chain[199], chain[0], s32{0});  // the root under its deepest descendant
  env.Call(kLinkTo, chain[100], chain[100], s32{0});  // a node under itself
  env.Call(kLinkTo, chain[150], chain[40], s32{0});
  // A refused link must leave no trace: no flag change, no unlink, and the old parents still in
  // place.
  EXPECT_EQ(change->calls().size(), calls);
  EXPECT_EQ(unlink_fake->calls().size(), 0u);
  EXPECT_EQ(L(chain[0]).parent, 0u);
  EXPECT_EQ(L(chain[100]).parent, chain[99]);
  EXPECT_EQ(L(chain[40]).parent, chain[39]);
  // Node 150 is not among the ancestors of node 20, so this makes no cycle even though 20 is
  // already above 150.
  env.Call(kLinkTo, chain[20], chain[150], s32{0});  // up the chain is fine
  EXPECT_EQ(L(chain[150]).parent, chain[20]);
}

TEST_F(LinkedNodeTest, FlaggingChildrenAsksForTheSecondRingOnlyWhereItIsMissing) {
  // Only a starts with bit 0x0004. Linking requests that bit for each child, but the slot 13 fake
  // just records, so b and c still lack it when the children are flagged.
  const u32 parent = NewLinked(), a = NewLinked(0x00E4), b = NewLinked(0x00E0), c = NewLinked(0x00E0);
  for (const u32 n : {a, b, c}) env.Call(kLinkTo, parent, n, s32{0});
  // With a nonzero owner b must also go to the owner ring; c has owner 0 and gets the flag change
  // alone.
  L(b).node.owner = 0x7000;
  const size_t changes = change->calls().size();
  env.Call(kFlagChildren, parent);
  const auto words = Words(*change);
  ASSERT_EQ(words.size(), changes + 2);
  EXPECT_EQ(words[changes], (std::array<u32, 3>{b, 4, 0}));
  EXPECT_EQ(words[changes + 1], (std::array<u32, 3>{c, 4, 0}));
  ASSERT_EQ(add_owner->calls().size(), 1u);
  EXPECT_EQ(add_owner->calls()[0].r[1], b);
  // The link flag 0x1000 goes to every child, including a, which needed no ring call.
  for (const u32 n : {a, b, c}) EXPECT_EQ(L(n).link_flags, 0x1000);

  // A ring of one child, whose next is itself, must be visited as well.
  const u32 single_parent = NewLinked(), single = NewLinked(0x00E4);
  env.Call(kLinkTo, single_parent, single, s32{0});
  const size_t before = change->calls().size();
  env.Call(kFlagChildren, single_parent);
  EXPECT_EQ(change->calls().size(), before);
  EXPECT_EQ(L(single).link_flags, 0x1000);
}

TEST_F(LinkedNodeTest, FlaggingChildrenStopsOnARingThatNeverReturnsToItsHead) {
  const u32 parent = NewLinked(), a = NewLinked(0x00E4), b = NewLinked(0x00E4), c = NewLinked(0x00E4);
  // The ring is written by hand because the link routine would close it properly. A walk that
  // stops only at the head would loop between b and c for ever.
  L(parent).children_head = a;
  L(a).child_next = b;
  L(b).child_next = c;
  L(c).child_next = b;  // b, c, b, ... never back to a
  env.Call(kFlagChildren, parent);
  for (const u32 n : {a, b, c}) EXPECT_EQ(L(n).link_flags, 0x1000);
}

// ---------------------------------------------------------------------------
// The slot table

class SlotTableTest : public testing::SpatialNodeFixture {
 protected:
  // A slot object whose slot 0 answers `type`; slots 13 to 16 record.
  u32 SlotObject(u32 type) {
    const u32 table = env.Alloc(4 * 20);
    FakeFunction& type_fake = env.AddFake("type").Returns(type);
    g.Write<u32>(table, type_fake.address());
    for (const u32 slot : {kSlotSelected, kSlotDeselected, kSlotResolveSet, kSlotResolveClear}) {
      g.Write<u32>(table + 4 * slot, SlotFake(slot).address());
    }
    const u32 object = env.Alloc(16);
    g.Write<u32>(object, table);
    return object;
  }
  // One fake per slot is shared by all slot objects and made on first use. Slots 13 to 16 map to
  // indexes 0 to 3, and the returned value carries the slot number, so a result tells which slot
  // answered.
  FakeFunction& SlotFake(u32 slot) {
    FakeFunction*& f = slot_fakes[slot - kSlotSelected];
    if (f == nullptr) f = &env.AddFake("slot").Returns(0xD00D0000 + slot);
    return *f;
  }
  // The entry count sits in the word just before the entries, and the node points at the first
  // entry. Two entries take 12 bytes, with the count at data - 4.
  u32 Slotted(std::vector<u32> entries, s8 selected = -1) {
    const u32 node = NewNode(520);
    const u32 data = env.Alloc(4 + 4 * static_cast<u32>(entries.size())) + 4;
    g.Write<u32>(data - 4, static_cast<u32>(entries.size()));
    for (u32 i = 0; i < entries.size(); ++i) g.Write<u32>(data + 4 * i, entries[i]);
    g.At<SlottedNode>(node).slot_table = data;
    g.At<SlottedNode>(node).selected_slot = selected;
    return node;
  }
  s8 Selected(u32 node) { return g.At<SlottedNode>(node).selected_slot; }
  size_t Calls(u32 slot) { return SlotFake(slot).calls().size(); }
  FakeFunction* slot_fakes[4] = {};
};

TEST_F(SlotTableTest, TheSelectedObjectAndWhatItResolves) {
  const u32 a = SlotObject(0xA), b = SlotObject(0xB);
  const u32 none = Slotted({a, b}), second = Slotted({a, b}, 1), empty = Slotted({a, 0}, 1);
  EXPECT_EQ(env.Call<u32>(kGetSlotObject, none), 0u);
  EXPECT_EQ(env.Call<u32>(kGetSlotObject, second), b);
  EXPECT_EQ(env.Call<u32>(kGetSlotObject, empty), 0u);
  // Without a selection the node resolves to itself, but a selected empty entry resolves to 0.
  // Neither calls a slot object.
  EXPECT_EQ(env.Call<u32>(kResolve, none, 1u), none);
  EXPECT_EQ(env.Call<u32>(kResolve, empty, 1u), 0u);
  EXPECT_EQ(Calls(kSlotResolveSet) + Calls(kSlotResolveClear), 0u);
  EXPECT_EQ(env.Call<u32>(kResolve, second, 0x100u), 0xD00D0000u + kSlotResolveClear);  // the low byte is the flag
  EXPECT_EQ(env.Call<u32>(kResolve, second, 1u), 0xD00D0000u + kSlotResolveSet);
  EXPECT_EQ(SlotFake(kSlotResolveSet).calls().at(0).r[1], second);
}

TEST_F(SlotTableTest, FindingByTypeTakesTheFirstExactMatch) {
  const u32 a = SlotObject(0xA), b1 = SlotObject(0xB), b2 = SlotObject(0xB);
  // The empty first entry must be skipped, and asking for type 0 must not match it.
  const u32 node = Slotted({0, a, b1, b2});
  EXPECT_EQ(env.Call<u32>(kFindOfType, node, 0xBu), b1);
  EXPECT_EQ(env.Call<u32>(kFindOfType, node, 0xCu), 0u);
  EXPECT_EQ(env.Call<u32>(kFindOfType, node, 0u), 0u);
  const u32 no_table = Slotted({});
  g.At<SlottedNode>(no_table).slot_table = 0;
  EXPECT_EQ(env.Call<u32>(kFindOfType, no_table, 0xAu), 0u);
}

TEST_F(SlotTableTest, SelectingByType) {
  const u32 a = SlotObject(0xA), b = SlotObject(0xB);
  struct Case {
    const char* name;
    s8 selected;
    u32 type;
    u32 result;
    s8 selected_after;
    size_t deselects, selects;
  };
  // Columns are the index before, the type asked for, the result, the index after, and the
  // expected deselect and select calls.
  const Case cases[] = {
      {"the selected type again changes nothing", 0, 0xA, 1, 0, 0, 0},
      {"type 0 without selection", -1, 0, 1, -1, 0, 0},
      {"type 0 with a selection deselects it", 1, 0, 1, -1, 1, 0},
      {"another type moves the selection", 0, 0xB, 1, 1, 1, 1},
      {"a first selection", -1, 0xB, 1, 1, 0, 1},
      {"a missing type deselects but keeps the index", 1, 0xC, 0, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The slot fakes are shared by the cases, so each case counts from here.
    const size_t deselects = Calls(kSlotDeselected), selects = Calls(kSlotSelected);
    const u32 node = Slotted({a, b}, c.selected);
    EXPECT_EQ(env.Call<u32>(kSelect, node, c.type), c.result);
    EXPECT_EQ(Selected(node), c.selected_after);
    EXPECT_EQ(Calls(kSlotDeselected) - deselects, c.deselects);
    EXPECT_EQ(Calls(kSlotSelected) - selects, c.selects);
    if (c.selects != 0) {
      EXPECT_EQ(SlotFake(kSlotSelected).calls().back().r[1], node);
    }
  }
}

// The selected index is a signed byte, so 127 is the highest usable entry; 129 would be stored as
// -127.
TEST_F(SlotTableTest, AnEntryPastTheSignedByteIndexDoesNotMatch) {
  std::vector<u32> entries(130, 0);
  const u32 far = SlotObject(0xF);
  entries[129] = far;
  const u32 node = Slotted(entries);
  EXPECT_EQ(env.Call<u32>(kSelect, node, 0xFu), 0u);
  EXPECT_EQ(Selected(node), -1);
  EXPECT_EQ(env.Call<u32>(kFindOfType, node, 0xFu), 0u);
  // The object now stands at 127 and 129, and the lower entry is in range, so it is found.
  entries[127] = far;
  const u32 last = Slotted(entries);
  EXPECT_EQ(env.Call<u32>(kSelect, last, 0xFu), 1u);
  EXPECT_EQ(Selected(last), 127);
  EXPECT_EQ(env.Call<u32>(kGetSlotObject, last), far);
}

}  // namespace
}  // namespace corvale::guest::render
