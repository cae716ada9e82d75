// Convex hulls built face by face (edge adjacency, full arrays), their
// silhouette planes past the 32 faces the facing flags hold, and the view
// volume builders' boxes, pyramids, radii and sizes, bit for bit against
// per-step float references.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/math/routines.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/math/title_data.h"
#include "guest/console/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render {
namespace {

using V3 = std::array<float, 3>;

class ConvexHullTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    math::testing::PutMathTitleData(env);
    for (u32 l = 0; l < 4; ++l) env.PutTitle<u32>(0x82001780 + 4 * l, l < 3 ? 0x80000000 : 0);
    hull = env.Alloc(320);
    for (u32 r = 0; r < 4; ++r) g.Write<float>(hull + 16 + 20 * r, 1.0f);  // identity world matrix
  }
  // A counted array of n records of `size` bytes, every byte 0xFF, with a
  // guard word after it.
  u32 Fresh(u32 n, u32 size) {
    const u32 data = env.Alloc(16 + n * size + 16) + 16;
    g.Write<u32>(data - 4, n);
    for (u32 k = 0; k < n * size + 4; ++k) g.Write<u8>(data + k, 0xFF);
    g.Write<u32>(data + n * size, 0x600DF00D);
    return data;
  }
  void Vertices(const std::vector<V3>& points) {
    vertices = env.Alloc(16 + 16 * static_cast<u32>(points.size())) + 16;
    g.Write<u32>(vertices - 4, static_cast<u32>(points.size()));
    for (u32 i = 0; i < points.size(); ++i) {
      for (u32 l = 0; l < 3; ++l) g.Write<float>(vertices + 16 * i + 4 * l, points[i][l]);
    }
    g.Write<u32>(hull + 288, vertices);
  }
  void Arrays(u32 faces_n, u32 edges_n) {
    faces = Fresh(faces_n, 32);
    edges = Fresh(edges_n, 4);
    g.Write<u32>(hull + 292, edges);
    g.Write<u32>(hull + 296, faces);
  }
  void Add(u32 a, u32 b, u32 c, u32 d) {
    env.Call(AddressOf(guest::render::routine::ConvexHullAddQuadFace), hull, a, b, c, d);
  }
  std::array<u8, 4> Edge(u32 e) const {
    return {g.Read<u8>(edges + 4 * e), g.Read<u8>(edges + 4 * e + 1), g.Read<u8>(edges + 4 * e + 2),
            g.Read<u8>(edges + 4 * e + 3)};
  }
  u32 hull = 0, vertices = 0, faces = 0, edges = 0;
};

// Two unit squares standing on the shared edge (1, 2): z = 0 and x = 1.
const std::vector<V3> kTwoSquares = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 1}, {1, 1, 1}};

