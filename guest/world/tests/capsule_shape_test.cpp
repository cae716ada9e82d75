// The capsule shape's methods against closed forms in double precision.
#include <cmath>
#include <numbers>
#include <string>

#include "guest/objects/physics/physics.h"
#include "guest/objects/title_data.h"
#include "guest/world/routines.h"
#include "guest/world/tests/collision_fixture.h"
#include "guest/world/title_data.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::world::testing {
namespace {

namespace ct = guest::core::title;
namespace wr = guest::world::routine;

// The tests put this value where the routine reads its threshold, then tilt a direction to twice
// and to half of it.
constexpr float kParallel = 1.0e-3f;

// Every test starts from one capsule of radius 0.5 and half length 2, written field by field
// instead of through the constructor, and a tilted frame whose rows are also kept in double
// precision for the expected values.
class CapsuleShapeTest : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    PutLibraryTitleData();
    env.PutTitle<float>(ct::kCubeNear, kParallel);
    // The volume and moment factors of a sphere and a cylinder.
    env.PutTitle<float>(ct::kFloatTwo, 2.0f);
    // A sphere's volume is this factor times the radius cubed; the value set next serves as the pi
    // of the cylinder's volume.
    env.PutTitle<float>(guest::objects::title::kSphereFactor, float(4.0 / 3.0 * std::numbers::pi));
    env.PutTitle<float>(ct::kWrapHigh, float(std::numbers::pi));
    env.PutTitle<float>(ct::kSmoothStepC3, 3.0f);
    env.PutTitle<float>(guest::world::title::kCapsuleCrossMoment, float(1.0 / 12.0));
    env.PutTitle<float>(ct::kFloat2944, 0.4f);
    env.PutTitle<float>(ct::kFloatHalf, 0.5f);
    for (u32 i = 0; i < 3; ++i) {
      for (u32 lane = 0; lane < 4; ++lane) {
        env.PutTitle<float>(guest::objects::physics::title::kWorldAxes[i] + 4 * lane, lane == i ? 1.0f : 0.0f);
      }
    }
    capsule = env.Alloc(sizeof(CapsuleShape));
    g.Write<float>(capsule + offsetof(CapsuleShape, radius), 0.5f);
    g.Write<float>(capsule + offsetof(CapsuleShape, half_height), 2.0f);
    // A frame turned about x by 30 degrees, then about z by 50, at (1, -2, 3).
    const double a = std::numbers::pi / 6, b = 5 * std::numbers::pi / 18;
    // The rows are the images of the shape's own axes, so rows[2], about (0.383, -0.321, 0.866),
    // is the capsule's axis in the world, and the matrix's fourth row is its position.
    rows[0] = {std::cos(b), std::sin(b), 0};
    rows[1] = {-std::sin(b) * std::cos(a), std::cos(b) * std::cos(a), std::sin(a)};
    rows[2] = {std::sin(b) * std::sin(a), -std::cos(b) * std::sin(a), std::cos(a)};
    matrix = env.Alloc(64);
    for (u32 i = 0; i < 3; ++i) PutVec(matrix + 16 * i, {float(rows[i][0]), float(rows[i][1]), float(rows[i][2]), 0});
    PutVec(matrix + 48, {1, -2, 3, 1});
  }

  u32 capsule = 0, matrix = 0;
  std::array<double, 3> rows[3];
};

TEST_F(CapsuleShapeTest, BoundsAndRadius) {
  // With a half length of 0 the capsule is a sphere, so the box must reach 0.5 to each side
  // whatever the rotation.
  for (const float h : {2.0f, 0.0f}) {
    SCOPED_TRACE(h);
    g.Write<float>(capsule + offsetof(CapsuleShape, half_height), h);
    const u32 box = env.Alloc(32);
    PutVec(box, {9, 9, 9, 9});
    PutVec(box + 16, {9, 9, 9, 9});
    env.Call(AddressOf(wr::CapsuleGetBounds), capsule, box, matrix);
    const double p[3] = {1, -2, 3};
    for (u32 i = 0; i < 3; ++i) {
      // Along x the reach is 2 * 0.383 + 0.5 = 1.266, so the box runs from -0.266 to 2.266. The
      // absolute value is needed because the axis has a negative y part.
      const double reach = h * std::abs(rows[2][i]) + 0.5;
      EXPECT_NEAR(g.Read<float>(box + 4 * i), p[i] - reach, 1e-5);
      EXPECT_NEAR(g.Read<float>(box + 16 + 4 * i), p[i] + reach, 1e-5);
    }
    EXPECT_EQ(g.Read<float>(box + 12), 9.0f);  // the fourth lanes are not written
    EXPECT_EQ(g.Read<float>(box + 28), 9.0f);
  }
  const u32 out = env.Alloc(4);
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::CapsuleGetRadius), capsule, out), 1u);
  EXPECT_EQ(g.Read<float>(out), 0.5f);
}

