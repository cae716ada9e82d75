#include "guest/input/path_funnel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "guest/input/testing/path_funnel_fakes.h"
#include "guest/input/tests/input_fixture.h"
#include "guest/core/title_data.h"
#include "guest/input/title_data.h"
#include "guest/objects/title_data.h"
#include "guest/platform/routines.h"
#include "guest/platform/typed_arrays.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::input {
namespace {


struct Corner {
  float x, y;
  float direction;
};

// A funnel on the guest stack of 8272 bytes plus room for the corners. The
// planar angle (faked at its address) is taken through the points (atan2 in
// radians), and the trail (faked at its address) keeps each corner's point
// with the direction in its fourth lane, so the corners are the corridor's
// centre-line turns.
class PathFunnelTest : public testing::InputTest {
 protected:
  PathFunnelTest() {
    testing::FakeFunnelAngleAndTrail(env);
    env.PutTitle<float>(guest::core::title::kWrapHigh, std::numbers::pi_v<float>);
    env.PutTitle<float>(guest::core::title::kWrapLow, -std::numbers::pi_v<float>);
    env.PutTitle<float>(guest::input::title::kTurnDown, -2 * std::numbers::pi_v<float>);
    env.PutTitle<float>(guest::core::title::kFullTurn, 2 * std::numbers::pi_v<float>);
    f = env.Alloc(offsetof(PathFunnel, corners) + 16 * 64);
  }

  u32 Point(float x, float y) {
    const u32 p = env.Alloc(16);
    g.Write<float>(p, x);
    g.Write<float>(p + 4, y);
    return p;
  }
  void Begin(float x, float y) { PathFunnelBegin(g, f, Point(x, y), 0.5f); }
  void Add(float x, float y, s32 side) { PathFunnelAddPoint(g, f, Point(x, y), side); }
  std::vector<Corner> Corners() {
    std::vector<Corner> out;
    for (u32 i = 0; i < g.Read<u32>(f + offsetof(PathFunnel, corner_count)); ++i) {
      const u32 e = f + offsetof(PathFunnel, corners) + 16 * i;
      out.push_back({g.Read<float>(e), g.Read<float>(e + 4), g.Read<float>(e + 12)});
    }
    return out;
  }
  void ExpectCorners(const std::vector<Corner>& expected) {
    const auto got = Corners();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].x, expected[i].x);
      EXPECT_EQ(got[i].y, expected[i].y);
      EXPECT_FLOAT_EQ(got[i].direction, expected[i].direction);
    }
  }
  u32 Live() { return g.Read<u32>(f + offsetof(PathFunnel, point_pool) + offsetof(platform::FixedPool32, live)); }
  float PositionX(u32 point) { return g.Read<float>(point + offsetof(FunnelPoint, position)); }

  u32 f = 0;
};

TEST_F(PathFunnelTest, BeginStartsAtOnePoint) {
  g.Write<u32>(f + offsetof(PathFunnel, corner_count), 9);
  Begin(1, 2);
  const u32 apex = g.Read<u32>(f + offsetof(PathFunnel, apex));
  ASSERT_NE(apex, 0u);
  EXPECT_EQ(g.Read<u32>(f + offsetof(PathFunnel, side1_tip)), apex);
  EXPECT_EQ(g.Read<u32>(f + offsetof(PathFunnel, side2_tip)), apex);
  EXPECT_EQ(g.Read<s32>(f + offsetof(PathFunnel, apex_side)), 0);
  EXPECT_EQ(g.Read<float>(f + offsetof(PathFunnel, width)), 0.5f);
  EXPECT_EQ(g.Read<u32>(f + offsetof(PathFunnel, corner_count)), 0u);
  EXPECT_EQ(g.Read<float>(apex + offsetof(FunnelPoint, position) + 4), 2.0f);
  EXPECT_EQ(Live(), 1u);
}

