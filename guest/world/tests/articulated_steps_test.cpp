/*
 * Builds articulated bodies with their parts and shapes in guest memory, runs the guest routines
 * on them and compares what those routines write with values worked out on the host. One fixture
 * serves the bounds, axis extent and rest factor routines, the other the gravity, contact and
 * velocity steps. Fake functions placed in the vtable slots supply inputs the test controls and
 * record their arguments, so a test can also check which parts were visited. Those records add up
 * within a test, so a later count includes the earlier calls. Most tests change one body in
 * stages, and each stage starts from the state the previous one left.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstddef>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "guest/world/tests/articulated_body_fixture.h"

namespace corvale::guest::world {
namespace {

using testing::ArticulatedBodyTest;
namespace routine = guest::world::routine;
using testing::Bits;
using testing::V;


// ---------------------------------------------------------------------------
// Bounds, extent and rest factor

class ArticulatedBoundsTest : public ArticulatedBodyTest {
 protected:
  // An empty box starts with its low corner at 1e30 and its high corner at -2e30, so the first
  // part joined replaces both. The magnitudes differ, which keeps the two starting values
  // distinguishable in a result.
  static constexpr float kLarge = 1.0e30f, kHigh = -2.0e30f;
  ArticulatedBoundsTest() {
    env.PutTitle<float>(0x82003304, kHigh);
    env.PutTitle<float>(0x82004174, 0.5f);    // threshold
    env.PutTitle<float>(0x82004170, 0.75f);   // decay
    env.PutTitle<float>(0x82001C9C, 0.3f);    // lower bound
    // Vtable entries are four bytes wide, so this fills slot 36 at byte offset 144.
    g.Write<u32>(shape_vtable + 4 * 36, projection.address());
    // The shape arrives in r3 and the low end is written through the pointer in r6. A shape
    // missing from the map reads as 0, because the lookup inserts a default entry.
    projection.Does([this](PPCContext& c, u8*) { g.Write<float>(c.r6.u32, lows[c.r3.u32]); });
  }
  // Low end by shape address; it must be filled before the routine under test runs.
  std::map<u32, float> lows;
  guest::testing::FakeFunction& projection = env.AddFake("projection");
};

TEST_F(ArticulatedBoundsTest, WorldAndFrameBoundsJoinOwnPartsOnly) {
  // The box is two 16-byte vectors, the low corner first and the high corner at offset 16.
  const u32 box = env.Alloc(32), centre = env.Alloc(16);
  // No parts: the empty box and a zero centre.
  g.Call(routine::ArticulatedBodyGetWorldBounds, self, box, centre);
  EXPECT_EQ(Vector(box)[0], kLarge);
  EXPECT_EQ(Vector(box + 16)[2], kHigh);
  EXPECT_EQ(Vector(centre)[0], 0.0f);

  // Moved by its translation at offset 48, a spans (0, -1, -1) to (2, 1, 1) and b spans (0, 1, 0)
  // to (2, 4, 4). Joined, they give (0, -1, -1) to (2, 4, 4), with the centre at (1, 1.5, 1.5).
  const u32 a = Body(0, Shape({-1, -1, -1, 0, 1, 1, 1, 0})), b = Body(0, Shape({0, 0, 0, 0, 2, 3, 4, 0}));
  const u32 other = Body(0, Shape({-50, -50, -50, 0, 50, 50, 50, 0}));
  SetVector(a + 48, 1, 0, 0, 1);
  SetVector(b + 48, 0, 1, 0, 1);
  Part(a);
  // A part without a body has to be passed over without ending the walk, since b comes after it.
  Part(0);
  // Its owner id differs; if it were joined, the box would stretch to -50 and 50.
  Part(other, kId + 1);
  Part(b);
  g.Call(routine::ArticulatedBodyGetWorldBounds, self, box, centre);
  EXPECT_EQ((V{Vector(box)[0], Vector(box)[1], Vector(box)[2]}), (V{0, -1, -1}));
  EXPECT_EQ((V{Vector(box + 16)[0], Vector(box + 16)[1], Vector(box + 16)[2]}), (V{2, 4, 4}));
  EXPECT_EQ((V{Vector(centre)[0], Vector(centre)[1], Vector(centre)[2]}), (V{1, 1.5f, 1.5f}));
  EXPECT_EQ(bounds.calls().size(), 2u);

  // No settings object: the empty box, no part asked.
  A().settings = 0;
  g.Call(routine::ArticulatedBodyGetWorldBounds, self, box, centre);
  EXPECT_EQ(Vector(box)[0], kLarge);
  EXPECT_EQ(bounds.calls().size(), 2u);

  // In a frame translated by (1, 1, 0): the same boxes moved by (-1, -1, 0).
  const u32 frame = env.Alloc(64);
  SetVector(frame, 1, 0, 0, 0);
  SetVector(frame + 16, 0, 1, 0, 0);
  SetVector(frame + 32, 0, 0, 1, 0);
  SetVector(frame + 48, 1, 1, 0, 1);
  for (const u32 body : {a, b}) {
    SetVector(body, 1, 0, 0, 0);
    SetVector(body + 16, 0, 1, 0, 0);
    SetVector(body + 32, 0, 0, 1, 0);
  }
  // The settings pointer is still 0 here, yet the parts are joined: unlike the world query, this
  // one doesn't depend on it. The low corner goes from (0, -1, -1) to (-1, -2, -1).
  g.Call(routine::ArticulatedBodyGetFrameBounds, self, box, frame);
  EXPECT_EQ((V{Vector(box)[0], Vector(box)[1], Vector(box)[2]}), (V{-1, -2, -1}));
  EXPECT_EQ((V{Vector(box + 16)[0], Vector(box + 16)[1], Vector(box + 16)[2]}), (V{1, 3, 4}));
}

TEST_F(ArticulatedBoundsTest, AxisExtentIsMinusTheLeastLowEnd) {
  // Without parts the least low end keeps its starting value of 1e30, which is then negated.
  EXPECT_EQ(g.Call(routine::ArticulatedBodyGetAxisExtent, self), -kLarge);
  const u32 sa = Shape({}), sb = Shape({}), so = Shape({});
  // The least of the body's own low ends, 2.5 and -0.75, gives 0.75. Counting the other owner's -9
  // would give 9.
  lows = {{sa, 2.5f}, {sb, -0.75f}, {so, -9.0f}};
  Part(Body(0, sa));
  Part(Body(0, so), kId + 1);
  Part(Body(0, sb));
  EXPECT_EQ(g.Call(routine::ArticulatedBodyGetAxisExtent, self), 0.75f);
  ASSERT_EQ(projection.calls().size(), 2u);
  EXPECT_EQ(u32(projection.calls()[0].r[1]), 0x82001760u);
}

TEST_F(ArticulatedBoundsTest, RestFactorFollowsAHostModelOverTwentyCalls) {
  // Four own parts and one of another owner that always rests.
  std::vector<u32> own;
  for (u32 i = 0; i < 4; ++i) own.push_back(Part(Body()));
  const u32 foreign = Part(Body(), kId + 1);
  // A part rests when the counter of monitor 1 has reached its limit; 4 of 5 is one short.
  auto set_rest = [&](u32 part, bool rests) {
    MotionMonitor& m = g.At(Ptr<ArticulatedPart>(part)).monitors[1];
    m.limit = 5;
    m.counter = rests ? 5 : 4;
  };
  set_rest(foreign, true);
  A().rest_divisor = 4;
  A().rest_factor = 1.0f;

  // Check disabled: one and count zero.
  A().rest_count = 7;
  A().rest_factor = 0.5f;
  g.Call(routine::ArticulatedBodyUpdateRestFactor, self);
  EXPECT_EQ(float{A().rest_factor}, 1.0f);
  EXPECT_EQ(s32{A().rest_count}, 0);

  A().flags = ArticulatedBody::kRestCheck;
  float host = 1.0f;
  // From 1 the factor goes 0.75, 0.5625, 0.4219, 0.3164, and the next product, 0.2373, is raised
  // to 0.3. Calls 9 and 10 put it back to 1, and the same descent reaches 0.3 again at call 15.
  for (u32 call = 0; call < 20; ++call) {
    // Three of four rest (ratio 0.75) except in calls 9 and 10 (two: 0.5, not above).
    const u32 resting = (call == 9 || call == 10) ? 2 : 3;
    for (u32 i = 0; i < 4; ++i) set_rest(own[i], i < resting);
    g.Call(routine::ArticulatedBodyUpdateRestFactor, self);
    const float ratio = float(resting) / 4.0f;
    // The comparison is strict: a ratio of exactly 0.5 resets the factor instead of decaying it.
    if (ratio > 0.5f) {
      const float m = 0.75f * host;
      host = m <= 0.3f ? 0.3f : m >= 1.0f ? 1.0f : m;
    } else {
      host = 1.0f;
    }
    EXPECT_EQ(Bits(A().rest_factor), Bits(host)) << "call " << call;
    EXPECT_EQ(s32{A().rest_count}, s32(resting));
  }
  EXPECT_EQ(float{A().rest_factor}, 0.3f);  // stuck at the lower bound by the end

  // A divisor of 0: 3 / 0 is infinity, above the threshold.
  A().rest_divisor = 0;
  A().rest_factor = 1.0f;
  g.Call(routine::ArticulatedBodyUpdateRestFactor, self);
  EXPECT_EQ(float{A().rest_factor}, 0.75f);
}

// ---------------------------------------------------------------------------
// Gravity, contact tests and integration

class ArticulatedStepTest : public ArticulatedBodyTest {
 protected:
  ArticulatedStepTest() {
    Slot(ArticulatedBody::kContactTestSlot, contact).Does([this](PPCContext& c, u8*) {
      // A miss returns 0x100, so a routine that tested the whole register would take it for a
      // touch.
      c.r3.u64 = touching_objects.count(c.r5.u32) ? 0x100 | 1 : 0x100;  // only the low byte counts
    });
    // The low byte of r4 is the part's attachment index and r6 points to the result. The table has
    // eight entries and the index isn't checked, so a test may build at most eight moving parts.
    Slot(ArticulatedBody::kPartInverseMassSlot, inertia).Does([this](PPCContext& c, u8*) {
      const u32 i = c.r4.u32 & 0xFF;
      SetVector(c.r6.u32, inertias[i][0], inertias[i][1], inertias[i][2], inertias[i][3]);
    });
    environment = env.Alloc(256);
    // The list pointer sits 16 bytes into the block because the entry count is stored in the word
    // just before it. The 16 bytes left hold at most four entries.
    objects = env.Alloc(32) + 16;
    g.Write<u32>(environment + 228, objects);
    g.Write<float>(settings + 28, 2.5f);
    A().gravity_factor = 1.5f;
    A().rest_factor = 0.875f;
    SetVector(self + 1888, 0.25f, -9.75f, 0.5f, 1.0f);
    part_model = env.Alloc(sizeof(ArticulatedModel));
    g.At(Ptr<ArticulatedModel>(part_model)).environment = environment;
  }
  void SetObjects(std::vector<u32> list) {
    g.Write<u32>(objects - 4, u32(list.size()));
    for (u32 i = 0; i < list.size(); ++i) g.Write<u32>(objects + 4 * i, list[i]);
  }
  u32 MovingPart(float inverse_mass, u32 flags = BodyFlags::kSimulated) {
    const u32 shape = PlainShape();
    g.Write<float>(shape + PartShapeField::kInverseMass, inverse_mass);
    const u32 body = Body(flags, shape);
    g.At(Ptr<CollisionBody>(body)).model = part_model;
    // Read before the part is added, so the first part gets index 0 and matches the first entry of
    // the inertia table.
    g.At(Ptr<CollisionBody>(body)).attachment_index = u8(parts.size());
    return Part(body);
  }
  u32 BodyOf(u32 part) { return g.At(Ptr<ArticulatedPart>(part)).body; }
  void AddBodyFlags(u32 part, u32 flags) {
    CollisionBody& b = g.At(Ptr<CollisionBody>(BodyOf(part)));
    b.flags = b.flags | flags;
  }

  u32 environment = 0, objects = 0, part_model = 0;
  std::set<u32> touching_objects;
  std::vector<V> inertias = std::vector<V>(8, V{1, 1, 1, 1});
  guest::testing::FakeFunction& contact = env.AddFake("contact test");
  guest::testing::FakeFunction& inertia = env.AddFake("part inverse inertia");
};

TEST_F(ArticulatedStepTest, GravityReachesAwakeMovablePartsAndTheFirstTouchEndsTheSearch) {
  const u32 heavy = MovingPart(0.5f), fixed = MovingPart(0.0f), asleep = MovingPart(0.5f, BodyFlags::kAsleep);
  const u32 shapeless = MovingPart(0.5f);
  g.At(Ptr<CollisionBody>(BodyOf(shapeless))).shape = 0;
  SetObjects({0x1000, 0, 0x2000, 0x3000});
  touching_objects = {0x2000, 0x3000};
  // This part has no inverse mass and should be skipped, so a flag set beforehand must survive the
  // call.
  AddBodyFlags(fixed, BodyFlags::kTouching);
  g.Call(routine::ArticulatedBodyApplyGravityAndTestContacts, self, 0.125f, 2.0f);

  // The factors are 3 and 5, so the y lane becomes -9.75 * 3 * 5 = -146.25. The products keep this
  // grouping because the comparison is on bits.
  const float s = 1.5f * 2.0f, k = 2.5f / 0.5f;
  const V grav{0.25f, -9.75f, 0.5f, 1.0f};
  for (u32 l = 0; l < 4; ++l) EXPECT_EQ(Bits(Vector(heavy)[l]), Bits(0.0f + (s * grav[l]) * k));
  EXPECT_EQ(Vector(fixed), (V{0, 0, 0, 0}));
  EXPECT_EQ(Vector(asleep), (V{0, 0, 0, 0}));
  EXPECT_NE(g.At(Ptr<CollisionBody>(BodyOf(heavy))).flags & BodyFlags::kTouching, 0u);
  EXPECT_NE(g.At(Ptr<CollisionBody>(BodyOf(fixed))).flags & BodyFlags::kTouching, 0u);  // not visited
  // Only the heavy part was tested: 0x1000, then 0x2000 ended the search (the null entry skipped).
  ASSERT_EQ(contact.calls().size(), 2u);
  EXPECT_EQ(u32(contact.calls()[0].r[2]), 0x1000u);
  EXPECT_EQ(u32(contact.calls()[1].r[2]), 0x2000u);
  EXPECT_EQ(u32(contact.calls()[1].r[3]), BodyOf(heavy));
  EXPECT_EQ(u32(contact.calls()[1].r[6]), settings);
  EXPECT_EQ(float(contact.calls()[1].f[0]), 0.125f);

  // No gravity: no force added, contacts still tested; no touch clears the flag.
  A().no_gravity = 1;
  touching_objects.clear();
  g.Call(routine::ArticulatedBodyApplyGravityAndTestContacts, self, 0.125f, 2.0f);
  for (u32 l = 0; l < 4; ++l) EXPECT_EQ(Bits(Vector(heavy)[l]), Bits(0.0f + (s * grav[l]) * k));
  // With nothing touching, all three non-null objects are tested, which adds three calls to the
  // earlier two.
  EXPECT_EQ(contact.calls().size(), 5u);
  EXPECT_EQ(g.At(Ptr<CollisionBody>(BodyOf(heavy))).flags & BodyFlags::kTouching, 0u);

  // No environment: the tests are skipped.
  g.At(Ptr<ArticulatedModel>(part_model)).environment = 0;
  g.Call(routine::ArticulatedBodyApplyGravityAndTestContacts, self, 0.125f, 2.0f);
  EXPECT_EQ(contact.calls().size(), 5u);
}

TEST_F(ArticulatedStepTest, IntegrationMatchesAHostReferenceBitForBit) {
  std::mt19937 rng(1470);
  std::uniform_real_distribution<float> d(-4.0f, 4.0f), pos(0.01f, 1.0f);
  std::vector<u32> list;
  for (u32 i = 0; i < 6; ++i) {
    // Odd parts are touching, so both coefficient pairs are used. The last part has zero inverse
    // mass but is still integrated, although the gravity step skips such parts.
    const u32 part = MovingPart(i == 5 ? 0.0f : pos(rng), BodyFlags::kSimulated | (i % 2 ? BodyFlags::kTouching : 0));
    const u32 body = BodyOf(part), shape = g.At(Ptr<CollisionBody>(body)).shape;
    for (u32 at : {176u, 180u, 184u, 188u}) g.Write<float>(shape + at, pos(rng));
    SetVector(part, d(rng), d(rng), d(rng), d(rng));
    SetVector(part + 16, d(rng), d(rng), d(rng), d(rng));
    SetVector(body + 128, d(rng), d(rng), d(rng), d(rng));
    SetVector(body + 144, d(rng), d(rng), d(rng), d(rng));
    inertias[i] = V{pos(rng), pos(rng), pos(rng), pos(rng)};
    list.push_back(part);
  }
  const u32 unsimulated = MovingPart(0.5f, 0), asleep = MovingPart(0.5f, BodyFlags::kSimulated | BodyFlags::kAsleep);
  SetVector(BodyOf(unsimulated) + 128, 1, 2, 3, 4);
  SetVector(BodyOf(asleep) + 128, 1, 2, 3, 4);
  const float step = 0.0166666f;
  // The expected values are computed before the call, since the routine overwrites the velocities
  // they are derived from.
  std::vector<std::array<V, 2>> want;
  for (u32 i = 0; i < list.size(); ++i) {
    const u32 part = list[i], body = BodyOf(part), shape = g.At(Ptr<CollisionBody>(body)).shape;
    const bool touching = i % 2;
    const float rest = 0.875f;
    // Touching selects the coefficients at 180 and 184, otherwise those at 188 and 176; each is
    // scaled by the rest factor.
    const float ca = rest * g.Read<float>(shape + (touching ? 180 : 188));
    const float cl = rest * g.Read<float>(shape + (touching ? 184 : 176));
    const float cm = g.Read<float>(shape + 144) * step;
    std::array<V, 2> w;
    for (u32 l = 0; l < 4; ++l) {
      w[0][l] = Vector(part)[l] * cm + Vector(body + 128)[l] * cl;
      // The inertia product comes before the step. Another order could round differently and fail
      // the bit comparison.
      const float t = Vector(part + 16)[l] * inertias[i][l];
      w[1][l] = t * step + Vector(body + 144)[l] * ca;
    }
    want.push_back(w);
  }
  g.Call(routine::ArticulatedBodyIntegrateVelocities, self, step);
  for (u32 i = 0; i < list.size(); ++i) {
    const u32 body = BodyOf(list[i]);
    for (u32 l = 0; l < 4; ++l) {
      EXPECT_EQ(Bits(Vector(body + 128)[l]), Bits(want[i][0][l])) << i << " lane " << l;
      EXPECT_EQ(Bits(Vector(body + 144)[l]), Bits(want[i][1][l])) << i << " lane " << l;
    }
  }
  EXPECT_EQ(Vector(BodyOf(unsimulated) + 128), (V{1, 2, 3, 4}));
  EXPECT_EQ(Vector(BodyOf(asleep) + 128), (V{1, 2, 3, 4}));
  // One inertia request per integrated part: the unsimulated and sleeping parts cause none.
  EXPECT_EQ(inertia.calls().size(), list.size());

  // No environment: both velocities zeroed.
  g.At(Ptr<ArticulatedModel>(part_model)).environment = 0;
  g.Call(routine::ArticulatedBodyIntegrateVelocities, self, step);
  EXPECT_EQ(Vector(BodyOf(list[0]) + 128), (V{0, 0, 0, 0}));
  EXPECT_EQ(Vector(BodyOf(list[0]) + 144), (V{0, 0, 0, 0}));
}

}  // namespace
}  // namespace corvale::guest::world
