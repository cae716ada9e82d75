// The balanced trees: the sorted tree and the ordered-tree family over their
// link layouts, checked against std::set and the red-black rules, with nodes
// from a fake arena and keys compared as the u32 at the record's start.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::GuestTest;

// A tree layout: where the links start, where the key word lies, how large a
// record is and how a record goes in and a node comes out.
struct Layout {
  const char* name;
  // Offset of three consecutive words: the parent address with the colour in bit 0, then left at
  // +4 and right at +8. In each layout below it equals record_size, so the links follow the record
  // directly.
  u32 links;
  u32 key_at;
  u32 record_size;
  // Gives the node that holds the key, or 0. For a key already present, `overwrite` copies the
  // record in and gives the node whatever `ret` says; with both flags 0 the answer is 0 although
  // the key is there.
  std::function<u32(Guest&, u32 tree, u32 record, u8 overwrite, u8 ret)> insert;
  // Address of the removal routine, which takes the tree and a node rather than a key, so a test
  // must find or remember the node first.
  u32 erase;
  bool balanced;
};

// Runs the same checks over six insert routines by describing each as a Layout. SetUp replaces
// allocation, comparison and freeing with fakes that share `fail_alloc`, `allocated` and `freed`,
// so a test can starve a tree of memory or see where an erased node went. The helpers read guest
// memory directly and never call the tree routines.
class OrderedTreesTest : public GuestTest {
 protected:
  void SetUp() override {
    // Answers the requested size from r4, or 0 while `fail_alloc` is set. The flag is read at each
    // call, so a test can switch it midway.
    auto& alloc = env.AddFake("arena alloc").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = fail_alloc ? 0 : env.Alloc(c.r4.u32, 16);
      if (!fail_alloc) ++allocated;
    });
    // An allocation goes from a heap's word at +40 to the arena, from its first word to the table,
    // and from there to the entry at +16. Both heaps get the same arena, so one counter covers
    // them.
    const u32 table = env.Alloc(32);
    g.Write<u32>(table + 16, alloc.address());
    const u32 arena = env.Alloc(16);
    g.Write<u32>(arena, table);
    g.Write<u32>(guest::core::title::kTreeNodeHeap + 40, arena);
    g.Write<u32>(guest::world::title::kVectorNodeHeapB + 40, arena);
    // The pooled trees' fixed pools, backed by the same allocations: a freed
    // slot first, then a new one.
    env.FakeAt(AddressOf(guest::platform::routine::FixedPool32Alloc)).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 pool = c.r3.u32;
      // The word at +4 heads the list of freed slots, and a freed slot's first word names the next
      // one. The pool sits at tree + 8, so the tests see this head as tree + 12.
      u32 slot = guest.Read<u32>(pool + 4);
      if (slot != 0) {
        guest.Write<u32>(pool + 4, guest.Read<u32>(slot));
      } else if (!fail_alloc) {
        // Reached when the list is empty. While `fail_alloc` is set the slot stays 0, but a slot
        // already on the list would still be handed out.
        slot = env.Alloc(32, 16);
        ++allocated;
      }
      // The count of slots in use moves for a real slot alone; the tests read it as tree + 24.
      if (slot != 0) guest.Write<u32>(pool + 16, guest.Read<u32>(pool + 16) + 1);
      c.r3.u64 = slot;
    });
    auto compare_words = [](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 x = guest.Read<u32>(c.r3.u32), y = guest.Read<u32>(c.r4.u32);
      // The result is widened with its sign, so -1 is negative in the whole 64-bit register and
      // not just in its low word.
      c.r3.u64 = static_cast<u64>(static_cast<s64>(x < y ? -1 : x > y ? 1 : 0));
    };
    // Both comparers are cut down to the first word, so a record differing elsewhere still counts
    // as the same key. CompareTreeRecordTest calls the full comparison.
    env.FakeAt(AddressOf(guest::platform::routine::SortedTreeCompare)).Does(compare_words);
    env.FakeAt(AddressOf(guest::platform::routine::CompareTreeRecord)).Does(compare_words);
    env.FakeAt(AddressOf(guest::platform::routine::VectorRecordDAssign)).Does([](PPCContext& c, u8* b) {
      // 96 bytes is the whole record of the sorted tree, which ends where its links begin.
      std::memmove(b + c.r3.u32, b + c.r4.u32, 96);
    });
    // No behaviour is attached: tests count the calls and read the arguments to see which node was
    // given back.
    freed = &env.FakeAt(AddressOf(guest::objects::routine::ObjectFreeFrom));
  }

  u32 Record(u32 key, const Layout& l) {
    const u32 r = env.Alloc(l.record_size < 16 ? 16 : l.record_size);
    g.Write<u32>(r + l.key_at, key);
    return r;
  }
  u32 Root(u32 tree) { return g.Read<u32>(tree); }
  // Parent and colour share this word, so a parent comparison has to mask bit 0 off, and an equal
  // word means that neither has changed.
  u32 Word(u32 node, const Layout& l) { return g.Read<u32>(node + l.links); }
  u32 Left(u32 node, const Layout& l) { return g.Read<u32>(node + l.links + 4); }
  u32 Right(u32 node, const Layout& l) { return g.Read<u32>(node + l.links + 8); }
  bool Black(u32 node, const Layout& l) { return (Word(node, l) & 1) != 0; }
  u32 Key(u32 node, const Layout& l) { return g.Read<u32>(node + l.key_at); }

  // The keys in order, every child's parent word naming its parent.
  void InOrder(u32 node, u32 parent, const Layout& l, std::vector<u32>& keys) {
    if (node == 0) return;
    // EXPECT rather than ASSERT lets the walk go on, so one wrong parent does not hide the rest of
    // the keys.
    EXPECT_EQ(Word(node, l) & ~1u, parent);
    InOrder(Left(node, l), node, l, keys);
    keys.push_back(Key(node, l));
    InOrder(Right(node, l), node, l, keys);
  }
  // Checks every parent word on the way, starting from 0 for the root, so comparing the keys also
  // verifies the links.
  std::vector<u32> Keys(u32 tree, const Layout& l) {
    std::vector<u32> keys;
    InOrder(Root(tree), 0, l, keys);
    return keys;
  }
  // The black height below `node`, -1 when the red-black rules fail there.
  int BlackHeight(u32 node, const Layout& l) {
    // An empty subtree counts 1, which keeps valid heights above 0 and apart from the -1 of a
    // failure. A black root with two red leaves gives 1 for each leaf and 2 for the root.
    if (node == 0) return 1;
    const u32 left = Left(node, l), right = Right(node, l);
    // A missing child passes as black, and testing for it first also keeps Black from reading at
    // node 0.
    if (!Black(node, l) && ((left && !Black(left, l)) || (right && !Black(right, l)))) return -1;
    const int a = BlackHeight(left, l), b = BlackHeight(right, l);
    if (a < 0 || b < 0 || a != b) return -1;
    return a + (Black(node, l) ? 1 : 0);
  }

  std::vector<Layout> Layouts() {
    auto by = [](u32 address) {
      // The address is captured by value because the returned function outlives this call.
      return [address](Guest& g2, u32 tree, u32 record, u8 o, u8 r) { return g2.CallAt<u32>(address, tree, record, o, r); };
    };
    // The +20 layout must stay last: the test of its free list takes it with back().
    return {
        {"sorted tree", 96, 0, 96, by(AddressOf(routine::SortedTreeInsert)), AddressOf(routine::SortedTreeRemove), true},
        {"+4 insert", 4, 0, 4, by(AddressOf(routine::OrderedTree4InsertRebalance)), AddressOf(routine::OrderedTree4Erase), true},
        {"+16 insert", 16, 0, 16, by(AddressOf(routine::OrderedTree16InsertRebalance)), AddressOf(routine::OrderedTree16Erase), true},
        {"+16 insert B", 16, 0, 16, by(AddressOf(routine::OrderedTree16InsertRebalanceB)), AddressOf(routine::OrderedTree16Erase), true},
        {"+16 find-or-insert", 16, 0, 16, by(AddressOf(routine::OrderedTree16FindOrInsertRebalance)), AddressOf(routine::OrderedTree16Erase), true},
        {"+20 find-or-insert", 20, 16, 20, by(AddressOf(routine::OrderedTree20FindOrInsertRebalance)), AddressOf(routine::OrderedTree20Erase), true},
    };
  }

  bool fail_alloc = false;
  // Counts fresh allocations. A slot taken from a pool's free list leaves it alone, which is how
  // reuse is told from a new node.
  u32 allocated = 0;
  guest::testing::FakeFunction* freed{};
};

