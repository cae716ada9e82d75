// The render side's leaf transform helpers against host references that
// round every product and every sum to single on its own (double arithmetic
// rounded once per step).
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/render/render_context.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render {
namespace {

// Runs guest routines at fixed addresses on buffers placed in guest memory and compares what they
// leave there, or return, with expected values. The fixture stores the title constants before each
// test, its Put overloads write vectors and matrices lane by lane, and ExpectBits reads the lanes
// back. The plane and matrix-parameter tests compute their expectations on the host with Mul and
// Sum, while the others write them out as literals. Buffers that a routine fills only in part are
// stamped with a byte pattern beforehand, so that the words it must leave alone can be checked
// afterwards.
constexpr u32 kTransformBounds = 0x820B3770;
constexpr u32 kMat33FromScale = 0x820B3BA8;
constexpr u32 kRowDotNear = 0x820B3720;
constexpr u32 kStoreMatrixParams = 0x820B4F38;
constexpr u32 kSetMatrixFromFloats = 0x820B4FF8;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using Vec = std::array<float, 4>;
using Mat = std::array<Vec, 4>;

// Comparing bit patterns tells -0 from 0 and lets a NaN equal itself; a float comparison would do
// the reverse on both counts.
u32 Bits(float f) { return std::bit_cast<u32>(f); }
// Two 24-bit significands multiply to at most 48 bits, which a double holds exactly, so the cast
// is the only rounding.
float Mul(float a, float b) { return static_cast<float>(double{a} * double{b}); }
// The double sum may itself round, but 53 bits are at least 2 x 24 + 2, enough for the second
// rounding to give the same single as one direct rounding.
float Sum(float a, float b) { return static_cast<float>(double{a} + double{b}); }

class TransformHelpersTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    for (u32 lane = 0; lane < 3; ++lane) {  // the x, y and z splat controls
      // Lane 1, i = 5 stores 4 + 5 % 4 = 5 at 0x820017F5: each control is one word's four byte
      // indices repeated four times.
      for (u32 i = 0; i < 16; ++i) env.PutTitle<u8>(0x820017E0 + 16 * lane + i, static_cast<u8>(4 * lane + i % 4));
    }
    for (u32 i = 0; i < 16; ++i) env.PutTitle<u8>(0x820017C0 + i, i < 12 ? 0xFF : 0x00);  // lanes x, y, z kept
    env.PutTitle<float>(0x820019A4, 0.0f);    // the box volume's row dot product
    env.PutTitle<float>(0x820023FC, 0.25f);   // and its tolerance
  }
  void Put(u32 at, const Vec& v) {
    for (u32 l = 0; l < 4; ++l) g.Write<float>(at + 4 * l, v[l]);
  }
  void Put(u32 at, const Mat& m) {
    for (u32 r = 0; r < 4; ++r) Put(at + 16 * r, m[r]);
  }
  Vec Read(u32 at) const {
    Vec v{};
    for (u32 l = 0; l < 4; ++l) v[l] = g.Read<float>(at + 4 * l);
    return v;
  }
  void ExpectBits(u32 at, const Vec& want) const {
    for (u32 l = 0; l < 4; ++l) EXPECT_EQ(g.Read<u32>(at + 4 * l), Bits(want[l])) << "lane " << l << " at " << at;
  }
};

// The plane n turned by rows 0-2 and moved by row 3, one rounding per step.
Vec TransformPlane(const Mat& m, const Vec& n) {
  Vec out{};
  // The order of the additions is part of the expectation, since single sums are not associative:
  // rows 0 and 1 first, then row 2. Lane 3 computed here is overwritten below and takes no part in
  // the distance.
  for (u32 l = 0; l < 4; ++l) out[l] = Sum(Sum(Mul(m[0][l], n[0]), Mul(m[1][l], n[1])), Mul(m[2][l], n[2]));
  // The move is measured along the normal already turned, so this must follow the loop. With the
  // rigid matrix, plane (1, 0, 0, -5) turns to (0, 1, 0), d = 10 x 0 - 20 x 1 + 5 x 0 = -20, and
  // the distance becomes -25.
  const float d = Sum(Mul(m[3][2], out[2]), Sum(Mul(m[3][1], out[1]), Mul(m[3][0], out[0])));
  out[3] = Sum(n[3], d);
  return out;
}