TEST_F(CapsuleShapeTest, InertiaIsTheSphereAndCylinderShares) {
  const u32 out = env.Alloc(16);
  env.Call(AddressOf(wr::CapsuleComputeInertia), capsule, 0u, out, 3.0f);
  const double r = 0.5, length = 4.0, m = 3.0, pi = std::numbers::pi;
  // The volumes are in the ratio 1 to 6, so of mass 3 the sphere gets 3/7 and the cylinder 18/7;
  // the moments come to about 3.632 across the axis and 0.364 along it.
  const double vs = 4.0 / 3.0 * pi * r * r * r, vc = pi * r * r * length;
  const double ms = m * vs / (vs + vc), mc = m * vc / (vs + vc);
  const double across = mc * (3 * r * r + length * length) / 12 + 0.4 * ms * r * r;
  const double axial = mc * r * r / 2 + 0.4 * ms * r * r;
  EXPECT_NEAR(g.Read<float>(out), across, 1e-5 * across);
  EXPECT_EQ(g.Read<float>(out + 4), g.Read<float>(out));
  EXPECT_NEAR(g.Read<float>(out + 8), axial, 1e-5 * axial);
  // No mass, no moments.
  env.Call(AddressOf(wr::CapsuleComputeInertia), capsule, 0u, out, 0.0f);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<float>(out + 4 * i), 0.0f);
}

TEST_F(CapsuleShapeTest, TheAxialMomentIsOneFusedStep) {
  const u32 out = env.Alloc(16);
  // Works in single precision with a fixed grouping of the products, since the results are
  // compared for exact equality and another grouping could round differently.
  const auto reference = [](float r, float h, float mass, bool fused) {
    const float length = 2.0f * h, r2 = r * r, r3 = r2 * r;
    const float vs = float(4.0 / 3.0 * std::numbers::pi) * r3, vc = float(std::numbers::pi) * (length * r2);
    const float inverse = 1.0f / (vs + vc);
    const float ms = (vs * inverse) * mass, mc = (vc * inverse) * mass;
    const float is = (ms * r2) * 0.4f;
    // The fused form rounds once and the other twice. With a factor of 0.5 the product is exact
    // and both agree, which is why the test swaps in 0.55.
    return fused ? qel::FusedMultiplyAdd(mc * r2, 0.55f, is) : (mc * r2) * 0.55f + is;
  };
  // A factor whose product is not exact, and sizes and masses among which
  // the fused and the separately rounded sums differ.
  env.PutTitle<float>(ct::kFloatHalf, 0.55f);
  // Without at least one input on which the two forms differ, the exact comparisons would pass for
  // either of them.
  u32 differing = 0;
  for (float r = 0.3f; r < 2.0f; r += 0.173f) {
    for (float mass = 1.0f; mass < 40.0f; mass += 3.7f) {
      const float h = 1.3f;
      g.Write<float>(capsule + offsetof(CapsuleShape, radius), r);
      g.Write<float>(capsule + offsetof(CapsuleShape, half_height), h);
      env.Call(AddressOf(wr::CapsuleComputeInertia), capsule, 0u, out, mass);
      EXPECT_EQ(g.Read<float>(out + 8), reference(r, h, mass, true)) << r << " " << mass;
      differing += reference(r, h, mass, true) != reference(r, h, mass, false);
    }
  }
  EXPECT_GT(differing, 0u);
}

