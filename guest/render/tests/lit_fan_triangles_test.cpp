// Fans of lit triangles: nodes taken from the pool in ring order, positions
// and normals copied, texture coordinates through the texture matrix, the
// brightness of each vertex against a double-precision reference (wrapping
// at 256), unlit fans, triangles facing away and an emptied pool.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/stack_arguments.h"
#include "guest/math/title_data.h"
#include "guest/render/routines.h"
#include "guest/render/tests/transform_fixture.h"

namespace corvale::guest::render::testing {
namespace {

namespace ct = guest::core::title;

class LitFanTrianglesTest : public TransformFixture {
 protected:
  static constexpr u32 kPoolSize = 8;
  LitFanTrianglesTest() {
    env.PutTitle<float>(ct::kMathConstUnitToByte, scale);
    // The texture matrix product splats the point's lanes with its own controls.
    for (u32 lane = 0; lane < 4; ++lane) PutControl(guest::math::SplatControlC[lane], Replicate(lane));
    pool = env.Alloc(32);
    env.PutTitle<u32>(ct::kRegistryPool, pool);
    for (u32 i = 0; i < kPoolSize; ++i) nodes.push_back(env.Alloc(160));
    Fill(kPoolSize);
    list = env.Alloc(8);
  }
  // The pool's free ring holds the first `n` nodes.
  void Fill(u32 n) {
    g.Write<u32>(pool + 20, n ? nodes[0] : 0);
    for (u32 i = 0; i < n; ++i) {
      g.Write<u32>(nodes[i] + 144, nodes[(i + 1) % n]);
      g.Write<u32>(nodes[i] + 148, nodes[(i + n - 1) % n]);
    }
  }
  void Append(const std::vector<Vec>& p, const std::vector<Vec>& n, bool lit, const Mat& rows, const Vec& light, const Mat& texture) {
    const u32 count = static_cast<u32>(p.size());
    const u32 positions = env.Alloc(16 * count + 16), normals = env.Alloc(16 * count + 16), m = env.Alloc(64), d = env.Alloc(16),
              t = env.Alloc(64);
    for (u32 i = 0; i < count; ++i) Put(positions + 16 * i, p[i]), Put(normals + 16 * i, n[i]);
    Put(m, rows), Put(d, light), Put(t, texture);
    ctx.r4.u64 = list, ctx.r5.u64 = positions, ctx.r6.u64 = normals, ctx.r7.u64 = count;
    ctx.r8.u64 = lit ? 0x101u : 0x100u;  // only the low byte counts
    ctx.r9.u64 = m, ctx.r10.u64 = d;
    g.Write<u32>(StackArgumentAddress(ctx.r1.u32, 8), t);
    env.Call(AddressOf(guest::render::routine::AppendLitFanTriangles));
  }
  // The nodes of the list's ring from its head, checking the back links.
  std::vector<u32> Ring() {
    std::vector<u32> out;
    const u32 head = g.Read<u32>(list);
    for (u32 at = head; at != 0 && out.size() < 32;) {
      out.push_back(at);
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(at + 144) + 148), at);
      at = g.Read<u32>(at + 144);
      if (at == head) break;
    }
    return out;
  }
  float scale = 300.0f;  // s reaches 256 and wraps
  u32 pool = 0, list = 0;
  std::vector<u32> nodes;
};

const Mat kIdentity{Vec{1, 0, 0, 0}, Vec{0, 1, 0, 0}, Vec{0, 0, 1, 0}, Vec{0, 0, 0, 1}};

TEST_F(LitFanTrianglesTest, UnlitFansTakeTheirNodesInRingOrderUntilThePoolIsEmpty) {
  const std::vector<Vec> p{{0, 0, 0, 7}, {1, 0, 0, 7}, {1, 1, 0, 7}, {0, 1, 2, 7}, {-1, 1, 3, 7}};
  const std::vector<Vec> n{{0, 0, 1, 5}, {0, 1, 0, 5}, {1, 0, 0, 5}, {0, 0, -1, 5}, {0, -1, 0, 5}};
  const Mat texture{Vec{2, 0, 0, 0}, Vec{0, 3, 0, 0}, Vec{0, 0, 1, 0}, Vec{0.5f, 0.25f, 0, 1}};
  Fill(5);
  Append({p[0], p[1]}, {n[0], n[1]}, false, kIdentity, {0, 0, 1, 0}, texture);  // two vertices: nothing
  EXPECT_EQ(g.Read<u32>(list), 0u);
  EXPECT_EQ(g.Read<u32>(list + 4), 0u);
  Append(p, n, false, kIdentity, {0, 0, 1, 0}, texture);
  const auto ring = Ring();
  ASSERT_EQ(ring.size(), 3u);
  EXPECT_EQ(g.Read<u32>(list + 4), 3u);
  for (u32 k = 0; k < 3; ++k) {
    const u32 node = ring[k], from[3] = {0, k + 1, k + 2};
    EXPECT_EQ(node, nodes[k]);
    for (u32 j = 0; j < 3; ++j) {
      ExpectBits(node + 16 * j, p[from[j]]);
      ExpectBits(node + 96 + 16 * j, n[from[j]]);
      EXPECT_EQ(g.Read<u32>(node + 48 + 4 * j), 0xFFFFFFFFu);
      // Lane 3 of the position is replaced by 1 before the texture matrix.
      EXPECT_EQ(g.Read<float>(node + 60 + 8 * j), 2 * p[from[j]][0] + 0.5f);
      EXPECT_EQ(g.Read<float>(node + 64 + 8 * j), 3 * p[from[j]][1] + 0.25f);
    }
  }
  // Two nodes left in the pool: a second fan of three stops after two, and
  // they go on at the tail of the same ring.
  Append(p, n, false, kIdentity, {0, 0, 1, 0}, texture);
  EXPECT_EQ(g.Read<u32>(list + 4), 5u);
  EXPECT_EQ(Ring().size(), 5u);
  Append(p, n, false, kIdentity, {0, 0, 1, 0}, texture);
  EXPECT_EQ(g.Read<u32>(list + 4), 5u);
}

