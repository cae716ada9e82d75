// A body set's integration step against a reference computed here in single
// precision: the time threshold, the records that take no part, a carrier at
// rest, the angular limit, position, orientation with the extra term, and the
// axis budget taken first from the linear and then from the angular velocity.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/objects/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::FakeFunction;
using V = std::array<float, 4>;

// The tables lie 0x400 bytes apart and the largest one written, 80 slots of 4 bytes, takes 0x140,
// so none runs into the next.
constexpr u32 kSetVtable = 0x823FE000, kDefinitionVtable = 0x823FE400, kCarrierVtable = 0x823FE800;
// SetUp stores each of these in a title constant, and the expected values below use the same
// names. Several differ from what the title constant's name suggests, so an expectation holds only
// if the step reads the constant from guest memory.
constexpr float kE = 0.001f, kH = 0.5f, kA = 2.0f, kB = 0.75f, kG = 0.25f, kS = 1.5f;

float Bits(u32 b) { return std::bit_cast<float>(b); }

class BodyIntegrationTest : public guest::testing::GuestTest {
 protected:
  // Builds one set with a single link, and the chain the step follows: set +48 to the link array,
  // link +36 to the record, record +240 to the carrier and +264 to the definition. Flag 0x1 in the
  // record and a nonzero carrier +204 let the record take part; the tests then change one
  // condition at a time.
  void SetUp() override {
    env.PutTitle<float>(core::title::kFloatEpsilon, kE);
    env.PutTitle<float>(core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(core::title::kFloatHalf, kH);
    env.PutTitle<float>(core::title::kFloatTwo, kA);
    env.PutTitle<float>(core::title::kMathConstInvAngleFactor, kB);
    env.PutTitle<float>(core::title::kReflection, kG);
    env.PutTitle<float>(core::title::kCubeNear, kS);
    for (u32 i = 0; i < 4; ++i) {
      // Gives the factors 1, 1.5, 2 and 2.5. The array `lanes` in the step test repeats them by
      // hand, so both must change together.
      env.PutTitle<float>(title::kQuaternionLaneFactors + 4 * i, 1.0f + 0.5f * static_cast<float>(i));
      env.PutTitle<u32>(core::title::kSignMask + 4 * i, 0x80000000u);
      env.PutTitle<float>(objects::title::kDuplicateTolerance + 4 * i, 0.01f);
    }
    world = Zeroed(64);
    g.Write<s32>(world, 2);
    g.Write<float>(world + 24, 3.0f);
    g.Write<u32>(core::title::kGlobalContext, world);
    set = Zeroed(2200);
    g.Write<u32>(set, kSetVtable);
    link = Zeroed(192);
    record = Zeroed(288);
    g.Write<u32>(link + 36, record);
    // The array pointer points past a count word: the allocation starts with the count 1 at -4 and
    // the first link follows at +0.
    const u32 links = Zeroed(8) + 4;
    g.Write<u32>(links - 4, 1);
    g.Write<u32>(links, link);
    g.Write<u32>(set + 48, links);
    carrier = Zeroed(256);
    g.Write<u32>(carrier, kCarrierVtable);
    g.Write<u32>(carrier + 204, 1);
    g.Write<u32>(record + 240, carrier);
    g.Write<u32>(record + 248, 0x1);
    definition = Zeroed(160);
    g.Write<u32>(definition, kDefinitionVtable);
    g.Write<u32>(record + 264, definition);
    FakeFunction& other = env.AddFake("other slot");
    // Every slot first gets a harmless fake, so a virtual call the tests don't care about still
    // lands on a valid function. The slots that matter are overwritten afterwards, so this loop
    // has to run before them.
    for (u32 s = 0; s < 80; ++s) env.PutTitle<u32>(kSetVtable + 4 * s, other.address());
    env.PutTitle<u32>(kSetVtable + 4 * 44, env.AddFake("count").Returns(1).address());
    env.PutTitle<u32>(kSetVtable + 4 * 55, env.AddFake("link").Returns(link).address());
    after = &env.AddFake("slot 72");
    env.PutTitle<u32>(kSetVtable + 4 * 72, after->address());
    // Slot 27 returns its result through the pointer in r6. The step test counts these calls,
    // because the extra orientation term and the angular budget each ask once.
    extra = &env.AddFake("slot 27").Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i < 4; ++i) g.Write<float>(c.r6.u32 + 4 * i, inertia[i]);
    });
    env.PutTitle<u32>(kSetVtable + 4 * 27, extra->address());
    env.PutTitle<u32>(kDefinitionVtable + 4 * 22, env.AddFake("speed").ReturnsFloat(4.0).address());
    // The angle is 1.25 whatever the arguments, so the 4.0 from the definition's slot 22 doesn't
    // appear in the expected angular limit.
    env.FakeAt(AddressOf(console::routine::ArcTangent2), "atan2").ReturnsFloat(1.25);
    env.FakeAt(AddressOf(math::routine::MatrixToQuat), "to quat").Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i < 4; ++i) g.Write<float>(c.r4.u32 + 4 * i, q[i]);
    });
    // The quaternion product stands in as the lane product a * b.
    env.FakeAt(AddressOf(math::routine::QuatMultiply), "multiply").Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i < 4; ++i) {
        g.Write<float>(c.r3.u32 + 4 * i, g.Read<float>(c.r4.u32 + 4 * i) * g.Read<float>(c.r5.u32 + 4 * i));
      }
    });
    // Leaves the quaternion as it is, so the orientation captured below can be compared lane by
    // lane with the unnormalised sum.
    env.FakeAt(AddressOf(math::routine::Vec4Normalize), "normalize q");
    // x, y and z by the length, w by 1.
    env.FakeAt(AddressOf(math::routine::Vec3Normalize), "normalize").Does([this](PPCContext& c, u8*) {
      const V x = Get(c.r3.u32);
      const float length = std::sqrt((x[0] * x[0] + x[1] * x[1]) + x[2] * x[2]);
      Put(c.r3.u32, {x[0] / length, x[1] / length, x[2] / length, x[3] / 1.0f});
    });
    // Keeps the quaternion handed to the matrix conversion and writes no matrix. The orientation
    // is therefore checked through `turned` and not through the record's rows.
    env.FakeAt(AddressOf(math::routine::QuatToMatrix), "to rows").Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i < 4; ++i) turned[i] = g.Read<float>(c.r4.u32 + 4 * i);
    });
    update = &env.FakeAt(AddressOf(routine::VmxObjectUpdate), "update");
    rest = &env.FakeAt(AddressOf(world::routine::ArticulatedPartUpdateMonitors), "rest");
  }
  // Clears the block, because the tests rely on unwritten fields being 0: the link state at +180,
  // the forces, the torques and the factors at link +16.
  u32 Zeroed(u32 size) {
    const u32 at = env.Alloc(size);
    std::memset(g.Host(at), 0, size);
    return at;
  }
  void Put(u32 at, V v) {
    for (u32 i = 0; i < 4; ++i) g.Write<float>(at + 4 * i, v[i]);
  }
  V Get(u32 at) const { return {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8), g.Read<float>(at + 12)}; }
  void Integrate(float dt) { env.Call(AddressOf(routine::BodySetIntegrate), set, dt); }
  // Compares bit patterns, not values: a last-place rounding difference fails, and so does -0.0
  // where +0.0 is expected.
  static void ExpectBits(const V& got, const V& want, const char* what) {
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(std::bit_cast<u32>(got[i]), std::bit_cast<u32>(want[i])) << what << " lane " << i;
  }

  u32 world = 0, set = 0, link = 0, record = 0, carrier = 0, definition = 0;
  // The first three inertia values are powers of two, so their reciprocals 0.5, 0.25 and 0.125 are
  // exact and add no rounding of their own.
  V q{0.5f, 0.25f, 0.125f, 0.75f}, inertia{2.0f, 4.0f, 8.0f, 1.0f}, turned{};
  FakeFunction *after, *extra, *update, *rest;
};

