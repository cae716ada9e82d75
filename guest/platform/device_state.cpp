/*
 * Sends viewport, scissor, surfaces, shader constants and a few states to the graphics library.
 * Viewport and scissor pass through caches in the render context, so an unchanged rectangle costs
 * no library call unless forced. ResetDefaults binds the frame surfaces and then forces both
 * rectangles out; GpuFrameSetupB resolves the frame into the current front buffer.
 */
#include "guest/platform/device_state.h"

#include <bit>

#include "guest/console/graphics_library.h"
#include "guest/platform/frame_end.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"

namespace corvale::guest::platform {

namespace {

// Copies the rectangle into the cache when it differs or when forced; answers
// whether the library must be told.
bool UpdateCache(Guest& g, u32 cache, u32 source, u8 force) {
  bool equal = true;
  // Compares raw words, so no numeric meaning of the fields matters.
  for (u32 i = 0; i < 16; i += 4) equal = equal && g.Read<u32>(source + i) == g.Read<u32>(cache + i);
  if (equal && force == 0) return false;
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(cache + i, g.Read<u32>(source + i));
  return true;
}

}  // namespace

void WriteCornerRect(Guest& g, u32 out, u32 source) {
  // {10, 20, 100, 50} becomes {10, 20, 110, 70}. Each source word is read before its place is
  // written, so out may be the same address as source.
  const u32 x = g.Read<u32>(source), y = g.Read<u32>(source + 4);
  g.Write<u32>(out, x);
  g.Write<u32>(out + 4, y);
  g.Write<u32>(out + 8, x + g.Read<u32>(source + 8));
  g.Write<u32>(out + 12, y + g.Read<u32>(source + 12));
}

void ApplyA(Guest& g, u32 context, u32 rect, u8 force) {
  // A null rect selects the context's own viewport.
  const u32 source = rect != 0 ? rect : context + offsetof(render::RenderContext, own_viewport);
  if (!UpdateCache(g, context + offsetof(render::RenderContext, viewport_cache), source, force)) return;
  GuestFrame frame(g, 24);
  const u32 record = frame.Locals();
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(record + i, g.Read<u32>(source + i));
  // The 24-byte record ends with the title's one and then its zero, in that order.
  g.Write<u32>(record + 16, g.Read<u32>(guest::core::title::kFloatOne));
  g.Write<u32>(record + 20, g.Read<u32>(guest::core::title::kFloatZero));
  console::GfxSetViewport(g, GraphicsDevice(g), record);
}
GUEST_FUNCTION(0x820AD330, ApplyA);

void ApplyB(Guest& g, u32 context, u32 rect, u8 force) {
  // The null fallback is the own viewport here too, so by default the scissor matches it. The
  // separate cache keeps an ApplyA call from hiding a change from this one.
  const u32 source = rect != 0 ? rect : context + offsetof(render::RenderContext, own_viewport);
  if (!UpdateCache(g, context + offsetof(render::RenderContext, scissor_cache), source, force)) return;
  GuestFrame frame(g, 16);
  const u32 record = frame.Locals();
  // The cache holds position and size; only the library's copy is converted to corners.
  WriteCornerRect(g, record, source);
  console::GfxSetScissorRect(g, GraphicsDevice(g), record);
}
GUEST_FUNCTION(0x820AD3E0, ApplyB);

u32 ResetDefaults(Guest& g, u32 context) {
  {
    // The inner scope gives the list's guest stack space back before the Apply routines are
    // called.
    GuestFrame frame(g, 20);
    const u32 list = frame.Locals();
    g.Write<u32>(list, guest::core::title::kFrameSurfaceDepth);
    g.Write<u32>(list + 4, guest::core::title::kFrameSurfaceColour);
    // The depth surface comes first, then one colour surface, and the three remaining entries are
    // null.
    for (u32 i = 8; i < 20; i += 4) g.Write<u32>(list + i, 0);
    g.Call(guest::console::routine::GfxSetSurfaces, GraphicsDevice(g), list, 0u);
  }
  // Forced with a null rect, so both rectangles are sent even when the caches already match.
  g.Call(guest::platform::routine::ApplyA, context, 0u, 1u);
  g.Call(guest::platform::routine::ApplyB, context, 0u, 1u);
  return 1;
}
GUEST_FUNCTION(0x820AD480, ResetDefaults);

void GpuFrameSetupB(Guest& g, u32) {
  GuestFrame frame(g, 16);
  const u32 colour = frame.Locals();
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(colour + i, g.Read<u32>(guest::core::title::kScreenVectorValue + i));
  const u32 texture = guest::core::title::kFrontBufferTextures + kFrontBufferTextureSize * g.Read<u32>(guest::core::title::kFrontBufferIndex);
  // The resolve takes its float argument in register f1, so it has to be set before the call and
  // not passed in the list.
  g.ctx.f[1] = static_cast<double>(TitleFloat(g, guest::core::title::kFloatOne));  // the clear depth
  g.Call(guest::console::routine::GfxResolve, GraphicsDevice(g), 0u, 0u, texture, 0u, 0u, 0u, colour);
  g.Call(guest::console::routine::GfxPostResolve, GraphicsDevice(g));
}
GUEST_FUNCTION(0x820AD510, GpuFrameSetupB);

// The title shifts by (last - first) and then by first; a count that runs past
// register 255 makes either shift 64 or more, which gives 0 here as for every
// other mask.
u64 GroupMask(u32 first, u32 last) {
  const u32 span = last - first;
  // A last below first wraps to a huge span and also gives 0.
  if (span >= 64 || first >= 64) return 0;
  // The signed shift copies the top bit downwards: a span of 2 gives three leading ones,
  // 0xE000000000000000.
  const u64 run = static_cast<u64>(static_cast<s64>(0x8000000000000000ull) >> span);
  return run >> first;
}

void GpuBindingApply(Guest& g, u32, u8 stage, u32 descriptor, s32 count, u32 data) {
  if (data == 0) return;
  // A count of zero or less means the descriptor's own count, the halfword at +2.
  const u32 n = count <= 0 ? g.Read<u16>(descriptor + 2) : static_cast<u32>(count);
  const u32 start = g.Read<u16>(descriptor);
  // Registers are grouped in fours: start 6 with 5 registers covers 6 to 10, so groups 1 to 2 and
  // the mask 0x6000000000000000.
  const u64 mask = GroupMask(start >> 2, (start + n - 1) >> 2);
  if (stage != 0) {
    console::GfxSetVertexShaderConstants(g, GraphicsDevice(g), start, data, n, mask);
  } else {
    console::GfxSetPixelShaderConstants(g, GraphicsDevice(g), start, data, n, mask);
  }
}
GUEST_FUNCTION(0x820AD658, GpuBindingApply);

void SetFillMode(Guest& g, u32 context, u8 on) {
  console::GfxSetFillMode(g, GraphicsDevice(g), on != 0 ? 37u : 0u);
  // The context keeps the caller's byte, not the value sent to the library.
  g.Write<u8>(context + offsetof(render::RenderContext, option_o4), on);
}
GUEST_FUNCTION(0x820AD5A0, SetFillMode);

void UnbindPixelProgram(Guest& g, u32 context) {
  console::GfxSetPixelShader(g, GraphicsDevice(g), 0);
  // Cleared along with the library's shader, so the context does not go on naming a program that
  // is no longer bound.
  g.Write<u32>(context + offsetof(render::RenderContext, pixel_program), 0);
}
GUEST_FUNCTION(0x820ADA08, UnbindPixelProgram);

}  // namespace corvale::guest::platform
