#include "guest/platform/clear.h"

#include <bit>

#include "guest/console/graphics_library.h"
#include "guest/platform/device_state.h"
#include "guest/platform/frame_end.h"
#include "guest/platform/presets.h"

namespace corvale::guest::platform {

namespace {


void WritePair(Guest& g, u32 at, u32 first, u32 second) {
  g.Write<u32>(at, first);
  g.Write<u32>(at + 4, second);
}

// Pair A goes back to (K0, K0); pair B and the enable byte follow the
// condition.
void SelectDepthBias(Guest& g, u32 context, u8 enable, bool condition) {
  const u32 k0 = g.Read<u32>(title::kK0);
  WritePair(g, context + render_context::kDepthBiasA, k0, k0);
  if (condition) {
    g.Write<u8>(context + render_context::kDepthBiasEnable, enable);
    WritePair(g, context + render_context::kDepthBiasB, g.Read<u32>(title::kDepthBias1),
              g.Read<u32>(title::kDepthBias2));
  } else {
    WritePair(g, context + render_context::kDepthBiasB, k0, k0);
    g.Write<u8>(context + render_context::kDepthBiasEnable, 0);
  }
}

}  // namespace

// The cleared depth is K1 - depth clamped to [K0, K1]; a NaN clears to K0.
void ClearRenderTargets(Guest& g, u32, u8 clear_colour, u8 clear_depth, u8 clear_stencil, u32 colour, float depth,
                        u8 stencil, u32 rect) {
  u32 flags = clear_colour != 0 ? 0x0Fu : 0u;
  if (clear_depth != 0) flags |= 0x10;
  if (clear_stencil != 0) flags |= 0x60;
  const float k0 = TitleFloat(g, title::kK0);
  const float k1 = TitleFloat(g, title::kK1);
  const float z = k1 - depth;
  const float cleared = !(z > k0) ? k0 : (z < k1 ? z : k1);
  GuestFrame frame(g, 16);
  u32 count = 0, rects = 0;
  if (rect != 0) {
    count = 1;
    rects = frame.Locals();
    WriteCornerRect(g, rects, rect);
  }
  console::GfxClear(g, GraphicsDevice(g), count, rects, flags, colour, cleared, stencil, 0);
}
GUEST_FUNCTION(0x820E0478, ClearRenderTargets);

void SelectDepthBiasA(Guest& g, u32 object, u32 context, u8 enable) {
  SelectDepthBias(g, context, enable, g.Read<u8>(g.Read<u32>(object + 240) + 104) == 0);
}
GUEST_FUNCTION(0x820B0920, SelectDepthBiasA);

void SelectDepthBiasB(Guest& g, u32 object, u32 context, u8 enable) {
  SelectDepthBias(g, context, enable, g.Read<u32>(object + 240) == 0xFFFFFF90);
}
GUEST_FUNCTION(0x820B0978, SelectDepthBiasB);

void CubeFaceBasis(Guest& g, u32 face, u32 rows, u32 offset, s32 size) {
  if (face > 5) return;
  const u32 k0 = g.Read<u32>(title::kK0), k1 = g.Read<u32>(title::kK1), kn = g.Read<u32>(title::kKneg);
  const u32 e = std::bit_cast<u32>(TitleFloat(g, title::kK1) / static_cast<float>(size));
  const u32 ne = e ^ 0x80000000u;
  const u32 table[6][4][3] = {
      {{k0, k0, kn}, {k1, k0, k0}, {k0, k1, k0}, {k0, ne, ne}},
      {{k0, k0, k1}, {kn, k0, k0}, {k0, k1, k0}, {k0, ne, e}},
      {{k1, k0, k0}, {k0, k1, k0}, {k0, k0, kn}, {e, k0, e}},
      {{k1, k0, k0}, {k0, kn, k0}, {k0, k0, k1}, {e, k0, ne}},
      {{k1, k0, k0}, {k0, k0, k1}, {k0, k1, k0}, {e, ne, k0}},
      {{kn, k0, k0}, {k0, k0, kn}, {k0, k1, k0}, {ne, ne, k0}},
  };
  for (u32 row = 0; row < 4; ++row) {
    const u32 at = row < 3 ? rows + 16 * row : offset;
    for (u32 lane = 0; lane < 3; ++lane) g.Write<u32>(at + 4 * lane, table[face][row][lane]);
  }
}
GUEST_FUNCTION(0x820E07C0, CubeFaceBasis);

std::array<float, 6> FrustumExtents(Guest& g, u32 source, bool orthographic) {
  GuestFrame frame(g, 32);
  const u32 e = frame.Locals();
  g.Call(orthographic ? address::kOrthoExtents : address::kPerspectiveExtents, source, e, e + 4, e + 8, e + 12,
         e + 16, e + 20);
  std::array<float, 6> extents;
  for (u32 i = 0; i < 6; ++i) extents[i] = g.Read<float>(e + 4 * i);
  return extents;
}

// Each quotient, product and sum is rounded to single as it is formed; the
// divisions give IEEE results (a zero width gives an infinity or a NaN).
void BuildProjection(Guest& g, u32 view, u32 out) {
  for (u32 i = 0; i < 64; i += 4) g.Write<u32>(out + i, 0);
  const bool orthographic = (g.Call<u32>(address::kMat44RowDotNear, view) & 0xFF) != 0;
  const auto [n, f, l, r, t, b] = FrustumExtents(g, view, orthographic);
  EnterScalarFloatMode(g.ctx);
  const float k2 = TitleFloat(g, title::kKe), kneg = TitleFloat(g, title::kKneg);
  const auto put = [&](u32 row, u32 column, float value) { g.Write<float>(out + 16 * row + 4 * column, value); };
  if (!orthographic) {
    const float m22 = -(f / (f - n));
    put(0, 0, (k2 * n) / (r - l));
    put(1, 1, (k2 * n) / (t - b));
    put(2, 0, (l + r) / (r - l));
    put(2, 1, (t + b) / (t - b));
    put(2, 2, m22);
    put(2, 3, kneg);
    put(3, 2, m22 * n);
    return;
  }
  const float m22 = kneg / (f - n);
  put(0, 0, k2 / (r - l));
  put(1, 1, k2 / (t - b));
  put(2, 2, m22);
  put(3, 0, -((r + l) / (r - l)));
  put(3, 1, -((t + b) / (t - b)));
  put(3, 2, n * m22);
  put(3, 3, TitleFloat(g, title::kK1));
}

void BuildViewMatrix(Guest& g, u32 source, u32 other, u32 out, u32 scratch) {
  GuestFrame frame(g, 128);
  const u32 inverse = frame.Locals(), carried = inverse + 64;
  g.Call(address::kRigidInverse, inverse, source);
  g.Call(address::kTransformVec4ByMat44, carried, inverse, title::kViewBasis);
  const u32 k0 = g.Read<u32>(title::kK0), k1 = g.Read<u32>(title::kK1);
  for (u32 row = 0; row < 4; ++row) {
    for (u32 lane = 0; lane < 3; ++lane) {
      const u32 at = 16 * row + 4 * lane;
      g.Write<u32>(scratch + at, g.Read<u32>(carried + at) & g.Read<u32>(title::kLaneMask + 4 * lane));
    }
    g.Write<u32>(scratch + 16 * row + 12, row == 3 ? k1 : k0);
  }
  g.Call(address::kMat44Multiply, out, scratch, other);
}

}  // namespace corvale::guest::platform
