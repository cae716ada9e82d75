// A matrix's rotation as an axis and an angle, and a point of a uniform cubic
// B-spline: two library routines each, through a temporary on the guest stack.
#include "guest/math/vector_unit.h"
#include "guest/math/routines.h"

namespace corvale::guest::math {
namespace {

// void MatrixToAxisAngle(const Matrix33* m, Vector4* axis, float* angle).
void MatrixToAxisAngle(Guest& g, u32 m, u32 axis, u32 angle) {
  GuestFrame frame(g, 16);
  const u32 q = frame.Locals();
  Call(g, guest::math::routine::MatrixToQuat, m, q);
  Call(g, guest::math::routine::QuatToAxisAngle, q, axis, angle);
}

// void EvaluateSpline(float t, s32 segment, s32 unused, const Vector4* points,
// s32 count, s32 stride, Vector4* out): the control points segment - 2 to
// segment + 1, clamped to the array, weighed by the basis at t.
void EvaluateSpline(Guest& g, float t, s32 segment, s32 /*unused*/, u32 points, s32 count, s32 stride, u32 out) {
  GuestFrame frame(g, 16);
  const u32 weights = frame.Locals();
  Call(g, guest::math::routine::BSplineWeights, t, weights);
  Call(g, guest::math::routine::BlendFourPoints, segment, weights, points, count, stride, out);
}

}  // namespace

GUEST_FUNCTION(0x82263530, MatrixToAxisAngle);
GUEST_FUNCTION(0x82263580, EvaluateSpline);

}  // namespace corvale::guest::math
