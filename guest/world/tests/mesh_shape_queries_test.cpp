// Ray and sphere queries over a mesh leaf and over a sphere chain, and the
// indexed box's radius and bounds, with the library's kernels.
#include <cmath>

#include "guest/objects/physics/physics.h"
#include "guest/world/routines.h"
#include "guest/world/tests/collision_fixture.h"

namespace corvale::guest::world::testing {
namespace {

namespace wr = guest::world::routine;

class ShapeQueryTest : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    PutLibraryTitleData();
    for (u32 i = 0; i < 3; ++i) {
      for (u32 lane = 0; lane < 4; ++lane) {
        env.PutTitle<float>(guest::objects::physics::title::kWorldAxes[i] + 4 * lane, lane == i ? 1.0f : 0.0f);
      }
    }
    query = env.Alloc(32);
    point = env.Alloc(16), normal = env.Alloc(16), parameter = env.Alloc(4);
    // Straight down the z axis from (0.2, 0.2, 5): a ray of length 10, and a
    // sphere of radius 0.5 moving the same way.
    ray = env.Alloc(48);
    PutVec(ray, {0.2f, 0.2f, 5, 1});
    PutVec(ray + 16, {0, 0, -1, 0});
    g.Write<float>(ray + 32, 10);
    sphere = env.Alloc(16);
    PutVec(sphere, {0.2f, 0.2f, 5, 0.5f});
    motion = env.Alloc(64);
    PutVec(motion, {0.2f, 0.2f, 5, 1});
    PutVec(motion + 16, {0.2f, 0.2f, -5, 1});
    PutVec(motion + 32, {0, 0, -1, 0});
    g.Write<float>(motion + 48, 10);
  }
  void Reset() {
    PutVec(point, {7, 7, 7, 7});
    PutVec(normal, {8, 8, 8, 8});
    g.Write<float>(parameter, 9);
  }
  u32 query = 0, point = 0, normal = 0, parameter = 0, ray = 0, sphere = 0, motion = 0;
};

// ---- Mesh leaf --------------------------------------------------------------------

class MeshLeafTest : public ShapeQueryTest {
 protected:
  void SetUp() override {
    ShapeQueryTest::SetUp();
    mesh = env.Alloc(240);
    // Two large triangles facing +z (wound clockwise seen from above, as the
    // kernels take a front face), one at height 0, one at height 1, after
    // one unused vertex and plane (the leaf's bases are 1).
    const u32 vertices = env.Alloc(16 * 7), planes = env.Alloc(16 * 3);
    for (u32 k = 0; k < 2; ++k) {
      const float z = float(k);
      PutVec(vertices + 16 * (1 + 3 * k), {-5, -5, z, 1});
      PutVec(vertices + 16 * (2 + 3 * k), {0, 5, z, 1});
      PutVec(vertices + 16 * (3 + 3 * k), {5, -5, z, 1});
      PutVec(planes + 16 * (1 + k), {0, 0, 1, z});
    }
    triangles = env.Alloc(16 * 3);
    parts = CountedWords(12);  // two 24-byte leaves
    g.Write<u32>(parts - 4, 2);
    g.Write<u32>(mesh + 208, vertices);
    g.Write<u32>(mesh + 216, planes);
    g.Write<u32>(mesh + 220, triangles);
    g.Write<u32>(mesh + 224, env.Alloc(64));
    g.Write<u32>(mesh + 232, parts);
    // Leaf 1: from triangle 1, vertex base 1, plane base 1.
    g.Write<u32>(parts + 24, 1);
    g.Write<u32>(parts + 28, 1);
    g.Write<u32>(parts + 32, 1);
    g.Write<s32>(query + 8, 1);
    Order(false);
  }
  // The two triangles in the leaf, the lower first unless `higher_first`.
  void Order(bool higher_first, u16 count = 2) {
    for (u32 i = 0; i < 2; ++i) {
      const u32 t = triangles + 16 * (1 + i), k = higher_first ? 1 - i : i;
      for (u32 j = 0; j < 3; ++j) g.Write<u16>(t + 2 * j, u16(3 * k + j));
      g.Write<u16>(t + 12, u16(k));
      g.Write<u16>(t + 14, 0x3F);
    }
    g.Write<u16>(parts + 24 + 20, count);
  }
  u32 mesh = 0, triangles = 0, parts = 0;
};

TEST_F(MeshLeafTest, RayKeepsTheNearestTriangle) {
  for (const bool higher_first : {false, true}) {
    SCOPED_TRACE(higher_first);
    Order(higher_first);
    Reset();
    EXPECT_EQ(env.Call<u32>(AddressOf(wr::MeshRayCastLeaf), mesh, ray, query, point, normal, parameter), 1u);
    EXPECT_NEAR(g.Read<float>(parameter), 4, 1e-5);
    ExpectNear(GetVec(point), {0.2f, 0.2f, 1, 0});
    EXPECT_NEAR(GetVec(normal)[2], 1, 1e-5);
  }
  EXPECT_EQ(g.Read<float>(ray + 32), 10.0f);  // the caller's ray is not shortened
}

TEST_F(MeshLeafTest, SweepCountsEveryHitAndKeepsTheNearest) {
  for (const bool higher_first : {false, true}) {
    SCOPED_TRACE(higher_first);
    Order(higher_first);
    Reset();
    EXPECT_EQ(env.Call<u32>(AddressOf(wr::MeshSweepSphereLeaf), mesh, sphere, motion, query, point, normal, parameter),
              1u);
    EXPECT_NEAR(g.Read<float>(parameter), 3.5f, 1e-5);
    ExpectNear(GetVec(point), {0.2f, 0.2f, 1.5f, 0});
    EXPECT_NEAR(GetVec(normal)[2], 1, 1e-5);
  }
}

