// Body joints: where the two attachment points lie against the joint's axis,
// how fast the bodies turn across it, the constraint records' push and the
// hold-frame counters.
#include <cmath>

#include "guest/objects/objects.h"
#include "guest/objects/physics/physics_internal.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects::physics {

namespace {

u16 Flags(Guest& g, u32 joint) { return g.Read<u16>(joint + offsetof(BodyJoint, flags)); }
float Zero(Guest& g) { return F(g, title::kNeutral); }

// The attachment point of a body into `out`, through its entity's slot 26.
void AttachmentPoint(Guest& g, u32 body, u32 joint, u32 out) {
  g.CallVirtual(g.Read<u32>(body + offsetof(RigidBody, entity)), PhysicsEntitySlot::kAttachmentPoint,
                u32{g.Read<u8>(body + offsetof(RigidBody, attachment_index))}, joint, out);
}

}  // namespace

// Sorts the joint into a state: 5 when disabled, 1 for a short length, 2 when the points lie near
// the axis, 3 when the turning across it is small, and 0 otherwise.
void BodyJoint::Evaluate(Guest& g, u32 joint) {
  if ((Flags(g, joint) & kDisabled) != 0) {
    g.Write<u32>(joint + offsetof(BodyJoint, state), 5);
    return;
  }
  const float c0 = Zero(g);
  GuestFrame frame(g, 32);
  const u32 p1 = frame.Locals(), p2 = p1 + 16;
  // Without a second body nothing writes p2, so these values stand in as its attachment point.
  for (u32 lane = 0; lane < 4; ++lane) {
    g.Write<float>(p1 + 4 * lane, c0);
    g.Write<float>(p2 + 4 * lane, c0);
  }
  const u32 a = g.Read<u32>(joint + offsetof(BodyJoint, body_a)), b = g.Read<u32>(joint + offsetof(BodyJoint, body_b));
  AttachmentPoint(g, a, joint, p1);
  if (b != 0) AttachmentPoint(g, b, joint, p2);
  // The results are cleared before the early return below, so that a joint that leaves there keeps
  // no values from an earlier call.
  g.Write<float>(joint + offsetof(BodyJoint, deviation), c0);
  g.Write<float>(joint + offsetof(BodyJoint, distance), c0);
  g.Write<u32>(joint + offsetof(BodyJoint, state), 0);
  const Vec128 u = Load(g, joint + offsetof(BodyJoint, axis)), diff = Sub(g, Load(g, p2), Load(g, p1));
  const float t = Dot3(g, diff, u);
  const float t1 = F(g, guest::core::title::kJointShort);
  // Written as "not above" so that a NaN length also counts as short. State 1 lasts only if the
  // next test returns; otherwise the last write replaces it, while the flag stays set.
  if (!(F(g, joint + offsetof(BodyJoint, length)) > t1)) {
    g.Write<u16>(joint + offsetof(BodyJoint, flags), Flags(g, joint) | kZeroLength);
    g.Write<u32>(joint + offsetof(BodyJoint, state), 1);
  }
  if (!(t > t1)) return;
  // Taking away the part along the axis leaves the offset across it, given a unit axis. A
  // difference of (3, 4, 0) on the axis (1, 0, 0) has t = 3 and a distance of 4.
  const Vec128 perp = Sub(g, diff, Mul(g, Splat(t), u));
  const float distance = std::sqrt(Dot3(g, perp, perp));
  g.Write<float>(joint + offsetof(BodyJoint, distance), distance);
  Vec128 rel = Load(g, a + offsetof(RigidBody, angular_velocity));
  if (b != 0) rel = Sub(g, rel, Load(g, b + offsetof(RigidBody, angular_velocity)));
  const float s = Dot3(g, u, rel);
  // The same step for the relative spin: turning about the axis itself is removed and does not
  // count as deviation.
  const Vec128 across = Sub(g, rel, Mul(g, Splat(s), u));
  const float deviation = std::sqrt(Dot3(g, across, across)) * F(g, guest::objects::title::kJointDeviationFactor);
  g.Write<float>(joint + offsetof(BodyJoint, deviation), deviation);
  u32 state = 0;
  // Nearness is tested first, so a near joint gets state 2 however fast it turns.
  if (!(distance > F(g, title::kJointNear))) {
    state = 2;
  } else if (!(deviation > F(g, title::kJointSteady))) {
    state = 3;
  }
  g.Write<u32>(joint + offsetof(BodyJoint, state), state);
}
GUEST_FUNCTION(0x820A8110, BodyJoint::Evaluate);

