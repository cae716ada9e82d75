/*
 * Turns small title-level choices into render-state writes on the graphics device, and builds two
 * 4 x 4 matrices in guest memory. The state setters share one helper that fetches the device for
 * each write, and nothing is cached here. The three depth-offset entries differ in where their two
 * values come from and meet in one sender. Both matrix builders zero the whole output first and
 * then fill in the terms that matter, so the caller need not clear it.
 */
#include "guest/platform/presets.h"

#include <cmath>

#include "guest/console/graphics_library.h"
#include "guest/platform/clear.h"
#include "guest/platform/device_state.h"
#include "guest/platform/frame_end.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::platform {

namespace {

using console::gfx::RenderState;

void Set(Guest& g, RenderState state, u32 value) { console::GfxSetRenderState(g, GraphicsDevice(g), state, value); }

// Both depth-bias values go out as single-precision bits, 0 when off.
void SendDepthBias(Guest& g, u8 on, float first, float second) {
  // The state takes a 32-bit word, so the float's bits pass unchanged: 1.0f goes out as
  // 0x3F800000, where a numeric conversion would send 1.
  Set(g, RenderState::kDepthBiasA, on != 0 ? std::bit_cast<u32>(first) : 0u);
  Set(g, RenderState::kDepthBiasB, on != 0 ? std::bit_cast<u32>(second) : 0u);
}

// (K - r / far) x s1 and r x s2 with r = far - near, each step in single
// precision; divisions by zero give what IEEE gives.
void SendScaledDepthBias(Guest& g, u8 on, float s1, float s2, float near, float far, bool range_first) {
  const float r = far - near;
  // With the constant at 1, near 1 and far 5, r is 4: the first value is (1 - 0.8) x s1 and the
  // second is 4 x s2.
  const float first = (TitleFloat(g, guest::core::title::kFloatOne) - r / far) * s1;
  const float second = range_first ? r * s2 : s2 * r;
  SendDepthBias(g, on, first, second);
}

}  // namespace

void SetCullMode(Guest& g, u32 context, u32 mode) {
  // The mode is unsigned, so a negative value passed by a caller is refused here too and the old
  // cull state stays.
  if (mode > 2) return;
  const bool flip = g.Read<u8>(context + offsetof(render::RenderContext, stencil_select)) != 0;
  // The context's stencil_select byte swaps the first two modes: mode 0 sends 2 normally and 6
  // when flipped, mode 1 the reverse. Mode 2 sends 0 either way.
  const u32 values[3] = {flip ? 6u : 2u, flip ? 2u : 6u, 0u};
  Set(g, RenderState::kCullMode, values[mode]);
}
GUEST_FUNCTION(0x820AD5F8, SetCullMode);

void SetBlendMode(Guest& g, u32, u32 mode) {
  // Each row is source, destination, operation. Mode 3 sends 6, 1 and 4; the guard below must
  // match the row count.
  static constexpr u32 kModes[6][3] = {{1, 0, 0}, {6, 7, 0}, {6, 1, 0}, {6, 1, 4}, {1, 1, 0}, {1, 1, 4}};
  if (mode >= 6) return;
  Set(g, RenderState::kBlendSource, kModes[mode][0]);
  Set(g, RenderState::kBlendDestination, kModes[mode][1]);
  Set(g, RenderState::kBlendOperation, kModes[mode][2]);
}
GUEST_FUNCTION(0x820AD778, SetBlendMode);

void SetColorWrite(Guest& g, u32, u8 rgb, u8 alpha) {
  // Bits 0 to 2 stand for rgb and bit 3 for alpha: rgb alone gives 7, alpha alone 8, both 15,
  // neither 0. All four targets get the same mask.
  u32 value = rgb != 0 ? 7 : 0;
  if (alpha != 0) value = rgb != 0 ? 15 : 8;
  for (RenderState target : {RenderState::kColorWriteEnable, RenderState::kColorWriteEnable1,
                             RenderState::kColorWriteEnable2, RenderState::kColorWriteEnable3}) {
    Set(g, target, value);
  }
}
GUEST_FUNCTION(0x820AD6F8, SetColorWrite);

void SetDepthOffset(Guest& g, u32, u8 on, float a, float b) { SendDepthBias(g, on, a, b); }
GUEST_FUNCTION(0x820AD848, SetDepthOffset);

void SetDepthOffsetScaled(Guest& g, u32, u8 on, float a, float b, float near, float far) {
  SendScaledDepthBias(g, on, a, b, near, far, true);
}
GUEST_FUNCTION(0x820AD978, SetDepthOffsetScaled);

void SetDepthOffsetFromSettings(Guest& g, u32, u8 on, float near, float far) {
  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  // With no settings record the scales come from fixed title words, so offsets 52 and 56 are not
  // added to a zero address.
  const float s1 = settings != 0 ? TitleFloat(g, settings + 52) : TitleFloat(g, guest::core::title::kDepthOffsetScale1);
  const float s2 = settings != 0 ? TitleFloat(g, settings + 56) : TitleFloat(g, guest::core::title::kDepthOffsetScale2);
  SendScaledDepthBias(g, on, s1, s2, near, far, false);
}
GUEST_FUNCTION(0x820AD8A8, SetDepthOffsetFromSettings);

