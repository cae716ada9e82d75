/*
 * Tests the clear, depth-bias and cube-face routines and the builders of projection and view
 * matrices, mostly down to the exact bits. The constants these routines load from title memory are
 * replaced with unusual values, so that a result shows which constant was used. Clears are checked
 * through the graphics call log, the others through guest memory. The matrix tests also fake the
 * helper routines, which lets a test supply the extents or intermediate matrices and then compare
 * the outcome with arithmetic done on the host.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "guest/console/graphics_library.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/clear.h"
#include "guest/platform/device_state.h"
#include "guest/platform/frame_end.h"
#include "guest/platform/presets.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::platform {
namespace {

namespace gfx = console::gfx;
using Calls = std::vector<gfx::GraphicsCall>;

class ClearTest : public testing::GuestTest {
 protected:
  // The planted values differ from what the constants' names suggest, for example 0.125 for zero
  // and 0.875 for one. A routine that used a literal 0 or 1 in place of the title constant would
  // produce other bits and fail.
  void SetUp() override {
    gfx::ClearCallLog();
    g.Write<u32>(guest::core::title::kGraphicsDevice, kDevice);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.125f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 0.875f);
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, -1.5f);
    env.PutTitle<float>(guest::core::title::kDepthBias1, 3.0f);
    env.PutTitle<float>(guest::core::title::kDepthBias2, 7.0f);
  }
  static u32 Bits(float f) { return std::bit_cast<u32>(f); }

  static constexpr u32 kDevice = 0x40100000;
  static constexpr u32 kContext = 0x40200000;
};

// The depth sent is K1 - depth, held between K0 = 0.125 and K1 = 0.875: 0.5 gives 0.375, -1 gives
// 1.875 and is cut to 0.875, and NaN ends at K0. The three flag arguments add 0x0F, 0x10 and 0x60,
// so all of them together make 0x7F. The stencil keeps its low byte, 0x1A5 becoming 0xA5.
TEST_F(ClearTest, FlagsDepthClampRectangleAndStencil) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    u32 r4, r5, r6;
    float depth;
    u32 flags;
    float cleared;
  };
  const Case cases[] = {
      {0, 0, 0, 0.5f, 0x00, 0.375f},       // between the bounds: K1 - depth
      {1, 0, 0, -1.0f, 0x0F, 0.875f},      // above K1
      {0, 1, 0, 0.75f, 0x10, 0.125f},      // exactly K0
      {0, 0, 1, 0.8f, 0x60, 0.125f},       // below K0
      {1, 1, 1, nan, 0x7F, 0.125f},        // NaN
      {0x100, 0x200, 0x300, 0.5f, 0x00, 0.375f},  // only the low bytes count
  };
  for (const Case& c : cases) {
    gfx::ClearCallLog();
    g.Call(guest::platform::routine::ClearRenderTargets, kContext, c.r4, c.r5, c.r6, 0xFF00FF00u, c.depth, 0x1A5u, 0u);
    EXPECT_EQ(gfx::CallLog(),
              (Calls{{"GfxClear", {kDevice, 0, c.flags, 0xFF00FF00u, Bits(c.cleared), 0xA5, 0}}}))
        << c.depth;
  }

  constexpr u32 kRect = 0x40300000;
  const u32 rect[] = {10, 20, 30, 40};
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(kRect + 4 * i, rect[i]);
  gfx::ClearCallLog();
  g.Call(guest::platform::routine::ClearRenderTargets, kContext, 1u, 0u, 0u, 0u, 0.5f, 0u, kRect);
  // The rectangle goes in as x, y, width, height and is sent as edges: 10 + 30 = 40 and 20 + 40 =
  // 60. The rectangle count is 1 here and 0 when the address is null.
  EXPECT_EQ(gfx::CallLog(), (Calls{{"GfxClear", {kDevice, 1, 0x0F, 0, Bits(0.375f), 0, 0, 10, 20, 40, 60}}}));
}

// Each choice is run both ways on the same context, so the second call has to undo the first: the
// enable byte returns to 0 and the b pair to the zero constant. When the bias is on, the enable
// byte holds the argument itself, 5 and not merely 1.
TEST_F(ClearTest, DepthBiasSelection) {
  constexpr u32 kObject = 0x40300000, kRecord = 0x40300400;
  const auto pair = [&](u32 at) { return std::vector<u32>{g.Read<u32>(at), g.Read<u32>(at + 4)}; };
  const std::vector<u32> zeros{Bits(0.125f), Bits(0.125f)}, chosen{Bits(3.0f), Bits(7.0f)};

  // A follows the pointer at offset 240 and looks at byte 104 of the record: 0 selects the bias
  // and 1 turns it off.
  g.Write<u32>(kObject + 240, kRecord);
  g.Write<u8>(kRecord + 104, 0);
  g.Call(guest::platform::routine::SelectDepthBiasA, kObject, kContext, 5u);
  EXPECT_EQ(g.Read<u8>(kContext + offsetof(render::RenderContext, depth_bias_enable)), 5u);
  EXPECT_EQ(pair(kContext + offsetof(render::RenderContext, depth_bias_a)), zeros);
  EXPECT_EQ(pair(kContext + offsetof(render::RenderContext, depth_bias_b)), chosen);
  g.Write<u8>(kRecord + 104, 1);
  g.Call(guest::platform::routine::SelectDepthBiasA, kObject, kContext, 5u);
  EXPECT_EQ(g.Read<u8>(kContext + offsetof(render::RenderContext, depth_bias_enable)), 0u);
  EXPECT_EQ(pair(kContext + offsetof(render::RenderContext, depth_bias_b)), zeros);

  // For B the word at offset 240 is varied itself. The two values differ only in bit 0, which is
  // enough to switch the bias from on to off.
  g.Write<u32>(kObject + 240, 0xFFFFFF90);
  g.Call(guest::platform::routine::SelectDepthBiasB, kObject, kContext, 1u);
  EXPECT_EQ(g.Read<u8>(kContext + offsetof(render::RenderContext, depth_bias_enable)), 1u);
  EXPECT_EQ(pair(kContext + offsetof(render::RenderContext, depth_bias_b)), chosen);
  g.Write<u32>(kObject + 240, 0xFFFFFF91);
  g.Call(guest::platform::routine::SelectDepthBiasB, kObject, kContext, 1u);
  EXPECT_EQ(g.Read<u8>(kContext + offsetof(render::RenderContext, depth_bias_enable)), 0u);
  EXPECT_EQ(pair(kContext + offsetof(render::RenderContext, depth_bias_b)), zeros);
}

// Each face yields three axis rows, 16 bytes apart, and a separate offset row. A face number of 6
// is past the last face and must leave both outputs untouched, which the 0xDEADBEEF fill makes
// visible.
TEST_F(ClearTest, CubeFaceBases) {
  constexpr u32 kRows = 0x40300000, kOffset = 0x40300100;
  const u32 k0 = Bits(0.125f), k1 = Bits(0.875f), kn = Bits(-1.5f);
  // The offset is the one constant divided by the size argument, 0.875 / 48, rounded to single.
  // Its negative is that quotient with the sign flipped, not the minus-one constant over 48, which
  // would be -1.5 / 48.
  const u32 e = Bits(static_cast<float>(0.875 / 48)), ne = Bits(-static_cast<float>(0.875 / 48));
  const u32 expected[6][4][3] = {
      {{k0, k0, kn}, {k1, k0, k0}, {k0, k1, k0}, {k0, ne, ne}}, {{k0, k0, k1}, {kn, k0, k0}, {k0, k1, k0}, {k0, ne, e}},
      {{k1, k0, k0}, {k0, k1, k0}, {k0, k0, kn}, {e, k0, e}},   {{k1, k0, k0}, {k0, kn, k0}, {k0, k0, k1}, {e, k0, ne}},
      {{k1, k0, k0}, {k0, k0, k1}, {k0, k1, k0}, {e, ne, k0}},  {{kn, k0, k0}, {k0, k0, kn}, {k0, k1, k0}, {ne, ne, k0}},
  };
  for (u32 face = 0; face < 7; ++face) {
    for (u32 i = 0; i < 64; i += 4) g.Write<u32>(kRows + i, 0xDEADBEEF);
    for (u32 i = 0; i < 16; i += 4) g.Write<u32>(kOffset + i, 0xDEADBEEF);
    g.Call(guest::platform::routine::CubeFaceBasis, face, kRows, kOffset, 48u);
    for (u32 row = 0; row < 4; ++row) {
      const u32 at = row < 3 ? kRows + 16 * row : kOffset;
      for (u32 lane = 0; lane < 3; ++lane) {
        EXPECT_EQ(g.Read<u32>(at + 4 * lane), face < 6 ? expected[face][row][lane] : 0xDEADBEEF)
            << face << " " << row << " " << lane;
      }
      EXPECT_EQ(g.Read<u32>(at + 12), 0xDEADBEEF) << "the fourth lane is not written";
    }
  }
}

// The projection and view builders over fakes of the matrix routines they
// call: the row test and the extents kernels answer what a case asks.
class ViewBuildersTest : public ClearTest {
 protected:
  // The field order is the order in which the extents kernels receive their output pointers, r4 to
  // r9, so the brace lists in the tests depend on it.
  struct Extents {
    float n, f, l, r, t, b;
  };
  static constexpr u32 kView = 0x40300000, kOut = 0x40300100;
  static constexpr float kK2 = 1.9f, kKneg = -1.0f, kK1 = 0.875f;

  // The base setup has to run first: it plants -1.5 as the minus-one constant, and this one then
  // replaces it with -1.0. Run the other way round, the expected matrices built from kKneg would
  // not match.
  void SetUp() override {
    ClearTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatTwo, kK2);
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, kKneg);
    env.PutTitle<float>(guest::core::title::kFloatOne, kK1);
  }
  // Runs BuildProjection over a view whose row test answers `ortho`; the
  // kernel of that kind writes the extents, the other must not be called.
  std::vector<u32> Project(bool ortho, const Extents& e) {
    // The extents are captured by value, so the fake does not depend on the caller's object, which
    // may be a temporary. It stores the six numbers through the pointers the builder passed.
    auto writes = [e](PPCContext& ctx, u8* base) {
      Guest g(ctx, base);
      const u64 outs[6] = {ctx.r4.u64, ctx.r5.u64, ctx.r6.u64, ctx.r7.u64, ctx.r8.u64, ctx.r9.u64};
      const float values[6] = {e.n, e.f, e.l, e.r, e.t, e.b};
      for (u32 i = 0; i < 6; ++i) g.Write<float>(static_cast<u32>(outs[i]), values[i]);
    };
    // Both answers are nonzero and differ in the low byte only. A builder that tested the whole
    // register would take the orthographic path both times and fail the call counts below.
    auto& test = env.FakeAt(AddressOf(guest::render::routine::Mat44RowDotNear)).Returns(ortho ? 0x101 : 0x100);
    auto& perspective = env.FakeAt(AddressOf(guest::math::routine::FrustumExtentsPerspective)).Does(writes);
    auto& orthographic = env.FakeAt(AddressOf(guest::math::routine::FrustumExtentsOrtho)).Does(writes);
    // The old contents are junk, so an element that should be 0 but is never written shows up in
    // the comparison of all sixteen words.
    for (u32 i = 0; i < 64; i += 4) g.Write<u32>(kOut + i, 0xDEADBEEF);
    BuildProjection(g, kView, kOut);
    // Project is run several times in one test, so a count of 1 relies on each FakeAt starting
    // with an empty call list.
    EXPECT_EQ(test.calls().size(), 1u);
    EXPECT_EQ(test.calls()[0].r[0], kView);
    EXPECT_EQ((ortho ? orthographic : perspective).calls().size(), 1u);
    EXPECT_EQ((ortho ? perspective : orthographic).calls().size(), 0u);
    std::vector<u32> m(16);
    for (u32 i = 0; i < 16; ++i) m[i] = g.Read<u32>(kOut + 4 * i);
    return m;
  }
};

// The host reference: each operation in double, rounded once to single.
float Div(float a, float b) { return static_cast<float>(static_cast<double>(a) / b); }
float Mul(float a, float b) { return static_cast<float>(static_cast<double>(a) * b); }
float Sub(float a, float b) { return static_cast<float>(static_cast<double>(a) - b); }
float Add(float a, float b) { return static_cast<float>(static_cast<double>(a) + b); }
u32 B(float f) { return std::bit_cast<u32>(f); }

TEST_F(ViewBuildersTest, PerspectiveProjectionBitForBit) {
  struct Case {
    const char* what;
    Extents e;
  };
  const Case cases[] = {
      {"the description's frustum", {1.0f, 100.0f, -1.0f, 1.0f, 1.0f, -1.0f}},
      {"off-centre, inexact quotients", {0.1f, 977.0f, -0.7f, 1.1f, 0.9f, -0.45f}},
      {"near plane far from one", {7.77f, 3333.3f, -2.9f, 3.1f, 1.7f, -2.3f}},
  };
  for (const Case& c : cases) {
    const Extents& e = c.e;
    const std::vector<u32> m = Project(false, e);
    // The order of rounding matters: f - n is rounded, then the quotient, and element 14 is later
    // made from this rounded value. For n = 1 and f = 100 it is -100/99.
    const float m22 = -Div(e.f, Sub(e.f, e.n));
    std::vector<u32> want(16, 0);
    want[0] = B(Div(Mul(kK2, e.n), Sub(e.r, e.l)));
    want[5] = B(Div(Mul(kK2, e.n), Sub(e.t, e.b)));
    want[8] = B(Div(Add(e.l, e.r), Sub(e.r, e.l)));
    want[9] = B(Div(Add(e.t, e.b), Sub(e.t, e.b)));
    want[10] = B(m22);
    want[11] = B(kKneg);
    want[14] = B(Mul(m22, e.n));
    EXPECT_EQ(m, want) << c.what;
  }
  // The description's example: m00 = m11 = K2 / 2, m22 = m32 = -100/99.
  const std::vector<u32> m = Project(false, cases[0].e);
  EXPECT_EQ(m[0], B(Div(kK2, 2.0f)));
  EXPECT_EQ(m[5], B(Div(kK2, 2.0f)));
  // The comparison is on bits: -0 would equal 0 as a float but has the bits 0x80000000 and would
  // fail.
  EXPECT_EQ(m[8], 0u) << "a symmetric frustum has m20 = +0";
  EXPECT_EQ(m[10], B(-100.0f / 99.0f));
  EXPECT_EQ(m[14], B(-100.0f / 99.0f));
  // The second case tells the roundings apart: m32 is m22 x n, not
  // n f / (n - f); m00 is (K2 n) / (r - l), not K2 (n / (r - l)).
  const Extents& e = cases[1].e;
  const std::vector<u32> second = Project(false, e);
  // These two check the test data: if the other order of operations gave the same bits for this
  // frustum, the match above would not tell the two formulas apart.
  EXPECT_NE(second[14], B(Div(Mul(e.n, e.f), Sub(e.n, e.f))));
  EXPECT_NE(second[0], B(Mul(kK2, Div(e.n, Sub(e.r, e.l)))));
}

TEST_F(ViewBuildersTest, OrthographicProjectionBitForBit) {
  const Extents cases[] = {{1.0f, 100.0f, -5.0f, 5.0f, 4.0f, -4.0f}, {0.3f, 977.0f, -0.7f, 1.1f, 0.9f, -0.45f}};
  for (const Extents& e : cases) {
    const std::vector<u32> m = Project(true, e);
    const float m22 = Div(kKneg, Sub(e.f, e.n));
    std::vector<u32> want(16, 0);
    want[0] = B(Div(kK2, Sub(e.r, e.l)));
    want[5] = B(Div(kK2, Sub(e.t, e.b)));
    want[10] = B(m22);
    // The quotient is negated after the division, so a symmetric range gives -0: for -5..5 the sum
    // is +0, +0 / 10 is +0, and its negative has the sign bit set. The perspective matrix has no
    // such negation and expects +0.
    want[12] = B(-Div(Add(e.r, e.l), Sub(e.r, e.l)));
    want[13] = B(-Div(Add(e.t, e.b), Sub(e.t, e.b)));
    want[14] = B(Mul(e.n, m22));
    want[15] = B(kK1);
    EXPECT_EQ(m, want) << e.n;
  }
  // A zero-width frustum divides by zero as IEEE does.
  const std::vector<u32> m = Project(true, {1.0f, 1.0f, 0.0f, 0.0f, 3.0f, 3.0f});
  EXPECT_EQ(m[0], B(std::numeric_limits<float>::infinity()));
  // 0 / 0 is NaN, which has many bit patterns, so its class is tested here and not its bits.
  EXPECT_TRUE(std::isnan(std::bit_cast<float>(m[12])));
  EXPECT_EQ(m[10], B(-std::numeric_limits<float>::infinity()));
}

TEST_F(ViewBuildersTest, ViewMatrixMasksTheCarriedRowsAndMultiplies) {
  constexpr u32 kSource = 0x40310000, kOther = 0x40310100, kScratch = 0x40310200;
  // The lane mask keeps lanes 0 and 2 whole and the high half of lane 1.
  const u32 mask[4] = {0xFFFFFFFF, 0xFFFF0000, 0xFFFFFFFF, 0x00000000};
  for (u32 i = 0; i < 4; ++i) env.PutTitle<u32>(guest::core::title::kLaneMask + 4 * i, mask[i]);
  // The builder picks the address of the intermediate matrix itself. The first fake records it
  // from r3, so that the next call can be shown to read the same matrix.
  u32 inverse = 0;
  auto& rigid = env.FakeAt(AddressOf(guest::render::routine::VmxMaskedPermute)).Does([&](PPCContext& ctx, u8* base) {
    Guest guest(ctx, base);
    inverse = static_cast<u32>(ctx.r3.u64);
    for (u32 i = 0; i < 16; ++i) guest.Write<u32>(inverse + 4 * i, 0x1000 + i);
  });
  auto& carry = env.FakeAt(AddressOf(guest::math::routine::Mat44MultiplyAffine)).Does([&](PPCContext& ctx, u8* base) {
    Guest guest(ctx, base);
    // Reading the marker while the call is running proves the order: the inverse must already be
    // there when the second routine starts. Comparing recorded addresses afterwards would not show
    // that.
    EXPECT_EQ(guest.Read<u32>(static_cast<u32>(ctx.r4.u64)), 0x1000u) << "carries the rigid inverse";
    for (u32 i = 0; i < 16; ++i) guest.Write<u32>(static_cast<u32>(ctx.r3.u64) + 4 * i, 0x12345678u * (i + 1));
  });
  auto& multiply = env.FakeAt(AddressOf(guest::math::routine::Mat44Multiply));
  BuildViewMatrix(g, kSource, kOther, kOut, kScratch);

  ASSERT_EQ(rigid.calls().size(), 1u);
  EXPECT_EQ(rigid.calls()[0].r[1], kSource);
  ASSERT_EQ(carry.calls().size(), 1u);
  EXPECT_EQ(carry.calls()[0].r[1], inverse);
  EXPECT_EQ(carry.calls()[0].r[2], guest::platform::title::kViewBasis);
  for (u32 row = 0; row < 4; ++row) {
    for (u32 lane = 0; lane < 3; ++lane) {
      const u32 i = 4 * row + lane;
      // The products differ from word to word, so a swapped row or lane is noticed; from word 14
      // on they wrap in 32 bits, equally on both sides. In row 0, lane 1 holds 0x2468ACF0 and the
      // mask leaves 0x24680000.
      EXPECT_EQ(g.Read<u32>(kScratch + 4 * i), (0x12345678u * (i + 1)) & mask[lane]) << row << " " << lane;
    }
    // Lane 3 is masked to nothing and then filled from the constants: 0.125 in the first three
    // rows and 0.875 in the last.
    EXPECT_EQ(g.Read<u32>(kScratch + 16 * row + 12), row == 3 ? B(kK1) : B(0.125f)) << "fourth column, row " << row;
  }
  ASSERT_EQ(multiply.calls().size(), 1u);
  EXPECT_EQ(multiply.calls()[0].r[0], kOut);
  EXPECT_EQ(multiply.calls()[0].r[1], kScratch);
  EXPECT_EQ(multiply.calls()[0].r[2], kOther);
}

}  // namespace
}  // namespace corvale::guest::platform