TEST_F(TransformHelpersTest, BoundsAreTurnedAndMovedPlaneByPlane) {
  const Mat identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  const Mat rigid{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, -20, 5, 1}}};
  // Values whose products and sums round differently when fused.
  const Mat uneven{{{1.1f, 0.3f, -2.7f, 0.5f}, {1e-3f, 3.3f, 0.7f, 0.25f}, {0.1f, -0.9f, 1.7f, 0.75f},
                    {123.456f, -7.89f, 0.013f, 1.0f}}};
  const std::array<Vec, 6> planes{{{1, 0, 0, -5},
                                   {-1, 0, 0, -5},
                                   {0.6f, 0.8f, 0, 2.5f},
                                   {0, 0.7071f, 0.7071f, -0.1f},
                                   {1.0f / 3, 2.0f / 3, 2.0f / 3, 100.0f},
                                   {0.2f, -0.4f, 0.894f, kNaN}}};
  const u32 in = env.Alloc(96), out = env.Alloc(96), matrix = env.Alloc(64);
  bool fused_differs = false;
  for (const Mat* m : {&identity, &rigid, &uneven}) {
    Put(matrix, *m);
    for (u32 i = 0; i < 6; ++i) Put(in + 16 * i, planes[i]);
    for (bool in_place : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "matrix " << (*m)[0][0] << " in place " << in_place);
      // In place, the routine writes over the planes it is still reading. The reference comes from
      // the host copy, and the guest planes are put back after each run so that the next one
      // starts from the same input.
      const u32 dest = in_place ? in : out;
      env.Call(kTransformBounds, dest, in, matrix);
      for (u32 i = 0; i < 6; ++i) {
        const Vec want = TransformPlane(*m, planes[i]);
        ExpectBits(dest + 16 * i, want);
        // Lane 0 worked out again with fused steps. At least one case must give other bits than
        // the reference, or a routine using fused arithmetic would pass unnoticed.
        const float fused = qel::FusedMultiplyAdd((*m)[2][0], planes[i][2], qel::FusedMultiplyAdd((*m)[1][0], planes[i][1], (*m)[0][0] * planes[i][0]));
        fused_differs |= Bits(fused) != Bits(want[0]) && !std::isnan(want[0]);
      }
      for (u32 i = 0; i < 6; ++i) Put(in + 16 * i, planes[i]);
    }
  }
  EXPECT_TRUE(fused_differs) << "the cases tell separate roundings from fused ones";
  // The identity keeps every plane, distance included.
  Put(matrix, identity);
  env.Call(kTransformBounds, out, in, matrix);
  // Stops at five: the sixth plane, whose distance is NaN, is left out of this check.
  for (u32 i = 0; i < 5; ++i) ExpectBits(out + 16 * i, planes[i]);
}

TEST_F(TransformHelpersTest, RowDotNearHoldsUpToTheToleranceAndForNaN) {
  struct Case {
    Vec row2, row3;
    u32 want;
  };
  // The dot product takes lanes x, y and z only: with the 9s of the first case counted it would be
  // 81 instead of 0. The fourth case gives -1, whose size exceeds 0.25, so the comparison is on
  // the magnitude.
  const Case cases[] = {
      {{1, 0, 0, 9}, {0, 0, 1, 9}, 1},         // perpendicular normals: the box volume
      {{1, 0, 0, 0}, {0.25f, 5, 5, 0}, 1},     // the distance equals the tolerance
      {{1, 0, 0, 0}, {0.2500001f, 0, 0, 0}, 0},
      {{1, 0, 0, 0}, {-1, 0, 0, 0}, 0},        // opposite normals: a perspective volume
      {{kNaN, 0, 0, 0}, {1, 0, 0, 0}, 1},      // NaN is not further than the tolerance
  };
  const u32 m = env.Alloc(64);
  for (const Case& c : cases) {
    Put(m + 32, c.row2);
    Put(m + 48, c.row3);
    EXPECT_EQ(env.Call<u32>(kRowDotNear, m), c.want) << c.row3[0];
  }
}

TEST_F(TransformHelpersTest, MatrixParamsHoldTheScaledAndTheAffineRows) {
  const Mat m{{{1.5f, -2, 3.3f, 7}, {0.1f, 0.2f, 0.3f, 8}, {-4, 5, 6.6f, 9}, {11, 12, 13, 14}}};
  struct Case {
    Vec scale;
  };
  const Case cases[] = {{{1, 1, 1, 0}}, {{0.3f, 0, 2.7f, 0}}, {{-1.1f, 3.9f, 1e-3f, 0}}};
  const u32 context = env.Alloc(20000), matrix = env.Alloc(64), scale = env.Alloc(16);
  Put(matrix, m);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale[0]);
    // Two blocks of 64 bytes lie back to back, 18352 to 18415 and 18416 to 18479. The stamp also
    // covers 16 bytes on either side, where the check after the call looks for stray writes.
    for (u32 at = 18336; at < 18496; at += 4) g.Write<u32>(context + at, 0xA5A5A5A5);
    Put(scale, c.scale);
    env.Call(kStoreMatrixParams, context, matrix, scale);
    for (u32 r = 0; r < 4; ++r) {
      Vec scaled = m[r];
      if (r < 3) {
        // Each of the first three rows is multiplied by its own scale in all four lanes, the
        // fourth row by nothing. The second block repeats the products but has 0, 0, 0, 1 down its
        // last lane.
        for (float& lane : scaled) lane = Mul(lane, c.scale[r]);
      }
      ExpectBits(context + 18416 + 16 * r, scaled);
      ExpectBits(context + 18352 + 16 * r, {scaled[0], scaled[1], scaled[2], r < 3 ? 0.0f : 1.0f});
    }
    for (u32 at : {18336u, 18348u, 18480u, 18492u}) EXPECT_EQ(g.Read<u32>(context + at), 0xA5A5A5A5u) << at;
  }
}

