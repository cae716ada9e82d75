// A convex polygon clipped by a plane against a double-precision clip of the
// same polygon, the edge cases of points on the plane, the box round a
// quad's corners against boxes and plane sets by brute force, spheres against
// a node's rectangle in double precision, and the query-to-result copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/tests/math_test.h"
#include "guest/world/routines.h"

namespace corvale::guest::world::testing {
namespace {

namespace wr = guest::world::routine;
using math::testing::Vec4;
using P = std::array<double, 4>;

// The reference clip: vertices with positive distance kept, crossings where
// an edge goes from positive to negative or back.
std::vector<P> HostClip(const std::vector<P>& in, const P& plane) {
  const auto dist = [&](const P& v) { return plane[0] * v[0] + plane[1] * v[1] + plane[2] * v[2] - plane[3]; };
  std::vector<P> out;
  for (size_t i = 0; i < in.size(); ++i) {
    const P& v = in[i];
    const P& n = in[(i + 1) % in.size()];
    const double d = dist(v), dn = dist(n);
    const auto cross = [&] {
      const double t = d / (d - dn);
      P p;
      for (int k = 0; k < 4; ++k) p[k] = v[k] + (n[k] - v[k]) * t;
      return p;
    };
    if (d > 0) {
      out.push_back(v);
      if (dn < 0) out.push_back(cross());
    } else if (d < 0 && dn > 0) {
      out.push_back(cross());
    }
  }
  return out;
}

class PolygonClippingTest : public math::testing::MathTest {
 protected:
  PolygonClippingTest() { env.PutTitle<float>(guest::core::title::kFloatMinusOne, -1.0f); }
  struct Result {
    u32 ok;
    std::vector<Vec4> points;
  };
  Result Clip(const std::vector<Vec4>& polygon, const Vec4& plane) {
    const u32 in = env.Alloc(16 * static_cast<u32>(polygon.size()) + 16), out = Scratch(32 * static_cast<u32>(polygon.size()) + 32),
              count = env.Alloc(4);
    for (size_t i = 0; i < polygon.size(); ++i) WriteVector(in + 16 * static_cast<u32>(i), polygon[i]);
    const u32 ok = env.Call<u32>(AddressOf(wr::ClipPolygonByPlane), 0u, Vector(plane), in, static_cast<u32>(polygon.size()), out, count);
    Result r{ok, {}};
    for (s32 i = 0; i < g.Read<s32>(count); ++i) r.points.push_back(ReadVector(out + 16 * static_cast<u32>(i)));
    EXPECT_EQ(W(out + 16 * static_cast<u32>(r.points.size())), 0x7F7F7F7Fu);
    return r;
  }
};

TEST_F(PolygonClippingTest, ClipsMatchADoublePrecisionClip) {
  const Vec4 up{0, 0, 1, 0};
  // Wholly in front, wholly behind, one vertex on the plane and the rest behind.
  const std::vector<Vec4> front{{0, 0, 1, 1}, {1, 0, 2, 1}, {0, 1, 3, 1}};
  auto r = Clip(front, up);
  EXPECT_EQ(r.ok, 1u);
  EXPECT_EQ(r.points, front);
  r = Clip({{0, 0, -1, 1}, {1, 0, -2, 1}, {0, 1, -3, 1}}, up);
  EXPECT_EQ(r.ok, 0u);
  EXPECT_TRUE(r.points.empty());
  r = Clip({{0, 0, 0, 1}, {1, 0, -2, 1}, {0, 1, -3, 1}}, up);
  EXPECT_EQ(r.ok, 0u);
  EXPECT_TRUE(r.points.empty());
  // Only one vertex in front: a triangle of it and two crossings.
  r = Clip({{0, 0, 1, 1}, {2, 0, -1, 1}, {0, 2, -1, 1}}, up);
  EXPECT_EQ(r.ok, 1u);
  EXPECT_EQ(r.points, (std::vector<Vec4>{{0, 0, 1, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}));
  // Two vertices on the plane and one in front: only the front one stays.
  r = Clip({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 1, 1}}, up);
  EXPECT_EQ(r.ok, 0u);
  EXPECT_EQ(r.points, (std::vector<Vec4>{{0, 1, 1, 1}}));
  EXPECT_EQ(Clip({}, up).ok, 0u);

  std::mt19937 random(141);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int n = 0; n < 200; ++n) {
    // A convex polygon: points on a turned circle in the plane z = c.
    const int count = 3 + static_cast<int>(random() % 6);
    std::vector<double> angles;
    for (int i = 0; i < count; ++i) angles.push_back(std::acos(-1.0) * (1.0 + unit(random)));
    std::sort(angles.begin(), angles.end());
    std::vector<Vec4> polygon;
    std::vector<P> host;
    const float z = unit(random);
    for (double a : angles) {
      polygon.push_back({static_cast<float>(3 * std::cos(a)), static_cast<float>(3 * std::sin(a)), z, 1});
      host.push_back({polygon.back()[0], polygon.back()[1], polygon.back()[2], 1});
    }
    Vec4 plane{unit(random), unit(random), unit(random), unit(random)};
    // Points too near the plane may fall on either side in single precision.
    bool near = false;
    for (const P& v : host) near = near || std::fabs(plane[0] * v[0] + plane[1] * v[1] + plane[2] * v[2] - plane[3]) < 1e-3;
    if (near) continue;
    const auto want = HostClip(host, {plane[0], plane[1], plane[2], plane[3]});
    r = Clip(polygon, plane);
    ASSERT_EQ(r.points.size(), want.size()) << n;
    EXPECT_EQ(r.ok, want.size() > 2 ? 1u : 0u);
    for (size_t i = 0; i < want.size(); ++i) {
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(r.points[i][k], want[i][k], 1e-4) << n << " " << i;
    }
  }
}

TEST_F(PolygonClippingTest, QuadBoxesOverlapByBruteForce) {
  std::mt19937 random(128);
  std::uniform_real_distribution<float> unit(-4.0f, 4.0f);
  const u32 quad = Scratch(160);
  for (int n = 0; n < 300; ++n) {
    std::array<Vec4, 4> corners;
    for (u32 i = 0; i < 4; ++i) {
      corners[i] = {unit(random), unit(random), unit(random), 1};
      WriteVector(quad + 96 + 16 * i, corners[i]);
    }
    const float a = unit(random), b = unit(random), c = unit(random), s = std::fabs(unit(random)) * 0.5f;
    math::testing::Vec3 lo{a, b, c}, hi{a + s, b + s, c + s};
    if (n == 0) {  // touching on one face
      lo = {corners[0][0], -100, -100};
      hi = {corners[0][0] + 1, 100, 100};
      for (const auto& p : corners) lo[0] = std::max(lo[0], p[0]);
      hi[0] = lo[0] + 1;
    }
    bool overlap = true;
    for (int k = 0; k < 3; ++k) {
      float qmin = corners[0][k], qmax = corners[0][k];
      for (const auto& p : corners) qmin = std::min(qmin, p[k]), qmax = std::max(qmax, p[k]);
      overlap = overlap && qmin <= hi[k] && lo[k] <= qmax;
    }
    EXPECT_EQ(env.Call<u32>(AddressOf(wr::QuadBoundsOverlapBox), quad, Box(lo, hi)), overlap ? 1u : 0u) << n;
  }
}

TEST_F(PolygonClippingTest, QuadBoundsPassPlanesUnlessWhollyOutsideOne) {
  std::mt19937 random(1410);
  std::uniform_real_distribution<float> unit(-4.0f, 4.0f), dir(-1.0f, 1.0f);
  const u32 quad = Scratch(160), planes = Scratch(96);
  int outside = 0, tested = 0;
  for (int n = 0; n < 300; ++n) {
    std::array<Vec4, 4> corners;
    for (u32 i = 0; i < 4; ++i) {
      corners[i] = {unit(random), unit(random), unit(random), 1};
      WriteVector(quad + 96 + 16 * i, corners[i]);
    }
    std::array<double, 3> lo{}, hi{};
    for (int k = 0; k < 3; ++k) {
      lo[k] = hi[k] = corners[0][k];
      for (const auto& p : corners) lo[k] = std::min<double>(lo[k], p[k]), hi[k] = std::max<double>(hi[k], p[k]);
    }
    bool pass = true, near = false;
    for (u32 i = 0; i < 6; ++i) {
      const Vec4 plane{dir(random), dir(random), dir(random), unit(random) * 0.75f};
      WriteVector(planes + 16 * i, plane);
      // The corner of the box farthest along the normal.
      double far = 0;
      for (int k = 0; k < 3; ++k) far += plane[k] * (plane[k] >= 0 ? hi[k] : lo[k]);
      near = near || std::fabs(far - plane[3]) < 1e-3;
      pass = pass && !(far < plane[3]);
    }
    if (near) continue;
    ++tested;
    outside += pass ? 0 : 1;
    EXPECT_EQ(env.Call<u32>(AddressOf(wr::QuadBoundsPassPlanes), quad, planes), pass ? 1u : 0u) << n;
  }
  EXPECT_GT(outside, 20);
  EXPECT_LT(outside, tested - 20);
}

TEST_F(PolygonClippingTest, SpheresTouchTheNodeRectangleInItsFrame) {
  const u32 node = Scratch(256);
  const auto place = [&](const std::array<Vec4, 3>& rows, const Vec4& at, float ez, float ex) {
    for (u32 r = 0; r < 3; ++r) WriteVector(node + 176 + 16 * r, rows[r]);
    WriteVector(node + 224, at);
    g.Write<float>(node + 240, ez);
    g.Write<float>(node + 244, ex);
  };
  const auto touches = [&](const Vec4& sphere) { return env.Call<u32>(AddressOf(wr::SphereTouchesNodeRectangle), node, Vector(sphere)); };
  // Unturned at (10, 0, 0), 2 along x and 3 along z.
  place({Vec4{1, 0, 0, 0}, Vec4{0, 1, 0, 0}, Vec4{0, 0, 1, 0}}, {10, 0, 0, 1}, 3, 2);
  EXPECT_EQ(touches({11, 0, 1, 0.5f}), 1u);     // on the rectangle
  EXPECT_EQ(touches({11, 0.4f, 1, 0.5f}), 1u);  // above it within the radius
  EXPECT_EQ(touches({11, 0.6f, 1, 0.5f}), 0u);  // above it beyond the radius
  EXPECT_EQ(touches({13, 0, 1, 0.5f}), 0u);     // in its plane, beyond the x edge by more than the radius
  EXPECT_EQ(touches({11, 0, -0.6f, 0.5f}), 0u); // beyond the z = 0 edge
  EXPECT_EQ(touches({11, 0, 1, 9}), 1u);        // the rectangle inside the sphere

  std::mt19937 random(1411);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  int hits = 0, tested = 0;
  for (int n = 0; n < 300; ++n) {
    // A turned frame: rows of a rotation about a random axis.
    double ax[3] = {unit(random), unit(random), unit(random)};
    const double len = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]) + 1e-9;
    for (double& v : ax) v /= len;
    const double angle = 3.0 * unit(random), c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    const double m[3][3] = {{t * ax[0] * ax[0] + c, t * ax[0] * ax[1] - s * ax[2], t * ax[0] * ax[2] + s * ax[1]},
                            {t * ax[0] * ax[1] + s * ax[2], t * ax[1] * ax[1] + c, t * ax[1] * ax[2] - s * ax[0]},
                            {t * ax[0] * ax[2] - s * ax[1], t * ax[1] * ax[2] + s * ax[0], t * ax[2] * ax[2] + c}};
    std::array<Vec4, 3> rows;
    for (int r = 0; r < 3; ++r) rows[r] = {static_cast<float>(m[r][0]), static_cast<float>(m[r][1]), static_cast<float>(m[r][2]), 0};
    const Vec4 at{3 * unit(random), 3 * unit(random), 3 * unit(random), 1};
    const float ez = 2 + unit(random), ex = 2 + unit(random);
    place(rows, at, ez, ex);
    const Vec4 sphere{3 * unit(random), 3 * unit(random), 3 * unit(random), 1.0f + unit(random) * 0.5f};
    // Host: the centre in the node's frame, then the axis-by-axis test of the
    // box test the routine calls.
    const double lo[3] = {0, 0, 0}, hi[3] = {ex, 0, ez};
    bool touch = true, near = false;
    for (int k = 0; k < 3; ++k) {
      double local = 0;
      for (int j = 0; j < 3; ++j) local += (static_cast<double>(sphere[j]) - at[j]) * rows[k][j];
      const double beyond = std::max(lo[k] - local, local - hi[k]);
      near = near || std::fabs(beyond - sphere[3]) < 1e-3;
      touch = touch && !(beyond > sphere[3]);
    }
    if (near) continue;
    ++tested;
    hits += touch ? 1 : 0;
    EXPECT_EQ(touches(sphere), touch ? 1u : 0u) << n;
  }
  EXPECT_GT(hits, 20);
  EXPECT_LT(hits, tested - 20);
}