TEST_F(ConvexHullTest, QuadsShareTheirCommonEdgeInEitherOrderAndCarryTheirPlanes) {
  Vertices(kTwoSquares);
  Arrays(4, 10);
  Add(0, 1, 2, 3);
  Add(4, 1, 2, 5);  // runs along (1, 2) the same way
  Add(5, 2, 1, 4);  // and back: (2, 1) matches the same record
  using E = std::array<u8, 4>;
  const std::vector<E> want = {{0, 1, 0, 0xFF}, {1, 2, 0, 2}, {2, 3, 0, 0xFF}, {3, 0, 0, 0xFF},
                               {4, 1, 1, 2},    {2, 5, 1, 2}, {5, 4, 1, 2}};
  for (u32 e = 0; e < want.size(); ++e) EXPECT_EQ(Edge(e), want[e]) << e;
  EXPECT_EQ(Edge(7), (E{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Edge(1)[3], 2) << "a third face overwrites the second face of the shared edge";
  // The plane of face 0 follows the winding (0, 1, 2): +z through vertex 0.
  EXPECT_EQ(g.Read<float>(faces + 16 + 8), 1.0f);
  EXPECT_EQ(g.Read<float>(faces + 28), 0.0f);
  // Face 1 (4, 1, 2): normal -x... the plane's distance is normal . vertex 4.
  const float nx = g.Read<float>(faces + 32 + 16);
  EXPECT_EQ(std::fabs(nx), 1.0f);
  EXPECT_EQ(g.Read<float>(faces + 32 + 28), nx * 1.0f);
  EXPECT_EQ(g.Read<u8>(faces + 64 + 3), 4) << "third face stored";
  EXPECT_EQ(g.Read<u8>(faces + 96), 0xFF) << "the last record stays free";
}

TEST_F(ConvexHullTest, HighVertexIndicesNeverMatchAndFullArraysAreLeftAlone) {
  std::vector<V3> many(200, V3{0, 0, 0});
  for (u32 i = 0; i < many.size(); ++i) many[i] = {static_cast<float>(i % 7), static_cast<float>(i % 5), 0.5f * (i % 3)};
  many[0] = {0, 0, 0}, many[1] = {1, 0, 0}, many[2] = {1, 1, 0}, many[3] = {0, 1, 0};
  Vertices(many);
  Arrays(2, 6);
  // Indices of 128 and more read back negative: the edge (130, 131) is new twice.
  env.Call(AddressOf(guest::render::routine::ConvexHullSetEdgeFace), hull, 130u, 131u, 0u);
  env.Call(AddressOf(guest::render::routine::ConvexHullSetEdgeFace), hull, 130u, 131u, 1u);
  EXPECT_EQ(Edge(0)[2], 0);
  EXPECT_EQ(Edge(1)[2], 1);
  EXPECT_EQ(Edge(0)[3], 0xFF);

  // Four edge records left: a quad fills them; the next quad's edges have no room.
  Add(0, 1, 2, 3);
  for (u32 e = 2; e < 6; ++e) EXPECT_EQ(Edge(e)[2], 0) << "face 0's edges";
  Add(4, 5, 6, 8);
  EXPECT_EQ(g.Read<u8>(faces + 32 + 3), 8) << "the face goes in";
  EXPECT_EQ(g.Read<u32>(edges + 24), 0x600DF00Du) << "no edge written past the array";
  // Face records full: nothing more is added.
  Add(9, 10, 11, 12);
  EXPECT_EQ(g.Read<u32>(faces + 64), 0x600DF00Du);
  EXPECT_EQ(g.Read<u32>(faces - 4), 2u) << "the count before the array is untouched";
}

TEST_F(ConvexHullTest, AFaceNamingAVertexPastTheArrayIsNotAdded) {
  Vertices(kTwoSquares);
  Arrays(2, 8);
  Add(0, 1, 2, 6);
  Add(0, 1, 0xFFFFFFFFu, 3);
  for (u32 k = 0; k < 64; ++k) ASSERT_EQ(g.Read<u8>(faces + k), 0xFF) << k;
  for (u32 k = 0; k < 32; ++k) ASSERT_EQ(g.Read<u8>(edges + k), 0xFF) << k;
}

// A hull of 40 quads, every face plane z = 1 (facing an eye above it): only
// the flags of the first 32 faces exist, so faces past them count as not
// facing, and edges naming them or free records read no flag past the 32.
TEST_F(ConvexHullTest, SilhouetteOfAFortyFaceHullKeepsFlagsForThirtyTwoFaces) {
  Vertices({{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}});
  faces = env.Alloc(16 + 40 * 32) + 16;
  g.Write<u32>(faces - 4, 40);
  for (u32 f = 0; f < 40; ++f) {
    g.Write<float>(faces + 32 * f + 16 + 8, 1.0f);
    g.Write<float>(faces + 32 * f + 28, 1.0f);
  }
  // Edges: (faces 30, 31) both facing: none; (31, 35): 35 counts as not
  // facing, a plane; (35, 39): both past the flags, equal, none; (38, none):
  // a plane; a free record: its bytes read as face 0xFF, a plane.
  const u8 records[5][4] = {{0, 1, 30, 31}, {1, 2, 31, 35}, {2, 3, 35, 39}, {3, 0, 38, 0xFF}, {0, 2, 0xFF, 0xFF}};
  edges = env.Alloc(16 + 20) + 16;
  g.Write<u32>(edges - 4, 5);
  for (u32 e = 0; e < 5; ++e) {
    for (u32 b = 0; b < 4; ++b) g.Write<u8>(edges + 4 * e + b, records[e][b]);
  }
  g.Write<u32>(hull + 292, edges);
  g.Write<u32>(hull + 296, faces);
  g.Write<u32>(hull + 256, 1);
  const u32 eye = env.Alloc(16), planes = env.Alloc(64 * 16), count = env.Alloc(4);
  g.Write<float>(eye + 8, 5.0f);
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::render::routine::BuildSilhouettePlanes), hull, eye, 0u, planes, count), 1u);
  EXPECT_EQ(g.Read<u32>(count), 3u + 32u) << "three edge planes and the 32 faces with flags";
  for (u32 i = 3; i < 35; ++i) EXPECT_EQ(g.Read<float>(planes + 16 * i + 8), 1.0f) << i;
}

