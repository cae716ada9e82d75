#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "guest/effects/title_data.h"
#include "guest/math/routines.h"
#include "guest/objects/physics/physics.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/world/constraint_rows.h"
#include "guest/world/routines.h"
#include "guest/world/tests/constraint_row_builders_fixture.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world::testing {
namespace {

namespace routine = guest::world::routine;

TEST_F(RowBuilderTest, JointBuildersMatchTheHostReference) {
  std::mt19937 rng(146);
  for (u32 trial = 0; trial < 40; ++trial) {
    const bool with_b = trial % 4 != 0;
    const u32 a = RandomBody(rng), b = with_b ? RandomBody(rng) : 0;
    const u32 p = Vec(RandomVec(rng)), q = Vec(RandomVec(rng)), n = Vec(RandomVec(rng)), axis = Vec(RandomVec(rng));
    const u32 flags = trial % 4, slot = env.Alloc(4);
    const float dt = Uniform(rng, 0.01f, 0.1f), x = Uniform(rng, -2.0f, 2.0f), s = Uniform(rng, 0.0f, 1.5f);
    const std::string what = "trial " + std::to_string(trial);
    {
      const Reference r = Prepare(a, b, p, q, flags);
      r.Jacobian(ReadVec(n));
      const float m0 = r.Eff(r.PointDenominator(ReadVec(n)));
      const float bias = (kJointFactor / dt) * Dot3(ReadVec(n), Sub(ReadVec(q), ReadVec(p)));
      const u32 rotation = trial % 2;
      Expected velocity = r.Row(0, ReadVec(n), kZ, m0, kZ, slot, 0, 0xFFFF, Jac::kFull);
      Expected position = rotation ? r.Row(2, ReadVec(n), bias, m0, kZ, 0, 0, 0xFFFF, Jac::kFull)
                                   : r.Row(3, ReadVec(n), bias, r.Eff(r.ma + r.mb), kZ, 0, 0, 0xFFFF, Jac::kLinear);
      const u32 first = Build(routine::BuildPointRows, {a, b, p, q, n, 0xBAD0, slot}, {dt}, {{8, flags}, {9, rotation}});
      EXPECT_EQ(first, FrontRow(0)) << what;
      ExpectRows({velocity, position}, what + " point rows");
    }
    {
      const Reference r = Prepare(a, b, p, q, flags);
      const V4 ax = ReadVec(axis);
      const float m = r.Eff(r.AxisDenominator(ax));
      const float bias = Uniform(rng, -1, 1), f = Uniform(rng, 0, 2), gf = Uniform(rng, 0, 2);
      Build(routine::BuildAngularRow, {a, b, axis, p, q}, {bias, f, gf}, {{8, 0x5FFFC}, {10, slot}, {11, flags}});
      ExpectRows({r.Row(1, ax, bias, m, f * gf, slot, 0, 0xFFFC, Jac::kAngular, ax)}, what + " angular row");
      const float spin = r.Spin(ax);
      Build(routine::BuildAngularSpinRow, {a, b, axis, p, q}, {bias, f, gf}, {{9, slot}, {10, flags}});
      ExpectRows({r.Row(1, ax, bias, m, f * gf, slot, 0, spin > kZ ? 0xFFFC : 0xFFFD, Jac::kAngular, ax)},
                 what + " spin row");
      float b0 = kZ;
      if (!(s >= kK)) {
        const float v = spin * (kK - s);
        b0 = x > kZ ? (v > kZ ? kZ : v) : (v > kZ ? v : kZ);
      }
      const float e = x > kZ ? (x - kK >= 0 ? x - kK : kZ) : (x + kK <= kZ ? x + kK : kZ);
      const float b1 = kAngleFactor * (s * (kJointFactor * (e / dt)));
      const u32 tag = x > kZ ? 0xFFFB : 0xFFFA;
      Build(routine::BuildAngularLimitRows, {a, b, axis, p, q}, {x, s, dt}, {{9, slot}, {10, flags}});
      ExpectRows({r.Row(1, ax, b0, m, kZ, slot, 0, tag, Jac::kAngular, ax), r.Row(4, ax, b1, m, kZ, 0, 0, tag, Jac::kAngular, ax)},
                 what + " limit rows");
    }
  }
}

TEST_F(RowBuilderTest, ContactBuildersMatchTheHostReference) {
  std::mt19937 rng(1460);
  for (u32 trial = 0; trial < 40; ++trial) {
    const bool with_b = trial % 4 != 1;
    const u32 a = RandomBody(rng), b = with_b ? RandomBody(rng) : 0;
    const u32 p = Vec(RandomVec(rng)), q = Vec(RandomVec(rng)), n = Vec(Unit(RandomVec(rng))), u = Vec(RandomVec(rng));
    const u32 flags = (trial / 2) % 4, slot = env.Alloc(12), run = 0x40001230 + trial;
    const std::string what = "trial " + std::to_string(trial);
    const V4 nv = ReadVec(n);
    {  // Normal row, with rotation and linear only.
      const u32 linear_only = trial % 2;
      Reference r = Prepare(a, b, p, q, flags);
      if (linear_only) r.ra = r.rb = V4{};
      r.Jacobian(nv);
      const float vn = Dot3(nv, r.RelativeVelocity());
      float bias = -(vn * kRestitution);
      if (kBounce * kEntryFactor > bias) bias = kZ;
      const float m = r.Eff(linear_only ? r.ma + r.mb : r.PointDenominator(nv));
      const float limit = Uniform(rng, 0, 5);
      Build(routine::BuildContactNormalRow, {a, b, material, n, p, q, 0xBAD0}, {7.0f, limit},
            {{8, slot}, {9, flags}, {11, linear_only}});
      ExpectRows({r.Row(0, nv, bias, m, limit, slot, 0, 0xFFFD, linear_only ? Jac::kLinear : Jac::kFull)},
                 what + " normal row");
    }
    {  // Penetration row.
      const Reference r = Prepare(a, b, p, q, flags);
      r.Jacobian(nv);
      const float t = Uniform(rng, 0.01f, 0.1f), d = Uniform(rng, -0.5f, 0.5f);
      const float sum = r.ma + r.mb, inverse = kK / t;
      float limit = (kShort * inverse) / sum;
      if (!with_b) limit = limit * kTwo;
      float depth = d - kSlop;
      if (!(depth >= 0.0f)) depth = kZ;
      Build(routine::BuildPenetrationRow, {a, b, n, p, q}, {t, d}, {{8, flags}});
      ExpectRows({r.Row(6, nv, kPenetrationFactor * (inverse * depth), r.Eff(sum), limit, 0, 0, 0xFFFD, Jac::kLinear)},
                 what + " penetration row");
    }
    {  // Linear row, with and without the object.
      Reference r = Prepare(a, b, p, q, flags);
      r.Jacobian(nv);
      r.ra = r.rb = V4{};
      const float t = Uniform(rng, 0.01f, 2.0f);  // below the threshold at times: no row
      const u32 object = trial % 2 ? limit_object : 0;
      const float limit = object ? kObjectLimit / t : t;
      Build(routine::BuildLinearRow, {a, b, object, n, p, q, slot}, {t}, {{8, flags}, {10, run}, {11, 0x70003}});
      std::vector<Expected> rows;
      if (!(t < kEps)) rows.push_back(r.Row(0, nv, kZ, r.Eff(r.ma + r.mb), limit, slot, run, 3, Jac::kLinear));
      ExpectRows(rows, what + " linear row");
    }
    {  // Surface-velocity row, full.
      const Reference r = Prepare(a, b, p, p, 0);
      r.Jacobian(nv);
      const float fa = Uniform(rng, 0, 2), fb = Uniform(rng, 0, 2);
      Build(routine::BuildSurfaceVelocityRow, {a, b, u, p, 0xBAD0, n, 0x101}, {fa, fb});
      ExpectRows({r.Row(0, nv, Dot3(nv, ReadVec(u)), r.Eff(r.PointDenominator(nv)), ((kEntryFactor / r.ma) * fa) * fb, 0,
                        0, 0xFFFE, Jac::kFull)},
                 what + " surface row");
    }
    {  // Friction rows while sliding.
      const Reference r = Prepare(a, b, p, q, flags);
      const float twist = Uniform(rng, 0, 1);
      const V4 vrel = r.RelativeVelocity();
      const V4 vt = Sub(vrel, Scale(Dot3(nv, vrel), nv));
      const V4 t1 = NormalizedByTheGuest({-vt[0], -vt[1], -vt[2], -vt[3]});
      const V4 t2 = NormalizedByTheGuest(PCross(nv, t1));
      ASSERT_LE(std::fabs(Dot3(nv, PCross(t1, t2)) - kK), kEps) << what << ": the random contact slides";
      const u32 results = trial % 2 ? slot : 0;
      std::vector<Expected> rows{r.Row(8, nv, kZ, r.Eff(r.AxisDenominator(nv)), kBound * twist, results ? results + 8 : 0,
                                       run, 2, Jac::kAngular, nv)};
      for (u32 i = 0; i < 2; ++i) {
        const V4 t = i == 0 ? t1 : t2;
        r.Jacobian(t);
        rows.push_back(r.Row(7, t, kZ, r.Eff(r.PointDenominator(t)), kBound, results ? results + 4 * i : 0, run, 2, Jac::kFull));
      }
      Build(routine::BuildFrictionRows, {a, b, material, n, p, q, results}, {twist}, {{8, flags}, {10, run}, {11, 2}});
      ExpectRows(rows, what + " friction rows");
    }
  }
}

// Edge cases of the joint builders, each on fixed bodies.
TEST_F(RowBuilderTest, JointBuilderEdgeCases) {
  const u32 a = FixedBody({1, 0, 0, 0}, {0, 0, 0.25f, 0}), b = FixedBody({0, 1, 0, 0}, {0, 0, 0, 0});
  const u32 p = Vec({1, 2, 3, 0}), axis = Vec({0, 0, 1, 0});
  // P equal to Q: the position row's bias is zero whatever the direction.
  Build(routine::BuildPointRows, {a, b, p, p, Vec({0.3f, -0.4f, 0.5f, 0}), 0, 0}, {0.02f}, {{8, 0}, {9, 1}});
  EXPECT_EQ(Bits(Field<float>(BackRow(0), offsetof(ConstraintRow, bias))), Bits(0.0f));
  // With-rotation 0: kind 3 with zero angular responses and mA + mB; the
  // velocity row keeps the rotational terms.
  Build(routine::BuildPointRows, {a, b, p, Vec({1, 2, 4, 0}), Vec({0.6f, 0, 0.8f, 0}), 0, 0}, {0.02f}, {{8, 0}, {9, 0}});
  const Reference r = Prepare(a, b, p, Vec({1, 2, 4, 0}), 0);
  EXPECT_EQ(Field<u32>(BackRow(0), offsetof(ConstraintRow, kind)), 3u);
  EXPECT_EQ(ReadVec(BackRow(0) + offsetof(ConstraintRow, angular_a)), V4{});
  EXPECT_EQ(ReadVec(BackRow(0) + offsetof(ConstraintRow, angular_b)), V4{});
  EXPECT_EQ(Field<float>(BackRow(0), offsetof(ConstraintRow, mass)), r.Eff(r.ma + r.mb));
  EXPECT_NE(Field<float>(FrontRow(0), offsetof(ConstraintRow, mass)), r.Eff(r.ma + r.mb));
  // Spin exactly Z tags 0xfffd; above it 0xfffc (A spins at 0.25 = Z about z;
  // the swapped pair about -2z spins at 0.5).
  Build(routine::BuildAngularSpinRow, {a, b, axis, p, p}, {0, 1, 1}, {{9, 0}, {10, 0}});
  EXPECT_EQ(Field<u16>(FrontRow(0), offsetof(ConstraintRow, tag)), 0xFFFDu);
  Build(routine::BuildAngularSpinRow, {b, a, Vec({0, 0, -2, 0}), p, p}, {0, 1, 1}, {{9, 0}, {10, 0}});
  EXPECT_EQ(Field<u16>(FrontRow(0), offsetof(ConstraintRow, tag)), 0xFFFCu);
  // Limit rows: s at or above K gives velocity bias Z; Z < x < K gives e = Z.
  struct Limit {
    float x, s;
    float velocity_bias, position_bias;
    u16 tag;
  };
  const float lift = kAngleFactor * (0.5f * (kJointFactor * ((1.5f - kK) / 0.05f)));
  const float drop = kAngleFactor * (0.5f * (kJointFactor * ((-1.5f + kK) / 0.05f)));
  for (const Limit& c : {Limit{0.5f, 1.0f, kZ, kAngleFactor * (1.0f * (kJointFactor * (kZ / 0.05f))), 0xFFFB},
                         Limit{0.5f, 2.0f, kZ, kAngleFactor * (2.0f * (kJointFactor * (kZ / 0.05f))), 0xFFFB},
                         Limit{1.5f, 0.5f, kZ, lift, 0xFFFB}, Limit{-1.5f, 0.5f, kZ, drop, 0xFFFA}}) {
    Build(routine::BuildAngularLimitRows, {a, b, axis, p, p}, {c.x, c.s, 0.05f}, {{9, 0}, {10, 0}});
    // A's spin about z is Z, so with s < K the velocity bias is Z x (K - s) or Z.
    const float v = kZ * (kK - c.s);
    const float expected = c.s >= kK ? kZ : (c.x > kZ ? (v > kZ ? kZ : v) : (v > kZ ? v : kZ));
    EXPECT_EQ(Field<float>(FrontRow(0), offsetof(ConstraintRow, bias)), expected) << c.x << " " << c.s;
    EXPECT_EQ(Field<float>(BackRow(0), offsetof(ConstraintRow, bias)), c.position_bias) << c.x << " " << c.s;
    EXPECT_EQ(Field<u16>(BackRow(0), offsetof(ConstraintRow, tag)), c.tag);
  }
}

// Edge cases of the contact builders.
TEST_F(RowBuilderTest, ContactBuilderEdgeCases) {
  const u32 a = FixedBody({0, 0, -1, 0}, {0, 0, 0, 0}), n = Vec({0, 0, 1, 0}), p = Vec({0, 0, 0, 0});
  // The approach speed 1 bounces by the restitution; a slow approach gets Z.
  struct Bounce {
    float speed, bias;
  };
  for (const Bounce& c : {Bounce{-1.0f, 1.0f * kRestitution}, Bounce{-0.01f, kZ}}) {
    PutVec(a + offsetof(objects::physics::RigidBody, velocity), {0, 0, c.speed, 0});
    Build(routine::BuildContactNormalRow, {a, 0, material, n, p, p, 0}, {0, 1}, {{8, 0}, {9, 0}, {11, 1}});
    EXPECT_EQ(Field<float>(FrontRow(0), offsetof(ConstraintRow, bias)), c.bias) << c.speed;
    EXPECT_EQ(ReadVec(FrontRow(0) + offsetof(ConstraintRow, lever_a)), V4{}) << "linear only";
  }
  // Shallower than the slop (and not a number): bias factor x (u x Z).
  for (const float depth : {kSlop * 0.5f, std::nanf("")}) {
    Build(routine::BuildPenetrationRow, {a, 0, n, p, p}, {0.5f, depth}, {{8, 0}});
    EXPECT_EQ(Field<float>(BackRow(0), offsetof(ConstraintRow, bias)), kPenetrationFactor * ((kK / 0.5f) * kZ));
  }
  // A time value below the threshold makes no linear row.
  EXPECT_EQ(Build(routine::BuildLinearRow, {a, 0, 0, n, p, p, 0}, {kEps * 0.5f}, {{8, 0}, {10, 0}, {11, 0}}), 0u);
  EXPECT_EQ(Count(ConstraintPoolField::kFrontCount), 0u);
  // At rest the tangents come from the frame of the normal; results 0 gives
  // every row its own slot.
  PutVec(a + offsetof(objects::physics::RigidBody, velocity), {0, 0, 0, 0});
  Build(routine::BuildFrictionRows, {a, 0, material, n, p, p, 0}, {0.5f}, {{8, 0}, {10, 0}, {11, 0xFFFE}});
  ASSERT_EQ(Count(ConstraintPoolField::kFrontCount), 3u);
  EXPECT_EQ(ReadVec(FrontRow(1) + offsetof(ConstraintRow, direction)), kFrameFirst);
  EXPECT_EQ(ReadVec(FrontRow(2) + offsetof(ConstraintRow, direction)), kFrameSecond);
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(Field<u32>(FrontRow(i), offsetof(ConstraintRow, result)), FrontRow(i) + offsetof(ConstraintRow, own_result));
  }
  // A tiny sliding speed is at rest as well, up to the tolerance itself; a
  // frame the tolerance from right-handed is still taken.
  for (const float speed : {kEps * 0.5f, kEps}) {
    PutVec(a + offsetof(objects::physics::RigidBody, velocity), {speed, 0, 0, 0});
    Build(routine::BuildFrictionRows, {a, 0, material, n, p, p, 0}, {0.5f}, {{8, 0}, {10, 0}, {11, 0xFFFE}});
    EXPECT_EQ(ReadVec(FrontRow(1) + offsetof(ConstraintRow, direction)), kFrameFirst) << speed;
  }
  PutVec(a + offsetof(objects::physics::RigidBody, velocity), {1, 0, 0, 0});
  env.PutTitle<float>(guest::core::title::kFloatOne, kK - kEps);
  Build(routine::BuildFrictionRows, {a, 0, material, n, p, p, 0}, {0.5f}, {{8, 0}, {10, 0}, {11, 0xFFFE}});
  EXPECT_EQ(ReadVec(FrontRow(1) + offsetof(ConstraintRow, direction)), (V4{-1, 0, 0, 0}));
  env.PutTitle<float>(guest::core::title::kFloatOne, kK);
  // The kind-9 row: Z mass, its data the part of u across n, n and P; a body
  // without an owning object counts as immovable.
  const u32 u = Vec({1, 2, 3, 0}), anchor = Vec({4, 5, 6, 0});
  const u32 row = Build(routine::BuildSurfaceVelocityRow, {a, 0, u, anchor, 0, n, 0}, {2, 3});
  ASSERT_EQ(row, FrontRow(0));
  EXPECT_EQ(Field<u32>(row, offsetof(ConstraintRow, kind)), 9u);
  EXPECT_EQ(Field<float>(row, offsetof(ConstraintRow, limit)), ((kEntryFactor / MassOf(a)) * 2.0f) * 3.0f);
  EXPECT_EQ(ReadVec(row + offsetof(ConstraintRow, surface_velocity)), (V4{1, 2, 3 - 3, 0}));
  EXPECT_EQ(ReadVec(row + offsetof(ConstraintRow, surface_normal)), ReadVec(n));
  EXPECT_EQ(ReadVec(row + offsetof(ConstraintRow, surface_point)), ReadVec(anchor));
  const u32 ownerless = FixedBody({0, 0, 0, 0}, {0, 0, 0, 0}, false);
  Build(routine::BuildSurfaceVelocityRow, {ownerless, 0, u, anchor, 0, n, 0}, {2, 3});
  EXPECT_EQ(Field<float>(FrontRow(0), offsetof(ConstraintRow, limit)), ((kEntryFactor / kZ) * 2.0f) * 3.0f);
}