TEST_F(OrderedTreesTest, RandomKeysKeepOrderAndRedBlackRulesThroughInsertsAndStayOrderedThroughRemovals) {
  for (const Layout& l : Layouts()) {
    SCOPED_TRACE(l.name);
    const u32 tree = env.Alloc(48);
    // Seeded inside the loop, so every layout gets the same keys and a failure repeats on the next
    // run.
    std::mt19937 rng(121);
    std::uniform_int_distribution<u32> key(0, 30000);
    std::set<u32> expected;
    for (u32 i = 0; i < 10000; ++i) {
      const u32 k = key(rng);
      // About 10000 draws from 30001 values are bound to repeat. Flags 0 and 1 make a repeated key
      // answer its existing node, so a zero here is a failure for new and old keys alike.
      const u32 node = l.insert(g, tree, Record(k, l), 0, 1);
      ASSERT_NE(node, 0u);
      EXPECT_EQ(Key(node, l), k);
      expected.insert(k);
    }
    EXPECT_EQ(Keys(tree, l), std::vector<u32>(expected.begin(), expected.end()));
    EXPECT_EQ(g.Read<u32>(tree + 4), expected.size());
    EXPECT_TRUE(Black(Root(tree), l));
    // Colours and black heights are checked here, before the removals; after them the test
    // compares keys, parent words and the count.
    EXPECT_GT(BlackHeight(Root(tree), l), 0) << "a red node with a red child or unequal black heights";

    // Removal of every third key present, found by walking down from the root.
    for (auto it = expected.begin(); it != expected.end();) {
      if (*it % 3 != 0) {
        ++it;
        continue;
      }
      // The walk has no test for a missing child because each key taken from the set is known to
      // be in the tree.
      u32 node = Root(tree);
      while (Key(node, l) != *it) node = *it < Key(node, l) ? Left(node, l) : Right(node, l);
      env.Call(l.erase, tree, node);
      // Erasing invalidates the iterator, so the walk continues from the one that erase returns.
      it = expected.erase(it);
    }
    EXPECT_EQ(Keys(tree, l), std::vector<u32>(expected.begin(), expected.end()));
    EXPECT_EQ(g.Read<u32>(tree + 4), expected.size());
  }
}

