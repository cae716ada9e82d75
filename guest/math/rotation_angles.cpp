// Rotation rows from a heading, a pitch and a roll, and the three angles of
// rotation rows. Row 1 is the facing direction; the roll turns rows 0 and 2
// about it. The builders write x, y and z of rows 0-2 only.
#include "guest/math/vector_unit.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"

namespace corvale::guest::math {
namespace {

void StoreIdentityRows(Guest& g, u32 out) {
  const float zero = Constant(g, guest::core::title::kFloatZero);
  const float one = Constant(g, guest::core::title::kFloatOne);
  StoreXyz(g, out, one, zero, zero);
  StoreXyz(g, out + 16, zero, one, zero);
  StoreXyz(g, out + 32, zero, zero, one);
}

// The sines and cosines of up to three angles, in a guest frame.
class Angles {
 public:
  explicit Angles(Guest& g) : g_(g), frame_(g, 32) {}
  // SinCos of angle number k.
  void Take(unsigned k, float angle) { Call(g_, guest::math::routine::SinCos, angle, Sine(k), Cosine(k)); }
  float S(unsigned k) const { return LoadFloat(g_, Sine(k)); }
  float C(unsigned k) const { return LoadFloat(g_, Cosine(k)); }

 private:
  u32 Sine(unsigned k) const { return frame_.Locals() + 8 * k; }
  u32 Cosine(unsigned k) const { return frame_.Locals() + 8 * k + 4; }
  Guest& g_;
  GuestFrame frame_;
};

// void MatrixFromAngle(Matrix33* out, float heading).
void MatrixFromAngle(Guest& g, u32 out, float a) {
  const float zero = Constant(g, guest::core::title::kFloatZero);
  if (a == zero) {
    StoreIdentityRows(g, out);
    return;
  }
  Angles angles(g);
  angles.Take(0, a);
  const float sa = angles.S(0), ca = angles.C(0);
  StoreXyz(g, out, ca, sa, zero);
  StoreXyz(g, out + 16, -sa, ca, zero);
  StoreXyz(g, out + 32, zero, zero, Constant(g, guest::core::title::kFloatOne));
}

// void MatrixFromTwoAnglesA(Matrix33* out, float heading, float pitch).
void MatrixFromTwoAnglesA(Guest& g, u32 out, float a, float b) {
  const float zero = Constant(g, guest::core::title::kFloatZero);
  if (a == zero && b == zero) {
    StoreIdentityRows(g, out);
    return;
  }
  Angles angles(g);
  angles.Take(0, a);
  angles.Take(1, b);
  const float sa = angles.S(0), ca = angles.C(0), sb = angles.S(1), cb = angles.C(1);
  StoreXyz(g, out, ca, sa, zero);
  StoreXyz(g, out + 16, -(sa * cb), cb * ca, sb);
  StoreXyz(g, out + 32, sb * sa, -(sb * ca), cb);
}

// void MatrixFromThreeAngles(Matrix33* out, float heading, float pitch, float roll).
void MatrixFromThreeAngles(Guest& g, u32 out, float a, float b, float c) {
  const float zero = Constant(g, guest::core::title::kFloatZero);
  if (a == zero && b == zero && c == zero) {
    StoreIdentityRows(g, out);
    return;
  }
  Angles angles(g);
  angles.Take(0, a);
  angles.Take(1, b);
  angles.Take(2, c);
  const float sa = angles.S(0), ca = angles.C(0), sb = angles.S(1), cb = angles.C(1);
  const float sc = angles.S(2), cc = angles.C(2);
  const float sc_sb = sc * sb;
  const float cc_sb = cc * sb;
  StoreXyz(g, out, Fms(cc, ca, sa * sc_sb), Fma(cc, sa, sc_sb * ca), -(cb * sc));
  StoreXyz(g, out + 16, -(sa * cb), cb * ca, sb);
  StoreXyz(g, out + 32, Fma(cc_sb, sa, sc * ca), Fms(sc, sa, ca * cc_sb), cb * cc);
}

// atan2(y, x) of the C runtime rounded to single, in the title's angle unit.
float AngleOf(Guest& g, float y, float x) {
  const double radians = Call(g, guest::console::routine::ArcTangent2, static_cast<double>(y), static_cast<double>(x));
  return static_cast<float>(radians) * Constant(g, guest::core::title::kMathConstInvAngleFactor);
}

// void MatrixToAngles(const Matrix33* m, float* heading, float* pitch, float* roll).
// At a pole the roll is taken from m20 and m00.
void MatrixToAngles(Guest& g, u32 m, u32 heading_out, u32 pitch_out, u32 roll_out) {
  auto e = [&](u32 r, u32 c) { return LoadFloat(g, m + 16 * r + 4 * c); };
  const float h = AngleOf(g, -e(1, 0), e(1, 1));
  StoreFloat(g, heading_out, h);
  if (!(h > Constant(g, guest::core::title::kMathConstHeadingThreshold))) {
    StoreFloat(g, heading_out, h + Constant(g, guest::core::title::kMathConstHeadingWrap));
  }
  const float p = Call(g, guest::math::routine::ClampedArcSine, e(1, 2));
  StoreFloat(g, pitch_out, p);
  const float off_pole = std::fabs(std::fabs(p) - Constant(g, guest::core::title::kCubeAngle));
  const float r = off_pole > Constant(g, guest::core::title::kFloatEpsilon) ? AngleOf(g, -e(0, 2), e(2, 2)) : AngleOf(g, e(2, 0), e(0, 0));
  StoreFloat(g, roll_out, r);
}

}  // namespace

GUEST_FUNCTION(0x82261728, MatrixFromAngle);
GUEST_FUNCTION(0x82261830, MatrixFromTwoAnglesA);
GUEST_FUNCTION(0x82261978, MatrixFromThreeAngles);
GUEST_FUNCTION(0x82261b08, MatrixToAngles);

}  // namespace corvale::guest::math
