#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <vector>

#include "guest/console/graphics_library.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/clear.h"
#include "guest/platform/device_state.h"
#include "guest/platform/frame_end.h"

namespace corvale::guest::platform {
namespace {

namespace gfx = console::gfx;
using Calls = std::vector<gfx::GraphicsCall>;

class ClearTest : public testing::GuestTest {
 protected:
  void SetUp() override {
    gfx::ClearCallLog();
    g.Write<u32>(globals::kGraphicsDevice, kDevice);
    env.PutTitle<float>(title::kK0, 0.125f);
    env.PutTitle<float>(title::kK1, 0.875f);
    env.PutTitle<float>(title::kKneg, -1.5f);
    env.PutTitle<float>(title::kDepthBias1, 3.0f);
    env.PutTitle<float>(title::kDepthBias2, 7.0f);
  }
  static u32 Bits(float f) { return std::bit_cast<u32>(f); }

  static constexpr u32 kDevice = 0x40100000;
  static constexpr u32 kContext = 0x40200000;
};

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
    g.Call(address::kClearRenderTargets, kContext, c.r4, c.r5, c.r6, 0xFF00FF00u, c.depth, 0x1A5u, 0u);
    EXPECT_EQ(gfx::CallLog(),
              (Calls{{"GfxClear", {kDevice, 0, c.flags, 0xFF00FF00u, Bits(c.cleared), 0xA5, 0}}}))
        << c.depth;
  }

  constexpr u32 kRect = 0x40300000;
  const u32 rect[] = {10, 20, 30, 40};
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(kRect + 4 * i, rect[i]);
  gfx::ClearCallLog();
  g.Call(address::kClearRenderTargets, kContext, 1u, 0u, 0u, 0u, 0.5f, 0u, kRect);
  EXPECT_EQ(gfx::CallLog(), (Calls{{"GfxClear", {kDevice, 1, 0x0F, 0, Bits(0.375f), 0, 0, 10, 20, 40, 60}}}));
}

TEST_F(ClearTest, DepthBiasSelection) {
  constexpr u32 kObject = 0x40300000, kRecord = 0x40300400;
  const auto pair = [&](u32 at) { return std::vector<u32>{g.Read<u32>(at), g.Read<u32>(at + 4)}; };
  const std::vector<u32> zeros{Bits(0.125f), Bits(0.125f)}, chosen{Bits(3.0f), Bits(7.0f)};

  g.Write<u32>(kObject + 240, kRecord);
  g.Write<u8>(kRecord + 104, 0);
  SelectDepthBiasA(g, kObject, kContext, 5);
  EXPECT_EQ(g.Read<u8>(kContext + render_context::kDepthBiasEnable), 5u);
  EXPECT_EQ(pair(kContext + render_context::kDepthBiasA), zeros);
  EXPECT_EQ(pair(kContext + render_context::kDepthBiasB), chosen);
  g.Write<u8>(kRecord + 104, 1);
  SelectDepthBiasA(g, kObject, kContext, 5);
  EXPECT_EQ(g.Read<u8>(kContext + render_context::kDepthBiasEnable), 0u);
  EXPECT_EQ(pair(kContext + render_context::kDepthBiasB), zeros);

  g.Write<u32>(kObject + 240, 0xFFFFFF90);
  SelectDepthBiasB(g, kObject, kContext, 1);
  EXPECT_EQ(g.Read<u8>(kContext + render_context::kDepthBiasEnable), 1u);
  EXPECT_EQ(pair(kContext + render_context::kDepthBiasB), chosen);
  g.Write<u32>(kObject + 240, 0xFFFFFF91);
  SelectDepthBiasB(g, kObject, kContext, 1);
  EXPECT_EQ(g.Read<u8>(kContext + render_context::kDepthBiasEnable), 0u);
  EXPECT_EQ(pair(kContext + render_context::kDepthBiasB), zeros);
}

TEST_F(ClearTest, CubeFaceBases) {
  constexpr u32 kRows = 0x40300000, kOffset = 0x40300100;
  const u32 k0 = Bits(0.125f), k1 = Bits(0.875f), kn = Bits(-1.5f);
  const u32 e = Bits(static_cast<float>(0.875 / 48)), ne = Bits(-static_cast<float>(0.875 / 48));
  const u32 expected[6][4][3] = {
      {{k0, k0, kn}, {k1, k0, k0}, {k0, k1, k0}, {k0, ne, ne}}, {{k0, k0, k1}, {kn, k0, k0}, {k0, k1, k0}, {k0, ne, e}},
      {{k1, k0, k0}, {k0, k1, k0}, {k0, k0, kn}, {e, k0, e}},   {{k1, k0, k0}, {k0, kn, k0}, {k0, k0, k1}, {e, k0, ne}},
      {{k1, k0, k0}, {k0, k0, k1}, {k0, k1, k0}, {e, ne, k0}},  {{kn, k0, k0}, {k0, k0, kn}, {k0, k1, k0}, {ne, ne, k0}},
  };
  for (u32 face = 0; face < 7; ++face) {
    for (u32 i = 0; i < 64; i += 4) g.Write<u32>(kRows + i, 0xDEADBEEF);
    for (u32 i = 0; i < 16; i += 4) g.Write<u32>(kOffset + i, 0xDEADBEEF);
    g.Call(address::kCubeFaceBasis, face, kRows, kOffset, 48u);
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

}  // namespace
}  // namespace corvale::guest::platform
