// The u32 set, u32 map and sorted tree inserts and the pooled trees' node
// makers and clears, over the shared rotations: against std::set and as
// drawn, with the callers' red-black fix-up written here; the u32 set's
// subtree copy.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/routines.h"
#include "guest/platform/typed_arrays.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"
#include "runtime/base/testing/test_support.h"

namespace corvale::guest::render {
namespace {

using testing::GuestTest;

// One insert kind: its routine, its links, where its key is, its payload
// size and its rotations.
struct Kind {
  const char* name;
  u32 insert;
  // Byte offset of three consecutive words in a node: the parent word, the left child and the
  // right child. The links follow the payload, so the insert kinds have the same number here and
  // in payload.
  u32 links;
  u32 payload;
  u32 rotate_left, rotate_right;
};

// The tests build a payload with Record, pass it to a guest insert, and run FixUp on each new
// node, since the insert itself only links the node in. Check then walks the result. Everything
// goes through a Kind, so the same test body runs over node layouts whose links and keys sit at
// different offsets.
class OrderedTreeInsertsTest : public GuestTest {
 protected:
  void SetUp() override {
    // Each heap gets an allocator of its own, so the counts in allocated show which heap an insert
    // drew from.
    for (const u32 heap : {guest::core::title::kTreeNodeHeap, guest::world::title::kVectorNodeHeapB}) {
      auto& alloc = env.AddFake("arena alloc").Does([this, heap](PPCContext& c, u8*) {
        // A refused allocation returns null and is not counted.
        if (fail_alloc) {
          c.r3.u64 = 0;
          return;
        }
        c.r3.u64 = env.Alloc(c.r4.u32, c.r5.u32 == 0 ? 4 : c.r5.u32);
        ++allocated[heap];
      });
      // The allocator is reached through a chain: the heap's word at +40 names the arena, the
      // arena's first word names a table, and the table's word at +16 is the routine to call. The
      // fake has to sit at the end of it.
      const u32 table = env.Alloc(32);
      g.Write<u32>(table + 16, alloc.address());
      const u32 arena = env.Alloc(16);
      g.Write<u32>(arena, table);
      g.Write<u32>(heap + 40, arena);
    }
    // The sorted tree orders its payloads by the word at +16 here.
    env.FakeAt(AddressOf(guest::platform::routine::SortedTreeCompare)).Does([](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 x = guest.Read<u32>(c.r3.u32 + 16), y = guest.Read<u32>(c.r4.u32 + 16);
      // The result is sign-extended to the full 64-bit register so that -1 reads as negative at
      // either width. The keys themselves compare as unsigned.
      c.r3.u64 = static_cast<u64>(static_cast<s64>(x < y ? -1 : x > y ? 1 : 0));
    });
  }

  static std::vector<Kind> Kinds() {
    using namespace guest::render::routine;
    // Other tests pick entries by index, so the order matters: 0 is the set, 1 and 2 are the maps.
    // The two map inserts share one pair of rotations.
    return {
        {"u32 set", AddressOf(OrderedTree4InsertUnbalanced), 4, 4, AddressOf(OrderedTree4RotateLeft), AddressOf(OrderedTree4RotateRight)},
        {"u32 map", AddressOf(OrderedTree16InsertUnbalanced), 16, 16, AddressOf(OrderedTree16RotateLeft), AddressOf(OrderedTree16RotateRight)},
        {"u32 map B", AddressOf(OrderedTree16InsertUnbalancedB), 16, 16, AddressOf(OrderedTree16RotateLeft), AddressOf(OrderedTree16RotateRight)},
        {"sorted tree", AddressOf(SortedTreeLocateOrLink), 96, 96, AddressOf(SortedTreeRotateLeft), AddressOf(SortedTreeRotateRight)},
    };
  }
  // A link offset of 96 identifies the sorted tree, whose key is the word that the faked compare
  // reads.
  static u32 KeyAt(const Kind& k) { return k.links == 96 ? 16 : 0; }
  // A payload word beside the key that an assignment copies.
  static u32 MarkAt(const Kind& k) { return k.links == 96 ? 76 : k.payload - 4; }

  u32 Record(const Kind& k, u32 key, u32 mark = 0) {
    const u32 r = env.Alloc(k.payload < 16 ? 16 : k.payload);
    g.Write<u32>(r + KeyAt(k), key);
    // For the set MarkAt gives 4 - 4 = 0, the key itself, so writing the mark there would destroy
    // the key.
    if (k.payload > 4) g.Write<u32>(r + MarkAt(k), mark);
    return r;
  }
  // With assign set, a present key has its payload overwritten; with ret set, its node is
  // returned. The guest byte at inserted receives 1 for a new node and 0 for a present key.
  u32 Insert(const Kind& k, u32 tree, u32 record, u8 assign, u8 ret) {
    return env.Call<u32>(k.insert, tree, record, assign, ret, inserted);
  }

