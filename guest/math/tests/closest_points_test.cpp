/*
 * Checks the closest points of two lines, of a point and a segment, and of a point and a triangle.
 * Each routine returns a code that says which case it met, and writes points through output
 * addresses. Marker-filled outputs show when a routine has written nothing, as with parallel lines
 * and the degenerate triangle, so callers have to look at the code before they use the outputs.
 */
#include "guest/math/tests/math_test.h"
#include "guest/math/routines.h"

namespace corvale::guest::math::testing {
namespace {

using ClosestPointsTest = MathTest;
using ::testing::ElementsAre;

TEST_F(ClosestPointsTest, ClosestPointsOfTwoLines) {
  const u32 on_p = Scratch(16), on_q = Scratch(16), s = Scratch(4), t = Scratch(4);
  // The nine arguments: the tolerance goes in f1.
  ctx.f[1] = 1e-6;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::ClosestPointsOfTwoLines), Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 1),
                          Vector(0, 2, 1), on_p, on_q, s, t),
            1u);
  // The parameters s and t count in units of each line's own point difference. Here t = -1 steps
  // back from (0, 1, 1) by (0, 1, 0) to (0, 0, 1), so they are not limited to the range 0 to 1.
  EXPECT_EQ(F(s), 0.0f);
  EXPECT_EQ(F(t), -1.0f);
  EXPECT_THAT(ReadXyz(on_p), ElementsAre(0.0f, 0.0f, 0.0f));
  EXPECT_THAT(ReadXyz(on_q), ElementsAre(0.0f, 0.0f, 1.0f));

  // Skew lines away from their starts.
  ctx.f[1] = 1e-6;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::ClosestPointsOfTwoLines), Vector(0, 0, 0), Vector(2, 0, 0), Vector(3, 5, 2),
                          Vector(3, 6, 2), on_p, on_q, s, t),
            1u);
  // The first line's points are 2 apart, so s = 1.5 lands at x = 3 and is not a distance. On the
  // second line y = 5 - 5 = 0.
  EXPECT_EQ(F(s), 1.5f);
  EXPECT_EQ(F(t), -5.0f);
  EXPECT_THAT(ReadXyz(on_p), ElementsAre(3.0f, 0.0f, 0.0f));
  EXPECT_THAT(ReadXyz(on_q), ElementsAre(3.0f, 0.0f, 2.0f));
}

TEST_F(ClosestPointsTest, ParallelLinesWriteNothing) {
  const u32 marker = 0x7F7F7F7F;
  const u32 on_p = Scratch(16, marker), on_q = Scratch(16, marker), s = Scratch(4, marker), t = Scratch(4, marker);
  ctx.f[1] = 1e-6;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::ClosestPointsOfTwoLines), Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0),
                          Vector(3, 1, 0), on_p, on_q, s, t),
            0u);
  EXPECT_EQ(W(on_p), marker);
  EXPECT_EQ(W(on_q), marker);
  EXPECT_EQ(W(s), marker);
  EXPECT_EQ(W(t), marker);
  // The tolerance decides: nearly parallel lines pass a smaller one only.
  ctx.f[1] = 0.5;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::ClosestPointsOfTwoLines), Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0),
                          Vector(1, 1.5f, 0), on_p, on_q, s, t),
            0u);
  ctx.f[1] = 0.1;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::ClosestPointsOfTwoLines), Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0),
                          Vector(1, 1.5f, 0), on_p, on_q, s, t),
            1u);
}

TEST_F(ClosestPointsTest, ClosestPointOnSegment) {
  struct Case {
    Vec3 p;
    Vec3 expected;
    u32 result;
  };
  // The result is 1 only where the foot of the perpendicular falls strictly between the ends.
  // Otherwise it is 0 and the nearer end is the answer, so 0 does not mean that out was left
  // unwritten.
  const Case cases[] = {
      {{1, 5, 0}, {1, 0, 0}, 1},
      {{-1, 0, 0}, {0, 0, 0}, 0},  // before A
      {{3, 0, 0}, {2, 0, 0}, 0},   // past B
      {{2, 1, 0}, {2, 0, 0}, 0},   // d equals the length
  };
  for (const Case& c : cases) {
    const u32 out = Scratch(16);
    // The last argument is the segment's length, passed in beside its ends: 2 from (0, 0, 0) to
    // (2, 0, 0).
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::ClosestPointOnSegment), Vector(0, 0, 0, 7), Vector(2, 0, 0, 8),
                            Vector(c.p[0], c.p[1], c.p[2]), out, 2.0f),
              c.result)
        << c.p[0];
    EXPECT_EQ(ReadXyz(out), c.expected);
  }
  // A zero-length segment gives A.
  const u32 out = Scratch(16);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::ClosestPointOnSegment), Vector(1, 1, 1, 7), Vector(1, 1, 1, 7), Vector(5, 5, 5), out,
                          0.0f),
            0u);
  // The 7 in the fourth element shows that the whole vector A is copied.
  EXPECT_EQ(ReadVector(out), (Vec4{1, 1, 1, 7}));
}