// The lever arms leave the vector mode their differences ran in; the masses
// are widened into f1 and f2 in it, and in the scalar mode only for a
// denormal mass, which reaches the direction routine as it is.
TEST_F(RowBuilderTest, TheMassesReachTheDirectionsWidenedInEitherMode) {
  const float tiny = std::ldexp(1.0f, -130), other = 0.25f;
  u64 f1 = 0, f2 = 0;
  u32 flushing = 0;
  env.FakeAt(AddressOf(guest::objects::routine::BuildContactDirections)).Does([&](PPCContext& c, u8*) {
    f1 = std::bit_cast<u64>(c.f[1]);
    f2 = std::bit_cast<u64>(c.f[2]);
    flushing = c.fpscr & kDenormalFlushBits;
  });
  const u32 p = Vec({0, 0, 0, 0}), n = Vec({0, 0, 1, 0}), slot = env.Alloc(4);
  for (const float mass : {tiny, 0.5f}) {
    for (const u8 nj : {u8{0}, u8{1}}) {
      SCOPED_TRACE(::testing::Message() << "mass " << mass << ", vscr_nj " << int{nj});
      g.ctx.vscr_nj = nj;
      const u32 a = NewBody({0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0x2, mass, {1, 2, 4, 0});
      const u32 b = NewBody({1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0x2, other, {1, 2, 4, 0});
      Build(routine::BuildPointRows, {a, b, p, p, n, 0xBAD0, slot}, {0.05f}, {{8, 0}, {9, 0}});
      EXPECT_EQ(f1, std::bit_cast<u64>(static_cast<double>(mass)));
      EXPECT_EQ(f2, std::bit_cast<u64>(static_cast<double>(other)));
      EXPECT_EQ(flushing, nj != 0 && mass != tiny ? kDenormalFlushBits : 0u);
    }
  }
  g.ctx.vscr_nj = 1;
}

// The normal row's bias, threshold and effective mass are worked out in the
// mode its vector work left, with the scalar mode's bits: a denormal operand
// or result in any of them gives the same row with and without flushing.
TEST_F(RowBuilderTest, TheNormalRowsScalarStepsGiveTheScalarModesBitsInEitherMode) {
  const auto two = [](int e) { return std::ldexp(1.0f, e); };
  struct Case {
    const char* what;
    float restitution, bounce, factor, zero, one, mass, approach;
    // A's lever arm along x and its inertia, which give A's rotational term.
    float lever, inertia;
    float bias, row_mass;
  };
  // The normal is z and B sits at the contact point; a negative bounce
  // threshold keeps every bias.
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"a denormal restitution", two(-130), -1, kEntryFactor, kZ, kK, 0.5f, -two(30), 0, 1, two(-100), 1},
      {"a bias that is a denormal", two(-64), -1, kEntryFactor, kZ, kK, 0.5f, -two(-64), 0, 1, two(-128), 1},
      {"a threshold that is a denormal", two(-65), two(-126), kEntryFactor, kZ, kK, 0.5f, -two(-64), 0, 1, kZ, 1},
      {"a denormal bounce threshold", two(-61), two(-130), two(10), kZ, kK, 0.5f, -two(-60), 0, 1, kZ, 1},
      {"denormal masses", kRestitution, -1, kEntryFactor, kZ, kK, two(-128), -1, 0, 1, kRestitution, two(127)},
      {"a rotational term that leaves a denormal", kRestitution, -1, kEntryFactor, kZ, kK, -two(-126), -1, 1,
       1.25f * two(-125), kRestitution, two(127)},
      {"a denormal one", kRestitution, -1, kEntryFactor, kZ, two(-130), 0.5f, -1, 0, 1, kRestitution, two(-130)},
      {"a denormal zero and no mass", kRestitution, -1, kEntryFactor, two(-130), kK, 0, -1, 0, 1, kRestitution, inf},
  };
  const u32 n = Vec({0, 0, 1, 0}), slot = env.Alloc(4);
  const u32 table = g.Read<u32>(guest::core::title::kGlobalContext);
  for (const Case& c : cases) {
    for (const u8 nj : {u8{0}, u8{1}}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", vscr_nj " << int{nj});
      g.ctx.vscr_nj = nj;
      PutConstants(c.zero);
      env.PutTitle<float>(guest::core::title::kFloatOne, c.one);
      env.PutTitle<float>(title::kBounceThreshold, c.bounce);
      g.Write<float>(table + 0x18, c.factor);
      g.Write<float>(material + 0x20, c.restitution);
      const u32 p = Vec({c.lever, 0, 0, 0});
      const u32 a = NewBody({0, 0, 0, 0}, {0, 0, c.approach, 0}, {0, 0, 0, 0}, 0x2, c.mass,
                            {c.inertia, c.inertia, c.inertia, 0});
      const u32 b = NewBody({c.lever, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0x2, c.mass, {1, 2, 4, 0});
      Build(routine::BuildContactNormalRow, {a, b, material, n, p, p, 0xBAD0}, {7.0f, 1.0f},
            {{8, slot}, {9, 0}, {11, 0}});
      EXPECT_EQ(Bits(Field<float>(FrontRow(0), offsetof(ConstraintRow, bias))), Bits(c.bias));
      EXPECT_EQ(Bits(Field<float>(FrontRow(0), offsetof(ConstraintRow, mass))), Bits(c.row_mass));
    }
  }
  g.ctx.vscr_nj = 1;
  PutConstants(kZ);
  g.Write<float>(table + 0x18, kEntryFactor);
  g.Write<float>(material + 0x20, kRestitution);
}

