// The rows of one joint for one step: the weld joint's seven point row pairs,
// the hinge's five with its limit, zone and friction rows about its axis, and
// the ball joint's three with those rows about each of its three axes. Each
// row keeps its accumulated impulse in the joint's result array.
#include <cmath>
#include <cstddef>

#include "guest/core/title_data.h"
#include "guest/math/vector_unit.h"
#include "guest/world/constraint_rows.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {

namespace {

// The joint record's fields the row sets read.
struct JointField {
  // Byte offsets into the record. The three A axes fill 0x10 to 0x3f at 16 bytes apiece, right up
  // to the anchor at 0x40, and the B side repeats that layout from 0x50. kServo is a single byte;
  // kResults and kState hold addresses of float arrays.
  static constexpr u32 kAxesA = 0x10, kAnchorA = 0x40, kAxesB = 0x50, kAnchorB = 0x80, kServo = 0x95,
                       kResults = 0x98, kState = 0x9c;
};

// One rotation axis's limits, zones, blend and friction.
struct AxisLimits {
  // Both builders fill this by position, so the field order must stay in step with their
  // initialiser lists.
  float lower, upper, lower_zone, upper_zone, lower_k, lower_d, upper_k, upper_d, blend, friction;
};

constexpr u32 kSlotP1 = 16, kSlotQ1 = 32, kSlotP2 = 48, kSlotQ2 = 64, kSlotBytes = 80;

// Holds what the rows of one joint share. The guest frame is a member, so the stack arguments and
// the derived points stay valid until the object goes.
class JointRows {
 public:
  // Argument index 11, written by Zone, is the highest used. The extra 16 bytes cover what
  // Locals() may lose by rounding up.
  JointRows(Guest& g, u32 pool, u32 a, u32 b, u32 joint, float dt)
      : g_(g), frame_(g, StackArgumentFrameLocals(11) + kSlotBytes + 16), pool_(pool), a_(a), b_(b), j_(joint),
        dt_(dt), z_(g.Read<float>(guest::core::title::kFloatZero)), k_(g.Read<float>(guest::core::title::kFloatOne)) {}

  // The result array, read anew before every row; 0 when the joint has none.
  u32 Results() const { return g_.Read<u32>(j_ + JointField::kResults); }
  u32 Slot(u32 i) const { return Results() + 4 * i; }
  bool Servo() const { return g_.Read<u8>(j_ + JointField::kServo) != 0; }
  // The hinge keeps its angle at 0 and its target at 2; the ball joint keeps angles at 0 to 2 and
  // targets at 6 to 8.
  float State(u32 i) const { return g_.Read<float>(g_.Read<u32>(j_ + JointField::kState) + 4 * i); }
  u32 Axis(u32 i) const { return j_ + JointField::kAxesA + 16 * i; }
  float Z() const { return z_; }

  // Rows 1 to `count` of the point row pairs; false when the result array
  // went missing.
  bool PointRows(u32 count) {
    const u32 locals = Locals();
    const Vec128 k = math::Splat(k_);
    const u32 anchor_a = j_ + JointField::kAnchorA, anchor_b = j_ + JointField::kAnchorB;
    // The second points lie one axis length from the anchors: P1 and Q1 along axis 0, P2 and Q2
    // along axis 1. Holding them together as well as the anchors is what restrains rotation.
    math::Store(g_, locals + kSlotP1, math::MulAdd(g_, k, math::Load(g_, Axis(0)), math::Load(g_, anchor_a)));
    math::Store(g_, locals + kSlotQ1,
                math::MulAdd(g_, k, math::Load(g_, j_ + JointField::kAxesB), math::Load(g_, anchor_b)));
    math::Store(g_, locals + kSlotP2, math::MulAdd(g_, k, math::Load(g_, Axis(1)), math::Load(g_, anchor_a)));
    math::Store(g_, locals + kSlotQ2,
                math::MulAdd(g_, k, math::Load(g_, j_ + JointField::kAxesB + 16), math::Load(g_, anchor_b)));
    math::Scalar(g_);
    // The order matters because callers take a prefix. Three rows join the anchors and leave
    // rotation free; with perpendicular axes, the next two stop turning about axes 1 and 2, which
    // leaves the hinge its axis 0; the last two stop that as well.
    const struct {
      u32 p, q, direction;
    } rows[7] = {{anchor_a, anchor_b, Axis(0)},         {anchor_a, anchor_b, Axis(1)},
                 {anchor_a, anchor_b, Axis(2)},         {locals + kSlotP1, locals + kSlotQ1, Axis(2)},
                 {locals + kSlotP1, locals + kSlotQ1, Axis(1)}, {locals + kSlotP2, locals + kSlotQ2, Axis(2)},
                 {locals + kSlotP2, locals + kSlotQ2, Axis(0)}};
    for (u32 i = 0; i < count; ++i) {
      // Tested again for every row, since Slot() would otherwise form an address from null. Rows
      // already built stay.
      if (Results() == 0) return false;
      WriteStackArgument(g_, frame_, 8, 0u);
      WriteStackArgument(g_, frame_, 9, 1u);
      // Set inside the loop because a call may overwrite f1.
      g_.ctx.f[1] = dt_;
      g_.CallAt<u32>(AddressOf(routine::BuildPointRows), pool_, a_, b_, rows[i].p, rows[i].q, rows[i].direction, 0u,
                     Slot(i));
    }
    return true;
  }