TEST_F(CapsuleShapeTest, TheFeatureFacingADirection) {
  const auto feature_for = [&](std::array<double, 3> d) {
    const u32 direction = env.Alloc(16), feature = env.Alloc(sizeof(ShapeRecord));
    PutVec(direction, {float(d[0]), float(d[1]), float(d[2]), 0});
    // Set beforehand so the checks can tell a mask the routine wrote from one it left alone: the
    // segment case writes all ones, the end case keeps 7.
    g.Write<u32>(feature + offsetof(ShapeRecord, edge_mask), 7);
    env.Call(AddressOf(wr::CapsuleGetContactFeature), capsule, direction, matrix, feature);
    return feature;
  };
  // s picks the end of the core segment, and the point is then moved by the radius against d. The
  // direction is used as given, without being normalised.
  const auto end = [&](double s, std::array<double, 3> d) {
    V4 v;
    const double p[3] = {1, -2, 3};
    for (u32 i = 0; i < 3; ++i) v[i] = float(p[i] + s * 2.0 * rows[2][i] - 0.5 * d[i]);
    v[3] = 0;
    return v;
  };
  // Across the axis: the segment of the near side.
  const std::array<double, 3> across = rows[0];
  // rows[0] is at right angles to the axis, so neither end is preferred and both are returned, the
  // positive one first.
  u32 f = feature_for(across);
  EXPECT_EQ(g.Read<u32>(f + offsetof(ShapeRecord, kind)), 1u);
  EXPECT_EQ(g.Read<s32>(f + offsetof(ShapeRecord, count)), 2);
  EXPECT_EQ(g.Read<u32>(f + offsetof(ShapeRecord, vertex_count)), 2u);
  EXPECT_EQ(g.Read<u32>(f + offsetof(ShapeRecord, edge_mask)), 0xFFFFFFFFu);
  EXPECT_EQ(g.Read<u32>(f + offsetof(ShapeRecord, outline) + 4), 1u);
  ExpectNear(GetVec(f), end(1, across));
  ExpectNear(GetVec(f + 16), end(-1, across));
  // Tilted past the threshold either way: the end that lies against the direction.
  for (const double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign);
    // The part of d along the axis is 0.002 here, over the limit of 0.001; the later 0.0005 is
    // under it.
    const double tilt = 2 * kParallel;
    std::array<double, 3> d;
    for (u32 i = 0; i < 3; ++i) d[i] = rows[0][i] + sign * tilt * rows[2][i];
    f = feature_for(d);
    EXPECT_EQ(g.Read<u32>(f + offsetof(ShapeRecord, kind)), 0u);
    EXPECT_EQ(g.Read<s32>(f + offsetof(ShapeRecord, count)), 1);
    EXPECT_EQ(g.Read<u32>(f + offsetof(ShapeRecord, vertex_count)), 1u);
    EXPECT_EQ(g.Read<u32>(f + offsetof(ShapeRecord, edge_mask)), 7u);  // left as the caller set it
    // A direction leaning toward the positive end selects the negative one, hence the flipped
    // sign.
    ExpectNear(GetVec(f), end(-sign, d));
  }
  // Within the threshold: still the segment.
  std::array<double, 3> d;
  for (u32 i = 0; i < 3; ++i) d[i] = rows[0][i] + 0.5 * kParallel * rows[2][i];
  EXPECT_EQ(g.Read<u32>(feature_for(d) + offsetof(ShapeRecord, kind)), 1u);
}

TEST_F(CapsuleShapeTest, CollidingThroughTheOtherShapeTurnsTheListsNormals) {
  auto& collide = env.AddFake("other's collide");
  const u32 other = ObjectWithSlots({{28, collide.address()}});
  const u32 list = List();
  // This contact is in the list before the call and is turned as well: the routine flips the whole
  // list, not just what the other shape added.
  AddContact(list, {1, 2, 3, 0});
  collide.Does([&](PPCContext& c, u8*) {
    AddContact(c.r9.u32, {0, 0, 1, 0});
    // 0x101 has a low byte of 1, so it is a hit and comes back as plain 1, while 0x100 further
    // down has a low byte of 0 and is none.
    c.r3.u64 = 0x101;  // the low byte counts
  });
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::CapsuleCollideSwapped), capsule, other, 11u, 22u, 33u, 44u, list), 1u);
  ASSERT_EQ(collide.calls().size(), 1u);
  const auto& call = collide.calls()[0];
  // Both pairs are swapped along with the shapes: 11, 22, 33, 44 arrive as 22, 11, 44, 33.
  const u64 expected[7] = {other, capsule, 22, 11, 44, 33, list};
  for (u32 i = 0; i < 7; ++i) EXPECT_EQ(call.r[i], expected[i]) << "argument " << i;
  EXPECT_EQ(GetVec(Contact(list, 0)), (V4{-1, -2, -3, -0.0f}));
  EXPECT_EQ(GetVec(Contact(list, 1)), (V4{-0.0f, -0.0f, -1, -0.0f}));
  // No contact reported: the list is left alone.
  collide.Does([](PPCContext& c, u8*) { c.r3.u64 = 0x100; });
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::CapsuleCollideSwapped), capsule, other, 0u, 0u, 0u, 0u, list), 0u);
  EXPECT_EQ(GetVec(Contact(list, 0))[0], -1.0f);
  // A damaged count: no more than the list's 32 contacts are turned.
  collide.Does([](PPCContext& c, u8*) { c.r3.u64 = 1; });
  const u32 guard = List() + sizeof(ContactList);  // the next list's first word
  const u32 damaged = guard - sizeof(ContactList);
  // With a count of 40, the 32nd normal still has its sign flipped, 0 becoming 0x80000000, while
  // the word just past the list must stay 0.
  g.Write<u32>(damaged + offsetof(ContactList, count), 40);
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::CapsuleCollideSwapped), capsule, other, 0u, 0u, 0u, 0u, damaged), 1u);
  EXPECT_EQ(g.Read<u32>(Contact(damaged, 31)), 0x80000000u);
  EXPECT_EQ(g.Read<u32>(guard), 0u);
}

