// The spatial trees' node splits, children, descents and split requests over
// nodes and item rings in guest memory. Each item carries its own box (min
// at +16, max at +32); the classifiers answer the slot written in the box's
// minimum w, so a case says where each item goes.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/world/spatial_trees.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::FakeFunction;
using guest::testing::GuestTest;
using world::TreeNodeA;

constexpr u32 kItemBox = 16;  // the box inside an item (and inside its object)

// One split form: the split, its classifier and recompute addresses, and
// whether the bounds are read from the object at the item's +0.
struct Form {
  const char* name;
  u32 split;
  u32 classify;
  u32 recompute;
  u32 bounds;
  bool of_object;
};

// Runs the split, child and descent routines on nodes in guest memory while the calls they depend
// on are faked: the allocator and each form's classifier, bounds recompute and box reader. Tests
// steer a split through what Item writes and then read the outcome from the node. `made`,
// `fail_alloc` and the call logs last for a whole test, so tests that loop over forms compare with
// a count taken before the call or reset them.
class SpatialSplitsTest : public GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    // The size arrives in r4, after the allocator itself in r3. `made` counts just the allocations
    // that succeed, so it can be compared with the number of children found.
    auto& alloc = env.AddFake("allocator").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = fail_alloc ? 0 : env.Alloc(c.r4.u32, 16);
      if (!fail_alloc) ++made;
    });
    // An allocator is an object whose first word is its method table, with the allocation at +16
    // in that table. Both tree kinds end at this one fake: one through a title word that holds the
    // allocator, the other through the word at +40 of its node heap.
    const u32 table = env.Alloc(32), allocator = env.Alloc(16);
    g.Write<u32>(table + 16, alloc.address());
    g.Write<u32>(allocator, table);
    g.Write<u32>(guest::core::title::kContactRecordAllocator, allocator);
    g.Write<u32>(guest::world::title::kVectorNodeHeapB + 40, allocator);  // the second kind's node heap
    // +12 in a box is the w of its minimum. The answer is widened with its sign, so -1 fills the
    // whole 64-bit register and reads as -1 whether a caller tests 32 or 64 bits.
    auto slot_from_box = [](PPCContext& c, u8* b) {
      Guest guest(c, b);
      c.r3.u64 = static_cast<u64>(static_cast<s64>(static_cast<s32>(guest.Read<float>(c.r4.u32 + 12))));
    };
    for (const Form& f : Forms()) {
      env.FakeAt(f.classify).Does(slot_from_box);
      // The fake computes no box; it just sets the byte at +79 of the node it is given. It is kept
      // by address so that a test can see which nodes were recomputed and in what order.
      recomputes[f.recompute] = &env.FakeAt(f.recompute).Does([](PPCContext& c, u8* b) { Guest(c, b).Write<u8>(c.r3.u32 + 79, 1); });
      // r3 is the item itself or the object that the item names. Item makes both the same address,
      // so one fake that copies the 32 bytes of the box serves every form.
      env.FakeAt(f.bounds).Does([](PPCContext& c, u8* b) { std::memmove(b + c.r4.u32, b + c.r3.u32 + kItemBox, 32); });
    }
  }

  static std::vector<Form> Forms() {
    return {{"slot choice", AddressOf(routine::TreeNodeASplitBySlotChoice), AddressOf(guest::render::routine::TreeNodeAChooseChildSlot),
             AddressOf(guest::render::routine::TreeNodeARecomputeBounds), AddressOf(guest::world::routine::GetObjectWorldBox), true},
            {"type A", AddressOf(routine::TreeNodeASplit), AddressOf(guest::world::routine::PartitionNodeChildSlotForBox),
             AddressOf(guest::world::routine::TreeNodeAUpdateBox), AddressOf(guest::render::routine::BuildRadiusBounds), false},
            {"type B", AddressOf(routine::TreeNodeBSplit), AddressOf(guest::render::routine::TreeNodeBClassifyItem),
             AddressOf(guest::render::routine::TreeNodeBRecomputeBounds), AddressOf(guest::render::routine::MeshTriangleComputeBounds), true}};
  }

  // The guest's own initialiser runs first, then the centre is zeroed and the extents at +16, +20
  // and +24 are written; these decide the split axis. The box is marked valid last, so a split
  // does not recompute this node unless a test clears box_valid.
  u32 Node(float ex, float ey, float ez, u32 parent = 0) {
    const u32 n = env.Alloc(96);
    g.Call(guest::world::routine::TreeNodeAInitWithParent, n, parent);
    for (u32 k = 0; k < 3; ++k) g.Write<float>(n + 4 * k, 0.0f);
    g.Write<float>(n + 16, ex);
    g.Write<float>(n + 20, ey);
    g.Write<float>(n + 24, ez);
    g.At<TreeNodeA>(n).box_valid = 1;
    return n;
  }
  // An item whose box is [lo, hi] on every axis and whose classifier answer is `slot`;
  // for the forms that read an object, the item's +0 names the item itself.
  u32 Item(u32 node, float lo, float hi, s32 slot) {
    // The 16 bytes in front of the box and the 32 of the box itself.
    const u32 item = env.Alloc(48);
    g.Write<u32>(item, item);
    for (u32 k = 0; k < 3; ++k) {
      g.Write<float>(item + kItemBox + 4 * k, lo);
      g.Write<float>(item + kItemBox + 16 + 4 * k, hi);
    }
    // Routing uses the w lane alone, so x, y and z stay free for checks of the mean centre.
    g.Write<float>(item + kItemBox + 12, static_cast<float>(slot));
    // Items join the ring in the order of these calls, and the order checks in the tests rely on
    // it.
    g.Call(guest::world::routine::OwnedRingAdd, node, item);
    return item;
  }
  std::vector<u32> Ring(u32 node) {
    std::vector<u32> items;
    world::WalkItemRing(g, node, [&](u32 item) {
      items.push_back(item);
      return true;
    });
    return items;
  }
  u32 Child(u32 node, u32 slot) { return g.At<TreeNodeA>(node).children[slot]; }

  bool fail_alloc = false;
  u32 made = 0;
  std::map<u32, FakeFunction*> recomputes;
};

