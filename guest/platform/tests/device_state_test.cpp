/*
 * Tests how device state is sent and remembered: viewport and scissor, the resolve at frame setup,
 * shader constants, fill mode and the pixel program. Each test calls guest routines on a render
 * context and compares the resulting graphics call log. Viewport and scissor calls also depend on
 * rectangles cached in the context, so what is sent depends on the calls made before. For that
 * reason the log is cleared between steps while the context is kept.
 */
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "guest/console/graphics_library.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/device_state.h"
#include "guest/platform/frame_end.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"

namespace corvale::guest::platform {
namespace {

namespace gfx = console::gfx;

class DeviceStateTest : public testing::GuestTest {
 protected:
  void SetUp() override {
    gfx::ClearCallLog();
    gfx::InitializeDeviceRecord(g, kDevice);
    g.Write<u32>(guest::core::title::kGraphicsDevice, kDevice);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.25f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 0.75f);
    // Four different words are planted, so a copy that repeated or swapped a lane would be
    // noticed.
    for (u32 i = 0; i < 4; ++i) env.PutTitle<u32>(guest::core::title::kScreenVectorValue + 4 * i, 0x11111111u * (i + 1));
    const s32 whole[] = {0, 0, 1280, 720};
    for (u32 i = 0; i < 4; ++i) g.Write<s32>(kContext + offsetof(render::RenderContext, own_viewport) + 4 * i, whole[i]);
  }

  // Rectangles are stored as signed x, y, width, height, not as edges.
  void PutRect(u32 at, s32 x, s32 y, s32 w, s32 h) {
    const s32 v[] = {x, y, w, h};
    for (u32 i = 0; i < 4; ++i) g.Write<s32>(at + 4 * i, v[i]);
  }

  static constexpr u32 kDevice = 0x40100000;
  static constexpr u32 kContext = 0x40200000;
  static constexpr u32 kRect = 0x40300000;
  const u32 k0 = std::bit_cast<u32>(0.25f);
  const u32 k1 = std::bit_cast<u32>(0.75f);
};

// The steps build on one another. The reset fills both caches, so the unforced calls after it send
// nothing; a null rectangle stands for the context's own viewport, which the reset has just sent.
// A nonzero last argument sends even an unchanged rectangle.
TEST_F(DeviceStateTest, ViewportAndScissorAreSentOnlyWhenChangedOrForced) {
  EXPECT_EQ(g.Call(guest::platform::routine::ResetDefaults, kContext), 1u);
  const std::vector<gfx::GraphicsCall> reset{
      {"GfxSetSurfaces", {kDevice, gfx::CallLog()[0].args[1], 0}},
      {"GfxSetViewport", {kDevice, 0, 0, 1280, 720, k1, k0}},
      {"GfxSetScissorRect", {kDevice, 0, 0, 1280, 720}},
  };
  EXPECT_EQ(gfx::CallLog(), reset);
  EXPECT_EQ(g.Read<u32>(kDevice + offsetof(gfx::DeviceRecord, bound_surfaces)), guest::core::title::kFrameSurfaceDepth);
  EXPECT_EQ(g.Read<u32>(kDevice + offsetof(gfx::DeviceRecord, bound_surfaces) + 4), guest::core::title::kFrameSurfaceColour);
  EXPECT_EQ(g.Read<u32>(kDevice + offsetof(gfx::DeviceRecord, bound_surfaces) + 8), 0u);

  gfx::ClearCallLog();
  g.Call(guest::platform::routine::ApplyA, kContext, 0u, 0u);
  g.Call(guest::platform::routine::ApplyB, kContext, 0u, 0u);
  EXPECT_TRUE(gfx::CallLog().empty()) << "nothing changed since the reset";
  g.Call(guest::platform::routine::ApplyA, kContext, 0u, 1u);
  EXPECT_EQ(gfx::CallLog().size(), 1u) << "forced";

  gfx::ClearCallLog();
  PutRect(kRect, 10, 20, 100, 50);
  // The second ApplyB finds its rectangle cached and sends nothing. ApplyA is still sent for the
  // same rectangle, because the viewport has a cache of its own. The scissor goes out as edges, 10
  // + 100 = 110 and 20 + 50 = 70, while the viewport keeps width and height.
  g.Call(guest::platform::routine::ApplyB, kContext, kRect, 0u);
  g.Call(guest::platform::routine::ApplyB, kContext, kRect, 0u);
  g.Call(guest::platform::routine::ApplyA, kContext, kRect, 0u);
  const std::vector<gfx::GraphicsCall> changed{
      {"GfxSetScissorRect", {kDevice, 10, 20, 110, 70}},
      {"GfxSetViewport", {kDevice, 10, 20, 100, 50, k1, k0}},
  };
  EXPECT_EQ(gfx::CallLog(), changed);
  // The third word is the width, 100, not the right edge, 110, that was sent. Caching the edges
  // would make the next comparison with an unchanged rectangle fail.
  EXPECT_EQ(g.Read<s32>(kContext + offsetof(render::RenderContext, scissor_cache) + 8), 100) << "the cache holds the rectangle";
}

TEST_F(DeviceStateTest, FrameSetupResolvesIntoTheSelectedFrontBuffer) {
  g.Write<u32>(guest::core::title::kFrontBufferIndex, 1);
  g.Call(guest::platform::routine::GpuFrameSetupB, kContext);
  const auto log = gfx::CallLog();
  ASSERT_EQ(log.size(), 2u);
  const auto& resolve = log[0];
  ASSERT_EQ(resolve.name, "GfxResolve");
  EXPECT_EQ(resolve.args, (std::vector<u32>{kDevice, 0, 0, guest::core::title::kFrontBufferTextures + 52, 0, 0, 0,
                                            resolve.args[7], k1}));
  // The routine picks this address, so the comparison above matches it with itself; the real check
  // is on the four words it points to.
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u32>(resolve.args[7] + 4 * i), 0x11111111u * (i + 1));
  EXPECT_EQ(log[1], (gfx::GraphicsCall{"GfxPostResolve", {kDevice}}));
}