// The friction rows' axis row likewise: its limit and effective mass are
// worked out in the mode the vector work left, and its floats reach the
// binding with the scalar mode's bits. So do the tangent rows', worked out in
// the mode the direction routine left.
TEST_F(RowBuilderTest, TheAxisAndTangentRowsStepsGiveTheScalarModesBitsInEitherMode) {
  const auto two = [](int e) { return std::ldexp(1.0f, e); };
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    float bound, twist, zero, inertia, body_mass;
    float limit, mass, tangent_mass;
  };
  // A slides along x on the static world, the normal z, its lever arm zero:
  // the axis row's mass is 1 over A's inertia about z, the tangent rows' 1
  // over A's inverse mass and B's, which is the zero constant.
  const float sum = 1.0f / 0.75f;
  const Case cases[] = {
      {"a denormal twist", kBound, two(-130), kZ, 0.5f, 0.5f, kBound * two(-130), 2, sum},
      {"a limit that is a denormal", two(-64), two(-64), kZ, 0.5f, 0.5f, two(-128), 2, sum},
      {"a denormal zero", kBound, 1, two(-130), 0.5f, 0.5f, kBound, 2, 2},
      {"a denormal zero and no inertia", kBound, 1, two(-130), 0, 0.5f, kBound, inf, 2},
      {"a denormal bound", two(-130), 1, kZ, 0.5f, 0.5f, two(-130), 2, sum},
      {"a denormal inverse mass and zero", kBound, 1, two(-130), 0.5f, two(-130), kBound, 2, inf},
  };
  const u32 n = Vec({0, 0, 1, 0}), p = Vec({0, 0, 0, 0});
  for (const Case& c : cases) {
    for (const u8 nj : {u8{0}, u8{1}}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", vscr_nj " << int{nj});
      g.ctx.vscr_nj = nj;
      PutConstants(c.zero);
      g.Write<float>(material + 0x24, c.bound);
      const u32 a = NewBody({0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, 0x2, c.body_mass,
                            {c.inertia, c.inertia, c.inertia, 0});
      Build(routine::BuildFrictionRows, {a, 0, material, n, p, p, 0}, {c.twist}, {{8, 0}, {10, 0}, {11, 2}});
      ASSERT_EQ(Count(ConstraintPoolField::kFrontCount), 3u);
      EXPECT_EQ(Bits(Field<float>(FrontRow(0), offsetof(ConstraintRow, bias))), Bits(c.zero));
      EXPECT_EQ(Bits(Field<float>(FrontRow(0), offsetof(ConstraintRow, limit))), Bits(c.limit));
      EXPECT_EQ(Bits(Field<float>(FrontRow(0), offsetof(ConstraintRow, mass))), Bits(c.mass));
      for (const u32 row : {1u, 2u}) {
        EXPECT_EQ(Bits(Field<float>(FrontRow(row), offsetof(ConstraintRow, bias))), Bits(c.zero)) << row;
        EXPECT_EQ(Bits(Field<float>(FrontRow(row), offsetof(ConstraintRow, limit))), Bits(c.bound)) << row;
        EXPECT_EQ(Bits(Field<float>(FrontRow(row), offsetof(ConstraintRow, mass))), Bits(c.tangent_mass)) << row;
      }
    }
  }
  g.ctx.vscr_nj = 1;
  PutConstants(kZ);
  g.Write<float>(material + 0x24, kBound);
}