TEST_F(LitFanTrianglesTest, LitVerticesTakeTheWrappedBrightnessOfTheirTurnedNormals) {
  // Every normal facing along the light: nothing is appended.
  const Vec light{0, 0, 1, 0};
  Append({{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 0, 1, 0}, {0, 0.5f, 2, 0}, {0.1f, 0, 1, 0}}, true, kIdentity, light, kIdentity);
  EXPECT_EQ(g.Read<u32>(list + 4), 0u);
  EXPECT_EQ(g.Read<u32>(pool + 20), nodes[0]);

  std::mt19937 random(206);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  int wrapped = 0, dark = 0, checked = 0;
  for (int run = 0; run < 40; ++run) {
    Fill(kPoolSize);
    g.Write<u32>(list, 0), g.Write<u32>(list + 4, 0);
    // A turned normal matrix (with a scale the normalisation takes out).
    const double a = 3 * unit(random), c = std::cos(a), s = std::sin(a), k = 1.5 + unit(random);
    const Mat rows{Vec{float(k * c), float(k * s), 0, 0}, Vec{float(-k * s), float(k * c), 0, 0}, Vec{0, 0, float(k), 0}, Vec{0, 0, 0, 1}};
    const Vec d{unit(random), unit(random), unit(random), 0};
    const u32 count = 3 + static_cast<u32>(random() % 4);
    std::vector<Vec> p, n;
    for (u32 i = 0; i < count; ++i) p.push_back({unit(random), unit(random), unit(random), 1}), n.push_back({unit(random), unit(random), unit(random), 0});
    // Host brightness in double precision; -1 when too near a step to tell.
    const auto bright = [&](const Vec& v) {
      double m[3] = {0, 0, 0};
      for (int r = 0; r < 3; ++r)
        for (int l = 0; l < 3; ++l) m[l] += double(rows[r][l]) * v[r];
      const double len = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
      const double dot = -(m[0] * d[0] + m[1] * d[1] + m[2] * d[2]) / len;
      const double sv = std::max(0.0, dot) * scale;
      if (sv > 0 && std::fabs(sv - std::round(sv)) < 1e-3) return -1;
      return static_cast<int>(static_cast<long long>(sv) & 0xFF);
    };
    Append(p, n, true, rows, d, kIdentity);
    std::vector<std::array<int, 3>> want;
    bool unsure = false;
    for (u32 i = 1; i + 1 < count; ++i) {
      const std::array<int, 3> b{bright(n[0]), bright(n[i]), bright(n[i + 1])};
      unsure = unsure || b[0] < 0 || b[1] < 0 || b[2] < 0;
      if (b[0] == 0 && b[1] == 0 && b[2] == 0) {
        ++dark;
        continue;
      }
      want.push_back(b);
    }
    if (unsure) continue;
    const auto ring = Ring();
    ASSERT_EQ(ring.size(), want.size()) << run;
    EXPECT_EQ(g.Read<u32>(list + 4), want.size());
    for (size_t t = 0; t < want.size(); ++t) {
      for (u32 j = 0; j < 3; ++j) {
        EXPECT_EQ(g.Read<u32>(ring[t] + 48 + 4 * j), (u32(want[t][j]) << 24) | 0x00FFFFFFu) << run << " " << t << " " << j;
        wrapped += want[t][j] < 45 && want[t][j] > 0 ? 1 : 0;
      }
    }
    ++checked;
  }
  EXPECT_GT(checked, 20);
  EXPECT_GT(dark, 0);
  EXPECT_GT(wrapped, 0);
}

}  // namespace
}  // namespace corvale::guest::render::testing