  u32 Word(const Kind& k, u32 n) { return g.Read<u32>(n + k.links); }
  // Nodes are at least 4-byte aligned, which leaves the low bit of the parent word free for the
  // colour: 1 is black, 0 is red. A black child of a node at 0x1000 holds 0x1001, so the bit must
  // be masked off before the word is used as an address.
  u32 Parent(const Kind& k, u32 n) { return Word(k, n) & ~1u; }
  u32 Left(const Kind& k, u32 n) { return g.Read<u32>(n + k.links + 4); }
  u32 Right(const Kind& k, u32 n) { return g.Read<u32>(n + k.links + 8); }
  // Null counts as black, as the red-black rules want, and testing it first avoids reading links
  // near address 0.
  bool Red(const Kind& k, u32 n) { return n != 0 && (Word(k, n) & 1) == 0; }
  // Only the colour bit changes; the parent address is kept.
  void SetBlack(const Kind& k, u32 n, bool black) { g.Write<u32>(n + k.links, (Word(k, n) & ~1u) | (black ? 1 : 0)); }
  u32 Key(const Kind& k, u32 n) { return g.Read<u32>(n + KeyAt(k)); }

  // The callers' fix-up after an insert: recolouring and the rotations.
  void FixUp(const Kind& k, u32 tree, u32 x) {
    // The root test comes first because the root has no parent to inspect. A red parent cannot be
    // the root, which is left black after each fix-up, so the grandparent read next exists.
    while (x != g.Read<u32>(tree) && Red(k, Parent(k, x))) {
      const u32 p = Parent(k, x), gp = Parent(k, p);
      const bool left = Left(k, gp) == p;
      const u32 uncle = left ? Right(k, gp) : Left(k, gp);
      // A red uncle needs no rotation: the grandparent hands its black down to both children and
      // turns red itself, which may clash with its own parent, so the loop resumes two levels up.
      if (Red(k, uncle)) {
        SetBlack(k, p, true);
        SetBlack(k, uncle, true);
        SetBlack(k, gp, false);
        x = gp;
        continue;
      }
      // An inner child is first rotated to the outside. Inserting 3, 1, 2 makes 2 the right child
      // of 1: rotating left at 1 puts 2 above 1, and x becomes 1, the lower of the two. The old p
      // is then no longer the parent, which is why the parent is read again below.
      if (x == (left ? Right(k, p) : Left(k, p))) {
        x = p;
        env.Call(left ? k.rotate_left : k.rotate_right, tree, x);
      }
      // Colours are set before the rotation, while the parent links still lead to the right nodes.
      // The rotations do not exchange colours, so this step has to.
      SetBlack(k, Parent(k, x), true);
      SetBlack(k, Parent(k, Parent(k, x)), false);
      env.Call(left ? k.rotate_right : k.rotate_left, tree, Parent(k, Parent(k, x)));
    }
    // Covers the first node of a tree, which arrives red, and a recolouring that climbed to the
    // root.
    SetBlack(k, g.Read<u32>(tree), true);
  }

  // In-order keys, every child's parent word naming its parent; -1 black
  // height where the red-black rules fail.
  int Check(const Kind& k, u32 n, u32 parent, std::vector<u32>& keys) {
    // An empty subtree has black height 1, so a valid tree gives a positive result and even an
    // empty tree passes.
    if (n == 0) return 1;
    EXPECT_EQ(Parent(k, n), parent);
    // A red node with a red child ends the walk of this subtree, so keys is incomplete whenever -1
    // comes back.
    if (Red(k, n) && (Red(k, Left(k, n)) || Red(k, Right(k, n)))) return -1;
    const int a = Check(k, Left(k, n), n, keys);
    keys.push_back(Key(k, n));
    const int b = Check(k, Right(k, n), n, keys);
    if (a < 0 || b < 0 || a != b) return -1;
    // Only black nodes add to the height: for 2B(1R,3R) both children return 1 and the root
    // returns 2.
    return a + (Red(k, n) ? 0 : 1);
  }