class TriangleFeatureTest : public MathTest {
 protected:
  // A, B and C are stored 16 bytes apart as (0, 0), (1, 0) and (0, 1) in the plane z = 0. A point
  // (x, y) there has the weights 1 - x - y, x and y for A, B and C.
  u32 Triangle() {
    const u32 tri = env.Alloc(48);
    WriteVector(tri, {0, 0, 0, 0});
    WriteVector(tri + 16, {1, 0, 0, 0});
    WriteVector(tri + 32, {0, 1, 0, 0});
    return tri;
  }
};

TEST_F(TriangleFeatureTest, ClosestPointOnTriangle) {
  struct Case {
    Vec3 p;
    Vec3 expected;
    u32 feature;
  };
  // The feature codes are single bits: 1 for the face, 2, 4 and 8 for the edges, and 16, 32 and 64
  // for the corners. For (0.6, 0.6) the weight of A is 1 - 1.2 = -0.2, so the point lies across
  // the edge BC and drops onto it at (0.5, 0.5).
  const Case cases[] = {
      {{0.2f, 0.2f, 0}, {0.2f, 0.2f, 0}, 1},    // face
      {{0.5f, -1, 0}, {0.5f, 0, 0}, 2},         // edge AB
      {{0.6f, 0.6f, 0}, {0.5f, 0.5f, 0}, 4},    // edge BC
      {{-1, 0.3f, 0}, {0, 0.3f, 0}, 8},         // edge CA
      {{-1, -1, 0}, {0, 0, 0}, 16},             // beyond A
      {{2, -0.1f, 0}, {1, 0, 0}, 32},           // beyond B: two negative weights
      {{-0.5f, 3, 0}, {0, 1, 0}, 64},           // beyond C
      {{1.5f, -0.2f, 0}, {1, 0, 0}, 32},        // past B below AB: the face case clamps to B
  };
  const u32 tri = Triangle();
  for (const Case& c : cases) {
    const u32 p = Vector(c.p[0], c.p[1], c.p[2]);
    const u32 out = Scratch(16), degenerate = Scratch(4);
    // The point is passed twice because the routine takes both the point and its projection on the
    // triangle's plane, and these points already lie in that plane.
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::ClosestPointOnTriangle), tri, p, p, out, degenerate), c.feature)
        << c.p[0] << "," << c.p[1];
    EXPECT_THAT(ReadXyz(out), XyzNear(c.expected)) << c.p[0] << "," << c.p[1];
    // Scratch filled the flag with 0x7F bytes, so reading 0 proves that the routine clears it.
    EXPECT_EQ(g.Read<u8>(degenerate), 0);
  }
}

TEST_F(TriangleFeatureTest, APointAboveThePlaneClassifiedByItsProjection) {
  const u32 tri = Triangle();
  const u32 out = Scratch(16), degenerate = Scratch(4);
  // The point is 3 above the plane, and its projection (0.5, -1, 0) lies across AB, so the answer
  // is the same as for that point in the plane.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::ClosestPointOnTriangle), tri, Vector(0.5f, -1, 3), Vector(0.5f, -1, 0), out,
                          degenerate),
            2u);
  EXPECT_THAT(ReadXyz(out), XyzNear(Vec3{0.5f, 0, 0}));
}

TEST_F(TriangleFeatureTest, ADegenerateTriangle) {
  const u32 tri = Triangle();
  // Moving B onto A leaves a triangle with no area. The result 255 has the bits of all seven
  // features set, so it has to be compared as a whole value before single bits are tested.
  WriteVector(tri + 16, {0, 0, 0, 0});
  const u32 marker = 0x7F7F7F7F;
  const u32 out = Scratch(16, marker), degenerate = Scratch(4);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::ClosestPointOnTriangle), tri, Vector(0, 0.5f, 0), Vector(0, 0.5f, 0), out,
                          degenerate),
            255u);
  EXPECT_EQ(g.Read<u8>(degenerate), 1);
  EXPECT_EQ(W(out), marker);
}

}  // namespace
}  // namespace corvale::guest::math::testing