// With every answer 1, a child would merely hold the same five items again, so none is made and
// the node keeps them. Even then the node is marked as split and its axis and mean are written.
TEST_F(SpatialSplitsTest, ItemsGoToTheirChildrenInRingOrderOrStay) {
  struct Case {
    const char* name;
    std::vector<s32> slots;  // the classifier's answer per item
    bool child_made[3];
  };
  const Case cases[] = {
      {"all on one side: none made, all stay", {1, 1, 1, 1, 1}, {false, false, false}},
      {"all straddling", {-1, -1, -1, -1, -1}, {false, false, false}},
      {"two sides and staying items", {0, 2, -1, 0, 2}, {true, false, true}},
      {"an answer past the last slot stays", {3, 0, 7, 1, 0}, {true, true, false}},
  };
  for (const Form& f : Forms()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << f.name << ": " << c.name);
      const u32 node = Node(8, 4, 2);
      std::vector<u32> items;
      // Item i spans i to i + 2, so its centre is i + 1. In the last case the answers 3, 0, 7, 1,
      // 0 leave items 0 and 2 in the node, send items 1 and 4 to child 0 and item 3 to child 1,
      // and two children are made.
      for (size_t i = 0; i < c.slots.size(); ++i) items.push_back(Item(node, float(i), float(i) + 2, c.slots[i]));
      // `made` runs on through all forms and cases, so only its growth is compared.
      const u32 made_before = made;
      env.Call(f.split, node);
      EXPECT_EQ(g.At<TreeNodeA>(node).has_children, 1);
      // The extent 8 is longer than both 4 and 2, so the axis is x.
      EXPECT_EQ(g.At<TreeNodeA>(node).axis, 0u);
      // Centres are 1, 2, 3, 4, 5: the mean is 3 on every lane but w.
      EXPECT_EQ(g.Read<float>(node + 32), 3.0f);
      EXPECT_EQ(g.Read<float>(node + 40), 3.0f);
      u32 children = 0;
      for (u32 s = 0; s < 3; ++s) {
        EXPECT_EQ(Child(node, s) != 0, c.child_made[s]) << "slot " << s;
        children += Child(node, s) != 0;
      }
      EXPECT_EQ(made - made_before, children);
      // Every item is where its answer sends it, in the order it had.
      const bool one_bucket = children == 0;
      // These lists are filled in item order, so comparing whole lists checks the order inside
      // each ring as well as which items are there.
      std::vector<u32> expect_node, expect_child[3];
      for (size_t i = 0; i < items.size(); ++i) {
        const s32 s = c.slots[i];
        (s < 0 || s > 2 || one_bucket ? expect_node : expect_child[s]).push_back(items[i]);
      }
      if (one_bucket) expect_node = items;
      EXPECT_EQ(Ring(node), expect_node);
      for (u32 s = 0; s < 3; ++s) {
        if (Child(node, s)) {
          EXPECT_EQ(Ring(Child(node, s)), expect_child[s]);
          // A new child must point back at its node, because invalidating a box climbs these
          // parent links.
          EXPECT_EQ(g.At<TreeNodeA>(Child(node, s)).parent, node);
        }
      }
    }
  }
}