  bool fail_alloc = false;
  // Successful allocations by heap address.
  std::map<u32, u32> allocated;
  u32 inserted = env.Alloc(4);
};

TEST_F(OrderedTreeInsertsTest, RandomKeysWithTheCallersFixUpKeepOrderAndTheRedBlackRules) {
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    const u32 tree = env.Alloc(16);
    // The seed is fixed and the generator is made anew for each kind, so every kind sees the same
    // key sequence.
    std::mt19937 rng(136);
    // Both halves of the unsigned range, and repeats.
    std::uniform_int_distribution<u32> pick(0, 3000);
    std::set<u32> expected;
    for (u32 i = 0; i < 4000; ++i) {
      // The largest key is 3000 * 0x155555 = 4194303000, just under 2^32, so the product does not
      // wrap and distinct picks stay distinct. Picks from 1537 up exceed 0x7FFFFFFF, where a
      // signed comparison would order them wrongly. 4000 draws from 3001 values must repeat some.
      const u32 key = pick(rng) * 0x155555u;
      const bool fresh = expected.insert(key).second;
      // Asking for the node back makes a present key return its existing node, so node is nonzero
      // for fresh and repeated keys alike.
      const u32 node = Insert(k, tree, Record(k, key), 0, 1);
      ASSERT_NE(node, 0u);
      EXPECT_EQ(Key(k, node), key);
      ASSERT_EQ(g.Read<u8>(inserted), fresh ? 1 : 0);
      // The fix-up assumes a newly linked red node; a repeated key has added nothing to repair.
      if (fresh) {
        EXPECT_TRUE(Red(k, node)) << "a new node is red";
        FixUp(k, tree, node);
      }
    }
    std::vector<u32> keys;
    EXPECT_GT(Check(k, g.Read<u32>(tree), 0, keys), 0);
    EXPECT_FALSE(Red(k, g.Read<u32>(tree)));
    EXPECT_EQ(keys, std::vector<u32>(expected.begin(), expected.end()));
    // The word after the root pointer is the node count, which repeats must not raise.
    EXPECT_EQ(g.Read<u32>(tree + 4), expected.size());
  }
}

TEST_F(OrderedTreeInsertsTest, APresentKeyFollowsTheFlagsAndAFailedNodeLeavesCountAndFlagAlone) {
  struct Case {
    u8 assign, ret;
    bool gives_node, assigned;
  };
  // Assigning returns the node whatever ret says; without assignment, ret alone decides between
  // the node and 0.
  const Case cases[] = {{0, 0, false, false}, {0, 1, true, false}, {1, 0, true, true}, {1, 1, true, true}};
  for (const Kind& k : Kinds()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << k.name << " assign " << int(c.assign) << " return " << int(c.ret));
      const u32 tree = env.Alloc(16);
      // 5, 3, 8: root 5 with 3 on the left and 8 on the right.
      std::vector<u32> nodes;
      // With both flags clear a new node is still returned. No fix-up runs here, so the tree keeps
      // the shape and red colour that the insert alone gives it.
      for (const u32 key : {5u, 3u, 8u}) nodes.push_back(Insert(k, tree, Record(k, key, 0x11), 0, 0));
      EXPECT_EQ(g.Read<u32>(tree), nodes[0]);
      EXPECT_EQ(Left(k, nodes[0]), nodes[1]);
      EXPECT_EQ(Right(k, nodes[0]), nodes[2]);
      EXPECT_EQ(Word(k, nodes[0]), 0u) << "the root is left red for the fix-up";
      const u32 words = Word(k, nodes[1]);
      // 7 is neither result, so the 0 expected below must have been written by the insert.
      g.Write<u8>(inserted, 7);
      EXPECT_EQ(Insert(k, tree, Record(k, 3, 0x22), c.assign, c.ret), c.gives_node ? nodes[1] : 0u);
      EXPECT_EQ(g.Read<u8>(inserted), 0);
      if (k.payload > 4) {
        EXPECT_EQ(g.Read<u32>(nodes[1] + MarkAt(k)), c.assigned ? 0x22u : 0x11u);
      }
      // Overwriting the payload must leave the parent word and its colour bit alone.
      EXPECT_EQ(Word(k, nodes[1]), words);
      EXPECT_EQ(g.Read<u32>(tree + 4), 3u);

      // Key 9 belongs to the right of 8, so after the failure that link has to be still null. The
      // flag already holds 0 from the insert before.
      fail_alloc = true;
      EXPECT_EQ(Insert(k, tree, Record(k, 9), c.assign, c.ret), 0u);
      EXPECT_EQ(g.Read<u8>(inserted), 0) << "the flag as it was";
      EXPECT_EQ(g.Read<u32>(tree + 4), 3u) << "the count as it was";
      EXPECT_EQ(Right(k, nodes[2]), 0u);
      // A failure on an empty tree takes a different route, through the root pointer, which must
      // stay null as well.
      const u32 empty = env.Alloc(16);
      EXPECT_EQ(Insert(k, empty, Record(k, 1), 0, 0), 0u);
      EXPECT_EQ(g.Read<u32>(empty), 0u);
      EXPECT_EQ(g.Read<u32>(empty + 4), 0u);
      EXPECT_EQ(g.Read<u8>(inserted), 0);
      // The next case builds a fresh tree and needs its allocations to succeed.
      fail_alloc = false;
    }
  }
}

