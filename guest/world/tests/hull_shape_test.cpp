// The convex hull shape's methods over a cube in guest memory.
#include <cmath>
#include <string>
#include <vector>

#include "guest/objects/physics/physics.h"
#include "guest/world/routines.h"
#include "guest/world/tests/collision_fixture.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world::testing {
namespace {

namespace ct = guest::core::title;
namespace wr = guest::world::routine;

constexpr float kEdgeLimit = 1.0e-3f;

class HullShapeTest : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    PutLibraryTitleData();
    env.PutTitle<float>(ct::kCubeNear, kEdgeLimit);
    env.PutTitle<float>(ct::kFloatMinusOne, -1.0f);
    env.PutTitle<float>(guest::world::title::kFaceTolerance, 1.0e-4f);
    // A cube of half size 1: vertex i has x from bit 0, y from bit 1, z from bit 2.
    std::vector<V4> cube;
    for (u32 i = 0; i < 8; ++i) cube.push_back({i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f, 1});
    hull = Hull(cube);
  }

  u32 Hull(const std::vector<V4>& vertices) {
    const u32 h = env.Alloc(sizeof(ConvexHullShape));
    const u32 block = env.Alloc(16 + 16 * u32(vertices.size()));
    g.Write<u32>(block + 12, u32(vertices.size()) | 0x80000000u);  // the top bits are flags
    for (u32 i = 0; i < vertices.size(); ++i) PutVec(block + 16 + 16 * i, vertices[i]);
    ConvexHullShape& shape = g.At(Ptr<ConvexHullShape>(h));
    shape.vertices = block + 16;
    const u32 normals = env.Alloc(48), directions = env.Alloc(48);
    for (u32 i = 0; i < 3; ++i) {
      PutVec(normals + 16 * i, {i == 0 ? 1.0f : 0, i == 1 ? 1.0f : 0, i == 2 ? 1.0f : 0, 0});
      PutVec(directions + 16 * i, {i == 0 ? 1.0f : 0, i == 1 ? 1.0f : 0, i == 2 ? 1.0f : 0, 0});
    }
    shape.normals = normals;
    shape.directions = directions;
    const u8 faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    const u32 indices = env.Alloc(24), records = env.Alloc(24);
    for (u32 f = 0; f < 6; ++f) {
      for (u32 k = 0; k < 4; ++k) g.Write<u8>(indices + 4 * f + k, faces[f][k]);
      g.Write<u8>(records + 4 * f, u8(4 * f));
      g.Write<u8>(records + 4 * f + 1, 4);
      g.Write<u8>(records + 4 * f + 2, u8(f / 2));
      g.Write<u8>(records + 4 * f + 3, f % 2 == 0 ? 1 : 0);  // the even faces face the negative way
    }
    shape.face_indices = indices;
    shape.faces = records;
    shape.face_count = 6;
    const u8 edges[12][3] = {{0, 1, 0}, {2, 3, 0}, {4, 5, 0}, {6, 7, 0}, {0, 2, 1}, {1, 3, 1},
                             {4, 6, 1}, {5, 7, 1}, {0, 4, 2}, {1, 5, 2}, {2, 6, 2}, {3, 7, 2}};
    const u32 edge_records = env.Alloc(36);
    for (u32 e = 0; e < 12; ++e) {
      for (u32 k = 0; k < 3; ++k) g.Write<u8>(edge_records + 3 * e + k, edges[e][k]);
    }
    shape.edges = edge_records;
    shape.edge_count = 12;
    return h;
  }
  u32 Direction(V4 d) {
    const double length = std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
    const u32 at = env.Alloc(16);
    PutVec(at, {float(d[0] / length), float(d[1] / length), float(d[2] / length), 0});
    return at;
  }
  u32 Feature() {
    const u32 f = env.Alloc(sizeof(ShapeRecord));
    g.Write<u32>(f + offsetof(ShapeRecord, kind), 0xEE);
    g.Write<u32>(f + offsetof(ShapeRecord, edge_mask), 7);
    return f;
  }
  u32 Kind(u32 f) { return g.Read<u32>(f + offsetof(ShapeRecord, kind)); }
  std::vector<u32> Indices(u32 f) {
    std::vector<u32> out;
    for (s32 k = 0; k < g.Read<s32>(f + offsetof(ShapeRecord, count)); ++k) {
      out.push_back(g.Read<u32>(f + offsetof(ShapeRecord, outline) + 4 * u32(k)));
    }
    return out;
  }

  u32 hull = 0;
};

