// The constant matrix cache and the plane-set test of a few points.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/world/view_records.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::world {
namespace {

using guest::testing::FakeFunction;

inline constexpr u32 kCopyLazyConstantMatrix = 0x820E8318;
inline constexpr u32 kClassify = 0x820EBD78;
inline constexpr u32 kPlaneSetClassify = 0x820D9628;
inline constexpr u32 kRows[4] = {0x82004B30, 0x82004B40, 0x82004B50, 0x820032F0};

class ViewRecordsTest : public guest::testing::GuestTest {};

TEST_F(ViewRecordsTest, TheConstantMatrixIsReadFromTheTitleOnce) {
  for (u32 r = 0; r < 4; ++r) {
    for (u32 i = 0; i < 4; ++i) env.PutTitle<u32>(kRows[r] + 4 * i, 0x100 * r + i);
  }
  const u32 a = env.Alloc(64), b = env.Alloc(64);
  env.Call(kCopyLazyConstantMatrix, a);
  env.PutTitle<u32>(kRows[2], 0xBAD);  // a later change of the title rows is not seen
  env.Call(kCopyLazyConstantMatrix, b);
  for (u32 i = 0; i < 16; ++i) {
    EXPECT_EQ(g.Read<u32>(a + 4 * i), 0x100 * (i / 4) + i % 4) << i;
    EXPECT_EQ(g.Read<u32>(b + 4 * i), g.Read<u32>(a + 4 * i)) << i;
  }
}

class PlaneSetsTest : public ViewRecordsTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(0x82000A0C, 0.0f);  // the margin
    record = env.Alloc(16000);
    points = env.Alloc(16 * 8);
    matrix = env.Alloc(64);
    for (u32 i = 0; i < 4; ++i) g.Write<float>(matrix + 20 * i, 1.0f);  // identity
    g.Write<float>(matrix + 48, 10.0f);  // moved 10 along x
    plane = 0;
  }
  // A set of planes {normal, d}; returns its index.
  u32 AddSet(std::vector<std::array<float, 4>> planes, u32 first_override = ~0u) {
    const u32 index = g.Read<u32>(record + 15720);
    const u32 first = first_override != ~0u ? first_override : plane;
    g.Write<u32>(record + 15724 + 8 * index, static_cast<u32>(planes.size()));
    g.Write<u32>(record + 15724 + 8 * index + 4, first);
    for (const auto& p : planes) {
      if (first_override != ~0u) break;
      for (u32 l = 0; l < 4; ++l) g.Write<float>(record + 15856 + 16 * plane + 4 * l, p[l]);
      ++plane;
    }
    g.Write<u32>(record + 15720, index + 1);
    return index;
  }
  void Points(std::vector<std::array<float, 3>> ps) {
    for (u32 i = 0; i < ps.size(); ++i) {
      for (u32 l = 0; l < 3; ++l) g.Write<float>(points + 16 * i + 4 * l, ps[i][l]);
    }
  }
  u32 Classify(u32 n, u32 mask) { return env.Call<u32>(kClassify, record, points, n, matrix, mask); }
  u32 record = 0, points = 0, matrix = 0, plane = 0;
};

