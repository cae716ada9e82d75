// Region trees and bounds trees against a brute-force walk of the same host
// tree, a region's point test and member release, and trees whose links loop,
// run deeper than the walk's stack or name children and handles past their
// arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "runtime/base/testing/test_support.h"

namespace corvale::guest::render {
namespace {

using testing::GuestTest;

// Closed bounds: Holds counts a point on a face as inside. min must not exceed max on any axis,
// since an inverted box holds no point.
struct Box {
  float min[3], max[3];
};

// A host tree: inner nodes have children `child` and `child + 1`; leaves a
// range of handles.
struct HostNode {
  // Chooses how the second halfword of the guest node is read: Tree writes 0x8000 | child when set
  // and the handle count otherwise, so an inner node's count never reaches the guest.
  bool inner = false;
  u32 child = 0;
  u32 first = 0, count = 0;
  Box box{};
};

// The helpers lay the guest structures out by hand and return guest addresses, so the tests can
// damage single words afterwards. The offsets written here must match what the tested routines
// read.
class RegionQueriesTest : public GuestTest {
 protected:
  void SetUp() override {
    // The plane-tree test answers from the word its tree points at.
    env.FakeAt(AddressOf(guest::render::routine::BspTreeContainsPoint)).Does([](PPCContext& c, u8* b) {
      c.r3.u64 = Guest(c, b).Read<u32>(c.r3.u32);
    });
  }

