// Items of the spatial trees (insertion, moves, split-request completion) and
// the link upkeep (marked links, entry retirement) over records in guest
// memory, with the descents, bounds getters and neighbours' routines faked.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/world/spatial_trees.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

using guest::testing::FakeFunction;
using guest::testing::GuestTest;
using world::TreeNodeA;

// Nodes and rings are built by the real guest routines, so the links the tests walk have the
// layout the code under test expects. Only the routines around them are faked.
class SpatialTreeItemsTest : public GuestTest {
 protected:
  u32 Node(u32 parent = 0) {
    const u32 n = env.Alloc(96);
    g.Call(guest::world::routine::TreeNodeAInitWithParent, n, parent);
    // The box starts out valid, so a later 0 can only mean that the call under test invalidated
    // it.
    g.At<TreeNodeA>(n).box_valid = 1;
    return n;
  }
  // An item whose +0 names itself and whose box lies at +16.
  u32 Item(float x) {
    const u32 item = env.Alloc(48);
    // With +0 pointing back at the item, a bounds getter receives the same address whether the
    // caller passes the item or the object it names.
    g.Write<u32>(item, item);
    g.Write<float>(item + 16, x);
    return item;
  }
  // The items come back in ring order, which lets the tests check that an insertion went to the
  // tail and not merely that the item is present.
  std::vector<u32> Ring(u32 node) {
    std::vector<u32> items;
    world::WalkItemRing(g, node, [&](u32 item) {
      items.push_back(item);
      return true;
    });
    return items;
  }
};

TEST_F(SpatialTreeItemsTest, InsertsPlaceWithoutInvalidatingAndMovesInvalidateUpToTheRoot) {
  struct Form {
    const char* name;
    u32 insert, move, bounds, descend;
  };
  // The same steps run on each form. The second has no move routine, marked by 0, and stops after
  // its insert checks.
  const Form forms[] = {
      {"A", AddressOf(routine::TreeNodeAInsertItem), AddressOf(routine::TreeNodeAMoveItem), AddressOf(guest::world::routine::GetObjectWorldBox),
       AddressOf(guest::effects::routine::TreeNodeADescendForItem)},
      {"A own bounds", AddressOf(routine::TreeNodeAInsertItemB), 0, AddressOf(routine::BuildRadiusBounds), AddressOf(guest::effects::routine::TreeNodeADescendForItemB)},
      {"B", AddressOf(routine::TreeNodeBInsertItem), AddressOf(routine::TreeNodeBMoveItem), AddressOf(routine::MeshTriangleComputeBounds),
       AddressOf(guest::effects::routine::TreeNodeBDescendForItem)},
  };
  FakeFunction& chain = env.FakeAt(AddressOf(guest::platform::routine::NodeChainUpdateEnabled)).Does([](PPCContext& c, u8* b) {
    EXPECT_EQ(Guest(c, b).Read<float>(c.r4.u32), 7.0f) << "the item's box goes with the node";
  });
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    // The fake getter copies the 32 bytes at item + 16 to the output. The item under test starts
    // with 7 there, which is what the chain fake looks for.
    env.FakeAt(f.bounds).Does([](PPCContext& c, u8* b) { std::memmove(b + c.r4.u32, b + c.r3.u32 + 16, 32); });
    u32 target = 0;
    // The descent returns whatever target holds at the time of the call, so assigning target
    // redirects later inserts and moves without a new fake.
    FakeFunction& descend = env.FakeAt(f.descend).Does([&](PPCContext& c, u8*) { c.r3.u64 = target; });
    const u32 root = Node(), mid = Node(root), leaf = Node(mid), other = Node(root);
    const u32 resident = Item(1);
    g.Call(guest::world::routine::OwnedRingAdd, leaf, resident);

    target = leaf;
    const u32 item = Item(7);
    env.Call(f.insert, root, item);
    EXPECT_EQ(descend.calls().back().r[0], root);
    EXPECT_EQ(Ring(leaf), (std::vector<u32>{resident, item}));
    EXPECT_EQ(chain.calls().back().r[0], leaf);
    // An insertion leaves the flags of the whole path set; the chain update receives the leaf
    // together with the item's box instead.
    for (const u32 n : {root, mid, leaf, other}) EXPECT_EQ(g.At<TreeNodeA>(n).box_valid, 1);
    if (f.move == 0) continue;

    // A move to the node the item is in puts it at the tail and still
    // invalidates from there up.
    g.Call(guest::world::routine::OwnedRingRemove, leaf, item);
    // Taking each item out and adding it again turns the ring from resident, item into item,
    // resident. Without this the item would already be at the tail and the move's reordering would
    // not show.
    g.Call(guest::world::routine::OwnedRingAdd, leaf, item);
    g.Call(guest::world::routine::OwnedRingRemove, leaf, resident);
    g.Call(guest::world::routine::OwnedRingAdd, leaf, resident);
    env.Call(f.move, leaf, item, root);
    EXPECT_EQ(Ring(leaf), (std::vector<u32>{resident, item}));
    // Invalidation follows the parent links from leaf through mid to root. The sibling is off that
    // path and must keep its flag.
    for (const u32 n : {root, mid, leaf}) EXPECT_EQ(g.At<TreeNodeA>(n).box_valid, 0);
    EXPECT_EQ(g.At<TreeNodeA>(other).box_valid, 1);

    // A move elsewhere: the item leaves its node for the descent's.
    g.At<TreeNodeA>(root).box_valid = g.At<TreeNodeA>(mid).box_valid = g.At<TreeNodeA>(leaf).box_valid = 1;
    target = other;
    env.Call(f.move, leaf, item, root);
    EXPECT_EQ(Ring(leaf), std::vector<u32>{resident});
    EXPECT_EQ(Ring(other), std::vector<u32>{item});
    // The node that receives the item stays valid, as after an insertion; it is the node left
    // behind that loses its flag.
    EXPECT_EQ(g.At<TreeNodeA>(other).box_valid, 1);
    EXPECT_EQ(g.At<TreeNodeA>(leaf).box_valid, 0);
  }
}

