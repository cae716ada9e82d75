/*
 * Checks the guest's tree and heap routines against structures laid out word by word in guest
 * memory. The tree tests run shared checks over several node layouts, with freeing, comparing and
 * allocating replaced by fakes that record or decide what happens. The heap tests push and pop
 * through small helpers and compare the results with a standard priority queue, then look at ties,
 * full and empty heaps. The last test reads back a freshly initialised record pool.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "guest/core/memory.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/world/trees_and_heaps.h"
#include "guest/world/world.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world {
namespace {

using TreeTest = guest::testing::GuestTest;

// Byte offsets of the three link words within a node, which let one test body serve trees whose
// nodes are shaped differently.
struct Layout {
  const char* name;
  u32 parent, left, right;
  u32 clear;  // the clearing routine
};

// Nodes of a layout: a tree whose shape the test gives, keys in a word at +0.
struct TreeBuilder {
  Guest& g;
  guest::testing::GuestEnvironment& env;
  Layout l;
  // Children are passed as addresses, so a tree is built from its leaves upwards and 0 stands for
  // no child. A node's parent word is written only when it is handed to its own parent; the root's
  // is never written.
  u32 Node(u32 key, u32 left = 0, u32 right = 0) {
    const u32 node = env.Alloc(112);
    g.Write<u32>(node, key);
    g.Write<u32>(node + l.left, left);
    g.Write<u32>(node + l.right, right);
    // Children point back; the colour bit rides on every other node.
    for (const u32 child : {left, right}) {
      // The bit comes from the parent's key: both children of key 1 store its address with the low
      // bit set, those of key 2 store the bare address. Code that climbs must mask that bit off
      // before using the word as an address.
      if (child) g.Write<u32>(child + l.parent, node | (key & 1));
    }
    return node;
  }
};

constexpr Layout kLayouts[] = {
    {"SortedTree", 96, 100, 104, AddressOf(guest::world::routine::SortedTreeClear)},
    {"VectorTree", 16, 20, 24, AddressOf(guest::world::routine::VectorTreeClear)},
    {"linked entries", 4, 8, 12, AddressOf(guest::world::routine::FreeLinkedEntries)},
};

TEST_F(TreeTest, ClearingFreesChildrenBeforeParentsAndEmptiesTheHeader) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    TreeBuilder t{g, env, l};
    std::vector<u32> freed;
    // The fake captures this round's vector by reference, so it has to be installed again for each
    // layout. It reads the key at the moment of the free, which gives the exact order of the
    // calls.
    env.FakeAt(AddressOf(guest::objects::routine::ObjectFreeFrom)).Does([&](PPCContext& c, u8* b) {
      freed.push_back(Guest(c, b).Read<u32>(c.r4.u32));  // the node's key
    });
    // root 1: left 2 (children 3, 4), right 5.
    const u32 left = t.Node(2, t.Node(3), t.Node(4));
    const u32 root = t.Node(1, left, t.Node(5));
    const u32 header = env.Alloc(16);
    g.Write<u32>(header, root);
    g.Write<u32>(header + 4, 5);
    env.Call(l.clear, header);
    // A node's links are needed until both subtrees are gone, so the order is left, right, then
    // the node: 3 and 4 before 2, then 5, and the root 1 last.
    EXPECT_EQ(freed, (std::vector<u32>{3, 4, 2, 5, 1}));
    EXPECT_EQ(g.Read<u32>(header), 0u);
    EXPECT_EQ(g.Read<u32>(header + 4), 0u);

    freed.clear();
    // The same header is used again with a single node and then while empty, so a cleared header
    // must be fit both for refilling and for another clear that frees nothing.
    g.Write<u32>(header, t.Node(9));
    g.Write<u32>(header + 4, 1);
    env.Call(l.clear, header);
    EXPECT_EQ(freed, std::vector<u32>{9});
    EXPECT_EQ(g.Read<u32>(header + 4), 0u);
    freed.clear();
    env.Call(l.clear, header);
    EXPECT_TRUE(freed.empty());
  }
}

TEST_F(TreeTest, LookupsFollowTheComparison) {
  for (const auto& [find, compare, l] :
       {std::tuple{AddressOf(guest::world::routine::SortedTreeFind), AddressOf(guest::platform::routine::SortedTreeCompare), kLayouts[0]},
        std::tuple{AddressOf(guest::world::routine::VectorTreeFind), AddressOf(guest::platform::routine::CompareTreeRecord), kLayouts[1]}}) {
    TreeBuilder t{g, env, l};
    int compares = 0;
    env.FakeAt(compare).Does([&](PPCContext& c, u8* b) {
      ++compares;
      const Guest gg(c, b);
      const u32 key = gg.Read<u32>(c.r3.u32), node = gg.Read<u32>(c.r4.u32);
      // The result is widened with its sign, so -1 stays negative whether the caller tests 32 or
      // 64 bits of the register.
      c.r3.u64 = static_cast<u64>(key < node ? -1 : key > node ? 1 : 0);
    });
    const u32 tree = env.Alloc(16);
    const u32 key = env.Alloc(16);
    EXPECT_EQ(env.Call<u32>(find, tree, key), 0u);
    EXPECT_EQ(compares, 0) << "an empty tree compares nothing";
    // Key 20 takes two steps left, 60 two steps right, and 40 is the root itself.
    const u32 root = t.Node(40, t.Node(30, t.Node(20)), t.Node(50, 0, t.Node(60)));
    g.Write<u32>(tree, root);
    for (const u32 k : {20u, 40u, 60u}) {
      g.Write<u32>(key, k);
      const u32 found = env.Call<u32>(find, tree, key);
      // A failed lookup becomes 0, which matches none of the keys, instead of a read through
      // address 0.
      EXPECT_EQ(found != 0 ? g.Read<u32>(found) : 0u, k);
    }
    // The search for 55 goes right at 40, right at 50 and left at 60, where there is no child, so
    // it ends with 0.
    g.Write<u32>(key, 55);
    EXPECT_EQ(env.Call<u32>(find, tree, key), 0u);
  }
}

TEST_F(TreeTest, NewNodesComeFromTheirHeapsOrNotAtAll) {
  // Fake arenas: slot 4 hands out scratch blocks, or nothing while failing.
  bool fail = false;
  std::vector<std::vector<u32>> requests;
  // Each request keeps the arena, the size and the third argument, so the checks below can tell
  // which arena was asked. The fake itself uses only the size and always passes 16 to Alloc.
  guest::testing::FakeFunction& alloc = env.AddFake("arena alloc").Does([&](PPCContext& c, u8*) {
    requests.push_back({c.r3.u32, c.r4.u32, c.r5.u32});
    c.r3.u64 = fail ? 0 : env.Alloc(c.r4.u32, 16);
  });
  const u32 table = env.Alloc(32);
  // Table entries are four bytes wide, so slot 4 lies at +16.
  g.Write<u32>(table + 16, alloc.address());
  const u32 arena_a = env.Alloc(16), arena_b = env.Alloc(16);
  g.Write<u32>(arena_a, table);
  g.Write<u32>(arena_b, table);
  g.Write<u32>(guest::core::title::kTreeNodeHeap + 40, arena_a);
  g.Write<u32>(guest::world::title::kVectorNodeHeapB + 40, arena_b);
  env.FakeAt(AddressOf(guest::platform::routine::VectorRecordDAssign)).Does([](PPCContext& c, u8* b) { std::memmove(b + c.r3.u32, b + c.r4.u32, 82); });
  const u32 entry = env.Alloc(112);
  // The bytes run from 1 to 112 and are never zero, so the entry has nonzero bytes where the new
  // node's links lie. Copying too much of the entry would spoil the zero links expected below.
  for (u32 i = 0; i < 112; ++i) g.Write<u8>(entry + i, static_cast<u8>(i + 1));

  const u32 node = env.Call<u32>(AddressOf(guest::world::routine::SortedTreeNewNode), 0u, entry);
  ASSERT_NE(node, 0u);
  EXPECT_EQ(requests.back(), (std::vector<u32>{arena_a, 112, 16}));
  EXPECT_EQ(std::memcmp(g.Host(node), g.Host(entry), 82), 0);
  for (const u32 at : {96u, 100u, 104u}) EXPECT_EQ(g.Read<u32>(node + at), 0u);
  for (const auto& [routine, arena] : {std::pair{AddressOf(guest::world::routine::VectorTreeNewNodeA), arena_a},
                                       std::pair{AddressOf(guest::world::routine::VectorTreeNewNodeB), arena_b}}) {
    const u32 v = env.Call<u32>(routine, 0u, entry);
    ASSERT_NE(v, 0u);
    // The 28 bytes are the 16 copied ones plus three link words at +16, +20 and +24. Variant A
    // draws on the same arena as the sorted tree, B on its own.
    EXPECT_EQ(requests.back(), (std::vector<u32>{arena, 28, 4}));
    EXPECT_EQ(std::memcmp(g.Host(v), g.Host(entry), 16), 0);
    for (const u32 at : {16u, 20u, 24u}) EXPECT_EQ(g.Read<u32>(v + at), 0u);
  }
  // With the arena giving nothing, each routine must return 0 and not go on to fill in a node at
  // address 0.
  fail = true;
  for (const u32 routine : {AddressOf(guest::world::routine::SortedTreeNewNode), AddressOf(guest::world::routine::VectorTreeNewNodeA), AddressOf(guest::world::routine::VectorTreeNewNodeB)}) {
    EXPECT_EQ(env.Call<u32>(routine, 0u, entry), 0u);
  }
}

// In-order steps over a tree of the third shape, colour bits on its parent
// words, from the smallest node to the end.
TEST_F(TreeTest, IteratorStepsInOrderAndEndsAfterTheLargest) {
  TreeBuilder t{g, env, kLayouts[2]};
  //         40
  //     20       60
  //   10  30   50
  //         35
  const u32 root = t.Node(40, t.Node(20, t.Node(10), t.Node(30, 0, t.Node(35))), t.Node(60, t.Node(51)));
  // Offset +8 is the left link in this layout, so following it from the root ends at key 10.
  u32 smallest = root;
  while (g.Read<u32>(smallest + 8)) smallest = g.Read<u32>(smallest + 8);
  const u32 iterator = env.Alloc(4);
  g.Write<u32>(iterator, smallest);
  std::vector<u32> seen;
  // The limit of 20 steps, well above the seven nodes, ends the loop if the iterator ever goes in
  // circles.
  while (g.Read<u32>(iterator) != 0 && seen.size() < 20) {
    seen.push_back(g.Read<u32>(g.Read<u32>(iterator)));
    env.Call(AddressOf(guest::world::routine::TreeIteratorNext), iterator);
  }
  // Both kinds of step occur. From 40 the next node is the leftmost one under its right child, 51;
  // from 35, which has no right child, the climb passes 30 and 20 and stops at 40, the first
  // ancestor reached from its left side.
  EXPECT_EQ(seen, (std::vector<u32>{10, 20, 30, 35, 40, 51, 60}));
  env.Call(AddressOf(guest::world::routine::TreeIteratorNext), iterator);  // at the end it stays there
  EXPECT_EQ(g.Read<u32>(iterator), 0u);
}

// ---------------------------------------------------------------------------
// Heaps

class MinHeapTest : public guest::testing::GuestTest {
 protected:
  u32 NodeWithKey(float key) {
    const u32 node = env.Alloc(32);
    g.Write<float>(node + 28, key);
    return node;
  }
  // The push routine takes the address of a word that holds the node, not the node's address
  // itself, hence the extra allocation.
  void PushNode(u32 heap, u32 node) {
    const u32 word = env.Alloc(4);
    g.Write<u32>(word, node);
    env.Call(AddressOf(guest::world::routine::NodeMinHeapPush), heap, word);
  }
  // Here the key travels inside the eight-byte entry, payload first, whereas the node heap finds
  // it in the node at +28.
  void PushEntry(u32 heap, u32 payload, float key) {
    const u32 entry = env.Alloc(8);
    g.Write<u32>(entry, payload);
    g.Write<float>(entry + 4, key);
    env.Call(AddressOf(guest::world::routine::KeyedMinHeapPush), heap, entry);
  }
  // The routine returns the output address on success and 0 on an empty heap, so this helper is
  // meant for heaps that hold something.
  std::pair<u32, float> PopEntry(u32 heap) {
    const u32 out = env.Alloc(8);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::KeyedMinHeapPopMin), out, heap), out);
    return {g.Read<u32>(out), g.Read<float>(out + 4)};
  }
};

TEST_F(MinHeapTest, HeapsPopInTheOrderOfAReferenceQueue) {
  // The fixed seed makes every run repeat the same pushes and pops.
  std::mt19937 random(27);
  const u32 node_heap = env.Alloc(kNodeHeapCount + 4);
  const u32 keyed_heap = env.Alloc(kKeyedHeapCount + 4);
  std::priority_queue<float, std::vector<float>, std::greater<float>> node_reference, keyed_reference;
  for (int round = 0; round < 3000; ++round) {
    // About two rounds in three push, so the heaps tend to grow; an empty heap always gets a push.
    // Once the keyed heap's capacity is reached, a push round pops instead. Both heaps change
    // together, so one size serves for both.
    const bool push = node_reference.empty() || random() % 3 != 0;
    if (push && node_reference.size() < kKeyedHeapCapacity) {
      // Keys run from -10 to 39.75 in quarters, which a float holds exactly, so the pops can be
      // compared for equality.
      const float key = static_cast<float>(random() % 200) / 4.0f - 10.0f;  // many equal keys
      PushNode(node_heap, NodeWithKey(key));
      node_reference.push(key);
      PushEntry(keyed_heap, static_cast<u32>(round), key);
      keyed_reference.push(key);
    } else {
      const u32 node = env.Call<u32>(AddressOf(guest::world::routine::NodeMinHeapPop), node_heap);
      ASSERT_NE(node, 0u);
      // Only keys are compared, because among equal keys the reference queue promises no
      // particular order.
      EXPECT_EQ(g.Read<float>(node + 28), node_reference.top());
      node_reference.pop();
      EXPECT_EQ(PopEntry(keyed_heap).second, keyed_reference.top());
      keyed_reference.pop();
    }
    ASSERT_EQ(g.Read<s32>(node_heap + kNodeHeapCount), static_cast<s32>(node_reference.size()));
    ASSERT_EQ(g.Read<s32>(keyed_heap + kKeyedHeapCount), static_cast<s32>(keyed_reference.size()));
  }
}

TEST_F(MinHeapTest, EqualKeysKeepTheFirstPushedOnTop) {
  const u32 heap = env.Alloc(kNodeHeapCount + 4);
  const u32 five = NodeWithKey(5), three = NodeWithKey(3), four = NodeWithKey(4);
  for (const u32 n : {five, three, four}) PushNode(heap, n);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::NodeMinHeapPop), heap), three);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::NodeMinHeapPop), heap), four);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::NodeMinHeapPop), heap), five);
  EXPECT_EQ(g.Read<s32>(heap + kNodeHeapCount), 0);

  const u32 first = NodeWithKey(2), second = NodeWithKey(2);
  PushNode(heap, NodeWithKey(7));
  // The first 2 rises above the 7. The second then meets an equal key at the top and must stay
  // below, so a push may move up only past a strictly larger key.
  PushNode(heap, first);
  PushNode(heap, second);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::NodeMinHeapPop), heap), first);

  const u32 keyed = env.Alloc(kKeyedHeapCount + 4);
  for (const auto& [payload, key] : {std::pair{1u, 1.0f}, std::pair{3u, 3.0f}, std::pair{2u, 2.0f}}) {
    PushEntry(keyed, payload, key);
  }
  EXPECT_EQ(PopEntry(keyed), (std::pair{1u, 1.0f}));
  // Removing 1 moves the last entry, 2, to the top, where it is already smaller than 3 and stays.
  EXPECT_EQ(g.Read<u32>(keyed), 2u) << "keys [1, 3, 2] leave [2, 3]";
  EXPECT_EQ(g.Read<u32>(keyed + 8), 3u);
}

TEST_F(MinHeapTest, FullHeapsRefuseAndEmptyHeapsPopNothing) {
  const u32 node_heap = env.Alloc(kNodeHeapCount + 8);
  // Setting only the count makes the heap look full while its entries remain zero, so a change to
  // the first word would be easy to see.
  g.Write<s32>(node_heap + kNodeHeapCount, kNodeHeapCapacity);
  // This word lies directly behind the count and would catch a write past the end of the heap.
  g.Write<u32>(node_heap + kNodeHeapCount + 4, 0xC0FFEE);
  PushNode(node_heap, NodeWithKey(-100));
  EXPECT_EQ(g.Read<s32>(node_heap + kNodeHeapCount), static_cast<s32>(kNodeHeapCapacity));
  EXPECT_EQ(g.Read<u32>(node_heap), 0u) << "the top is not displaced";
  EXPECT_EQ(g.Read<u32>(node_heap + kNodeHeapCount + 4), 0xC0FFEEu);

  const u32 keyed = env.Alloc(kKeyedHeapCount + 8);
  g.Write<s32>(keyed + kKeyedHeapCount, kKeyedHeapCapacity);
  // The stored keys are zero, so an accepted -100 would climb to the top and leave its payload 9
  // in the first word.
  PushEntry(keyed, 9, -100.0f);
  EXPECT_EQ(g.Read<s32>(keyed + kKeyedHeapCount), static_cast<s32>(kKeyedHeapCapacity));
  EXPECT_EQ(g.Read<u32>(keyed), 0u);

  const u32 empty = env.Alloc(kKeyedHeapCount + 8);
  const u32 out = env.Alloc(8);
  // The marker shows that popping an empty heap leaves the output alone. The count must also stay
  // at 0 and not drop to -1.
  g.Write<u32>(out, 0xAAAA);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::KeyedMinHeapPopMin), out, empty), 0u);
  EXPECT_EQ(g.Read<u32>(out), 0xAAAAu);
  EXPECT_EQ(g.Read<s32>(empty + kKeyedHeapCount), 0);
  const u32 empty_nodes = env.Alloc(kNodeHeapCount + 8);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::NodeMinHeapPop), empty_nodes), 0u);
  EXPECT_EQ(g.Read<s32>(empty_nodes + kNodeHeapCount), 0);
}

TEST_F(MinHeapTest, RecordPoolStartsWithEveryRecordReset) {
  env.PutTitle<float>(guest::world::title::kRecordPoolValue, 2.5f);
  // The size is a 32-byte header plus 256 records of 32 bytes: 32 + 8192 = 8224.
  const u32 pool = env.Alloc(8224);
  // Filling the pool first means that each zero found later was written by the routine, and it
  // shows which words were skipped.
  for (u32 i = 0; i < 8224; i += 4) g.Write<u32>(pool + i, 0xDDDDDDDD);
  env.Call(AddressOf(guest::world::routine::RecordPool256Init), pool);
  EXPECT_EQ(g.Read<u32>(pool), pool + 32);
  EXPECT_EQ(g.Read<u32>(pool + 8), 256u);
  for (const u32 at : {4u, 12u, 16u}) EXPECT_EQ(g.Read<u32>(pool + at), 0u);
  for (u32 r = 0; r < 256; ++r) {
    // Record 0 starts right behind the header, where the pool's first word points; record 255
    // starts at +8192 and ends exactly at the pool's end.
    const u32 record = pool + 32 + 32 * r;
    ASSERT_EQ(g.Read<u32>(record), 0u);
    ASSERT_EQ(g.Read<u32>(record + 4), 0u);
    ASSERT_EQ(g.Read<float>(record + 20), 2.5f);
    ASSERT_EQ(g.Read<u32>(record + 28), 0xDDDDDDDDu) << "left as it was";
  }
}

}  // namespace
}  // namespace corvale::guest::world