TEST_F(PolygonClippingTest, TheFirstQueryMovesIntoTheResultsPlaces) {
  const u32 query = Scratch(128), result = Scratch(96);
  for (u32 o = 0; o < 64; o += 4) g.Write<u32>(query + o, 0x1000u + o);
  g.Write<u32>(query + 64, 0xBADu);  // a second query: never read
  env.Call<void>(AddressOf(wr::CopyFirstQueryToResult), 0u, result, query, 0u);
  for (u32 o = 0; o < 96; o += 4) EXPECT_EQ(W(result + o), 0x7F7F7F7Fu) << o;
  env.Call<void>(AddressOf(wr::CopyFirstQueryToResult), 0u, result, query, 2u);
  std::array<u32, 24> want;
  want.fill(0x7F7F7F7Fu);
  want[0] = 0x1020;
  for (u32 l = 0; l < 4; ++l) want[4 + l] = 0x1010 + 4 * l, want[8 + l] = 0x1000 + 4 * l;
  want[12] = 0;
  want[13] = 0x1030, want[15] = 0x102C, want[16] = 0x1024, want[17] = 0x1028;
  for (u32 i = 0; i < 24; ++i) EXPECT_EQ(W(result + 4 * i), want[i]) << 4 * i;
}

}  // namespace
}  // namespace corvale::guest::world::testing
