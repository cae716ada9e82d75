// The cylinder, sphere and triangle shapes' methods, the mesh triangle's
// contact feature and the hull's interval in a frame, against closed forms.
#include <cmath>
#include <numbers>

#include "guest/math/routines.h"
#include "guest/math/title_data.h"
#include "guest/objects/physics/physics.h"
#include "guest/world/routines.h"
#include "guest/world/tests/collision_fixture.h"
#include "guest/world/title_data.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::world::testing {
namespace {

namespace ct = guest::core::title;
namespace wr = guest::world::routine;
using D3 = std::array<double, 3>;
using guest::testing::FakeFunction;

// Runs the guest's cylinder, sphere, triangle and hull routines on shapes laid out by hand in
// emulated memory and compares the results with formulas worked out in double on the host. A
// shared fixture writes the constants the routines load and a turned, shifted frame; the fixtures
// derived from it add one shape each. Outputs are often preset to odd values such as 9, 77 or 99,
// so a test can also show which lanes and fields a routine leaves alone. Where the rounding itself
// matters, the expected value repeats the float steps and is compared exactly.
constexpr float kFace = 1.0e-3f, kEdge = 1.0e-3f;
const double kPi = std::numbers::pi;

double Dot(const D3& a, const D3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The base for the shape tests. A local point (x, y, z) goes to the world as origin + x row0 + y
// row1 + z row2, so rows[i] is local axis i seen from the world. The rows are kept in double for
// expected values while the guest gets them as floats, which is why comparisons in this frame
// allow about 1e-5.
class PrimitiveShapeTest : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    PutLibraryTitleData();
    env.PutTitle<float>(ct::kFloatMinusOne, -1.0f);
    env.PutTitle<float>(guest::world::title::kFaceTolerance, kFace);
    env.PutTitle<float>(ct::kCubeNear, kEdge);
    env.PutTitle<float>(ct::kFloatTwo, 2.0f);
    env.PutTitle<float>(ct::kSmoothStepC3, 3.0f);
    env.PutTitle<float>(ct::kFloatFour, 4.0f);
    env.PutTitle<float>(ct::kFloatHalf, 0.5f);
    env.PutTitle<float>(guest::world::title::kCapsuleCrossMoment, float(1.0 / 12.0));
    env.PutTitle<float>(ct::kFloat2944, 0.4f);
    env.PutTitle<float>(guest::world::title::kSphereCapVolume, float(kPi / 3));
    env.PutTitle<float>(ct::kWrapHigh, float(kPi));
    env.PutTitle<float>(ct::kBoxHigh, -1.0e30f);
    for (u32 i = 0; i < 3; ++i) {
      for (u32 lane = 0; lane < 4; ++lane) {
        env.PutTitle<float>(guest::objects::physics::title::kWorldAxes[i] + 4 * lane, lane == i ? 1.0f : 0.0f);
      }
    }
    // A frame turned about x by 30 degrees, then about z by 50, at (1, -2, 3).
    const double a = kPi / 6, b = 5 * kPi / 18;
    rows[0] = {std::cos(b), std::sin(b), 0};
    rows[1] = {-std::sin(b) * std::cos(a), std::cos(b) * std::cos(a), std::sin(a)};
    rows[2] = {std::sin(b) * std::sin(a), -std::cos(b) * std::sin(a), std::cos(a)};
    matrix = env.Alloc(64);
    for (u32 i = 0; i < 3; ++i) PutVec(matrix + 16 * i, {float(rows[i][0]), float(rows[i][1]), float(rows[i][2]), 0});
    // The origin (1, -2, 3) is repeated as a literal in InFrame and in the expected values of
    // several tests, so a change here has to be made there too.
    PutVec(matrix + 48, {1, -2, 3, 1});
  }
  // The w argument carries a fourth number where a routine wants one: the level of a plane or the
  // radius of a moving sphere.
  u32 Vector(const D3& v, float w = 0) {
    const u32 at = env.Alloc(16);
    PutVec(at, {float(v[0]), float(v[1]), float(v[2]), w});
    return at;
  }
  // p + s row2 + t row0 + u row1 of the frame.
  V4 InFrame(double s, double t = 0, double u = 0) {
    const D3 p = {1, -2, 3};
    V4 v{};
    for (u32 i = 0; i < 3; ++i) v[i] = float(p[i] + s * rows[2][i] + t * rows[0][i] + u * rows[1][i]);
    return v;
  }
  u32 matrix = 0;
  D3 rows[3];
};

// ---- Cylinder -------------------------------------------------------------------

class CylinderTest : public PrimitiveShapeTest {
 protected:
  // The radius is at +208 and half the length at +212: the cylinder runs from -2 to +2 along row 2
  // of the frame, so its full length is 4.
  void SetUp() override {
    PrimitiveShapeTest::SetUp();
    cylinder = env.Alloc(224);
    g.Write<float>(cylinder + 208, 0.5f);
    g.Write<float>(cylinder + 212, 2.0f);
  }
  u32 cylinder = 0;
};