TEST_F(PlaneSetsTest, SetsThatSeeEveryPointInFrontLoseTheirBit) {
  Points({{0, 0, 0}, {1, 1, 1}});  // moved to x = 10 and 11
  AddSet({{1, 0, 0, 5}});                    // 0: both in front (x - 5 > 0)
  AddSet({{1, 0, 0, 10.5f}});                // 1: one each side: kept
  AddSet({{1, 0, 0, 5}, {0, 1, 0, -1}});     // 2: in front of both planes
  AddSet({{1, 0, 0, 10}});                   // 3: x = 10 lies on the plane (d = 0 is not > 0): kept
  struct Case {
    u32 mask, result;
  };
  const Case cases[] = {{0xF, 0xA}, {0x5, 0x0}, {0x2, 0x2}, {0x30, 0x30}, {0xFFFFFFF0, 0xFFFFFFF0}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(Classify(2, c.mask), c.result) << std::hex << c.mask;
}

TEST_F(PlaneSetsTest, AllBehindOrNoPlanesEndsTheTest) {
  Points({{0, 0, 0}});
  AddSet({{1, 0, 0, 5}});    // 0: in front
  AddSet({{-1, 0, 0, 5}});   // 1: behind (-10 - 5)
  AddSet({{1, 0, 0, 50}});   // 2: behind
  EXPECT_EQ(Classify(1, 0x7), 0x80000u);
  EXPECT_EQ(Classify(1, 0x5), 0x80000u);
  EXPECT_EQ(Classify(1, 0x1), 0x0u);
  AddSet({});                // 3: no planes
  EXPECT_EQ(Classify(1, 0x8), 0x80000u);
}

TEST_F(PlaneSetsTest, CountsTheRecordCannotHoldAreNotTrusted) {
  FakeFunction& classify = env.FakeAt(kPlaneSetClassify).Returns(0);
  Points({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
  EXPECT_EQ(Classify(1, 0), 0u) << "no sets: 0 whatever the mask";
  AddSet({{1, 0, 0, 0}});
  EXPECT_EQ(Classify(5, 0x1), 0x1u) << "five points are refused: the mask stays";
  EXPECT_TRUE(classify.calls().empty());
  EXPECT_EQ(Classify(4, 0x1), 0x0u);
  ASSERT_EQ(classify.calls().size(), 1u);
  EXPECT_EQ(classify.calls()[0].r[3], 4u);
  EXPECT_EQ(classify.calls()[0].r[2] % 16, 0u);

  // Sets past the plane pool keep their bits; a count above 16 is read as 16.
  AddSet({{}}, 143);  // 1: one plane, the pool's last: tested
  g.Write<u32>(record + 15724 + 8 + 0, 2);  // 1 now runs past the pool
  EXPECT_EQ(Classify(4, 0x2), 0x2u);
  g.Write<u32>(record + 15724 + 8 + 0, 1);
  EXPECT_EQ(Classify(4, 0x2), 0x0u);
  EXPECT_EQ(classify.calls().back().r[0], record + 15856 + 16 * 143);
  g.Write<u32>(record + 15720, 40);
  const size_t before = classify.calls().size();
  EXPECT_EQ(Classify(4, 0xFFFF0000), 0xFFFF0000u) << "sets 16 and up are not read";
  EXPECT_EQ(classify.calls().size(), before);
}

class UpdateMatricesTest : public ViewRecordsTest {
 protected:
  void SetUp() override {
    math::testing::PutMathTitleData(env);
    env.PutTitle<float>(0x82000A0C, 0.0f);
    env.PutTitle<float>(0x82000A10, 1.0f);
    env.PutTitle<float>(0x820019AC, 2.0f);
    env.PutTitle<float>(0x820019A4, -1.0f);
    env.PutTitle<float>(0x820023FC, 1e-4f);
    for (u32 l = 0; l < 4; ++l) env.PutTitle<u32>(kLaneMask + 4 * l, l < 3 ? 0xFFFFFFFF : 0);
    // The rigid inverse's transposing merges and its sign mask.
    for (u32 i = 0; i < 16; ++i) {
      const u8 high = static_cast<u8>(i % 4 + (i / 8) * 4 + (i / 4 % 2) * 16), low = static_cast<u8>(high + 8);
      for (const u32 at : {0x82001A20u, 0x82001A10u}) env.PutTitle<u8>(at + i, high);
      for (const u32 at : {0x82001A00u, 0x820019F0u}) env.PutTitle<u8>(at + i, low);
      env.PutTitle<u8>(0x82001780 + i, i % 4 == 0 && i < 12 ? 0x80 : 0);
    }
    view = env.Alloc(912);
    for (u32 i = 0; i < 4; ++i) {
      g.Write<float>(view + 240 + 20 * i, 1.0f);  // camera: identity, moved
      g.Write<float>(0x824BCDE0 + 20 * i, 1.0f);  // basis: identity
    }
    g.Write<float>(view + 240 + 48, 3.0f);
    g.Write<float>(view + 240 + 52, -2.0f);
  }
  void Plane(u32 row, float x, float y, float z, float d) {
    const float v[4] = {x, y, z, d};
    for (u32 l = 0; l < 4; ++l) g.Write<float>(view + 32 + 16 * row + 4 * l, v[l]);
  }
  float M(u32 at, u32 row, u32 column) const { return g.Read<float>(view + at + 16 * row + 4 * column); }
  static constexpr u32 kLaneMask = 0x820017C0;
  u32 view = 0;
};

TEST_F(UpdateMatricesTest, PerspectiveAndBoxVolumesGiveTheirProjections) {
  // A perspective volume: sides through the origin leaning 0.6/0.8 and 0.28/0.96.
  const float n = 0.5f, f = 300.0f;
  Plane(0, 0, 1, 0, n);
  Plane(1, 0, -1, 0, -f);
  Plane(2, 0.8f, 0.6f, 0, 0);
  Plane(3, -0.8f, 0.6f, 0, 0);
  Plane(4, 0, 0.28f, -0.96f, 0);
  Plane(5, 0, 0.28f, 0.96f, 0);
  g.Write<u32>(view, 0x104);
  env.Call(0x820EB438, view);
  EXPECT_EQ(g.Read<u32>(view), 0x100u) << "only the stale bit clears";
  const float l = -n * (0.6f / 0.8f), r = -n * (0.6f / -0.8f), t = -n * (0.28f / -0.96f), b = -n * (0.28f / 0.96f);
  EXPECT_EQ(M(304, 0, 0), (2.0f * n) / (r - l));
  EXPECT_EQ(M(304, 1, 1), (2.0f * n) / (t - b));
  EXPECT_EQ(M(304, 2, 0), (l + r) / (r - l));
  EXPECT_EQ(M(304, 2, 2), -(f / (f - n)));
  EXPECT_EQ(M(304, 2, 3), -1.0f);
  EXPECT_EQ(M(304, 3, 2), -(f / (f - n)) * n);
  EXPECT_EQ(M(304, 3, 3), 0.0f);
  // The view matrix undoes the camera's move; view-projection = view x projection.
  EXPECT_EQ(M(432, 3, 0), -3.0f);
  EXPECT_EQ(M(432, 3, 1), 2.0f);
  EXPECT_EQ(M(432, 3, 3), 1.0f);
  EXPECT_EQ(M(368, 3, 2), M(304, 3, 2)) << "the move is along y, which the identity basis leaves out of depth";
  EXPECT_EQ(M(368, 2, 3), -1.0f);

  // A box: the x sides face each other (dot -1).
  Plane(2, 1, 0, 0, -4);
  Plane(3, -1, 0, 0, -4);
  Plane(4, 0, 0, -1, -3);
  Plane(5, 0, 0, 1, -3);
  g.Write<u32>(view, 0x4);
  env.Call(0x820EB438, view);
  EXPECT_EQ(M(304, 0, 0), 2.0f / 8.0f);
  EXPECT_EQ(M(304, 1, 1), 2.0f / 6.0f);
  EXPECT_EQ(M(304, 2, 2), -1.0f / (f - n));
  EXPECT_EQ(M(304, 3, 2), n * (-1.0f / (f - n)));
  EXPECT_EQ(M(304, 3, 3), 1.0f);
  EXPECT_EQ(M(304, 2, 3), 0.0f);
}

// The derived matrices against the volume itself: with the renderer's basis
// taking local (x, y, z) to camera (x, z, -y) (depth along local y), every
// world-space corner of the volume must land on the clip cube's corner
// (x and y at -1 or 1, depth 0 at the near plane and 1 at the far one). The
// corners are solved from the planes in double arithmetic, independently of
// how the projection reads its edges.
TEST_F(UpdateMatricesTest, VolumeCornersLandOnTheClipCubeThroughARotatedCamera) {
  const double basis[4][4] = {{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}};
  for (u32 r = 0; r < 4; ++r) {
    for (u32 c = 0; c < 4; ++c) g.Write<float>(0x824BCDE0 + 16 * r + 4 * c, static_cast<float>(basis[r][c]));
  }
  // A rigid camera: turned 30 degrees about z and 20 about x, placed at (5, -7, 2.5).
  const double a = 30 * M_PI / 180, e = 20 * M_PI / 180;
  const double rz[3][3] = {{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}};
  const double rx[3][3] = {{1, 0, 0}, {0, std::cos(e), std::sin(e)}, {0, -std::sin(e), std::cos(e)}};
  double world[4][4] = {};
  for (u32 r = 0; r < 3; ++r) {
    for (u32 c = 0; c < 3; ++c) {
      for (u32 k = 0; k < 3; ++k) world[r][c] += rz[r][k] * rx[k][c];
    }
  }
  world[3][0] = 5, world[3][1] = -7, world[3][2] = 2.5, world[3][3] = 1;
  for (u32 r = 0; r < 4; ++r) {
    for (u32 c = 0; c < 4; ++c) {
      world[r][c] = static_cast<float>(world[r][c]);
      g.Write<float>(view + 240 + 16 * r + 4 * c, static_cast<float>(world[r][c]));
    }
  }
  using Planes = std::array<std::array<double, 4>, 6>;
  struct Case {
    const char* name;
    Planes planes;
  };
  const Case cases[] = {
      // Off-centre: the sides lean differently (left 0.8/0.6, right 0.96/0.28, top 0.6/0.8, bottom 0.96/0.28).
      {"perspective", {{{0, 1, 0, 0.25}, {0, -1, 0, -150}, {0.8, 0.6, 0, 0}, {-0.96, 0.28, 0, 0}, {0, 0.6, -0.8, 0},
                        {0, 0.28, 0.96, 0}}}},
      {"box", {{{0, 1, 0, 0.5}, {0, -1, 0, -40}, {1, 0, 0, -4}, {-1, 0, 0, -6}, {0, 0, -1, -3}, {0, 0, 1, -1.5}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (u32 row = 0; row < 6; ++row) {
      const auto& p = c.planes[row];
      Plane(row, static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]), static_cast<float>(p[3]));
    }
    g.Write<u32>(view, 0x4);
    env.Call(0x820EB438, view);
    EXPECT_EQ(g.Read<u32>(view), 0u);
    for (u32 corner = 0; corner < 8; ++corner) {
      const u32 depth = corner & 1, side = 2 + (corner >> 1 & 1), height = 4 + (corner >> 2 & 1);
      // The local corner where the three planes meet (n . p = d), by Cramer's rule.
      const auto& p0 = c.planes[depth];
      const auto& p1 = c.planes[side];
      const auto& p2 = c.planes[height];
      auto det = [](const std::array<double, 3>& u, const std::array<double, 3>& v, const std::array<double, 3>& w) {
        return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) + u[2] * (v[0] * w[1] - v[1] * w[0]);
      };
      const std::array<double, 3> r0{p0[0], p0[1], p0[2]}, r1{p1[0], p1[1], p1[2]}, r2{p2[0], p2[1], p2[2]};
      const double d = det(r0, r1, r2);
      std::array<double, 3> local{};
      for (u32 k = 0; k < 3; ++k) {
        std::array<double, 3> a0 = r0, a1 = r1, a2 = r2;
        a0[k] = p0[3], a1[k] = p1[3], a2[k] = p2[3];
        local[k] = det(a0, a1, a2) / d;
      }
      // Into world space by the camera, then through the view-projection at +368.
      std::array<double, 4> at{};
      for (u32 col = 0; col < 4; ++col) {
        at[col] = world[3][col];
        for (u32 k = 0; k < 3; ++k) at[col] += local[k] * world[k][col];
      }
      std::array<double, 4> clip{};
      for (u32 col = 0; col < 4; ++col) {
        for (u32 k = 0; k < 4; ++k) clip[col] += at[k] * M(368, k, col);
      }
      const double want[3] = {side == 2 ? -1.0 : 1.0, height == 4 ? 1.0 : -1.0, depth == 0 ? 0.0 : 1.0};
      for (u32 k = 0; k < 3; ++k) EXPECT_NEAR(clip[k] / clip[3], want[k], 2e-4) << "corner " << corner << " lane " << k;
    }
  }
}

// The host reference for the derived matrices: every product, quotient and
// sum is formed in double and rounded once to single, in the order the view
// builders and the matrix routines they call take them.
namespace reference {
float Mul(float a, float b) { return static_cast<float>(static_cast<double>(a) * b); }
float Div(float a, float b) { return static_cast<float>(static_cast<double>(a) / b); }
float Add(float a, float b) { return static_cast<float>(static_cast<double>(a) + b); }
float Sub(float a, float b) { return static_cast<float>(static_cast<double>(a) - b); }
using Matrix = std::array<std::array<float, 4>, 4>;

struct Constants {
  float k0, k1, k2, kneg;
  std::array<u32, 4> mask;
  Matrix basis;
};

// Near, far, left, right, top, bottom of six planes {x, y, z, d}: a box's
// from its distances, a perspective volume's sides at the near distance.
std::array<float, 6> Extents(const std::array<std::array<float, 4>, 6>& planes, bool box) {
  const float n = planes[0][3], f = -planes[1][3];
  if (box) return {n, f, planes[2][3], -planes[3][3], -planes[4][3], planes[5][3]};
  auto side = [&](u32 i, u32 across) { return Mul(-Div(planes[i][1], planes[i][across]), n); };
  return {n, f, side(2, 0), side(3, 0), side(4, 2), side(5, 2)};
}

Matrix Projection(const Constants& k, const std::array<float, 6>& e, bool box) {
  const auto [n, f, l, r, t, b] = e;
  Matrix m{};
  if (!box) {
    const float m22 = -Div(f, Sub(f, n));
    m[0][0] = Div(Mul(k.k2, n), Sub(r, l));
    m[1][1] = Div(Mul(k.k2, n), Sub(t, b));
    m[2][0] = Div(Add(l, r), Sub(r, l));
    m[2][1] = Div(Add(t, b), Sub(t, b));
    m[2][2] = m22;
    m[2][3] = k.kneg;
    m[3][2] = Mul(m22, n);
    return m;
  }
  const float m22 = Div(k.kneg, Sub(f, n));
  m[0][0] = Div(k.k2, Sub(r, l));
  m[1][1] = Div(k.k2, Sub(t, b));
  m[2][2] = m22;
  m[3][0] = -Div(Add(r, l), Sub(r, l));
  m[3][1] = -Div(Add(t, b), Sub(t, b));
  m[3][2] = Mul(n, m22);
  m[3][3] = k.k1;
  return m;
}

// The rigid inverse of the camera, carried into the basis as an affine
// product (the translation row adds the basis' last row after its first
// term), masked, with the fourth column (K0, K0, K0, K1).
Matrix View(const Constants& k, const Matrix& w) {
  Matrix a{};
  for (u32 r = 0; r < 3; ++r) {
    for (u32 c = 0; c < 3; ++c) a[r][c] = w[c][r];
    a[3][r] = -Add(Add(Mul(w[3][0], w[r][0]), Mul(w[3][1], w[r][1])), Mul(w[3][2], w[r][2]));
  }
  Matrix v{};
  for (u32 r = 0; r < 4; ++r) {
    for (u32 c = 0; c < 3; ++c) {
      float t = Mul(a[r][0], k.basis[0][c]);
      if (r == 3) t = Add(t, k.basis[3][c]);
      t = Add(Mul(a[r][1], k.basis[1][c]), t);
      t = Add(Mul(a[r][2], k.basis[2][c]), t);
      v[r][c] = std::bit_cast<float>(std::bit_cast<u32>(t) & k.mask[c]);
    }
    v[r][3] = r == 3 ? k.k1 : k.k0;
  }
  return v;
}

// a x b, each output element summed over k = 0..3 in order.
Matrix Product(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (u32 r = 0; r < 4; ++r) {
    for (u32 c = 0; c < 4; ++c) {
      float t = Mul(a[r][0], b[0][c]);
      for (u32 k = 1; k < 4; ++k) t = Add(Mul(a[r][k], b[k][c]), t);
      m[r][c] = t;
    }
  }
  return m;
}
}  // namespace reference

// Distinct title constants, a lane mask that keeps only the high half of
// lane 1, a basis with a scale and a move, and a turned camera: the three
// derived matrices must match the reference to the bit. The cases are chosen
// where a depth term formed as n f / (n - f) (or n / (n - f) for a box), or
// an unmasked view row, would give other bits.
TEST_F(UpdateMatricesTest, DerivedMatricesMatchAHostReferenceBitForBit) {
  const reference::Constants k{0.125f, 0.875f, 1.9f, -1.5f, {0xFFFFFFFF, 0xFFFF0000, 0xFFFFFFFF, 0},
                               {{{1.1f, 0, 0.2f, 0.4f}, {0, 0.3f, -0.9f, 0}, {0.05f, 1.3f, 0, 0}, {0.25f, -0.5f, 0.75f, 1}}}};
  env.PutTitle<float>(0x82000A0C, k.k0);
  env.PutTitle<float>(0x82000A10, k.k1);
  env.PutTitle<float>(0x820019AC, k.k2);
  env.PutTitle<float>(0x820019A4, k.kneg);  // also the box volumes' side product
  for (u32 l = 0; l < 4; ++l) env.PutTitle<u32>(kLaneMask + 4 * l, k.mask[l]);
  for (u32 r = 0; r < 4; ++r) {
    for (u32 c = 0; c < 4; ++c) g.Write<float>(0x824BCDE0 + 16 * r + 4 * c, k.basis[r][c]);
  }
  const float ca = 0.8660254f, sa = 0.5f, ce = 0.9396926f, se = 0.34202015f;  // 30 about z, then 20 about x
  const reference::Matrix world{{{ca, sa * ce, sa * se, 0}, {-sa, ca * ce, ca * se, 0}, {0, -se, ce, 0}, {5.3f, -7.1f, 2.7f, 1}}};
  for (u32 r = 0; r < 4; ++r) {
    for (u32 c = 0; c < 4; ++c) g.Write<float>(view + 240 + 16 * r + 4 * c, world[r][c]);
  }
  using Planes = std::array<std::array<float, 4>, 6>;
  struct Case {
    const char* name;
    bool box;
    Planes planes;
  };
  const Case cases[] = {
      {"perspective", false,
       {{{0, 1, 0, 0.1f}, {0, -1, 0, -977}, {0.8f, 0.6f, 0, 0}, {-0.96f, 0.28f, 0, 0}, {0, 0.6f, -0.8f, 0},
         {0, 0.28f, 0.96f, 0}}}},
      // Sides 2 and 3 whose normals' product is the title's box value.
      {"box", true, {{{0, 1, 0, 0.3f}, {0, -1, 0, -977}, {1.5f, 0, 0, -0.7f}, {-1, 0, 0, -1.1f}, {0, 0, -1, -0.9f},
                      {0, 0, 1, -0.45f}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (u32 row = 0; row < 6; ++row) Plane(row, c.planes[row][0], c.planes[row][1], c.planes[row][2], c.planes[row][3]);
    g.Write<u32>(view, 0x7F);
    env.Call(0x820EB438, view);
    EXPECT_EQ(g.Read<u32>(view), 0x7Bu);

    const std::array<float, 6> e = reference::Extents(c.planes, c.box);
    const reference::Matrix projection = reference::Projection(k, e, c.box);
    const reference::Matrix view_matrix = reference::View(k, world);
    const reference::Matrix clip = reference::Product(view_matrix, projection);
    for (u32 r = 0; r < 4; ++r) {
      for (u32 col = 0; col < 4; ++col) {
        EXPECT_EQ(std::bit_cast<u32>(M(304, r, col)), std::bit_cast<u32>(projection[r][col])) << "+304 " << r << col;
        EXPECT_EQ(std::bit_cast<u32>(M(432, r, col)), std::bit_cast<u32>(view_matrix[r][col])) << "+432 " << r << col;
        EXPECT_EQ(std::bit_cast<u32>(M(368, r, col)), std::bit_cast<u32>(clip[r][col])) << "+368 " << r << col;
      }
    }
    // The case tells the depth terms apart.
    const auto [n, f, l, r, t, b] = e;
    const float older = c.box ? reference::Div(n, reference::Sub(n, f))
                              : reference::Div(reference::Mul(n, f), reference::Sub(n, f));
    EXPECT_NE(std::bit_cast<u32>(older), std::bit_cast<u32>(projection[3][2]));
  }
  // The mask took bits off lane 1 of the view rows.
  const reference::Constants unmasked{k.k0, k.k1, k.k2, k.kneg, {~0u, ~0u, ~0u, ~0u}, k.basis};
  EXPECT_NE(reference::View(unmasked, world), reference::View(k, world));
}

TEST_F(UpdateMatricesTest, TheRectangleMappingUsesFusedOffsets) {
  // Identity source, matrix and rotation: the result is the mapping itself.
  env.PutTitle<float>(0x82000A08, 0.3f);  // KH
  env.PutTitle<float>(0x820019AC, 2.0f);  // KC
  for (u32 l = 0; l < 4; ++l) env.PutTitle<u32>(0x820017C0 + 4 * l, l < 3 ? 0xFFFFFFFF : 0);
  for (u32 at : {0x82004B30u, 0x82004B40u, 0x82004B50u, 0x820032F0u}) {
    for (u32 l = 0; l < 4; ++l) env.PutTitle<float>(at + 4 * l, (at - 0x82004B30 == 16 * l) || (at == 0x820032F0 && l == 3));
  }
  env.FakeAt(0x82261830).Does([](PPCContext& c, u8* b) {
    for (u32 i = 0; i < 3; ++i) {
      for (u32 l = 0; l < 4; ++l) Guest(c, b).Write<float>(c.r3.u32 + 16 * i + 4 * l, i == l ? 1.0f : 0.0f);
    }
  });
  FakeFunction& device = env.FakeAt(0x820ADB28).Does([](PPCContext& c, u8* b) {  // rebuilds its out matrix
    for (u32 i = 0; i < 16; ++i) Guest(c, b).Write<float>(c.r5.u32 + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
  });
  const u32 identity = env.Alloc(64), out = env.Alloc(64), e = env.Alloc(8), f = env.Alloc(8), rect = env.Alloc(8);
  for (u32 i = 0; i < 4; ++i) g.Write<float>(identity + 20 * i, 1.0f);
  struct Case {
    float ex, fx, ey, fy, gx, gy;
  };
  const Case cases[] = {{-39.5334854f, 99.8081055f, -20.6465073f, 87.1078186f, 3.0f, 7.0f},
                        {0, 640, 0, 480, 640, 480},
                        // F.y - E.y left in double changes both of y's entries.
                        {0, 640, -77.3588104f, 415.975952f, 640, 1.5f}};
  for (const Case& c : cases) {
    g.Write<float>(e, c.ex);
    g.Write<float>(e + 4, c.ey);
    g.Write<float>(f, c.fx);
    g.Write<float>(f + 4, c.fy);
    g.Write<float>(rect, c.gx);
    g.Write<float>(rect + 4, c.gy);
    env.Call(0x820ED990, 0u, out, identity, identity, 0x40800000u, e, f, rect);
    const float dx = c.fx - c.ex, dy = c.fy - c.ey;
    EXPECT_EQ(M(out - view, 0, 0), -dx / (c.gx * 2.0f));
    EXPECT_EQ(M(out - view, 1, 1), -dy / (c.gy * 2.0f));
    EXPECT_EQ(std::bit_cast<u32>(M(out - view, 3, 0)), std::bit_cast<u32>(qel::FusedMultiplyAdd(dx, 0.3f, c.ex) / c.gx));
    EXPECT_EQ(std::bit_cast<u32>(M(out - view, 3, 1)), std::bit_cast<u32>(qel::FusedMultiplyAdd(dy, 0.3f, c.ey) / c.gy));
  }
  volatile float product = (99.8081055f + 39.5334854f) * 0.3f;
  EXPECT_NE(qel::FusedMultiplyAdd(99.8081055f + 39.5334854f, 0.3f, -39.5334854f), product + -39.5334854f)
      << "the first case tells a fused offset from a separate one";
  ASSERT_EQ(device.calls().size(), std::size(cases));
  EXPECT_EQ(device.calls()[0].r[0], 0x40800000u);
  EXPECT_EQ(device.calls()[0].r[1], 1u);
}

}  // namespace
}  // namespace corvale::guest::world