  // Returns the address of the first element, with the count in the word just before it. For count
  // 2 and stride 48 it allocates 96 + 64 + 16 = 176 bytes: 16 ahead for the count, 96 of elements
  // and 64 beyond them, enough for one more node or sixteen more handles.
  u32 Counted(u32 count, u32 stride) {
    // Room past the data for what damaged trees name there.
    const u32 data = env.Alloc(stride * count + 64 + 16) + 16;
    g.Write<u32>(data - 4, count);
    return data;
  }
  void PutBox(u32 at, const Box& b) {
    for (u32 k = 0; k < 3; ++k) {
      g.Write<float>(at + 4 * k, b.min[k]);
      g.Write<float>(at + 16 + 4 * k, b.max[k]);
    }
    // The w bounds are inverted, so a routine that compared w as well would reject every point.
    g.Write<float>(at + 12, 1e30f);  // w lanes take no part
    g.Write<float>(at + 28, -1e30f);
  }
  // A registered object with its own handle and a box at +176.
  u32 Region(u32 slot, const Box& box, bool holds) {
    const u32 region = env.Alloc(272);
    // The slot indexes the handle table and the object repeats the whole handle at +68. A handle
    // whose upper half differs from that word is dead: for slot 2, 0x00010002 is live and
    // 0x00020002 is not.
    const u32 handle = 0x00010000u | slot;
    g.Write<u32>(guest::core::title::kHandleTable + 4 * slot, region);
    g.Write<u32>(region + 68, handle);
    PutBox(region + 176, box);
    const u32 plane_tree = env.Alloc(16);
    g.Write<u32>(plane_tree, holds ? 1 : 0);
    g.Write<u32>(region + 212, plane_tree);
    return region;
  }
  // The guest tree is two words, the node array and the handle array. An empty vector becomes a
  // null pointer rather than an array of count 0, which is what the no-nodes and no-handles cases
  // pass.
  u32 Tree(const std::vector<HostNode>& nodes, const std::vector<u32>& handles) {
    const u32 tree = env.Alloc(8);
    const u32 node_array = nodes.empty() ? 0 : Counted(static_cast<u32>(nodes.size()), 48);
    for (u32 i = 0; i < nodes.size(); ++i) {
      const HostNode& n = nodes[i];
      const u32 at = node_array + 48 * i;
      g.Write<u16>(at, static_cast<u16>(n.first));
      // One halfword serves both node kinds. An inner node with child 1 is stored as 0x8001, a
      // leaf of 3 handles as 3. Child indices and counts must stay below 0x8000, or they would run
      // into the flag bit.
      g.Write<u16>(at + 2, static_cast<u16>(n.inner ? 0x8000 | n.child : n.count));
      // The box address, node + 16, is also the key under which BoundsTreeQueryTest looks up a
      // node's plane code.
      PutBox(at + 16, n.box);
    }
    const u32 handle_array = handles.empty() ? 0 : Counted(static_cast<u32>(handles.size()), 4);
    for (u32 i = 0; i < handles.size(); ++i) g.Write<u32>(handle_array + 4 * i, handles[i]);
    g.Write<u32>(tree, node_array);
    g.Write<u32>(tree + 4, handle_array);
    return tree;
  }
  u32 Point(float x, float y, float z, float w = 0.0f) {
    const u32 p = env.Alloc(16);
    g.Write<float>(p, x);
    g.Write<float>(p + 4, y);
    g.Write<float>(p + 8, z);
    g.Write<float>(p + 12, w);
    return p;
  }
};

// A NaN coordinate fails both comparisons, so no box holds it.
bool Holds(const Box& b, const float p[3]) {
  for (u32 k = 0; k < 3; ++k) {
    if (!(b.min[k] <= p[k] && p[k] <= b.max[k])) return false;
  }
  return true;
}

// A random box hierarchy over `leaves` leaves of 0-3 handles each; node boxes
// are the unions of their children's (a leaf's is its regions' union,
// widened a little).
struct RandomTree {
  std::vector<HostNode> nodes;
  std::vector<u32> handles;
  std::vector<Box> handle_boxes;  // per handle index
};

// leaves must be at least 1 and the result has 2 * leaves - 1 nodes, so 40 leaves give 79. largest
// bounds the side length of a region's box and must be at least 1, the lower end of the size
// range.
RandomTree MakeRandomTree(std::mt19937& rng, u32 leaves, float largest = 30.0f) {
  RandomTree t;
  std::uniform_real_distribution<float> coord(-50.0f, 50.0f), size(1.0f, largest);
  std::uniform_int_distribution<u32> per_leaf(0, 3);
  // Breadth-first: node 0 the root; inner nodes take two consecutive slots.
  struct Pending {
    u32 index, leaves;
  };
  t.nodes.resize(1);
  std::vector<Pending> work{{0, leaves}};
  for (size_t w = 0; w < work.size(); ++w) {
    // A copy, because the push_back calls below may move the vector's storage.
    const Pending p = work[w];
    if (p.leaves > 1) {
      const u32 c = static_cast<u32>(t.nodes.size());
      t.nodes.resize(c + 2);
      t.nodes[p.index].inner = true;
      t.nodes[p.index].child = c;
      // Both halves get at least one leaf, so the splitting ends: 5 leaves may become 2 and 3, and
      // a share of 1 becomes a leaf node.
      const u32 left = std::uniform_int_distribution<u32>(1, p.leaves - 1)(rng);
      work.push_back({c, left});
      work.push_back({c + 1, p.leaves - left});
      continue;
    }
    HostNode& n = t.nodes[p.index];
    n.first = static_cast<u32>(t.handles.size());
    n.count = per_leaf(rng);
    for (u32 i = 0; i < n.count; ++i) {
      Box b;
      for (u32 k = 0; k < 3; ++k) {
        b.min[k] = coord(rng);
        b.max[k] = b.min[k] + size(rng);
      }
      t.handles.push_back(0);
      t.handle_boxes.push_back(b);
    }
  }
  // Boxes bottom-up (children lie after their parents).
  for (u32 i = static_cast<u32>(t.nodes.size()); i-- > 0;) {
    HostNode& n = t.nodes[i];
    // The inverted start lets the first merge replace it; with the sizes used here the region
    // coordinates stay within -50 to 120, well inside 1e9.
    Box b{{1e9f, 1e9f, 1e9f}, {-1e9f, -1e9f, -1e9f}};
    auto merge = [&](const Box& o) {
      for (u32 k = 0; k < 3; ++k) {
        b.min[k] = std::min(b.min[k], o.min[k]);
        b.max[k] = std::max(b.max[k], o.max[k]);
      }
    };
    if (n.inner) {
      merge(t.nodes[n.child].box);
      merge(t.nodes[n.child + 1].box);
    } else {
      for (u32 k = 0; k < n.count; ++k) merge(t.handle_boxes[n.first + k]);
      // A leaf without handles would otherwise keep the inverted start, which no point enters. The
      // unit box lets the walks reach such a leaf too.
      if (n.count == 0) b = Box{{0, 0, 0}, {1, 1, 1}};
    }
    n.box = b;
  }
  return t;
}

// Leaf handle indices in the walk's order: the second child before the first,
// entering only nodes that `enter` accepts.
template <class Enter>
void HostOrder(const std::vector<HostNode>& nodes, u32 i, Enter&& enter, std::vector<std::pair<u32, u32>>& out) {
  if (!enter(i)) return;
  const HostNode& n = nodes[i];
  if (n.inner) {
    HostOrder(nodes, n.child + 1, enter, out);
    HostOrder(nodes, n.child, enter, out);
    return;
  }
  for (u32 k = 0; k < n.count; ++k) out.push_back({i, n.first + k});
}

TEST_F(RegionQueriesTest, ARegionHoldsAPointInsideItsBoxAndItsPlaneTree) {
  // Also passed as w of each point below, so a routine that compared w would fail the cases
  // expected to hold.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Box box{{-1, -2, -3}, {1, 2, 3}};
  struct Case {
    const char* name;
    float x, y, z;
    bool plane_tree, holds, inside;
  } cases[] = {
      {"inside", 0, 0, 0, true, true, true},
      {"on the minimum faces", -1, -2, -3, true, true, true},
      {"on the maximum faces", 1, 2, 3, true, true, true},
      {"past x", 1.0001f, 0, 0, true, true, false},
      {"below y", 0, -2.0001f, 0, true, true, false},
      {"past z", 0, 0, 3.0001f, true, true, false},
      {"a NaN lane", 0, nan, 0, true, true, false},
      {"outside the plane tree", 0, 0, 0, true, false, false},
      {"no plane tree", 0, 0, 0, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 region = Region(7, box, c.holds);
    if (!c.plane_tree) g.Write<u32>(region + 212, 0);
    const u32 result = env.Alloc(4);
    // A point outside must be answered with a written zero, not by leaving the result word alone.
    g.Write<u32>(result, 0xDEADBEEF);
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::render::routine::BoundedRegionHandleIfContains), result, region, Point(c.x, c.y, c.z, nan)), result);
    EXPECT_EQ(g.Read<u32>(result), c.inside ? 0x00010007u : 0u);
  }
}