void SetSceneStates(Guest& g) {
  namespace gfx = console::gfx;
  const u32 device = GraphicsDevice(g);
  Set(g, RenderState::kStencilEnable, 1);
  g.Call(guest::console::routine::StateAt8226EB88, device, 0u);
  Set(g, RenderState::kStencilFunction, 3);
  Set(g, RenderState::kStencilReference, 1);
  Set(g, RenderState::kStencilFail, 0);
  Set(g, RenderState::kStencilDepthFail, 0);
  Set(g, RenderState::kStencilPass, 0);
  g.Call(guest::console::routine::StateAt8226DD60, device, 0u);
  g.Call(guest::console::routine::StateAt8226FB38, device, 1u);
  g.Call(guest::console::routine::StateAt8226FB68, device, 0u);
  g.Call(guest::console::routine::GfxStateAt822745A0, device, 0u, 16u, 112u);
}

void SetOverlayStates(Guest& g) {
  namespace gfx = console::gfx;
  const u32 device = GraphicsDevice(g);
  g.Call(guest::console::routine::StateAt8226FB38, device, 0u);
  // Only the enable goes off; the stencil function, reference and operations from SetSceneStates
  // keep their values.
  Set(g, RenderState::kStencilEnable, 0);
  g.Call(guest::console::routine::GfxStateAt822745A0, device, 0u, 64u, 64u);
  g.Call(guest::console::routine::StateAt8226DD60, device, 0u);
}

// The row-3 terms are single fused multiply-adds; the y term scales by Ka as
// the x term does.
void BuildViewportMatrix(Guest& g, u32 rect, u32 out) {
  for (u32 i = 0; i < 64; i += 4) g.Write<u32>(out + i, 0);
  const float x = static_cast<float>(g.Read<s32>(rect));
  const float y = static_cast<float>(g.Read<s32>(rect + 4));
  const float width = static_cast<float>(g.Read<s32>(rect + 8));
  const float height = static_cast<float>(g.Read<s32>(rect + 12));
  const float ka = TitleFloat(g, guest::core::title::kFloatHalf);
  const auto put = [&](u32 row, u32 column, float value) {
    g.Write<u32>(out + 16 * row + 4 * column, std::bit_cast<u32>(value));
  };
  put(0, 0, width * ka);
  // The y scale is its own title word, not ka, so a change to kDepthBias1 also changes this
  // matrix.
  put(1, 1, height * TitleFloat(g, guest::core::title::kDepthBias1));
  put(2, 2, TitleFloat(g, guest::core::title::kFloatMinusOne));
  // With ka at 0.5, x 100 and width 1280 this gives 740, the centre of the rectangle. The fused
  // form rounds once, so splitting it can change the last bit.
  put(3, 0, qel::FusedMultiplyAdd(width, ka, x));
  put(3, 1, qel::FusedMultiplyAdd(height, ka, y));
  put(3, 2, TitleFloat(g, guest::core::title::kFloatOne));
  put(3, 3, TitleFloat(g, guest::core::title::kFloatOne));
}
GUEST_FUNCTION(0x820ADA48, BuildViewportMatrix);

// The kernel of the kind asked for gives p1 to p6 (near, far, left, right,
// top, bottom); p2 is not used. The quotients are rounded to single as they
// are formed; the constants are written as loaded.
u32 BuildProjectionMatrix(Guest& g, u32 source, u8 orthographic, u32 out) {
  for (u32 i = 0; i < 64; i += 4) g.Write<u32>(out + i, 0);
  const std::array<float, 6> extents = FrustumExtents(g, source, orthographic != 0);
  // Entered after the extents call, so the arithmetic below runs in scalar mode whatever mode that
  // call leaves.
  EnterScalarFloatMode(g.ctx);
  const auto p = [&](u32 k) { return extents[k - 1]; };
  const auto copy = [&](u32 row, u32 column, u32 constant) {
    g.Write<u32>(out + 16 * row + 4 * column, g.Read<u32>(constant));
  };
  copy(2, 2, guest::core::title::kFloatMinusOne);
  copy(3, 2, guest::core::title::kFloatZero);
  float n = TitleFloat(g, guest::core::title::kFloatTwo);
  // With the constant at 2, a perspective matrix uses 2 x near: near 0.5, left -1 and right 1 give
  // 1 / 2 = 0.5. An orthographic one keeps 2: left -10 and right 10 give 0.1.
  if (orthographic == 0) {
    copy(2, 3, guest::core::title::kFloatMinusOne);
    n = p(1) * n;
  } else {
    copy(3, 3, guest::core::title::kFloatOne);
  }
  g.Write<float>(out, n / (p(4) - p(3)));
  g.Write<float>(out + 20, n / (p(5) - p(6)));
  return out;
}
GUEST_FUNCTION(0x820ADB28, BuildProjectionMatrix);

}  // namespace corvale::guest::platform
