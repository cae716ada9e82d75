// The projection and view matrices of a render view.
#include "guest/platform/view_matrices.h"

#include "guest/platform/device_state.h"
#include "guest/platform/presets.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/platform/title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::platform {

std::array<float, 6> FrustumExtents(Guest& g, u32 source, bool orthographic) {
  GuestFrame frame(g, 32);
  const u32 e = frame.Locals();
  // The six results land in consecutive words, in the order near, far, left, right, top, bottom,
  // which BuildProjection's structured binding relies on.
  g.CallAt(orthographic ? AddressOf(guest::math::routine::FrustumExtentsOrtho) : AddressOf(guest::math::routine::FrustumExtentsPerspective), source, e, e + 4, e + 8, e + 12,
         e + 16, e + 20);
  std::array<float, 6> extents;
  for (u32 i = 0; i < 6; ++i) extents[i] = g.Read<float>(e + 4 * i);
  return extents;
}

// Each quotient, product and sum is rounded to single as it is formed; the
// divisions give IEEE results (a zero width gives an infinity or a NaN).
void BuildProjection(Guest& g, u32 view, u32 out) {
  // `out` is cleared before the view is read, so the two must not overlap.
  for (u32 i = 0; i < 64; i += 4) g.Write<u32>(out + i, 0);
  const bool orthographic = (g.Call(guest::render::routine::Mat44RowDotNear, view) & 0xFF) != 0;
  const auto [n, f, l, r, t, b] = FrustumExtents(g, view, orthographic);
  EnterScalarFloatMode(g.ctx);
  const float k2 = TitleFloat(g, guest::core::title::kFloatTwo), kneg = TitleFloat(g, guest::core::title::kFloatMinusOne);
  const auto put = [&](u32 row, u32 column, float value) { g.Write<float>(out + 16 * row + 4 * column, value); };
  if (!orthographic) {
    // For n = 1 and f = 5, m22 is -1.25 and so is element (3, 2). With row vectors, z = -1 gives
    // depth 0 and z = -5 gives 5 / 5 = 1, because the -1 at (2, 3) makes w equal to -z.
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
  // Here w stays 1, so depth is linear: with n = 1 and f = 5, m22 is -0.25, and z = -1 and z = -5
  // map to 0 and 1.
  const float m22 = kneg / (f - n);
  put(0, 0, k2 / (r - l));
  put(1, 1, k2 / (t - b));
  put(2, 2, m22);
  put(3, 0, -((r + l) / (r - l)));
  put(3, 1, -((t + b) / (t - b)));
  put(3, 2, n * m22);
  put(3, 3, TitleFloat(g, guest::core::title::kFloatOne));
}

void BuildViewMatrix(Guest& g, u32 source, u32 other, u32 out, u32 scratch) {
  GuestFrame frame(g, 128);
  const u32 inverse = frame.Locals(), carried = inverse + 64;
  g.Call(guest::render::routine::VmxMaskedPermute, inverse, source);
  g.Call(guest::math::routine::Mat44MultiplyAffine, carried, inverse, guest::platform::title::kViewBasis);
  const u32 k0 = g.Read<u32>(guest::core::title::kFloatZero), k1 = g.Read<u32>(guest::core::title::kFloatOne);
  for (u32 row = 0; row < 4; ++row) {
    for (u32 lane = 0; lane < 3; ++lane) {
      const u32 at = 16 * row + 4 * lane;
      // The mask works on the raw bits of each lane, so the values are read as integers and no
      // float conversion touches them.
      g.Write<u32>(scratch + at, g.Read<u32>(carried + at) & g.Read<u32>(guest::core::title::kLaneMask + 4 * lane));
    }
    g.Write<u32>(scratch + 16 * row + 12, row == 3 ? k1 : k0);
  }
  // `scratch` must be complete before this product, and it stays filled as a second result for the
  // caller.
  g.Call(guest::math::routine::Mat44Multiply, out, scratch, other);
}

}  // namespace corvale::guest::platform
