// Mass properties of polyhedra and of their parts below a plane against
// closed forms, the fused steps of the triangle integrals, and the wetted
// area of a triangle list.
#include <algorithm>
#include <cmath>
#include <vector>

#include "guest/math/title_data.h"
#include "guest/objects/title_data.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"
#include "guest/world/tests/collision_fixture.h"
#include "guest/world/title_data.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::world::testing {
namespace {

namespace ct = guest::core::title;
namespace wr = guest::world::routine;

constexpr u32 kRecord = 68;

class MassPropertiesTest : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    PutLibraryTitleData();
    env.PutTitle<float>(guest::math::title::kMathConstSixth, 1.0f / 6);
    env.PutTitle<float>(guest::world::title::kFirstMomentFactor, 1.0f / 24);
    env.PutTitle<float>(guest::render::title::kPanSlopeA, 1.0f / 60);
    env.PutTitle<float>(ct::kFloatEpsilon, 1.0e-3f);
    env.PutTitle<float>(ct::kFloatHalf, 0.5f);
    for (u32 i = 0; i < 4; ++i) env.PutTitle<float>(guest::objects::title::kDuplicateTolerance + 4 * i, 1.0e-4f);
    // The unit cube [0, 1]³: corner k has x = bit 0, y = bit 1, z = bit 2;
    // six outward counter-clockwise faces.
    cube = env.Alloc(16 * 8);
    for (u32 k = 0; k < 8; ++k) PutVec(cube + 16 * k, {float(k & 1), float((k >> 1) & 1), float((k >> 2) & 1), 1});
    const u8 faces[24] = {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};
    indices = env.Alloc(24);
    sizes = env.Alloc(8);
    for (u32 i = 0; i < 24; ++i) g.Write<u8>(indices + i, faces[i]);
    for (u32 j = 0; j < 6; ++j) g.Write<u8>(sizes + j, 4);
  }
  u32 Record() {
    const u32 record = env.Alloc(kRecord);
    for (u32 i = 0; i < kRecord / 4; ++i) g.Write<float>(record + 4 * i, 99);
    for (u32 i = 0; i < 7; ++i) g.Write<float>(record + 4 * i, 0);
    return record;
  }
  u32 List(u32 room = 256) { return env.Alloc(80 + 48 * room); }
  u32 cube = 0, indices = 0, sizes = 0;
};

TEST_F(MassPropertiesTest, CubeAndTetrahedronAgainstClosedForms) {
  // The cube fanned face by face, finished with mass 1: inertia about the corner.
  u32 record = Record();
  for (u32 j = 0; j < 6; ++j) env.Call(AddressOf(wr::MassPropertiesAddFan), record, cube, indices + 4 * j, 4u);
  env.Call(AddressOf(wr::MassPropertiesAddFan), record, cube, indices, 2u);  // two vertices add nothing
  env.Call(AddressOf(wr::MassPropertiesFinish), record, 1.0f);
  EXPECT_NEAR(g.Read<float>(record), 1, 1e-6);
  EXPECT_EQ(g.Read<float>(record + 64), g.Read<float>(record));
  ExpectNear(GetVec(record + 32), {0.5f, 0.5f, 0.5f, 0}, 1e-6f);
  ExpectNear(GetVec(record + 48), {2.0f / 3, 2.0f / 3, 2.0f / 3, 0}, 1e-6f);
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_NEAR(g.Read<float>(record + 4 + 4 * i), 0.5, 1e-6);       // first moments
    EXPECT_NEAR(g.Read<float>(record + 16 + 4 * i), 1.0 / 3, 1e-6);  // second moments
  }
  // The corner tetrahedron, its four faces as triangles, mass 3.
  const u32 tetra = env.Alloc(64);
  PutVec(tetra, {0, 0, 0, 1});
  PutVec(tetra + 16, {1, 0, 0, 1});
  PutVec(tetra + 32, {0, 1, 0, 1});
  PutVec(tetra + 48, {0, 0, 1, 1});
  record = Record();
  const u32 triangles[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  for (const auto& t : triangles) {
    env.Call(AddressOf(wr::MassPropertiesAddTriangle), record, tetra + 16 * t[0], tetra + 16 * t[1], tetra + 16 * t[2]);
  }
  env.Call(AddressOf(wr::MassPropertiesFinish), record, 3.0f);
  EXPECT_NEAR(g.Read<float>(record), 1.0 / 6, 1e-7);
  ExpectNear(GetVec(record + 32), {0.25f, 0.25f, 0.25f, 0}, 1e-6f);
  // ∫x² = 1/60 over the tetrahedron: (3 / (1/6)) (1/60 + 1/60).
  ExpectNear(GetVec(record + 48), {0.6f, 0.6f, 0.6f, 0}, 1e-5f);
}