// A G or time step of 0 gives the IEEE quotient (infinity or NaN), as the
// title's division does.
void BodyJoint::MeasureForce(Guest& g, u32 joint, float step) {
  const float c0 = Zero(g);
  // The sum is cleared even for a disabled joint or one without records, but force then keeps its
  // former value.
  g.Write<float>(joint + offsetof(BodyJoint, impulse_sum), c0);
  const u32 records = g.Read<u32>(joint + offsetof(BodyJoint, records));
  if ((Flags(g, joint) & kDisabled) != 0 || records == 0) return;
  float sum = c0;
  const s32 count = g.Read<s32>(joint + offsetof(BodyJoint, record_count));
  for (s32 i = 0; i < count; ++i) {
    // The record holds the address of its impulse, not the number, hence the second read. A count
    // of 0 or less adds nothing.
    sum = sum + F(g, g.Read<u32>(records + sizeof(PairRecord) * static_cast<u32>(i) + offsetof(PairRecord, impulse)));
    g.Write<float>(joint + offsetof(BodyJoint, impulse_sum), sum);
  }
  g.Write<float>(joint + offsetof(BodyJoint, force), c0);
  GuestFrame frame(g, 16);
  const u32 strength_at = frame.Locals();
  // Gives the strength a value in case the entity writes none. The second output, at +4, is not
  // used.
  g.Write<float>(strength_at, c0);
  const u32 a = g.Read<u32>(joint + offsetof(BodyJoint, body_a));
  g.CallVirtual(g.Read<u32>(a + offsetof(RigidBody, entity)), PhysicsEntitySlot::kAttachmentStrength,
                u32{g.Read<u8>(a + offsetof(RigidBody, attachment_index))}, strength_at, strength_at + 4);
  const float strength = F(g, strength_at);
  if (!(strength > F(g, guest::core::title::kFloatEpsilon))) return;
  const float gravity = F(g, g.Call(guest::objects::routine::GetGlobalContext) + 24);
  // A sum of 6, strength 2, gravity 10 and step 0.5 give 12 / 5 = 2.4.
  g.Write<float>(joint + offsetof(BodyJoint, force), (sum * strength) / (gravity * step));
}
GUEST_FUNCTION(0x820A8020, BodyJoint::MeasureForce);

void BodyJoint::Update(Guest& g, u32 joint, float step) {
  g.Call(guest::objects::routine::BodyJointEvaluate, joint);
  g.Call(guest::objects::routine::BodyJointMeasureForce, joint, step);
  // The flags are read after both calls, so a zero-length bit set by the evaluation is kept.
  g.Write<u16>(joint + offsetof(BodyJoint, flags), Flags(g, joint) | kEvaluated);
}
GUEST_FUNCTION(0x820A8308, BodyJoint::Update);

// The free count restarts at each held frame, but the held count is not reset by a free one, so it
// adds up separate holds.
void BodyJoint::CountHoldFrames(Guest& g, u32 joint) {
  if ((Flags(g, joint) & kHoldFlags) == 0) {
    g.Write<u16>(joint + offsetof(BodyJoint, frames_free), static_cast<u16>(g.Read<u16>(joint + offsetof(BodyJoint, frames_free)) + 1));
    return;
  }
  g.Write<u16>(joint + offsetof(BodyJoint, frames_free), 0);
  const u16 held = g.Read<u16>(joint + offsetof(BodyJoint, frames_held));
  // Stops at 1000: 999 still rises by one, and 1000 stays, so this counter cannot wrap.
  if (held <= 999) g.Write<u16>(joint + offsetof(BodyJoint, frames_held), static_cast<u16>(held + 1));
}
GUEST_FUNCTION(0x820A8358, BodyJoint::CountHoldFrames);

}  // namespace corvale::guest::objects::physics
