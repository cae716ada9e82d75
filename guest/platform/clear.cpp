/*
 * Turns the title's clear request into a graphics library call, writes depth-bias pairs into the
 * render context, and fills in the axes of a cube-map face. Constants come from the title image;
 * where they are only stored they are moved as raw 32-bit words, and only the clear depth and the
 * texel step are computed as floats.
 */
#include "guest/platform/clear.h"

#include <bit>

#include "guest/console/graphics_library.h"
#include "guest/platform/device_state.h"
#include "guest/platform/frame_end.h"
#include "guest/platform/presets.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::platform {

namespace {

void WritePair(Guest& g, u32 at, u32 first, u32 second) {
  g.Write<u32>(at, first);
  g.Write<u32>(at + 4, second);
}

// Pair A goes back to (K0, K0); pair B and the enable byte follow the
// condition.
void SelectDepthBias(Guest& g, u32 context, u8 enable, bool condition) {
  const u32 k0 = g.Read<u32>(guest::core::title::kFloatZero);
  WritePair(g, context + offsetof(render::RenderContext, depth_bias_a), k0, k0);
  if (condition) {
    // The caller's byte is stored as given, so the bias pair can be set while the enable byte is
    // 0.
    g.Write<u8>(context + offsetof(render::RenderContext, depth_bias_enable), enable);
    WritePair(g, context + offsetof(render::RenderContext, depth_bias_b), g.Read<u32>(guest::core::title::kDepthBias1),
              g.Read<u32>(guest::core::title::kDepthBias2));
  } else {
    WritePair(g, context + offsetof(render::RenderContext, depth_bias_b), k0, k0);
    g.Write<u8>(context + offsetof(render::RenderContext, depth_bias_enable), 0);
  }
}

}  // namespace

// The cleared depth is K1 - depth clamped to [K0, K1]; a NaN clears to K0.
void ClearRenderTargets(Guest& g, u32, u8 clear_colour, u8 clear_depth, u8 clear_stencil, u32 colour, float depth,
                        u8 stencil, u32 rect) {
  // The flags add up: colour and depth give 0x1F, all three give 0x7F.
  u32 flags = clear_colour != 0 ? 0x0Fu : 0u;
  if (clear_depth != 0) flags |= 0x10;
  if (clear_stencil != 0) flags |= 0x60;
  const float k0 = TitleFloat(g, guest::core::title::kFloatZero);
  const float k1 = TitleFloat(g, guest::core::title::kFloatOne);
  const float z = k1 - depth;
  // With K0 = 0 and K1 = 1, a depth of 0.25 clears to 0.75 and 1.5 clears to 0. The negated test
  // is what catches a NaN; written as z <= k0 it would let the NaN through to K1.
  const float cleared = !(z > k0) ? k0 : (z < k1 ? z : k1);
  // Declared outside the branch because the rectangle in it must stay alive until GfxClear has
  // read it.
  GuestFrame frame(g, 16);
  u32 count = 0, rects = 0;
  // Without a rectangle the library gets a count of 0 and a null list.
  if (rect != 0) {
    count = 1;
    rects = frame.Locals();
    WriteCornerRect(g, rects, rect);
  }
  console::GfxClear(g, GraphicsDevice(g), count, rects, flags, colour, cleared, stencil, 0);
}
GUEST_FUNCTION(0x820E0478, ClearRenderTargets);

void SelectDepthBiasA(Guest& g, u32 object, u32 context, u8 enable) {
  // Follows the pointer at object + 240 and meets the condition when the byte at +104 there is 0.
  SelectDepthBias(g, context, enable, g.Read<u8>(g.Read<u32>(object + 240) + 104) == 0);
}
GUEST_FUNCTION(0x820B0920, SelectDepthBiasA);

void SelectDepthBiasB(Guest& g, u32 object, u32 context, u8 enable) {
  // Compares the word at +240 itself and does not follow it as a pointer.
  SelectDepthBias(g, context, enable, g.Read<u32>(object + 240) == 0xFFFFFF90);
}
GUEST_FUNCTION(0x820B0978, SelectDepthBiasB);

void CubeFaceBasis(Guest& g, u32 face, u32 rows, u32 offset, s32 size) {
  if (face > 5) return;
  const u32 k0 = g.Read<u32>(guest::core::title::kFloatZero), k1 = g.Read<u32>(guest::core::title::kFloatOne), kn = g.Read<u32>(guest::core::title::kFloatMinusOne);
  // One divided by the face size: 256 gives 0.00390625.
  const u32 e = std::bit_cast<u32>(TitleFloat(g, guest::core::title::kFloatOne) / static_cast<float>(size));
  // Flipping the sign bit negates the float in its raw form.
  const u32 ne = e ^ 0x80000000u;
  // For each face, three axis rows and then the offset, whose lanes are 0 or plus or minus e. Face
  // 0 has the offset (0, -e, -e).
  const u32 table[6][4][3] = {
      {{k0, k0, kn}, {k1, k0, k0}, {k0, k1, k0}, {k0, ne, ne}},
      {{k0, k0, k1}, {kn, k0, k0}, {k0, k1, k0}, {k0, ne, e}},
      {{k1, k0, k0}, {k0, k1, k0}, {k0, k0, kn}, {e, k0, e}},
      {{k1, k0, k0}, {k0, kn, k0}, {k0, k0, k1}, {e, k0, ne}},
      {{k1, k0, k0}, {k0, k0, k1}, {k0, k1, k0}, {e, ne, k0}},
      {{kn, k0, k0}, {k0, k0, kn}, {k0, k1, k0}, {ne, ne, k0}},
  };
  for (u32 row = 0; row < 4; ++row) {
    // Rows 0 to 2 go to rows at a 16-byte stride, and the fourth goes to offset.
    const u32 at = row < 3 ? rows + 16 * row : offset;
    for (u32 lane = 0; lane < 3; ++lane) g.Write<u32>(at + 4 * lane, table[face][row][lane]);
  }
}
GUEST_FUNCTION(0x820E07C0, CubeFaceBasis);

}  // namespace corvale::guest::platform
