// The object index (removal from map and ring, reinsertion by box, the
// entry-list map's node erase) against host models, and the render lists'
// upkeep with recording fakes.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/spatial_trees.h"
#include "runtime/base/testing/test_support.h"

namespace corvale::guest::render {
namespace {

using testing::FakeFunction;
using testing::GuestTest;
using world::TreeNodeA;

// Fixture for three routines' guest-memory layouts: map nodes with the parent word at +16 and
// children at +20 and +24, ring entries with their holding node at +4 and next link at +8, and
// tree nodes that own a ring through items. The helpers walk these structures straight from
// memory, so the checks do not lean on the routines under test.
class ObjectIndexTest : public GuestTest {
 protected:
  void SetUp() override {
    // Stands in for an allocator reached through a table: the word at kTreeNodeHeap + 40 gives the
    // arena, the arena's first word the table, and the table's word at +16 the function. The size
    // arrives in r4 and the block address goes back in r3.
    auto& alloc = env.AddFake("node heap").Does([this](PPCContext& c, u8*) { c.r3.u64 = env.Alloc(c.r4.u32, 4); });
    const u32 table = env.Alloc(32), arena = env.Alloc(16);
    g.Write<u32>(table + 16, alloc.address());
    g.Write<u32>(arena, table);
    g.Write<u32>(guest::core::title::kTreeNodeHeap + 40, arena);
    // The fake only records the free, so an entry's address can be compared after its removal.
    freed = &env.FakeAt(AddressOf(guest::objects::routine::ObjectFreeFrom));
  }
  u32 Node(u32 parent = 0) {
    const u32 n = env.Alloc(96);
    g.Call(guest::world::routine::TreeNodeAInitWithParent, n, parent);
    return n;
  }
  // Keys of a map with links at +16, in order; each child's parent checked.
  void InOrder(u32 n, u32 parent, std::vector<u32>& keys, u32 key_mask = 0xFFFFFFFF) {
    // The low bit of the word at +16 is a colour flag, not part of the parent address, so it is
    // masked off before the comparison. An empty subtree adds no key.
    if (n == 0) return;
    EXPECT_EQ(g.Read<u32>(n + 16) & ~1u, parent);
    InOrder(g.Read<u32>(n + 20), n, keys, key_mask);
    keys.push_back(g.Read<u32>(n) & key_mask);
    InOrder(g.Read<u32>(n + 24), n, keys, key_mask);
  }
  // Follows the links at +8 until they return to the head. The cap of 1000 is above the 600
  // entries the tests insert, so it only ends a broken ring that never closes.
  std::vector<u32> Ring(u32 node) {
    std::vector<u32> out;
    const u32 head = g.At<TreeNodeA>(node).items;
    for (u32 e = head; e != 0 && out.size() < 1000;) {
      out.push_back(e);
      e = g.Read<u32>(e + 8);
      if (e == head) break;
    }
    return out;
  }
  FakeFunction* freed{};
};

// The tree root sits at index + 8, its count at +12, and index + 16 is what the free receives.
TEST_F(ObjectIndexTest, RemovalsKeepTheMapAndTheRingsWithTheModel) {
  // A fixed seed makes the keys, holders and removal order the same on each run.
  std::mt19937 rng(222);
  const u32 index = env.Alloc(24);
  const u32 root = Node(), nodes[] = {root, Node(root), Node(root)};
  std::map<u32, u32> model;  // key -> entry
  for (u32 i = 0; i < 600; ++i) {
    const u32 key = rng();
    const u32 record = env.Alloc(16);
    g.Write<u32>(record, key);
    const u32 entry = env.Call<u32>(AddressOf(guest::effects::routine::OrderedTree16InsertRebalance), index + 8, record, u32{0}, u32{1});
    // A key drawn twice fails the emplace, so its entry is not linked into a second ring and the
    // model keeps one entry per key.
    if (model.emplace(key, entry).second) g.Call(guest::world::routine::OwnedRingAdd, nodes[rng() % 3], entry);
  }
  const u32 key_word = env.Alloc(4);
  // The routine takes the key by address, so one guest word is rewritten for each removal.
  auto remove = [&](u32 key, u32 invalidate) {
    g.Write<u32>(key_word, key);
    env.Call(AddressOf(guest::render::routine::KeyTreeFind), index, key_word, invalidate);
  };
  for (u32 i = 0; i < 400; ++i) {
    auto it = model.begin();
    std::advance(it, rng() % model.size());
    // The holder is read while the entry is still linked; after the removal there is nothing left
    // to look it up by in the model.
    const u32 entry = it->second, holder = g.Read<u32>(entry + 4);
    // All flags are raised again each round, so a cleared one can only come from this removal.
    for (const u32 n : nodes) g.At<TreeNodeA>(n).box_valid = 1;
    const u32 invalidate = i % 2;
    remove(it->first, invalidate);
    model.erase(it);
    ASSERT_EQ(freed->calls().back().r[0], index + 16);
    ASSERT_EQ(freed->calls().back().r[1], entry);
    for (const u32 e : Ring(holder)) ASSERT_NE(e, entry);
    // Invalidation clears the holder's path to the root only.
    for (const u32 n : nodes) {
      // For example, with the first child as holder and an odd i, the child and the root drop to 0
      // while the other child stays 1. With the root as holder only the root drops.
      const bool on_path = n == holder || n == root;
      ASSERT_EQ(g.At<TreeNodeA>(n).box_valid, invalidate && on_path ? 0 : 1);
    }
  }
  // A key the index does not hold changes nothing.
  const size_t frees = freed->calls().size();
  remove(0xDEADBEEFu, 1);
  EXPECT_EQ(freed->calls().size(), frees);
  std::vector<u32> keys;
  InOrder(g.Read<u32>(index + 8), 0, keys);
  std::vector<u32> expected;
  size_t in_rings = 0;
  for (const auto& [key, entry] : model) expected.push_back(key);
  // Summing the three rings and comparing with the model size catches an entry that left the map
  // but stayed in a ring, or the reverse.
  for (const u32 n : nodes) in_rings += Ring(n).size();
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(g.Read<u32>(index + 12), model.size());
  EXPECT_EQ(in_rings, model.size());
  // Draining smallest key first takes the map through its last removals, where root, count and
  // ring heads must all return to 0.
  while (!model.empty()) {
    remove(model.begin()->first, 0);
    model.erase(model.begin());
  }
  EXPECT_EQ(g.Read<u32>(index + 8), 0u);
  EXPECT_EQ(g.Read<u32>(index + 12), 0u);
  for (const u32 n : nodes) EXPECT_EQ(g.At<TreeNodeA>(n).items, 0u);
}

TEST_F(ObjectIndexTest, AReinsertedEntryGoesWhereItsBoxLeadsAndTheOldChainIsInvalidated) {
  const u32 root = Node(), old_node = Node(root), target = Node(root);
  const u32 entry = env.Alloc(16), object = env.Alloc(256);
  g.Write<u32>(entry, object);
  g.Call(guest::world::routine::OwnedRingAdd, old_node, entry);
  for (const u32 n : {root, old_node, target}) g.At<TreeNodeA>(n).box_valid = 1;
  u32 box_seen = 0;
  // The fake keeps the address of the box it is asked to fill, so the later checks can show that
  // the descent and the chain update both get that same box.
  env.FakeAt(AddressOf(guest::render::routine::BuildRadiusBounds)).Does([&](PPCContext& c, u8* b) {
    EXPECT_EQ(c.r3.u32, entry);
    box_seen = c.r4.u32;
    Guest(c, b).Write<float>(c.r4.u32, 42.0f);
  });
  // The destination is dictated here, so the test covers what is done with the chosen node, not
  // how it is chosen.
  auto& descend = env.FakeAt(AddressOf(guest::effects::routine::TreeNodeADescendForItemB)).Returns(target);
  auto& update = env.FakeAt(AddressOf(guest::platform::routine::NodeChainUpdateEnabled));
  env.Call(AddressOf(guest::render::routine::BoundsNodeMoveObject), old_node, entry, root);
  ASSERT_EQ(descend.calls().size(), 1u);
  EXPECT_EQ(descend.calls()[0].r[0], root);
  EXPECT_EQ(descend.calls()[0].r[1], box_seen);
  EXPECT_EQ(Ring(target), std::vector<u32>{entry});
  EXPECT_TRUE(Ring(old_node).empty());
  EXPECT_EQ(g.Read<u32>(entry + 4), target);
  ASSERT_EQ(update.calls().size(), 1u);
  EXPECT_EQ(update.calls()[0].r[0], target);
  EXPECT_EQ(update.calls()[0].r[1], box_seen);
  // The clearing runs from the old holder up to the root. The target is off that path, and its
  // chain update is faked, so its flag stays 1.
  EXPECT_EQ(g.At<TreeNodeA>(old_node).box_valid, 0);
  EXPECT_EQ(g.At<TreeNodeA>(root).box_valid, 0);
  EXPECT_EQ(g.At<TreeNodeA>(target).box_valid, 1);
}

TEST_F(ObjectIndexTest, EntryListMapNodesLeaveInKeyOrderAndALoneLeftChildBecomesABlackRoot) {
  auto& lists = env.FakeAt(AddressOf(guest::world::routine::FreeLinkedEntries));
  auto& frees = env.FakeAt(AddressOf(guest::console::routine::AlignedFree));
  std::mt19937 rng(203);
  const u32 map = env.Alloc(8);
  std::map<u32, u32> model;
  // Plain binary insertion without rebalancing. Colour bits are random, so the tree need not be a
  // valid red-black tree; the checks rest on key order, parent links and the count.
  auto add = [&](u32 key) {
    const u32 n = env.Alloc(28);
    g.Write<u32>(n, key);
    // link is the address of the word that will hold the new node. Starting at the map itself lets
    // the first node become the root without a special case.
    u32 parent = 0, link = map;
    for (u32 at = g.Read<u32>(map); at != 0; at = g.Read<u32>(link)) {
      parent = at;
      link = at + (key < g.Read<u32>(at) ? 20 : 24);
    }
    g.Write<u32>(link, n);
    g.Write<u32>(n + 16, parent | (rng() & 1));
    g.Write<u32>(map + 4, g.Read<u32>(map + 4) + 1);
    model[key] = n;
  };
  for (u32 i = 0; i < 300; ++i) {
    const u32 key = rng() % 100000;
    // Equal keys would descend to the right and overwrite the model's node, so repeats are skipped
    // and the map may hold fewer than 300.
    if (!model.count(key)) add(key);
  }
  for (u32 i = 0; i < 200; ++i) {
    auto it = model.begin();
    std::advance(it, rng() % model.size());
    env.Call(AddressOf(guest::render::routine::ByteKeyTreeRemoveNode), map, it->second);
    // The node's list at +4 is released as well as the node itself, and both addresses come from
    // the model before its erase.
    ASSERT_EQ(lists.calls().back().r[0], it->second + 4);
    ASSERT_EQ(frees.calls().back().r[0], it->second);
    model.erase(it);
    std::vector<u32> keys, expected;
    InOrder(g.Read<u32>(map), 0, keys);
    for (const auto& [k, n] : model) expected.push_back(k);
    ASSERT_EQ(keys, expected);
    ASSERT_EQ(g.Read<u32>(map + 4), model.size());
  }
  // A root with only a left child.
  const u32 small = env.Alloc(8);
  const u32 top = env.Alloc(28), left = env.Alloc(28);
  g.Write<u32>(small, top);
  g.Write<u32>(small + 4, 2);
  g.Write<u32>(top + 20, left);
  // The top is black (bit set) and the left child red (bit clear), so the expected 1 shows that
  // the child was both detached from its parent and recoloured.
  g.Write<u32>(top + 16, 1);
  g.Write<u32>(left + 16, top);
  env.Call(AddressOf(guest::render::routine::ByteKeyTreeRemoveNode), small, top);
  EXPECT_EQ(g.Read<u32>(small), left);
  EXPECT_EQ(g.Read<u32>(left + 16), 1u) << "no parent, black";
  EXPECT_EQ(g.Read<u32>(small + 4), 1u);
}

TEST_F(ObjectIndexTest, ListUpkeepClearsTreesInOrderAndDetachesEveryQueuedItem) {
  std::vector<std::pair<std::string, u32>> journal;
  // reg selects which register is journalled: 0 for r3, otherwise r4, for routines whose item is
  // the second argument. name and reg are captured by value because the fake outlives this call.
  auto record = [&](const char* name, u32 address, int reg = 0) {
    return &env.FakeAt(address).Does([&, name, reg](PPCContext& c, u8*) { journal.emplace_back(name, reg == 0 ? c.r3.u32 : c.r4.u32); });
  };
  record("delete", AddressOf(guest::render::routine::TreeNodeDeleteB), 1);
  record("pool A", AddressOf(guest::world::routine::VectorTreeClear));
  record("pool B", AddressOf(guest::world::routine::SortedTreeClear));
  const u32 owner = env.Alloc(96);
  // The three roots are marker values such as 0x1008 for slot 8. They are never dereferenced,
  // since the fakes only journal them, and the expected order runs from the highest slot down.
  for (const u32 slot : {8u, 40u, 60u}) g.Write<u32>(owner + slot, 0x1000 + slot);
  env.Call(AddressOf(guest::render::routine::DestroyBlockContents), owner);
  EXPECT_EQ(journal, (std::vector<std::pair<std::string, u32>>{{"delete", 0x1000 + 60}, {"pool A", owner + 68}, {"delete", 0x1000 + 40},
                                                                 {"pool A", owner + 48}, {"pool B", owner + 28}, {"delete", 0x1000 + 8},
                                                                 {"pool A", owner + 16}}));

  // A queue of three items linked through +0 here; the release takes the
  // head off the source's queue.
  journal.clear();
  const u32 source = env.Alloc(260);
  std::vector<u32> items;
  for (u32 i = 0; i < 3; ++i) items.push_back(env.Alloc(32));
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(items[i], i + 1 < 3 ? items[i + 1] : 0);
  // Only the middle item has partners, so the journal also shows that zero words at +16 and +20
  // cause no partner call.
  g.Write<u32>(items[1] + 16, 0x5000);
  g.Write<u32>(items[1] + 20, 0x6000);
  g.Write<u32>(source + 256, items[0]);
  bool unqueue = true;
  env.FakeAt(AddressOf(guest::objects::routine::BodyContactFreeAllPoints)).Does([&](PPCContext& c, u8* b) {
    journal.emplace_back("links", c.r3.u32);
    Guest guest(c, b);
    // Moves the queue head to the item's next link, which is 0 for the last item and so empties
    // the queue.
    if (unqueue) guest.Write<u32>(source + 256, guest.Read<u32>(c.r3.u32));
  });
  record("partner", AddressOf(guest::objects::routine::EdgeRingRemove));
  record("ring", AddressOf(guest::objects::routine::ObjectRing6Remove), 1);
  // Only the third item is found in the tree, so a single tree removal is expected, after that
  // item's ring step.
  env.FakeAt(AddressOf(guest::world::routine::SortedTreeFind)).Does([&](PPCContext& c, u8*) { c.r3.u64 = c.r4.u32 == items[2] ? 0x7000 : 0; });
  record("tree", AddressOf(guest::effects::routine::SortedTreeRemove), 1);
  env.Call(AddressOf(guest::render::routine::RemoveCellEntries), owner, source);
  EXPECT_EQ(journal, (std::vector<std::pair<std::string, u32>>{{"links", items[0]}, {"ring", items[0]}, {"links", items[1]}, {"partner", 0x5000},
                                                                 {"partner", 0x6000}, {"ring", items[1]}, {"links", items[2]}, {"ring", items[2]},
                                                                 {"tree", 0x7000}}));
  EXPECT_EQ(g.Read<u32>(source + 256), 0u);

  journal.clear();
  env.Call(AddressOf(guest::render::routine::RemoveCellEntries), owner, source);
  EXPECT_TRUE(journal.empty()) << "an empty queue";

  // Release steps that leave the item queued: one pass, then the loop ends.
  unqueue = false;
  g.Write<u32>(source + 256, items[0]);
  qel::testing::LogCapture log;
  env.Call(AddressOf(guest::render::routine::RemoveCellEntries), owner, source);
  // A second "links" entry for the same item would mean the loop had gone round again on a head
  // that never moves.
  EXPECT_EQ(std::count(journal.begin(), journal.end(), std::pair<std::string, u32>{"links", items[0]}), 1);
  EXPECT_EQ(log.Count(qel::log::kWarning, {"stayed queued"}), 1);
}

}  // namespace
}  // namespace corvale::guest::render