// A denormal float argument reaches its row with its own bits whichever mode
// the builder is entered in: the entry narrows it, and the binding widens
// it, in the scalar mode where flushing would change it.
TEST_F(RowBuilderTest, ADenormalArgumentReachesItsRowInEitherMode) {
  EnterScalarFloatMode(g.ctx);
  const float tiny = std::ldexp(1.0f, -130), axis_limit = kBound * tiny;
  const u32 n = Vec({0, 0, 1, 0}), p = Vec({0, 0, 0, 0}), slot = env.Alloc(4);
  for (const bool in_vector_mode : {false, true}) {
    for (const u8 nj : {u8{0}, u8{1}}) {
      SCOPED_TRACE(::testing::Message() << "entered in the " << (in_vector_mode ? "vector" : "scalar")
                                        << " mode, vscr_nj " << int{nj});
      g.ctx.vscr_nj = nj;
      const u32 a = NewBody({0, 0, 0, 0}, {1, 0, -1, 0}, {0, 0, 0, 0}, 0x2, 0.5f, {1, 1, 1, 0});
      Build(routine::BuildContactNormalRow, {a, 0, material, n, p, p, 0xBAD0}, {7.0f, tiny},
            {{8, slot}, {9, 0}, {11, 0}}, in_vector_mode);
      ASSERT_EQ(Count(ConstraintPoolField::kFrontCount), 1u);
      EXPECT_EQ(Bits(Field<float>(FrontRow(0), offsetof(ConstraintRow, limit))), Bits(tiny));
      Build(routine::BuildFrictionRows, {a, 0, material, n, p, p, 0}, {tiny}, {{8, 0}, {10, 0}, {11, 2}},
            in_vector_mode);
      ASSERT_EQ(Count(ConstraintPoolField::kFrontCount), 3u);
      EXPECT_EQ(Bits(Field<float>(FrontRow(0), offsetof(ConstraintRow, limit))), Bits(axis_limit));
    }
  }
  g.ctx.vscr_nj = 1;
  EnterScalarFloatMode(g.ctx);
}