TEST_F(BodyIntegrationTest, NothingMovesAtTheThresholdOrForRecordsOutOfTheStep) {
  Put(record + 160, {1, 1, 1, 0});
  // A time equal to the threshold already counts as too short. The whole step is skipped,
  // including the call to slot 72 that otherwise ends up made once per step.
  Integrate(kE);
  EXPECT_TRUE(after->calls().empty());
  EXPECT_TRUE(update->calls().empty());
  struct Case {
    const char* name;
    u32 flags;
    s32 state;
  };
  // Each case breaks one condition: flag 0x40 is set beside 0x1, flag 0x1 is clear, or the link
  // state at +180 isn't 0.
  for (const Case c : {Case{"resting", 0x41, 0}, Case{"not simulated", 0x0, 0}, Case{"another state", 0x1, 1}}) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(record + 248, c.flags);
    g.Write<s32>(link + 180, c.state);
    Integrate(0.5f);
    EXPECT_TRUE(update->calls().empty());
    EXPECT_EQ(g.Read<float>(record + 160), 1.0f) << "accumulators kept";
  }
  // Slot 72 belongs to the set, not to a record, so it ran in all three steps although no record
  // took part.
  EXPECT_EQ(after->calls().size(), 3u);
  // A carrier at rest: velocities zeroed, the rest counters updated, nothing moved.
  g.Write<u32>(record + 248, 0x1);
  // The last case above left the state at 1, which would skip the record before its carrier is
  // looked at.
  g.Write<s32>(link + 180, 0);
  g.Write<u32>(carrier + 204, 0);
  Put(record + 128, {1, 2, 3, 4});
  Put(record + 144, {1, 2, 3, 4});
  Integrate(0.5f);
  ExpectBits(Get(record + 128), {0, 0, 0, 0}, "v");
  ExpectBits(Get(record + 144), {0, 0, 0, 0}, "w");
  EXPECT_EQ(rest->calls().size(), 1u);
  EXPECT_TRUE(update->calls().empty());
  EXPECT_EQ(g.Read<float>(record + 160), 1.0f);
  // Flag 0x80 is added even though the body didn't move; the moving step below ends with the same
  // 0x81.
  EXPECT_EQ(g.Read<u32>(record + 248), 0x81u);
}