TEST_F(SpatialTreeItemsTest, ASplitRequestSplitsOnlyARequestedUnsplitNodeAndAlwaysGivesItsBounds) {
  FakeFunction& split = env.FakeAt(AddressOf(guest::effects::routine::TreeNodeASplit));
  bool due = true;
  env.FakeAt(AddressOf(guest::world::routine::TreeNodeANeedsSplit)).Does([&](PPCContext& c, u8*) { c.r3.u64 = due ? 1 : 0; });
  FakeFunction& bounds = env.FakeAt(AddressOf(guest::platform::routine::ChainNodeGetBounds));
  struct Case {
    u8 request, split_flag;
    bool due, splits;
  };
  // A split needs three things at once: the request byte, no children yet, and a yes from the
  // needs-split check. The first row meets all three and each later row breaks exactly one.
  const Case cases[] = {{1, 0, true, true}, {0, 0, true, false}, {1, 1, true, false}, {1, 0, false, false}};
  for (const Case& c : cases) {
    const u32 node = Node(), record = env.Alloc(16), out = env.Alloc(32);
    g.At<TreeNodeA>(node).has_children = c.split_flag;
    g.Write<u32>(record, node);
    g.Write<u8>(record + 4, c.request);
    due = c.due;
    // The fake keeps its calls across the rows, so the count is compared with its value before
    // this call.
    const size_t splits = split.calls().size();
    // The record holds the node at +0 and the request byte at +4. The bounds are asked for in
    // every row, split or not, and go to the caller's output.
    env.Call(AddressOf(routine::TreeNodeACompleteSplitRequest), record, out);
    EXPECT_EQ(split.calls().size() - splits, c.splits ? 1u : 0u);
    EXPECT_EQ(bounds.calls().back().r[0], node);
    EXPECT_EQ(bounds.calls().back().r[1], out);
  }
}

// ---------------------------------------------------------------------------
// Link upkeep