// A normal so short that the flushing mode cannot normalise the second
// tangent leaves a handedness of zero there: against a denormal one and a
// denormal tolerance it is not a right-handed frame in either mode, and the
// tangents come from the frame of the normal.
TEST_F(RowBuilderTest, ADenormalOneFailsAFlushedHandednessInEitherMode) {
  PutConstants(0.0f);  // a zero vector is left alone by the normalisation
  env.PutTitle<float>(guest::core::title::kFloatOne, std::ldexp(1.0f, -130));
  env.PutTitle<float>(guest::core::title::kFloatEpsilon, std::ldexp(1.0f, -140));
  const u32 n = Vec({0, 0, std::ldexp(1.0f, -70), 0}), p = Vec({0, 0, 0, 0});
  for (const u8 nj : {u8{0}, u8{1}}) {
    SCOPED_TRACE(::testing::Message() << "vscr_nj " << int{nj});
    g.ctx.vscr_nj = nj;
    const u32 a = FixedBody({0, 1, 0, 0}, {0, 0, 0, 0});
    Build(routine::BuildFrictionRows, {a, 0, material, n, p, p, 0}, {0.5f}, {{8, 0}, {10, 0}, {11, 0xFFFE}});
    ASSERT_EQ(Count(ConstraintPoolField::kFrontCount), 3u);
    EXPECT_EQ(ReadVec(FrontRow(1) + offsetof(ConstraintRow, direction)), kFrameFirst);
    EXPECT_EQ(ReadVec(FrontRow(2) + offsetof(ConstraintRow, direction)), kFrameSecond);
  }
  g.ctx.vscr_nj = 1;
  PutConstants(kZ);
}

