/*
 * Checks the ray queries over a plain triangle list and over indexed triangles, which share one
 * hit record: point at 0, normal at 16, distance at 32, two vertex weights at 36 and 40, and a
 * triangle word at 44. The fixtures lay out vertices and indices in guest memory, and most rays
 * run along the z axis so that expected distances are simple height differences. The distance
 * field starts as the limit of the ray and shrinks to the nearest hit, so after a miss it still
 * holds that limit.
 */
#include "guest/math/tests/math_test.h"
#include "guest/math/routines.h"

namespace corvale::guest::math::testing {
namespace {

using ::testing::ElementsAre;

class RayTrianglesTest : public MathTest {
 protected:
  // Triangle records at an 80-byte stride.
  u32 Triangles(std::initializer_list<std::array<Vec3, 3>> triangles) {
    // Three 16-byte vertices fill the first 48 bytes of a record; the helper leaves the other 32
    // unwritten. Vertex 2 of record 1 starts at 80 + 32 = 112.
    const u32 a = env.Alloc(80 * static_cast<u32>(triangles.size()));
    u32 k = 0;
    for (const auto& t : triangles) {
      for (u32 v = 0; v < 3; ++v) WriteVector(a + 80 * k + 16 * v, {t[v][0], t[v][1], t[v][2], 0});
      ++k;
    }
    return a;
  }
  // The unit right triangle in the plane z = height, facing +z.
  static std::array<Vec3, 3> Facing(float height) {
    // The edges from vertex 0 are +x and +y, and their cross product is +z. Swapping two vertices
    // would turn the face over and change which rays need two-sided testing.
    return {Vec3{0, 0, height}, Vec3{1, 0, height}, Vec3{0, 1, height}};
  }
};

TEST_F(RayTrianglesTest, AFrontFaceHit) {
  const u32 hit = Scratch(48);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayTriangleListHit), Ray({0.25f, 0.5f, 5}, {0, 0, -1}, 10), Triangles({Facing(0)}),
                          1, false, hit),
            1u);
  EXPECT_EQ(F(hit + 32), 5.0f);
  EXPECT_THAT(ReadXyz(hit), ElementsAre(0.25f, 0.5f, 0.0f));
  EXPECT_THAT(ReadXyz(hit + 16), ElementsAre(0.0f, 0.0f, 1.0f));
  // The point is (1 - 0.25 - 0.5) of vertex 0, plus 0.25 of vertex 1 and 0.5 of vertex 2. The
  // weight of vertex 0 is not among the fields checked, since it follows from the other two.
  EXPECT_EQ(F(hit + 36), 0.25f);  // weight of vertex 1
  EXPECT_EQ(F(hit + 40), 0.5f);   // weight of vertex 2
  EXPECT_EQ(W(hit + 44), 0u);
}

TEST_F(RayTrianglesTest, TheBackFaceNeedsTwoSided) {
  const u32 triangles = Triangles({Facing(0)});
  const u32 ray = Ray({0.25f, 0.25f, -5}, {0, 0, 1}, 10);
  const u32 hit = Scratch(48);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayTriangleListHit), ray, triangles, 1, false, hit), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayTriangleListHit), ray, triangles, 1, true, hit), 1u);
  EXPECT_EQ(F(hit + 32), 5.0f);
  // The normal depends on the vertex order only.
  EXPECT_THAT(ReadXyz(hit + 16), ElementsAre(0.0f, 0.0f, 1.0f));
  // The weights stay tied to their vertices when the triangle is hit from behind. This comparison
  // allows a few units of rounding, unlike the exact one for the front face.
  EXPECT_FLOAT_EQ(F(hit + 36), 0.25f);
  EXPECT_FLOAT_EQ(F(hit + 40), 0.25f);
}

TEST_F(RayTrianglesTest, TheLengthLimitsTheHit) {
  const u32 triangles = Triangles({Facing(0)});
  const u32 hit = Scratch(48);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayTriangleListHit), Ray({0.25f, 0.25f, 5}, {0, 0, -1}, 4), triangles, 1, false, hit),
            0u);
  EXPECT_EQ(F(hit + 32), 4.0f);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayTriangleListHit), Ray({0.25f, 0.25f, 5}, {0, 0, -1}, -1), triangles, 1, false,
                          hit),
            1u);
  EXPECT_EQ(F(hit + 32), 5.0f);
  // Behind the origin, and beside the triangle.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayTriangleListHit), Ray({0.25f, 0.25f, 5}, {0, 0, 1}, -1), triangles, 1, true, hit),
            0u);
  // Here x + y = 1.5 lies past the slanted edge, where x + y = 1. Two-sided testing is on for both
  // misses, so the facing of the triangle cannot be what rejects them.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayTriangleListHit), Ray({0.75f, 0.75f, 5}, {0, 0, -1}, -1), triangles, 1, true,
                          hit),
            0u);
  EXPECT_EQ(F(hit + 32), kFarDistance);
}

