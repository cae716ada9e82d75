// Joint chains: the rotation each joint is to make (free and hinge joints,
// against a host reference in the solver's order), the solver pass's sums
// and call order, and the solve loop's half-passes and settled exit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "guest/effects/joint_chain.h"
#include "runtime/base/fused_multiply_add.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/render/tests/collision_world_fixture.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

using collision::testing::F;
using collision::testing::PutVec;
using effects::ChainJoint;
using effects::JointAddress;
using effects::JointChain;

struct V3 {
  float x, y, z;
};
V3 Cross(V3 u, V3 v) { return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x}; }
float Dot(V3 u, V3 v) { return u.x * v.x + u.y * v.y + u.z * v.z; }
// The signed angle in the test's angle unit (degrees); the vectors used keep
// the products exact, so only atan2 and the final rounding count.
float Angle(V3 u, V3 v, V3 n) {
  return static_cast<float>(std::atan2(static_cast<double>(Dot(Cross(u, v), n)), static_cast<double>(Dot(u, v)))) *
         math::testing::kInvAngleFactor;
}

class JointChainTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    collision::testing::PutCollisionTitleData(env);
    math::testing::BindMathRuntimeFakes(env);
    shapes = &env.FakeAt(AddressOf(guest::input::routine::DebugShapeQueueSubmit)).Does([this](PPCContext& c, u8* m) {
      Guest guest(c, m);
      shape_words.push_back({guest.Read<u32>(c.r3.u32 + 96), guest.Read<u32>(c.r3.u32 + 100), guest.Read<u32>(c.r3.u32 + 112)});
    });
    env.PutTitle<float>(guest::core::title::kShapeInverseMass, 2.0f);
    env.PutTitle<float>(guest::core::title::kDepthOffsetScale1, 3.0f);
    chain = env.Alloc(sizeof(JointChain));
    for (u32 i = 0; i < effects::joint::kMaxJoints; ++i) Identity(JointAddress(chain, i));
    Identity(chain + offsetof(JointChain, root_frame));
  }
  void Identity(u32 at) {
    PutVec(g, at, 1, 0, 0);
    PutVec(g, at + 16, 0, 1, 0);
    PutVec(g, at + 32, 0, 0, 1);
    PutVec(g, at + 48, 0, 0, 0, 1);
  }
  ChainJoint& J(u32 i) { return g.At<ChainJoint>(JointAddress(chain, i)); }
  JointChain& C() { return g.At<JointChain>(chain); }
  void Put(u32 at, V3 v) { PutVec(g, at, v.x, v.y, v.z); }
  // Aim: P = 0, target +x, carried point (cos, sin) in the xy plane: the aim
  // angle about +z is the angle from the target to the point.
  void AimJoint(u32 i, float weight, V3 carried, V3 axis = {0, 0, 1}) {
    Put(chain + offsetof(JointChain, target), {1, 0, 0});
    Put(JointAddress(chain, i) + offsetof(ChainJoint, carried), carried);
    Put(JointAddress(chain, i) + offsetof(ChainJoint, aim_axis), axis);
    J(i).aim_weight = weight;
  }
  void Solve(u32 i) { env.Call(AddressOf(guest::effects::routine::SolveChainJoint), chain, i); }
  V3 OutAxis(u32 i) {
    const u32 at = JointAddress(chain, i) + offsetof(ChainJoint, out_axis);
    return {F(g, at), F(g, at + 4), F(g, at + 8)};
  }

  u32 chain = 0;
  guest::testing::FakeFunction* shapes = nullptr;
  std::vector<std::array<u32, 3>> shape_words;
};

