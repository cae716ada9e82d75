// The walk over a Class556 box tree against a brute-force overlap list, damaged
// trees, the pair step and the world's pass over its ring of pairs.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "guest/render/tests/collision_world_fixture.h"
#include "guest/world/collision_shapes.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render::collision {
namespace {

using namespace testing;  // NOLINT
using world::collision::CollisionMesh;
using world::collision::ContactList;
using world::collision::MeshPart;

constexpr u32 kCollideTree = AddressOf(guest::render::routine::CollisionPairCollideTreeShape);
constexpr u32 kGuard = 0xA5A5A5A5u;

struct Box {
  float lo, hi;  // along x; y and z span [0, 1]
};

class TreeTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    PutCollisionTitleData(env);
    env.FakeAt(AddressOf(guest::math::routine::Mat44RelativeTransform));
    should_collide = &env.FakeAt(AddressOf(guest::render::routine::CollisionPairShouldCollide)).Returns(1);
    respond = &env.FakeAt(AddressOf(guest::render::routine::CollisionPairRespondToContacts)).Returns(1);
    // A's box query writes the box under test; its contact query reports one
    // contact for every part asked.
    const u32 box_query = env.AddFake("A box").Does([this](PPCContext& c, u8* m) { WriteBox(Guest(c, m), c.r4.u32, a_box); }).address();
    const u32 contacts = env.AddFake("A contacts").Does([this](PPCContext& c, u8* m) {
                            asked.push_back(c.r6.u32);
                            last_r8 = c.r8.u32;
                            Guest(c, m).Write<u32>(c.r9.u32 + offsetof(ContactList, count), 1);
                            c.r3.u64 = 1;
                          }).address();
    a = env.Alloc(sizeof(CollisionBody));
    b = env.Alloc(sizeof(CollisionBody));
    g.At<CollisionBody>(a).shape = ObjectWithSlots(env, 272, {{body::kShapeBoxSlot, box_query}, {body::kShapeContactsSlot, contacts}});
    shape = env.Alloc(272);
    g.At<CollisionBody>(b).shape = shape;
    pair = env.Alloc(sizeof(PairNode));
    g.At<PairNode>(pair).first = a;
    g.At<PairNode>(pair).second = b;
    g.At<PairNode>(pair).word_a = 0x33;
  }
  static void WriteBox(Guest g, u32 at, Box box) {
    PutVec(g, at, box.lo, 0, 0);
    PutVec(g, at + 16, box.hi, 1, 1);
  }
  // A counted array with guard words after it.
  u32 Array(u32 count, u32 element) {
    const u32 data = CountedArray(env, count, element);
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(data + count * element + 4 * i, kGuard);
    guards.push_back(data + count * element);
    return data;
  }
  bool GuardsIntact() {
    for (const u32 at : guards) {
      for (u32 i = 0; i < 4; ++i) {
        if (g.Read<u32>(at + 4 * i) != kGuard) return false;
      }
    }
    return true;
  }
  // Part k's box is [2k, 2k + 1]; boxes from `part_count` on are the nodes'.
  void MakeParts(u32 count, const std::vector<Box>& node_boxes, const std::set<u32>& ends) {
    const u32 boxes = Array(count + static_cast<u32>(node_boxes.size()), 32);
    const u32 parts = Array(count, sizeof(MeshPart));
    for (u32 k = 0; k < count; ++k) {
      WriteBox(g, boxes + 32 * k, {2.0f * k, 2.0f * k + 1});
      g.At<MeshPart>(parts + 24 * k).box = k;
      g.At<MeshPart>(parts + 24 * k).count = ends.count(k) != 0 ? 0x80 : 0;
    }
    for (u32 i = 0; i < node_boxes.size(); ++i) WriteBox(g, boxes + 32 * (count + i), node_boxes[i]);
    g.At<CollisionMesh>(shape).part_boxes = boxes;
    g.At<CollisionMesh>(shape).parts = parts;
    part_count = count;
  }
  void MakeNodes(const std::vector<std::pair<u32, u32>>& nodes) {
    const u32 array = Array(static_cast<u32>(nodes.size()), 8);
    for (u32 i = 0; i < nodes.size(); ++i) {
      g.Write<u32>(array + 8 * i, nodes[i].first);
      g.Write<u32>(array + 8 * i + 4, nodes[i].second);
    }
    g.At<CollisionMesh>(shape).tree_nodes = array;
  }
  std::vector<u32> BruteForce() const {
    std::vector<u32> out;
    for (u32 k = 0; k < part_count; ++k) {
      if (!(a_box.hi < 2.0f * k || 2.0f * k + 1 < a_box.lo)) out.push_back(k);
    }
    return out;
  }
  u32 Collide() {
    asked.clear();
    const u32 r1 = ctx.r1.u32;
    const u32 result = env.Call<u32>(kCollideTree, pair, 0xC0C0u, 0.5f) & 0xFF;
    EXPECT_EQ(ctx.r1.u32, r1);
    return result;
  }
  // The sixteen-part tree: root 0 (children 1, 2), node 1 a leaf of parts
  // 8..15, node 2 with children 3, 4, 5, leaves of parts 6-7, 3-5 and 0-2.
  // Children are popped last first, so the parts are met in index order.
  void MakeSixteenPartTree() {
    MakeParts(16, {{0, 31}, {16, 31}, {0, 15}, {12, 15}, {6, 11}, {0, 5}}, {2, 5, 7, 15});
    MakeNodes({{0xC0000000u | 1, 16}, {8, 17}, {0xE0000000u | 3, 18}, {6, 19}, {3, 20}, {0, 21}});
  }

  u32 a = 0, b = 0, shape = 0, pair = 0, part_count = 0, last_r8 = 0;
  Box a_box{0, 0};
  std::vector<u32> asked, guards;
  guest::testing::FakeFunction* should_collide = nullptr;
  guest::testing::FakeFunction* respond = nullptr;
};

