// Leaf transform helpers of the render side: six-plane bounds carried by a
// matrix, the scale matrix, the box-volume test, the render context's
// matrix parameter rows and a local frame from a matrix's angles. Vector
// work on the vector unit (each product and each sum rounded on its own);
// controls and constants are title data.
#include <cmath>

#include "guest/math/vector_unit.h"
#include "guest/render/render_context.h"
#include "guest/render/transform_helpers.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

namespace {
using math::Add;
using math::Dot3;
using math::Load;
using math::LoadFloat;
using math::Mul;
using math::Permute;
using math::Scalar;
using math::Splat;
using math::Store;
using math::StoreFloat;

inline constexpr u32 kAffineRows = 18352;  // four rows, lane 3 forced
inline constexpr u32 kScaledRows = 18416;  // four rows as scaled
inline constexpr u32 kFloatRows = 18480;   // four rows from four floats
}  // namespace

// (out, in, matrix): each of the six planes turned by the matrix's rows 0-2;
// its distance moved by the dot product of row 3 with the turned normal.
// Every input plane is read before its output is written, so out may be in.
void TransformPlaneByMatrix(Guest& g, u32 out, Vec128 normal, float w, u32 matrix) {
  Vec128 turned = Add(g, Mul(g, Load(g, matrix), Permute(g, normal, guest::render::title::kSplatX)),
                      Mul(g, Load(g, matrix + 16), Permute(g, normal, guest::render::title::kSplatY)));
  turned = Add(g, turned, Mul(g, Load(g, matrix + 32), Permute(g, normal, guest::render::title::kSplatZ)));
  Store(g, out, turned);
  const float d = Dot3(g, Load(g, matrix + 48), turned);
  StoreFloat(g, out + 12, w + d);
}

void TransformBoundsByMatrix(Guest& g, u32 out, u32 in, u32 matrix) {
  for (u32 i = 0; i < 6; ++i) {
    const Vec128 n = Load(g, in + 16 * i);
    TransformPlaneByMatrix(g, out + 16 * i, n, LoadFloat(g, in + 16 * i + 12), matrix);
  }
}
GUEST_FUNCTION(0x820B3770, TransformBoundsByMatrix);

// (out, scale): rows 0-2 the scale times the unit rows, lane by lane; the
// fourth lane of those rows is 0 (the title leaves it unset) and row 3 is
// not written.
void Mat33FromScale(Guest& g, u32 out, u32 scale) {
  const float one = LoadFloat(g, guest::core::title::kFloatOne), zero = LoadFloat(g, guest::core::title::kFloatZero);
  const Vec128 s = Load(g, scale);
  const Vec128 rows[3] = {math::Floats(one, zero, zero, 0.0f), math::Floats(zero, one, zero, 0.0f),
                          math::Floats(zero, zero, one, 0.0f)};
  for (u32 r = 0; r < 3; ++r) {
    Store(g, out + 16 * r, Mul(g, s, rows[r]));
    g.Write<u32>(out + 16 * r + 12, 0);
  }
}
GUEST_FUNCTION(0x820B3BA8, Mat33FromScale);

// (matrix) -> 0 when the dot product of rows 2 and 3 (x, y, z) lies further
// than the title's tolerance from the box volume's value, else 1 (also for a
// NaN distance).
u32 Mat44RowDotNear(Guest& g, u32 matrix) {
  const float d = Dot3(g, Load(g, matrix + 32), Load(g, matrix + 48));
  Scalar(g);
  const float distance = std::fabs(LoadFloat(g, guest::core::title::kFloatMinusOne) - d);
  return distance > LoadFloat(g, guest::core::title::kFloatEpsilon) ? 0 : 1;
}
GUEST_FUNCTION(0x820B3720, Mat44RowDotNear);

// (context, matrix, scale factors): rows 0-2 of the matrix scaled by sx, sy
// and sz, and row 3 as it is, into the scaled rows; the same four ANDed with
// the title's lane mask, lane 3 then K0, K0, K0 and K1, into the affine rows.
void StoreMatrixParams(Guest& g, u32 context, u32 matrix, u32 scale) {
  const Vec128 mask = Load(g, guest::core::title::kLaneMask);
  Vec128 rows[4];
  for (u32 r = 0; r < 3; ++r) rows[r] = Mul(g, Load(g, matrix + 16 * r), Splat(LoadFloat(g, scale + 4 * r)));
  rows[3] = Load(g, matrix + 48);
  for (u32 r = 0; r < 4; ++r) {
    Store(g, context + kScaledRows + 16 * r, rows[r]);
    Store(g, context + kAffineRows + 16 * r, _mm_and_si128(rows[r], mask));
  }
  const u32 k0 = g.Read<u32>(guest::core::title::kFloatZero), k1 = g.Read<u32>(guest::core::title::kFloatOne);
  for (u32 r = 0; r < 3; ++r) g.Write<u32>(context + kAffineRows + 16 * r + 12, k0);
  g.Write<u32>(context + kAffineRows + 48 + 12, k1);
}
GUEST_FUNCTION(0x820B4F38, StoreMatrixParams);

// (context; x1, x2, x3, x4): the rows (x1, x1, x1, K1), (x2, x2, K1, K1),
// (x3, x3, x3, K1) and (x4, x4, x4, K1), each float rounded to single.
void SetMatrixFromFloats(Guest& g, u32 context, float a, float b, float c, float d) {
  const float k1 = LoadFloat(g, guest::core::title::kFloatOne);
  Store(g, context + kFloatRows + 32, math::Floats(c, c, c, k1));
  Store(g, context + kFloatRows + 16, math::Floats(b, b, k1, k1));
  Store(g, context + kFloatRows, math::Floats(a, a, a, k1));
  Store(g, context + kFloatRows + 48, math::Floats(d, d, d, k1));
}
GUEST_FUNCTION(0x820B4FF8, SetMatrixFromFloats);

// (matrix, three floats): the angles from which the rotation rows are built
// again.
void BuildLocalFrame(Guest& g, u32 matrix, u32 angles) {
  g.Call(guest::math::routine::MatrixToAngles, matrix, angles, angles + 4, angles + 8);
}
GUEST_FUNCTION(0x820B30D0, BuildLocalFrame);

}  // namespace corvale::guest::render
