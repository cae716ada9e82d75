// A convex hull's silhouette planes, checked by geometry: every edge plane
// holds its edge and the viewpoint (or runs along the direction), has the
// hull's centre behind it, and the set comes out in world space.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/render/render_context.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::render {
namespace {

using V3 = std::array<float, 3>;
constexpr u32 kBuild = 0x820D9020;

class SilhouettePlanesTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    math::testing::PutMathTitleData(env);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    for (u32 l = 0; l < 4; ++l) env.PutTitle<u32>(0x82001780 + 4 * l, l < 3 ? 0x80000000 : 0);
    hull = env.Alloc(320);
    // Turned a quarter about z and placed at (10, 0, 0): local x is world y.
    const float rows[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}};
    for (u32 r = 0; r < 4; ++r) {
      for (u32 c = 0; c < 4; ++c) g.Write<float>(hull + 16 + 16 * r + 4 * c, rows[r][c]);
    }
    // A unit square in local z = 0, faces 0 and 1 the same plane (normal +z).
    vertices = Array(4, 16);
    const V3 corners[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    for (u32 i = 0; i < 4; ++i) {
      for (u32 l = 0; l < 3; ++l) g.Write<float>(vertices + 16 * i + 4 * l, corners[i][l]);
    }
    faces = Array(2, 32);
    for (u32 f = 0; f < 2; ++f) g.Write<float>(faces + 32 * f + 16 + 8, 1.0f);
    // Four outline edges of face 0 alone, and a diagonal shared by faces 0 and 1.
    edges = Array(5, 4);
    const u8 records[5][4] = {{0, 1, 0, 0xFF}, {1, 2, 0, 0xFF}, {2, 3, 0, 0xFF}, {3, 0, 0, 0xFF}, {0, 2, 0, 1}};
    for (u32 e = 0; e < 5; ++e) {
      for (u32 b = 0; b < 4; ++b) g.Write<u8>(edges + 4 * e + b, records[e][b]);
    }
    g.Write<u32>(hull + 288, vertices);
    g.Write<u32>(hull + 292, edges);
    g.Write<u32>(hull + 296, faces);
    planes = env.Alloc(16 * 16);
    count = env.Alloc(4);
    viewpoint = env.Alloc(16);
  }
  u32 Array(u32 n, u32 size) {
    const u32 data = env.Alloc(16 + n * size) + 16;
    g.Write<u32>(data - 4, n);
    return data;
  }
  static V3 World(const V3& local) { return {10 - local[1], local[0], local[2]}; }
  std::array<float, 4> Plane(u32 i) const {
    return {g.Read<float>(planes + 16 * i), g.Read<float>(planes + 16 * i + 4), g.Read<float>(planes + 16 * i + 8),
            g.Read<float>(planes + 16 * i + 12)};
  }
  static float Side(const std::array<float, 4>& p, const V3& x) { return p[0] * x[0] + p[1] * x[1] + p[2] * x[2] - p[3]; }
  V3 Vertex(u32 i) const {
    return {g.Read<float>(vertices + 16 * i), g.Read<float>(vertices + 16 * i + 4), g.Read<float>(vertices + 16 * i + 8)};
  }
  u32 hull = 0, vertices = 0, faces = 0, edges = 0, planes = 0, count = 0, viewpoint = 0;
};

TEST_F(SilhouettePlanesTest, FromAPointTheOutlinePlanesHoldTheEyeAndFaceAwayFromTheHull) {
  const V3 eye_local{0.5f, -0.25f, 5}, eye = World(eye_local);
  for (u32 l = 0; l < 3; ++l) g.Write<float>(viewpoint + 4 * l, eye[l]);
  struct Case {
    u32 face_mode;
    u32 want_count;
  };
  for (const Case& c : {Case{0, 5}, Case{1, 6}}) {
    SCOPED_TRACE(c.face_mode);
    g.Write<u32>(hull + 256, c.face_mode);
    g.Write<u32>(count, 0);
    EXPECT_EQ(env.Call<u32>(kBuild, hull, viewpoint, 0u, planes, count), 1u);
    ASSERT_EQ(g.Read<u32>(count), c.want_count) << "four outline edges; the shared diagonal makes none";
    for (u32 e = 0; e < 4; ++e) {
      const auto p = Plane(e);
      EXPECT_NEAR(std::hypot(p[0], p[1], p[2]), 1.0f, 1e-5f);
      EXPECT_NEAR(Side(p, eye), 0.0f, 1e-4f) << e;
      EXPECT_NEAR(Side(p, World(Vertex(e))), 0.0f, 1e-4f) << e;
      EXPECT_NEAR(Side(p, World(Vertex((e + 1) % 4))), 0.0f, 1e-4f) << e;
      EXPECT_LT(Side(p, World({0, 0, 0})), 0.0f) << "the hull's centre is behind edge plane " << e;
    }
    if (c.face_mode == 0) {
      // Face 0 faces the eye: its plane is turned round, (0, 0, -1, 0).
      const auto p = Plane(4);
      EXPECT_EQ(p[2], -1.0f);
      EXPECT_NEAR(Side(p, World({0.3f, 0.7f, 0})), 0.0f, 1e-5f);
      EXPECT_LT(Side(p, eye), 0.0f);
    } else {
      for (u32 i = 4; i < 6; ++i) EXPECT_EQ(Plane(i)[2], 1.0f) << "facing faces as stored";
    }
  }
}