TEST_F(RegionQueriesTest, RandomRegionTreesAnswerTheFirstRegionOfTheWalkThatHoldsThePoint) {
  // The seed fixes the engine's numbers, but the standard leaves the distributions' algorithms
  // open, so another library may build other trees.
  std::mt19937 rng(136);
  // Counts the points where more than one region answers. With one holder or none the order of the
  // walk would not show, so the test asks for at least 100 of its 480 points.
  u32 crowded = 0;
  for (u32 round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    RandomTree t = MakeRandomTree(rng, 40, 70.0f);
    std::vector<bool> holds(t.handles.size()), live(t.handles.size());
    for (u32 i = 0; i < t.handles.size(); ++i) {
      holds[i] = rng() % 4 != 0;
      // One handle in eight stays zero and gets no region. Another in eight is dead: its table
      // slot is pointed at a blank object whose +68 word does not match.
      const u32 kind = rng() % 8;  // 0: zero handle, 1: dead handle
      live[i] = kind > 1;
      if (kind == 0) continue;
      Region(100 + i, t.handle_boxes[i], holds[i]);
      t.handles[i] = 0x00010000u | (100 + i);
      if (kind == 1) g.Write<u32>(guest::core::title::kHandleTable + 4 * (100 + i), env.Alloc(272));
    }
    const u32 tree = Tree(t.nodes, t.handles);
    // Points where the regions crowd, so that several hold most of them.
    std::uniform_real_distribution<float> coord(-30.0f, 60.0f);
    for (u32 q = 0; q < 60; ++q) {
      const float p[3] = {coord(rng), coord(rng), coord(rng)};
      std::vector<std::pair<u32, u32>> order;
      HostOrder(t.nodes, 0, [&](u32 i) { return Holds(t.nodes[i].box, p); }, order);
      u32 expected = 0, holding = 0;
      for (const auto& [node, h] : order) holding += live[h] && holds[h] && Holds(t.handle_boxes[h], p) ? 1 : 0;
      crowded += holding > 1 ? 1 : 0;
      for (const auto& [node, h] : order) {
        if (live[h] && holds[h] && Holds(t.handle_boxes[h], p)) {
          expected = t.handles[h];
          break;
        }
      }
      const u32 result = env.Alloc(4);
      env.Call(AddressOf(guest::render::routine::RegionTreeFindRegionAtPoint), result, tree, Point(p[0], p[1], p[2]));
      EXPECT_EQ(g.Read<u32>(result), expected);
    }
  }
  EXPECT_GE(crowded, 100u) << "points that several regions hold";
}

