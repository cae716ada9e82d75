// Spatial tree nodes: box recomputation and classification of both kinds,
// pruning, creation, the second kind's split test and deletion; a tree grown
// and shrunk at random keeps every node's box equal to the union of its
// subtree's items, and its items where a host model has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/spatial_trees.h"
#include "guest/world/title_data.h"
#include "runtime/base/testing/test_support.h"

namespace corvale::guest::render {
namespace {

using testing::FakeFunction;
using testing::GuestTest;
using world::TreeNodeA;
using Box = std::array<float, 6>;  // min x, y, z, max x, y, z

// The reset bounds are inverted, lows at 1e30 and highs at -1e30, so the first box merged by
// minimum and maximum replaces them in every lane. kVolumeFactor is the share of a node's volume
// that a box may fill and still go down to a child: for a 10 x 10 x 10 node the limit is 0.5 *
// 1000 = 500.
constexpr float kResetMin = 1e30f, kResetMax = -1e30f, kVolumeFactor = 0.5f;

// Builds 96-byte nodes in guest memory and reads both kinds through the TreeNodeA layout, so the
// same helpers serve either kind. Allocation, freeing and the triangle bounds go to fakes, which
// lets a test see which heap was asked and which nodes were given up.
class SpatialTreeNodesTest : public GuestTest {
 protected:
  // Puts the constants in title data before a test makes its first node: a new node's box is
  // expected to equal the reset values written here.
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kBoxEmptyMin, kResetMin);
    env.PutTitle<float>(guest::core::title::kBoxHigh, kResetMax);
    env.PutTitle<float>(guest::world::title::kPartitionVolume, kVolumeFactor);
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    // Each heap gets a fake of its own that captures the heap's address by value, so an entry in
    // allocations tells which heap the routine went through.
    for (const u32 heap : {guest::core::title::kTreeNodeHeap, guest::world::title::kVectorNodeHeapB}) {
      auto& alloc = env.AddFake("node heap").Does([this, heap](PPCContext& c, u8*) {
        // Recorded before fail_alloc is looked at, so a refused request is in the list as well.
        allocations.push_back({heap, c.r4.u32, c.r5.u32});
        c.r3.u64 = fail_alloc ? 0 : env.Alloc(c.r4.u32, c.r5.u32);
      });
      // The allocator is found through three reads: the word at heap + 40 gives the arena, the
      // arena's first word gives the table, and the table's word at +16 is the function to call.
      const u32 table = env.Alloc(32), arena = env.Alloc(16);
      g.Write<u32>(table + 16, alloc.address());
      g.Write<u32>(arena, table);
      g.Write<u32>(heap + 40, arena);
    }
    freed = &env.FakeAt(AddressOf(guest::objects::routine::ObjectFreeFrom));
    // The second kind's items carry their boxes as the first kind's objects do.
    env.FakeAt(AddressOf(guest::render::routine::MeshTriangleComputeBounds)).Does([](PPCContext& c, u8* b) {
      // r3 is the item and r4 the place for its box. The two copies take 16 bytes each from +208
      // and +224, the same offsets at which Object() stores a box, so one object can serve as an
      // item of either kind.
      std::memmove(b + c.r4.u32, b + c.r3.u32 + 208, 16);
      std::memmove(b + c.r4.u32 + 16, b + c.r3.u32 + 224, 16);
    });
  }

