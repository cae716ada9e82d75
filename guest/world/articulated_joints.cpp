// The articulated body's joints: the per-step row pass, the world anchors,
// servo switching, and the angles the hinge and ball definitions measure.
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/routines.h"
#include "guest/world/articulated_body.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {
namespace {

using guest::Vec128;
using Body = ArticulatedBody;

// Joint i of the model with its bodies; none when the joint, its definition
// or the model's body array is missing (logged once).
struct JointAt {
  u32 joint = 0, def = 0, a = 0, b = 0;
};
JointAt ModelJoint(Guest& g, u32 model, s32 i) {
  const ArticulatedModel& m = g.At(Ptr<ArticulatedModel>(model));
  const u32 joint = m.joints == 0 ? 0 : g.Read<u32>(u32{m.joints} + 4 * u32(i));
  const u32 def = joint == 0 ? 0 : u32{g.At(Ptr<Joint>(joint)).shape};
  const u32 bodies = m.bodies;
  if (def == 0 || bodies == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: an articulated model lists a joint without record, definition or bodies; joint skipped");
    return {};
  }
  const Joint& j = g.At(Ptr<Joint>(joint));
  const s32 b = j.body_b;
  return {joint, def, bodies + u32(s32{j.body_a}) * u32(sizeof(CollisionBody)),
          b < 0 ? 0u : bodies + u32(b) * u32(sizeof(CollisionBody))};
}
s32 JointCount(Guest& g, u32 model) { return g.At(Ptr<ArticulatedModel>(model)).joint_count; }
bool Has(Guest& g, u32 body, u32 flag) { return (g.At(Ptr<CollisionBody>(body)).flags & flag) != 0; }

// Whether the pass builds rows for a joint between a and b (b 0: the world).
bool JointTakesPart(Guest& g, u32 a, u32 b) {
  if (!(Has(g, a, BodyFlags::kMovable) || b == 0 || Has(g, b, BodyFlags::kMovable))) return false;
  if (Has(g, a, BodyFlags::kAsleep) && (b == 0 || Has(g, b, BodyFlags::kAsleep))) return false;
  if (Has(g, a, BodyFlags::kExcluded) || (b != 0 && Has(g, b, BodyFlags::kExcluded))) return false;
  return Has(g, a, BodyFlags::kSimulated) && (b == 0 || Has(g, b, BodyFlags::kSimulated));
}

float Angle(Guest& g, float y, float x) {
  const double t = math::Call(g, guest::console::routine::ArcTangent2, double{y}, double{x});
  return g.Read<float>(guest::core::title::kMathConstInvAngleFactor) * static_cast<float>(t);
}
float Dot(Guest& g, Vec128 a, Vec128 b) { return math::Dot3(g, a, b); }
// a x b: the library's X(b, a) (see the title's lane controls).
Vec128 Cross(Guest& g, Vec128 a, Vec128 b) { return math::CrossProduct(g)(b, a); }
// A's angular velocity less B's (A's alone without B).
Vec128 RelativeSpin(Guest& g, u32 a, u32 b) {
  const Vec128 w = math::Load(g, a + offsetof(CollisionBody, angular_velocity));
  return b == 0 ? w : math::Sub(g, w, math::Load(g, b + offsetof(CollisionBody, angular_velocity)));
}
float Clamp(float v, float lo, float hi) {
  v = v > lo ? v : lo;
  return v < hi ? v : hi;
}
float Def(Guest& g, u32 def, u32 offset) { return g.Read<float>(def + offset); }

}  // namespace

// Refreshes the frames and angles of every enabled joint whose bodies take
// part and lets its definition build its solver rows.
void ArticulatedBodyBuildJointRows(Guest& g, u32 self, u32 pool, float step) {
  const u32 model = g.At(Ptr<Body>(self)).model;
  for (s32 i = 0; i < JointCount(g, model); ++i) {
    const JointAt j = ModelJoint(g, model, i);
    if (j.joint == 0 || g.At(Ptr<Joint>(j.joint)).active == 0 || !JointTakesPart(g, j.a, j.b)) continue;
    g.Call(guest::objects::routine::CollisionBodyUpdateShape, j.joint, j.a, j.b);
    g.CallVirtual(j.def, JointDef::kBuildRowsSlot, pool, j.a, j.b, j.joint, step);
  }
}
GUEST_FUNCTION(0x820CEBA0, ArticulatedBodyBuildJointRows);