TEST_F(OrderedTreesTest, SmallTreesInsertAndRemoveAsDrawn) {
  // Each case inserts keys in order, then removes one; the shape afterwards
  // is {root key, root black, left key, left black, right key} (0 = none).
  struct Shape {
    // Zero stands for no node, so the cases use keys from 1 up. The right child's colour is not
    // part of the shape.
    u32 root;
    bool root_black;
    u32 left;
    bool left_black;
    u32 right;
  };
  struct Case {
    std::vector<u32> keys;
    Shape inserted;
    u32 remove;
    Shape removed;
  };
  // In the first case 1 is the black root, 2 goes red to its right and 3 red below 2. Two reds in
  // a row turn the tree left, leaving 2 black over red 1 and 3. Removing 2 then puts 3 at the root
  // with 1 still to its left.
  const Case cases[] = {
      {{1, 2, 3}, {2, true, 1, false, 3}, 2, {3, true, 1, false, 0}},  // the right child rotates up as the root, black
      {{3, 2, 1}, {2, true, 1, false, 3}, 1, {2, true, 0, false, 3}},
      {{2, 1}, {2, true, 1, false, 0}, 2, {1, true, 0, false, 0}},      // the left child takes the root, black
      {{1, 3, 2}, {2, true, 1, false, 3}, 3, {2, true, 1, false, 0}},
      {{5}, {5, true, 0, false, 0}, 5, {0, false, 0, false, 0}},
  };
  for (const Layout& l : Layouts()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << l.name << " keys " << c.keys.size() << " remove " << c.remove);
      const u32 tree = env.Alloc(48);
      std::vector<u32> nodes;
      // A new key answers its node even with both flags 0. The addresses are kept because erase
      // needs one, and they must still name the same keys after the rotations.
      for (const u32 k : c.keys) nodes.push_back(l.insert(g, tree, Record(k, l), 0, 0));
      auto check = [&](Shape s) {
        const u32 root = Root(tree);
        if (s.root == 0) {
          EXPECT_EQ(root, 0u);
          return;
        }
        // An ASSERT inside a lambda leaves the lambda and not the test, so the removal below still
        // runs after a failed shape.
        ASSERT_NE(root, 0u);
        EXPECT_EQ(Key(root, l), s.root);
        EXPECT_EQ(Black(root, l), s.root_black);
        const u32 left = Left(root, l), right = Right(root, l);
        EXPECT_EQ(left ? Key(left, l) : 0u, s.left);
        if (left) {
          EXPECT_EQ(Black(left, l), s.left_black);
        }
        EXPECT_EQ(right ? Key(right, l) : 0u, s.right);
      };
      check(c.inserted);
      u32 removed = 0;
      for (size_t i = 0; i < c.keys.size(); ++i) {
        if (c.keys[i] == c.remove) removed = nodes[i];
      }
      // The fake keeps its calls across all cases and layouts, so the check is on the difference.
      const size_t frees = freed->calls().size();
      env.Call(l.erase, tree, removed);
      check(c.removed);
      EXPECT_EQ(g.Read<u32>(tree + 4), c.keys.size() - 1);
      // The +20 layout puts the node on the list of its own pool; the others hand it to the free
      // routine along with tree + 8.
      if (l.links == 20) {
        EXPECT_EQ(g.Read<u32>(tree + 12), removed) << "the node heads the free list";
      } else {
        ASSERT_EQ(freed->calls().size(), frees + 1);
        EXPECT_EQ(freed->calls().back().r[0], tree + 8);
        EXPECT_EQ(freed->calls().back().r[1], removed);
      }
    }
  }
}

