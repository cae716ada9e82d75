// An orthographic view fitted around one slice of a camera's view volume:
// a box volume enclosing the slice's bounding sphere, looking along the
// camera's two angles, its position snapped to a grid of one target texel.
// Single precision throughout; each three-term sum adds x + (y + z).
#include <cmath>

#include "guest/core/memory.h"
#include "guest/kit/kit.h"
#include "guest/math/routines.h"
#include "guest/world/float4.h"
#include "runtime/base/log.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/world/title_data.h"
#include "guest/math/title_data.h"

namespace corvale::guest::world {

namespace {

constexpr u32 kSettings = 240;
constexpr u32 kTargetSize = 100, kSliceTable = 120, kDepthMargin = 128;  // of the settings
constexpr u32 kLocalVolume = 32, kWorldMatrix = 240, kAngleA = 516, kAngleB = 520;  // of the camera view

using float4::Load;
using float4::Store;
using float4::Vec;

// x + (y + z) of the componentwise product.
float Sum3(const Vec& a, const Vec& b) { return a.v[0] * b.v[0] + (a.v[1] * b.v[1] + a.v[2] * b.v[2]); }
Vec Mul(const Vec& a, const Vec& b) {
  return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}};
}
Vec Add(const Vec& a, const Vec& b) {
  return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}};
}
Vec Sub(const Vec& a, const Vec& b) {
  return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}};
}

// The byte permute of the vector's 16 guest bytes with themselves.
Vec Permute(Guest& g, u32 vector, u32 control, u32 scratch) {
  for (u32 j = 0; j < 16; ++j) g.Write<u8>(scratch + j, g.Read<u8>(vector + (g.Read<u8>(control + j) & 0x0F)));
  return Load(g, scratch);
}

// The slice table's element count (the word before its data).
}  // namespace

// (owner, camera view, slice index, volume out (six planes), matrix out)
void FitOrthoViewToSlice(Guest& g, u32 owner, u32 camera, u32 index, u32 volume_out, u32 matrix_out) {
  EnterScalarFloatMode(g.ctx);
  const u32 settings = g.Read<u32>(owner + kSettings);
  const u32 table = g.Read<u32>(settings + kSliceTable);
  if (index >= core::CountedArrayCount(g, table)) {
    // Both slice bounds come from the table: past its end nothing is fitted.
    QEL_LOG(qel::log::Core(), qel::log::kWarning, "guest: slice {} lies past the slice table's {} entries", index,
            core::CountedArrayCount(g, table));
    return;
  }
  GuestFrame frame(g, 96 + 8 * 16 + 16 + 16 + 16);
  const u32 scratch = frame.Locals(), corners = scratch + 96, direction = corners + 8 * 16, centre = direction + 16,
            bytes = centre + 16;
  for (u32 i = 0; i < 96; i += 4) g.Write<u32>(scratch + i, g.Read<u32>(camera + kLocalVolume + i));
  const float near = index == 0 ? g.Read<float>(scratch + 12) : g.Read<float>(table + 4 * (index - 1));
  const float far = g.Read<float>(table + 4 * index);
  g.Write<float>(scratch + 12, near);
  g.Write<float>(scratch + 16 + 12, -far);
  g.Call(guest::math::routine::FrustumCornersFromPlanes, scratch, corners);

  const float k = g.Read<float>(guest::core::title::kFloatZero), gg = g.Read<float>(guest::core::title::kFloatTwo), m = g.Read<float>(guest::core::title::kReflection);
  const Vec p{{k, near, k, k}}, q{{k, far, k, k}};
  const Vec d = Sub(q, p);
  const Vec a = Load(g, corners), w = Load(g, corners + 4 * 16);
  const float s1 = m * Sum3(w, d) + gg * Sum3(a, d);
  const float s2 = ((gg * Sum3(p, w) + m * Sum3(p, a)) + Sum3(a, a)) - Sum3(w, w);
  const float t = s2 / s1;
  const Vec c = float4::AddScaled(p, t, d);
  float r = k;
  for (u32 i = 0; i < 8; ++i) {
    const Vec e = Sub(c, Load(g, corners + 16 * i));
    const float length = std::sqrt(Sum3(e, e));
    r = length > r ? length : r;
  }

  g.Call(guest::math::routine::DirectionFromAngles, direction, g.Read<float>(camera + kAngleA),
         g.Read<float>(camera + kAngleB));
  const float margin = g.Read<float>(settings + kDepthMargin);
  g.Call(guest::math::routine::OrthoFrustumPlanes, volume_out, g.Read<float>(guest::core::title::kCubeNear), r + margin, -r, r, r, -r);
  g.Call(guest::math::routine::FrameFromDirection, matrix_out, direction);

  Store(g, centre, c);
  const u32 world = camera + kWorldMatrix;
  Vec cw = Mul(Permute(g, centre, guest::math::SplatControlB[0], bytes), Load(g, world));
  cw = Add(cw, Mul(Permute(g, centre, guest::math::SplatControlB[1], bytes), Load(g, world + 16)));
  cw = Add(cw, Mul(Permute(g, centre, guest::math::SplatControlB[2], bytes), Load(g, world + 32)));
  cw = Add(cw, Load(g, world + 48));
  const Vec eye = float4::AddScaled(cw, -margin, Load(g, direction));

  const float texel = (gg * r) / static_cast<float>(g.Read<s32>(settings + kTargetSize));
  Vec position{};
  for (u32 row = 0; row < 3; ++row) {
    const Vec b = Load(g, matrix_out + 16 * row);
    float s = Sum3(b, eye);
    s = s - static_cast<float>(g.Call(guest::console::routine::Remainder, static_cast<double>(s), static_cast<double>(texel)));
    position = row == 0 ? Mul(Vec{{s, s, s, s}}, b) : float4::AddScaled(position, s, b);
  }
  Store(g, matrix_out + 48, position);
}
GUEST_FUNCTION(0x821034A0, FitOrthoViewToSlice);

}  // namespace corvale::guest::world