TEST_F(TreeTest, TreeWalkMatchesBruteForce) {
  MakeSixteenPartTree();
  for (const Box box : {Box{3.5f, 9.5f}, Box{-10, 100}, Box{20.5f, 22.5f}, Box{100, 101}, Box{8.2f, 8.4f}, Box{-3, 0.5f}, Box{29.5f, 40}}) {
    a_box = box;
    const u32 result = Collide();
    EXPECT_EQ(asked, BruteForce()) << box.lo << " " << box.hi;
    EXPECT_EQ(result, asked.empty() ? 0u : 1u);
  }
  // Each collided part is tested on a pair made for it and answered with its
  // index as part id.
  a_box = {3.5f, 5.5f};
  Collide();
  ASSERT_FALSE(should_collide->calls().empty());
  const u32 temp = should_collide->calls().back().r[0];
  EXPECT_EQ(g.At<PairNode>(temp).first, a);
  EXPECT_EQ(g.At<PairNode>(temp).second, b);
  EXPECT_EQ(g.At<PairNode>(temp).word_a, 0x33u);
  EXPECT_EQ(g.At<PairNode>(temp).word_b, 2u);
  EXPECT_EQ(respond->calls().back().r[0], pair);
  EXPECT_EQ(respond->calls().back().r[4], 2u);
  // A refused pair asks for no contacts; a response of 0 is no result.
  should_collide->Returns(0);
  EXPECT_EQ(Collide(), 0u);
  EXPECT_TRUE(asked.empty());
  should_collide->Returns(1);
  respond->Returns(0);
  EXPECT_EQ(Collide(), 0u);
  EXPECT_EQ(asked, BruteForce());
}

TEST_F(TreeTest, FewerThanTenPartsAreTestedOneByOne) {
  MakeParts(6, {}, {});
  MakeNodes({{0xC0000000u, 0}});  // never walked
  for (const Box box : {Box{1.5f, 6.5f}, Box{-10, 100}, Box{50, 60}}) {
    a_box = box;
    Collide();
    EXPECT_EQ(asked, BruteForce());
  }
}