TEST_F(RegionQueriesTest, RegionTreeEdgeCases) {
  const Box all{{-10, -10, -10}, {10, 10, 10}};
  Region(1, all, true);
  Region(2, all, true);
  // Rows read inner, child, first, count, box. Root 0 has leaves 1 and 2, holding handles 0 and 1.
  const std::vector<HostNode> two_leaves = {{true, 1, 0, 0, all}, {false, 0, 0, 1, all}, {false, 0, 1, 1, all}};
  auto find = [&](u32 tree) {
    const u32 result = env.Alloc(4);
    g.Write<u32>(result, 0x5555);
    env.Call(AddressOf(guest::render::routine::RegionTreeFindRegionAtPoint), result, tree, Point(0, 0, 0));
    return g.Read<u32>(result);
  };
  EXPECT_EQ(find(Tree(two_leaves, {0x10001, 0x10002})), 0x10002u) << "the second child is visited first";
  EXPECT_EQ(find(Tree(two_leaves, {0x10001, 0x20002})), 0x10001u) << "a dead handle is skipped";
  EXPECT_EQ(find(Tree(two_leaves, {})), 0u) << "no handles";
  EXPECT_EQ(find(Tree({}, {0x10001})), 0u) << "no nodes";
  // Region 1 itself holds the origin, so only the root's box can turn the point away.
  EXPECT_EQ(find(Tree({{false, 0, 0, 1, Box{{1, 1, 1}, {2, 2, 2}}}}, {0x10001})), 0u) << "the root misses";
}

