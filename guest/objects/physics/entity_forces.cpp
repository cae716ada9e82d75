// The impulse, force and velocity methods of the linear and the rotating
// entity classes, and the rotating entity's velocity clamp.
#include <cmath>

#include "guest/objects/physics/physics_internal.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects::physics {

namespace {

// The entity's part at `index` when it has a body and belongs to the current
// part set; 0 otherwise.
u32 ActivePart(Guest& g, u32 entity, u32 index) {
  // The index is resolved by the entity's own virtual slot, and the part must be known to exist
  // before its fields are read.
  const u32 part = g.CallVirtual<u32>(entity, PhysicsEntitySlot::kPart, index);
  if (part == 0 || g.Read<u32>(part + offsetof(EntityPart, body)) == 0) return 0;
  // A part of another set is treated like a missing one, so the methods below leave it unchanged
  // and report nothing.
  if (g.Read<s32>(part + offsetof(EntityPart, set)) != g.Read<s32>(entity + PhysicsEntityField::kCurrentSet)) return 0;
  return part;
}

u32 BodyOf(Guest& g, u32 part) { return g.Read<u32>(part + offsetof(EntityPart, body)); }
u32 ShapeOf(Guest& g, u32 body) { return g.Read<u32>(body + offsetof(RigidBody, shape)); }

void AddInto(Guest& g, u32 at, Vec128 v) { Store(g, at, Add(g, Load(g, at), v)); }

// velocity += inverse mass x J.
void AddLinearImpulse(Guest& g, u32 body, u32 impulse) {
  // The inverse mass comes from the body's shape. An impulse of 6 with an inverse mass of 0.5 adds
  // 3 to the velocity, and an inverse mass of 0 adds nothing.
  const float inverse_mass = F(g, ShapeOf(g, body) + At(offsetof(Class551, inverse_mass)));
  AddInto(g, body + offsetof(RigidBody, velocity), Mul(g, Splat(inverse_mass), Load(g, impulse)));
}

// angular velocity += inverse inertia x L, lane by lane.
void AddAngularImpulse(Guest& g, u32 body, Vec128 impulse) {
  // One factor per lane, with no rotation applied here: the impulse is used in the axes it is
  // given in.
  const Vec128 inertia = Load(g, ShapeOf(g, body) + At(offsetof(Class551, inverse_inertia)));
  AddInto(g, body + offsetof(RigidBody, angular_velocity), Mul(g, inertia, impulse));
}

// (p - body position) x v.
Vec128 Moment(Guest& g, u32 body, u32 point, u32 vector) {
  const CrossProduct cross(g);
  // The lever runs from the body's position to the point; swapping the two would turn the moment's
  // sign. A lever (1, 0, 0) with the vector (0, 2, 0) gives (0, 0, 2).
  const Vec128 lever = Sub(g, Load(g, point), Load(g, body + offsetof(RigidBody, position)));
  return Cross(cross, lever, Load(g, vector));
}

// Runs `effect` on the active part's body (or part) and leaves scalar mode.
template <class Effect>
void OnPart(Guest& g, u32 entity, u32 index, Effect effect) {
  const u32 part = ActivePart(g, entity, index);
  if (part == 0) return;
  effect(part, BodyOf(g, part));
  // The vector steps in the effect may leave the vector float mode in force, so it is changed back
  // once, after all of them.
  Scalar(g);
}

}  // namespace

void LinearEntity::ApplyImpulse(Guest& g, u32 entity, u32 index, u32 impulse) {
  OnPart(g, entity, index, [&](u32, u32 body) { AddLinearImpulse(g, body, impulse); });
}
GUEST_FUNCTION(0x820A7C68, LinearEntity::ApplyImpulse);

// The point is ignored: this class answers an impulse with linear velocity alone, wherever it
// strikes.
void LinearEntity::ApplyImpulseAt(Guest& g, u32 entity, u32 index, u32, u32 impulse) {
  ApplyImpulse(g, entity, index, impulse);
}
GUEST_FUNCTION(0x820A7CF8, LinearEntity::ApplyImpulseAt);

// Adds the change as it is, without the inverse mass that an impulse is scaled by.
void LinearEntity::AddVelocity(Guest& g, u32 entity, u32 index, u32 change) {
  OnPart(g, entity, index, [&](u32, u32 body) { AddInto(g, body + offsetof(RigidBody, velocity), Load(g, change)); });
}
GUEST_FUNCTION(0x820A7D88, LinearEntity::AddVelocity);

void LinearEntity::AddForceAt(Guest& g, u32 entity, u32 index, u32, u32 force) { AddForce(g, entity, index, force); }
GUEST_FUNCTION(0x820A7E08, LinearEntity::AddForceAt);

