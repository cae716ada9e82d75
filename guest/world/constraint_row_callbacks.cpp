// The constraint rows' velocity callbacks over the solver bodies' angular
// and correction vectors, and the clamp of a row's accumulated impulse by
// its tag.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "guest/core/title_data.h"
#include "guest/math/vector_unit.h"
#include "guest/world/constraint_rows.h"

namespace corvale::guest::world {

namespace {

using math::CrossProduct;
using math::Load;
using math::Store;
using math::Sub;

constexpr u32 kFlags = offsetof(SolverBody, flags);

bool Moves(Guest& g, u32 body) { return (g.Read<u32>(body + kFlags) & SolverBodyFlag::kMoves) != 0; }
bool Rotates(Guest& g, u32 body) { return (g.Read<u32>(body + kFlags) & SolverBodyFlag::kRotates) != 0; }

// A's vector at `field`, minus B's when B is present.
void Difference(Guest& g, u32 a, u32 b, u32 field, u32 out) {
  Vec128 v = Load(g, a + field);
  if (b != 0) v = Sub(g, v, Load(g, b + field));
  Store(g, out, v);
  math::Scalar(g);
}

// The friction rule reads at most this many result slots.
constexpr s32 kMaxRunRows = 5000;

}  // namespace

void RelativeAngularVelocity(Guest& g, u32 a, u32 b, u32, u32, u32 out) {
  Difference(g, a, b, offsetof(SolverBody, angular_velocity), out);
}
GUEST_FUNCTION(0x820C6FD0, RelativeAngularVelocity);

void RelativeAngularCorrection(Guest& g, u32 a, u32 b, u32, u32, u32 out) {
  Difference(g, a, b, offsetof(SolverBody, correction_angular), out);
}
GUEST_FUNCTION(0x820C7108, RelativeAngularCorrection);

// The rotation term is the correction angular velocity crossed with the
// lever arm, w x r, the same turn as the point velocity callback's: the row
// notation writes it "lever x w" with its own (reversed) cross product, and
// the impulse kernels' angular responses need this sign to undo what they add.
void RelativePointCorrection(Guest& g, u32 a, u32 b, u32 lever_a, u32 lever_b, u32 out) {
  const CrossProduct cross(g);
  Vec128 v = math::Splat(0.0f);
  if (Moves(g, a)) {
    const Vec128 t = Rotates(g, a) ? cross(Load(g, a + offsetof(SolverBody, correction_angular)), Load(g, lever_a))
                                   : math::Splat(0.0f);
    v = math::Add(g, math::Add(g, t, Load(g, a + offsetof(SolverBody, correction))),
                  Load(g, a + offsetof(SolverBody, correction_second)));
  }
  if (b != 0 && Moves(g, b)) {
    if (Rotates(g, b)) v = Sub(g, v, cross(Load(g, b + offsetof(SolverBody, correction_angular)), Load(g, lever_b)));
    v = Sub(g, Sub(g, v, Load(g, b + offsetof(SolverBody, correction))), Load(g, b + offsetof(SolverBody, correction_second)));
  }
  Store(g, out, v);
  math::Scalar(g);
}
GUEST_FUNCTION(0x820C6FF8, RelativePointCorrection);

// The friction rule sums at most 5,000 result slots (the tag allows 32,767)
// and none from a run address of 0, logged once either way: the sum then
// covers what there is.
float ClampJointImpulse(Guest& g, u32 row, float x) {
  const s16 tag = g.Read<s16>(row + offsetof(ConstraintRow, tag));
  const float limit = g.Read<float>(row + offsetof(ConstraintRow, limit));
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  switch (tag) {
    case ConstraintTag::kNone: return x;
    case ConstraintTag::kSymmetric: return x <= -limit ? -limit : (x >= limit ? limit : x);
    case ConstraintTag::kPositive: return x <= zero ? zero : (x >= limit ? limit : x);
    case ConstraintTag::kNegative: return x <= -limit ? -limit : (x >= zero ? zero : x);
    case ConstraintTag::kNotBelowZero: return x > zero ? x : zero;
    case ConstraintTag::kNotAboveZero: return x < zero ? x : zero;
    default: break;
  }
  float sum = zero;
  s32 n = tag;
  const u32 run = g.Read<u32>(row + offsetof(ConstraintRow, run));
  if (n > 0 && run == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a friction row names {} rows from address 0; none are summed", n);
    n = 0;
  }
  if (n > kMaxRunRows) {
    GUEST_LOG_ONCE(kWarning, "corvale: a friction row names {} rows; {} are summed", n, kMaxRunRows);
    n = kMaxRunRows;
  }
  for (s32 i = 0; i < n; ++i) {
    const u32 slot = g.Read<u32>(run + sizeof(ConstraintRow) * static_cast<u32>(i) + offsetof(ConstraintRow, result));
    sum += g.Read<float>(slot);
  }
  const float m = limit * std::fabs(sum);
  return x <= -m ? -m : (x >= m ? m : x);
}
GUEST_FUNCTION(0x820C7130, ClampJointImpulse);

}  // namespace corvale::guest::world