TEST_F(BodyIntegrationTest, AStepMatchesTheSinglePrecisionReference) {
  const float dt = Bits(0x3DCCCCCD);  // 0.1
  // The y values are about 1.1 and 0.2, given as bits because the result depends on their last
  // places. With them a sum in double precision rounds to another float, which the ASSERT_NE below
  // confirms.
  const V p0{1.0f, Bits(0x3F8CCCCD), -2.0f, 1.0f}, v{0.0f, Bits(0x3E4CCCD0), 0.0f, 0.0f};
  const V f160{Bits(0x3C23D70A), 0.0f, 0.0f, 0.0f}, f176{0.0f, 0.0f, -4.0f, 0.0f}, f192{0.01f, 0.02f, 0.03f, 0.0f};
  const V w0{30.0f, 40.0f, 0.0f, 0.0f}, gvec{0.0f, -9.8f, 0.0f, 0.0f}, factors{0.5f, 0.0f, 0.0f, 0.0f};
  Put(record + 48, p0);
  Put(record + 128, v);
  Put(record + 144, w0);
  Put(record + 160, f160);
  Put(record + 176, f176);
  Put(record + 192, f192);
  Put(link, gvec);
  Put(link + 16, factors);
  Put(set + 1888, {0.0f, 0.0f, 1.0f, 0.0f});
  g.Write<float>(definition + 136, 7.0f);
  g.Write<float>(definition + 140, 0.5f);
  g.Write<float>(definition + 144, 3.0f);
  // A marker in the first lane of the current matrix. It has to turn up at +64 after the step,
  // which shows that the old matrix was saved.
  g.Write<float>(record + 0, 9.0f);
  Integrate(dt);

  // Angular limit: single(single(n) single(single(a B) A)) H.
  const float limit = (2.0f * ((static_cast<float>(1.25) * kB) * kA)) * kH;
  // The length of (30, 40, 0) is 50 and the limit is 2 * (1.25 * 0.75 * 2) * 0.5 = 1.875, so the
  // clamp applies.
  const float speed = std::sqrt((w0[0] * w0[0] + w0[1] * w0[1]) + w0[2] * w0[2]);
  ASSERT_GT(speed, limit);
  // 1.875 / 50 = 0.0375, which turns w into about (1.125, 1.5, 0). All later terms use this
  // limited velocity.
  const float scale = limit / speed;
  V w{w0[0] * scale, w0[1] * scale, w0[2] * scale, w0[3] * scale};
  // Position.
  V p;
  const float k = ((3.0f * dt) * dt) * kH;
  // The brackets copy the order of the single-precision operations; regrouping them can change the
  // last bit. In z the result is about -2 + (-4 * 0.1) = -2.4.
  for (u32 i = 0; i < 4; ++i) p[i] = (p0[i] + ((v[i] + f160[i]) + f176[i]) * dt) + k * gvec[i];
  ASSERT_NE(std::bit_cast<u32>(p[1]), std::bit_cast<u32>(static_cast<float>(static_cast<double>(p0[1]) +
                                                                             static_cast<double>(v[1]) * dt +
                                                                             static_cast<double>(k) * gvec[1])));
  // Orientation: r = (w + torque, 1) * (Q q); the extra term from factor x.
  const V lanes{1.0f, 1.5f, 2.0f, 2.5f};
  V r, q2, qq;
  for (u32 i = 0; i < 4; ++i) qq[i] = lanes[i] * q[i];
  // The torque is added only for the orientation. The angular budget further down starts again
  // from the limited w without it.
  const V wv{w[0] + f192[0], w[1] + f192[1], w[2] + f192[2], 1.0f};
  for (u32 i = 0; i < 4; ++i) r[i] = wv[i] * qq[i];
  for (u32 i = 0; i < 4; ++i) q2[i] = q[i] + r[i] * dt;
  const float rr = ((r[0] * r[0] + r[1] * r[1]) + r[2] * r[2]) + r[3] * r[3];
  // Only factor x is nonzero, so the first three lanes are (1, 0, 0), while the fourth comes from
  // the squared length of r.
  const V m{factors[0] * inertia[0], factors[1] * inertia[1], factors[2] * inertia[2], rr * kG};
  const float dt2 = (dt * dt) * kH;
  for (u32 i = 0; i < 4; ++i) q2[i] = q2[i] + (m[i] * qq[i]) * dt2;
  ExpectBits(turned, q2, "orientation");
  ExpectBits(Get(record + 48), p, "position");
  EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(record + 64)), std::bit_cast<u32>(9.0f)) << "the previous matrix";

  // Axis budget: s = -(dot(f176, axis) dt) > 0; v has no part along z, so the
  // whole budget goes to the angular velocity.
  const float s = -((f176[2] * 1.0f) * dt);
  // Here s = 4 * 0.1 = 0.4, so this is the root of 3 * 0.2 * 2 = 1.2, about 1.095.
  float budget = std::sqrt((3.0f * (s * kH)) * kA);
  const float spin = std::sqrt((w[0] * w[0] + w[1] * w[1]) + w[2] * w[2]);
  // The budget changes from a speed to an energy: 0.5 * 1.2 * 0.5 = 0.3.
  budget = ((0.5f * budget) * budget) * kH;
  const V inverse{1.0f / inertia[0], 1.0f / inertia[1], 1.0f / inertia[2], 0.0f};
  // With the inverse inertia (0.5, 0.25, 0.125) this is (0.5625 + 0.375) / 1.875 = 0.5.
  const float c = std::fabs(((inverse[0] * w[0] + inverse[1] * w[1]) + inverse[2] * w[2]) / spin);
  const float energy = (((c * spin) * spin) * kH) * kS;
  // The energy is about 1.32, more than the 0.3 available, so the budget stays and only part of
  // the spin is taken: the root of 0.3 / 0.5 * 2, about 1.095 out of 1.875.
  if (energy <= budget) budget = energy;
  const float take = std::sqrt((budget / c) * kA);
  V unit{w[0] / spin, w[1] / spin, w[2] / spin, w[3] / 1.0f};
  V w2;
  for (u32 i = 0; i < 4; ++i) w2[i] = w[i] - take * unit[i];
  ExpectBits(Get(record + 144), w2, "angular velocity");
  // The forces moved the position but aren't added to the stored velocity, which keeps its exact
  // bits.
  ExpectBits(Get(record + 128), v, "linear velocity: nothing along the axis");
  ExpectBits(Get(record + 160), {0, 0, 0, 0}, "forces cleared");
  ExpectBits(Get(record + 192), {0, 0, 0, 0}, "torques cleared");
  EXPECT_EQ(extra->calls().size(), 2u) << "the extra term and the angular budget";
  EXPECT_EQ(g.Read<u32>(record + 248), 0x81u);
  EXPECT_EQ(after->calls().size(), 1u);
}