TEST_F(HullShapeTest, BoundingRadiusAndExtremePoint) {
  EXPECT_NEAR(env.Call<float>(AddressOf(wr::HullGetBoundingRadius), hull), std::sqrt(3.0), 1e-6);
  EXPECT_EQ(env.Call<float>(AddressOf(wr::HullGetBoundingRadius), Hull({{0, 0, 0, 1}, {0, 0, 0, 1}})), 0.0f);
  EXPECT_EQ(env.Call<float>(AddressOf(wr::HullGetBoundingRadius), Hull({})), 0.0f);
  // Turned about z by 90 degrees and moved: the world direction (0, -1, 1)
  // is (-1, 0, 1) locally, whose farthest vertices are 4 and 6 (the lower wins).
  const u32 matrix = env.Alloc(64);
  PutVec(matrix, {0, 1, 0, 0});
  PutVec(matrix + 16, {-1, 0, 0, 0});
  PutVec(matrix + 32, {0, 0, 1, 0});
  PutVec(matrix + 48, {5, 6, 7, 1});
  const u32 out = env.Alloc(16);
  env.Call(AddressOf(wr::HullGetExtremePoint), hull, Direction({0, -1, 1, 0}), matrix, out);
  // Vertex 4 (-1, -1, 1) in the world: -1·X + -1·Y + 1·Z + P.
  EXPECT_EQ(GetVec(out), (V4{6, 5, 8, 1}));
  // An empty hull gives no point.
  PutVec(out, {9, 9, 9, 9});
  env.Call(AddressOf(wr::HullGetExtremePoint), Hull({}), Direction({0, 0, 1, 0}), matrix, out);
  EXPECT_EQ(GetVec(out), (V4{9, 9, 9, 9}));
}

TEST_F(HullShapeTest, TheFeatureFacingADirection) {
  struct Case {
    const char* name;
    V4 direction;
    u32 kind;
    std::vector<u32> indices;
    u32 face = 0;
  } cases[] = {
      // The -z face lies against +z, and wins over the x and y edges that are
      // perpendicular to it too.
      {"face", {0, 0, 1, 0}, 3, {0, 2, 3, 1}, 4},
      {"unflipped face", {-1, 0, 0, 0}, 3, {1, 3, 7, 5}, 1},
      // Perpendicular to the z edges only: the one farthest against it.
      {"edge", {1, 1, 0, 0}, 1, {0, 4}},
      {"vertex", {-1, 2, 3, 0}, 0, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 f = Feature();
    env.Call(AddressOf(wr::HullGetLocalContactFeature), hull, Direction(c.direction), f);
    EXPECT_EQ(Kind(f), c.kind);
    EXPECT_EQ(Indices(f), c.indices);
    EXPECT_EQ(g.Read<u32>(f + offsetof(ShapeRecord, vertex_count)), 8u);
    EXPECT_EQ(GetVec(f + 16 * 7), (V4{1, 1, 1, 1}));
    if (c.kind == 3) {
      EXPECT_EQ(g.Read<u32>(f + offsetof(ShapeRecord, feature_id)), c.face);
    }
    EXPECT_EQ(g.Read<u32>(f + offsetof(ShapeRecord, edge_mask)), c.kind == 1 ? 0xFFFFFFFFu : 7u);
  }
  // In a frame: the direction taken into the hull's frame, the feature's
  // vertices moved out.
  const u32 matrix = env.Alloc(64);
  PutVec(matrix, {0, 1, 0, 0});
  PutVec(matrix + 16, {-1, 0, 0, 0});
  PutVec(matrix + 32, {0, 0, 1, 0});
  PutVec(matrix + 48, {5, 6, 7, 1});
  // The feature transform's lane splats.
  for (u32 axis = 0; axis < 3; ++axis) {
    for (u32 byte = 0; byte < 16; ++byte) {
      env.PutTitle<u8>(guest::objects::physics::title::kTransformSpread[axis] + byte, u8(4 * axis + byte % 4));
    }
  }
  const u32 f = Feature();
  env.Call(AddressOf(wr::HullGetContactFeature), hull, Direction({0, 1, 0, 0}), matrix, f);  // local (1, 0, 0)
  EXPECT_EQ(Kind(f), 3u);
  EXPECT_EQ(Indices(f), (std::vector<u32>{0, 4, 6, 2}));
  EXPECT_EQ(GetVec(f), (V4{6, 5, 6, 1}));  // vertex 0 (-1, -1, -1)
}

TEST_F(HullShapeTest, HullsTheRecordCannotHoldLeaveItAlone) {
  const auto unchanged = [&](u32 h, V4 direction) {
    const u32 f = Feature();
    env.Call(AddressOf(wr::HullGetLocalContactFeature), h, Direction(direction), f);
    EXPECT_EQ(Kind(f), 0xEEu);
    EXPECT_EQ(g.Read<s32>(f + offsetof(ShapeRecord, count)), 0);
    EXPECT_EQ(g.Read<u32>(f), 0u);
  };
  unchanged(Hull({}), {0, 0, 1, 0});
  unchanged(Hull(std::vector<V4>(65, V4{1, 2, 3, 1})), {1, 2, 3, 0});
  // A face and the edges naming vertices the hull does not hold are passed
  // over: with four vertices, the -z face (0, 2, 3, 1) is skipped, and so is
  // each edge reaching vertex 4 and up.
  const u32 small = Hull({{-1, -1, -1, 1}, {1, -1, -1, 1}, {-1, 1, -1, 1}, {1, 1, -1, 1}});
  g.Write<u8>(g.At(Ptr<ConvexHullShape>(small)).face_indices + 4 * 4 + 3, 9);
  const u32 f = Feature();
  env.Call(AddressOf(wr::HullGetLocalContactFeature), small, Direction({0, 0, 1, 0}), f);
  EXPECT_EQ(Kind(f), 1u);  // the first x edge kept, (0, 1)
  EXPECT_EQ(Indices(f), (std::vector<u32>{0, 1}));
}

TEST_F(HullShapeTest, CollidingThroughTheOtherShape) {
  auto& collide = env.AddFake("other's collide");
  const u32 other = ObjectWithSlots({{26, collide.address()}});
  const u32 list = List();
  AddContact(list, {1, 0, 0, 0});
  collide.Returns(1);
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::HullCollideSwapped), hull, other, 1u, 2u, 3u, 4u, list), 1u);
  ASSERT_EQ(collide.calls().size(), 1u);
  const u64 expected[7] = {other, hull, 2, 1, 4, 3, list};
  for (u32 i = 0; i < 7; ++i) EXPECT_EQ(collide.calls()[0].r[i], expected[i]) << "argument " << i;
  EXPECT_EQ(GetVec(Contact(list, 0))[0], -1.0f);
}

}  // namespace
}  // namespace corvale::guest::world::testing

