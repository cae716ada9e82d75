// The weights of a uniform cubic spline segment, blends of packed colours and
// the point of a line nearest to a point.
#include "guest/math/vector_unit.h"
#include "guest/core/title_data.h"
#include "guest/math/title_data.h"

namespace corvale::guest::math {
namespace {

// void BSplineWeights(float t, float out[4]): the four uniform cubic
// B-spline weights, stored in the order out[3], out[0], out[1], out[2].
void BSplineWeights(Guest& g, float t, u32 out) {
  const float sixth = Constant(g, guest::math::title::kMathConstSixth);
  const float three = Constant(g, guest::core::title::kSmoothStepC3);
  const float one = Constant(g, guest::core::title::kFloatOne);
  const float u = one - t;
  const float t2 = t * t;
  const float t3 = t2 * t;
  const float t3_three = t3 * three;
  StoreFloat(g, out + 12, t3 * sixth);
  StoreFloat(g, out + 0, ((u * u) * u) * sixth);
  StoreFloat(g, out + 4, (Constant(g, guest::core::title::kFloatFour) - Fms(t2, Constant(g, guest::math::title::kMathConstSix), t3_three)) * sixth);
  StoreFloat(g, out + 8, (Fma(t, three, Fms(t2, three, t3_three)) + one) * sixth);
}

// Channel k of a packed colour: byte k counted from the most significant.
float Channel(u32 colour, unsigned k) { return static_cast<float>((colour >> (24 - 8 * k)) & 0xFF); }

// The low byte of a value truncated toward zero to a 64-bit integer.
u8 LowByte(float value) { return static_cast<u8>(ConvertToDoublewordTruncated(value)); }

// void LerpColor(u8 out[4], u32 a, u32 b, float t): channels scaled to units,
// blended on the vector unit, scaled back and truncated without clamping.
void LerpColor(Guest& g, u32 out, u32 a, u32 b, float t) {
  const Vec128 to_unit = Splat(Constant(g, guest::core::title::kByteToUnit));
  const Vec128 from = Mul(g, Floats(Channel(a, 0), Channel(a, 1), Channel(a, 2), Channel(a, 3)), to_unit);
  const Vec128 to = Mul(g, Floats(Channel(b, 0), Channel(b, 1), Channel(b, 2), Channel(b, 3)), to_unit);
  const Vec128 blend = MulAdd(g, Sub(g, to, from), Splat(t), from);
  Scalar(g);
  const float to_byte = Constant(g, guest::core::title::kMathConstUnitToByte);
  for (unsigned k : {0u, 2u, 1u, 3u}) g.Write<u8>(out + k, LowByte(FloatElement(blend, k) * to_byte));
}

// void LerpColorBytes(u8 out[4], float t, u32 a, u32 b): the byte values
// blended with one fused multiply-add each and truncated without clamping.
void LerpColorBytes(Guest& g, u32 out, float t, u32 a, u32 b) {
  g.Write<u32>(out, 0);
  for (unsigned k : {2u, 3u, 1u, 0u}) {
    const float from = Channel(a, k);
    const float c = Fma(Channel(b, k) - from, t, from);
    g.Write<u8>(out + k, LowByte(c));
  }
}

// float ClosestPointOnLine(const Vector4* a, const Vector4* b, const Vector4* p,
// Vector4* out): the projection of p on the line through a and b; returns
// |b - a|. When a equals b, out receives a.
float ClosestPointOnLine(Guest& g, u32 a, u32 b, u32 p, u32 out) {
  GuestFrame frame(g, 16);
  const u32 d = frame.Locals();
  const Vec128 start = Load(g, a);
  Store(g, d, Sub(g, Load(g, b), start));
  const float length = Normalize(g, d);
  const Vec128 direction = Load(g, d);
  const float s = Dot3(g, Sub(g, Load(g, p), start), direction);
  Store(g, out, MulAdd(g, Splat(s), direction, start));
  Scalar(g);
  return length;
}

}  // namespace

GUEST_FUNCTION(0x822604e8, BSplineWeights);
GUEST_FUNCTION(0x8209efc0, LerpColor);
GUEST_FUNCTION(0x8209f248, LerpColorBytes);
GUEST_FUNCTION(0x82260748, ClosestPointOnLine);

}  // namespace corvale::guest::math