TEST_F(OrderedTreeInsertsTest, EachKindTakesItsNodesFromItsOwnAllocator) {
  struct Row {
    u32 insert_at;
    u32 heap;
    u32 size, alignment;
  };
  using namespace guest::render::routine;
  const Row rows[] = {{0, guest::world::title::kVectorNodeHeapB, 16, 4},
                      {1, guest::core::title::kTreeNodeHeap, 28, 4},
                      {2, guest::world::title::kVectorNodeHeapB, 28, 4}};
  for (const Row& r : rows) {
    const Kind k = Kinds()[r.insert_at];
    SCOPED_TRACE(k.name);
    // Emptied for each row, so that exactly one entry afterwards proves that no other heap was
    // used.
    allocated.clear();
    const u32 tree = env.Alloc(16);
    const u32 node = Insert(k, tree, Record(k, 42, 0x77), 0, 0);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(allocated[r.heap], 1u);
    EXPECT_EQ(allocated.size(), 1u);
    EXPECT_EQ(Key(k, node), 42u);
    if (k.payload > 4) {
      EXPECT_EQ(g.Read<u32>(node + 12), 0x77u);
    }
    // All three link words zero means no parent, no children and the colour red.
    for (u32 w = 0; w < 3; ++w) EXPECT_EQ(g.Read<u32>(node + k.links + 4 * w), 0u);
  }
}

// Each layout's links offset and its two rotations.
struct RotationLayout {
  u32 links;
  u32 left, right;
};
std::vector<RotationLayout> RotationLayouts() {
  using namespace guest::render::routine;
  // Includes the layout with links at +20, which has no entry in Kinds; its nodes come from a
  // pooled maker tested further down.
  return {{4, AddressOf(OrderedTree4RotateLeft), AddressOf(OrderedTree4RotateRight)},
          {16, AddressOf(OrderedTree16RotateLeft), AddressOf(OrderedTree16RotateRight)},
          {20, AddressOf(OrderedTree20RotateLeft), AddressOf(OrderedTree20RotateRight)},
          {96, AddressOf(SortedTreeRotateLeft), AddressOf(SortedTreeRotateRight)}};
}

TEST_F(OrderedTreeInsertsTest, RotationsAtEachLinkOffsetKeepTheOrderAndRelinkParents) {
  // Every layout's rotations colour a new root black and keep every other
  // colour.
  for (const RotationLayout& r : RotationLayouts()) {
    SCOPED_TRACE(r.links);
    // Only the link offset and rotations matter here; the Kind exists so that the reading helpers
    // can be reused.
    const Kind k{"", 0, r.links, 0, r.left, r.right};
    auto node = [&](u32 key) {
      // 112 bytes hold the largest layout, whose links end at 96 + 12 = 108.
      const u32 n = env.Alloc(112);
      g.Write<u32>(n + KeyAt(k), key);
      return n;
    };
    auto link = [&](u32 parent, u32 child, bool left) {
      g.Write<u32>(parent + r.links + (left ? 4 : 8), child);
      // The child's colour bit survives linking, so c can be made black before it has a parent.
      g.Write<u32>(child + r.links, parent | (Word(k, child) & 1));
    };
    // x(2) with a(1) left and y(4) right; y has b(3) left and c(5) right;
    // x hangs right of top(0). Every node red except c.
    const u32 tree = env.Alloc(16), top = node(0), x = node(2), a = node(1), y = node(4), b = node(3), c = node(5);
    g.Write<u32>(tree, top);
    g.Write<u32>(c + r.links, 1);
    link(top, x, false);
    link(x, a, true);
    link(x, y, false);
    link(y, b, true);
    link(y, c, false);
    // y rises into x's place and x becomes its left child. b, whose key 3 lies between 2 and 4, is
    // the one subtree that changes parent sides, moving from y's left to x's right, which keeps
    // the order.
    env.Call(r.left, tree, x);
    EXPECT_EQ(Right(k, top), y);
    EXPECT_EQ(Word(k, y), top) << "y takes x's place, red";
    EXPECT_EQ(Left(k, y), x);
    EXPECT_EQ(Right(k, y), c);
    EXPECT_EQ(Word(k, x), y);
    EXPECT_EQ(Left(k, x), a);
    EXPECT_EQ(Right(k, x), b);
    EXPECT_EQ(Word(k, b), x);
    EXPECT_EQ(Word(k, c), y | 1u);
    // The opposite rotation at y undoes the first one, down to the parent words.
    env.Call(r.right, tree, y);
    EXPECT_EQ(Right(k, top), x);
    EXPECT_EQ(Right(k, x), y);
    EXPECT_EQ(Left(k, y), b);
    EXPECT_EQ(Word(k, b), y);
    EXPECT_EQ(Word(k, y), x);
    // At the root: the former right child is the root with no parent.
    env.Call(r.left, tree, top);
    EXPECT_EQ(g.Read<u32>(tree), x);
    EXPECT_EQ(Word(k, x), 1u) << "the new root, black with no parent";
    // x was the right child of top, so top goes to its left and the key order 0, 2 holds.
    EXPECT_EQ(Left(k, x), top);
    EXPECT_EQ(Word(k, top), x);
  }
}

