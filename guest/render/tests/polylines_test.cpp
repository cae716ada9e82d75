// Polyline measurements on seeded random polylines against a double-precision
// brute force: lengths, distances at parameters and back, points, nearest
// parameters; parameters outside the array held to it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/math/tests/math_test.h"
#include "guest/render/routines.h"

namespace corvale::guest::render::testing {
namespace {

namespace rr = guest::render::routine;
using math::testing::Vec4;

constexpr float kBig = 1e30f;

class PolylinesTest : public math::testing::MathTest {
 protected:
  PolylinesTest() { env.PutTitle<float>(guest::core::title::kBoxEmptyMin, kBig); }

  // A polyline object over the points (a guard point after them).
  u32 Polyline(const std::vector<Vec4>& points) {
    const u32 object = env.Alloc(96);
    if (points.empty()) return object;
    const u32 block = env.Alloc(16 + 32 * static_cast<u32>(points.size() + 1)), data = block + 16;
    g.Write<u32>(data - 4, 0x40000000u | static_cast<u32>(points.size()));  // the top bits are not the count
    for (size_t k = 0; k < points.size(); ++k) WriteVector(data + 32 * static_cast<u32>(k), points[k]);
    WriteVector(data + 32 * static_cast<u32>(points.size()), {1e9f, 1e9f, 1e9f, 1e9f});
    g.Write<u32>(object + 88, data);
    env.Call(AddressOf(rr::PathFinish), object);
    return object;
  }
  std::vector<Vec4> RandomPoints(std::mt19937& random, u32 count) {
    std::uniform_real_distribution<float> unit(-4.0f, 4.0f);
    std::vector<Vec4> points;
    for (u32 k = 0; k < count; ++k) points.push_back({unit(random), unit(random), unit(random), unit(random)});
    return points;
  }
  static std::vector<double> Cumulative(const std::vector<Vec4>& p) {
    std::vector<double> c(p.size(), 0.0);
    for (size_t k = 1; k < p.size(); ++k) {
      double d = 0;
      for (u32 i = 0; i < 3; ++i) d += (double(p[k][i]) - p[k - 1][i]) * (double(p[k][i]) - p[k - 1][i]);
      c[k] = c[k - 1] + std::sqrt(d);
    }
    return c;
  }
  float Nearest(u32 object, u32 query, u32 mode, u32 best, float start, float end, float most) {
    ctx.r3.u64 = object, ctx.r4.u64 = query, ctx.r7.u64 = mode, ctx.r9.u64 = best;
    ctx.f[1] = start, ctx.f[2] = end, ctx.f[3] = most;
    env.Call(AddressOf(rr::PolylineNearestParam));
    return static_cast<float>(ctx.f[1]);
  }
  float DistanceAt(u32 object, float t) { return env.Call<float>(AddressOf(rr::PolylineDistanceAtParam), object, t); }
  float ParamAt(u32 object, float d, float start, float end) {
    return env.Call<float>(AddressOf(rr::PolylineParamAtDistance), object, d, start, end);
  }
};

TEST_F(PolylinesTest, LengthsDistancesPointsAndParametersMatchBruteForce) {
  std::mt19937 random(218);
  const u32 out = Scratch(16);
  for (int trial = 0; trial < 20; ++trial) {
    const std::vector<Vec4> p = RandomPoints(random, 2 + trial % 7);
    const std::vector<double> c = Cumulative(p);
    const u32 object = Polyline(p);
    const u32 data = W(object + 88);
    const int n = static_cast<int>(p.size()) - 1;
    for (size_t k = 0; k < p.size(); ++k) EXPECT_NEAR(F(data + 32 * u32(k) + 20), c[k], 1e-4) << trial;
    EXPECT_NEAR(F(object + 92), c.back(), 1e-4);

    std::uniform_real_distribution<float> param(-1.5f, float(n) + 1.5f);
    for (int s = 0; s < 20; ++s) {
      const float t = s == 0 ? float(n) : param(random);
      // The host's answer with the parameter held to [0, n].
      const double tc = std::clamp(double(t), 0.0, double(n));
      const int i = std::min(static_cast<int>(tc), n), j = std::min(i + 1, n);
      const double f = i == j ? 0.0 : tc - i;
      EXPECT_NEAR(DistanceAt(object, t), c[i] + (c[j] - c[i]) * f, 1e-4) << t;
      env.Call(AddressOf(rr::PolylinePointAtParam), object, out, t);
      for (u32 l = 0; l < 4; ++l) EXPECT_NEAR(F(out + 4 * l), p[i][l] + (double(p[j][l]) - p[i][l]) * f, 1e-4) << t;

      // Back from a length, forwards over the whole and backwards from the end.
      std::uniform_real_distribution<double> along(0.0, c.back());
      const double d = along(random);
      int seg = 0;
      while (seg + 1 < n && c[seg + 1] <= d) ++seg;
      const double want = seg + (d - c[seg]) / (c[seg + 1] - c[seg]);
      EXPECT_NEAR(ParamAt(object, float(d), 0.0f, float(n)), want, 1e-3) << d;
      EXPECT_NEAR(ParamAt(object, float(d), float(n), 0.0f), want, 1e-3) << d;
    }
    // Past the total: the end of the forward window, and 0 backwards.
    EXPECT_EQ(ParamAt(object, float(c.back()) + 5, 0.0f, float(n) + 3), float(n));
    EXPECT_EQ(ParamAt(object, -3.0f, float(n) + 3, -2.0f), 0.0f);
  }
}

TEST_F(PolylinesTest, NearestParamsMatchBruteForce) {
  std::mt19937 random(2180);
  const u32 best = env.Alloc(16);
  for (int trial = 0; trial < 60; ++trial) {
    const std::vector<Vec4> p = RandomPoints(random, 3 + trial % 6);
    const u32 object = Polyline(p);
    const int n = static_cast<int>(p.size()) - 1;
    std::uniform_real_distribution<float> unit(-5.0f, 5.0f);
    const Vec4 q = {unit(random), unit(random), unit(random), 0};
    const u32 query = Vector(q);
    const bool planar = trial % 2 == 0;
    // Brute force over every segment; the answer's distance must be the least.
    double least = 1e300;
    for (int k = 0; k < n; ++k) {
      double a[3], b[3];
      for (u32 l = 0; l < 3; ++l) a[l] = p[k][l], b[l] = p[k + 1][l];
      if (planar) a[2] = b[2] = q[2];
      double d[3], len2 = 0, dot = 0;
      for (u32 l = 0; l < 3; ++l) d[l] = b[l] - a[l], len2 += d[l] * d[l], dot += d[l] * (q[l] - a[l]);
      const double s = std::clamp(dot / len2, 0.0, 1.0);
      double dist2 = 0;
      for (u32 l = 0; l < 3; ++l) dist2 += (a[l] + s * d[l] - q[l]) * (a[l] + s * d[l] - q[l]);
      least = std::min(least, dist2);
    }
    for (const bool forward : {true, false}) {
      const float start = forward ? 0.0f : float(n), end = forward ? float(n) : 0.0f;
      const float t = Nearest(object, query, planar ? 0u : 1u, best, start, end, 1e6f);
      EXPECT_NEAR(F(best), least, 1e-3 * (1 + least)) << trial;
      // The point at the answer lies that far from the query.
      const u32 at = Scratch(16);
      env.Call(AddressOf(rr::PolylinePointAtParam), object, at, t);
      double dist2 = 0;
      for (u32 l = 0; l < 3; ++l) {
        const double v = (planar && l == 2) ? q[2] : F(at + 4 * l);
        dist2 += (v - q[l]) * (v - q[l]);
      }
      EXPECT_NEAR(dist2, least, 1e-3 * (1 + least)) << trial << " " << t;
    }
  }
}

TEST_F(PolylinesTest, EmptyWindowsShortWalksAndNoPoints) {
  const u32 best = env.Alloc(16), above0 = Vector(0, 5, 0), above3 = Vector(3, 5, 0);
  // Points along x, one apart.
  const u32 object = Polyline({{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}});
  const auto nearest = [&](u32 o, float start, float end, float most, u32 query) {
    g.Write<float>(best, 7.0f);
    return Nearest(o, query, 1u, best, start, end, most);
  };
  EXPECT_EQ(nearest(object, 2.0f, 2.0f, 100.0f, above3), 2.0f);  // no segment: the start
  EXPECT_EQ(F(best), 0.0f);
  // A walk of at most 1.5 takes segments 0 and 1 (the second pushes it past):
  // the end of segment 1, not point 3.
  EXPECT_EQ(nearest(object, 0.0f, 4.0f, 1.5f, above3), 2.0f);
  EXPECT_EQ(F(best), 26.0f);
  EXPECT_EQ(nearest(object, 0.0f, 4.0f, 100.0f, above3), 3.0f);
  EXPECT_EQ(F(best), 25.0f);
  EXPECT_EQ(nearest(object, -3.0f, 9.0f, 100.0f, above0), 0.0f);  // the window held to the array
  EXPECT_EQ(F(best), 25.0f);

  // One point: no length; no points: the zero constant and no point written.
  const u32 one = Polyline({{1, 2, 3, 4}});
  EXPECT_EQ(F(one + 92), 0.0f);
  EXPECT_EQ(DistanceAt(one, 0.0f), 0.0f);
  const u32 none = Polyline({});
  g.Write<float>(none + 92, 9.0f);
  env.Call(AddressOf(rr::PathFinish), none);
  EXPECT_EQ(F(none + 92), 0.0f);
  EXPECT_EQ(DistanceAt(none, 1.0f), 0.0f);
  EXPECT_EQ(ParamAt(none, 1.0f, 0.0f, 2.0f), 0.0f);
  const u32 out = Scratch(16);
  env.Call(AddressOf(rr::PolylinePointAtParam), none, out, 0.5f);
  EXPECT_EQ(W(out), 0x7F7F7F7Fu);
  EXPECT_EQ(nearest(none, 1.0f, 3.0f, 100.0f, above0), 1.0f);
}

}  // namespace
}  // namespace corvale::guest::render::testing