TEST_F(CylinderTest, IntervalsOnAxesAndTheBounds) {
  struct Case {
    const char* name;
    D3 axis;
    float h;
  };
  const D3 oblique = {0.3, -1.7, 0.9};  // not unit length: the interval scales with it
  const Case cases[] = {{"along the axis", rows[2], 2.0f},
                        {"against the axis", {-rows[2][0], -rows[2][1], -rows[2][2]}, 2.0f},
                        {"across the axis", rows[0], 2.0f},
                        {"oblique", oblique, 2.0f},
                        {"a disc", oblique, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<float>(cylinder + 212, c.h);
    const u32 ends = env.Alloc(8);
    env.Call(AddressOf(wr::CylinderProjectOnAxis), cylinder, Vector(c.axis), matrix, ends, ends + 4);
    const double along = Dot(c.axis, rows[2]), centre = Dot(c.axis, {1, -2, 3});
    // The part of the axis perpendicular to the cylinder. For an axis along row 2 the difference
    // is zero in theory and may round slightly below it, so it is clamped before the square root
    // can yield a NaN.
    const double across = std::sqrt(std::max(0.0, Dot(c.axis, c.axis) - along * along));
    // Half the interval: the half length seen along the axis plus the radius seen across it. Along
    // row 2 this is 2 + 0 = 2, across it 0 + 0.5, and a disc with h = 0 keeps the radius term
    // alone.
    const double reach = c.h * std::abs(along) + 0.5 * across;
    EXPECT_NEAR(g.Read<float>(ends), centre - reach, 1e-5);
    EXPECT_NEAR(g.Read<float>(ends + 4), centre + reach, 1e-5);
  }
  // Exactly along the axis there is no radius term at all.
  const u32 z = env.Alloc(16), ends = env.Alloc(8);
  // The turned row is replaced by an exact z axis so that no product rounds: the centre projects
  // to 3 and the half length is 2, which allows exact comparison with 1 and 5.
  PutVec(matrix + 32, {0, 0, 1, 0});
  PutVec(z, {0, 0, 1, 0});
  g.Write<float>(cylinder + 212, 2.0f);
  env.Call(AddressOf(wr::CylinderProjectOnAxis), cylinder, z, matrix, ends, ends + 4);
  EXPECT_EQ(g.Read<float>(ends), 1.0f);
  EXPECT_EQ(g.Read<float>(ends + 4), 5.0f);

  // Puts the turned axis back, since the bounds below are expected in the original frame.
  PutVec(matrix + 32, {float(rows[2][0]), float(rows[2][1]), float(rows[2][2]), 0});
  const u32 box = env.Alloc(32);
  PutVec(box, {9, 9, 9, 9});
  PutVec(box + 16, {9, 9, 9, 9});
  env.Call(AddressOf(wr::CylinderGetBounds), cylinder, box, matrix);
  const double p[3] = {1, -2, 3};
  for (u32 i = 0; i < 3; ++i) {
    // The interval formula again, with world axis i as the direction: its part along the cylinder
    // is rows[2][i], and the rest follows because row 2 has unit length.
    const double reach = 2.0 * std::abs(rows[2][i]) + 0.5 * std::sqrt(1 - rows[2][i] * rows[2][i]);
    EXPECT_NEAR(g.Read<float>(box + 4 * i), p[i] - reach, 1e-5);
    EXPECT_NEAR(g.Read<float>(box + 16 + 4 * i), p[i] + reach, 1e-5);
  }
  EXPECT_EQ(g.Read<float>(box + 12), 9.0f);
  EXPECT_EQ(g.Read<float>(box + 28), 9.0f);
}

TEST_F(CylinderTest, InertiaOfASolidCylinder) {
  const u32 out = env.Alloc(16);
  PutVec(out, {9, 9, 9, 9});
  env.Call(AddressOf(wr::CylinderComputeInertia), cylinder, 0u, out, 3.0f);
  const double r = 0.5, h = 2.0, m = 3.0;
  // With h as half the length, the usual L²/12 term becomes 4h²/12. Here the two cross moments are
  // 3 (16 + 0.75) / 12 = 4.1875 and the moment about the cylinder's own axis is 3 · 0.25 / 2 =
  // 0.375, stored third.
  EXPECT_NEAR(g.Read<float>(out), m * (4 * h * h + 3 * r * r) / 12, 1e-5);
  EXPECT_EQ(g.Read<float>(out + 4), g.Read<float>(out));
  EXPECT_NEAR(g.Read<float>(out + 8), m * r * r / 2, 1e-6);
  EXPECT_EQ(g.Read<float>(out + 12), 9.0f);
}

// The feature facing against D and the farthest point along D: the cap's disc
// and a rim point along the axis, the side line and the rim across it, one
// rim point otherwise.
TEST_F(CylinderTest, FeatureAndFarthestPointByDirection) {
  const D3 tilted = {rows[0][0] + 0.6 * rows[2][0], rows[0][1] + 0.6 * rows[2][1], rows[0][2] + 0.6 * rows[2][2]};
  const double n = std::sqrt(Dot(tilted, tilted));
  const D3 unit_tilted = {tilted[0] / n, tilted[1] / n, tilted[2] / n};
  struct Case {
    const char* name;
    D3 direction;
    u32 kind;
    V4 first, farthest;
  };
  // The feature is on the side facing against the direction and the farthest point on the other,
  // so along +row2 the disc is centred at s = -2 and the point lies on the cap at s = 2. On the
  // exact axis the whole rim ties, and the point expected is the one towards +row0.
  const Case cases[] = {
      {"along +a", rows[2], 4, InFrame(-2), InFrame(2, 0.5)},
      {"along -a", {-rows[2][0], -rows[2][1], -rows[2][2]}, 4, InFrame(2), InFrame(-2, 0.5)},
      {"across", rows[0], 1, InFrame(2, -0.5), InFrame(2, 0.5)},
      {"tilted", unit_tilted, 0, InFrame(-2, -0.5), InFrame(2, 0.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 direction = Vector(c.direction), feature = env.Alloc(sizeof(ShapeRecord)), out = env.Alloc(16);
    // Both fields are preset because the kinds differ in what they write: a disc leaves the two
    // alone, a side line sets both, and a single point sets the count but not the edge mask.
    g.Write<u32>(feature + offsetof(ShapeRecord, edge_mask), 7);
    g.Write<u32>(feature + offsetof(ShapeRecord, count), 77);
    env.Call(AddressOf(wr::CylinderGetContactFeature), cylinder, direction, matrix, feature);
    env.Call(AddressOf(wr::CylinderFarthestPoint), cylinder, direction, matrix, out);
    ExpectNear(GetVec(out), c.farthest);
    EXPECT_EQ(g.Read<u32>(feature + offsetof(ShapeRecord, kind)), c.kind);
    if (c.kind == 4) {
      ExpectNear(GetVec(feature + offsetof(ShapeRecord, disc_centre)), c.first);
      ExpectNear(GetVec(feature + offsetof(ShapeRecord, disc_axis_a)), GetVec(matrix));
      ExpectNear(GetVec(feature + offsetof(ShapeRecord, disc_axis_b)), GetVec(matrix + 16));
      ExpectNear(GetVec(feature + offsetof(ShapeRecord, disc_axis)), GetVec(matrix + 32));
      EXPECT_EQ(g.Read<float>(feature + offsetof(ShapeRecord, disc_radius)), 0.5f);
      // The first case copies rows[2] unchanged, so exact equality singles it out from the negated
      // one. The id tells the caps apart: 1 for the cap at s = -2 and 0 for the one at s = 2.
      EXPECT_EQ(g.Read<u32>(feature + offsetof(ShapeRecord, feature_id)), c.direction[0] == rows[2][0] ? 1u : 0u);
      EXPECT_EQ(g.Read<s32>(feature + offsetof(ShapeRecord, count)), 77);  // left as preset
      EXPECT_EQ(g.Read<u32>(feature + offsetof(ShapeRecord, edge_mask)), 7u);
    } else if (c.kind == 1) {
      // The side line runs from the +row2 end to the -row2 end at t = -0.5, and the outline's
      // second entry is index 1 to match that order.
      ExpectNear(GetVec(feature), c.first);
      ExpectNear(GetVec(feature + 16), InFrame(-2, -0.5));
      EXPECT_EQ(g.Read<s32>(feature + offsetof(ShapeRecord, count)), 2);
      EXPECT_EQ(g.Read<u32>(feature + offsetof(ShapeRecord, vertex_count)), 2u);
      EXPECT_EQ(g.Read<u32>(feature + offsetof(ShapeRecord, outline) + 4), 1u);
      EXPECT_EQ(g.Read<u32>(feature + offsetof(ShapeRecord, edge_mask)), 0xFFu);
    } else {
      ExpectNear(GetVec(feature), c.first);
      EXPECT_EQ(g.Read<s32>(feature + offsetof(ShapeRecord, count)), 1);
      EXPECT_EQ(g.Read<u32>(feature + offsetof(ShapeRecord, vertex_count)), 1u);
      EXPECT_EQ(g.Read<u32>(feature + offsetof(ShapeRecord, edge_mask)), 7u);
    }
  }
}

// ---- Sphere ---------------------------------------------------------------------

class SphereTest : public PrimitiveShapeTest {
 protected:
  void SetUp() override {
    PrimitiveShapeTest::SetUp();
    // Volume is reached through slot 34 of the sphere's method table, so a fake sits there. It
    // reads the current radius at +132 on each call and returns the result in f1, letting tests
    // change the radius freely and count the calls.
    volume_slot = &env.AddFake("sphere volume").Does([this](PPCContext& c, u8*) {
      const double r = g.Read<float>(u32(c.r3.u64) + 132);
      c.f[1] = double(float(4.0 / 3.0 * kPi * r * r * r));
    });
    sphere = ObjectWithSlots({{34, volume_slot->address()}});
    g.Write<float>(sphere + 132, 1.0f);
    list = env.Alloc(80);
  }
  FakeFunction* volume_slot = nullptr;
  u32 sphere = 0, list = 0;
};

TEST_F(SphereTest, InertiaRoundsEachProduct) {
  // This radius and mass are picked so that rounding after every product gives another float than
  // one rounding at the end. The assertion below guards that; with rounder numbers the test could
  // pass either way.
  const float r = 0x1.a36e3p-2f, m = 0x1.5fbe76p+1f;
  g.Write<float>(sphere + 132, r);
  const u32 out = env.Alloc(16);
  PutVec(out, {9, 9, 9, 9});
  env.Call(AddressOf(wr::SphereComputeInertia), sphere, m, out);
  const float expected = float(float(r * r) * m) * 0.4f;
  ASSERT_NE(expected, float(double(r) * r * m * double(0.4f)));  // the steps show
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g.Read<float>(out + 4 * i), expected);
  EXPECT_EQ(g.Read<float>(out + 12), 9.0f);
}

// Plane z = level through a sphere at the frame's origin: above, touching from
// above, reaching down to the level, below, and caps of several heights.
TEST_F(SphereTest, VolumeBelowAPlaneAgainstTheCapFormulas) {
  const u32 frame = Frame({0, 0, 0, 1}), volume = env.Alloc(4), point = env.Alloc(16);
  const float base = 0.3f;
  struct Case {
    float r, level;
  };
  const Case cases[] = {{1, -2}, {1, -1}, {1, 1}, {1, 3}, {1, -0.5f}, {1, 0}, {1, 0.75f}, {2, 1.2f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    g.Write<float>(sphere + 132, c.r);
    // The word at +64 is a running sum: the routine adds the cross-section area to it, while the
    // volume is stored outright. Starting from 0.3 instead of zero shows the adding.
    g.Write<float>(list + 64, base);
    PutVec(point, {9, 9, 9, 9});
    env.Call(AddressOf(wr::SphereVolumeBelowPlane), sphere, list, Vector({0, 0, 1}, c.level), frame, volume, point);
    // h is the height of the plane above the sphere's lowest point: 0 or less leaves nothing below
    // the plane, 2r or more puts the whole sphere below. Levels -1 and 1 with radius 1 give
    // exactly 0 and 2, so the two limits belong to the empty and full cases.
    const double r = c.r, h = c.level + r;
    if (h <= 0) {
      EXPECT_EQ(g.Read<float>(volume), 0.0f);
      EXPECT_EQ(g.Read<float>(list + 64), base);
      EXPECT_EQ(GetVec(point), (V4{0, 0, 0, 1}));
    } else if (h >= 2 * r) {
      EXPECT_FLOAT_EQ(g.Read<float>(volume), float(4.0 / 3.0 * kPi * r * r * r));
      EXPECT_NEAR(g.Read<float>(list + 64), base + kPi * r * r, 1e-5);
      EXPECT_EQ(GetVec(point), (V4{0, 0, 0, 1}));
    } else {
      // For radius 1 and level 0, h is 1 and the formula gives 2π/3, half the sphere.
      EXPECT_NEAR(g.Read<float>(volume), kPi * h * h * (3 * r - h) / 3, 1e-5);
      // The cap centroid's height above the lowest point, added to the centre's z.
      EXPECT_NEAR(g.Read<float>(point + 8), r - 3 * (2 * r - h) * (2 * r - h) / (4 * (3 * r - h)), 1e-5);
      // The cross-section is the part below the plane of a circle through the centre: the sector
      // less its triangle. For radius 1 and level 0 the triangle term vanishes and π/2 remains.
      const double segment = r * r * std::acos((r - h) / r) - (r - h) * std::sqrt(2 * r * h - h * h);
      EXPECT_NEAR(g.Read<float>(list + 64), base + segment, 1e-5);
    }
  }
  // The volume slot is called for the two fully covered cases, levels 1 and 3 with radius 1; the
  // empty and cap cases work without it.
  EXPECT_EQ(volume_slot->calls().size(), 2u);
}

TEST_F(SphereTest, TheCapAndTheFullCrossSectionRoundAsFusedSteps) {
  const u32 frame = Frame({0, 0, 0, 1}), volume = env.Alloc(4), point = env.Alloc(16);
  // Fully below: the cross-section r² π added in one fused step.
  const float r_full = 0x1.413a94p-2f, base = 0.3f, pi = float(kPi);
  g.Write<float>(sphere + 132, r_full);
  g.Write<float>(list + 64, base);
  env.Call(AddressOf(wr::SphereVolumeBelowPlane), sphere, list, Vector({0, 0, 1}, 5), frame, volume, point);
  const float full = qel::FusedMultiplyAdd(r_full * r_full, pi, base);
  // If the fused and the separately rounded sum agreed for this radius, the exact check below
  // could not tell them apart, so the input is tested first.
  ASSERT_NE(full, r_full * r_full * pi + base);
  EXPECT_EQ(g.Read<float>(list + 64), full);
  // A cap: the volume's inner sum and 3r - h are fused, the rest rounded step by step.
  struct Case {
    float r, level;
  };
  for (const Case& c : {Case{0x1.03be22p-1f, 0x1.2badc2p-2f}, Case{0x1.077c46p-1f, -0x1.31886ep-2f}}) {
    g.Write<float>(sphere + 132, c.r);
    env.Call(AddressOf(wr::SphereVolumeBelowPlane), sphere, list, Vector({0, 0, 1}, c.level), frame, volume, point);
    // The steps follow the routine's order, with 0.0f standing for the centre's z. Rewriting them
    // in an algebraically equal form may change the last bit and break the exact comparisons.
    const float r = c.r, h = c.level - (0.0f - r), h2 = h * h;
    // The same volume as πh²(3r - h)/3, arranged as π/3 · ((3rh - h²) · h), with the product by 3
    // and the subtraction of h² sharing one rounding.
    const float cap = float(kPi / 3) * (qel::FusedMultiplyAdd(r * h, 3.0f, -h2) * h);
    const float two_r = qel::FusedMultiplyAdd(2.0f, r, -h), three_r = qel::FusedMultiplyAdd(3.0f, r, -h);
    const float z = 0.0f + (r - (3.0f * (two_r * two_r)) / (three_r * 4.0f));
    // Each of these two guards swaps one fused step for two rounded ones and requires a different
    // float, so both radius and level pairs expose both steps.
    ASSERT_NE(cap, float(kPi / 3) * ((r * h * 3.0f - h2) * h));
    ASSERT_NE(z, 0.0f + (r - (3.0f * (two_r * two_r)) / ((3.0f * r - h) * 4.0f)));
    EXPECT_EQ(g.Read<float>(volume), cap);
    EXPECT_EQ(g.Read<float>(point + 8), z);
  }
}

TEST_F(SphereTest, RayAndSweepHitsAndMisses) {
  const u32 query = env.Alloc(32), point = env.Alloc(16), normal = env.Alloc(16), parameter = env.Alloc(4);
  const auto reset = [&] {
    PutVec(point, {7, 7, 7, 7});
    PutVec(normal, {8, 8, 8, 8});
    g.Write<float>(parameter, 9);
  };
  // A ray is its origin, its direction at +16 and its length at +32. From z = -5 towards a unit
  // sphere at zero, the surface is met at z = -1 after a distance of 4.
  const u32 ray = env.Alloc(48);
  PutVec(ray, {0, 0, -5, 1});
  PutVec(ray + 16, {0, 0, 1, 0});
  g.Write<float>(ray + 32, 10);
  reset();
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::SphereRayCast), sphere, ray, query, point, normal, parameter), 1u);
  EXPECT_NEAR(g.Read<float>(parameter), 4, 1e-5);
  ExpectNear(GetVec(point), {0, 0, -1, 0});
  ExpectNear(GetVec(normal), {0, 0, -1, 0});
  PutVec(ray, {3, 0, -5, 1});  // passes beside
  reset();
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::SphereRayCast), sphere, ray, query, point, normal, parameter), 0u);
  EXPECT_EQ(GetVec(point), (V4{7, 7, 7, 7}));
  EXPECT_EQ(GetVec(normal), (V4{8, 8, 8, 8}));
  EXPECT_EQ(g.Read<float>(parameter), 9.0f);

  // A sphere of radius 0.5 moving up the z axis: the point is its centre at the touch.
  const u32 moving = Vector({0, 0, -5}, 0.5f), motion = env.Alloc(64);
  PutVec(motion, {0, 0, -5, 1});
  PutVec(motion + 16, {0, 0, 5, 1});
  PutVec(motion + 32, {0, 0, 1, 0});
  g.Write<float>(motion + 48, 10);
  reset();
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::SphereSweepSphere), sphere, moving, motion, 0u, point, normal, parameter), 1u);
  EXPECT_NEAR(g.Read<float>(parameter), 3.5f, 1e-5);
  ExpectNear(GetVec(point), {0, 0, -1.5f, 0});
  ExpectNear(GetVec(normal), {0, 0, -1, 0});
  // An offset of 3 exceeds the 1.5 needed for contact. The start position is stored in the sphere
  // and in the motion block, so both are moved along with the end point to keep them in agreement.
  PutVec(motion, {3, 0, -5, 1});
  PutVec(motion + 16, {3, 0, 5, 1});
  PutVec(moving, {3, 0, -5, 0.5f});
  reset();
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::SphereSweepSphere), sphere, moving, motion, 0u, point, normal, parameter), 0u);
  EXPECT_EQ(g.Read<float>(parameter), 9.0f);
  EXPECT_EQ(GetVec(point), (V4{7, 7, 7, 7}));
}

