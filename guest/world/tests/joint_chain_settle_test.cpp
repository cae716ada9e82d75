// Whether a joint chain has settled, at its address: the distance and twist
// tests with their tolerances, and the twist recomputed from the chain's
// points before it is measured; each measure stored only while its test is on.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "guest/effects/joint_chain.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/math/tests/math_test.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {
namespace {

using effects::JointChain;

class JointChainSettleTest : public math::testing::MathTest {
 protected:
  JointChainSettleTest() {
    chain = Scratch(sizeof(JointChain), 0);
    // The end point 5 from the target over x, y, z (w is not counted); the
    // root point (1, 2, 2) from the target, the reference direction z: the
    // twist from the points is the angle of (1, 2, 2) / 3 and z.
    WriteVector(chain + offsetof(JointChain, target), {0, 0, 0, 1});
    WriteVector(chain + offsetof(JointChain, end_point), {4, 3, 0, 9});
    WriteVector(chain + 23536, {1, 2, 2, 1});
    WriteVector(chain + 23424, {0, 0, 1, 0});
  }
  u32 chain = 0;
};

TEST_F(JointChainSettleTest, TheTwistIsRecomputedBeforeItIsMeasured) {
  const float twist = static_cast<float>(std::acos(2.0 / 3.0) * 180.0 / 3.14159265358979);  // about 48.19
  struct Case {
    const char* what;
    float a, b, c;  // the three drives
    float max_distance, max_angle, stale;
    bool settled;
    bool recomputed;
  };
  const Case cases[] = {
      {"points drive, twist within", 0, 0, 0.5f, 0, 50, 0, true, true},
      {"points drive, twist beyond: the stale 0 would pass", 0, 0, 0.5f, 0, 40, 0, false, true},
      {"both root drives: nothing recomputed, the stale twist passes", 0, 0.5f, 0.5f, 0, 40, -30, true, false},
      {"both root drives: the stale twist fails", 0, 0.5f, 0.5f, 0, 40, -45, false, false},
      {"both root drives: a twist at its tolerance passes", 0, 0.5f, 0.5f, 0, 40, -40, true, false},
      {"both root drives: a twist just beyond it fails", 0, 0.5f, 0.5f, 0, 40, -40.5f, false, false},
      {"no drive: nothing is tested or measured", 0, 0, 0, 0, 0, 90, true, false},
      {"distance at its tolerance", 1, 0, 0, 5, 0, 0, true, false},
      {"distance beyond it", 1, 0, 0, 4.99f, 0, 0, false, false},
      {"distance within, twist beyond", 1, 0, 0.5f, 5, 40, 0, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto& c = g.At<JointChain>(chain);
    c.factor_a = k.a;
    c.factor_b = k.b;
    c.factor_c = k.c;
    c.distance_tolerance = k.max_distance;
    c.angle_tolerance = k.max_angle;
    c.twist_magnitude = k.stale;
    c.distance = -1.0f;  // the measures as an earlier call left them
    c.angle = -1.0f;
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::JointChainIsSettled), chain) & 0xFF, k.settled ? 1u : 0u);
    const float now = c.twist_magnitude;
    if (k.recomputed) {
      EXPECT_NEAR(now, twist, 1e-3f);
    } else {
      EXPECT_EQ(now, k.stale);
    }
    // Each measure is stored only while its test is on.
    EXPECT_EQ(static_cast<float>(c.angle), k.b > 0 || k.c > 0 ? std::fabs(now) : -1.0f) << "the measured twist";
    EXPECT_EQ(static_cast<float>(c.distance), k.a > 0 ? 5.0f : -1.0f) << "the measured distance";
  }

  // The frames drive alone turns the twist test on: the twist comes from the
  // end and base frames (both the identity here, so no twist).
  for (const u32 at : {23408u, 23472u}) {
    for (u32 r = 0; r < 3; ++r) WriteVector(chain + at + 16 * r, {r == 0 ? 1.0f : 0, r == 1 ? 1.0f : 0, r == 2 ? 1.0f : 0, 0});
  }
  auto& c = g.At<JointChain>(chain);
  c.factor_a = 0;
  c.factor_b = 0.5f;
  c.factor_c = 0;
  c.twist_magnitude = 77;
  c.angle = -1.0f;
  c.angle_tolerance = 1;
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::JointChainIsSettled), chain) & 0xFF, 1u);
  EXPECT_NE(static_cast<float>(c.twist_magnitude), 77.0f) << "recomputed from the frames";
  EXPECT_EQ(static_cast<float>(c.angle), std::fabs(static_cast<float>(c.twist_magnitude)));
  c.angle_tolerance = -1;
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::JointChainIsSettled), chain) & 0xFF, 0u);

  // A twist too small for a normal float still exceeds a zero tolerance: it
  // is compared as it is, never flushed to zero as the vector steps that
  // turn the frames' axis would flush it.
  const float tiny = -3 * std::numeric_limits<float>::denorm_min();
  env.FakeAt(AddressOf(math::routine::MatrixToAxisAngle)).Does([this, tiny](PPCContext& ctx, u8*) {
    WriteVector(ctx.r4.u32, {0, 0, 1, 0});
    g.Write<float>(ctx.r5.u32, tiny);
  });
  c.angle_tolerance = 0;
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::JointChainIsSettled), chain) & 0xFF, 0u) << "a twist of " << tiny;
  EXPECT_EQ(std::bit_cast<u32>(static_cast<float>(c.twist_magnitude)), std::bit_cast<u32>(tiny));
  EXPECT_EQ(std::bit_cast<u32>(static_cast<float>(c.angle)), std::bit_cast<u32>(-tiny));
}

}  // namespace
}  // namespace corvale::guest::world