  // Gives the new node its parent, while the parent's child slot is filled separately by Link. A
  // test can therefore make a node that knows its parent before the parent points to it.
  u32 Node(u32 parent = 0) {
    const u32 n = env.Alloc(96);
    g.Call(guest::world::routine::TreeNodeAInitWithParent, n, parent);
    return n;
  }
  // The minimum is at +0 and the maximum at +16, three floats each. The fourth lane of both rows
  // is left as it was, and GetBox skips it too, so comparisons do not depend on it.
  void SetBox(u32 at, const Box& b) {
    for (u32 k = 0; k < 3; ++k) {
      g.Write<float>(at + 4 * k, b[k]);
      g.Write<float>(at + 16 + 4 * k, b[3 + k]);
    }
  }
  Box GetBox(u32 at) {
    Box b;
    for (u32 k = 0; k < 3; ++k) {
      b[k] = g.Read<float>(at + 4 * k);
      b[3 + k] = g.Read<float>(at + 16 + 4 * k);
    }
    return b;
  }
  // The 240 bytes end exactly where the box does: 208 + 32.
  u32 Object(const Box& b) {
    const u32 o = env.Alloc(240);
    SetBox(o + 208, b);
    return o;
  }
  // An entry holds its object at +0, its owning node at +4 and the next entry at +8. The entry is
  // returned because OwnedRingRemove takes the entry, not the object. Where the node's box may
  // already be valid, the caller clears box_valid itself, as the random test does.
  u32 AddItem(u32 node, u32 object) {
    const u32 entry = env.Alloc(16);
    g.Write<u32>(entry, object);
    g.Call(guest::world::routine::OwnedRingAdd, node, entry);
    return entry;
  }
  std::vector<u32> Items(u32 node) {
    std::vector<u32> out;
    const u32 head = g.At<TreeNodeA>(node).items;
    // The ring is circular, so the walk ends on coming back to the head. That test stands after
    // the step because e equals the head at the start as well. The cap of 10000 ends a ring whose
    // links never return to the head.
    for (u32 e = head; e != 0 && out.size() < 10000;) {
      out.push_back(g.Read<u32>(e));
      e = g.Read<u32>(e + 8);
      if (e == head) break;
    }
    return out;
  }
  // Marks the node as split without giving it children; the classification tests need no more than
  // the flag, the axis and the plane. The plane's position goes in the lane of its own axis, so
  // for axis 1 it is at +36.
  void Split(u32 node, u32 axis, float at) {
    g.At<TreeNodeA>(node).has_children = 1;
    g.At<TreeNodeA>(node).axis = axis;
    g.Write<float>(node + 32 + 4 * axis, at);
  }
  // Sets both ends of the link but leaves has_children alone; where a case depends on that flag,
  // the test calls Split as well.
  void Link(u32 parent, u32 slot, u32 child) {
    g.At<TreeNodeA>(parent).children[slot] = child;
    g.At<TreeNodeA>(child).parent = parent;
  }
  // The freed node is the second argument of the call. The record covers the whole test, so this
  // tells whether the node was freed at any time since SetUp.
  bool Freed(u32 node) {
    for (const auto& c : freed->calls()) {
      if (c.r[1] == node) return true;
    }
    return false;
  }

  struct Allocation {
    u32 heap, size, alignment;
  };
  std::vector<Allocation> allocations;
  // Read when the fake runs, so a test can turn failure on and off between calls.
  bool fail_alloc = false;
  FakeFunction* freed{};
};

// What a node with nothing in its subtree must hold, compared exactly.
const Box kReset{kResetMin, kResetMin, kResetMin, kResetMax, kResetMax, kResetMax};

TEST_F(SpatialTreeNodesTest, RecomputedBoxesMergeItemsAndChildrenAsTheirCasesSay) {
  struct Kind {
    const char* name;
    u32 recompute;
  };
  const Kind kinds[] = {{"objects", AddressOf(guest::render::routine::TreeNodeARecomputeBounds)},
                        {"triangles", AddressOf(guest::render::routine::TreeNodeBRecomputeBounds)}};
  // b reaches past a only at low x and high y, so the merged box {-2, 0, 0, 1, 3, 1} takes lanes
  // from both and a plain copy of either would not match.
  const Box a{0, 0, 0, 1, 1, 1}, b{-2, 0.5f, 0, 0.5f, 3, 0.25f};
  // empty is inverted on all three axes and has to be skipped: merged lane by lane with a it would
  // raise the maxima to 4. inverted_x is inverted on x alone and is merged: x gives min(0, 2) = 0
  // and max(1, 1) = 1, while y and z grow to 4.
  const Box empty{5, 5, 5, 4, 4, 4}, inverted_x{2, 0, 0, 1, 4, 4};
  struct Case {
    const char* name;
    std::vector<Box> items;
    std::vector<Box> child_items;  // one child holding these, when any
    // Whether the child's box is marked valid before the parent is recomputed.
    bool child_valid;
    Box expected;
  } cases[] = {
      {"nothing: the reset box", {}, {}, false, kReset},
      {"one item: copied exactly", {a}, {}, false, a},
      {"two items: lane minima and maxima", {a, b}, {}, false, {-2, 0, 0, 1, 3, 1}},
      {"an empty item changes nothing", {a, empty}, {}, false, a},
      {"inverted on one axis: merged lane by lane", {a, inverted_x}, {}, false, {0, 0, 0, 1, 4, 4}},
      {"an invalid child is recomputed", {a}, {b}, false, {-2, 0, 0, 1, 3, 1}},
      {"a valid child is read as it stands", {a}, {b}, true, {0, 0, 0, 9, 9, 9}},
  };
  for (const Kind& k : kinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << k.name << ": " << c.name);
      const u32 node = Node();
      // A stale box that matches no expected result, so a routine that merged into the old box
      // instead of starting afresh would show.
      SetBox(node, {7, 7, 7, 8, 8, 8});
      for (const Box& item : c.items) AddItem(node, Object(item));
      u32 child = 0;
      if (!c.child_items.empty()) {
        child = Node(node);
        // The node is linked to its child but not split, so the expected union shows that
        // recomputation goes by the child slots and not by has_children.
        Link(node, 1, child);
        for (const Box& item : c.child_items) AddItem(child, Object(item));
        if (c.child_valid) {
          // The 9s disagree with the child's own item on purpose. If the child were recomputed in
          // spite of its flag, the parent would come out as {-2, 0, 0, 1, 3, 1} instead.
          SetBox(child, {0, 0, 0, 9, 9, 9});
          g.At<TreeNodeA>(child).box_valid = 1;
        }
      }
      env.Call(k.recompute, node);
      EXPECT_EQ(GetBox(node), c.expected);
      EXPECT_EQ(g.At<TreeNodeA>(node).box_valid, 1);
      if (child != 0) {
        // The child ends up valid either way: it was so before, or the parent's recomputation made
        // it so.
        EXPECT_EQ(g.At<TreeNodeA>(child).box_valid, 1);
      }
    }
  }
}