// ---- Triangle -------------------------------------------------------------------

class TriangleTest : public PrimitiveShapeTest {
 protected:
  void SetUp() override {
    PrimitiveShapeTest::SetUp();
    triangle = env.Alloc(272);
    SetVertices({{{0, 0, 0}, {2, 0, 0}, {0, 1, 0}}});
    g.Write<u32>(triangle + 256, 0xFF);
  }
  void SetVertices(const std::array<D3, 3>& v) {
    for (u32 k = 0; k < 3; ++k) PutVec(triangle + 208 + 16 * k, {float(v[k][0]), float(v[k][1]), float(v[k][2]), 1});
  }
  u32 triangle = 0;
};

TEST_F(TriangleTest, BoundsInAFrameAndTheEmptyBox) {
  for (const auto& v : {std::array<D3, 3>{{{0, 0, 0}, {2, 0, 0}, {0, 1, 0}}},
                        std::array<D3, 3>{{{1, 1, 1}, {1, 1, 1}, {-1, 2, 0.5}}}}) {  // two equal vertices
    SetVertices(v);
    const u32 box = env.Alloc(32);
    PutVec(box, {9, 9, 9, 9});
    PutVec(box + 16, {9, 9, 9, 9});
    env.Call(AddressOf(wr::TriangleGetBounds), triangle, box, matrix);
    for (u32 i = 0; i < 3; ++i) {
      double low = 1e9, high = -1e9;
      for (const D3& p : v) {
        const double w = D3{1, -2, 3}[i] + p[0] * rows[0][i] + p[1] * rows[1][i] + p[2] * rows[2][i];
        low = std::min(low, w), high = std::max(high, w);
      }
      EXPECT_NEAR(g.Read<float>(box + 4 * i), low, 1e-5);
      EXPECT_NEAR(g.Read<float>(box + 16 + 4 * i), high, 1e-5);
    }
    EXPECT_EQ(g.Read<float>(box + 12), 9.0f);
  }
  const u32 box = env.Alloc(32);
  // This routine takes no frame here and gives an inside-out box, low corner at 1e30 and high
  // corner at -1e30. Merging it with an ordinary box by minimum and maximum leaves that box
  // unchanged.
  env.Call(AddressOf(wr::NullExtentBounds), triangle, box, 0u);
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(g.Read<float>(box + 4 * i), 1.0e30f);
    EXPECT_EQ(g.Read<float>(box + 16 + 4 * i), -1.0e30f);
  }
}