TEST_F(OrderedTreeInsertsTest, RotationsColourOnlyANewRootBlackWhereverTheNodeHangs) {
  const std::vector<RotationLayout> layouts = RotationLayouts();
  // The rotated node x, the child y that it lifts and y's inner child b,
  // each red or black; x is the root or hangs left or right of a black node.
  enum Place { kRoot, kLeftOfTop, kRightOfTop };
  struct Case {
    Place place;
    bool x_black, y_black, b_black;
  };
  // At the root the lifted node is tried both red and black, since it must end up black either
  // way; under a parent both colours are tried too, since there it must keep its own.
  const Case cases[] = {{kRoot, false, false, false},      {kRoot, true, false, true},
                        {kRoot, false, true, false},       {kRoot, true, true, true},
                        {kLeftOfTop, false, false, true},  {kLeftOfTop, true, true, false},
                        {kRightOfTop, true, false, false}, {kRightOfTop, false, true, true}};
  for (const RotationLayout& l : layouts) {
    for (const bool rotate_left : {true, false}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "links +" << l.links << (rotate_left ? " left" : " right") << " place " << c.place
                                          << " x/y/b black " << c.x_black << c.y_black << c.b_black);
        const Kind k{"", 0, l.links, 0, l.left, l.right};
        // `outer` is the side y hangs on (right for a left rotation).
        const u32 outer = rotate_left ? 8 : 4, inner = 12 - outer;
        auto child = [&](u32 n, u32 side) { return g.Read<u32>(n + l.links + side); };
        // Writes both directions of a link, and the colour with the child's parent word.
        auto link = [&](u32 parent, u32 n, u32 side, bool black) {
          g.Write<u32>(parent + l.links + side, n);
          g.Write<u32>(n + l.links, parent | (black ? 1 : 0));
        };
        const u32 tree = env.Alloc(16), top = env.Alloc(112), x = env.Alloc(112), a = env.Alloc(112), y = env.Alloc(112),
                  b = env.Alloc(112), cc = env.Alloc(112);
        // As the root, x has no parent address, so its parent word is the colour bit alone.
        if (c.place == kRoot) {
          g.Write<u32>(tree, x);
          g.Write<u32>(x + l.links, c.x_black ? 1 : 0);
        } else {
          g.Write<u32>(tree, top);
          g.Write<u32>(top + l.links, 1);
          link(top, x, c.place == kLeftOfTop ? 4 : 8, c.x_black);
        }
        link(x, a, inner, false);
        link(x, y, outer, c.y_black);
        link(y, b, inner, c.b_black);
        link(y, cc, outer, true);

        // A rotation runs at x and lifts the child on the outer side. The inner child b changes
        // owner from y to x, while a and cc stay where they were.
        env.Call(rotate_left ? l.left : l.right, tree, x);
        if (c.place == kRoot) {
          EXPECT_EQ(g.Read<u32>(tree), y);
          EXPECT_EQ(Word(k, y), 1u) << "the new root: no parent, black";
        } else {
          EXPECT_EQ(g.Read<u32>(tree), top);
          EXPECT_EQ(Word(k, top), 1u);
          EXPECT_EQ(child(top, c.place == kLeftOfTop ? 4 : 8), y);
          // The other side of top must stay empty: the rotation has to replace the link that led
          // to x and not assume a side.
          EXPECT_EQ(child(top, c.place == kLeftOfTop ? 8 : 4), 0u);
          EXPECT_EQ(Word(k, y), top | (c.y_black ? 1u : 0u)) << "y keeps its colour below a parent";
        }
        EXPECT_EQ(child(y, inner), x);
        EXPECT_EQ(child(y, outer), cc);
        // x keeps its colour even when y becomes the root, so the recolouring around a rotation is
        // left to the caller.
        EXPECT_EQ(Word(k, x), y | (c.x_black ? 1u : 0u));
        EXPECT_EQ(child(x, inner), a);
        EXPECT_EQ(child(x, outer), b);
        EXPECT_EQ(Word(k, a), x);
        EXPECT_EQ(Word(k, b), x | (c.b_black ? 1u : 0u));
        EXPECT_EQ(Word(k, cc), y | 1u);
      }
    }
  }
}