namespace corvale::guest::world::testing {
namespace {

TEST_F(HullShapeTest, RayAndSweepTakeTheNearestFaceTriangle) {
  // The kernels take a face's front by its winding: the faces turned to
  // wind the other way round their outward normals.
  const u32 faces = g.At(Ptr<ConvexHullShape>(hull)).face_indices;
  for (u32 f = 0; f < 6; ++f) {
    const u8 b = g.Read<u8>(faces + 4 * f + 1), d = g.Read<u8>(faces + 4 * f + 3);
    g.Write<u8>(faces + 4 * f + 1, d);
    g.Write<u8>(faces + 4 * f + 3, b);
  }
  const u32 ray = env.Alloc(48), query = env.Alloc(32), point = env.Alloc(16), normal = env.Alloc(16),
            parameter = env.Alloc(16);
  PutVec(ray, {-5, 0.2f, 0.3f, 1});
  PutVec(ray + 16, {1, 0, 0, 0});
  g.Write<float>(ray + 32, 10);
  ASSERT_EQ(env.Call<u32>(AddressOf(wr::HullRayCast), hull, ray, query, point, normal, parameter), 1u);
  EXPECT_NEAR(g.Read<float>(parameter), 4.0f, 1e-5);
  ExpectNear(GetVec(point), {-1, 0.2f, 0.3f});
  ExpectNear(GetVec(normal), {-1, 0, 0});
  // A miss still starts the parameter from the start value.
  PutVec(ray, {-5, 3, 0.3f, 1});
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::HullRayCast), hull, ray, query, point, normal, parameter), 0u);
  EXPECT_EQ(g.Read<float>(parameter), 1.0e30f);

  // A sphere of radius 0.25 swept along +x meets the flipped -x face.
  const u32 sphere = env.Alloc(16), motion = env.Alloc(64);
  PutVec(sphere, {-5, 0.2f, 0.3f, 0.25f});
  PutVec(motion, {-5, 0.2f, 0.3f, 1});
  PutVec(motion + 16, {5, 0.2f, 0.3f, 1});
  PutVec(motion + 32, {1, 0, 0, 0});
  g.Write<float>(motion + 48, 10);
  ASSERT_EQ(env.Call<u32>(AddressOf(wr::HullSweepSphere), hull, sphere, motion, 0u, point, normal, parameter), 1u);
  EXPECT_NEAR(g.Read<float>(parameter), 3.75f, 1e-5);
  ExpectNear(GetVec(normal), {-1, 0, 0});

  // A face naming a vertex the hull does not hold is passed over.
  const u32 indices = g.At(Ptr<ConvexHullShape>(hull)).face_indices;
  g.Write<u8>(indices + 3, 9);  // the triangle (0, 6, 4) that the ray meets
  PutVec(ray, {-5, 0.2f, 0.3f, 1});
  env.Call<u32>(AddressOf(wr::HullRayCast), hull, ray, query, point, normal, parameter);
  EXPECT_NE(g.Read<float>(parameter), 4.0f);
}

}  // namespace
}  // namespace corvale::guest::world::testing