TEST_F(RegionQueriesTest, ReleasingARegionMarksItsNodeMovedAndDeletesEachMemberOnce) {
  std::vector<std::string> journal;
  env.FakeAt(AddressOf(guest::render::routine::SpatialNodeMarkMoved)).Does([&](PPCContext& c, u8*) { journal.push_back("moved " + std::to_string(c.r3.u32)); });
  std::map<u32, std::string> names;
  auto& release = env.AddFake("slot 24").Does([&](PPCContext& c, u8*) { journal.push_back("release " + names[c.r3.u32]); });
  auto& destroy = env.AddFake("slot 9").Does([&](PPCContext& c, u8*) {
    journal.push_back("delete " + names[c.r3.u32] + " " + std::to_string(c.r4.u32));
  });
  const u32 vtable = env.Alloc(128);
  g.Write<u32>(vtable + 4 * 24, release.address());
  g.Write<u32>(vtable + 4 * 9, destroy.address());
  const u32 region = env.Alloc(272);
  for (const auto& [offset, name] : {std::pair{260u, "node"}, std::pair{212u, "plane tree"}, std::pair{208u, "owned"}}) {
    const u32 member = env.Alloc(16);
    g.Write<u32>(member, vtable);
    g.Write<u32>(region + offset, member);
    names[member] = name;
  }
  const u32 node = g.Read<u32>(region + 260);
  env.Call(AddressOf(guest::render::routine::OwnedMemberRelease), region);
  // The node is marked moved while it is still alive, then gets slot 24 before its slot 9; the
  // other two get slot 9 alone. The 1 is the second argument, r4.
  EXPECT_EQ(journal, (std::vector<std::string>{"moved " + std::to_string(node), "release node", "delete node 1", "delete plane tree 1",
                                               "delete owned 1"}));
  for (const u32 offset : {208u, 212u, 260u}) EXPECT_EQ(g.Read<u32>(region + offset), 0u);
  journal.clear();
  env.Call(AddressOf(guest::render::routine::OwnedMemberRelease), region);
  EXPECT_TRUE(journal.empty()) << "a second release finds nothing";

  // The owner handle: a live one stays; a dead or zero one is replaced.
  const u32 owner = Region(9, Box{}, true);
  for (const auto& [stored, kept] : {std::pair{0x00010009u, true}, std::pair{0x00020009u, false}, std::pair{0u, false}}) {
    // Owner 9 carries 0x00010009, so that value is live; 0x00020009 names the same slot with
    // another upper half and counts as dead.
    g.Write<u32>(owner + 252, stored);
    env.Call(AddressOf(guest::render::routine::ClaimTarget), owner, 0x00050005u);
    EXPECT_EQ(g.Read<u32>(owner + 252), kept ? stored : 0x00050005u) << std::hex << stored;
  }
}

// The bounds tree: the plane test answers from a host table keyed by the
// tested box's address; each mark is recorded with its arguments.
class BoundsTreeQueryTest : public RegionQueriesTest {
 protected:
  void SetUp() override {
    RegionQueriesTest::SetUp();
    env.FakeAt(AddressOf(guest::math::routine::BoxVsPlanes)).Does([this](PPCContext& c, u8*) {
      // r3 is the planes, r4 the box and r5 the mask passed down. A box without an entry in codes
      // answers 0, which means outside.
      tests.push_back({c.r3.u32, c.r4.u32, c.r5.u32});
      const auto it = codes.find(c.r4.u32);
      c.r3.u64 = it == codes.end() ? 0 : it->second;
    });
    env.FakeAt(AddressOf(guest::objects::routine::SetModeAndForward)).Does([this](PPCContext& c, u8*) {
      marks.push_back({c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32});
    });
  }
  u32 Query(u32 tree, u32 planes) {
    tests.clear();
    marks.clear();
    env.Call(AddressOf(guest::render::routine::BoundsTreeQuery), tree, 11u, 22u, 33u, 44u, planes);
    return static_cast<u32>(marks.size());
  }
  // Keyed by guest box address: node + 16 or object + 176. 0 is outside, 0x7F wholly inside, and
  // other values are partial and become the mask for the leaf's objects.
  std::map<u32, u32> codes;
  std::vector<std::vector<u32>> tests, marks;
};