// Side 1 lies right of the direction of travel, side 2 left of it.
TEST_F(PathFunnelTest, StraightCorridorEmitsOnlyAtTheGoal) {
  Begin(0, 0);
  Add(1, -1, 1);
  Add(1, 1, 2);
  EXPECT_TRUE(Corners().empty());
  Add(3, 0, 0);
  ExpectCorners({{0, 0, 0}, {3, 0, 0}});
  EXPECT_EQ(Live(), 3u);  // the popped side-1 point went back to the pool
}

TEST_F(PathFunnelTest, TurningCorridorBendsAtTheInnerCorner) {
  Begin(0, 0);
  Add(2, -1, 1);
  Add(2, 1, 2);
  Add(4, 4, 0);
  const float first = std::atan2(1.0f, 2.0f), second = std::atan2(3.0f, 2.0f);
  ExpectCorners({{0, 0, first}, {2, 1, first}, {2, 1, second}, {4, 4, second}});
  EXPECT_EQ(g.Read<s32>(f + offsetof(PathFunnel, apex_side)), 2);
  EXPECT_EQ(PositionX(g.Read<u32>(f + offsetof(PathFunnel, apex))), 2.0f);
}

TEST_F(PathFunnelTest, NearerCrossingPointBecomesTheApex) {
  Begin(0, 0);
  Add(4, -1, 1);
  Add(1, -1, 2);
  const u32 apex = g.Read<u32>(f + offsetof(PathFunnel, apex));
  EXPECT_EQ(PositionX(apex), 1.0f);
  EXPECT_EQ(g.Read<s32>(f + offsetof(PathFunnel, apex_side)), 2);
  EXPECT_EQ(g.Read<u32>(f + offsetof(PathFunnel, side2_tip)), apex);
  EXPECT_EQ(PositionX(g.Read<u32>(apex + offsetof(FunnelPoint, toward_side1))), 4.0f);
  const float a = std::atan2(-1.0f, 1.0f);
  ExpectCorners({{0, 0, a}, {1, -1, a}});
  EXPECT_EQ(Live(), 2u);  // the old apex was freed
}

TEST_F(PathFunnelTest, TighteningPointPopsTheTip) {
  Begin(0, 0);
  Add(2, -1, 1);
  Add(2, 2, 2);
  Add(3, 1, 2);  // inside the funnel: the side-2 chain now ends at it
  const u32 tip = g.Read<u32>(f + offsetof(PathFunnel, side2_tip));
  EXPECT_EQ(PositionX(tip), 3.0f);
  EXPECT_EQ(g.Read<u32>(tip + offsetof(FunnelPoint, toward_side1)), g.Read<u32>(f + offsetof(PathFunnel, apex)));
  EXPECT_EQ(Live(), 3u);
  EXPECT_TRUE(Corners().empty());
}

// The point pool is set up by the 256-record pool's initialiser and each point
// is taken by the pool's allocation, both handed the pool at +32.
TEST_F(PathFunnelTest, ThePoolIsSetUpAndItsPointsTakenByThePoolsOwnRoutines) {
  std::vector<std::string> calls;
  const u32 pool = f + offsetof(PathFunnel, point_pool);
  env.FakeAt(AddressOf(guest::world::routine::RecordPool256Init)).Does([&](PPCContext& c, u8*) {
    calls.push_back(c.r3.u32 == pool ? "init pool" : "init elsewhere");
  });
  env.FakeAt(AddressOf(guest::platform::routine::FixedPool32Alloc)).Does([&](PPCContext& c, u8*) {
    calls.push_back(c.r3.u32 == pool ? "take from pool" : "take elsewhere");
    c.r3.u64 = env.Alloc(32);
  });
  Begin(0, 0);
  Add(1, -1, 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"init pool", "take from pool", "take from pool"}));
}

// The initialiser's own steps: every record of the block is made ready with
// the title's value in its three floats.
TEST_F(PathFunnelTest, BeginReadiesEveryRecordOfThePool) {
  env.PutTitle<float>(guest::world::title::kRecordPoolValue, 2.5f);
  const u32 last = f + offsetof(PathFunnel, point_pool) + 32 + 32 * 255;
  g.Write<u32>(last, 7);
  g.Write<float>(last + 24, 9.0f);
  Begin(0, 0);
  EXPECT_EQ(g.Read<u32>(last), 0u);
  EXPECT_EQ(g.Read<float>(last + 24), 2.5f);
  EXPECT_EQ(Live(), 1u);
}

