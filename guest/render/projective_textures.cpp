// The matrices that carry positions into the texture space of a projected
// texture: a view's texture projection with its half-texel bias, and the
// plain bias matrix written through a second argument.
#include "guest/math/vector_unit.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {
using math::LoadFloat;
using math::StoreFloat;

// Element (row, column) of a row matrix.
constexpr u32 At(u32 row, u32 column) { return 16 * row + 4 * column; }
}  // namespace

// (out, scratch, view A, view B, projection source, flag, scale pair, offset
// pair) -> out: the inverses of the two views taken through the title's
// view basis and a rotation of two title angles, with a fixed fourth
// column; times the projection rebuilt into the scratch; times the bias
// matrix (base matrix with half plus the scale pair on the diagonal, half
// minus the offset pair in the translation). A set flag fixes the third
// column as well.
u32 BuildViewportProjection(Guest& g, u32 out, u32 scratch, u32 view_a, u32 view_b, u32 source, u8 flag, u32 scale,
                            u32 offset) {
  GuestFrame frame(g, 6 * 64);
  const u32 a = frame.Locals(), b = a + 64, c = a + 128, d = a + 192, e = a + 256, k = a + 320;
  g.Call(guest::render::routine::VmxMaskedPermute, a, view_b);
  g.Call(guest::render::routine::VmxMaskedPermute, b, view_a);
  g.Call(guest::math::routine::Mat44MultiplyAffine, c, b, guest::platform::title::kViewBasis);
  g.Call(guest::render::routine::VmxMaskedPermute, b, c);
  g.Call(guest::math::routine::Mat44MultiplyAffine, d, b, a);
  EnterScalarFloatMode(g.ctx);
  const float c0c = LoadFloat(g, guest::core::title::kFloatZero), c10 = LoadFloat(g, guest::core::title::kFloatOne);
  g.Call(guest::math::routine::MatrixFromTwoAnglesA, c, c0c, LoadFloat(g, guest::core::title::kDefaultRange));
  g.Call(guest::math::routine::Mat44MultiplyAffine, e, d, c);
  const Vec128 mask = math::Load(g, guest::core::title::kLaneMask);
  for (u32 r = 0; r < 4; ++r) math::Store(g, e + 16 * r, _mm_and_si128(math::Load(g, e + 16 * r), mask));
  for (u32 r = 0; r < 3; ++r) StoreFloat(g, e + At(r, 3), c0c);
  StoreFloat(g, e + At(3, 3), c10);

  const u32 projection = g.Call(guest::platform::routine::BuildProjectionMatrix, source, flag, scratch);
  g.Call(guest::math::routine::Mat44Multiply, d, e, projection);

  g.Call(guest::world::routine::SetConstantMatrix, k);
  EnterScalarFloatMode(g.ctx);
  const float half = LoadFloat(g, guest::core::title::kFloatHalf);
  StoreFloat(g, k + At(0, 0), static_cast<float>(AddSingle(half, LoadFloat(g, scale))));
  StoreFloat(g, k + At(1, 1), -static_cast<float>(AddSingle(half, LoadFloat(g, scale + 4))));
  StoreFloat(g, k + At(3, 0), static_cast<float>(SubtractSingle(half, LoadFloat(g, offset))));
  StoreFloat(g, k + At(3, 1), static_cast<float>(SubtractSingle(half, LoadFloat(g, offset + 4))));
  g.Call(guest::math::routine::Mat44Multiply, out, d, k);

  if (flag != 0) {
    EnterScalarFloatMode(g.ctx);
    for (u32 r = 0; r < 3; ++r) StoreFloat(g, out + At(r, 2), c0c);
    StoreFloat(g, out + At(3, 2), c10);
  }
  return out;
}
GUEST_FUNCTION(0x82106B60, BuildViewportProjection);

// (-, matrix): the texture bias matrix into the second argument; the first
// is neither read nor written.
void BuildTextureBiasMatrixAt(Guest& g, u32, u32 matrix) { g.Call(guest::render::routine::BuildTextureBiasMatrix, matrix); }
GUEST_FUNCTION(0x82107058, BuildTextureBiasMatrixAt);

}  // namespace corvale::guest::render
