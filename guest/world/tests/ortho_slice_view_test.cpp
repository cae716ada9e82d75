// The orthographic view fitted to a camera slice: the slice bounds from the
// table, the box volume around the slice's sphere, the position snapped to
// the texel grid, and an index past the table.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::world {
namespace {

inline constexpr u32 kFit = 0x821034A0;
inline constexpr float kK = 0.0f, kG = 2.0f, kM = -2.0f, kNear = 0.25f, kMargin = 3.0f;
inline constexpr s32 kTexels = 512;

using V = std::array<float, 4>;
float Sum3(const V& a, const V& b) { return a[0] * b[0] + (a[1] * b[1] + a[2] * b[2]); }

// The slice's corners: a square frustum along y with half-width 0.5 y.
std::array<V, 8> Corners(float near, float far) {
  std::array<V, 8> c{};
  const float xs[4] = {-1, 1, 1, -1}, zs[4] = {-1, -1, 1, 1};
  for (u32 i = 0; i < 8; ++i) {
    const float y = i < 4 ? near : far;
    c[i] = {0.5f * y * xs[i % 4], y, 0.5f * y * zs[i % 4], 1.0f};
  }
  return c;
}

class OrthoSliceViewTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(0x82000A0C, kK);
    env.PutTitle<float>(0x820019AC, kG);
    env.PutTitle<float>(0x82001F28, kM);
    env.PutTitle<float>(0x8200294C, kNear);
    // Controls that replicate x, y and z.
    for (u32 lane = 0; lane < 3; ++lane) {
      for (u32 j = 0; j < 16; ++j) env.PutTitle<u8>(0x82001810 + 16 * lane + j, static_cast<u8>(4 * lane + j % 4));
    }
    env.FakeAt(0x822635D0).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const float near = guest.Read<float>(c.r3.u32 + 12), far = -guest.Read<float>(c.r3.u32 + 28);
      slice = {near, far};
      const auto corners = Corners(near, far);
      for (u32 i = 0; i < 8; ++i) {
        for (u32 l = 0; l < 4; ++l) guest.Write<float>(c.r4.u32 + 16 * i + 4 * l, corners[i][l]);
      }
    });
    env.FakeAt(0x8209E2A0).Does([](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const V d{0.0f, 0.6f, 0.8f, 0.0f};
      for (u32 l = 0; l < 4; ++l) guest.Write<float>(c.r3.u32 + 4 * l, d[l]);
      EXPECT_EQ((std::vector<double>{c.f[1], c.f[2]}), (std::vector<double>{0.5, -0.25}));
    });
    env.FakeAt(0x82261330).Does([](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const float rows[12] = {1, 0, 0, 0, 0, 0.6f, 0.8f, 0, 0, -0.8f, 0.6f, 0};
      for (u32 i = 0; i < 12; ++i) guest.Write<float>(c.r3.u32 + 4 * i, rows[i]);
    });
    env.FakeAt(0x822621A8).Does([this](PPCContext& c, u8*) {
      planes = {c.f[1], c.f[2], c.f[3], c.f[4], c.f[5], c.f[6]};
    });
    owner = env.Alloc(256);
    settings = env.Alloc(160);
    table = env.Alloc(16) + 4;
    g.Write<u32>(owner + 240, settings);
    g.Write<s32>(settings + 100, kTexels);
    g.Write<u32>(settings + 120, table);
    g.Write<float>(settings + 128, kMargin);
    g.Write<u32>(table - 4, 0x80000003);
    g.Write<float>(table, 10.0f);
    g.Write<float>(table + 4, 40.0f);
    g.Write<float>(table + 8, 100.0f);
    camera = env.Alloc(640);
    g.Write<float>(camera + 32 + 12, 1.5f);  // the camera's own near distance
    g.Write<float>(camera + 516, 0.5f);
    g.Write<float>(camera + 520, -0.25f);
    const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100.3f, -20.7f, 5.1f, 1};
    for (u32 i = 0; i < 16; ++i) g.Write<float>(camera + 240 + 4 * i, world[i]);
    volume = env.Alloc(96);
    matrix = env.Alloc(64);
  }
  V Position() const {
    return {g.Read<float>(matrix + 48), g.Read<float>(matrix + 52), g.Read<float>(matrix + 56),
            g.Read<float>(matrix + 60)};
  }
  // The host reference of the fitted position and radius for one slice.
  std::pair<V, float> Reference(float near, float far, const V& camera_position) const {
    const V p{kK, near, kK, kK}, q{kK, far, kK, kK};
    const V d{q[0] - p[0], q[1] - p[1], q[2] - p[2], q[3] - p[3]};
    const auto c8 = Corners(near, far);
    const float s1 = kM * Sum3(c8[4], d) + kG * Sum3(c8[0], d);
    const float s2 = ((kG * Sum3(p, c8[4]) + kM * Sum3(p, c8[0])) + Sum3(c8[0], c8[0])) - Sum3(c8[4], c8[4]);
    const float t = s2 / s1;
    V c{};
    for (u32 l = 0; l < 4; ++l) c[l] = p[l] + t * d[l];
    float r = kK;
    for (const V& corner : c8) {
      const V e{c[0] - corner[0], c[1] - corner[1], c[2] - corner[2], 0};
      r = std::max(r, std::sqrt(Sum3(e, e)));
    }
    const V dir{0.0f, 0.6f, 0.8f, 0.0f};
    V eye{};
    for (u32 l = 0; l < 3; ++l) eye[l] = (c[l] + camera_position[l]) - kMargin * dir[l];
    eye[3] = (c[3] * 0.0f + camera_position[3]) - kMargin * dir[3];
    const float texel = (kG * r) / static_cast<float>(kTexels);
    const V rows[3] = {{1, 0, 0, 0}, {0, 0.6f, 0.8f, 0}, {0, -0.8f, 0.6f, 0}};
    V out{};
    for (u32 k = 0; k < 3; ++k) {
      float s = Sum3(rows[k], eye);
      s = s - static_cast<float>(std::fmod(static_cast<double>(s), static_cast<double>(texel)));
      for (u32 l = 0; l < 4; ++l) out[l] = k == 0 ? s * rows[k][l] : out[l] + s * rows[k][l];
    }
    return {out, r};
  }
  u32 owner = 0, settings = 0, table = 0, camera = 0, volume = 0, matrix = 0;
  std::vector<float> slice;
  std::vector<double> planes;
};