// ---------------------------------------------------------------------------
// View volumes

class ViewVolumeTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    math::testing::PutMathTitleData(env);
    env.PutTitle<double>(guest::render::title::kViewVolumeFarSpread, 2.0);
    channels = &env.FakeAt(AddressOf(guest::render::routine::ChannelNodeInitChannels));
    sizes = &env.FakeAt(AddressOf(guest::render::routine::SetFloatProperty));
    env.FakeAt(AddressOf(guest::console::routine::Tangent)).Does([](PPCContext& c, u8*) { c.f[1] = std::tan(c.f[1]); });
    env.FakeAt(AddressOf(guest::console::routine::ArcTangent)).Does([](PPCContext& c, u8*) { c.f[1] = std::atan(c.f[1]); });
    node = env.Alloc(1104);
    linked = env.Alloc(160);
    params = env.Alloc(68);
  }
  void Params(float depth, float width, float height, float angle, float range) {
    g.Write<float>(params + 8, depth);
    const float rest[] = {0.25f, range, 0.75f, width, height, angle, 11.0f, 12.0f};
    for (u32 k = 0; k < 8; ++k) g.Write<float>(params + 16 + 4 * k, rest[k]);
  }
  std::vector<float> Sizes() const {
    std::vector<float> out;
    for (size_t k = mark; k < sizes->calls().size(); ++k) out.push_back(static_cast<float>(sizes->calls()[k].f[0]));
    return out;
  }
  float F(u32 at) const { return g.Read<float>(at); }
  // Side of plane record `p` for point x: n . x - w.
  float Side(u32 p, const V3& x) const { return F(p) * x[0] + F(p + 4) * x[1] + F(p + 8) * x[2] - F(p + 12); }
  guest::testing::FakeFunction* channels = nullptr;
  guest::testing::FakeFunction* sizes = nullptr;
  u32 node = 0, linked = 0, params = 0;
  size_t mark = 0;
};

// The per-step reference: every product, quotient and root rounded to f32.
struct Perspective {
  float d, far, radius, across, up;
};
Perspective Reference(float depth, float width, float height, float angle, bool spread_first) {
  const float h = 0.5f, w = width * h, v = height * h;
  const float t = static_cast<float>(std::tan(static_cast<double>(math::testing::kAngleFactor * (angle * h))));
  const float d = std::max(w, v) / t, far = depth + d;
  const float s = static_cast<float>(std::sqrt(2.0));
  const float reach = spread_first ? (far * s) * t : (far * t) * s;
  const float radius = std::sqrt(depth * depth + reach * reach);
  const float a = 2.0f, b = math::testing::kInvAngleFactor;
  return {d, far, radius, a * (b * static_cast<float>(std::atan(static_cast<double>(w / d)))),
          a * (b * static_cast<float>(std::atan(static_cast<double>(v / d))))};
}