TEST_F(MassPropertiesTest, TriangleIntegralsAreFusedSinglePrecisionSteps) {
  const auto reference = [](const float p[3][3], float sums[7], bool fused) {
    const auto fma = [fused](float a, float b, float c) { return fused ? qel::FusedMultiplyAdd(a, b, c) : a * b + c; };
    float e1[3], e2[3];
    for (u32 i = 0; i < 3; ++i) e1[i] = p[1][i] - p[0][i], e2[i] = p[2][i] - p[0][i];
    const float d[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    float f1[3], f2[3], f3[3];
    for (u32 w = 0; w < 3; ++w) {
      const float w0 = p[0][w], w1 = p[1][w], w2 = p[2][w];
      const float t0 = w0 + w1, t1 = w0 * w0;
      f1[w] = t0 + w2;
      const float t2 = fma(w1, t0, t1);
      f2[w] = fma(w2, f1[w], t2);
      f3[w] = fma(w2, f2[w], fma(w1, t2, w0 * t1));
    }
    const float terms[7][2] = {{d[0], f1[0]}, {d[0], f2[0]}, {d[1], f2[1]}, {d[2], f2[2]},
                               {d[0], f3[0]}, {d[1], f3[1]}, {d[2], f3[2]}};
    for (u32 i = 0; i < 7; ++i) sums[i] = fma(terms[i][0], terms[i][1], sums[i]);
  };
  const u32 record = Record(), points = env.Alloc(48);
  float fused[7] = {}, separate[7] = {};
  u32 differing = 0;
  for (u32 n = 0; n < 6; ++n) {
    float p[3][3];
    for (u32 k = 0; k < 3; ++k) {
      for (u32 i = 0; i < 3; ++i) p[k][i] = 0.37f * float(n + 1) + 1.13f * float(k) - 0.71f * float(i * i) + 0.013f * float(n * k);
      PutVec(points + 16 * k, {p[k][0], p[k][1], p[k][2], 1});
    }
    env.Call(AddressOf(wr::MassPropertiesAddTriangle), record, points, points + 16, points + 32);
    reference(p, fused, true);
    reference(p, separate, false);
    for (u32 i = 0; i < 7; ++i) {
      EXPECT_EQ(g.Read<float>(record + 4 * i), fused[i]) << "triangle " << n << " sum " << i;
      differing += fused[i] != separate[i];
    }
  }
  EXPECT_GT(differing, 0u);
}

// A cube cut by planes: the part below against its closed-form volume and
// centroid, the clipped faces in the triangle list and the cap left out.
TEST_F(MassPropertiesTest, CubeBelowPlanes) {
  const double r = 1 / std::sqrt(2.0);
  struct Case {
    const char* name;
    V4 plane;
    float volume;
    V4 centroid;
    s32 triangles;
  };
  const Case cases[] = {
      {"low cut", {0, 0, 1, 0.25f}, 0.25f, {0.5f, 0.5f, 0.125f, 0}, 10},
      {"middle cut", {0, 0, 1, 0.5f}, 0.5f, {0.5f, 0.5f, 0.25f, 0}, 10},
      {"high cut", {0, 0, 1, 0.8f}, 0.8f, {0.5f, 0.5f, 0.4f, 0}, 10},
      {"top face on the plane", {0, 0, 1, 1}, 1, {0.5f, 0.5f, 0.5f, 0}, 12},
      {"wholly below", {0, 0, 1, 2}, 1, {0.5f, 0.5f, 0.5f, 0}, 12},
      {"diagonal cut", {float(r), 0, float(r), float(r)}, 0.5f, {1.0f / 3, 0.5f, 1.0f / 3, 0}, 14},
      {"through the bottom face's edge only", {float(r), 0, float(r), 0}, 0, {0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 record = Record(), list = List(), plane = env.Alloc(16);
    PutVec(plane, c.plane);
    EXPECT_EQ(env.Call<u32>(AddressOf(wr::MassPropertiesBelowPlane), plane, cube, 8u, indices, sizes, 6u, record, list),
              1u);
    EXPECT_NEAR(g.Read<float>(record), c.volume, 2e-6);
    EXPECT_EQ(g.Read<float>(record + 64), g.Read<float>(record));
    if (c.volume > 0) {
      ExpectNear(GetVec(record + 32), c.centroid, 2e-6f);
      EXPECT_EQ(g.Read<s32>(list + 68), c.triangles);
    }
  }
  // Wholly above: nothing added, volume 0; no list passed.
  const u32 record = Record(), plane = env.Alloc(16);
  PutVec(plane, {0, 0, 1, -1});
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::MassPropertiesBelowPlane), plane, cube, 8u, indices, sizes, 6u, record, 0u), 1u);
  EXPECT_EQ(g.Read<float>(record), 0.0f);
}