// x wins only if it is greater than both others, and y likewise; otherwise the axis is z, even
// where z is the shortest. Extents 2, 2, 1 therefore give axis 2.
TEST_F(SpatialSplitsTest, TheLongestAxisWinsOnlyWhenStrictlyLongestAndTiesGoToZ) {
  struct Case {
    float x, y, z;
    u32 axis;
  };
  const Case cases[] = {{3, 2, 1, 0}, {1, 3, 2, 1}, {2, 2, 1, 2}, {1, 1, 1, 2}, {1, 2, 3, 2}, {2, 1, 2, 2}, {1, 2, 2, 2}};
  for (const Form& f : Forms()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << f.name << " " << c.x << " " << c.y << " " << c.z);
      const u32 node = Node(c.x, c.y, c.z);
      // All items straddle, so no child is made and the axis is what tells the cases apart.
      for (u32 i = 0; i < 5; ++i) Item(node, 0, 1, -1);
      env.Call(f.split, node);
      EXPECT_EQ(g.At<TreeNodeA>(node).axis, c.axis);
    }
  }
}

// The node comes first because its box was marked stale, then the children in slot order. The
// child in slot 1 is recomputed although no item goes there, and it must still be the node
// installed before the split.
TEST_F(SpatialSplitsTest, BoundsAreRecomputedWhenStaleAndEveryChildIsRecomputedAndReused) {
  for (const Form& f : Forms()) {
    SCOPED_TRACE(f.name);
    FakeFunction& recompute = *recomputes[f.recompute];
    const u32 node = Node(4, 2, 1);
    const u32 existing = Node(1, 1, 1, node);
    g.At<TreeNodeA>(node).children[1] = existing;
    g.At<TreeNodeA>(node).box_valid = 0;
    // Two answers of 0 and one of 2 form two groups, so the split has to make children in slots 0
    // and 2.
    const u32 a = Item(node, 0, 1, 0), b = Item(node, 0, 1, 2);
    Item(node, 0, 1, 0);
    const size_t before = recompute.calls().size();
    env.Call(f.split, node);
    EXPECT_EQ(Child(node, 1), existing);
    std::vector<u32> recomputed;
    for (size_t i = before; i < recompute.calls().size(); ++i) recomputed.push_back(recompute.calls()[i].r[0]);
    EXPECT_EQ(recomputed, (std::vector<u32>{node, Child(node, 0), existing, Child(node, 2)}));
    // Child 0 also holds the third item, so just the head of its ring is compared.
    EXPECT_EQ(Ring(Child(node, 0)).front(), a);
    EXPECT_EQ(Ring(Child(node, 2)), std::vector<u32>{b});
  }
}

TEST_F(SpatialSplitsTest, NodesWithoutItemsOrWithBrokenRingsAndChildrenThatCannotBeMade) {
  for (const Form& f : Forms()) {
    SCOPED_TRACE(f.name);
    // No items: nothing happens (no division by a zero count).
    const u32 empty = Node(1, 1, 1);
    env.Call(f.split, empty);
    EXPECT_EQ(g.At<TreeNodeA>(empty).has_children, 0);

    // A ring that never comes back to its head: the split ends after the
    // node's item count.
    const u32 broken = Node(2, 1, 1);
    const u32 a = Item(broken, 0, 1, -1), b = Item(broken, 0, 1, -1);
    Item(broken, 0, 1, -1);
    // +8 is the item's next link. Pointing it at b itself means that a walk from the head reaches
    // b and stays there, so only a limit of three steps, the item count, can end it.
    g.Write<u32>(b + 8, b);
    env.Call(f.split, broken);
    EXPECT_EQ(g.At<TreeNodeA>(broken).has_children, 1);
    EXPECT_NE(g.Read<u32>(broken + 72), 0u);
    (void)a;

    // Children that cannot be made: the items stay in the node.
    fail_alloc = true;
    const u32 node = Node(2, 1, 1);
    // Slots 0 and 2 are two groups, so the split does try to make children and is refused.
    const std::vector<u32> items{Item(node, 0, 1, 0), Item(node, 0, 1, 2), Item(node, 0, 1, 0)};
    env.Call(f.split, node);
    // Restored before the next form starts, which shares this flag.
    fail_alloc = false;
    EXPECT_EQ(Child(node, 0), 0u);
    EXPECT_EQ(Child(node, 2), 0u);
    EXPECT_EQ(Ring(node).size(), 3u);
  }
}

