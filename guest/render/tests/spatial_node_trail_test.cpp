// Trail nodes: the history's first fill, growth and shift while moving, the
// rest shrink, point and segment trails, the size from the farthest corner,
// and the advance inside the node's stripe.
#include <cmath>
#include <limits>

#include "guest/objects/title_data.h"
#include "guest/platform/routines.h"
#include "guest/render/tests/spatial_node_fixture.h"

namespace corvale::guest::render {
namespace {

namespace title = guest::core::title;
using testing::FakeFunction;

constexpr u32 kUpdate = AddressOf(guest::render::routine::TrailNodeUpdate);
constexpr u32 kAdvance = AddressOf(guest::render::routine::TrailNodeAdvance);
constexpr float kThreshold = 0.01f;

class TrailNodeTest : public testing::SpatialNodeFixture {
 protected:
  void SetUp() override {
    SpatialNodeFixture::SetUp();
    env.PutTitle<float>(title::kBoxEmptyMin, std::numeric_limits<float>::max());
    env.PutTitle<float>(title::kBoxHigh, -std::numeric_limits<float>::max());
    env.PutTitle<float>(title::kFloatHalf, 0.5f);
    env.PutTitle<float>(title::kDepthBias1, -0.5f);
    for (u32 i = 0; i < 4; ++i) {
      env.PutTitle<u32>(title::kSignMask + 4 * i, 0x80000000u);
      env.PutTitle<float>(guest::objects::title::kDuplicateTolerance + 4 * i, kThreshold);
    }
  }

  // A trail node at `position` whose settings give mode, length and radius,
  // with a history of `length` + 1 entries and four sentinel entries after.
  u32 Trail(u32 mode, s32 length, float radius, std::array<float, 3> position) {
    const u32 node = NewNode(sizeof(TrailNode));
    settings = env.Alloc(128);
    g.At<TrailSettings>(settings).mode = mode;
    g.At<TrailSettings>(settings).length = length;
    g.At<TrailSettings>(settings).radius = radius;
    g.At<SpatialNode>(node).linked_object = settings;
    const u32 entries = static_cast<u32>(std::max(length, 0) + 1 + 4);
    history = env.Alloc(32 * entries);
    for (u32 i = 0; i < 32 * entries; i += 4) g.Write<u32>(history + i, 0xDDDDDDDD);
    g.At<TrailNode>(node).history = history;
    MoveTo(node, position);
    for (u32 i = 0; i < 3; ++i) g.At<SpatialNode>(node).local_matrix[8 + i] = i == 2 ? 1.0f : 0.0f;  // the axis: z
    return node;
  }
  void MoveTo(u32 node, std::array<float, 3> p) {
    for (u32 i = 0; i < 3; ++i) g.At<SpatialNode>(node).local_matrix[12 + i] = p[i];
  }
  float EntryX(u32 k) { return g.Read<float>(history + 32 * k); }
  float Lane(u32 k, u32 point, u32 lane) { return g.Read<float>(history + 32 * k + 16 * point + 4 * lane); }
  s32 Count(u32 node) { return g.At<TrailNode>(node).count; }