// Whether the contact point slides is asked where the relative velocity's
// vector work left the mode, with the scalar mode's answer: a point that
// does not move (its body rolls) against a denormal tolerance does not
// slide, so the tangents follow the body's own velocity in both modes, where
// the flushing mode would have compared zero with zero.
TEST_F(RowBuilderTest, ADenormalToleranceKeepsARollingPointFromSlidingInEitherMode) {
  for (u32 lane = 0; lane < 4; ++lane) env.PutTitle<float>(objects::title::kDuplicateTolerance + 4 * lane, std::ldexp(1.0f, -130));
  const u32 n = Vec({0, 0, 1, 0}), p = Vec({1, 0, 0, 0});
  std::optional<V4> first;
  for (const u8 nj : {u8{0}, u8{1}}) {
    SCOPED_TRACE(::testing::Message() << "vscr_nj " << int{nj});
    g.ctx.vscr_nj = nj;
    const u32 a = FixedBody({0, 1, 1, 0}, {0, -1, 1, 0});
    Build(routine::BuildFrictionRows, {a, 0, material, n, p, p, 0}, {0.5f}, {{8, 0}, {10, 0}, {11, 0xFFFE}});
    ASSERT_EQ(Count(ConstraintPoolField::kFrontCount), 3u);
    const V4 tangent = ReadVec(FrontRow(1) + offsetof(ConstraintRow, direction));
    EXPECT_NE(tangent, kFrameFirst);
    if (!first) first = tangent;
    EXPECT_EQ(tangent, *first);
  }
  g.ctx.vscr_nj = 1;
}

}  // namespace
}  // namespace corvale::guest::world::testing
