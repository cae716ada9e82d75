// A trail of up to 256 points that skips a point too close to the last one
// and may set each new point off sideways on a circle round the given one;
// and the planar angle between two points whose kinds choose how it is
// measured.
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

namespace ct = guest::core::title;

constexpr u32 kRadius = 16, kCount = 8256, kPoints = 8272;
constexpr u32 kTrailCapacity = 256;

float Single(double x) { return static_cast<float>(RoundToSingle(x)); }

// An angle brought back into (LOW, HALF] by one turn.
float Wrap(Guest& g, float a) {
  if (a > g.Read<float>(ct::kWrapHigh)) return Single(static_cast<double>(a) - g.Read<float>(ct::kFullTurn));
  if (a <= g.Read<float>(ct::kWrapLow)) return Single(static_cast<double>(a) + g.Read<float>(ct::kFullTurn));
  return a;
}

}  // namespace

// (owner, point, mode, f1 angle). A point set off on the circle keeps the
// given point's w: the duplicate test then compares like with like whatever
// mode earlier points came in.
void PointTrailAppend(Guest& g, u32 owner, u32 point, u32 mode, float angle) {
  Vec128 candidate = math::Load(g, point);
  if (mode != 0) {
    math::Scalar(g);
    const float d = g.Read<float>(mode == 1 ? ct::kFloatTwo : ct::kReflection);
    const float a = Wrap(g, Single(static_cast<double>(angle) + Single(static_cast<double>(g.Read<float>(ct::kWrapHigh)) / d)));
    const float r = g.Read<float>(owner + kRadius);
    const float c = static_cast<float>(g.Call(guest::console::routine::Cosine, static_cast<double>(a)));
    const float s = static_cast<float>(g.Call(guest::console::routine::Sine, static_cast<double>(a)));
    math::Scalar(g);
    const float x = Single(g.Read<float>(point) + static_cast<double>(Single(static_cast<double>(r) * c)));
    const float y = Single(g.Read<float>(point + 4) + static_cast<double>(Single(static_cast<double>(r) * s)));
    candidate = math::Floats(x, y, g.Read<float>(point + 8), g.Read<float>(point + 12));
  }
  const u32 count = g.Read<u32>(owner + kCount);
  if (count >= kTrailCapacity) return;
  if (count >= 1) {
    const Vec128 last = math::Load(g, owner + kPoints + 16 * (count - 1));
    const Vec128 m = _mm_andnot_si128(math::Load(g, ct::kSignMask), math::Sub(g, last, candidate));
    const Vec128 far = VectorCompareGreaterEqualFloat(g.ctx, m, math::Load(g, guest::objects::title::kDuplicateTolerance));
    if (_mm_movemask_epi8(far) == 0) return;
  }
  math::Store(g, owner + kPoints + 16 * count, candidate);
  g.Write<u32>(owner + kCount, count + 1);
}
GUEST_FUNCTION(0x820BAA90, PointTrailAppend);

// (r3 passed on, A, kind of A, B, kind of B) -> f1.
float PlanarAngleBetween(Guest& g, u32 r3, u32 a, u32 kind_a, u32 b, u32 kind_b) {
  namespace orr = guest::objects::routine;
  if (kind_a == 0) return g.Call(orr::TangentHeading, r3, a, b, kind_b == 2 ? 1u : 0u);
  if (kind_b == 0) {
    const float turned = g.Call(orr::TangentHeading, r3, b, a, kind_a == 1 ? 1u : 0u);
    math::Scalar(g);
    return Wrap(g, Single(static_cast<double>(turned) + g.Read<float>(ct::kWrapHigh)));
  }
  if (kind_a != kind_b) return g.Call(orr::TangentHeadingScaled, r3, a, b, kind_a == 1 ? 1u : 0u);
  math::Scalar(g);
  const double dy = Single(static_cast<double>(g.Read<float>(b + 4)) - g.Read<float>(a + 4));
  const double dx = Single(static_cast<double>(g.Read<float>(b)) - g.Read<float>(a));
  return static_cast<float>(g.Call(guest::console::routine::ArcTangent2, dy, dx));
}
GUEST_FUNCTION(0x820BA9A8, PlanarAngleBetween);

}  // namespace corvale::guest::render