TEST_F(TriangleTest, ExtremeVertexInTheShapesFrame) {
  struct Case {
    D3 direction;
    u32 vertex;
  };
  // Ties keep the first: perpendicular gives V0, V1 against V2 along (1, 2, 0) gives V1.
  const Case cases[] = {{{1, 0, 0}, 1}, {{0, 1, 0}, 2}, {{-1, -1, 0}, 0}, {{0, 0, 1}, 0}, {{1, 2, 0}, 1}};
  for (const Case& c : cases) {
    const u32 out = env.Alloc(16);
    // The turned matrix is passed, yet the direction is read in the triangle's own axes and the
    // stored vertex comes back untransformed.
    env.Call(AddressOf(wr::TriangleGetExtremePoint), triangle, Vector(c.direction), matrix, out);
    EXPECT_EQ(GetVec(out), GetVec(triangle + 208 + 16 * c.vertex)) << c.vertex;
  }
}

// The method hands the vertex array, the normalised edges, the unit normal
// and the shape's edge mask to the feature builder; a zero-length edge stays
// zero.
TEST_F(TriangleTest, ContactFeatureArguments) {
  SetVertices({{{0, 0, 0}, {2, 0, 0}, {2, 0, 0}}});
  g.Write<u32>(triangle + 256, 5);
  auto& builder = env.FakeAt(AddressOf(wr::BuildTriangleContactFeature), "feature builder");
  std::vector<V4> seen;
  // The edges and the normal are copied while the call is in progress, because the memory behind
  // r4 and r5 need not keep its contents once the method returns.
  builder.Does([&](PPCContext& c, u8*) {
    for (u32 k = 0; k < 3; ++k) seen.push_back(GetVec(u32(c.r4.u64) + 16 * k));
    seen.push_back(GetVec(u32(c.r5.u64)));
  });
  const u32 direction = Vector({0, 0, 1}), feature = env.Alloc(sizeof(ShapeRecord));
  env.Call(AddressOf(wr::TriangleGetContactFeature), triangle, direction, matrix, feature);
  ASSERT_EQ(builder.calls().size(), 1u);
  const auto& call = builder.calls()[0];
  // Recorded arguments count from r3. The vertices are handed over in place, as an address inside
  // the shape, whereas the edges and normal are computed for the call.
  EXPECT_EQ(call.r[0], triangle + 208);
  EXPECT_EQ(call.r[3], 5u);
  EXPECT_EQ(call.r[4], direction);
  EXPECT_EQ(call.r[5], feature);
  ExpectNear(seen[0], {1, 0, 0, 0});
  ExpectNear(seen[1], {0, 0, 0, 0});
  ExpectNear(seen[2], {-1, 0, 0, 0});
  ExpectNear(seen[3], {0, 0, 0, 0});  // a degenerate triangle's normal
  // A whole triangle: the normal of (0,0,0), (2,0,0), (0,1,0) is +z.
  // A regular triangle: unit edges and the library's unit normal.
  seen.clear();
  SetVertices({{{0, 0, 0}, {2, 0, 0}, {0, 1, 0}}});
  env.Call(AddressOf(wr::TriangleGetContactFeature), triangle, direction, matrix, feature);
  const float s = float(1 / std::sqrt(5.0));
  ExpectNear(seen[0], {1, 0, 0, 0});
  ExpectNear(seen[1], {-2 * s, s, 0, 0});
  ExpectNear(seen[2], {0, -1, 0, 0});
  const u32 library_normal = env.Alloc(16);
  // The expected sign is taken from the library routine given the same vertices in the same order;
  // the check before the comparison just confirms a unit normal along z.
  env.Call(AddressOf(guest::math::routine::TriangleNormal), library_normal, triangle + 208, triangle + 224, triangle + 240);
  EXPECT_NEAR(std::abs(GetVec(library_normal)[2]), 1, 1e-6);
  ExpectNear(seen[3], GetVec(library_normal));
}