// A force is summed in the part and leaves the body's velocity alone, unlike an impulse, which
// changes it at once. Repeated calls add up.
void LinearEntity::AddForce(Guest& g, u32 entity, u32 index, u32 force) {
  OnPart(g, entity, index, [&](u32 part, u32) { AddInto(g, part + offsetof(EntityPart, force), Load(g, force)); });
}
GUEST_FUNCTION(0x820A7E80, LinearEntity::AddForce);

namespace {

// Scales the vector to length `target` when x*x + y*y + z*z is above the threshold.
void ClampVector(Guest& g, u32 vector, u32 threshold, u32 target) {
  const Vec128 v = Load(g, vector);
  const float s = Dot3(g, v, v);
  // The threshold is compared with the squared length, but the target is a plain length. For (30,
  // 40, 0) the sum is 2500; with a threshold of 1600 and a target of 40 the scale is 40 / 50 =
  // 0.8, giving (24, 32, 0).
  if (!(s > F(g, threshold))) return;
  const float scale = F(g, target) / std::sqrt(s);
  // The fourth lane is scaled too, although it has no part in the length.
  Store(g, vector, Mul(g, Splat(scale), v));
  Scalar(g);
}

}  // namespace

// The two velocities are limited separately, each with its own threshold and target, so a fast
// spin does not slow the linear motion.
void RotatingEntity::ClampVelocities(Guest& g, u32, u32 body) {
  ClampVector(g, body + offsetof(RigidBody, velocity), guest::objects::title::kLinearSpeedThreshold, guest::objects::title::kLinearSpeedTarget);
  ClampVector(g, body + offsetof(RigidBody, angular_velocity), guest::objects::title::kAngularSpeedThreshold, guest::objects::title::kFloat2408);
}
GUEST_FUNCTION(0x820A8690, RotatingEntity::ClampVelocities);

void RotatingEntity::ApplyImpulses(Guest& g, u32 entity, u32 index, u32 linear, u32 angular) {
  OnPart(g, entity, index, [&](u32, u32 body) {
    AddLinearImpulse(g, body, linear);
    AddAngularImpulse(g, body, Load(g, angular));
  });
}
GUEST_FUNCTION(0x820A8768, RotatingEntity::ApplyImpulses);

// The full impulse goes into the linear velocity wherever the point lies; the offset only adds
// spin. At the body's position the lever is zero and no spin is added.
void RotatingEntity::ApplyImpulseAt(Guest& g, u32 entity, u32 index, u32 point, u32 impulse) {
  OnPart(g, entity, index, [&](u32, u32 body) {
    AddLinearImpulse(g, body, impulse);
    AddAngularImpulse(g, body, Moment(g, body, point, impulse));
  });
}
GUEST_FUNCTION(0x820A8800, RotatingEntity::ApplyImpulseAt);

// Both changes are added directly, with neither mass nor inertia applied.
void RotatingEntity::AddVelocities(Guest& g, u32 entity, u32 index, u32 linear, u32 angular) {
  OnPart(g, entity, index, [&](u32, u32 body) {
    AddInto(g, body + offsetof(RigidBody, velocity), Load(g, linear));
    AddInto(g, body + offsetof(RigidBody, angular_velocity), Load(g, angular));
  });
}
GUEST_FUNCTION(0x820A88E0, RotatingEntity::AddVelocities);

void RotatingEntity::AddForceAndTorque(Guest& g, u32 entity, u32 index, u32 force, u32 torque) {
  OnPart(g, entity, index, [&](u32 part, u32) {
    AddInto(g, part + offsetof(EntityPart, force), Load(g, force));
    AddInto(g, part + offsetof(EntityPart, torque), Load(g, torque));
  });
}
GUEST_FUNCTION(0x820A8960, RotatingEntity::AddForceAndTorque);

// The torque is worked out from the body's position at the time of the call, so moving the body
// later does not alter what was already summed.
void RotatingEntity::AddForceAt(Guest& g, u32 entity, u32 index, u32 point, u32 force) {
  OnPart(g, entity, index, [&](u32 part, u32 body) {
    AddInto(g, part + offsetof(EntityPart, force), Load(g, force));
    AddInto(g, part + offsetof(EntityPart, torque), Moment(g, body, point, force));
  });
}
GUEST_FUNCTION(0x820A89D8, RotatingEntity::AddForceAt);

void RotatingEntity::AddTorque(Guest& g, u32 entity, u32 index, u32 torque) {
  OnPart(g, entity, index, [&](u32 part, u32) { AddInto(g, part + offsetof(EntityPart, torque), Load(g, torque)); });
}
GUEST_FUNCTION(0x820A8A98, RotatingEntity::AddTorque);

}  // namespace corvale::guest::objects::physics