TEST_F(OrderedTreeInsertsTest, InsertsWithTheCallersFixUpRotateAndColourAsDrawn) {
  // The tree after each insert: a node's key, B or R, then (left,right) when
  // it has a child ("." for none).
  struct Case {
    const char* name;
    std::vector<u32> keys;
    std::vector<std::string> shapes;
  };
  // In the ascending case, 4 finds a red uncle, so 1 and 3 turn black and 2 is blackened again as
  // the root. Inserting 8 under 7 recolours 5, 7 and 6, which leaves red 6 below red 4 with the
  // black uncle 1; a left rotation at 2 then makes 4 the root.
  const Case cases[] = {
      {"ascending",
       {1, 2, 3, 4, 5, 6, 7, 8},
       {"1B", "1B(.,2R)", "2B(1R,3R)", "2B(1B,3B(.,4R))", "2B(1B,4B(3R,5R))", "2B(1B,4R(3B,5B(.,6R)))", "2B(1B,4R(3B,6B(5R,7R)))",
        "4B(2R(1B,3B),6R(5B,7B(.,8R)))"}},
      {"descending",
       {8, 7, 6, 5, 4, 3, 2, 1},
       {"8B", "8B(7R,.)", "7B(6R,8R)", "7B(6B(5R,.),8B)", "7B(5B(4R,6R),8B)", "7B(5R(4B(3R,.),6B),8B)", "7B(5R(3B(2R,4R),6B),8B)",
        "5B(3R(2B(1R,.),4B),7R(6B,8B))"}},
      {"left then right", {3, 1, 2}, {"3B", "3B(1R,.)", "2B(1R,3R)"}},
      {"right then left", {1, 3, 2}, {"1B", "1B(.,3R)", "2B(1R,3R)"}},
      {"a present key changes nothing", {2, 1, 2, 3, 1}, {"2B", "2B(1R,.)", "2B(1R,.)", "2B(1R,3R)", "2B(1R,3R)"}},
  };
  // A std::function is used because the lambda calls itself by name.
  std::function<std::string(const Kind&, u32)> draw = [&](const Kind& k, u32 n) -> std::string {
    if (n == 0) return ".";
    std::string text = std::to_string(Key(k, n)) + (Red(k, n) ? "R" : "B");
    if (Left(k, n) != 0 || Right(k, n) != 0) text += "(" + draw(k, Left(k, n)) + "," + draw(k, Right(k, n)) + ")";
    return text;
  };
  for (const Kind& k : Kinds()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << k.name << ", " << c.name);
      const u32 tree = env.Alloc(16);
      std::set<u32> present;
      for (size_t i = 0; i < c.keys.size(); ++i) {
        // A repeated key is not fixed up, yet the tree is drawn after it too, which shows that
        // nothing moved.
        const bool fresh = present.insert(c.keys[i]).second;
        const u32 node = Insert(k, tree, Record(k, c.keys[i]), 0, 1);
        ASSERT_NE(node, 0u);
        EXPECT_EQ(Key(k, node), c.keys[i]);
        ASSERT_EQ(g.Read<u8>(inserted), fresh ? 1 : 0);
        if (fresh) FixUp(k, tree, node);
        EXPECT_EQ(draw(k, g.Read<u32>(tree)), c.shapes[i]) << "after inserting " << c.keys[i];
        std::vector<u32> keys;
        EXPECT_GT(Check(k, g.Read<u32>(tree), 0, keys), 0);
        EXPECT_EQ(g.Read<u32>(tree + 4), present.size());
      }
    }
  }
}

TEST_F(OrderedTreeInsertsTest, PooledNodeMakersTakeSlotsFromTheirTreesPoolUntilItIsSpent) {
  using namespace guest::render::routine;
  struct Row {
    const char* name;
    u32 maker;
    u32 pool_at;
    u32 payload;
  };
  const Row rows[] = {{"vector payload", AddressOf(OrderedTreeMakeNode16), 16, 16},
                      {"five words", AddressOf(OrderedTreeMakeNode20), 8, 20}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const u32 tree = env.Alloc(40), slots = env.Alloc(64);
    // The filler is nonzero, so link words that read 0 later must have been cleared by the maker.
    for (u32 i = 0; i < 64; i += 4) g.Write<u32>(slots + i, 0xEEEEEEEE);
    g.At<platform::FixedPool32>(tree + r.pool_at) = {slots, 0, 2, 0, 0};
    // The pool starts with two unused 32-byte slots and an empty free list. The larger node just
    // fits: 20 bytes of payload and 12 of links.
    const u32 payload = env.Alloc(32);
    for (u32 i = 0; i < r.payload; i += 4) g.Write<u32>(payload + i, 0x100 + i);
    EXPECT_EQ(env.Call<u32>(r.maker, tree, payload), slots);
    EXPECT_EQ(env.Call<u32>(r.maker, tree, payload), slots + 32);
    for (u32 i = 0; i < r.payload; i += 4) EXPECT_EQ(g.Read<u32>(slots + 32 + i), 0x100 + i);
    for (u32 w = 0; w < 3; ++w) EXPECT_EQ(g.Read<u32>(slots + 32 + r.payload + 4 * w), 0u);
    EXPECT_EQ(env.Call<u32>(r.maker, tree, payload), 0u) << "spent, nothing freed";
    EXPECT_EQ(g.At<platform::FixedPool32>(tree + r.pool_at).live, 2u);
    // A freed slot comes back first.
    g.Write<u32>(slots, 0);
    // A free slot's first word is the address of the next one, so the zero written above ends the
    // list after this slot. The slot is put back by hand without lowering live, which is why the
    // count reaches 3 below with a capacity of 2.
    g.At<platform::FixedPool32>(tree + r.pool_at).free_head = slots;
    EXPECT_EQ(env.Call<u32>(r.maker, tree, payload), slots);
    EXPECT_EQ(g.At<platform::FixedPool32>(tree + r.pool_at).live, 3u);
  }
}