TEST_F(TriangleTest, FeatureBuilderFaceEdgeAndVertex) {
  // Vertices (0,0,0), (2,0,0), (0,1,0); edges 0: +x, 1: towards (-2,1), 2: -y.
  const u32 edges = env.Alloc(48), normal = Vector({0, 0, 1});
  const double s = 1 / std::sqrt(5.0);
  PutVec(edges, {1, 0, 0, 0});
  PutVec(edges + 16, {float(-2 * s), float(s), 0, 0});
  PutVec(edges + 32, {0, -1, 0, 0});
  struct Case {
    const char* name;
    D3 direction;
    u32 mask, kind, count, first, second, edge_mask;
  };
  // A direction within tolerance of either side of the normal selects the face. Otherwise the
  // first edge perpendicular to it wins, written as vertices k + 1 and k; (0, 0, 0.5) is
  // perpendicular to all three edges and gives edge 0. Failing both, the vertex with the smallest
  // dot product is taken: (-0.3, 0.8, 0.52) gives 0, -0.6 and 0.8, hence vertex 1.
  const Case cases[] = {
      {"along the normal", {0, 0, 1}, 0xFF, 2, 3, 0, 1, 7},
      {"against the normal", {0, 0, -1}, 0x0D, 2, 3, 0, 1, 5},
      {"across edge 0", {0, 0.6, 0.8}, 7, 1, 2, 1, 0, 1},
      {"across edge 1, unflagged", {s, 2 * s, 0}, 5, 1, 2, 2, 1, 0},
      {"across edges 0 and 2", {0, 0, 0.5}, 7, 1, 2, 1, 0, 1},
      {"lowest vertex 1", {-0.3, 0.8, 0.52}, 7, 0, 1, 1, 99, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 feature = env.Alloc(sizeof(ShapeRecord));
    // Values of 99 mark fields a case leaves unwritten: a single vertex sets neither the second
    // outline entry nor the edge mask, and the feature id is written for a face alone.
    g.Write<u32>(feature + offsetof(ShapeRecord, outline) + 4, 99);
    g.Write<u32>(feature + offsetof(ShapeRecord, edge_mask), 99);
    g.Write<u32>(feature + offsetof(ShapeRecord, feature_id), 99);
    env.Call(AddressOf(wr::BuildTriangleContactFeature), triangle + 208, edges, normal, c.mask, Vector(c.direction),
             feature);
    EXPECT_EQ(g.Read<u32>(feature + offsetof(ShapeRecord, kind)), c.kind);
    EXPECT_EQ(g.Read<s32>(feature + offsetof(ShapeRecord, count)), s32(c.count));
    EXPECT_EQ(g.Read<u32>(feature + offsetof(ShapeRecord, vertex_count)), 3u);
    EXPECT_EQ(g.Read<u32>(feature + offsetof(ShapeRecord, outline)), c.first);
    EXPECT_EQ(g.Read<u32>(feature + offsetof(ShapeRecord, outline) + 4), c.second);
    // A face keeps the low three bits of the mask, so 0x0D becomes 5. An edge reports just its own
    // flag as 0 or 1: edge 1 under mask 5 has its bit clear and gives 0.
    EXPECT_EQ(g.Read<u32>(feature + offsetof(ShapeRecord, edge_mask)), c.edge_mask);
    EXPECT_EQ(g.Read<u32>(feature + offsetof(ShapeRecord, feature_id)), c.kind == 2 ? 0u : 99u);
    // All three vertices are copied whatever the kind, which is why vertex_count stays 3 while
    // count gives the size of the chosen feature.
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(GetVec(feature + 16 * k), GetVec(triangle + 208 + 16 * k));
  }
}

TEST_F(TriangleTest, RayCastHitAndMiss) {
  const u32 query = env.Alloc(32), point = env.Alloc(16), normal = env.Alloc(16), parameter = env.Alloc(4);
  const u32 ray = env.Alloc(48);
  // The point (0.5, 0.25) is inside the triangle, as 0.5/2 + 0.25 is less than 1, and the plane z
  // = 0 is 3 away along the ray.
  PutVec(ray, {0.5f, 0.25f, -3, 1});  // from the side the kernel takes as the front
  PutVec(ray + 16, {0, 0, 1, 0});
  g.Write<float>(ray + 32, 10);
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::TriangleRayCast), triangle, ray, query, point, normal, parameter), 1u);
  EXPECT_NEAR(g.Read<float>(parameter), 3, 1e-5);
  ExpectNear(GetVec(point), {0.5f, 0.25f, 0, 0});
  EXPECT_NEAR(std::abs(GetVec(normal)[2]), 1, 1e-5);
  PutVec(ray, {5, 5, 3, 1});
  PutVec(point, {7, 7, 7, 7});
  PutVec(normal, {8, 8, 8, 8});
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::TriangleRayCast), triangle, ray, query, point, normal, parameter), 0u);
  // Unlike the sphere's ray cast, a miss here still overwrites the parameter, so callers must go
  // by the return value and not by an unchanged parameter.
  EXPECT_EQ(g.Read<float>(parameter), 1.0e30f);  // the start value stays
  EXPECT_EQ(GetVec(point), (V4{7, 7, 7, 7}));
  EXPECT_EQ(GetVec(normal), (V4{8, 8, 8, 8}));
}