// Fixes frame B of every joint that hangs on the world at body A's pose.
void ArticulatedBodyAnchorWorldJoints(Guest& g, u32 self) {
  const u32 model = g.At(Ptr<Body>(self)).model;
  for (s32 i = 0; i < JointCount(g, model); ++i) {
    const JointAt j = ModelJoint(g, model, i);
    if (j.joint == 0 || s32{g.At(Ptr<JointDef>(j.def)).index_b} != JointField::kOnWorld) continue;
    g.Call(guest::math::routine::Mat44MultiplyAffine, j.joint + u32(offsetof(Joint, second_world)),
           j.def + u32(offsetof(JointDef, first)), j.a);
  }
}
GUEST_FUNCTION(0x820CEB18, ArticulatedBodyAnchorWorldJoints);

// Switches the joints whose servo byte differs (all of them when forced);
// the body's servo flag follows the value even when no joint changed.
void ArticulatedBodySetJointServo(Guest& g, u32 self, u8 servo, u8 force) {
  const u32 model = g.At(Ptr<Body>(self)).model;
  for (s32 i = 0; i < JointCount(g, model); ++i) {
    const JointAt j = ModelJoint(g, model, i);
    if (j.joint == 0) continue;
    Joint& joint = g.At(Ptr<Joint>(j.joint));
    if (joint.enabled == servo && force == 0) continue;
    joint.enabled = servo;
    joint.changed = 1;
  }
  Body& a = g.At(Ptr<Body>(self));
  a.flags = servo != 0 ? u16(a.flags | Body::kServo) : u16(a.flags & ~Body::kServo);
}
GUEST_FUNCTION(0x820CDDA0, ArticulatedBodySetJointServo);

// State: [0] angle, [1] speed about frame A's x axis, [2] target. Without a
// state array nothing is written.
void HingeJointDefMeasureAngle(Guest& g, u32 def, u32 state_ptr, u32 a, u32 b, u32 fa, u32 fb, u8 keep) {
  const u32 state = g.Read<u32>(state_ptr);
  if (state == 0) return;
  const Vec128 ax = math::Load(g, fa), az = math::Load(g, fa + 32), bz = math::Load(g, fb + 32);
  const float y = Dot(g, Cross(g, az, bz), ax), x = Dot(g, az, bz);
  const float angle = Angle(g, y, x);
  g.Write<float>(state, angle);
  g.Write<float>(state + 4, Dot(g, ax, RelativeSpin(g, a, b)));
  if (keep != 0) return;
  float target = angle;
  // The target is clamped between the negated limits, +212 first.
  if ((g.At(Ptr<JointDef>(def)).flags & JointField::kClampTargets) != 0)
    target = Clamp(target, -Def(g, def, 212), -Def(g, def, 208));
  g.Write<float>(state + 8, target);
}
GUEST_FUNCTION(0x820D0920, HingeJointDefMeasureAngle);

// State: [0..2] angles about the three axes, [3..5] speeds, [6..8] targets.
void BallJointDefMeasureAngles(Guest& g, u32 def, u32 state_ptr, u32 a, u32 b, u32 fa, u32 fb, u8 keep) {
  const u32 state = g.Read<u32>(state_ptr);
  if (state == 0) return;
  const Vec128 ax = math::Load(g, fa), ay = math::Load(g, fa + 16), az = math::Load(g, fa + 32);
  const Vec128 by = math::Load(g, fb + 16), bz = math::Load(g, fb + 32);
  const Vec128 c = Cross(g, az, bz);
  const float zz = Dot(g, az, bz);
  float angles[3];
  angles[0] = Angle(g, Dot(g, c, ax), zz);
  angles[1] = Angle(g, Dot(g, c, ay), zz);
  angles[2] = Angle(g, Dot(g, Cross(g, ay, by), az), Dot(g, ay, by));
  const Vec128 w = RelativeSpin(g, a, b);
  const float speeds[3] = {Dot(g, ax, w), Dot(g, ay, w), Dot(g, az, w)};
  for (u32 k = 0; k < 3; ++k) {
    g.Write<float>(state + 4 * k, angles[k]);
    g.Write<float>(state + 12 + 4 * k, speeds[k]);
  }
  if (keep != 0) return;
  float targets[3] = {angles[0], angles[1], angles[2]};
  // Axis 0 uses the negated limits, axes 1 and 2 the stored ones.
  if ((g.At(Ptr<JointDef>(def)).flags & JointField::kClampTargets) != 0) {
    targets[0] = Clamp(targets[0], -Def(g, def, 224), -Def(g, def, 208));
    targets[1] = Clamp(targets[1], Def(g, def, 212), Def(g, def, 228));
    targets[2] = Clamp(targets[2], Def(g, def, 216), Def(g, def, 232));
  }
  for (u32 k = 0; k < 3; ++k) g.Write<float>(state + 24 + 4 * k, targets[k]);
}
GUEST_FUNCTION(0x820CFF28, BallJointDefMeasureAngles);

}  // namespace corvale::guest::world