TEST_F(SpatialTreeNodesTest, BoxesClassifyAgainstTheSplitPlaneWithStrictBounds) {
  // The results are -1 to stay in this node, 0 for a box that meets the plane, 1 for one wholly
  // below and 2 for one wholly above. Against the limit of 500, 9 * 9 * 9 = 729 stays, while 5 *
  // 10 * 10 = 500 goes on to the plane test. 3.0000002f and 0.99999994f are the floats next to 3
  // and 1, so one step away from touching already changes the slot.
  struct Case {
    const char* name;
    bool split;
    Box box;
    float plane;
    s32 expected;
  } cases[] = {
      {"an unsplit node keeps everything", false, {1, 0, 0, 3, 1, 1}, 10, -1},
      {"larger than the factor times the node", true, {0, 0, 0, 9, 9, 9}, 100, -1},
      {"volume equal to the limit goes on", true, {0, 0, 0, 5, 10, 10}, 100, 1},
      {"below", true, {1, 0, 0, 3, 1, 1}, 3.0000002f, 1},
      {"touching from below", true, {1, 0, 0, 3, 1, 1}, 3, 0},
      {"above", true, {1, 0, 0, 3, 1, 1}, 0.99999994f, 2},
      {"touching from above", true, {1, 0, 0, 3, 1, 1}, 1, 0},
      {"crossing", true, {1, 0, 0, 3, 1, 1}, 2, 0},
  };
  const std::pair<const char*, u32> kinds[] = {{"objects", AddressOf(guest::render::routine::TreeNodeAChooseChildSlot)},
                                               {"triangles", AddressOf(guest::render::routine::TreeNodeBClassifyItem)}};
  for (const auto& [kind, classify] : kinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << kind << ": " << c.name);
      // The node's box comes from its one item, 10 x 10 x 10: the limit is
      // 500. The split is on y for the node, the case's x on lane y.
      const u32 node = Node();
      AddItem(node, Object({0, 0, 0, 10, 10, 10}));
      if (c.split) Split(node, 1, c.plane);
      const u32 box = env.Alloc(32);
      const Box& b = c.box;
      // Swaps x and y, so {1, 0, 0, 3, 1, 1} becomes {0, 1, 0, 1, 3, 1} and spans 1 to 3 on the
      // split axis. A routine that looked at lane 0 whatever the axis would give other slots.
      SetBox(box, {b[1], b[0], b[2], b[4], b[3], b[5]});
      EXPECT_EQ(env.Call<s32>(classify, node, box), c.expected);
      // An unsplit node answers -1 without needing its volume, so its box is left invalid.
      EXPECT_EQ(g.At<TreeNodeA>(node).box_valid, c.split ? 1 : 0) << "recomputed only when split";
    }
  }
}

