// Clipping a motion vector against contact planes: a small complementarity
// problem over the plane normals, solved by the pivoting step of the contact
// solver, whose multipliers then push the vector out of every plane.
#include <algorithm>

#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/input/shapes/pair_tests.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/math/vector_unit.h"

namespace corvale::guest::effects {
namespace {

// The work buffer that the caller provides: multipliers, their step, the
// plane products, the residuals, their step, the two index sets and the
// failure byte (the pivoting step's own record).
using ClipWork = input::shapes::ContactForceSolver;

inline constexpr u32 kContactRecordSize = 144;
inline constexpr s32 kMaxPlanes = static_cast<s32>(input::shapes::solver::kMaxDimension);
inline constexpr u32 kMaxPasses = 16;

}  // namespace

// r3 work, r4 the vector v, r5 the first contact record (its normal in its
// first 16 bytes), r6 the plane count.
void ClipVectorAgainstPlanes(Guest& g, u32 work, u32 vector, u32 records, s32 count) {
  const u32 failed = work + offsetof(ClipWork, failed);
  g.Write<u8>(failed, 0);
  const auto normal = [&](u32 i) { return math::Load(g, records + kContactRecordSize * i); };
  if (count == 1) {
    // One plane: the whole component along the normal goes, whatever its sign.
    const Vec128 v = math::Load(g, vector);
    const Vec128 n = normal(0);
    const float d = math::Dot3(g, n, v);
    math::Store(g, vector, math::MulAdd(g, math::Splat(-d), n, v));
    return;
  }
  // The work buffer's tables hold 32 planes; more would run past them.
  if (count > kMaxPlanes) {
    GUEST_LOG_ONCE(kWarning, "corvale: a vector clipped against {} planes uses the first {}", count, kMaxPlanes);
  }
  const u32 n = static_cast<u32>(std::clamp(count, s32{0}, kMaxPlanes));
  const u32 zero_bits = g.Read<u32>(guest::core::title::kFloatZero);
  const auto at = [&](u32 table, u32 i) { return work + table + 4 * i; };
  {
    const Vec128 v = math::Load(g, vector);
    for (u32 i = 0; i < n; ++i) {
      g.Write<u32>(at(offsetof(ClipWork, forces), i), zero_bits);
      g.Write<u8>(work + offsetof(ClipWork, clamped) + i, 0);
      g.Write<u8>(work + offsetof(ClipWork, not_clamped) + i, 0);
      g.Write<float>(at(offsetof(ClipWork, accelerations), i), math::Dot3(g, normal(i), v));
    }
  }
  for (u32 i = 0; i < n; ++i) {
    for (u32 j = 0; j < n; ++j) {
      g.Write<float>(work + offsetof(ClipWork, matrix) + input::shapes::solver::kRowSize * i + 4 * j,
                     math::Dot3(g, normal(i), normal(j)));
    }
  }
  math::Scalar(g);
  const float eps = g.Read<float>(guest::core::title::kRangeBound);
  bool stepped = true;
  for (u32 pass = 0; stepped && pass < kMaxPasses && g.Read<u8>(failed) == 0; ++pass) {
    stepped = false;
    for (u32 i = 0; i < n; ++i) {
      math::Scalar(g);
      if (!(g.Read<float>(at(offsetof(ClipWork, accelerations), i)) < eps)) continue;
      g.Call(guest::input::routine::ContactForceSolverDriveToZero, work, static_cast<s32>(i), static_cast<s32>(n));
      stepped = true;
      if (g.Read<u8>(failed) != 0) break;
    }
  }
  Vec128 v = math::Load(g, vector);
  if (g.Read<u8>(failed) != 0) {
    // The motion stops; w keeps the value it had.
    const float zero = g.Read<float>(guest::core::title::kFloatZero);
    math::StoreXyz(g, vector, zero, zero, zero);
    return;
  }
  for (u32 i = 0; i < n; ++i) {
    v = math::MulAdd(g, math::Splat(g.Read<float>(at(offsetof(ClipWork, forces), i))), normal(i), v);
    math::Store(g, vector, v);
  }
}
GUEST_FUNCTION(0x8212BC30, ClipVectorAgainstPlanes);

}  // namespace corvale::guest::effects