// No triangles (count word 0x0080), a leaf past the array and a negative
// leaf: no hit, the parameter at its start value, nothing else written.
TEST_F(MeshLeafTest, EmptyAndMissingLeaves) {
  struct Case {
    const char* name;
    s32 leaf;
    u16 count;
  };
  for (const Case& c : {Case{"flag only", 1, 0x0080}, Case{"past the array", 2, 2}, Case{"negative", -1, 2}}) {
    SCOPED_TRACE(c.name);
    Order(false, c.count);
    g.Write<s32>(query + 8, c.leaf);
    for (const bool sweep : {false, true}) {
      Reset();
      const u32 hit = sweep ? env.Call<u32>(AddressOf(wr::MeshSweepSphereLeaf), mesh, sphere, motion, query, point,
                                            normal, parameter)
                            : env.Call<u32>(AddressOf(wr::MeshRayCastLeaf), mesh, ray, query, point, normal, parameter);
      EXPECT_EQ(hit, 0u);
      EXPECT_EQ(g.Read<float>(parameter), 1.0e30f);
      EXPECT_EQ(GetVec(point), (V4{7, 7, 7, 7}));
      EXPECT_EQ(GetVec(normal), (V4{8, 8, 8, 8}));
    }
  }
}

// ---- Sphere chain -----------------------------------------------------------------

class ChainQueryTest : public ShapeQueryTest {
 protected:
  void SetUp() override {
    ShapeQueryTest::SetUp();
    // The chain, then the memory after its four records, which a fifth
    // sphere would take: each later sphere lies higher, so nearer the ray.
    chain = env.Alloc(288 + 16);
    for (u32 i = 0; i < 5; ++i) PutVec(chain + 224 + 16 * i, {0.2f, 0.2f, -3.0f + 1.5f * float(i), 0.5f});
  }
  u32 chain = 0;
};

TEST_F(ChainQueryTest, NearestSphereOfAtMostFour) {
  for (const s32 count : {0, 1, 2, 3, 4, 5}) {
    SCOPED_TRACE(count);
    g.Write<s32>(chain + 216, count);
    for (const bool sweep : {false, true}) {
      Reset();
      const u32 hit = sweep ? env.Call<u32>(AddressOf(wr::SphereChainSweepSphere), chain, sphere, motion, query, point,
                                            normal, parameter)
                            : env.Call<u32>(AddressOf(wr::SphereChainRayCast), chain, ray, query, point, normal,
                                            parameter);
      if (count == 0) {
        EXPECT_EQ(hit, 0u);
        EXPECT_EQ(g.Read<float>(parameter), 1.0e30f);
        EXPECT_EQ(GetVec(point), (V4{7, 7, 7, 7}));
        continue;
      }
      const float top = -3.0f + 1.5f * float(std::min(count, 4) - 1) + 0.5f;  // the highest sphere used
      const float reach = sweep ? 0.5f : 0.0f;
      EXPECT_EQ(hit, 1u);
      EXPECT_NEAR(g.Read<float>(parameter), 5 - top - reach, 1e-5);
      ExpectNear(GetVec(point), {0.2f, 0.2f, top + reach, 0});
      ExpectNear(GetVec(normal), {0, 0, 1, 0});
    }
  }
}

// Two spheres hit at the same parameter: the first keeps the result.
TEST_F(ChainQueryTest, ATieKeepsTheFirstSphere) {
  g.Write<s32>(chain + 216, 2);
  PutVec(chain + 224, {0.7f, 0.2f, 0, 1});
  PutVec(chain + 240, {-0.3f, 0.2f, 0, 1});
  Reset();
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::SphereChainRayCast), chain, ray, query, point, normal, parameter), 1u);
  EXPECT_LT(GetVec(normal)[0], -0.1f);  // the first sphere's normal leans away from its centre at x 0.7
}

// ---- Indexed box ------------------------------------------------------------------

TEST_F(ShapeQueryTest, IndexedBoxRadiusAndBounds) {
  const u32 shape = env.Alloc(240), boxes = env.Alloc(64), record = env.Alloc(16);
  PutVec(boxes, {-9, -9, -9, 0});
  PutVec(boxes + 16, {9, 9, 9, 0});
  PutVec(boxes + 32, {-1, -2, -3, 0});
  PutVec(boxes + 48, {4, 0.5f, 1, 0});
  g.Write<u32>(shape + 224, boxes);
  g.Write<u32>(shape + 228, record);
  g.Write<u32>(record + 4, 1);
  EXPECT_FLOAT_EQ(env.Call<float>(AddressOf(wr::IndexedBoxGetBoundingRadius), shape), std::sqrt(29.0f));
  // A box wholly on one side of the origin still measures from the origin.
  PutVec(boxes + 32, {1, 1, 1, 0});
  PutVec(boxes + 48, {2, 2, 2, 0});
  EXPECT_FLOAT_EQ(env.Call<float>(AddressOf(wr::IndexedBoxGetBoundingRadius), shape), std::sqrt(12.0f));

  const u32 frame = Frame({1, -2, 3, 1}), box = env.Alloc(32);
  PutVec(frame, {0, 1, 0, 0});  // x goes to y, y to -x
  PutVec(frame + 16, {-1, 0, 0, 0});
  env.Call(AddressOf(wr::IndexedBoxGetBounds), shape, box, frame);
  ExpectNear(GetVec(box), {1 - 2, -2 + 1, 3 + 1, 0});
  ExpectNear(GetVec(box + 16), {1 - 1, -2 + 2, 3 + 2, 0});
}

}  // namespace
}  // namespace corvale::guest::world::testing