// Past the limits of 256 the record is left unfinished and 0 returned.
TEST_F(MassPropertiesTest, BelowPlaneRefusesPastItsLimits) {
  const u32 plane = env.Alloc(16), vertices = env.Alloc(16 * 257);
  PutVec(plane, {0, 0, 1, 0.5f});
  PutVec(vertices, {0, 0, 0, 1});   // below
  PutVec(vertices + 16, {1, 0, 1, 1});  // above
  PutVec(vertices + 32, {0, 1, 1, 1});  // above
  const u32 face_indices = env.Alloc(3 * 257 + 256), face_sizes = env.Alloc(257);
  // 257 vertices; 257 triangles crossing twice each (257 segments); one face
  // of 255 corners going below and above in turn (382 clipped points).
  for (u32 j = 0; j < 257; ++j) {
    for (u32 k = 0; k < 3; ++k) g.Write<u8>(face_indices + 3 * j + k, u8(k));
    g.Write<u8>(face_sizes + j, 3);
  }
  const u32 bent_indices = env.Alloc(255), bent_size = env.Alloc(1);
  for (u32 k = 0; k < 255; ++k) g.Write<u8>(bent_indices + k, u8(k & 1));
  g.Write<u8>(bent_size, 255);
  const u32 record = Record();
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::MassPropertiesBelowPlane), plane, vertices, 257u, face_indices, face_sizes, 1u,
                          record, 0u),
            0u);
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::MassPropertiesBelowPlane), plane, vertices, 3u, face_indices, face_sizes, 257u,
                          record, 0u),
            0u);
  EXPECT_EQ(g.Read<float>(record + 64), 99.0f);  // not finished
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::MassPropertiesBelowPlane), plane, vertices, 3u, bent_indices, bent_size, 1u,
                          record, 0u),
            0u);
  EXPECT_EQ(g.Read<float>(record + 64), 99.0f);
  // 256 segments are still taken.
  EXPECT_EQ(env.Call<u32>(AddressOf(wr::MassPropertiesBelowPlane), plane, vertices, 3u, face_indices, face_sizes, 256u,
                          record, 0u),
            1u);
}