// The two kinds report a missing child differently: kind A answers the node itself, kind B answers
// 0. A caller of A must therefore compare with the node and not with 0. The same answers are given
// for a slot outside 0 to 2 and for a failed allocation.
TEST_F(SpatialSplitsTest, ChildrenAreMadeOnceAndSlotsOutsideTheThreeGiveTheNodeOrNothing) {
  const u32 node = Node(1, 1, 1);
  struct Case {
    u32 routine;
    s32 slot;
    bool gives_node;  // else 0
  };
  const Case outside[] = {{AddressOf(routine::TreeNodeAGetOrCreateChild), -1, true}, {AddressOf(routine::TreeNodeAGetOrCreateChild), 3, true},
                          {AddressOf(routine::TreeNodeBGetOrCreateChild), -1, false}, {AddressOf(routine::TreeNodeBGetOrCreateChild), 3, false}};
  for (const Case& c : outside) {
    EXPECT_EQ(env.Call<u32>(c.routine, node, c.slot), c.gives_node ? node : 0u);
  }
  EXPECT_EQ(made, 0u);
  // One node serves both kinds, so they use different slots; with the same slot the second would
  // find the first one's child and make none.
  for (const auto& [routine, slot, failed] : {std::tuple{AddressOf(routine::TreeNodeAGetOrCreateChild), 0u, node},
                                              std::tuple{AddressOf(routine::TreeNodeBGetOrCreateChild), 1u, 0u}}) {
    fail_alloc = true;
    EXPECT_EQ(env.Call<u32>(routine, node, slot), failed);
    // A failed attempt must leave the slot empty, so that a later call can try again.
    EXPECT_EQ(Child(node, slot), 0u);
    fail_alloc = false;
    const u32 child = env.Call<u32>(routine, node, slot);
    ASSERT_NE(child, 0u);
    // For kind A the node itself is the sign of failure, so a nonzero answer alone would prove
    // nothing.
    EXPECT_NE(child, node);
    EXPECT_EQ(g.At<TreeNodeA>(child).parent, node);
    EXPECT_EQ(env.Call<u32>(routine, node, slot), child);
  }
  // One for each kind: refused allocations are not counted, and the repeated call finds the child
  // that is already there.
  EXPECT_EQ(made, 2u);
}

// The cases fix the order of the tests. A node that is already split answers 0 at once and its
// stale box is left alone, even with 9 items. Next a stale box is refreshed, and the count is
// compared last, so 4 items cost a recompute and still answer 0.
TEST_F(SpatialSplitsTest, SubdivisionWantsAnUnsplitNodeOfFiveItemsAndRefreshesItsBoundsFirst) {
  FakeFunction& recompute = *recomputes[AddressOf(guest::render::routine::TreeNodeARecomputeBounds)];
  struct Case {
    u32 items;
    u8 split, bounds_valid;
    u32 answer;
    bool recomputed;
  };
  const Case cases[] = {{4, 0, 1, 0, false}, {5, 0, 1, 1, false}, {4, 0, 0, 0, true}, {9, 1, 0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.items << " items, split " << int(c.split));
    const u32 node = Node(1, 1, 1);
    for (u32 i = 0; i < c.items; ++i) Item(node, 0, 1, -1);
    // Written after the items are added, so the routine sees exactly the case's values.
    g.At<TreeNodeA>(node).has_children = c.split;
    g.At<TreeNodeA>(node).box_valid = c.bounds_valid;
    const size_t before = recompute.calls().size();
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::TreeNodeAShouldSubdivide), node), c.answer);
    EXPECT_EQ(recompute.calls().size() - before, c.recomputed ? 1u : 0u);
  }
}