  // The limit section; true when it ran (the running index then becomes 6).
  bool Limit(u32 axis, float angle, float target, const AxisLimits& l, u32 flags, u32 slot) {
    if ((flags & 0x2) == 0 && !Servo()) return false;
    bool violated = true;
    float x = z_;
    // A servo measures from its target and ignores the limits. Otherwise the error is signed: with
    // limits -0.5 and 0.5, an angle of -0.75 gives -0.25 and 0.75 gives 0.25.
    if (Servo()) {
      x = angle - target;
    } else if (angle < l.lower) {
      x = angle - l.lower;
    } else if (angle > l.upper) {
      x = angle - l.upper;
    } else {
      violated = false;
    }
    // No row is needed, but the slot is zeroed so that no old impulse remains in it. The result is
    // still true, because the slot counts as taken.
    if (!violated || x == z_) {
      g_.Write<float>(Slot(slot), z_);
      return true;
    }
    WriteStackArgument(g_, frame_, 9, Slot(slot));
    WriteStackArgument(g_, frame_, 10, 0u);
    SetFloats(x, l.blend, dt_);
    g_.CallAt<u32>(AddressOf(routine::BuildAngularLimitRows), pool_, a_, b_, axis, j_ + JointField::kAnchorA,
                   j_ + JointField::kAnchorB);
    return true;
  }

  // The zone section at result index n; `clamp` limits the ratio to
  // [c(0x820019a4), K] (the hinge's rule).
  void Zone(u32 axis, float angle, const AxisLimits& l, u32 n, bool clamp) {
    const float eps = g_.Read<float>(guest::core::title::kFloatEpsilon);
    float r = z_, k = z_, d = z_;
    bool inside = false;
    // The ratio runs from 0 at the zone's edge to -1 at the lower limit, or to 1 at the upper.
    // With lower -1, lower_zone -0.5 and angle -0.75 it is -0.25 / 0.5 = -0.5. The width test
    // keeps a zone of no width out of the division.
    if (l.lower_zone - l.lower > eps && angle < l.lower_zone) {
      r = (angle - l.lower_zone) / (l.lower_zone - l.lower);
      k = l.lower_k;
      d = l.lower_d;
      inside = true;
    } else if (l.upper - l.upper_zone > eps && angle > l.upper_zone) {
      r = (angle - l.upper_zone) / (l.upper - l.upper_zone);
      k = l.upper_k;
      d = l.upper_d;
      inside = true;
    }
    if (!inside || r == z_) {
      g_.Write<float>(Slot(n), z_);
      return;
    }
    // Past the limit the ratio exceeds one in size: in the same example an angle of -1.25 gives
    // -1.5, held here to -1.
    if (clamp) {
      const float low = g_.Read<float>(guest::core::title::kFloatMinusOne);
      if (r < low) r = low;
      if (r > k_) r = k_;
    }
    WriteStackArgument(g_, frame_, 8, r > z_ ? 0xFFFDu : 0xFFFCu);
    WriteStackArgument(g_, frame_, 10, Slot(n));
    WriteStackArgument(g_, frame_, 11, 0u);
    // The first value keeps the ratio's sign, the second is a magnitude: k 10, d 4 and r -0.5 give
    // -5 and 2.
    SetFloats(k * r, std::fabs(d * r), dt_);
    g_.CallAt<u32>(AddressOf(routine::BuildAngularRow), pool_, a_, b_, axis, j_ + JointField::kAnchorA,
                   j_ + JointField::kAnchorB);
  }

  void Friction(u32 axis, float friction, u32 n) {
    WriteStackArgument(g_, frame_, 9, Slot(n));
    WriteStackArgument(g_, frame_, 10, 0u);
    SetFloats(z_, friction, dt_);
    g_.CallAt<u32>(AddressOf(routine::BuildAngularSpinRow), pool_, a_, b_, axis, j_ + JointField::kAnchorA,
                   j_ + JointField::kAnchorB);
  }

 private:
  // Skips the stack argument area, then rounds up to 16 bytes for the vector stores.
  u32 Locals() const { return (frame_.Locals() + StackArgumentFrameLocals(11) + 15) & ~15u; }
  void SetFloats(float f1, float f2, float f3) {
    g_.ctx.f[1] = f1;
    g_.ctx.f[2] = f2;
    g_.ctx.f[3] = f3;
  }

