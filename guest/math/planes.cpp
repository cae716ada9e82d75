// Six-plane view volumes: the box-shaped and the perspective set, the view
// angles of a perspective set, and the common point of three planes.
#include "guest/math/vector_unit.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"

namespace corvale::guest::math {
namespace {

// Stores a plane as a whole vector, then overwrites its w with the distance.
void StorePlane(Guest& g, u32 planes, u32 index, float nx, float ny, float nz, float w) {
  const u32 plane = planes + 16 * index;
  Store(g, plane, Floats(nx, ny, nz, 0.0f));
  StoreFloat(g, plane + 12, w);
}

// void OrthoFrustumPlanes(FrustumPlanes* out, float p0, .., float p5): the
// planes y = p0 and p1, x = p2 and p3, z = p4 and p5, normals pointing in.
void OrthoFrustumPlanes(Guest& g, u32 out, float p0, float p1, float p2, float p3, float p4, float p5) {
  const float zero = Constant(g, guest::core::title::kFloatZero);
  const float one = Constant(g, guest::core::title::kFloatOne);
  const float minus_one = Constant(g, guest::core::title::kFloatMinusOne);
  StorePlane(g, out, 2, one, zero, zero, p2);
  StorePlane(g, out, 3, minus_one, zero, zero, -p3);
  StorePlane(g, out, 4, zero, zero, minus_one, -p4);
  StorePlane(g, out, 5, zero, zero, one, p5);
  StorePlane(g, out, 0, zero, one, zero, p0);
  StorePlane(g, out, 1, zero, minus_one, zero, -p1);
}

// void PerspectiveFrustumPlanes(FrustumPlanes* out, float angle1, float angle2,
// float near, float far): the side planes lean by half of each full view angle
// from the view direction +y and pass through the origin.
void PerspectiveFrustumPlanes(Guest& g, u32 out, float angle1, float angle2, float near, float far) {
  GuestFrame frame(g, 16);
  const u32 sine = frame.Locals(), cosine = sine + 4;
  const float zero = Constant(g, guest::core::title::kFloatZero);

  Call(g, guest::math::routine::SinCos, angle1 * Constant(g, guest::core::title::kFloatHalf), sine, cosine);
  float s = LoadFloat(g, sine), c = LoadFloat(g, cosine);
  StorePlane(g, out, 2, c, s, zero, zero);
  StorePlane(g, out, 3, -c, s, zero, zero);

  Call(g, guest::math::routine::SinCos, angle2 * Constant(g, guest::core::title::kFloatHalf), sine, cosine);
  s = LoadFloat(g, sine);
  c = LoadFloat(g, cosine);
  StorePlane(g, out, 4, zero, s, -c, zero);
  StorePlane(g, out, 5, zero, s, c, zero);
  StorePlane(g, out, 0, zero, Constant(g, guest::core::title::kFloatOne), zero, near);
  StorePlane(g, out, 1, zero, Constant(g, guest::core::title::kFloatMinusOne), zero, -far);
}

// void FrustumViewAngles(const FrustumPlanes* planes, float* angle1, float* angle2):
// twice the arc sines of the y elements of planes 2 and 4.
void FrustumViewAngles(Guest& g, u32 planes, u32 angle1_out, u32 angle2_out) {
  const float a1 = Call(g, guest::math::routine::ClampedArcSine, LoadFloat(g, planes + 36));
  StoreFloat(g, angle1_out, Constant(g, guest::core::title::kFloatTwo) * a1);
  const float a2 = Call(g, guest::math::routine::ClampedArcSine, LoadFloat(g, planes + 68));
  StoreFloat(g, angle2_out, a2 * Constant(g, guest::core::title::kFloatTwo));
}

// void ThreePlanesIntersection(const Vector4* a, const Vector4* b, const Vector4* c,
// Vector4* out): the point on all three planes. Nothing is written when the
// normals are nearly dependent; otherwise out receives a partial sum first.
void ThreePlanesIntersection(Guest& g, u32 a, u32 b, u32 c, u32 out) {
  const CrossProduct cross(g);
  const Vec128 pa = Load(g, a), pb = Load(g, b), pc = Load(g, c);
  const Vec128 cb = cross(pc, pb);
  const float det = Dot3(g, pa, cb);
  if (!(std::fabs(det) > Constant(g, guest::core::title::kFloatEpsilon))) return;
  const Vec128 aw = Splat(FloatElement(pa, 3));
  const Vec128 bw = Splat(FloatElement(pb, 3));
  const Vec128 cw = Splat(FloatElement(pc, 3));
  Vec128 t = MulAdd(g, cross(pa, pc), bw, Mul(g, aw, cb));
  Store(g, out, t);
  t = MulAdd(g, cross(pb, pa), cw, t);
  Scalar(g);
  const float inverse = Constant(g, guest::core::title::kFloatOne) / det;
  Store(g, out, Mul(g, t, Splat(inverse)));
}

}  // namespace

GUEST_FUNCTION(0x822621a8, OrthoFrustumPlanes);
GUEST_FUNCTION(0x822622e8, PerspectiveFrustumPlanes);
GUEST_FUNCTION(0x82262298, FrustumViewAngles);
GUEST_FUNCTION(0x82262a18, ThreePlanesIntersection);

}  // namespace corvale::guest::math