// Each edge plane holds its edge and runs with the direction: its normal is
// the direction crossed with the edge. An oblique direction (not square to
// the edges, given in world space and turned into the hull's frame) keeps
// that: a second cross product with the direction would give a plane across
// the edge, holding only its end.
TEST_F(SilhouettePlanesTest, AlongADirectionThePlanesRunWithIt) {
  for (const V3 direction : {V3{0, 0, -1}, V3{0.6f, -0.3f, -1}}) {
    SCOPED_TRACE(::testing::Message() << direction[0] << ", " << direction[1]);
    for (u32 l = 0; l < 3; ++l) g.Write<float>(viewpoint + 4 * l, direction[l]);
    g.Write<u32>(count, 0);
    EXPECT_EQ(env.Call<u32>(kBuild, hull, viewpoint, 1u, planes, count), 1u);
    ASSERT_EQ(g.Read<u32>(count), 5u);
    for (u32 e = 0; e < 4; ++e) {
      const auto p = Plane(e);
      EXPECT_NEAR(std::hypot(p[0], p[1], p[2]), 1.0f, 1e-5f) << e;
      EXPECT_NEAR(p[0] * direction[0] + p[1] * direction[1] + p[2] * direction[2], 0.0f, 1e-5f) << "parallel to the direction: " << e;
      EXPECT_NEAR(Side(p, World(Vertex(e))), 0.0f, 1e-5f) << e;
      EXPECT_NEAR(Side(p, World(Vertex((e + 1) % 4))), 0.0f, 1e-5f) << e;
      EXPECT_LT(Side(p, World({0, 0, 0})), 0.0f) << e;
    }
    EXPECT_EQ(Plane(4)[2], 1.0f) << "face 0 turns away from the direction, so it stays";
  }
}

// One quad alone (its four edges free on the far side), from a point and
// along a direction, in both face modes; and face mode 0 on a hull without
// face records adds no closing plane.
TEST_F(SilhouettePlanesTest, OneQuadGivesItsFourEdgePlanesAndAClosingPlaneByFaceMode) {
  const u32 one_face = Array(1, 32), no_faces = Array(0, 32);
  g.Write<float>(one_face + 16 + 8, 1.0f);
  const u32 outline = Array(4, 4);
  for (u32 e = 0; e < 4; ++e) {
    const u8 record[4] = {static_cast<u8>(e), static_cast<u8>((e + 1) % 4), 0, 0xFF};
    for (u32 b = 0; b < 4; ++b) g.Write<u8>(outline + 4 * e + b, record[b]);
  }
  g.Write<u32>(hull + 292, outline);
  const V3 eye = World({0.5f, -0.25f, 5});
  struct Case {
    const char* what;
    u8 mode;  // 0: from the eye, 1: along world (0, 0, -1)
    u32 face_mode;
    bool faces;
    u32 want_count;
    float closing_z;  // the normal's z of plane 4, when there is one
  } cases[] = {
      {"from a point, face 0 closes turned round", 0, 0, true, 5, -1.0f},
      {"from a point, the facing face", 0, 1, true, 5, 1.0f},
      {"along a direction, face 0 closes as stored", 1, 0, true, 5, 1.0f},
      {"along a direction, no face is facing", 1, 1, true, 4, 0.0f},
      {"face mode 0 without face records", 0, 0, false, 4, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (u32 l = 0; l < 3; ++l) g.Write<float>(viewpoint + 4 * l, c.mode == 0 ? eye[l] : (l == 2 ? -1.0f : 0.0f));
    g.Write<u32>(hull + 256, c.face_mode);
    g.Write<u32>(hull + 296, c.faces ? one_face : no_faces);
    for (u32 i = 0; i < 16 * 16; i += 4) g.Write<u32>(planes + i, 0);
    g.Write<u32>(count, 0);
    EXPECT_EQ(env.Call<u32>(kBuild, hull, viewpoint, u32{c.mode}, planes, count), 1u);
    ASSERT_EQ(g.Read<u32>(count), c.want_count);
    for (u32 e = 0; e < 4; ++e) {
      const auto p = Plane(e);
      EXPECT_NEAR(std::hypot(p[0], p[1], p[2]), 1.0f, 1e-5f) << e;
      if (c.mode == 0) {
        EXPECT_NEAR(Side(p, eye), 0.0f, 1e-4f) << e;
      } else {
        EXPECT_NEAR(p[2], 0.0f, 1e-6f) << "parallel to the direction: " << e;
      }
      EXPECT_NEAR(Side(p, World(Vertex(e))), 0.0f, 1e-4f) << e;
      EXPECT_NEAR(Side(p, World(Vertex((e + 1) % 4))), 0.0f, 1e-4f) << e;
      EXPECT_LT(Side(p, World({0, 0, 0})), 0.0f) << "the hull's centre is behind edge plane " << e;
    }
    if (c.want_count == 5) {
      EXPECT_EQ(Plane(4)[2], c.closing_z);
    } else {
      EXPECT_EQ(Plane(4), (std::array<float, 4>{0, 0, 0, 0})) << "nothing past the edge planes";
    }
  }
}

}  // namespace
}  // namespace corvale::guest::render
