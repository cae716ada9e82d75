// The box shape queries against closed forms and the library's ray kernel.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/math/tests/math_test.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/title_data.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render::testing {
namespace {

namespace rr = guest::render::routine;
using math::testing::Vec4;

class BoxShapeQueriesTest : public math::testing::MathTest {
 protected:
  // A shape whose box list holds two boxes and whose selector names the second.
  u32 IndexedBox(const Vec4& low, const Vec4& high) {
    // The list is at +224 and the selector at +228; the selector's word at +4 is the box index. A
    // box takes 32 bytes, its low and then its high corner. The unselected first box is a single
    // point at (9, 9, 9), so choosing it would clearly shift the result.
    const u32 shape = env.Alloc(256), boxes = env.Alloc(64), selector = env.Alloc(16);
    WriteVector(boxes, {9, 9, 9, 0});
    WriteVector(boxes + 16, {9, 9, 9, 0});
    WriteVector(boxes + 32, low);
    WriteVector(boxes + 48, high);
    g.Write<u32>(selector + 4, 1);
    g.Write<u32>(shape + 224, boxes);
    g.Write<u32>(shape + 228, selector);
    return shape;
  }
};

TEST_F(BoxShapeQueriesTest, ABoxOfTheListProjectsAsItsPlacedCorners) {
  std::mt19937 random(144);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const u32 ends = env.Alloc(8), axis = env.Alloc(16);
  for (int trial = 0; trial < 50; ++trial) {
    // A turned frame (from a random unit quaternion) at a random place.
    double q[4] = {unit(random), unit(random), unit(random), unit(random)};
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& c : q) c /= n;
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    // The rows are the turned axes, so a local point maps to x * row 0 + y * row 1 + z * row 2
    // plus the position row at +48.
    const double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                            {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                            {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
    const u32 matrix = Matrix({{float(m[0][0]), float(m[0][1]), float(m[0][2]), 0},
                               {float(m[1][0]), float(m[1][1]), float(m[1][2]), 0},
                               {float(m[2][0]), float(m[2][1]), float(m[2][2]), 0},
                               {4 * unit(random), 4 * unit(random), 4 * unit(random), 1}});
    // Low lies between -2 and 0 and high between 0 and 2, so the corners cannot cross; trial 0
    // uses one point for both.
    const Vec4 low = {unit(random) - 1, unit(random) - 1, unit(random) - 1, 0};
    const Vec4 high = trial == 0 ? low : Vec4{unit(random) + 1, unit(random) + 1, unit(random) + 1, 0};
    const u32 shape = IndexedBox(low, high);
    const Vec4 a = {2 * unit(random), 2 * unit(random), 2 * unit(random), 0};  // not a unit vector
    double least = 1e30, most = -1e30;
    for (u32 corner = 0; corner < 8; ++corner) {
      // The bits of `corner` choose high or low for x, y and z: 5 is 101 in binary, so high x, low
      // y, high z.
      const double local[3] = {corner & 1 ? high[0] : low[0], corner & 2 ? high[1] : low[1], corner & 4 ? high[2] : low[2]};
      double along = 0;
      for (u32 j = 0; j < 3; ++j) {
        double world = F(matrix + 48 + 4 * j);
        for (u32 i = 0; i < 3; ++i) world += local[i] * double(F(matrix + 16 * i + 4 * j));
        along += world * a[j];
      }
      least = std::min(least, along), most = std::max(most, along);
    }
    // Turning the axis round negates the interval and swaps its ends: [-1, 3] becomes [-3, 1].
    for (const float sign : {1.0f, -1.0f}) {
      WriteVector(axis, {sign * a[0], sign * a[1], sign * a[2], 0});
      env.Call(AddressOf(rr::ProjectBoxOntoAxis), shape, axis, matrix, ends, ends + 4);
      EXPECT_NEAR(F(ends), sign > 0 ? least : -most, 1e-4) << trial;
      EXPECT_NEAR(F(ends + 4), sign > 0 ? most : -least, 1e-4) << trial;
    }
    if (trial == 0) {
      EXPECT_EQ(F(ends), F(ends + 4));  // a box of no size is a point
    }
  }
}

TEST_F(BoxShapeQueriesTest, TheRadiusSumsAreFused) {
  // One box, one frame: the radius against a host reference with the two
  // fused steps, on values where rounding each product apart differs.
  const u32 matrix = Matrix({{0.6f, 0.8f, 0, 0}, {-0.8f, 0.6f, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
  const u32 ends = env.Alloc(8), axis = env.Alloc(16);
  int differing = 0;
  for (float e = 0.1f; e < 3.0f; e += 0.0731f) {
    // The box is centred and the frame has no translation, so the upper end equals the radius
    // itself.
    const u32 shape = IndexedBox({-e, -1.3f * e, -0.7f * e, 0}, {e, 1.3f * e, 0.7f * e, 0});
    WriteVector(axis, {0.31f, 0.47f, 0.83f, 0});
    env.Call(AddressOf(rr::ProjectBoxOntoAxis), shape, axis, matrix, ends, ends + 4);
    const float d0 = std::fabs(0.6f * 0.31f + 0.8f * 0.47f + 0.0f * 0.83f);
    const float d1 = std::fabs(-0.8f * 0.31f + 0.6f * 0.47f + 0.0f * 0.83f);
    const float d2 = std::fabs(0.0f * 0.31f + 0.0f * 0.47f + 1.0f * 0.83f);
    const float ex = 0.5f * (e - -e), ey = 0.5f * (1.3f * e - -1.3f * e), ez = 0.5f * (0.7f * e - -0.7f * e);
    // The order matters: ey * d1 is rounded by itself, then the z product and the x product are
    // added with one rounding apiece.
    const float fused = qel::FusedMultiplyAdd(d0, ex, qel::FusedMultiplyAdd(d2, ez, ey * d1));
    const float apart = d0 * ex + (d2 * ez + ey * d1);
    EXPECT_EQ(F(ends + 4), fused) << e;
    differing += fused != apart;
  }
  // Without a differing value the comparison above could not tell the two forms apart.
  EXPECT_GT(differing, 0);
}

TEST_F(BoxShapeQueriesTest, TheFeatureFacingADirection) {
  env.PutTitle<float>(guest::core::title::kFloatMinusOne, -1.0f);
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  env.PutTitle<float>(guest::core::title::kCubeNear, 1.0e-3f);
  env.PutTitle<float>(guest::world::title::kFaceTolerance, 1.0e-4f);
  // Rows compare on x, y and z; the fourth lane comes from the sign vector.
  for (u32 byte = 0; byte < 16; ++byte) {
    // Bytes below 12 select from the first source; 12 to 15 become 28 to 31, the last four bytes
    // of the second.
    env.PutTitle<u8>(guest::core::title::kCornerMixControl + byte, u8(byte < 12 ? byte : 16 + byte));
  }
  // Face rows of recognisable numbers: row f holds 10f .. 10f + 3.
  for (u32 f = 0; f < 6; ++f) {
    for (u32 k = 0; k < 4; ++k) env.PutTitle<u32>(guest::render::title::kBoxFaceCornerTable + 16 * f + 4 * k, 10 * f + k);
  }
  const u32 box = env.Alloc(256);
  WriteVector(box + 208, {0.5f, 1.5f, 2.5f, 0});
  // Turned about z by a quarter, at (1, 2, 3).
  const u32 matrix = Matrix({{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}});
  const int signs[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1},
                           {-1, 1, -1},  {1, 1, -1},  {1, 1, 1},  {-1, 1, 1}};
  // Kind 3 is a face with four corners, 1 an edge with two, 0 a vertex with one. Edges and
  // vertices are taken on the side the direction points away from: in the vertex case the
  // direction is about (0.27, 0.53, -0.80) along the box's axes, and corner 5 is at local (-0.5,
  // -1.5, 2.5).
  struct Case {
    const char* name;
    Vec4 direction;
    u32 kind, count;
    std::vector<u32> indices;
    u32 face = 0;
  } cases[] = {
      {"second axis, negative", {1, 0, 0, 0}, 3, 4, {20, 21, 22, 23}, 2},  // world +x is the box's -y
      {"second axis, positive", {-1, 0, 0, 0}, 3, 4, {30, 31, 32, 33}, 3},
      {"face over an edge", {0, 1, 0, 0}, 3, 4, {10, 11, 12, 13}, 1},
      // Along neither x nor y, across z: the z edge on the far side from both.
      {"edge", {-0.70710678f, 0.70710678f, 0, 0}, 1, 2, {5, 6}},
      {"vertex", {-0.53452248f, 0.26726124f, -0.80178373f, 0}, 0, 1, {5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 feature = Scratch(1376, 0);
    // Seeded with 7 to show who writes it: an edge puts -1 there, a face or a vertex leaves it.
    g.Write<s32>(feature + 1364, 7);
    env.Call(AddressOf(rr::BoxGetFacingFeature), box, Vector(c.direction), matrix, feature);
    EXPECT_EQ(W(feature + 1352), c.kind);
    EXPECT_EQ(W(feature + 1356), c.count);
    EXPECT_EQ(W(feature + 1360), 8u);
    for (u32 k = 0; k < c.count; ++k) EXPECT_EQ(W(feature + 1024 + 4 * k), c.indices[k]) << k;
    if (c.kind == 3) {
      EXPECT_EQ(W(feature + 1348), c.face);
    }
    EXPECT_EQ(W(feature + 1364), c.kind == 1 ? 0xFFFFFFFFu : 7u);
    for (u32 r = 0; r < 8; ++r) {
      // corner = P - sx·x·X - sy·y·Y - sz·z·Z
      const float lx = -signs[r][0] * 0.5f, ly = -signs[r][1] * 1.5f, lz = -signs[r][2] * 2.5f;
      EXPECT_EQ(ReadXyz(feature + 16 * r), (math::testing::Vec3{1 - ly, 2 + lx, 3 + lz})) << "corner " << r;
    }
  }
  // The sign table is built in title memory, and bit 0 of a separate word is set once it is there.
  // The third lane of row 2 is 1, as in `signs`.
  EXPECT_EQ(W(guest::render::title::kBoxCornerSignsBuilt) & 1, 1u);
  EXPECT_EQ(F(guest::render::title::kBoxCornerSigns + 16 * 2 + 8), 1.0f);
}

TEST_F(BoxShapeQueriesTest, InertiaRayAndReversedCollision) {
  env.PutTitle<float>(guest::render::title::kMeanFactor, 1.0f / 3.0f);
  for (u32 i = 0; i < 4; ++i) env.PutTitle<u32>(guest::core::title::kSignMask + 4 * i, 0x80000000u);
  const u32 box = env.Alloc(256);
  WriteVector(box + 208, {0.5f, 1.5f, 2.5f, 0});
  const u32 out = env.Alloc(16);
  env.Call(AddressOf(rr::BoxComputeInertia), box, 0u, out, 6.0f);
  // A third of the mass 6 is 2. About x that gives 2 * (2.25 + 6.25) = 17, about y 13 and about z
  // 5. The x entry is compared exactly, with 1.5 * 1.5 fused into the rounded 6.25.
  const float m = (1.0f / 3.0f) * 6.0f;
  EXPECT_EQ(F(out), m * qel::FusedMultiplyAdd(1.5f, 1.5f, 2.5f * 2.5f));
  EXPECT_NEAR(F(out + 4), 2.0 * (0.25 + 6.25), 1e-5);
  EXPECT_NEAR(F(out + 8), 2.0 * (0.25 + 2.25), 1e-5);

  // A ray from -x at the box's middle: the kernel's -x face hit.
  const u32 query = env.Alloc(32), point = Scratch(16), normal = Scratch(16), distance = Scratch(4);
  EXPECT_EQ(env.Call<u32>(AddressOf(rr::BoxRayCast), box, Ray({-3, 0.25f, 0}, {1, 0, 0}, 10), query, point, normal,
                          distance),
            1u);
  // From x = -3 to the face at -0.5 is 2.5, and the hit keeps y = 0.25.
  EXPECT_EQ(F(distance), 2.5f);
  EXPECT_EQ(ReadXyz(point), (math::testing::Vec3{-0.5f, 0.25f, 0}));
  EXPECT_EQ(ReadXyz(normal), (math::testing::Vec3{-1, 0, 0}));
  // A miss leaves the outputs alone.
  EXPECT_EQ(env.Call<u32>(AddressOf(rr::BoxRayCast), box, Ray({-3, 4, 0}, {1, 0, 0}, 10), query, point, normal, distance),
            0u);
  EXPECT_EQ(F(distance), 2.5f);

  // A sphere of radius 0.25 swept along +y from below: it meets the -y face
  // at a quarter past it.
  const u32 sphere = Vector(0.1f, -4, 0.2f, 0.25f), motion = env.Alloc(64);
  // The motion holds start, end, direction and, at +48, the length. The centre starts at y = -4
  // and stops one radius short of the face at -1.5, after 2.25.
  WriteVector(motion, {0.1f, -4, 0.2f, 1});
  WriteVector(motion + 16, {0.1f, 6, 0.2f, 1});
  WriteVector(motion + 32, {0, 1, 0, 0});
  g.Write<float>(motion + 48, 10);
  EXPECT_EQ(env.Call<u32>(AddressOf(rr::BoxSweptCast), box, sphere, motion, 0u, point, normal, distance), 1u);
  EXPECT_NEAR(F(distance), 4 - 1.5 - 0.25, 1e-5);
  EXPECT_NEAR(F(normal + 4), -1.0, 1e-5);
  // A sweep that passes by leaves the outputs alone.
  WriteVector(sphere, {3, -4, 0.2f, 0.25f});
  // At x = 3 the path runs 2.5 from the box's side, more than the radius 0.25. The 77 still in the
  // distance afterwards shows that it was not written.
  WriteVector(motion, {3, -4, 0.2f, 1});
  WriteVector(motion + 16, {3, 6, 0.2f, 1});
  g.Write<float>(distance, 77);
  EXPECT_EQ(env.Call<u32>(AddressOf(rr::BoxSweptCast), box, sphere, motion, 0u, point, normal, distance), 0u);
  EXPECT_EQ(F(distance), 77.0f);

  // Reversed: the other shape's slot 31 with both pairs of words exchanged.
  auto& collide = env.AddFake("other's collide");
  const u32 other = env.Alloc(16), table = 0x82007000;
  // Slot 31 alone has a target; the other 39 are 0, so a call through a wrong slot cannot reach
  // the fake.
  for (u32 slot = 0; slot < 40; ++slot) env.PutTitle<u32>(table + 4 * slot, slot == 31 ? collide.address() : 0);
  g.Write<u32>(other, table);
  const u32 list = env.Alloc(2080);
  collide.Returns(1);
  EXPECT_EQ(env.Call<u32>(AddressOf(rr::BoxCollideReversed), box, other, 1u, 2u, 3u, 4u, list), 1u);
  // 1, 2 arrive as 2, 1 and 3, 4 as 4, 3, while the list stays last.
  const u64 expected[7] = {other, box, 2, 1, 4, 3, list};
  for (u32 i = 0; i < 7; ++i) EXPECT_EQ(collide.calls()[0].r[i], expected[i]) << "argument " << i;
  // With 1 in the word at +20, the vector at +32 comes back negated: the shapes have changed
  // places, so it has to point the other way.
  g.Write<u32>(list + 20, 1);
  WriteVector(list + 32, {1, 2, 3, 0});
  EXPECT_EQ(env.Call<u32>(AddressOf(rr::BoxCollideReversed), box, other, 1u, 2u, 3u, 4u, list), 1u);
  EXPECT_EQ(ReadXyz(list + 32), (math::testing::Vec3{-1, -2, -3}));
  // An answer of 0 skips the negation, so the vector still holds the values from the call before.
  collide.Returns(0);
  EXPECT_EQ(env.Call<u32>(AddressOf(rr::BoxCollideReversed), box, other, 1u, 2u, 3u, 4u, list), 0u);
  EXPECT_EQ(ReadXyz(list + 32), (math::testing::Vec3{-1, -2, -3}));
}

}  // namespace
}  // namespace corvale::guest::render::testing
