// Spherical blending of quaternions, and quaternions to an axis and angle or
// to three angles.
#include "guest/math/vector_unit.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/math/title_data.h"

namespace corvale::guest::math {
namespace {

float Sine(Guest& g, float x) {
  return static_cast<float>(Call(g, guest::console::routine::Sine, static_cast<double>(x)));
}

// void QuatSlerp(Vector4* out, const Vector4* q0, const Vector4* q1, float t):
// from q0 at t = 0 to q1 at t = 1 the short way round, not renormalised.
// Every path reads its inputs before storing out.
void QuatSlerp(Guest& g, u32 out, u32 q0, u32 q1, float t) {
  const float one = Constant(g, guest::core::title::kFloatOne);
  if (t == Constant(g, guest::core::title::kFloatZero)) {
    Store(g, out, Load(g, q0));
    return;
  }
  if (t == one) {
    Store(g, out, Load(g, q1));
    return;
  }
  const Vec128 a = Load(g, q0);
  Vec128 b = Load(g, q1);
  if (_mm_movemask_ps(_mm_castsi128_ps(VectorCompareEqualFloat(g.ctx, a, b))) == 0xF) {
    Store(g, out, a);
    return;
  }
  float d = Dot4(g, a, b);
  if (d < Constant(g, guest::core::title::kFloatZero)) {
    d = -d;
    b = Xor(b, Load(g, guest::math::title::kQuatNegateMask));
  }
  Scalar(g);
  const float e = one - d;
  float wa, wb;
  if (e > Constant(g, guest::core::title::kMathConstTolerance)) {
    const float lower = Constant(g, guest::core::title::kFloatMinusOne);
    const float c = d <= lower ? lower : (d >= one ? one : d);
    const float theta = static_cast<float>(Call(g, guest::console::routine::ArcCosine, static_cast<double>(c)));
    const float r = one / Sine(g, theta);
    const float one_minus_t = one - t;
    wa = Sine(g, one_minus_t * theta) * r;
    wb = Sine(g, t * theta) * r;
  } else {
    wa = one - t;
    wb = t;
  }
  Store(g, out, MulAdd(g, a, Splat(wa), Mul(g, Splat(wb), b)));
}

// void QuatToAxisAngle(const Vector4* q, Vector4* axis, float* angle): the
// axis is q / sqrt(1 - w^2) (w element included); near the identity the axis
// is +z and the angle zero. axis must not be q: w is read again afterwards.
void QuatToAxisAngle(Guest& g, u32 q, u32 axis_out, u32 angle_out) {
  Scalar(g);
  const float one = Constant(g, guest::core::title::kFloatOne);
  const float w = LoadFloat(g, q + 12);
  const float s = Fnms(w, w, one);
  if (s < Constant(g, guest::core::title::kFloatEpsilon)) {
    const float zero = Constant(g, guest::core::title::kFloatZero);
    StoreXyz(g, axis_out, zero, zero, one);
    StoreFloat(g, angle_out, zero);
    return;
  }
  const float r = one / std::sqrt(s);
  Store(g, axis_out, Mul(g, Load(g, q), Splat(r)));
  const float angle = Call(g, guest::math::routine::ClampedArcCosine, LoadFloat(g, q + 12));
  StoreFloat(g, angle_out, Constant(g, guest::core::title::kReflection) * angle);
}

// void QuatToAngles(const Vector4* q, float out[3]): heading, pitch and roll
// of the rotation rows of q.
void QuatToAngles(Guest& g, u32 q, u32 out) {
  GuestFrame frame(g, 48);
  const u32 rows = frame.Locals();
  Call(g, guest::math::routine::QuatToMatrix, rows, q);
  Call(g, guest::math::routine::MatrixToAngles, rows, out, out + 4, out + 8);
}

}  // namespace

GUEST_FUNCTION(0x82262bf8, QuatSlerp);
GUEST_FUNCTION(0x82262b08, QuatToAxisAngle);
GUEST_FUNCTION(0x82262bb0, QuatToAngles);

}  // namespace corvale::guest::math
