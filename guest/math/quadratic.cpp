// The real roots of a quadratic, and the weighted sum of four clamped
// control points of a spline.
#include "guest/math/vector_unit.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::math {
namespace {

// u32 SolveQuadratic(float a, float b, float c, -, -, -, float* root1, float* root2):
// the roots of a x^2 + b x + c = 0, root 1 with +sqrt(D); the linear equation
// when |a| is negligible. 0 with both roots zero when there is none.
u32 SolveQuadratic(Guest& g, float a, float b, float c, u32 root1, u32 root2) {
  const float zero = Constant(g, guest::core::title::kFloatZero);
  const float epsilon = Constant(g, guest::core::title::kFloatEpsilon);
  if (!(std::fabs(a) > epsilon)) {
    if (std::fabs(b) > epsilon) {
      const float x = -(c / b);
      StoreFloat(g, root2, x);
      StoreFloat(g, root1, x);
      return 1;
    }
    StoreFloat(g, root2, zero);
    StoreFloat(g, root1, zero);
    return 0;
  }
  const float discriminant = Fms(b, b, (a * c) * Constant(g, guest::core::title::kFloatFour));
  if (discriminant < zero) {
    StoreFloat(g, root2, zero);
    StoreFloat(g, root1, zero);
    return 0;
  }
  const float q = std::sqrt(discriminant);
  const float k = Constant(g, guest::core::title::kFloatOne) / (a * Constant(g, guest::core::title::kFloatTwo));
  StoreFloat(g, root1, (q - b) * k);
  StoreFloat(g, root2, k * (-b - q));
  return 1;
}

// void BlendFourPoints(s32 i, const float weights[4], const Vector4* base,
// s32 count, s32 stride, Vector4* out): out = sum of weights[k] times the
// point i - 2 + k, each index clamped to 0 .. count - 1; x, y, z defined.
void BlendFourPoints(Guest& g, s32 i, u32 weights, u32 base, s32 count, s32 stride, u32 out) {
  const float zero = Constant(g, guest::core::title::kFloatZero);
  Vec128 sum = Floats(zero, zero, zero, zero);
  Store(g, out, sum);
  for (u32 k = 0; k < 4; ++k) {
    const s32 j = static_cast<s32>(static_cast<u32>(i) - 2 + k);
    const s32 index = j <= 0 ? 0 : (j >= count - 1 ? count - 1 : j);
    const Vec128 point = Load(g, base + static_cast<u32>(index) * static_cast<u32>(stride));
    sum = MulAdd(g, Splat(LoadFloat(g, weights + 4 * k)), point, sum);
    Store(g, out, sum);
  }
}

}  // namespace

GUEST_FUNCTION(0x82262678, SolveQuadratic);
GUEST_FUNCTION(0x82262120, BlendFourPoints);

}  // namespace corvale::guest::math