TEST_F(BoundsTreeQueryTest, RandomTreesMarkWhatABruteForceWalkMarks) {
  std::mt19937 rng(220);
  const u32 planes = env.Alloc(96);
  for (u32 round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    codes.clear();
    RandomTree t = MakeRandomTree(rng, 30);
    std::vector<u32> objects(t.handles.size());
    for (u32 i = 0; i < t.handles.size(); ++i) {
      if (rng() % 6 == 0) continue;  // a zero handle
      objects[i] = Region(200 + i, t.handle_boxes[i], true);
      t.handles[i] = 0x00010000u | (200 + i);
      if (rng() % 6 == 0) g.Write<u32>(objects[i] + 68, 0x00030000u | (200 + i));  // dead
      codes[objects[i] + 176] = rng() % 3 == 0 ? 0 : 0x41 + (rng() % 4);
    }
    const u32 tree = Tree(t.nodes, t.handles);
    const u32 node_array = g.Read<u32>(tree);
    std::vector<u32> node_code(t.nodes.size());
    for (u32 i = 0; i < t.nodes.size(); ++i) {
      // One node in five is outside, one wholly inside, and the rest partial with a single bit
      // from 0 to 5, such as 0x44 for bit 2.
      const u32 r = rng() % 5;
      node_code[i] = r == 0 ? 0 : r == 1 ? 0x7F : 0x40 | (1u << (rng() % 6));
      codes[node_array + 48 * i + 16] = node_code[i];
    }
    std::vector<std::pair<u32, u32>> order;
    HostOrder(t.nodes, 0, [&](u32 i) { return node_code[i] != 0; }, order);
    std::vector<std::vector<u32>> expected_marks;
    for (const auto& [node, h] : order) {
      const u32 object = objects[h];
      if (object == 0 || g.Read<u32>(object + 68) != t.handles[h]) continue;
      // An object under a wholly inside node is marked whatever its own code; under a partial one
      // its code must be nonzero.
      if (node_code[node] == 0x7F || codes[object + 176] != 0) expected_marks.push_back({object, 11, 22, 33, 44, planes});
    }
    Query(tree, planes);
    EXPECT_EQ(marks, expected_marks);
    for (const auto& test : tests) {
      EXPECT_EQ(test[0], planes);
      const bool node_test = test[1] >= node_array && test[1] < node_array + 48 * t.nodes.size();
      if (node_test) {
        EXPECT_EQ(test[2], 0x40u) << "every node is tested with no plane passed";
      } else {
        EXPECT_NE(test[2], 0x7Fu) << "a wholly inside node's objects are not tested";
      }
    }
  }
}

TEST_F(BoundsTreeQueryTest, BoundsTreeEdgeCases) {
  const Box all{{-10, -10, -10}, {10, 10, 10}};
  const u32 first = Region(1, all, true), second = Region(2, all, true);
  const u32 planes = env.Alloc(96);
  const std::vector<HostNode> two_leaves = {{true, 1, 0, 0, all}, {false, 0, 0, 1, all}, {false, 0, 1, 1, all}};
  const u32 tree = Tree(two_leaves, {0x10001, 0x10002});
  const u32 nodes = g.Read<u32>(tree);
  // The objects get no codes, so a test of one would answer 0 and leave it unmarked; both marks
  // show that the objects were not tested.
  for (u32 i = 0; i < 3; ++i) codes[nodes + 48 * i + 16] = 0x7F;
  Query(tree, planes);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0][0], second) << "the second child first";
  EXPECT_EQ(marks[1][0], first);
  EXPECT_EQ(tests.size(), 3u) << "objects under wholly inside nodes are not tested";

  EXPECT_EQ(Query(Tree(two_leaves, {}), planes), 0u);
  EXPECT_TRUE(tests.empty()) << "no handles: nothing tested";
  codes[nodes + 16] = 0;
  EXPECT_EQ(Query(tree, planes), 0u) << "the root fails";
  EXPECT_EQ(tests.size(), 1u);

  // A partial node tests its objects with its own mask.
  codes[nodes + 16] = 0x7F;
  codes[nodes + 48 * 2 + 16] = 0x43;
  // Node 2 is partial, so this zero drops the second object. Node 1 is still wholly inside, so the
  // first is marked and its 0x47 is not consulted.
  codes[second + 176] = 0;
  codes[first + 176] = 0x47;
  Query(tree, planes);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0][0], first);
  ASSERT_EQ(tests.size(), 4u);
  EXPECT_EQ(tests[2], (std::vector<u32>{planes, second + 176, 0x43})) << "after its node, before the first child";
}