  Guest& g_;
  GuestFrame frame_;
  const u32 pool_, a_, b_, j_;
  const float dt_, z_, k_;
};

float S(Guest& g, u32 def, u32 offset) { return g.Read<float>(def + offset); }

// A joint whose result or state array is missing builds no rows (logged
// once); the title would write through the null address.
bool HasArrays(Guest& g, u32 joint, bool state) {
  // The weld joint passes false for `state` because it never reads the state array.
  if (g.Read<u32>(joint + JointField::kResults) != 0 && (!state || g.Read<u32>(joint + JointField::kState) != 0)) {
    return true;
  }
  GUEST_LOG_ONCE(kWarning, "corvale: a joint without its result or state array builds no rows");
  return false;
}

}  // namespace

void BuildWeldJointRows(Guest& g, u32, u32 pool, u32 a, u32 b, u32 joint, float dt) {
  if (!HasArrays(g, joint, false)) return;
  JointRows rows(g, pool, a, b, joint, dt);
  // The result can be ignored, as nothing follows the point rows.
  rows.PointRows(7);
}
GUEST_FUNCTION(0x820D0F08, BuildWeldJointRows);

void BuildHingeJointRows(Guest& g, u32 def, u32 pool, u32 a, u32 b, u32 joint, float dt) {
  if (!HasArrays(g, joint, true)) return;
  JointRows rows(g, pool, a, b, joint, dt);
  if (!rows.PointRows(5)) return;
  // Negation turns the range round, so each pair is also swapped: -0.5 at 0xd0 and 1 at 0xd4
  // become lower -1 and upper 0.5. The k and d pairs swap without changing sign.
  const AxisLimits l{-S(g, def, 0xd4), -S(g, def, 0xd0), -S(g, def, 0xe4), -S(g, def, 0xe0), S(g, def, 0xec),
                     S(g, def, 0xf4),  S(g, def, 0xe8), S(g, def, 0xf0), S(g, def, 0xf8), S(g, def, 0xfc)};
  const u32 flags = g.Read<u32>(def + 0xc0);
  const float angle = rows.State(0);
  // Slots 0 to 4 belong to the point rows. With limit and zone both on, the limit uses 5, the zone
  // 6 and friction 7; without the limit, the zone moves down to 5 and friction to 6.
  u32 n = 5;
  if (rows.Limit(rows.Axis(0), angle, rows.State(2), l, flags, 5)) n = 6;
  if ((flags & 0x4) != 0 && !rows.Servo()) rows.Zone(rows.Axis(0), angle, l, n++, true);
  if (l.friction > rows.Z() && !rows.Servo()) rows.Friction(rows.Axis(0), l.friction, n);
}
GUEST_FUNCTION(0x820D0A58, BuildHingeJointRows);

// The ball joint's zone ratio is used unclamped, as the title does.
void BuildBallJointRows(Guest& g, u32 def, u32 pool, u32 a, u32 b, u32 joint, float dt) {
  if (!HasArrays(g, joint, true)) return;
  JointRows rows(g, pool, a, b, joint, dt);
  if (!rows.PointRows(3)) return;
  AxisLimits limits[3];
  // Axis 0 is negated and swapped like the hinge's, while axes 1 and 2 below are read as stored.
  // Blend and friction are single values shared by the three axes.
  limits[0] = {-S(g, def, 0xe0), -S(g, def, 0xd0), -S(g, def, 0x120), -S(g, def, 0x110), S(g, def, 0x140),
               S(g, def, 0x160), S(g, def, 0x130),  S(g, def, 0x150),  S(g, def, 0x170), S(g, def, 0x174)};
  for (u32 i = 1; i < 3; ++i) {
    limits[i] = {S(g, def, 0xd0 + 4 * i),  S(g, def, 0xe0 + 4 * i),  S(g, def, 0x110 + 4 * i),
                 S(g, def, 0x120 + 4 * i), S(g, def, 0x130 + 4 * i), S(g, def, 0x150 + 4 * i),
                 S(g, def, 0x140 + 4 * i), S(g, def, 0x160 + 4 * i), S(g, def, 0x170),
                 S(g, def, 0x174)};
  }
  const u32 flags = g.Read<u32>(def + 0xc0);
  u32 n = 3;
  for (u32 i = 0; i < 3; ++i) {
    // Limits have fixed slots 3 to 5, so later rows start at 6 once a limit section has run.
    if (rows.Limit(rows.Axis(i), rows.State(i), rows.State(6 + i), limits[i], flags, 3 + i)) n = 6;
  }
  if ((flags & 0x4) != 0 && !rows.Servo()) {
    for (u32 i = 0; i < 3; ++i) rows.Zone(rows.Axis(i), rows.State(i), limits[i], n++, false);
  }
  if (limits[0].friction > rows.Z() && !rows.Servo()) {
    // Here n is already past the zones: friction takes 9 to 11 after limits and zones, 6 to 8
    // after one of them, or 3 to 5 after neither.
    for (u32 i = 0; i < 3; ++i) rows.Friction(rows.Axis(i), limits[0].friction, n + i);
  }
}
GUEST_FUNCTION(0x820D01C8, BuildBallJointRows);

}  // namespace corvale::guest::world