TEST_F(SpatialTreeNodesTest, PruningRemovesEmptyLeavesUpwardAndCollapsesSingleChildren) {
  // The pruning step is LinkEntityPair, called with the node to examine.
  const u32 prune = AddressOf(guest::render::routine::LinkEntityPair);
  {
    SCOPED_TRACE("an empty leaf beside a sibling");
    const u32 root = Node(), leaf = Node(root), sibling = Node(root);
    Split(root, 0, 0);
    Link(root, 1, leaf);
    Link(root, 2, sibling);
    env.Call(prune, leaf);
    EXPECT_TRUE(Freed(leaf));
    EXPECT_EQ(g.At<TreeNodeA>(root).children[1], 0u);
    EXPECT_EQ(g.At<TreeNodeA>(root).children[2], sibling);
    EXPECT_EQ(g.At<TreeNodeA>(root).has_children, 1);
  }
  {
    SCOPED_TRACE("an empty leaf empties its parent, which goes too; the root stays");
    // Once the leaf is gone, middle has neither items nor children and is removed in turn. The
    // climb ends at root, which still has other.
    const u32 root = Node(), middle = Node(root), leaf = Node(middle), other = Node(root);
    Split(root, 0, 0);
    Split(middle, 0, 0);
    Link(root, 0, middle);
    Link(root, 2, other);
    Link(middle, 1, leaf);
    env.Call(prune, leaf);
    EXPECT_TRUE(Freed(leaf));
    EXPECT_TRUE(Freed(middle));
    EXPECT_FALSE(Freed(root));
    EXPECT_EQ(g.At<TreeNodeA>(root).children[0], 0u);
    EXPECT_EQ(g.At<TreeNodeA>(root).children[2], other);
  }
  {
    SCOPED_TRACE("the last child of the root: the root loses its split");
    const u32 root = Node(), leaf = Node(root);
    Split(root, 0, 0);
    Link(root, 0, leaf);
    env.Call(prune, leaf);
    EXPECT_TRUE(Freed(leaf));
    EXPECT_FALSE(Freed(root));
    EXPECT_EQ(g.At<TreeNodeA>(root).has_children, 0);
    // The root is now an empty leaf too, but it has no parent to be unlinked from, so it is kept.
    env.Call(prune, root);
    EXPECT_FALSE(Freed(root)) << "an empty root is never deleted";
  }
  {
    SCOPED_TRACE("one child and three items");
    // node has one child and a parent, so it can be taken out: its items go to the parent and its
    // child takes its place.
    const u32 top = Node(), parent = Node(top), node = Node(parent), child = Node(node), other = Node(parent);
    Split(top, 0, 0);
    Split(parent, 0, 0);
    Split(node, 0, 0);
    Link(top, 0, parent);
    Link(parent, 2, node);
    Link(parent, 1, other);
    Link(node, 1, child);
    const u32 kept = Object({0, 0, 0, 1, 1, 1});
    AddItem(parent, kept);
    std::vector<u32> moved;
    for (u32 i = 0; i < 3; ++i) moved.push_back(Object({0, 0, 0, 1, 1, 1}));
    for (const u32 o : moved) AddItem(node, o);
    // Marked valid beforehand, so that the zeros expected below show pruning clearing the flag on
    // the parent and on the node above it.
    for (const u32 n : {top, parent}) g.At<TreeNodeA>(n).box_valid = 1;
    env.Call(prune, node);
    // The moved items follow the parent's own and keep their order.
    EXPECT_EQ(Items(parent), (std::vector<u32>{kept, moved[0], moved[1], moved[2]}));
    EXPECT_EQ(g.At<TreeNodeA>(parent).item_count, 4);
    // The child lands in slot 2, the one node held in its parent, and not in slot 1, where it was
    // inside node. The slot tells which side of the parent's plane a subtree is on, so it must be
    // kept.
    EXPECT_EQ(g.At<TreeNodeA>(parent).children[2], child);
    EXPECT_EQ(g.At<TreeNodeA>(parent).children[1], other);
    EXPECT_EQ(g.At<TreeNodeA>(child).parent, parent);
    EXPECT_EQ(g.At<TreeNodeA>(parent).box_valid, 0);
    EXPECT_EQ(g.At<TreeNodeA>(top).box_valid, 0);
    EXPECT_TRUE(Freed(node));
    EXPECT_FALSE(Freed(child));
  }
  {
    SCOPED_TRACE("items without children, two children, one child at the root: nothing");
    // a keeps its item, root has several children, and lone_root has a single child but no parent
    // to hand it to, so none of the three may change.
    const u32 root = Node(), a = Node(root), b = Node(root), holder = Node(root), only = Node(holder);
    Split(root, 0, 0);
    Link(root, 0, a);
    Link(root, 1, b);
    Link(root, 2, holder);
    Link(holder, 0, only);
    AddItem(a, Object({0, 0, 0, 1, 1, 1}));
    const u32 lone_root = Node(), lone_child = Node(lone_root);
    Link(lone_root, 0, lone_child);
    // Freed nodes of the earlier blocks are still in the record, so the count is compared with its
    // value here and not with zero.
    const size_t frees = freed->calls().size();
    for (const u32 n : {a, root, lone_root}) env.Call(prune, n);
    EXPECT_EQ(freed->calls().size(), frees);
    EXPECT_EQ(g.At<TreeNodeA>(root).children[0], a);
    EXPECT_EQ(g.At<TreeNodeA>(lone_root).children[0], lone_child);
  }
}