TEST_F(ViewVolumeTest, PerspectiveVolumesRoundEachStepAndOrderTheRadiusByClass) {
  struct Case {
    float depth, width, height, angle;
    bool order_differs;  // F s T against F T s
  };
  const Case cases[] = {{10, 6.1f, 3, 60, true}, {10, 4, 5.9f, 45.5f, true}, {13.1f, 3.3f, 3, 60, false}};
  const auto& frustum = env.FakeAt(AddressOf(guest::math::routine::PerspectiveFrustumPlanes));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth + c.width);
    for (const bool class_a : {true, false}) {
      SCOPED_TRACE(class_a ? "A" : "B");
      Params(c.depth, c.width, c.height, c.angle, 1.0f);
      g.Write<u32>(node + 240, class_a ? linked : 0);  // A: a linked Class631 with a clear second switch
      const size_t before = frustum.calls().size();
      mark = sizes->calls().size();
      env.Call(class_a ? AddressOf(guest::render::routine::BuildViewVolume) : AddressOf(guest::render::routine::BuildViewVolumeAndBox),
               node, params);
      const Perspective want = Reference(c.depth, c.width, c.height, c.angle, class_a);
      const Perspective other = Reference(c.depth, c.width, c.height, c.angle, !class_a);
      EXPECT_EQ(other.radius != want.radius, c.order_differs);
      ASSERT_EQ(frustum.calls().size(), before + 1);
      const auto& call = frustum.calls().back();
      EXPECT_EQ(call.r[0], node + 736);
      EXPECT_EQ(static_cast<float>(call.f[0]), want.across);
      EXPECT_EQ(static_cast<float>(call.f[1]), want.up);
      EXPECT_EQ(static_cast<float>(call.f[2]), want.d) << "the larger half extent over the tangent";
      EXPECT_EQ(static_cast<float>(call.f[3]), want.far);
      const u32 eye = node + (class_a ? 928 : 1024);
      EXPECT_EQ(F(eye + 4), -want.d);
      EXPECT_EQ(F(eye), 0.0f);
      EXPECT_EQ(F(node + (class_a ? 944 : 1040)), want.radius);
      EXPECT_EQ(channels->calls().back().r[1], params);
      EXPECT_EQ(F(node + 704), c.width);
      EXPECT_EQ(F(node + 720), 12.0f);
      if (class_a) {
        EXPECT_EQ(Sizes(), (std::vector<float>{-1.0f, want.radius}));
      } else {
        EXPECT_EQ(Sizes(), (std::vector<float>{-1.0f})) << "no linked object: the size stays at the first value";
        EXPECT_EQ(F(node + 728), 1.0f) << "B copies the three values: the range";
        EXPECT_EQ(F(node + 732), 0.75f);
      }
    }
  }
  // The third case: the radius's sum rounded once would give other bits.
  const Case& c = cases[2];
  const Perspective want = Reference(c.depth, c.width, c.height, c.angle, true);
  const float reach = (want.far * static_cast<float>(std::sqrt(2.0))) *
                      static_cast<float>(std::tan(static_cast<double>(math::testing::kAngleFactor * (c.angle * 0.5f))));
  const float fused = static_cast<float>(
      std::sqrt(static_cast<double>(static_cast<float>(qel::FusedMultiplyAdd(c.depth, c.depth, reach * reach)))));
  EXPECT_NE(fused, want.radius);
}