// ---------------------------------------------------------------------------
// Pooled trees' clears

struct PooledLayout {
  const char* name;
  // links is an offset in a node, while pool_at is where the pool sits inside the tree itself.
  u32 links, pool_at;
  u32 maker, clear;
};
std::vector<PooledLayout> PooledLayouts() {
  using namespace guest::render::routine;
  return {{"vector payload", 16, 16, AddressOf(OrderedTreeMakeNode16), AddressOf(OrderedTree16Clear)},
          {"five words", 20, 8, AddressOf(OrderedTreeMakeNode20), AddressOf(OrderedTree20Clear)}};
}

TEST_F(OrderedTreeInsertsTest, ClearsGiveEveryNodeBackToThePoolInPostOrder) {
  struct Case {
    const char* name;
    std::vector<u32> keys;  // linked in this order, unbalanced: smaller keys left
    std::vector<u32> post_order;
  };
  // The shapes make the walk turn in different ways: chains on either side, and a right child
  // whose own left subtree has to be freed before it. In the last case 2, 3 and 4 form a chain to
  // the right below the left child of 5, so 4 goes first and 5 last.
  const Case cases[] = {
      {"empty", {}, {}},
      {"one node", {7}, {7}},
      {"full", {4, 2, 6, 1, 3, 5, 7}, {1, 3, 2, 5, 7, 6, 4}},
      {"left chain", {3, 2, 1}, {1, 2, 3}},
      {"right chain", {1, 2, 3}, {3, 2, 1}},
      {"a right child with a left child", {1, 3, 2}, {2, 3, 1}},
      {"right steps below a left child", {5, 2, 8, 3, 9, 4}, {4, 3, 2, 9, 8, 5}},
  };
  for (const PooledLayout& l : PooledLayouts()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << l.name << ", " << c.name);
      const u32 n = static_cast<u32>(c.keys.size());
      const u32 tree = env.Alloc(48), slots = env.Alloc(32 * (n + 1)), payload = env.Alloc(32);
      std::memset(g.Host(tree), 0, 48);
      // The pool holds one slot more than the tree; that one was taken and
      // given back first, so the freed nodes go onto a free list of one.
      g.At<platform::FixedPool32>(tree + l.pool_at) = {slots, 0, n + 1, 0, 0};
      // Returns a reference into guest memory, so each use sees the pool as the guest routines
      // left it.
      auto pool = [&]() -> platform::FixedPool32& { return g.At<platform::FixedPool32>(tree + l.pool_at); };
      auto make = [&] { return env.Call<u32>(l.maker, tree, payload); };
      const u32 spare = make();
      ASSERT_EQ(spare, slots);
      // Giving the slot back by hand takes three steps: end its list, make it the head, and reset
      // live. used stays at 1, but the free slot would be handed out first.
      g.Write<u32>(spare, 0);
      pool().free_head = spare;
      pool().live = 0;
      // The nodes all carry the same payload, so keys are tracked by node address. The map is kept
      // after the clear to name the freed slots.
      std::map<u32, u32> key_of;
      for (const u32 key : c.keys) {
        const u32 node = make();
        ASSERT_NE(node, 0u);
        key_of[node] = key;
        // at is the address of the link to fill in. It starts at the tree, whose first word is the
        // root pointer, so the first node needs no special case.
        u32 parent = 0, at = tree;
        for (u32 next = g.Read<u32>(tree); next != 0; next = g.Read<u32>(at)) {
          parent = next;
          at = next + l.links + (key < key_of[next] ? 4 : 8);
        }
        g.Write<u32>(at, node);
        // A bare parent address leaves the colour bit 0; the clear is tried on trees that follow
        // no colour rules.
        g.Write<u32>(node + l.links, parent);
      }
      g.Write<u32>(tree + 4, n);
      ASSERT_EQ(pool().used, n + 1);
      ASSERT_EQ(pool().live, n);

      env.Call(l.clear, tree);
      EXPECT_EQ(g.Read<u32>(tree), 0u);
      EXPECT_EQ(g.Read<u32>(tree + 4), 0u);
      EXPECT_EQ(pool().base, slots);
      EXPECT_EQ(pool().capacity, n + 1);
      EXPECT_EQ(pool().used, n + 1) << "the slots handed out stay handed out";
      EXPECT_EQ(pool().live, 0u);
      // The free list from its head: the nodes in the reverse of the order
      // they were freed, then the slot that was free before.
      std::vector<u32> freed;
      u32 at = pool().free_head;
      // The bound of n steps ends the walk even if the list were to loop. For the full tree the
      // head is 4, then 6, 7, 5, 2, 3, 1 and at last the spare slot; reversed, that is the order
      // of freeing.
      for (u32 i = 0; i < n && at != spare; ++i, at = g.Read<u32>(at)) freed.push_back(key_of[at]);
      EXPECT_EQ(at, spare);
      EXPECT_EQ(g.Read<u32>(spare), 0u);
      EXPECT_EQ(std::vector<u32>(freed.rbegin(), freed.rend()), c.post_order);

      // The array is spent: the node makers take the freed slots back, the
      // last freed first, and then fail with the live count unchanged.
      std::vector<u32> reused;
      for (u32 i = 0; i < n; ++i) reused.push_back(key_of[make()]);
      EXPECT_EQ(std::vector<u32>(reused.rbegin(), reused.rend()), c.post_order);
      // The spare was at the tail of the free list, so it comes out last.
      EXPECT_EQ(make(), spare);
      EXPECT_EQ(pool().live, n + 1);
      EXPECT_EQ(make(), 0u);
      EXPECT_EQ(pool().live, n + 1);
    }
  }
}