TEST_F(SpatialTreeNodesTest, CreationSplitTestAndDeletion) {
  using namespace guest::render::routine;
  {
    SCOPED_TRACE("roots and children from their heaps");
    const u32 root = env.Call<u32>(AddressOf(TreeNodeNewRoot));
    const u32 root_b = env.Call<u32>(AddressOf(TreeNodeNewRootB));
    // The parent is passed by the address of a word that holds it, not directly.
    const u32 word = env.Alloc(4);
    g.Write<u32>(word, root);
    const u32 child = env.Call<u32>(AddressOf(TreeNodeACreate), 0u, word);
    const u32 child_b = env.Call<u32>(AddressOf(TreeNodeBCreateChild), 0u, word);
    ASSERT_EQ(allocations.size(), 4u);
    // In the order of the calls above: root, second kind's root, child, second kind's child.
    const u32 heaps[] = {guest::core::title::kTreeNodeHeap, guest::world::title::kVectorNodeHeapB,
                         guest::core::title::kTreeNodeHeap, guest::world::title::kVectorNodeHeapB};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(allocations[i].heap, heaps[i]);
      EXPECT_EQ(allocations[i].size, 96u);
      EXPECT_EQ(allocations[i].alignment, 16u);
    }
    for (const u32 n : {root, root_b}) {
      EXPECT_EQ(g.At<TreeNodeA>(n).parent, 0u);
      EXPECT_EQ(GetBox(n), kReset);
    }
    for (const u32 n : {child, child_b}) EXPECT_EQ(g.At<TreeNodeA>(n).parent, root);
    // With the heap refusing, creation has to return 0 and must not set up a node at address 0.
    fail_alloc = true;
    EXPECT_EQ(env.Call<u32>(AddressOf(TreeNodeACreate), 0u, word), 0u);
    EXPECT_EQ(env.Call<u32>(AddressOf(TreeNodeNewRoot)), 0u);
    fail_alloc = false;
  }
  {
    SCOPED_TRACE("the second kind's split test");
    // Eight items are still accepted and the ninth asks for a split; a node already split answers
    // 0 even with 20 and is not refreshed. In the last case the box is invalid, so it is
    // recomputed although three items are too few.
    struct Case {
      bool split;
      u32 items;
      bool valid;
      u32 expected;
      bool recomputed;
    } cases[] = {{false, 8, true, 0, false}, {false, 9, true, 1, false}, {true, 20, false, 0, false}, {false, 3, false, 0, true}};
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.items << " items" << (c.split ? ", split" : ""));
      const u32 node = Node();
      for (u32 i = 0; i < c.items; ++i) AddItem(node, Object({0, 0, 0, 1, 1, 1}));
      if (c.split) Split(node, 0, 0);
      g.At<TreeNodeA>(node).box_valid = c.valid ? 1 : 0;
      EXPECT_EQ(env.Call<u32>(AddressOf(TreeNodeBNeedsUpdate), node), c.expected);
      // A node that was not refreshed still has its reset box, which differs from the items' unit
      // box, so the comparison tells whether a recomputation took place.
      EXPECT_EQ(GetBox(node) == (Box{0, 0, 0, 1, 1, 1}), c.recomputed);
    }
  }
  {
    SCOPED_TRACE("deletion");
    const u32 owner = env.Alloc(16), node = Node(), child = Node(node);
    Link(node, 2, child);
    // Deleting node 0 must do nothing; no earlier block of this test frees anything, so the record
    // has to be empty.
    env.Call(AddressOf(TreeNodeDeleteB), owner, 0u);
    EXPECT_TRUE(freed->calls().empty());
    env.Call(AddressOf(TreeNodeDeleteB), owner, node);
    EXPECT_TRUE(Freed(child));
    EXPECT_TRUE(Freed(node));
  }
}