TEST_F(TransformHelpersTest, FloatRowsAndScaleRowsTakeTheirLanes) {
  const u32 context = env.Alloc(20000);
  for (u32 at = 18464; at < 18576; at += 4) g.Write<u32>(context + at, 0x5A5A5A5A);
  env.Call(kSetMatrixFromFloats, context, 1.0f, 2.0f, 3.0f, 4.0f);
  ExpectBits(context + 18480, {1, 1, 1, 1});
  // The second float reaches only two lanes, unlike the third and fourth, which fill three.
  ExpectBits(context + 18496, {2, 2, 1, 1});
  ExpectBits(context + 18512, {3, 3, 3, 1});
  ExpectBits(context + 18528, {4, 4, 4, 1});
  for (u32 at : {18476u, 18544u, 18556u}) EXPECT_EQ(g.Read<u32>(context + at), 0x5A5A5A5Au) << at;

  const u32 out = env.Alloc(64), scale = env.Alloc(16);
  for (u32 at = 48; at < 64; at += 4) g.Write<u32>(out + at, 0x5A5A5A5A);
  Put(scale, Vec{2.5f, -3, 0.5f, 7});
  env.Call(kMat33FromScale, out, scale);
  ExpectBits(out, {2.5f, -0.0f, 0, 0});  // -3 x 0 keeps its sign
  ExpectBits(out + 16, {0, -3, 0, 0});
  ExpectBits(out + 32, {0, -0.0f, 0.5f, 0});
  EXPECT_EQ(g.Read<u32>(out + 48), 0x5A5A5A5Au) << "row 3 is not written";
}

TEST_F(TransformHelpersTest, ViewSlotResetKeepsTheBytesAfterEachFlag) {
  const u32 block = env.Alloc(192);
  for (u32 at = 0; at < 192; ++at) g.Write<u8>(block + at, 0xEE);
  env.Call(0x820B6110u, block);
  for (u32 at = 0; at < 32; at += 4) EXPECT_EQ(g.Read<u32>(block + at), 0u) << at;
  for (u32 k = 0; k < 8; ++k) {
    const u32 slot = block + 32 + 20 * k;
    // Only the byte at the slot's start is cleared; the three after it still show the 0xEE fill.
    // Eight slots of 20 bytes from +32 end exactly at 192.
    EXPECT_EQ(g.Read<u32>(slot), 0x00EEEEEEu) << k;
    EXPECT_EQ(g.Read<float>(slot + 4), 1.0f);
    EXPECT_EQ(g.Read<float>(slot + 8), 0.0f);
    EXPECT_EQ(g.Read<u32>(slot + 12) | g.Read<u32>(slot + 16), 0u);
  }
}

TEST_F(TransformHelpersTest, PointsClassifyAgainstAPlaneSet) {
  // Planes x > 1 and y > 1 (normal, distance); eps 0.5.
  const u32 planes = env.Alloc(32), points = env.Alloc(64);
  Put(planes, Vec{1, 0, 0, 1});
  Put(planes + 16, Vec{0, 1, 0, 1});
  struct Case {
    const char* name;
    s32 plane_count;
    std::vector<Vec> points;
    u32 want;
  };
  // Distances are compared strictly with eps: 1.5 - 1 = 0.5 counts as neither side, while 1.6 - 1
  // clears it. An empty plane or point set answers 0x80000, the same value as all points below.
  const Case cases[] = {
      {"no planes", 0, {{9, 9, 0, 0}}, 0x80000},
      {"negative plane count", -1, {{9, 9, 0, 0}}, 0x80000},
      {"no points", 2, {}, 0x80000},
      {"all clearly below", 2, {{0, 0, 0, 0}, {0.4f, -3, 0, 0}}, 0x80000},
      {"all clearly above", 2, {{2, 2, 0, 0}, {5, 1.6f, 0, 0}}, 0},
      {"at eps: neither", 2, {{1.5f, 1.5f, 0, 0}}, 0x100000},
      {"straddling", 1, {{0, 0, 0, 0}, {3, 0, 0, 0}}, 0x100000},
      {"a NaN point is never above", 1, {{kNaN, 0, 0, 0}}, 0x80000},
  };
  for (const Case& c : cases) {
    for (u32 i = 0; i < c.points.size(); ++i) Put(points + 16 * i, c.points[i]);
    EXPECT_EQ(env.Call<u32>(0x820D9628u, planes, static_cast<u32>(c.plane_count), points,
                            static_cast<u32>(c.points.size()), 0.5f),
              c.want)
        << c.name;
  }
}

}  // namespace
}  // namespace corvale::guest::render