TEST_F(MassPropertiesTest, WettedAreaTowardsADirection) {
  const u32 list = List(300), direction = env.Alloc(16);
  // The list's frame turns x to y: the direction (0, 1, 0) is +x in it.
  PutVec(list, {0, 1, 0, 0});
  PutVec(list + 16, {-1, 0, 0, 0});
  PutVec(list + 32, {0, 0, 1, 0});
  g.Write<float>(list + 64, 0.25f);
  const auto put = [&](u32 i, V4 a, V4 b, V4 c) {
    PutVec(list + 80 + 48 * i, a);
    PutVec(list + 96 + 48 * i, b);
    PutVec(list + 112 + 48 * i, c);
  };
  put(0, {0, 0, 0, 1}, {0, 2, 0, 1}, {0, 0, 2, 1});  // area 2 facing +x
  put(1, {0, 0, 0, 1}, {0, 0, 2, 1}, {0, 2, 0, 1});  // facing -x: nothing
  put(2, {0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 1, 1});  // area sqrt(2)/2 facing (0, -1, 1)/sqrt(2): nothing along x
  put(3, {0, 0, 0, 1}, {0, 3, 0, 1}, {1, 0, 3, 1});  // tilted: its cross product (9, 0, -3) shows 4.5 along x
  PutVec(direction, {0, 1, 0, 0});
  g.Write<s32>(list + 68, 4);
  const double tilted = 4.5;
  EXPECT_NEAR(env.Call<float>(AddressOf(wr::TriangleListProjectedArea), list, direction), 0.25 + 2 + tilted, 1e-5);
  // A count past the list's 256 uses 256 triangles.
  for (u32 i = 4; i < 300; ++i) put(i, {0, 0, 0, 1}, {0, 2, 0, 1}, {0, 0, 2, 1});
  g.Write<s32>(list + 68, 300);
  EXPECT_NEAR(env.Call<float>(AddressOf(wr::TriangleListProjectedArea), list, direction), 0.25 + 2 + tilted + 2 * 252,
              1e-3);
  g.Write<s32>(list + 68, 0);
  EXPECT_EQ(env.Call<float>(AddressOf(wr::TriangleListProjectedArea), list, direction), 0.25f);
}

// A capsule of radius 0.5 and half length 1 standing along z at (1, 2, 3),
// measured on its box (half extents 0.5, 0.5, 1.5): above, partly below at
// several levels, and wholly below with the box's faces in the list.
TEST_F(MassPropertiesTest, CapsulePartlyBelowAPlane) {
  env.PutTitle<float>(ct::kFloatTwo, 2.0f);
  // The box's corners come with bit 2 for x, bit 1 for y, bit 0 for z.
  const u8 faces[24] = {0, 1, 3, 2, 4, 6, 7, 5, 0, 4, 5, 1, 2, 3, 7, 6, 0, 2, 6, 4, 1, 5, 7, 3};
  for (u32 i = 0; i < 24; ++i) env.PutTitle<u8>(guest::world::title::kCapsuleBoxFaceCorners + i, faces[i]);
  for (u32 i = 0; i < 6; ++i) env.PutTitle<u8>(guest::world::title::kCapsuleBoxFaceSizes + i, 4);
  auto& volume_slot = env.AddFake("capsule volume").Does([](PPCContext& c, u8*) { c.f[1] = 2.0; });
  const u32 capsule = ObjectWithSlots({{34, volume_slot.address()}});
  g.Write<float>(capsule + 208, 0.5f);
  g.Write<float>(capsule + 212, 1.0f);
  const u32 matrix = Frame({1, 2, 3, 1}), volume = env.Alloc(4), centre = env.Alloc(16), plane = env.Alloc(16);
  for (const float level : {1.5f, 1.0f, 2.0f, 3.0f, 4.2f, 4.5f, 6.0f}) {
    SCOPED_TRACE(level);
    const u32 list = List();
    PutVec(plane, {0, 0, 1, level});
    PutVec(centre, {9, 9, 9, 9});
    env.Call(AddressOf(wr::CapsuleVolumeBelowPlane), capsule, list, plane, matrix, volume, centre);
    const float depth = std::clamp(level - 1.5f, 0.0f, 3.0f);  // the lowest point is at z = 1.5
    EXPECT_NEAR(g.Read<float>(volume), 2.0 * depth / 3, 2e-6);
    if (depth > 0 && depth < 3) {
      ExpectNear(GetVec(centre), {1, 2, 1.5f + depth / 2, 0}, 2e-6f);
      EXPECT_EQ(g.Read<s32>(list + 68), 10);  // the clipped faces, not the cap
    } else {
      EXPECT_EQ(GetVec(centre), (V4{1, 2, 3, 1}));
      EXPECT_EQ(g.Read<s32>(list + 68), depth == 0 ? 0 : 12);
    }
  }
}

}  // namespace
}  // namespace corvale::guest::world::testing