TEST_F(SpatialTreeNodesTest, RandomGrowthAndPruningKeepBoxesAndItemsWithTheModel) {
  std::mt19937 rng(136);
  std::uniform_real_distribution<float> at(-100, 100), size(0.1f, 20);
  const u32 root = env.Call<u32>(AddressOf(guest::render::routine::TreeNodeNewRoot));
  // A new node splits on a random axis at a random place while it is less
  // than four levels deep.
  auto depth_of = [&](u32 n) {
    u32 d = 0;
    for (; g.At<TreeNodeA>(n).parent != 0; n = g.At<TreeNodeA>(n).parent) ++d;
    return d;
  };
  auto maybe_split = [&](u32 n) {
    // Nodes at depths 0 to 3 are split. One at depth 4 stays a leaf, and since classification
    // answers -1 for a leaf, each insertion comes to an end there at the latest.
    if (depth_of(n) < 4) Split(n, rng() % 3, at(rng));
  };
  maybe_split(root);
  // A change to one node's items changes the union of every node above it, so the flags are
  // cleared all the way to the root. A stale box would also give the next insertion a wrong volume
  // limit.
  auto invalidate_up = [&](u32 n) {
    for (; n != 0; n = g.At<TreeNodeA>(n).parent) g.At<TreeNodeA>(n).box_valid = 0;
  };
  std::map<u32, Box> boxes;    // object -> box
  // The owning node is not kept here, because a collapse hands a node's items to its parent; it is
  // read from the entry at +4 when needed.
  std::map<u32, u32> entries;  // object -> ring entry
  auto insert = [&] {
    Box b;
    for (u32 k = 0; k < 3; ++k) {
      b[k] = at(rng);
      b[3 + k] = b[k] + size(rng);
    }
    const u32 object = Object(b), box = env.Alloc(32);
    SetBox(box, b);
    u32 node = root;
    for (;;) {
      const s32 slot = env.Call<s32>(AddressOf(guest::render::routine::TreeNodeAChooseChildSlot), node, box);
      if (slot < 0) break;
      u32 child = g.At<TreeNodeA>(node).children[slot];
      // Children are made on demand: a split node may have empty slots until a box is sent to one.
      if (child == 0) {
        const u32 word = env.Alloc(4);
        g.Write<u32>(word, node);
        child = env.Call<u32>(AddressOf(guest::render::routine::TreeNodeACreate), 0u, word);
        g.At<TreeNodeA>(node).children[slot] = child;
        maybe_split(child);
      }
      node = child;
    }
    entries[object] = AddItem(node, object);
    boxes[object] = b;
    invalidate_up(node);
  };
  auto remove = [&] {
    auto it = entries.begin();
    std::advance(it, rng() % entries.size());
    // entries must not be empty here, as the random index is taken modulo its size.
    const u32 entry = it->second, node = g.Read<u32>(entry + 4);
    g.Call(guest::world::routine::OwnedRingRemove, node, entry);
    // Comes before the pruning, which may free this node and so take away the start of the climb.
    invalidate_up(node);
    env.Call(AddressOf(guest::render::routine::LinkEntityPair), node);
    boxes.erase(it->first);
    entries.erase(it);
  };
  // Checks every node reachable from the root: its parent link, its items'
  // owners, its box against the union of its subtree's boxes.
  auto check = [&] {
    u32 box = env.Alloc(32);
    // Asking for the root's bounds brings the whole tree up to date: flags are cleared upward, so
    // an invalid node is reached through invalid ancestors. The walk below can then demand
    // box_valid on each node.
    env.Call(AddressOf(guest::platform::routine::TreeNodeAGetBounds), root, box);
    std::set<u32> seen;
    // Returns the objects of n's whole subtree, from which the caller builds its own expected box.
    std::function<std::vector<u32>(u32)> walk = [&](u32 n) {
      std::vector<u32> objects = Items(n);
      for (const u32 o : objects) EXPECT_EQ(g.Read<u32>(entries.at(o) + 4), n);
      EXPECT_FALSE(Freed(n));
      for (const u32 c : g.At<TreeNodeA>(n).children) {
        if (c == 0) continue;
        EXPECT_EQ(g.At<TreeNodeA>(c).parent, n);
        const auto below = walk(c);
        objects.insert(objects.end(), below.begin(), below.end());
      }
      Box expected = kReset;
      bool any = false;
      for (const u32 o : objects) {
        const Box& b = boxes.at(o);
        for (u32 k = 0; k < 3; ++k) {
          expected[k] = any ? std::min(expected[k], b[k]) : b[k];
          expected[3 + k] = any ? std::max(expected[3 + k], b[3 + k]) : b[3 + k];
        }
        any = true;
      }
      EXPECT_EQ(g.At<TreeNodeA>(n).box_valid, 1);
      // Exact equality holds because minimum and maximum pick one of the stored floats and round
      // nothing.
      EXPECT_EQ(GetBox(n), expected);
      seen.insert(objects.begin(), objects.end());
      return objects;
    };
    walk(root);
    // No object may be lost. A set would hide one listed under two nodes, but the owner check
    // above fails for one of them.
    EXPECT_EQ(seen.size(), boxes.size());
  };
  for (u32 i = 0; i < 400; ++i) insert();
  check();
  EXPECT_GT(g.At<TreeNodeA>(root).item_count, 0) << "large boxes stay at the root";
  EXPECT_LT(g.At<TreeNodeA>(root).item_count, 400) << "the others go down";
  // The number of objects falls from 400 to 300, 200 and then 100, with a check after each removal
  // and each regrowth; the loop after this one removes the last 100.
  for (u32 round = 0; round < 3; ++round) {
    for (u32 i = 0; i < 150; ++i) remove();
    check();
    for (u32 i = 0; i < 50; ++i) insert();
    check();
  }
  while (!entries.empty()) remove();
  check();
  EXPECT_FALSE(Freed(root));
  // The OR is zero only if all three slots are.
  EXPECT_EQ(g.At<TreeNodeA>(root).children[0] | g.At<TreeNodeA>(root).children[1] | g.At<TreeNodeA>(root).children[2], 0u);
}