// ---- A hull's interval in a frame -----------------------------------------------

TEST_F(PrimitiveShapeTest, HullIntervalInAFrame) {
  const std::array<D3, 4> points = {{{1, 0, 0}, {0, 2, 0}, {0, 0, -1}, {-1, -1, 1}}};
  // The vertex count sits in the word just before the first vertex, so the array starts 16 bytes
  // into its allocation, which leaves room for that word.
  const u32 hull = env.Alloc(sizeof(ConvexHullShape) + 16), vertices = env.Alloc(16 + 64) + 16;
  for (u32 k = 0; k < 4; ++k) PutVec(vertices + 16 * k, {float(points[k][0]), float(points[k][1]), float(points[k][2]), 1});
  const D3 axis = {0.2, -0.7, 1.1};
  const auto world_dot = [&](const D3& p) {
    double d = 0;
    for (u32 i = 0; i < 3; ++i) d += axis[i] * (D3{1, -2, 3}[i] + p[0] * rows[0][i] + p[1] * rows[1][i] + p[2] * rows[2][i]);
    return d;
  };
  const u32 ends = env.Alloc(8);
  // Four points test the search for both ends; a single point must give an interval of zero width.
  // The count of 1 has to come last, since the equality check after the loop reads what that pass
  // left behind.
  for (const u32 count : {4u, 1u}) {
    SCOPED_TRACE(count);
    g.Write<u32>(vertices - 4, 0xC0000000u | count);  // the top two bits are not the count
    g.Write<u32>(hull + offsetof(ConvexHullShape, vertices), vertices);
    env.Call(AddressOf(wr::HullProjectOnAxisInFrame), hull, Vector(axis), matrix, ends, ends + 4);
    double low = 1e9, high = -1e9;
    for (u32 k = 0; k < count; ++k) low = std::min(low, world_dot(points[k])), high = std::max(high, world_dot(points[k]));
    EXPECT_NEAR(g.Read<float>(ends), low, 1e-5);
    EXPECT_NEAR(g.Read<float>(ends + 4), high, 1e-5);
  }
  EXPECT_EQ(g.Read<float>(ends), g.Read<float>(ends + 4));
  // No vertex array: nothing written.
  g.Write<u32>(hull + offsetof(ConvexHullShape, vertices), 0);
  g.Write<float>(ends, 9), g.Write<float>(ends + 4, 9);
  env.Call(AddressOf(wr::HullProjectOnAxisInFrame), hull, Vector(axis), matrix, ends, ends + 4);
  EXPECT_EQ(g.Read<float>(ends), 9.0f);
  EXPECT_EQ(g.Read<float>(ends + 4), 9.0f);
}

}  // namespace
}  // namespace corvale::guest::world::testing