TEST_F(SpatialSplitsTest, DescentsStopWhereTheChooserKeepsTheItemOrNoChildCanBeHad) {
  struct Descent {
    const char* name;
    u32 routine;
    u32 chooser;
  };
  const Descent descents[] = {{"A", AddressOf(routine::TreeNodeADescendForItem), AddressOf(guest::render::routine::TreeNodeAChooseChildSlot)},
                              {"A by classifier", AddressOf(routine::TreeNodeADescendForItemB), AddressOf(guest::world::routine::PartitionNodeChildSlotForBox)},
                              {"B", AddressOf(routine::TreeNodeBDescendForItem), AddressOf(guest::render::routine::TreeNodeBClassifyItem)}};
  for (const Descent& d : descents) {
    SCOPED_TRACE(d.name);
    // The chooser sends the item to slot 1 of an unsplit root, then keeps it
    // in that child; a node not split yet keeps everything.
    std::vector<s32> answers;
    // An unsplit node answers -1 and a split one takes the next queued answer. at(0) throws on an
    // empty queue, so a descent that asks a split node more often than the case allows fails
    // instead of going round for ever.
    env.FakeAt(d.chooser).Does([&](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const s32 a = guest.At<TreeNodeA>(c.r3.u32).has_children != 0 ? answers.at(0) : -1;
      if (!answers.empty()) answers.erase(answers.begin());
      c.r3.u64 = static_cast<u64>(static_cast<s64>(a));
    });
    const u32 root = Node(1, 1, 1), box = env.Alloc(32);
    EXPECT_EQ(env.Call<u32>(d.routine, root, box), root) << "an unsplit root keeps the item";
    EXPECT_EQ(made, 0u);
    g.At<TreeNodeA>(root).has_children = 1;
    answers = {5};
    EXPECT_EQ(env.Call<u32>(d.routine, root, box), root) << "an answer past the slots keeps the item";
    answers = {1};
    // The child getters report this failure differently, A with the node and B with 0, yet each
    // descent has to give the root.
    fail_alloc = true;
    EXPECT_EQ(env.Call<u32>(d.routine, root, box), root) << "a child that cannot be made ends the descent";
    fail_alloc = false;
    answers = {1};
    // The split root answers 1, child 1 is made, and the child, not split itself, answers -1, so
    // the descent ends one level down.
    const u32 child = env.Call<u32>(d.routine, root, box);
    EXPECT_EQ(child, Child(root, 1));
    EXPECT_NE(child, 0u);
    // Each descent begins by expecting that no child has been made, and this one has made one.
    made = 0;
  }
}

// TreeNodeBSplit is faked, so just the decision to split is tested. The record is filled in and
// returned whether or not a split follows. Request 0x100 has a low byte of 0, and that byte is
// what is stored at +4 and tested, so it asks for nothing.
TEST_F(SpatialSplitsTest, SplitRequestsSplitOnlyAnUnsplitRequestedNodeTheTestWants) {
  FakeFunction& split = env.FakeAt(AddressOf(routine::TreeNodeBSplit));
  bool due = true;
  env.FakeAt(AddressOf(guest::render::routine::TreeNodeBNeedsUpdate)).Does([&](PPCContext& c, u8*) { c.r3.u64 = due ? 1 : 0; });
  struct Case {
    bool node;
    u32 request;
    u8 split_flag;
    bool due;
    bool splits;
  };
  const Case cases[] = {{true, 1, 0, true, true}, {false, 1, 0, true, false}, {true, 0, 0, true, false},
                        {true, 1, 1, true, false}, {true, 1, 0, false, false}, {true, 0x100, 0, true, false}};
  for (const Case& c : cases) {
    const u32 node = c.node ? Node(1, 1, 1) : 0;
    if (node) g.At<TreeNodeA>(node).has_children = c.split_flag;
    due = c.due;
    const u32 record = env.Alloc(16);
    const size_t before = split.calls().size();
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::SplitTreeNodeBIfDue), record, node, c.request), record);
    EXPECT_EQ(g.Read<u32>(record), node);
    EXPECT_EQ(g.Read<u8>(record + 4), static_cast<u8>(c.request));
    EXPECT_EQ(split.calls().size() - before, c.splits ? 1u : 0u);
  }
}

TEST_F(SpatialSplitsTest, RemovingAnItemInvalidatesUpToTheRootOnlyWhenAsked) {
  FakeFunction& relink = env.FakeAt(AddressOf(guest::render::routine::LinkEntityPair));
  // The case without invalidation has to run first: the calls of the link fake add up over the
  // loop, and the check wants none after the first pass and one after the second.
  for (const u8 invalidate : {u8{0}, u8{1}}) {
    const u32 root = Node(4, 4, 4), mid = Node(2, 2, 2, root), leaf = Node(1, 1, 1, mid);
    const u32 item = Item(leaf, 0, 1, -1);
    // A second item stays behind, so the count goes from 2 to 1 and the leaf does not become
    // empty.
    Item(leaf, 0, 1, -1);
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::TreeNodeRemoveItem), leaf, item, u32{invalidate}), 1u);
    EXPECT_EQ(g.At<TreeNodeA>(leaf).item_count, 1);
    // Node marked every box in the chain valid, so 1 means untouched and 0 means that the removal
    // climbed through this node.
    for (const u32 n : {leaf, mid, root}) EXPECT_EQ(g.At<TreeNodeA>(n).box_valid, invalidate ? 0 : 1);
    EXPECT_EQ(relink.calls().size(), invalidate ? 1u : 0u);
  }
  EXPECT_EQ(relink.calls().back().r[0] != 0, true);
}

}  // namespace
}  // namespace corvale::guest::effects