TEST_F(SpatialTreeItemsTest, EveryMarkedLinkLeavesItsRingsTheOwnerAndItsTreeNode) {
  FakeFunction& released = env.FakeAt(AddressOf(guest::objects::routine::BodyContactFreeAllPoints));
  std::set<u32> owner_ring;
  // The sets stand in for the owner's ring and tree. A link has to be erased from them through the
  // faked removal calls, so whatever remains shows which removals were missed.
  env.FakeAt(AddressOf(guest::objects::routine::ObjectRing6Remove)).Does([&](PPCContext& c, u8*) { owner_ring.erase(c.r4.u32); });
  std::set<u32> tree;  // links that have a node in the owner's tree (the node is the link itself)
  env.FakeAt(AddressOf(guest::world::routine::SortedTreeFind)).Does([&](PPCContext& c, u8*) { c.r3.u64 = tree.count(c.r4.u32) ? c.r4.u32 : 0; });
  FakeFunction& removed = env.FakeAt(AddressOf(guest::effects::routine::SortedTreeRemove)).Does([&](PPCContext& c, u8*) { tree.erase(c.r4.u32); });

  const u32 owner = env.Alloc(64), node = env.Alloc(512), other = env.Alloc(512);
  std::vector<u32> marked, kept;
  for (u32 i = 0; i < 6000; ++i) {
    const u32 link = env.Alloc(72);
    // Half of the links join a second endpoint, which sees the node as its
    // second end on some of them.
    const bool second = i % 2 == 0;
    const bool node_first = i % 4 != 2;
    // Four layouts of the two ends repeat: for i = 0 the node is the first end, for i = 2 it is
    // the second, and for odd i it is the only one. The removal must therefore pick the right pair
    // of link fields for each end.
    g.Write<u32>(link + 16, node_first ? node : other);
    g.Write<u32>(link + 20, second ? (node_first ? other : node) : 0);
    g.Call(guest::objects::routine::EdgeRingInsert, node, link);
    if (second) g.Call(guest::objects::routine::EdgeRingInsert, other, link);
    // The kept links, i % 6 == 5, are all odd, so they hang on the node's ring alone. Every link
    // that reaches the other ring is thus marked.
    const bool is_marked = i % 6 != 5;  // 5,000 marked
    // Bit 0 is the mark. A kept link still has 0x0100 set, so testing the whole halfword for
    // non-zero would remove it too.
    g.Write<u16>(link + 64, is_marked ? 0x0101 : 0x0100);
    (is_marked ? marked : kept).push_back(link);
    owner_ring.insert(link);
    if (i % 3 == 0) tree.insert(link);
  }
  ASSERT_EQ(marked.size(), 5000u);
  env.Call(AddressOf(routine::RemoveFlaggedLinks), owner, node);

  auto ring = [&](u32 end) {
    std::vector<u32> links;
    const u32 first = g.Read<u32>(end + 256);
    // A link is on two rings at once: its next pointer is at +40 for the end named at +16 and at
    // +48 for the other end. The cap of 10,000 lies above the 6,000 links made, so a damaged ring
    // ends the loop and fails the check.
    for (u32 l = first; l != 0 && links.size() < 10000;) {
      links.push_back(l);
      l = g.Read<u32>(l + (g.Read<u32>(l + 16) == end ? 40 : 48));
      if (l == first) break;
    }
    return links;
  };
  // This compares order as well as content: the survivors must stay in the sequence in which they
  // were inserted.
  EXPECT_EQ(ring(node), kept);
  for (const u32 l : ring(other)) EXPECT_EQ(g.Read<u16>(l + 64) & 1, 0) << "a marked link left in the second end's ring";
  EXPECT_EQ(released.calls().size(), marked.size());
  for (const u32 l : marked) {
    EXPECT_EQ(owner_ring.count(l), 0u);
    EXPECT_EQ(tree.count(l), 0u);
  }
  EXPECT_EQ(owner_ring.size(), kept.size());
  // The tree that holds the links lies inside the owner, at +28.
  EXPECT_EQ(removed.calls().front().r[0], owner + 28);
}