// A chain deeper than the stack, links that loop, children and handle ranges
// past their arrays: the walks end, refusals are logged, the frame is intact.
TEST_F(BoundsTreeQueryTest, DamagedTreesEndWithTheFrameIntact) {
  qel::testing::LogCapture log;
  const Box all{{-10, -10, -10}, {10, 10, 10}};
  const u32 object = Region(3, all, true);
  // Region 4's plane tree answers 0, so a search through it can't end early with a hit.
  Region(4, all, false);
  const u32 planes = env.Alloc(96), result = env.Alloc(4);
  const u32 r1 = ctx.r1.u32;
  // A word at the caller's stack pointer: a walk that wrote past its own frame would change it.
  g.Write<u32>(r1, 0xC0DEC0DE);
  auto find = [&](u32 tree) {
    env.Call(AddressOf(guest::render::routine::RegionTreeFindRegionAtPoint), result, tree, Point(0, 0, 0));
    return g.Read<u32>(result);
  };
  auto inside = [&](u32 tree, u32 count) {
    for (u32 i = 0; i < count; ++i) codes[g.Read<u32>(tree) + 48 * i + 16] = 0x7F;
  };

  // 80 levels: node 2l is inner with the leaf 2l + 1 and the next level
  // 2l + 2 (visited first), so every level leaves one leaf pending. The 51st
  // pending node is refused: the 50 stacked leaves are still visited.
  const u32 levels = 80;
  std::vector<HostNode> chain(2 * levels + 1);
  for (u32 l = 0; l < levels; ++l) {
    chain[2 * l] = {true, 2 * l + 1, 0, 0, all};
    chain[2 * l + 1] = {false, 0, 0, 1, all};
  }
  chain[2 * levels] = {false, 0, 0, 1, all};
  const u32 deep = Tree(chain, {0x10003});
  inside(deep, 2 * levels + 1);
  EXPECT_EQ(Query(deep, planes), 50u);
  for (const auto& m : marks) EXPECT_EQ(m[0], object);
  EXPECT_EQ(find(deep), 0x10003u);

  // A root that is its own first child: each node is visited at most once
  // per node of the tree, then the walk ends.
  const u32 looping = Tree({{true, 0, 0, 0, all}, {false, 0, 0, 1, all}}, {0x10004});
  inside(looping, 2);
  // The leaf, as second child, is marked on the first pass; the walk then meets the root again and
  // ends before the leaf comes round a second time.
  EXPECT_EQ(Query(looping, planes), 1u);
  EXPECT_EQ(find(looping), 0u);

  // Child 2 and handles 1..4 lie past their arrays; what lies there is never
  // read as a node or a handle.
  const u32 past = Tree({{true, 1, 0, 0, all}, {false, 0, 0, 5, all}}, {0x10003});
  // Three codes for two nodes: were the bytes past the array taken for node 2, it would pass as
  // wholly inside.
  inside(past, 3);
  // A live handle just past the array's single entry; reading it would mark the object twice.
  g.Write<u32>(g.Read<u32>(past + 4) + 4, 0x10003);
  EXPECT_EQ(Query(past, planes), 1u);
  EXPECT_EQ(tests.size(), 2u) << "node 2 is not tested";

  EXPECT_EQ(g.Read<u32>(r1), 0xC0DEC0DEu);
  EXPECT_EQ(ctx.r1.u32, r1);
  EXPECT_EQ(log.Count(qel::log::kWarning, {"BoundsTree::Query", "pending"}), 1);
  EXPECT_EQ(log.Count(qel::log::kWarning, {"RegionTree::FindRegionAtPoint", "pending"}), 1);
  EXPECT_EQ(log.Count(qel::log::kWarning, {"BoundsTree::Query", "loop"}), 1);
  EXPECT_EQ(log.Count(qel::log::kWarning, {"RegionTree::FindRegionAtPoint", "loop"}), 1);
}

}  // namespace
}  // namespace corvale::guest::render