  u32 settings = 0;
  u32 history = 0;
};

TEST_F(TrailNodeTest, HistoryFillsGrowsShiftsAndShrinks) {
  const u32 node = Trail(0, 3, 0.0f, {0.0f, 0.0f, 0.0f});
  env.Call(kUpdate, node);
  EXPECT_EQ(Count(node), 1);
  for (u32 k = 0; k < 4; ++k) EXPECT_EQ(EntryX(k), 0.0f) << k;  // L + 1 entries
  EXPECT_EQ(g.Read<u32>(history + 32 * 4), 0xDDDDDDDDu);
  // Moving: the count grows to the length and stays; the oldest drops out.
  for (u32 step = 1; step <= 5; ++step) {
    MoveTo(node, {static_cast<float>(step), 0.0f, 0.0f});
    env.Call(kUpdate, node);
    EXPECT_EQ(Count(node), std::min<s32>(static_cast<s32>(step) + 1, 3)) << step;
  }
  for (u32 k = 0; k < 4; ++k) EXPECT_EQ(EntryX(k), 5.0f - static_cast<float>(k)) << k;
  EXPECT_EQ(g.Read<u32>(history + 32 * 4), 0xDDDDDDDDu);
  // A move below the threshold is rest: with 6 updates (>= 3) each shrinks.
  MoveTo(node, {5.0f + kThreshold / 2, 0.0f, 0.0f});
  env.Call(kUpdate, node);
  EXPECT_EQ(Count(node), 2);
  EXPECT_EQ(EntryX(0), 5.0f);
  env.Call(kUpdate, node);
  env.Call(kUpdate, node);
  EXPECT_EQ(Count(node), 0);
  EXPECT_EQ(g.At<TrailNode>(node).updates, 9u);
}

TEST_F(TrailNodeTest, ARestingNodeKeepsItsHistoryUntilTheCounterReachesTheLength) {
  const u32 node = Trail(0, 5, 0.0f, {0.0f, 0.0f, 0.0f});
  env.Call(kUpdate, node);
  MoveTo(node, {1.0f, 0.0f, 0.0f});
  env.Call(kUpdate, node);
  EXPECT_EQ(Count(node), 2);
  for (u32 updates = 3; updates <= 6; ++updates) {
    env.Call(kUpdate, node);
    EXPECT_EQ(Count(node), updates < 5 ? 2 : 2 - static_cast<s32>(updates - 4)) << updates;
  }
}

TEST_F(TrailNodeTest, WithLengthZeroTheNewestEntryIsOverwrittenInPlace) {
  const u32 node = Trail(0, 0, 0.0f, {0.0f, 0.0f, 0.0f});
  env.Call(kUpdate, node);
  for (const float x : {1.0f, 2.0f}) {
    MoveTo(node, {x, 0.0f, 0.0f});
    env.Call(kUpdate, node);
    EXPECT_EQ(EntryX(0), x);
    EXPECT_EQ(Count(node), 1);
    EXPECT_EQ(g.Read<u32>(history + 32), 0xDDDDDDDDu);
  }
}

// The size: a point trail at rest is a box of 2r around the position, its
// farthest corner sqrt(3) r away; a segment trail spans its two end points.
TEST_F(TrailNodeTest, TheSizeIsTheDistanceToTheFarthestCorner) {
  const float r = 2.0f;
  const u32 point = Trail(0, 2, r, {1.0f, 2.0f, 3.0f});
  env.Call(kUpdate, point);
  EXPECT_EQ(g.At<SpatialNode>(point).size_factors[0], std::sqrt(3.0f * r * r));
  EXPECT_EQ(g.At<SpatialNode>(point).size_factors[0], std::sqrt(3.0f) * r);

  const u32 segment = Trail(1, 2, 4.0f, {1.0f, 2.0f, 3.0f});
  env.Call(kUpdate, segment);
  EXPECT_EQ(Lane(0, 0, 2), 5.0f);  // position + axis x (0.5 x 4)
  EXPECT_EQ(Lane(0, 1, 2), 1.0f);  // position + axis x (-0.5 x 4)
  EXPECT_EQ(g.At<SpatialNode>(segment).size_factors[0], 2.0f);

  // A flat box (one point, radius 0) has every corner at the position: the
  // title's -1.
  const u32 flat = Trail(0, 2, 0.0f, {1.0f, 2.0f, 3.0f});
  env.Call(kUpdate, flat);
  EXPECT_EQ(g.At<SpatialNode>(flat).size_factors[0], -1.0f);

  // While the node sits in the second ring it is brought up to date before
  // the update, before each corner and after the size.
  const u32 ringed = Trail(0, 2, r, {1.0f, 2.0f, 3.0f});
  g.At<SpatialNode>(ringed).flags = kNodeInSecondRing;
  const size_t before = joined->calls().size();
  env.Call(kUpdate, ringed);
  EXPECT_EQ(joined->calls().size() - before, 10u);
}

TEST_F(TrailNodeTest, ANodeWithoutSettingsKeepsItsHistoryAndSize) {
  const u32 node = Trail(0, 2, 1.0f, {1.0f, 2.0f, 3.0f});
  g.At<SpatialNode>(node).linked_object = 0;
  g.At<SpatialNode>(node).size_factors[0] = 7.0f;
  env.Call(kUpdate, node);
  EXPECT_EQ(Count(node), 0);
  EXPECT_EQ(g.Read<u32>(history), 0xDDDDDDDDu);
  EXPECT_EQ(g.At<SpatialNode>(node).size_factors[0], 7.0f);
}

TEST_F(TrailNodeTest, TheAdvanceRunsTheUpdateInsideTheNodesStripe) {
  FakeFunction& scalar = env.FakeAt(AddressOf(guest::render::routine::SpatialNodeEvaluateScalar));
  std::vector<std::string> order;
  FakeFunction& enter = env.FakeAt(AddressOf(guest::objects::routine::StripedLockEnter)).Does([&](PPCContext& c, u8* b) {
    order.push_back("enter");
    Guest(c, b).Write<u32>(c.r3.u32 + 4, 6);
  });
  FakeFunction& leave = env.FakeAt(AddressOf(guest::platform::routine::RtlLeaveCriticalSection)).Does([&](PPCContext&, u8*) {
    order.push_back("leave");
  });
  const u32 node = Trail(0, 2, 1.0f, {1.0f, 2.0f, 3.0f});
  env.Call(kAdvance, node, s32{0});
  EXPECT_TRUE(scalar.calls().empty());
  EXPECT_TRUE(enter.calls().empty());
  EXPECT_EQ(g.At<TrailNode>(node).updates, 0u);

  g.At<TrailNode>(node).advances = 10;
  env.Call(kAdvance, node, s32{-3});
  ASSERT_EQ(scalar.calls().size(), 1u);
  EXPECT_EQ(scalar.calls()[0].r[0], node);
  ASSERT_EQ(enter.calls().size(), 1u);
  EXPECT_EQ(enter.calls()[0].r[1], node);
  ASSERT_EQ(leave.calls().size(), 1u);
  EXPECT_EQ(leave.calls()[0].r[0], title::kStripeSections + 28 * 6);
  EXPECT_EQ(order, (std::vector<std::string>{"enter", "leave"}));
  EXPECT_EQ(g.At<TrailNode>(node).advances, 7u);
  EXPECT_EQ(g.At<TrailNode>(node).updates, 1u);
  EXPECT_EQ(Count(node), 1);
}

}  // namespace
}  // namespace corvale::guest::render