TEST_F(OrderedTreesTest, APresentKeyChangesNoColourAndFollowsTheFlags) {
  struct Case {
    u8 overwrite, ret;
    bool gives_node, overwritten;
  };
  const Case cases[] = {{1, 0, true, true}, {1, 1, true, true}, {0, 1, true, false}, {0, 0, false, false}};
  for (const Layout& l : Layouts()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << l.name << " overwrite " << int(c.overwrite) << " return " << int(c.ret));
      const u32 tree = env.Alloc(48);
      std::vector<u32> nodes;
      for (const u32 k : {10u, 20u, 30u}) nodes.push_back(l.insert(g, tree, Record(k, l), 0, 0));
      std::vector<u32> words;
      // Each word holds parent and colour together, so the later comparison would also catch a
      // rotation.
      for (const u32 n : nodes) words.push_back(Word(n, l));
      // A word of the record beside the key shows an overwrite (the +4
      // layout's record is its key alone).
      const bool marked = l.record_size > 4;
      // The mark must miss the key: it is the record's last word when the key comes first, such as
      // offset 92 in the sorted tree, and word 0 when the key lies at 16.
      const u32 mark_at = l.key_at == 0 ? l.record_size - 4 : 0;
      const u32 record = Record(20, l);
      if (marked) g.Write<u32>(record + mark_at, 0xABCD1234);
      const u32 result = l.insert(g, tree, record, c.overwrite, c.ret);
      EXPECT_EQ(result, c.gives_node ? nodes[1] : 0u);
      if (marked) {
        EXPECT_EQ(g.Read<u32>(nodes[1] + mark_at) == 0xABCD1234, c.overwritten);
      }
      for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(Word(nodes[i], l), words[i]);
      EXPECT_EQ(g.Read<u32>(tree + 4), 3u);
    }
  }
}

