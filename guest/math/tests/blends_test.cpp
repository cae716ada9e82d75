/*
 * Runs the guest's B-spline weight, colour blend and closest-point-on-line routines and compares
 * what they leave in guest memory with values worked out by hand or on the host. Vectors are
 * passed as guest addresses and results come back through an output address, while
 * ClosestPointOnLine also returns a float. The two colour blends share one case table, so they are
 * held to the same truncation and wrap-around.
 */
#include "guest/math/tests/math_test.h"
#include "guest/math/routines.h"

namespace corvale::guest::math::testing {
namespace {

using BlendsTest = MathTest;
using ::testing::ElementsAre;

// At t = 0 the weights are (1, 4, 1, 0) / 6, and at t = 1 the same three values have moved up one
// slot, which lets neighbouring spline segments meet without a step. The comparison is exact, so a
// routine that rounds in another order can fail here.
TEST_F(BlendsTest, BSplineWeightsAtTheEnds) {
  const float sixth = 1.0f / 6.0f;
  const u32 w = Scratch(16);
  env.Call(AddressOf(guest::math::routine::BSplineWeights), 0.0f, w);
  EXPECT_THAT(ReadVector(w), ElementsAre(sixth, 4.0f * sixth, sixth, 0.0f));
  env.Call(AddressOf(guest::math::routine::BSplineWeights), 1.0f, w);
  EXPECT_THAT(ReadVector(w), ElementsAre(0.0f, sixth, 4.0f * sixth, sixth));
}

TEST_F(BlendsTest, BSplineWeightsSumToOne) {
  for (float t : {0.1f, 0.25f, 0.5f, 0.8f}) {
    const u32 w = Scratch(16);
    env.Call(AddressOf(guest::math::routine::BSplineWeights), t, w);
    const Vec4 v = ReadVector(w);
    EXPECT_NEAR(v[0] + v[1] + v[2] + v[3], 1.0f, 1e-6f) << t;
    // The cubics are evaluated again on the host. At t = 0.5 they give 1/48, 23/48, 23/48 and
    // 1/48.
    const float u = 1 - t;
    EXPECT_NEAR(v[0], u * u * u / 6, 1e-7f);
    EXPECT_NEAR(v[1], (3 * t * t * t - 6 * t * t + 4) / 6, 1e-6f);
    EXPECT_NEAR(v[2], (-3 * t * t * t + 3 * t * t + 3 * t + 1) / 6, 1e-6f);
    EXPECT_NEAR(v[3], t * t * t / 6, 1e-7f);
  }
}

// The four channels of a blend stored at out, out + 1, .., out + 3.
struct ColourCase {
  u32 a, b;
  float t;
  std::array<u8, 4> expected;
};

// In the second case channel 2 goes from 128 to 255, so halfway is 191.5, stored as 191, and
// channel 3 goes from 16 to 32, giving 24.
const ColourCase kColourCases[] = {
    {0x10203040, 0x10203040, 0.7f, {0x10, 0x20, 0x30, 0x40}},  // channel 0 is the high byte
    {0x00FF8010, 0xFF00FF20, 0.5f, {127, 127, 191, 24}},
    {0x00000000, 0x80808080, 2.0f, {0, 0, 0, 0}},          // 256 stores 0: no clamping
    {0x01010101, 0x00000000, 2.0f, {255, 255, 255, 255}},  // -1 stores 255
    {0x01010101, 0x00000000, 1.5f, {0, 0, 0, 0}},          // -0.5 truncates to 0
};

TEST_F(BlendsTest, LerpColorBlendsEachChannel) {
  for (const ColourCase& c : kColourCases) {
    const u32 out = Scratch(4);
    env.Call(AddressOf(guest::math::routine::LerpColor), out, c.a, c.b, c.t);
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(g.Read<u8>(out + k), c.expected[k]) << std::hex << c.a << " k " << k;
  }
}

TEST_F(BlendsTest, LerpColorBytesBlendsEachChannel) {
  for (const ColourCase& c : kColourCases) {
    const u32 out = Scratch(4);
    // The blend factor comes before the two colours here, but after them in LerpColor.
    env.Call(AddressOf(guest::math::routine::LerpColorBytes), out, c.t, c.a, c.b);
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(g.Read<u8>(out + k), c.expected[k]) << std::hex << c.a << " k " << k;
  }
  const u32 out = Scratch(4);
  env.Call(AddressOf(guest::math::routine::LerpColorBytes), out, 0.5f, 0x00000000u, 0xFFFFFFFFu);
  EXPECT_EQ(W(out), 0x7F7F7F7Fu);  // 127.5 truncated
}

TEST_F(BlendsTest, ClosestPointOnLine) {
  const u32 out = Scratch(16);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::math::routine::ClosestPointOnLine), Vector(0, 0, 0), Vector(2, 0, 0), Vector(1, 5, 3), out),
            2.0f);
  // The foot of the perpendicular from (1, 5, 3) is 1 along x, while the returned 2 matches the
  // distance between the two line points.
  EXPECT_THAT(ReadXyz(out), ElementsAre(1.0f, 0.0f, 0.0f));

  // A point on the line comes back.
  env.Call<float>(AddressOf(guest::math::routine::ClosestPointOnLine), Vector(1, 1, 1), Vector(2, 3, 3), Vector(3, 5, 5), out);
  EXPECT_THAT(ReadXyz(out), XyzNear(Vec3{3, 5, 5}));

  // Coincident points: the direction stays zero and out is a.
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::math::routine::ClosestPointOnLine), Vector(1, 2, 3, 4), Vector(1, 2, 3, 4), Vector(9, 9, 9),
                            out),
            0.0f);
  // The fourth element is compared too, so a is expected back as a whole vector.
  EXPECT_EQ(ReadVector(out), (Vec4{1, 2, 3, 4}));
}

}  // namespace
}  // namespace corvale::guest::math::testing