TEST_F(ViewVolumeTest, AnOrthographicVolumeIsTheBoxWithThePlacedPlanesTheSame) {
  Params(8, 6, 2, 60, 1.0f);
  g.Write<u32>(node + 240, linked);
  g.Write<u8>(linked + 120, 1);
  for (u32 l = 0; l < 4; ++l) g.Write<u32>(node + 928 + 4 * l, 0xDDDDDDDD);
  env.Call(AddressOf(guest::render::routine::BuildViewVolume), node, params);
  for (u32 k = 0; k < 96; k += 4) ASSERT_EQ(g.Read<u32>(node + 832 + k), g.Read<u32>(node + 736 + k)) << k;
  for (u32 l = 0; l < 3; ++l) EXPECT_EQ(F(node + 928 + 4 * l), 0.0f);
  EXPECT_EQ(g.Read<u32>(node + 940), 0xDDDDDDDDu) << "the fourth lane is not written";
  const float a = std::sqrt(1.0f * 1.0f + 3.0f * 3.0f);
  EXPECT_EQ(F(node + 944), std::sqrt(8.0f * 8.0f + a * a));
  EXPECT_EQ(Sizes(), (std::vector<float>{-1.0f, F(node + 944)}));
  // The box x in [-3, 3], y in [0, 8], z in [-1, 1]: its corners lie on three planes each.
  for (const V3& inside : {V3{0, 4, 0}, V3{2.9f, 7.9f, 0.9f}, V3{-2.9f, 0.1f, -0.9f}}) {
    for (u32 p = 0; p < 6; ++p) EXPECT_EQ(Side(node + 736 + 16 * p, inside) > 0, Side(node + 736 + 16 * p, {0, 4, 0}) > 0);
  }
  for (const V3& outside : {V3{3.5f, 4, 0}, V3{0, 8.5f, 0}, V3{0, -0.5f, 0}, V3{0, 4, -1.5f}}) {
    bool cut = false;
    for (u32 p = 0; p < 6; ++p) {
      cut = cut || (Side(node + 736 + 16 * p, outside) > 0) != (Side(node + 736 + 16 * p, {0, 4, 0}) > 0);
    }
    EXPECT_TRUE(cut) << outside[0] << " " << outside[1] << " " << outside[2];
  }
}

TEST_F(ViewVolumeTest, TheBoxOfTheVolumeHoldsTheRangeCube) {
  struct Case {
    float range;
    bool linked;
  };
  for (const Case& c : {Case{40.0f, true}, Case{0.5f, true}, Case{-3.0f, false}}) {
    SCOPED_TRACE(c.range);
    Params(10, 6, 4, 60, c.range);
    g.Write<u32>(node + 240, c.linked ? linked : 0);
    mark = sizes->calls().size();
    env.Call(AddressOf(guest::render::routine::BuildViewVolumeAndBox), node, params);
    const float radius = F(node + 1040);
    if (c.linked) {
      EXPECT_EQ(Sizes(), (std::vector<float>{-1.0f, std::max(radius, c.range)}));
    }
    // Every corner of the placed pyramid and, for a range not below 0, of the
    // range cube lies inside or on the box planes at +928.
    std::vector<V3> points;
    const u32 corners = env.Alloc(128);
    g.Call(guest::math::routine::FrustumCornersFromPlanes, node + 832, corners);
    for (u32 k = 0; k < 8; ++k) points.push_back({F(corners + 16 * k), F(corners + 16 * k + 4), F(corners + 16 * k + 8)});
    if (c.range >= 0) {
      for (u32 k = 0; k < 8; ++k) {
        points.push_back({k & 1 ? c.range : -c.range, k & 2 ? c.range : -c.range, k & 4 ? c.range : -c.range});
      }
    }
    const V3 centre = {(points[0][0] + points[7][0]) / 2, (points[0][1] + points[7][1]) / 2,
                       (points[0][2] + points[7][2]) / 2};
    for (u32 p = 0; p < 6; ++p) {
      const bool centre_side = Side(node + 928 + 16 * p, centre) > 0;
      for (const V3& x : points) {
        const float s = Side(node + 928 + 16 * p, x);
        EXPECT_TRUE(std::fabs(s) < 1e-3f || (s > 0) == centre_side) << p;
      }
    }
    if (c.range == 40.0f) {
      // The cube is larger than the pyramid: it alone makes the box.
      const V3 cube_corner = {40, 40, 40};
      u32 on = 0;
      for (u32 p = 0; p < 6; ++p) on += std::fabs(Side(node + 928 + 16 * p, cube_corner)) < 1e-4f ? 1 : 0;
      EXPECT_EQ(on, 3u);
    }
  }
}

}  // namespace
}  // namespace corvale::guest::render