TEST_F(OrthoSliceViewTest, SlicesStartAtTheCameraOrThePreviousEntry) {
  struct Case {
    u32 index;
    float near, far;
    V position;  // of the camera
  };
  const V at{100.3f, -20.7f, 5.1f, 1};
  const Case cases[] = {
      {0, 1.5f, 10.0f, at},
      {2, 40.0f, 100.0f, at},
      // Slices whose results change their bits when one step is left in
      // double: the slice axis, s2's products and sums, t, t x d, the centre,
      // the corner offsets, their squared lengths' sums, the square root, the
      // snap and the position's products and sums (the first two); the
      // camera-space centre and the products and sums of the eye's
      // coordinates on the basis rows, the eye itself (the last three).
      {1, 13.0190363f, 41.3489609f, {88.8178253f, 132.050583f, -374.031891f, 1}},
      {1, 45.6101952f, 49.0675621f, {396.726105f, -23.0341454f, -86.6104126f, 1}},
      {1, 1.22569776f, 88.6613235f, {9.43536854f, 222.629532f, 31.5395718f, 1}},
      {1, 44.64188f, 165.511719f, {-121.714142f, 323.918976f, 202.182541f, 1}},
      {1, 4.0728426f, 13.7354088f, {-41.5315666f, 23.2369099f, 326.844513f, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.index << " " << c.near << " " << c.far);
    if (c.index > 0) g.Write<float>(table + 4 * (c.index - 1), c.near);
    g.Write<float>(table + 4 * c.index, c.far);
    for (u32 l = 0; l < 4; ++l) g.Write<float>(camera + 240 + 48 + 4 * l, c.position[l]);
    env.Call(kFit, owner, camera, c.index, volume, matrix);
    EXPECT_EQ(slice, (std::vector<float>{c.near, c.far}));
    const auto [position, r] = Reference(c.near, c.far, c.position);
    EXPECT_EQ(planes, (std::vector<double>{kNear, r + kMargin, -r, r, r, -r}));
    EXPECT_EQ(Position(), position);
  }
}

TEST_F(OrthoSliceViewTest, SmallCameraMovesInsideOneGridCellKeepThePosition) {
  env.Call(kFit, owner, camera, 1u, volume, matrix);
  const V first = Position();
  const float texel = (kG * static_cast<float>(planes[3])) / static_cast<float>(kTexels);
  ASSERT_GT(texel, 0.01f);
  // Along the first basis row the eye's coordinate moves by a tenth of a cell.
  const float x = g.Read<float>(camera + 288);
  const float cell_start = x - std::fmod(x, texel);
  g.Write<float>(camera + 288, cell_start + 0.1f * texel);
  env.Call(kFit, owner, camera, 1u, volume, matrix);
  const V inside = Position();
  EXPECT_EQ(inside, first);
  g.Write<float>(camera + 288, cell_start + 1.5f * texel);
  env.Call(kFit, owner, camera, 1u, volume, matrix);
  EXPECT_NE(Position()[0], first[0]) << "a move past the cell moves the view";
}

TEST_F(OrthoSliceViewTest, AnIndexPastTheTableWritesNothing) {
  for (u32 i = 0; i < 16; ++i) g.Write<u32>(matrix + 4 * i, 0xEEEEEEEE);
  g.Write<u32>(volume, 0xEEEEEEEE);
  env.Call(kFit, owner, camera, 3u, volume, matrix);
  EXPECT_TRUE(slice.empty());
  EXPECT_EQ(g.Read<u32>(matrix + 48), 0xEEEEEEEEu);
  EXPECT_EQ(g.Read<u32>(volume), 0xEEEEEEEEu);
}

}  // namespace
}  // namespace corvale::guest::world