TEST_F(JointChainTest, FreeJoints) {
  C().weight_sum = 4.0f;
  C().twist_magnitude = 10.0f;
  // Aim only.
  AimJoint(0, 2.0f, {0, 1, 0});
  Solve(0);
  const float aim = Angle({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  EXPECT_EQ(J(0).aim_angle, aim);
  EXPECT_EQ(J(0).out_angle, (aim / 4.0f) * 2.0f);
  EXPECT_EQ(J(0).out_weight, 2.0f);
  EXPECT_EQ(OutAxis(0).z, 1.0f);

  // Twist only: the angle is -(magnitude), the output t x (angle / W).
  Put(JointAddress(chain, 1) + offsetof(ChainJoint, twist_axis), {1, 0, 0});
  J(1).twist_weight = 3.0f;
  Solve(1);
  EXPECT_EQ(J(1).twist_angle, -10.0f);
  EXPECT_EQ(J(1).out_angle, 3.0f * (-10.0f / 4.0f));
  EXPECT_EQ(J(1).out_weight, 3.0f);
  EXPECT_EQ(OutAxis(1).x, 1.0f);

  // Both: the twist quaternion applied after the aim quaternion, q2 q1.
  AimJoint(2, 2.0f, {0, 1, 0});
  Put(JointAddress(chain, 2) + offsetof(ChainJoint, twist_axis), {1, 0, 0});
  J(2).twist_weight = 3.0f;
  Solve(2);
  const float s = 1.0f / 4.0f;
  const float aim_part = (s * aim) * 2.0f, twist_part = (s * -10.0f) * 3.0f;
  GuestFrame frame(g, 96);
  const u32 q1 = frame.Locals(), q2 = q1 + 16, q = q2 + 16, axis = q + 16, angle = axis + 16;
  const u32 x_axis = angle + 16, z_axis = x_axis + 16;
  PutVec(g, x_axis, 1, 0, 0);
  PutVec(g, z_axis, 0, 0, 1);
  g.Call(guest::math::routine::QuatFromAxisAngle, q1, x_axis, twist_part);
  g.Call(guest::math::routine::QuatFromAxisAngle, q2, z_axis, aim_part);
  g.Call(guest::math::routine::QuatMultiply, q, q2, q1);
  g.Call(guest::math::routine::QuatToAxisAngle, q, axis, angle);
  EXPECT_EQ(J(2).out_angle, F(g, angle));
  EXPECT_EQ(OutAxis(2).x, F(g, axis));
  EXPECT_EQ(OutAxis(2).y, F(g, axis + 4));
  EXPECT_EQ(OutAxis(2).z, F(g, axis + 8));
  EXPECT_EQ(J(2).out_weight, 1.0f);
  // The other order gives another axis: the test tells them apart.
  g.Call(guest::math::routine::QuatMultiply, q, q1, q2);
  g.Call(guest::math::routine::QuatToAxisAngle, q, axis, angle);
  EXPECT_NE(OutAxis(2).y, F(g, axis + 4));

  // Both drives off: weight 0, everything else as it was.
  J(3).out_angle = 7.0f;
  J(3).out_weight = 5.0f;
  Solve(3);
  EXPECT_EQ(J(3).out_weight, 0.0f);
  EXPECT_EQ(J(3).out_angle, 7.0f);
  EXPECT_TRUE(shapes->calls().empty());
}

TEST_F(JointChainTest, HingeJoints) {
  // F1 turns 90 degrees about x, so T1 row 2 is -y: the current angle about
  // the hinge axis (+x) from the reference (+z) is 90 degrees.
  const u32 j = JointAddress(chain, 1);
  J(1).kind = effects::joint::kHinge;
  PutVec(g, j + offsetof(ChainJoint, second), 1, 0, 0);
  PutVec(g, j + offsetof(ChainJoint, second) + 16, 0, 0, 1);
  PutVec(g, j + offsetof(ChainJoint, second) + 32, 0, -1, 0);
  PutVec(g, j + offsetof(ChainJoint, second) + 48, 0, 0, 0, 1);
  Identity(j + offsetof(ChainJoint, hinge));
  Identity(j + offsetof(ChainJoint, hinge_base));
  const float theta = Angle({0, 0, 1}, {0, -1, 0}, {1, 0, 0});
  ASSERT_EQ(theta, 90.0f);
  J(1).lower_limit = -120.0f;  // lo = 120 - 90 = 30
  J(1).upper_limit = -200.0f;  // hi = 200 - 90 = 110
  C().twist_magnitude = 8.0f;
  Put(chain + offsetof(JointChain, twist_reference), {-1, 0, 0});
  Put(j + offsetof(ChainJoint, twist_axis), {1, 0, 0});
  struct Case {
    const char* name;
    float weight_sum, aim_weight, twist_weight;
    V3 carried;
    float expected;
  };
  const float aim90 = Angle({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  const Case cases[] = {
      {"inside the limits", 2.0f, 2.0f, 0, {0, 1, 0}, (aim90 / 2.0f) * 2.0f},
      {"below the lower bound", 4.0f, 1.0f, 0, {1, 1, 0}, 30.0f},
      {"above the upper bound", 0.5f, 1.0f, 0, {0, 1, 0}, 110.0f},
      {"a zero sum gives NaN: the lower bound", 0.0f, 1.0f, 0, {1, 0, 0}, 30.0f},
      {"a zero sum gives infinity: the upper bound", 0.0f, 1.0f, 0, {0, 1, 0}, 110.0f},
      // Twist: the reference faces away from the twist axis, so the angle is
      // +magnitude; both drives add about the aim axis.
      {"twist only", 0.5f, 0, 2.0f, {0, 1, 0}, 32.0f},
      {"both drives", 2.0f, 1.0f, 1.0f, {0, 1, 0},
       static_cast<float>(qel::FusedMultiplyAdd(8.0f / 2.0f, 1.0f, static_cast<double>((aim90 / 2.0f) * 1.0f)))},
  };
  for (const Case& c : cases) {
    C().weight_sum = c.weight_sum;
    AimJoint(1, c.aim_weight, c.carried, {0, 0, 1});
    J(1).twist_weight = c.twist_weight;
    shape_words.clear();
    Solve(1);
    EXPECT_EQ(J(1).out_angle, c.expected) << c.name;
    EXPECT_EQ(J(1).out_weight, 1.0f) << c.name;
    EXPECT_EQ(OutAxis(1).z, c.aim_weight > 0 ? 1.0f : 0.0f) << c.name;
    EXPECT_EQ(OutAxis(1).x, c.aim_weight > 0 ? 0.0f : 1.0f) << c.name;
    ASSERT_EQ(shape_words.size(), 2u) << c.name;
    EXPECT_EQ(shape_words[0], (std::array<u32, 3>{0xFF, 0xFFFFFFFFu, std::bit_cast<u32>(2.0f)}));
    EXPECT_EQ(shape_words[1], (std::array<u32, 3>{0x00FF0000u, 0xFFFFFFFFu, std::bit_cast<u32>(3.0f)}));
  }
  EXPECT_EQ(J(1).twist_angle, 8.0f);
  // Facing the twist axis: the angle is -(magnitude).
  Put(chain + offsetof(JointChain, twist_reference), {1, 0, 0});
  Solve(1);
  EXPECT_EQ(J(1).twist_angle, -8.0f);
}

TEST_F(JointChainTest, PassSumsSharesAndOrder) {
  std::vector<std::string> calls;
  env.FakeAt(AddressOf(guest::objects::routine::MatrixChainMeasureAxisDistance)).Does([&](PPCContext& c, u8* m) {
    Guest guest(c, m);
    const float reach = c.r4.u32 == 1 ? 0.0f : 2.0f * static_cast<float>(c.r4.u32 + 1);
    guest.Write<float>(JointAddress(c.r3.u32, c.r4.u32) + offsetof(ChainJoint, reach), reach);
    const u32 sum = c.r3.u32 + offsetof(JointChain, reach_sum);
    guest.Write<float>(sum, guest.Read<float>(sum) + reach);
    calls.push_back("m" + std::to_string(c.r4.u32));
  });
  env.FakeAt(AddressOf(guest::objects::routine::MatrixChainComputeShare)).Does([&](PPCContext& c, u8*) { calls.push_back("w" + std::to_string(c.r4.u32)); });
  env.FakeAt(AddressOf(guest::effects::routine::SolveChainJoint)).Does([&](PPCContext& c, u8*) { calls.push_back("s" + std::to_string(c.r4.u32)); });
  C().count = 3;
  C().reach_sum = 99.0f;
  C().share_sum = 99.0f;
  C().weight_sum = 99.0f;
  env.Call(AddressOf(guest::effects::routine::SolveJointChainPass), chain);
  EXPECT_EQ(calls, (std::vector<std::string>{"m0", "m1", "m2", "w0", "w1", "w2", "s0", "s1", "s2"}));
  // Reach sum 2 + 0 + 6 = 8; shares 8/2, 1 (length 0), 8/6.
  EXPECT_EQ(C().reach_sum, 8.0f);
  EXPECT_EQ(J(0).share, 4.0f);
  EXPECT_EQ(J(1).share, 1.0f);
  EXPECT_EQ(J(2).share, 8.0f / 6.0f);
  EXPECT_EQ(C().share_sum, (4.0f + 1.0f) + 8.0f / 6.0f);
  EXPECT_EQ(J(2).aim_factor, 1.0f);
  EXPECT_EQ(C().weight_sum, 0.0f);

  // No joints: only the sums are reset.
  calls.clear();
  C().count = 0;
  C().reach_sum = 5.0f;
  env.Call(AddressOf(guest::effects::routine::SolveJointChainPass), chain);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(C().reach_sum, 0.0f);

  // Sixty joints: the chain holds fifty, the sums after them stay sums.
  calls.clear();
  C().count = 60;
  env.Call(AddressOf(guest::effects::routine::SolveJointChainPass), chain);
  EXPECT_EQ(calls.size(), 150u);
  EXPECT_EQ(calls.back(), "s49");
}

class SolveLoopTest : public JointChainTest {
 protected:
  void SetUp() override {
    JointChainTest::SetUp();
    env.FakeAt(AddressOf(guest::render::routine::JointChainAlignJointDirection)).Does([this](PPCContext& c, u8*) {
      events.push_back("prepare" + std::to_string(c.r4.u32));
    });
    env.FakeAt(AddressOf(guest::render::routine::JointChainApplyRotations)).Does([this](PPCContext& c, u8*) {
      events.push_back(c.r4.u32 == 1 ? "apply" : "refresh");
    });
    env.FakeAt(AddressOf(guest::render::routine::JointChainPrepareTargets)).Does([this](PPCContext&, u8*) { events.push_back("rebuild"); });
    env.FakeAt(AddressOf(guest::effects::routine::SolveJointChainPass)).Does([this](PPCContext& c, u8* m) {
      const JointChain& k = Guest(c, m).At<JointChain>(c.r3.u32);
      events.push_back("pass " + Factors(k) + " #" + std::to_string(s32{k.iteration}));
    });
    env.FakeAt(AddressOf(guest::world::routine::JointChainIsSettled)).Does([this](PPCContext& c, u8* m) {
      events.push_back("settled? " + Factors(Guest(c, m).At<JointChain>(c.r3.u32)));
      c.r3.u64 = ++settled_calls == settle_on ? 1 : 0;
    });
    for (u32 i = 0; i < 4; ++i) env.PutTitle<float>(guest::core::title::kStartDirection + 4 * i, static_cast<float>(i + 1));
    Identity(chain + offsetof(JointChain, base_frame));
  }
  static std::string Factors(const JointChain& k) {
    return std::to_string(static_cast<int>(k.factor_a)) + std::to_string(static_cast<int>(k.factor_b)) +
           std::to_string(static_cast<int>(k.factor_c));
  }
  void Run(s32 joints, s32 iterations, float a, float b, float c) {
    C().count = joints;
    C().iterations = iterations;
    C().factor_a = a;
    C().factor_b = b;
    C().factor_c = c;
    events.clear();
    settled_calls = 0;
    env.Call(AddressOf(guest::render::routine::JointChainSolve), chain);
  }
  std::vector<std::string> events;
  int settled_calls = 0, settle_on = 2;
};

TEST_F(SolveLoopTest, HalfPassesInOrderUntilSettled) {
  J(1).kind = effects::joint::kHinge;
  PutVec(g, chain + offsetof(JointChain, base_frame) + 48, 5, 0, 0, 1);
  PutVec(g, JointAddress(chain, 2) + 48, 0, 7, 0, 1);
  Run(3, 5, 1, 2, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"prepare1", "refresh", "rebuild", "pass 020 #0", "apply", "rebuild", "pass 100 #0",
                                              "apply", "settled? 100", "rebuild", "pass 020 #1", "apply", "rebuild",
                                              "pass 100 #1", "apply", "settled? 100"}));
  EXPECT_EQ(C().factor_a, 1.0f);
  EXPECT_EQ(C().factor_b, 2.0f);
  EXPECT_EQ(C().factor_c, 0.0f);
  // End frame = base frame x the last joint's frame.
  EXPECT_EQ(F(g, chain + offsetof(JointChain, end_frame) + 48), 5.0f);
  EXPECT_EQ(F(g, chain + offsetof(JointChain, end_frame) + 52), 7.0f);
  EXPECT_EQ(C().twist_magnitude, 0.0f);
  EXPECT_EQ(F(g, chain + offsetof(JointChain, twist_reference) + 12), 4.0f);
}

TEST_F(SolveLoopTest, SkippedHalfPassesAndEdges) {
  settle_on = 100;
  // Factors all at or below zero: only the settled test runs.
  Run(2, 3, 0, -1, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"settled? 000", "settled? 000", "settled? 000"}));
  // No iterations: the end frame and twist fields are written, factors kept.
  C().twist_magnitude = 3.0f;
  Run(2, 0, 1, 1, 1);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(C().twist_magnitude, 0.0f);
  EXPECT_EQ(C().factor_b, 1.0f);
  // No joints: untouched.
  C().twist_magnitude = 3.0f;
  Run(0, 3, 1, 1, 1);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(C().twist_magnitude, 3.0f);
  // Sixty joints: fifty are walked; the end frame is joint 49's.
  J(49).kind = effects::joint::kHinge;
  PutVec(g, JointAddress(chain, 49) + 48, 0, 9, 0, 1);
  Run(60, 1, 1, 0, 0);
  EXPECT_EQ(events.front(), "prepare49");
  EXPECT_EQ(F(g, chain + offsetof(JointChain, end_frame) + 52), 9.0f);
  EXPECT_EQ(C().count, 60);
}

}  // namespace
}  // namespace corvale::guest::render