TEST_F(OrderedTreesTest, FindOrInsertAloneReportsInsertionsAndBuildsARightChainFromAscendingKeys) {
  for (const auto& [name, address, key_at] : {std::tuple{"+16", AddressOf(routine::OrderedTree16FindOrInsert), 0u},
                                              std::tuple{"+20", AddressOf(routine::OrderedTree20FindOrInsert), 16u}}) {
    SCOPED_TRACE(name);
    const u32 links = key_at == 0 ? 16 : 20;
    const u32 tree = env.Alloc(48), inserted = env.Alloc(4);
    u32 previous = 0;
    for (u32 k = 1; k <= 8; ++k) {
      const u32 record = env.Alloc(32);
      g.Write<u32>(record + key_at, k);
      // 7 is neither answer, so reading 1 afterwards proves that the routine wrote the byte.
      g.Write<u8>(inserted, 7);
      const u32 node = env.Call<u32>(address, tree, record, 0u, 0u, inserted);
      ASSERT_NE(node, 0u);
      EXPECT_EQ(g.Read<u8>(inserted), 1);
      EXPECT_EQ(g.Read<u32>(node + links) & ~1u, previous);
      // This holds for the first node too: these routines leave even the root red, and no rotation
      // breaks the chain, so key 8 ends up seven links below key 1.
      EXPECT_EQ(g.Read<u32>(node + links) & 1u, 0u) << "a new node is red";
      if (previous != 0) {
        EXPECT_EQ(g.Read<u32>(previous + links + 8), node);
      }
      previous = node;
    }
    const u32 again = env.Alloc(32);
    g.Write<u32>(again + key_at, 3);
    // Zero here means that the key was present and no flag asked for its node. The failed
    // allocation below also answers 0, and the `inserted` byte tells the two apart.
    EXPECT_EQ(env.Call<u32>(address, tree, again, 0u, 0u, inserted), 0u);
    EXPECT_EQ(g.Read<u8>(inserted), 0);
    EXPECT_EQ(g.Read<u32>(tree + 4), 8u);

    // A node the maker cannot make is still counted, and nothing is linked.
    fail_alloc = true;
    const u32 lost = env.Alloc(32);
    g.Write<u32>(lost + key_at, 99);
    EXPECT_EQ(env.Call<u32>(address, tree, lost, 0u, 0u, inserted), 0u);
    EXPECT_EQ(g.Read<u8>(inserted), 1);
    EXPECT_EQ(g.Read<u32>(tree + 4), 9u);
    // 99 would have gone to the right of 8, the last node, so that link must still be empty.
    EXPECT_EQ(g.Read<u32>(previous + links + 8), 0u);
    // Cleared for the second layout, whose inserts need memory again.
    fail_alloc = false;
  }
}

TEST_F(OrderedTreesTest, TheTwentyByteLayoutTakesErasedNodesBack) {
  const Layout l = Layouts().back();
  const u32 tree = env.Alloc(48);
  const u32 a = l.insert(g, tree, Record(1, l), 0, 0);
  l.insert(g, tree, Record(2, l), 0, 0);
  EXPECT_EQ(g.Read<u32>(tree + 24), 2u);
  env.Call(l.erase, tree, a);
  EXPECT_EQ(g.Read<u32>(tree + 24), 1u);
  const u32 before = allocated;
  // Key 3 lands in the slot that held key 1: the pool hands out the head of its free list first,
  // so the address repeats and `allocated` stands still.
  EXPECT_EQ(l.insert(g, tree, Record(3, l), 0, 0), a);
  EXPECT_EQ(allocated, before);
  EXPECT_EQ(g.Read<u32>(tree + 12), 0u);
  EXPECT_EQ(Keys(tree, l), (std::vector<u32>{2, 3}));
}

// Kept apart from OrderedTreesTest, whose SetUp replaces the comparison under test with one that
// reads a single word.
class CompareTreeRecordTest : public GuestTest {};

TEST_F(CompareTreeRecordTest, RecordsOrderByTheirWordsInTurn) {
  struct Case {
    u32 a[4], b[4];
    int order;
  };
  const Case cases[] = {
      {{1, 2, 3, 4}, {1, 2, 3, 4}, 0},
      {{1, 2, 3, 4}, {1, 2, 3, 5}, -1},          // the last word decides when the rest are equal
      {{2, 0, 0, 0}, {1, 9, 9, 9}, 1},           // the first differing word decides
      {{0x80000000, 0, 0, 0}, {1, 0, 0, 0}, 1},  // unsigned: a negative float's bits order high
      {{0x00000000, 0, 0, 0}, {0x80000000, 0, 0, 0}, -1},  // zeros of either sign are apart
      {{0x7FC00000, 0, 0, 0}, {0x7FC00000, 0, 0, 0}, 0},   // a NaN equals its own bits
  };
  for (const Case& c : cases) {
    const u32 a = env.Alloc(16), b = env.Alloc(16);
    for (u32 k = 0; k < 4; ++k) {
      g.Write<u32>(a + 4 * k, c.a[k]);
      g.Write<u32>(b + 4 * k, c.b[k]);
    }
    const s32 ab = env.Call<s32>(AddressOf(guest::platform::routine::CompareTreeRecord), a, b);
    // Swapping the arguments must reverse the order, which a comparison that is wrong in one
    // direction would fail.
    const s32 ba = env.Call<s32>(AddressOf(guest::platform::routine::CompareTreeRecord), b, a);
    // Reduces the result to its sign, so the test does not depend on the size of the value
    // returned.
    EXPECT_EQ((ab > 0) - (ab < 0), c.order) << std::hex << c.a[0];
    EXPECT_EQ((ba > 0) - (ba < 0), -c.order);
  }
}

}  // namespace
}  // namespace corvale::guest::effects
