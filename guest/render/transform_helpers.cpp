// Leaf transform helpers of the render side: the identity source, matrix
// comparisons, the rigid inverse, planes, bounds and rays carried by a
// matrix, the scale rows, the box-volume test, the render context's matrix
// parameter rows, a matrix's angles and the short dequantiser. Vector
// work on the vector unit (each product and each sum rounded on its own);
// controls and constants are title data.
#include <atomic>
#include <cmath>
#include <mutex>

#include "guest/math/vector_unit.h"
#include "guest/render/render_context.h"
#include "guest/render/transform_helpers.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/math/title_data.h"

namespace corvale::guest::render {

namespace {
using math::Add;
using math::MulAdd;
using math::Sub;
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
  Vec128 turned = Add(g, Mul(g, Load(g, matrix), Permute(g, normal, guest::math::SplatControlA[0])),
                      Mul(g, Load(g, matrix + 16), Permute(g, normal, guest::math::SplatControlA[1])));
  turned = Add(g, turned, Mul(g, Load(g, matrix + 32), Permute(g, normal, guest::math::SplatControlA[2])));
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

// ---------------------------------------------------------------------------
// The identity source

namespace {
// Builders of the cache on different guest threads take turns; once the
// guard bit is seen set, the rows are complete.
std::mutex identity_build;
// Bit 0 of the guard's big-endian word lives in its last byte.
std::atomic_ref<u8> IdentityGuardBit(Guest& g) { return std::atomic_ref<u8>(*g.Host(title::kIdentityGuard + 3)); }
}  // namespace

// (destination): the four cached identity rows copied out, the cache built
// on the first call from the title's 0 and 1: rows first, then the guard bit
// (the guard's other bits kept). Lane 3 of every row is the off-diagonal
// constant.
void GetVmxConstants(Guest& g, u32 out) {
  if ((IdentityGuardBit(g).load(std::memory_order_acquire) & 1) == 0) {
    const std::lock_guard lock(identity_build);
    if ((IdentityGuardBit(g).load(std::memory_order_relaxed) & 1) == 0) {
      const u32 off = g.Read<u32>(guest::core::title::kFloatZero), on = g.Read<u32>(guest::core::title::kFloatOne);
      for (u32 row = 0; row < 4; ++row) {
        for (u32 lane = 0; lane < 4; ++lane) g.Write<u32>(title::kIdentityCache + 16 * row + 4 * lane, row == lane && lane < 3 ? on : off);
      }
      IdentityGuardBit(g).fetch_or(1, std::memory_order_release);
    }
  }
  for (u32 row = 0; row < 4; ++row) StoreVector(g.base, out + 16 * row, LoadVector(g.base, title::kIdentityCache + 16 * row));
}
GUEST_FUNCTION(0x820B3208, GetVmxConstants);

// ---------------------------------------------------------------------------
// Matrix comparisons

namespace {
// Rows `first`.. of two blocks: each merge of A's and B's row under the
// title's control compared with B's row as four floats (NaN never equal);
// false at the first row that differs.
bool MergedRowsEqual(Guest& g, u32 a, u32 b, u32 first, u32 count) {
  const Vec128 control = Load(g, guest::core::title::kCornerMixControl);
  for (u32 r = first; r < first + count; ++r) {
    const Vec128 theirs = Load(g, b + 16 * r);
    const Vec128 merged = VectorPermute(Load(g, a + 16 * r), theirs, control);
    if (_mm_movemask_ps(_mm_castsi128_ps(VectorCompareEqualFloat(g.ctx, merged, theirs))) != 0xF) return false;
  }
  return true;
}
}  // namespace

// (A, B): rows 0, 1 and 2 compared under the merge; 1 when all match.
u32 CompareRows3Masked(Guest& g, u32 a, u32 b) { return MergedRowsEqual(g, a, b, 0, 3) ? 1 : 0; }
GUEST_FUNCTION(0x820B3050, CompareRows3Masked);

// (A, B): rows 0 and 1 the same way.
u32 CompareRows2Masked(Guest& g, u32 a, u32 b) { return MergedRowsEqual(g, a, b, 0, 2) ? 1 : 0; }
GUEST_FUNCTION(0x820B3520, CompareRows2Masked);

// (A, B): row 3 first, then rows 0-2; 0 as soon as one row differs.
u32 Mat44Compare(Guest& g, u32 a, u32 b) {
  if (!MergedRowsEqual(g, a, b, 3, 1)) return 0;
  return g.Call(guest::render::routine::CompareRows3Masked, a, b) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820B32F8, Mat44Compare);

// ---------------------------------------------------------------------------
// Rigid inverse, planes and rays

// (out, in): the inverse of a rigid matrix: the rotation transposed by the
// title's permutes, the translation (sign-flipped by the title's mask) taken
// through the new rows. Every input row is read before its output row is
// written, so out may be in.
void VmxMaskedPermute(Guest& g, u32 out, u32 in) {
  const Vec128 zero = _mm_setzero_si128();
  const Vec128 merge_xy = Load(g, title::kTransposeMergeXY), merge_z = Load(g, title::kTransposeMergeZ);
  const Vec128 first = Load(g, title::kTransposeFirst), second = Load(g, title::kTransposeSecond);
  const Vec128 r0 = Load(g, in), r1 = Load(g, in + 16), r2 = Load(g, in + 32), r3 = Load(g, in + 48);
  const Vec128 t = VectorPermute(r0, r2, merge_xy), u = VectorPermute(r1, zero, merge_xy);
  const Vec128 row0 = VectorPermute(t, u, first), row1 = VectorPermute(t, u, second);
  const Vec128 row2 = VectorPermute(VectorPermute(r0, r2, merge_z), VectorPermute(r1, zero, merge_z), first);
  const Vec128 negated = _mm_xor_si128(r3, Load(g, guest::core::title::kSignMask));
  const Vec128 xy = MulAdd(g, row1, Permute(g, negated, guest::math::SplatControlA[1]),
                           Mul(g, row0, Permute(g, negated, guest::math::SplatControlA[0])));
  const Vec128 row3 = MulAdd(g, row2, Permute(g, negated, guest::math::SplatControlA[2]), xy);
  Store(g, out, row0);
  Store(g, out + 16, row1);
  Store(g, out + 32, row2);
  Store(g, out + 48, row3);
}
GUEST_FUNCTION(0x820B3360, VmxMaskedPermute);

// (out, plane, M): the plane expressed in M's local space:
// (v.R0, v.R1, v.R2, v.w - v.R3); every input is read before out is written.
void Mat44TransformVec3(Guest& g, u32 out, u32 plane, u32 matrix) {
  const Vec128 v = Load(g, plane);
  const float x = Dot3(g, v, Load(g, matrix)), y = Dot3(g, v, Load(g, matrix + 16)),
              z = Dot3(g, v, Load(g, matrix + 32)), d = Dot3(g, v, Load(g, matrix + 48));
  const float w = FloatElement(v, 3) - d;
  Store(g, out, math::Floats(x, y, z, w));
}
GUEST_FUNCTION(0x820B3448, Mat44TransformVec3);

// (out, in, M): six consecutive planes, each through Mat44TransformVec3.
void TransformSixVec3(Guest& g, u32 out, u32 in, u32 matrix) {
  for (u32 k = 0; k < 6; ++k) g.Call(guest::render::routine::Mat44TransformVec3, out + 16 * k, in + 16 * k, matrix);
}
GUEST_FUNCTION(0x820B39F8, TransformSixVec3);

// (out ray, in ray, M): the ray in M's local space; the origin moved by -R3
// and turned by rows 0-2, the direction turned, the length copied. The
// direction's w lane repeats the origin's z result.
void TransformRayToLocal(Guest& g, u32 out, u32 in, u32 matrix) {
  g.Write<u32>(out + 32, g.Read<u32>(in + 32));
  const Vec128 r0 = Load(g, matrix), r1 = Load(g, matrix + 16), r2 = Load(g, matrix + 32);
  const Vec128 o = Sub(g, Load(g, in), Load(g, matrix + 48));
  const Vec128 d = Load(g, in + 16);
  const float oz = Dot3(g, r2, o);
  Store(g, out, math::Floats(Dot3(g, r0, o), Dot3(g, r1, o), oz, oz));
  Store(g, out + 16, math::Floats(Dot3(g, r0, d), Dot3(g, r1, d), Dot3(g, r2, d), oz));
}
GUEST_FUNCTION(0x820B3AC8, TransformRayToLocal);

// (ray, out): origin + s * direction over four lanes, s the ray's length, or
// the title's far value when the length lies below the title's 0 (a NaN
// length is used as it is).
void PointAlongRay(Guest& g, u32 ray, u32 out) {
  Scalar(g);
  const float t = LoadFloat(g, ray + 32);
  const float s = LoadFloat(g, guest::core::title::kFloatZero) > t ? LoadFloat(g, guest::core::title::kMathConstFarDistance) : t;
  Store(g, out, MulAdd(g, Splat(s), Load(g, ray + 16), Load(g, ray)));
}
GUEST_FUNCTION(0x820B3A70, PointAlongRay);

// (object, out): each of x, y, z the object's value (+84) when its axis bit
// (0x0020, 0x0040, 0x0080 of the u16 at +88) is set, else the title's 1;
// w is 0.
void AxisMaskScaleVector(Guest& g, u32 object, u32 out) {
  const u16 flags = g.Read<u16>(object + 88);
  const u32 value = g.Read<u32>(object + 84), one = g.Read<u32>(guest::core::title::kFloatOne);
  for (u32 axis = 0; axis < 3; ++axis) g.Write<u32>(out + 4 * axis, (flags & (0x0020u << axis)) != 0 ? value : one);
  g.Write<u32>(out + 12, 0);
}
GUEST_FUNCTION(0x820B54B0, AxisMaskScaleVector);

// (matrix, out): the matrix's three angles into x, y, z; w is 0.
void MatrixToAngleVector(Guest& g, u32 matrix, u32 out) {
  GuestFrame frame(g, 16);
  const u32 angles = frame.Locals();
  g.Call(guest::math::routine::MatrixToAngles, matrix, angles, angles + 4, angles + 8);
  for (u32 lane = 0; lane < 3; ++lane) g.Write<u32>(out + 4 * lane, g.Read<u32>(angles + 4 * lane));
  g.Write<u32>(out + 12, 0);
}
GUEST_FUNCTION(0x820B30D0, MatrixToAngleVector);

// (out, in): four big-endian s16 scaled by the title's factor into four
// floats, each product rounded to single.
void DequantizeShort4(Guest& g, u32 out, u32 in) {
  Scalar(g);
  const float scale = LoadFloat(g, title::kShortScale);
  for (u32 i = 0; i < 4; ++i) {
    const float value = static_cast<float>(static_cast<s16>(g.Read<u16>(in + 2 * i)));
    StoreFloat(g, out + 4 * i, static_cast<float>(MultiplySingle(scale, value)));
  }
}
GUEST_FUNCTION(0x820B72E0, DequantizeShort4);

}  // namespace corvale::guest::render
