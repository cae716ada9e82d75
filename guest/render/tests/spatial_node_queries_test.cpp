// Node query virtuals: the range factor's far and near bands, the parameter
// vector, and the ray query record handed to the containing object.
#include <limits>

#include "guest/render/tests/spatial_node_fixture.h"

namespace corvale::guest::render {
namespace {

namespace title = guest::core::title;
using testing::FakeFunction;

constexpr u32 kRangeFactor = AddressOf(guest::render::routine::SlottedNodeEvaluateRangeFactor);
constexpr u32 kParamVector = AddressOf(guest::render::routine::SlottedNodeGetParamVector);
constexpr u32 kRayQuery = AddressOf(guest::render::routine::SpatialNodeForwardRayQuery);

class NodeQueriesTest : public testing::SpatialNodeFixture {};

// Far band from 12 (range 10 + radius 2) falling over 4; near band from 3
// over the size 2; scale 0.5.
TEST_F(NodeQueriesTest, RangeFactorBands) {
  // The far band's width comes out as 2.0 times the radius, where the radius is block_a_scalars[1]
  // x block_a_scalars[2] = 2 x 1, so the band falls from 12 to 16.
  env.PutTitle<float>(title::kFloatTwo, 2.0f);
  FakeFunction& distance = env.FakeAt(AddressOf(guest::render::routine::EvaluateMatrixCase));
  const u32 node = NewNode(sizeof(SlottedNode));
  SlottedNode& n = g.At<SlottedNode>(node);
  n.node.block_a_scalars[1] = 2.0f;
  n.node.block_a_scalars[2] = 1.0f;
  n.node.size_factors[0] = 2.0f;
  n.node.size_factors[1] = 1.0f;
  n.range_scale = 0.5f;
  const u32 linked = env.Alloc(128);
  g.Write<float>(linked + 88, 10.0f);
  const u32 view = env.Alloc(16);

  // This call has to run before linked_object is set: without it the factor is 0 and the distance
  // routine is not even asked, which the empty call list confirms.
  EXPECT_EQ(env.Call<float>(kRangeFactor, node, view), 0.0f);  // no linked object
  EXPECT_TRUE(distance.calls().empty());
  g.At<SpatialNode>(node).linked_object = linked;

  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float d, near;
    u32 flags;
    float want;
  };
  // The fall is taken from 1 and then scaled. At 14 the far band gives 1 - (14 - 12) / 4 = 0.5,
  // times 0.5 is 0.25; at 4 the near band gives (4 - 3) / 2 = 0.5, again 0.25. At 100 the far term
  // would be -21, so the clamp to 0 shows.
  const Case cases[] = {
      {"at the far start", 12.0f, 3.0f, 0, 0.5f},
      {"inside the far band", 14.0f, 3.0f, 0, 0.25f},
      {"far beyond: clamped, not negative", 100.0f, 3.0f, 0, 0.0f},
      {"below the near range", 2.0f, 3.0f, 0, 0.0f},
      {"inside the near band", 4.0f, 3.0f, 0, 0.25f},
      {"near band off by the view", 4.0f, 3.0f, 0x10000000, 0.5f},
      {"near range 0: no near band", 2.0f, 0.0f, 0, 0.5f},
      {"near range not a number", 4.0f, nan, 0, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    distance.ReturnsFloat(c.d);
    g.Write<float>(linked + 104, c.near);
    g.Write<u32>(view, c.flags);
    // Exact comparison works because each input and result here is exactly representable in
    // binary.
    EXPECT_EQ(env.Call<float>(kRangeFactor, node, view), c.want);
    EXPECT_EQ(distance.calls().back().r[0], view);
    EXPECT_EQ(distance.calls().back().r[1], node + 64);
  }
}

TEST_F(NodeQueriesTest, ParamVectorAndRayQuery) {
  const u32 node = NewNode(sizeof(SlottedNode));
  for (u32 i = 0; i < 4; ++i) g.At<SlottedNode>(node).param_vector[i] = 1.5f + static_cast<float>(i);
  const u32 out = env.Alloc(16);
  env.Call(kParamVector, node, out);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<float>(out + 4 * i), 1.5f + static_cast<float>(i));

  const u32 container = env.Alloc(16), table = env.Alloc(4 * 24);
  std::array<float, 20> record{};
  // The record is copied while the call runs, so the later checks don't depend on what its guest
  // memory holds once the routine has returned.
  FakeFunction& query = env.AddFake("slot 19").Returns(0x33).Does([&](PPCContext& c, u8* b) {
    for (u32 i = 0; i < 17; ++i) record[i] = Guest(c, b).Read<float>(c.r4.u32 + 4 * i);
    c.r3.u64 = 0x33;
  });
  g.Write<u32>(table + 4 * 19, query.address());
  g.Write<u32>(container, table);
  g.At<SpatialNode>(node).container = container;
  const u32 ray = env.Alloc(48);
  const float origin[4] = {1.0f, 2.0f, 3.0f, 4.0f}, direction[4] = {0.5f, -1.0f, 0.25f, 2.0f};
  for (u32 i = 0; i < 4; ++i) {
    g.Write<float>(ray + 4 * i, origin[i]);
    g.Write<float>(ray + 16 + 4 * i, direction[i]);
  }
  g.Write<float>(ray + 32, 4.0f);
  // The node travels as the second argument, after a 0. The 0x9000 is a plain base address from
  // which three outputs at 16-byte steps are expected.
  EXPECT_EQ(env.Call<u32>(kRayQuery, 0u, node, ray, 0u, 0x9000u, 0.75f), 0x33u);
  const testing::FakeCall& call = query.calls().back();
  EXPECT_EQ(call.r[0], container);
  EXPECT_EQ(call.r[2], call.r[1] + 16);
  EXPECT_EQ(call.r[3], node);
  EXPECT_EQ(call.r[4], 0x9010u);
  EXPECT_EQ(call.r[5], 0x9020u);
  EXPECT_EQ(call.r[6], 0x9030u);
  EXPECT_EQ(call.f[0], 0.75);
  for (u32 i = 0; i < 4; ++i) {
    // The first vector takes x, y and z from the origin but carries the float argument 0.75 in its
    // last lane; the second vector keeps the origin's own fourth lane.
    EXPECT_EQ(record[i], i < 3 ? origin[i] : 0.75f) << i;
    EXPECT_EQ(record[4 + i], origin[i]) << i;
    // The end point is computed in all four lanes: lane 0 gives 1 + 0.5 x 4 = 3 and lane 3 gives 4
    // + 2 x 4 = 12.
    EXPECT_EQ(record[8 + i], origin[i] + direction[i] * 4.0f) << i;
    EXPECT_EQ(record[12 + i], direction[i]) << i;
  }
  EXPECT_EQ(record[16], 4.0f);
}

}  // namespace
}  // namespace corvale::guest::render