TEST_F(TreeTest, DamagedTreesEndWithMemoryIntact) {
  a_box = {-10, 1000};
  // A cycle: node 1 names the root as its child.
  MakeParts(12, {{0, 23}}, {11});
  MakeNodes({{0xC0000000u | 1, 12}, {0x80000000u | 0, 12}, {0, 12}});
  Collide();
  EXPECT_TRUE(GuardsIntact());
  EXPECT_LE(asked.size(), 3u * 12);
  EXPECT_FALSE(asked.empty());

  // Indices past their arrays: a child node, a node's box, a leaf's first
  // part and a part's box are skipped.
  guards.clear();
  MakeParts(12, {{0, 23}}, {1, 11});
  g.At<MeshPart>(g.At<CollisionMesh>(shape).parts + 24 * 1).box = 5000;
  MakeNodes({{0xE0000000u | 1, 12}, {0xC0000000u | 4, 12}, {0, 7000}, {0x80000000u | 900, 12}, {0, 12}, {1000, 12}});
  a_box = {0.5f, 2.5f};  // parts 0 and 1
  Collide();
  EXPECT_EQ(asked, std::vector<u32>{0});
  EXPECT_TRUE(GuardsIntact());

  // A leaf without the end flag stops at the part array's end.
  guards.clear();
  MakeParts(12, {{0, 23}}, {});
  MakeNodes({{0x80000000u | 1, 12}, {9, 12}});
  a_box = {-10, 1000};
  Collide();
  EXPECT_EQ(asked, (std::vector<u32>{9, 10, 11}));
  EXPECT_TRUE(GuardsIntact());

  // Deeper than the stack: each chain node leaves a leaf behind.
  guards.clear();
  MakeParts(12, {{0, 23}}, {0});
  std::vector<std::pair<u32, u32>> nodes;
  constexpr u32 kLevels = 300;
  for (u32 i = 0; i < kLevels; ++i) {
    nodes.push_back({0xC0000000u | (2 * i + 1), 12});
    nodes.push_back({0, 12});
  }
  nodes.push_back({0, 12});
  MakeNodes(nodes);
  Collide();
  EXPECT_TRUE(GuardsIntact());
  EXPECT_GE(asked.size(), 200u);
  EXPECT_LE(asked.size(), kLevels + 1);
}

// ---- The pair step and the world's ring --------------------------------------

class PairStepTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    tree = &env.FakeAt(AddressOf(guest::render::routine::CollisionPairCollideTreeShape)).Returns(1);
    frees = &env.FakeAt(AddressOf(guest::objects::routine::BodyContactFreeAllPoints));
    drops = &env.FakeAt(AddressOf(guest::objects::routine::BodyContactDropMarkedPoints));
    notify = &env.FakeAt(AddressOf(guest::objects::routine::BodyContactNotifyEntities));
    g.At<CollisionBody>(a).flags = body::kTakesContacts;
    g.At<CollisionBody>(b).flags = body::kTreeShape;
    g.At<PairNode>(pair).word_b = 4;
    g.At<PairNode>(pair).flags = 0x0002;
  }
  guest::testing::FakeFunction *tree = nullptr, *frees = nullptr, *drops = nullptr, *notify = nullptr, *step_fake = nullptr;
};

TEST_F(PairStepTest, StepPairsSkipsRestingPairs) {
  step_fake = &env.FakeAt(AddressOf(guest::render::routine::UpdateInstanceOnce));
  const u32 p[3] = {env.Alloc(sizeof(PairNode)), env.Alloc(sizeof(PairNode)), env.Alloc(sizeof(PairNode))};
  for (u32 i = 0; i < 3; ++i) g.At<PairNode>(p[i]).list_next = p[(i + 1) % 3];
  env.FakeAt(AddressOf(guest::objects::routine::BodyContactIsActive)).Does([rest = p[1]](PPCContext& c, u8*) {
    c.r3.u64 = c.r3.u32 == rest ? 1 : 0;
  });
  const u32 world = env.Alloc(sizeof(CollisionWorld));
  const u32 ring = env.Alloc(80);
  g.At<CollisionWorld>(world).ring = ring;
  g.Write<u32>(ring, p[0]);
  env.PutTitle<u16>(guest::render::title::kFrameCounter, 77);
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::render::routine::CollisionWorldStepPairs), world, 0xC0C0u, 0.5f), 1u);
  ASSERT_EQ(step_fake->calls().size(), 2u);
  EXPECT_EQ(step_fake->calls()[0].r[0], p[0]);
  EXPECT_EQ(step_fake->calls()[1].r[0], p[2]);
  EXPECT_EQ(step_fake->calls()[0].r[1], 77u);
  EXPECT_EQ(step_fake->calls()[0].r[2], 0xC0C0u);
  EXPECT_EQ(step_fake->calls()[0].f[0], 0.5);
}

}  // namespace
}  // namespace corvale::guest::render::collision