// The mask has one bit per group of four registers, with group 0 at bit 63. Start 6 and count 4
// cover registers 6 to 9, that is groups 1 and 2, giving bits 62 and 61. A count of zero or less
// is replaced by the one in the descriptor. Only the mask is limited to 64 groups; the register
// count is sent in full, even 300.
TEST_F(DeviceStateTest, ConstantBindingMasksTheFourRegisterGroups) {
  constexpr u32 kDescriptor = 0x40300100;
  constexpr u32 kData = 0x40300200;
  struct Case {
    u8 stage;
    u16 start, descriptor_count;
    s32 count;
    const char* routine;
    u32 sent_count;
    u64 mask;
  };
  const Case cases[] = {
      {1, 6, 99, 4, "GfxSetVertexShaderConstants", 4, 0x6000000000000000ull},
      {0, 6, 4, 0, "GfxSetPixelShaderConstants", 4, 0x6000000000000000ull},  // count from the descriptor
      {1, 0, 1, -1, "GfxSetVertexShaderConstants", 1, 0x8000000000000000ull},
      {1, 252, 4, 4, "GfxSetVertexShaderConstants", 4, 1},                      // the last group
      {1, 252, 8, 8, "GfxSetVertexShaderConstants", 8, 3 >> 1},                 // past 255: group 64 drops out
      {1, 0, 300, 300, "GfxSetVertexShaderConstants", 300, 0},                  // a run of 64 groups or more
      {1, 300, 4, 4, "GfxSetVertexShaderConstants", 4, 0},                      // first group past 63
  };
  for (const Case& c : cases) {
    gfx::ClearCallLog();
    g.Write<u16>(kDescriptor, c.start);
    g.Write<u16>(kDescriptor + 2, c.descriptor_count);
    g.Call(guest::platform::routine::GpuBindingApply, 0u, static_cast<u32>(c.stage), kDescriptor, static_cast<u32>(c.count), kData);
    // The 64-bit mask appears in the log as two words, the high half first.
    const gfx::GraphicsCall expected{c.routine, {kDevice, c.start, kData, c.sent_count, static_cast<u32>(c.mask >> 32),
                                                 static_cast<u32>(c.mask)}};
    EXPECT_EQ(gfx::CallLog(), std::vector<gfx::GraphicsCall>{expected}) << c.start << " " << c.count;
  }
  gfx::ClearCallLog();
  g.Call(guest::platform::routine::GpuBindingApply, 0u, 1u, kDescriptor, 4u, 0u);
  EXPECT_TRUE(gfx::CallLog().empty()) << "no data, no call";
}

// The context starts with a nonzero program, so the final 0 shows that unbinding cleared it. Fill
// mode 1 is sent to the device as 37 and 0 as 0; the context byte is read only after the second
// call.
TEST_F(DeviceStateTest, FillModeAndPixelProgramAreRecordedInTheContext) {
  g.Write<u32>(kContext + offsetof(render::RenderContext, pixel_program), 0x40400000);
  SetFillMode(g, kContext, 1);
  SetFillMode(g, kContext, 0);
  UnbindPixelProgram(g, kContext);
  const std::vector<gfx::GraphicsCall> expected{
      {"GfxSetFillMode", {kDevice, 37}}, {"GfxSetFillMode", {kDevice, 0}}, {"GfxSetPixelShader", {kDevice, 0}}};
  EXPECT_EQ(gfx::CallLog(), expected);
  EXPECT_EQ(g.Read<u8>(kContext + offsetof(render::RenderContext, option_o4)), 0u);
  EXPECT_EQ(g.Read<u32>(kContext + offsetof(render::RenderContext, pixel_program)), 0u);
}

}  // namespace
}  // namespace corvale::guest::platform