TEST_F(SpatialTreeItemsTest, RetiringAnEntryQueuesItOrTakesItOutOfTheTreeAndFreesIt) {
  FakeFunction& freed = env.FakeAt(AddressOf(guest::objects::routine::ObjectFree));
  FakeFunction& erased = env.FakeAt(AddressOf(guest::effects::routine::OrderedTree4Erase));

  // The pending path: a record per entry until the list holds 16; the entry is kept.
  for (u32 i = 0; i < 17; ++i) {
    const u32 entry = env.Alloc(32);
    for (u32 k = 0; k < 4; ++k) g.Write<float>(entry + 4 * k, float(i + k));
    g.Write<u32>(entry + 16, 1);
    env.Call(AddressOf(routine::RetireEntry), env.Alloc(16), entry);
  }
  EXPECT_EQ(g.Read<u8>(guest::render::title::kPendingListTouched), 1);
  EXPECT_EQ(g.Read<u32>(guest::render::title::kPendingListCount), 16u);
  // Records are 64 bytes apart, so index 15 is the last. It must hold the sixteenth entry's
  // floats, 15 to 18, because the seventeenth would have put 16 first.
  const u32 last = guest::render::title::kPendingList + 64 * 15;
  EXPECT_EQ(g.Read<float>(last), 15.0f);
  EXPECT_EQ(g.Read<float>(last + 12), 18.0f);
  EXPECT_EQ(g.Read<u32>(last + 48), 0xFFFF0000u);
  EXPECT_EQ(g.Read<float>(last + 16), 0.0f);
  EXPECT_TRUE(freed.calls().empty());
  EXPECT_TRUE(erased.calls().empty());

  // The tree path: nodes keyed by entry address (lower +8, upper +12).
  const u32 holder = env.Alloc(16);
  std::vector<u32> entries, nodes;
  for (u32 i = 0; i < 3; ++i) entries.push_back(env.Alloc(32));
  for (const u32 e : entries) {
    const u32 n = env.Alloc(16);
    g.Write<u32>(n, e);
    nodes.push_back(n);
  }
  // The middle node is the root, with the others as its lower and upper children. This is a valid
  // search tree as long as the entries were allocated at rising addresses.
  g.Write<u32>(holder, nodes[1]);
  g.Write<u32>(nodes[1] + 8, nodes[0]);
  g.Write<u32>(nodes[1] + 12, nodes[2]);
  // Entry 2 takes the search down the upper side and entry 0 down the lower side. The erase is
  // faked, so the tree keeps its shape between the two calls.
  for (const u32 i : {2u, 0u}) {
    env.Call(AddressOf(routine::RetireEntry), holder, entries[i]);
    EXPECT_EQ(erased.calls().back().r[0], holder);
    EXPECT_EQ(erased.calls().back().r[1], nodes[i]);
    EXPECT_EQ(freed.calls().back().r[0], entries[i]);
  }
  const u32 stray = env.Alloc(32);
  env.Call(AddressOf(routine::RetireEntry), holder, stray);
  // The count stays at the two earlier erases: a failed search must skip the erase but still reach
  // the free.
  EXPECT_EQ(erased.calls().size(), 2u);
  EXPECT_EQ(freed.calls().back().r[0], stray) << "an entry the tree does not hold is freed all the same";
}

TEST_F(SpatialTreeItemsTest, ALinkRingThatMissesItsStartEndsTheWalk) {
  // The faked unlink leaves the pointers as they are, so the loop stays in place during the whole
  // pass.
  FakeFunction& unlink = env.FakeAt(AddressOf(guest::objects::routine::EdgeRingRemove));
  env.FakeAt(AddressOf(guest::world::routine::SortedTreeFind)).Does([](PPCContext& c, u8*) { c.r3.u64 = 0; });
  env.FakeAt(AddressOf(guest::objects::routine::BodyContactFreeAllPoints));
  env.FakeAt(AddressOf(guest::objects::routine::ObjectRing6Remove));
  const u32 owner = env.Alloc(64), node = env.Alloc(512);
  // first -> a -> b -> a: the walk never comes back to `first`.
  u32 links[3];
  for (u32& l : links) {
    l = env.Alloc(72);
    g.Write<u32>(l + 16, node);
    g.Write<u16>(l + 64, 1);
  }
  g.Write<u32>(node + 256, links[0]);
  // The node is the first end of each link, so the walk follows +40. Waiting only for links[0] to
  // come round again would cycle between links[1] and links[2] without end.
  g.Write<u32>(links[0] + 40, links[1]);
  g.Write<u32>(links[1] + 40, links[2]);
  g.Write<u32>(links[2] + 40, links[1]);
  env.Call(AddressOf(routine::RemoveFlaggedLinks), owner, node);
  ASSERT_EQ(unlink.calls().size(), 3u) << "each link once";
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(unlink.calls()[i].r[1], links[i]);
}

}  // namespace
}  // namespace corvale::guest::render