TEST_F(CapsuleShapeTest, TheConstructorSetsTheUnitSizes) {
  const u32 object = env.Alloc(sizeof(CapsuleShape));
  env.PutTitle<float>(ct::kFloatOne, 1.0f);
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::CapsuleConstruct), object, 0u), object);
  EXPECT_EQ(g.Read<u32>(object), guest::world::title::kCapsuleVtable);
  EXPECT_EQ(g.Read<float>(object + offsetof(CapsuleShape, radius)), 1.0f);
  EXPECT_EQ(g.Read<float>(object + offsetof(CapsuleShape, half_height)), 1.0f);
}

}  // namespace
}  // namespace corvale::guest::world::testing

namespace corvale::guest::world::testing {
namespace {

// No frame is passed here: points and directions are in the capsule's own space, where its axis is
// z.
TEST_F(CapsuleShapeTest, RayAndSweepHitTheCoreSegmentsSideInItsOwnFrame) {
  const u32 ray = env.Alloc(48), query = env.Alloc(32), point = env.Alloc(16), normal = env.Alloc(16),
            parameter = env.Alloc(16);
  // Radius 0.5, half length 2: a ray along +x at height 0.3 meets the side.
  PutVec(ray, {-5, 0, 0.3f, 1});
  PutVec(ray + 16, {1, 0, 0, 0});
  g.Write<float>(ray + 32, 10);
  // The side at x = -0.5 is 4.5 from the start at x = -5, and the parameter is that distance, not
  // a fraction of the length 10.
  ASSERT_EQ(env.Call<u32>(AddressOf(wr::CapsuleRayCast), capsule, ray, query, point, normal, parameter), 1u);
  EXPECT_NEAR(g.Read<float>(parameter), 4.5f, 1e-5);
  ExpectNear(GetVec(point), {-0.5f, 0, 0.3f});
  ExpectNear(GetVec(normal), {-1, 0, 0});
  // Passing beside it: a miss that leaves the outputs.
  PutVec(ray, {-5, 0.6f, 0.3f, 1});
  g.Write<float>(parameter, 77);
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::CapsuleRayCast), capsule, ray, query, point, normal, parameter), 0u);
  EXPECT_EQ(g.Read<float>(parameter), 77.0f);

  // A sphere of radius 0.2 swept the same way stops 0.2 earlier.
  const u32 sphere = env.Alloc(16), motion = env.Alloc(64);
  // The fourth lane is the sphere's radius. Contact comes when its centre is 0.5 + 0.2 = 0.7 from
  // the axis, so after 4.3 of travel.
  PutVec(sphere, {-5, 0, 0.3f, 0.2f});
  PutVec(motion, {-5, 0, 0.3f, 1});
  PutVec(motion + 16, {5, 0, 0.3f, 1});
  PutVec(motion + 32, {1, 0, 0, 0});
  g.Write<float>(motion + 48, 10);
  ASSERT_EQ(env.Call<u32>(AddressOf(wr::CapsuleSweepSphere), capsule, sphere, motion, 0u, point, normal, parameter), 1u);
  EXPECT_NEAR(g.Read<float>(parameter), 4.3f, 1e-5);
  ExpectNear(GetVec(normal), {-1, 0, 0});
  // 0.8 is more than 0.7, the two radii together, so the sphere passes by.
  PutVec(sphere, {-5, 0.8f, 0.3f, 0.2f});
  PutVec(motion, {-5, 0.8f, 0.3f, 1});
  PutVec(motion + 16, {5, 0.8f, 0.3f, 1});
  g.Write<float>(parameter, 77);
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::CapsuleSweepSphere), capsule, sphere, motion, 0u, point, normal, parameter), 0u);
  EXPECT_EQ(g.Read<float>(parameter), 77.0f);
}

}  // namespace
}  // namespace corvale::guest::world::testing