// A popped point goes on the pool's free list, in front of what was there,
// and is the one taken again once the block's never-used records are spent.
TEST_F(PathFunnelTest, APoppedPointIsTakenAgainOnceTheBlockIsSpent) {
  Begin(0, 0);
  Add(2, -1, 1);
  Add(2, 2, 2);
  const u32 pool = f + offsetof(PathFunnel, point_pool);
  const u32 earlier = pool + 32 + 32 * 200;  // a record already on the list
  g.Write<u32>(pool + offsetof(platform::FixedPool32, free_head), earlier);
  const u32 popped = g.Read<u32>(f + offsetof(PathFunnel, side2_tip));
  Add(3, 1, 2);  // pops (2, 2)
  EXPECT_EQ(g.Read<u32>(pool + offsetof(platform::FixedPool32, free_head)), popped);
  EXPECT_EQ(g.Read<u32>(popped), earlier);
  EXPECT_EQ(Live(), 3u);
  g.Write<u32>(pool + offsetof(platform::FixedPool32, used), g.Read<u32>(pool + offsetof(platform::FixedPool32, capacity)));
  Add(4, -1, 1);  // takes the popped record, then pops the side-1 tip (2, -1)
  EXPECT_EQ(PositionX(popped), 4.0f);
  const u32 head = g.Read<u32>(pool + offsetof(platform::FixedPool32, free_head));
  EXPECT_EQ(PositionX(head), 2.0f);
  EXPECT_EQ(g.Read<u32>(head), earlier) << "the list after the take went on from the popped record's link";
  EXPECT_EQ(Live(), 3u);
}

// A point keeps all four lanes of the position it is given: with the real
// trail, whose duplicate test compares every lane, a goal at the start that
// differs from it only in its fourth lane is a corner of its own.
TEST_F(PathFunnelTest, APointKeepsTheFourthLaneOfItsPosition) {
  env.RestoreLinked(AddressOf(guest::render::routine::PointTrailAppend));
  for (u32 lane = 0; lane < 4; ++lane) {
    env.PutTitle<u32>(guest::core::title::kSignMask + 4 * lane, 0x80000000u);
    env.PutTitle<float>(guest::objects::title::kDuplicateTolerance + 4 * lane, 0.25f);
  }
  const u32 start = Point(1, 2), goal = Point(1, 2);
  g.Write<float>(start + 12, 5.0f);
  g.Write<float>(goal + 12, 6.0f);
  PathFunnelBegin(g, f, start, 0.5f);
  PathFunnelAddPoint(g, f, goal, 0);
  ASSERT_EQ(g.Read<u32>(f + offsetof(PathFunnel, corner_count)), 2u);
  for (u32 i = 0; i < 2; ++i) {
    const u32 corner = f + offsetof(PathFunnel, corners) + 16 * i;
    EXPECT_EQ(g.Read<float>(corner), 1.0f) << i;
    EXPECT_EQ(g.Read<float>(corner + 4), 2.0f) << i;
    EXPECT_EQ(g.Read<float>(corner + 12), i == 0 ? 5.0f : 6.0f) << i;
  }
}

TEST_F(PathFunnelTest, PointsPastAnExhaustedPoolAreIgnored) {
  Begin(0, 0);
  const u32 pool = f + offsetof(PathFunnel, point_pool);
  g.Write<u32>(pool + offsetof(platform::FixedPool32, used), g.Read<u32>(pool + offsetof(platform::FixedPool32, capacity)));
  const u32 apex = g.Read<u32>(f + offsetof(PathFunnel, apex));
  Add(1, -1, 1);
  Add(5, 0, 0);
  EXPECT_EQ(g.Read<u32>(f + offsetof(PathFunnel, side1_tip)), apex);
  EXPECT_EQ(g.Read<u32>(apex + offsetof(FunnelPoint, toward_side1)), 0u);
  EXPECT_TRUE(Corners().empty());
}

}  // namespace
}  // namespace corvale::guest::input