TEST_F(BodyIntegrationTest, ASmallLinearPartIsRemovedAndTheRestOfTheBudgetTurns) {
  Put(record + 128, {0.0f, 0.0f, 0.25f, 0.0f});
  // The push against the axis gives s = 4 * 0.5 = 2. Being positive, it opens a budget, and the
  // 0.25 along z is used up first.
  Put(record + 176, {0.0f, 0.0f, -4.0f, 0.0f});
  Put(set + 1888, {0.0f, 0.0f, 1.0f, 0.0f});
  g.Write<float>(definition + 140, 0.5f);
  Integrate(0.5f);
  EXPECT_EQ(g.Read<float>(record + 136), 0.0f) << "the component along the axis is gone";
  // Small factors: no extra term; w is zero: no angular part.
  EXPECT_TRUE(extra->calls().empty());
  // With no push along the axis the velocity stays and the accumulators clear.
  Put(record + 128, {0.0f, 0.0f, 0.25f, 0.0f});
  // With the push reversed s is -2, so there is no budget and the velocity along the axis must
  // survive.
  Put(record + 176, {0.0f, 0.0f, 4.0f, 0.0f});
  Integrate(0.5f);
  EXPECT_EQ(g.Read<float>(record + 136), 0.25f);
  EXPECT_EQ(g.Read<float>(record + 184), 0.0f);
}

}  // namespace
}  // namespace corvale::guest::effects