TEST_F(SpatialTreeNodesTest, LoopingLinksEndRecomputationAndPruning) {
  qel::testing::LogCapture log;
  {
    SCOPED_TRACE("a node that is its own child");
    const u32 node = Node();
    // The recursion would follow this link without end if its depth were not bounded. The box
    // still comes out right, since merging a box with itself changes nothing.
    g.At<TreeNodeA>(node).children[0] = node;
    AddItem(node, Object({0, 0, 0, 1, 1, 1}));
    env.Call(AddressOf(guest::render::routine::TreeNodeARecomputeBounds), node);
    EXPECT_EQ(GetBox(node), (Box{0, 0, 0, 1, 1, 1}));
  }
  {
    SCOPED_TRACE("a ring longer than the count");
    const u32 node = Node();
    AddItem(node, Object({0, 0, 0, 1, 1, 1}));
    AddItem(node, Object({5, 5, 5, 6, 6, 6}));
    // The count now says one while the ring holds two. If the second item were read as well, the
    // maximum would be 6.
    g.At<TreeNodeA>(node).item_count = 1;
    env.Call(AddressOf(guest::render::routine::TreeNodeBRecomputeBounds), node);
    EXPECT_EQ(GetBox(node), (Box{0, 0, 0, 1, 1, 1})) << "the walk stops after the count";
  }
  {
    SCOPED_TRACE("parents that link in a circle");
    const u32 a = Node(), b = Node(a), c = Node(b), child = Node(c);
    // Following the parents gives c, b, a and c again, with no root to stop at. c has one child
    // and one item, so it collapses into b, and clearing the flags above it must end in spite of
    // the circle.
    g.At<TreeNodeA>(a).parent = c;
    Link(c, 0, child);
    Link(b, 0, c);
    AddItem(c, Object({0, 0, 0, 1, 1, 1}));
    env.Call(AddressOf(guest::render::routine::LinkEntityPair), c);
    EXPECT_TRUE(Freed(c));
    EXPECT_GE(log.Count(qel::log::kWarning, {"ancestors"}), 1);
  }
  // The capture spans all three blocks, so this warning may come from any of them.
  EXPECT_GE(log.Count(qel::log::kWarning, {"levels deep"}), 1);
}

}  // namespace
}  // namespace corvale::guest::render
