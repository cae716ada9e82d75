/*
 * Checks the guest's triangle normal and barycentric weights, including how each answers a
 * degenerate triangle. The normal routine is given three vertex addresses and returns the length
 * of the cross product while writing the unit normal; the barycentric one reads its vertices from
 * a single 48-byte block. One test changes the permute controls in title data to show that the
 * normal is computed from them.
 */
#include "guest/math/tests/math_test.h"
#include "guest/core/title_data.h"
#include "guest/math/routines.h"

namespace corvale::guest::math::testing {
namespace {

using TriangleTest = MathTest;
using ::testing::ElementsAre;

TEST_F(TriangleTest, TriangleNormalFollowsTheVertexOrder) {
  const u32 a = Vector(0, 0, 0), b = Vector(1, 0, 0), c = Vector(0, 1, 0);
  const u32 out = Scratch(16);
  // The returned length is that of (b - a) x (c - a), here 1, and exchanging two vertices turns
  // the normal over without changing it.
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::math::routine::TriangleNormal), out, a, b, c), 1.0f);
  EXPECT_THAT(ReadXyz(out), ElementsAre(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::math::routine::TriangleNormal), out, a, c, b), 1.0f);
  EXPECT_THAT(ReadXyz(out), ElementsAre(0.0f, 0.0f, -1.0f));

  // Twice the area.
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::math::routine::TriangleNormal), out, Vector(1, 1, 1), Vector(1, 4, 1), Vector(1, 1, 5)), 12.0f);
  // The edges are (0, 3, 0) and (0, 0, 4), whose cross product is (12, 0, 0): length 12, direction
  // +x.
  EXPECT_THAT(ReadXyz(out), ElementsAre(1.0f, 0.0f, 0.0f));
}

TEST_F(TriangleTest, TriangleNormalOfCoincidentPoints) {
  const u32 p = Vector(2, 3, 4);
  const u32 out = Scratch(16);
  // With no area there is no direction to normalise; the result must be a zero vector, not NaN
  // from a division by zero.
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::math::routine::TriangleNormal), out, p, p, p), 0.0f);
  EXPECT_THAT(ReadXyz(out), ElementsAre(0.0f, 0.0f, 0.0f));
}

TEST_F(TriangleTest, TheCrossProductComesFromTheTitleControls) {
  // Exchanging the two controls makes X(a, b) = a x b: the normal turns over.
  for (u32 i = 0; i < 16; ++i) {
    // The byte is kept before the first write replaces it; without that both controls would end up
    // the same.
    const u8 a = g.Read<u8>(guest::core::title::kRotateYzx + i);
    env.PutTitle<u8>(guest::core::title::kRotateYzx + i, g.Read<u8>(guest::core::title::kRotateZxy + i));
    env.PutTitle<u8>(guest::core::title::kRotateZxy + i, a);
  }
  const u32 out = Scratch(16);
  env.Call<float>(AddressOf(guest::math::routine::TriangleNormal), out, Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0));
  EXPECT_THAT(ReadXyz(out), ElementsAre(0.0f, 0.0f, -1.0f));
}

TEST_F(TriangleTest, TriangleBarycentricWeights) {
  // The vertices lie at a 16-byte stride, and the weights come back in the same order.
  const u32 tri = env.Alloc(48);
  WriteVector(tri, {1, 1, 0, 0});
  WriteVector(tri + 16, {4, 1, 0, 0});
  WriteVector(tri + 32, {1, 5, 0, 0});
  struct Case {
    Vec3 p;
    Vec3 weights;
  };
  const Case cases[] = {
      {{1, 1, 0}, {1, 0, 0}},
      {{4, 1, 0}, {0, 1, 0}},
      {{1, 5, 0}, {0, 0, 1}},
      {{2, 7.0f / 3, 0}, {1.0f / 3, 1.0f / 3, 1.0f / 3}},  // the centroid
      {{2.5f, 3, 7}, {0, 0.5f, 0.5f}},                     // off the plane: its projection
      {{-2, 1, 0}, {2, -1, 0}},                            // outside: no clamping
  };
  for (const Case& c : cases) {
    // The routine takes three separate output addresses; placing them next to each other lets
    // ReadXyz fetch the weights together.
    const u32 w = Scratch(12);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::TriangleBarycentric), tri, Vector(c.p[0], c.p[1], c.p[2]), w, w + 4, w + 8), 1u);
    // Weights sum to 1 even outside: 2 (1, 1) - 1 (4, 1) = (-2, 1), the last case.
    EXPECT_THAT(ReadXyz(w), XyzNear(c.weights)) << c.p[0] << "," << c.p[1];
  }
}

TEST_F(TriangleTest, TriangleBarycentricOfADegenerateTriangle) {
  const u32 tri = env.Alloc(48);
  WriteVector(tri, {1, 1, 0, 0});
  // The first two vertices coincide, so the triangle has no area. The routine then returns 0 and
  // the weights read as zero.
  WriteVector(tri + 16, {1, 1, 0, 0});
  WriteVector(tri + 32, {1, 5, 0, 0});
  const u32 w = Scratch(12);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::TriangleBarycentric), tri, Vector(1, 2, 0), w, w + 4, w + 8), 0u);
  EXPECT_THAT(ReadXyz(w), ElementsAre(0.0f, 0.0f, 0.0f));
}

}  // namespace
}  // namespace corvale::guest::math::testing