// ---------------------------------------------------------------------------
// Subtree copy

TEST_F(OrderedTreeInsertsTest, SetSubtreeCopiesKeepValuesColoursAndParentLinks) {
  const Kind k = Kinds()[0];
  const u32 tree = env.Alloc(16);
  std::mt19937 rng(7);
  for (u32 i = 0; i < 300; ++i) {
    // Both flags are clear, so a repeated random key returns 0 and the fix-up is skipped for it.
    const u32 node = Insert(k, tree, Record(k, rng()), 0, 0);
    if (node != 0) FixUp(k, tree, node);
  }
  const u32 owner = env.Alloc(16);
  // Despite its name, the routine copies a whole subtree of the set: it takes an owner and the
  // root to copy, and returns the root of the copy.
  const u32 copy = env.Call<u32>(AddressOf(guest::render::routine::CloneLinkedList), owner, g.Read<u32>(tree));
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(Parent(k, copy), 0u);
  // Walks both trees in step. ASSERT_EQ leaves only the current call, which is enough to avoid
  // going on into a missing node.
  std::function<void(u32, u32)> same = [&](u32 a, u32 b) {
    ASSERT_EQ(a == 0, b == 0);
    if (a == 0) return;
    EXPECT_NE(a, b);
    EXPECT_EQ(Key(k, a), Key(k, b));
    // Only the colour bits can be compared, since the parent addresses differ between the two
    // trees.
    EXPECT_EQ(Word(k, a) & 1, Word(k, b) & 1);
    for (const u32 child : {Left(k, b), Right(k, b)}) {
      if (child != 0) {
        EXPECT_EQ(Parent(k, child), b);
      }
    }
    same(Left(k, a), Left(k, b));
    same(Right(k, a), Right(k, b));
  };
  same(g.Read<u32>(tree), copy);

  // Out of memory: no copy.
  fail_alloc = true;
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::render::routine::CloneLinkedList), owner, g.Read<u32>(tree)), 0u);
  fail_alloc = false;

  // A child that links back to its ancestor: the copy ends.
  const u32 loop = Insert(k, env.Alloc(16), Record(k, 1), 0, 0);
  // The set's left link lies at 4 + 4 = 8, so the node becomes its own left child and a plain
  // descent would not end. The copy must stop by itself, still return a node, and log one warning.
  g.Write<u32>(loop + 8, loop);
  qel::testing::LogCapture log;
  EXPECT_NE(env.Call<u32>(AddressOf(guest::render::routine::CloneLinkedList), owner, loop), 0u);
  EXPECT_EQ(log.Count(qel::log::kWarning, {"u32 set", "deeper"}), 1);
}

}  // namespace
}  // namespace corvale::guest::render
