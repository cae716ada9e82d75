// Headings and pitches to directions and back, and the arc sine and arc
// cosine with a clamped argument, in the title's angle unit. World axes: +y
// is forward at heading zero, +z is up, the heading turns from +y to -x.
#include "guest/math/vector_unit.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/math/routines.h"

namespace corvale::guest::math {
namespace {

// atan2(y, x) of the C runtime, rounded to single precision.
float ArcTangent2(Guest& g, float y, float x) {
  return static_cast<float>(
      Call(g, guest::console::routine::ArcTangent2, static_cast<double>(y), static_cast<double>(x)));
}

// void DirectionFromAngles(Vector4* out, float heading, float pitch): writes
// (-sin h cos p, cos h cos p, sin p) into x, y, z.
void DirectionFromAngles(Guest& g, u32 out, float heading, float pitch) {
  GuestFrame frame(g, 16);
  const u32 sh = frame.Locals(), ch = sh + 4, sp = sh + 8, cp = sh + 12;
  Call(g, guest::math::routine::SinCos, heading, sh, ch);
  Call(g, guest::math::routine::SinCos, pitch, sp, cp);
  StoreFloat(g, out + 4, LoadFloat(g, ch) * LoadFloat(g, cp));
  StoreFloat(g, out, -(LoadFloat(g, sh) * LoadFloat(g, cp)));
  StoreFloat(g, out + 8, LoadFloat(g, sp));
}

// float HeadingFromDirection(const Vector4* v): the heading of x and y.
float HeadingFromDirection(Guest& g, u32 v) {
  float h = ArcTangent2(g, -LoadFloat(g, v), LoadFloat(g, v + 4));
  h = h * Constant(g, guest::core::title::kMathConstInvAngleFactor);
  if (!(h > Constant(g, guest::core::title::kMathConstHeadingThreshold))) h = h + Constant(g, guest::core::title::kMathConstHeadingWrap);
  return h;
}

// void AnglesFromDirection(const Vector4* v, float* heading, float* pitch).
void AnglesFromDirection(Guest& g, u32 v, u32 heading_out, u32 pitch_out) {
  const float h = ArcTangent2(g, -LoadFloat(g, v), LoadFloat(g, v + 4)) * Constant(g, guest::core::title::kMathConstInvAngleFactor);
  StoreFloat(g, heading_out, h);
  if (!(h > Constant(g, guest::core::title::kMathConstHeadingThreshold))) {
    StoreFloat(g, heading_out, h + Constant(g, guest::core::title::kMathConstHeadingWrap));
  }
  StoreFloat(g, pitch_out, Call(g, guest::math::routine::ClampedArcSine, LoadFloat(g, v + 8)));
}

// x clamped to [MathConstMinusOne, MathConstOne]; NaN gives the lower bound.
float ClampUnit(Guest& g, float x) {
  const float lower = Constant(g, guest::core::title::kFloatMinusOne);
  const float upper = Constant(g, guest::core::title::kFloatOne);
  if (x <= lower || std::isnan(x)) return lower;
  if (upper <= x) return upper;
  return x;
}

template <u32 A>
float ClampedInverse(Guest& g, const Routine<A, double(double)>& runtime_routine, float x) {
  const double radians = Call(g, runtime_routine, static_cast<double>(ClampUnit(g, x)));
  return static_cast<float>(MultiplySingle(radians, Constant(g, guest::core::title::kMathConstInvAngleFactor)));
}

// float ClampedArcCosine(float x), float ClampedArcSine(float x).
float ClampedArcCosine(Guest& g, float x) { return ClampedInverse(g, guest::console::routine::ArcCosine, x); }
float ClampedArcSine(Guest& g, float x) { return ClampedInverse(g, guest::console::routine::ArcSine, x); }

}  // namespace

GUEST_FUNCTION(0x8209e2a0, DirectionFromAngles);
GUEST_FUNCTION(0x8209e240, HeadingFromDirection);
GUEST_FUNCTION(0x820b2f30, AnglesFromDirection);
GUEST_FUNCTION(0x820b2e80, ClampedArcCosine);
GUEST_FUNCTION(0x820b2ed8, ClampedArcSine);

}  // namespace corvale::guest::math