TEST_F(RayTrianglesTest, ACountOfZeroWritesOnlyTheDistance) {
  const u32 marker = 0x7F7F7F7F;
  for (u32 routine_address : {AddressOf(guest::math::routine::RayTriangleListHit), AddressOf(guest::math::routine::RayIndexedTrianglesHit)}) {
    const u32 hit = Scratch(48, marker);
    const u32 ray = Ray({0.25f, 0.25f, 5}, {0, 0, -1}, 10);
    // The indexed routine takes a vertex address and an index address where the list routine takes
    // one triangle address, so the calls need different arguments.
    const u32 result = routine_address == AddressOf(guest::math::routine::RayTriangleListHit)
                           ? env.Call<u32>(routine_address, ray, Triangles({Facing(0)}), 0, false, hit)
                           : env.Call<u32>(routine_address, ray, Vector(0, 0, 0), env.Alloc(6), 0, false, hit);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(F(hit + 32), 10.0f);
    // Of the twelve words in the record, the eleven other than the distance must keep the marker.
    for (u32 k = 0; k < 48; k += 4) {
      if (k != 32) {
        EXPECT_EQ(W(hit + k), marker) << k;
      }
    }
  }
}

TEST_F(RayTrianglesTest, TheNearestTriangleWins) {
  const u32 hit = Scratch(48);
  const u32 ray = Ray({0.25f, 0.25f, 5}, {0, 0, -1}, 10);
  // The distances are 7, 3 and 9. With the nearest in the middle, neither keeping the first hit
  // nor keeping the last would pass.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayTriangleListHit), ray, Triangles({Facing(-2), Facing(2), Facing(-4)}), 3, false,
                          hit),
            1u);
  EXPECT_EQ(F(hit + 32), 3.0f);
  EXPECT_THAT(ReadXyz(hit), ElementsAre(0.25f, 0.25f, 2.0f));
}

// Adds the input layout of the indexed query: 16-bit indices packed two bytes apart, and vertices
// at a 16-byte stride with a zero fourth element.
class IndexedTrianglesTest : public RayTrianglesTest {
 protected:
  u32 Indices(std::initializer_list<u16> indices) {
    const u32 a = env.Alloc(2 * static_cast<u32>(indices.size()), 2);
    u32 k = 0;
    for (u16 i : indices) g.Write<u16>(a + 2 * k++, i);
    return a;
  }
  u32 Vertices(std::initializer_list<Vec3> vertices) {
    const u32 a = env.Alloc(16 * static_cast<u32>(vertices.size()));
    u32 k = 0;
    for (const Vec3& v : vertices) WriteVector(a + 16 * k++, {v[0], v[1], v[2], 0});
    return a;
  }
};

TEST_F(IndexedTrianglesTest, TheTriangleWordIsThePositionOfTheFirstIndex) {
  // Triangles at heights -2 and 2: the second is nearer.
  const u32 vertices = Vertices({{0, 0, -2}, {1, 0, -2}, {0, 1, -2}, {0, 0, 2}, {1, 0, 2}, {0, 1, 2}});
  const u32 hit = Scratch(48);
  const u32 ray = Ray({0.25f, 0.25f, 5}, {0, 0, -1}, 10);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayIndexedTrianglesHit), ray, vertices, Indices({0, 1, 2, 3, 4, 5}), 2, false, hit),
            1u);
  EXPECT_EQ(F(hit + 32), 3.0f);
  // The second triangle has number 1, but its indices begin at position 3 * 1 = 3.
  EXPECT_EQ(W(hit + 44), 3u);
  EXPECT_THAT(ReadXyz(hit + 16), ElementsAre(0.0f, 0.0f, 1.0f));
  // A negative count tests nothing.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayIndexedTrianglesHit), ray, vertices, Indices({0, 1, 2}), -1, false, hit), 0u);
}

TEST_F(IndexedTrianglesTest, OnASharedEdgeTheLaterTriangleWins) {
  // A unit square split along its diagonal from (1, 0) to (0, 1).
  const u32 vertices = Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
  const u32 hit = Scratch(48);
  const u32 ray = Ray({0.5f, 0.5f, 5}, {0, 0, -1}, 10);
  // Both triangles are hit at distance 5, so a hit that equals the best distance so far replaces
  // it. Testing for strictly nearer hits would keep the first triangle.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayIndexedTrianglesHit), ray, vertices, Indices({0, 1, 2, 1, 3, 2}), 2, false, hit),
            1u);
  // Position 3 holds the index value 1, so this also tells the position apart from the vertex
  // number stored there.
  EXPECT_EQ(W(hit + 44), 3u);
  // The second triangle is (1, 0), (1, 1), (0, 1), and (0.5, 0.5) is halfway between its vertices
  // 0 and 2. The first triangle would have given 0.5 here.
  EXPECT_EQ(F(hit + 36), 0.0f);  // on the edge from vertex 0 to vertex 2 of the second
  EXPECT_EQ(F(hit + 40), 0.5f);
}

}  // namespace
}  // namespace corvale::guest::math::testing
