// The articulated body's steps over all of its own parts: world and frame
// bounds, the extent along the title axis, the rest factor, the gravity and
// contact pass and the velocity integration.
#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/render/routines.h"
#include "guest/world/articulated_body.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world {
namespace {

using guest::Vec128;
using Body = ArticulatedBody;

constexpr u32 kProjectionSlot = 36;  // of a shape: (direction, transform, f32 low out, f32 high out)

float Title(Guest& g, u32 address) { return g.Read<float>(address); }

// The body of part i when the part is own (not 0, with a body, owner id the
// body's), else 0.
u32 OwnBody(Guest& g, u32 self, u32 slot, s32 i) {
  const u32 part = g.CallVirtual<u32>(self, slot, u32(i));
  if (part == 0) return 0;
  const ArticulatedPart& p = g.At(Ptr<ArticulatedPart>(part));
  return p.owner_id == g.At(Ptr<Body>(self)).id ? u32{p.body} : 0;
}
s32 PartCount(Guest& g, u32 self) { return g.CallVirtual<s32>(self, Body::kPartCountSlot); }
u32 ShapeOf(Guest& g, u32 body) { return g.At(Ptr<CollisionBody>(body)).shape; }
void SetTouching(Guest& g, u32 body, bool touching) {
  CollisionBody& b = g.At(Ptr<CollisionBody>(body));
  b.flags = touching ? (b.flags | BodyFlags::kTouching) : (b.flags & ~BodyFlags::kTouching);
}
bool Has(Guest& g, u32 body, u32 flag) { return (g.At(Ptr<CollisionBody>(body)).flags & flag) != 0; }

void StoreEmptyBox(Guest& g, u32 box) {
  const float lo = Title(g, guest::core::title::kBoxEmptyMin), hi = Title(g, guest::core::title::kBoxHigh);
  math::StoreXyz(g, box, lo, lo, lo);
  math::StoreXyz(g, box + 16, hi, hi, hi);
}

// The model record's refresh when its flag asks for it; its environment.
u32 RefreshedEnvironment(Guest& g, u32 model) {
  if ((g.At(Ptr<ArticulatedModel>(model)).flags & ArticulatedModel::kRefresh) != 0)
    g.CallVirtual(model, ArticulatedModel::kRefreshSlot);
  return g.At(Ptr<ArticulatedModel>(model)).environment;
}

// The part's shape; a part without one is skipped (logged once).
u32 StepShape(Guest& g, u32 body) {
  const u32 shape = ShapeOf(g, body);
  if (shape == 0) GUEST_LOG_ONCE(kWarning, "corvale: an articulated part's body has no shape; part skipped");
  return shape;
}

}  // namespace

// The union of every own part's bounds and its centre; nothing is asked
// without a settings object.
void ArticulatedBodyGetWorldBounds(Guest& g, u32 self, u32 box, u32 centre) {
  StoreEmptyBox(g, box);
  const float zero = Title(g, guest::core::title::kFloatZero);
  math::StoreXyz(g, centre, zero, zero, zero);
  if (g.At(Ptr<Body>(self)).settings == 0) return;
  GuestFrame frame = g.Frame(32);
  const u32 part_box = frame.Locals();
  for (s32 i = 0; i < PartCount(g, self); ++i) {
    const u32 body = OwnBody(g, self, Body::kQueryPartSlot, i);
    if (body == 0) continue;
    g.CallVirtual(ShapeOf(g, body), BodyFlags::kBoundsSlot, part_box, body);
    g.Call(guest::math::routine::BoxUnion, box, part_box);
  }
  bool empty = true;
  for (u32 l = 0; l < 3; ++l) empty = empty && g.Read<float>(box + 16 + 4 * l) < g.Read<float>(box + 4 * l);
  if (empty) return;
  const Vec128 sum = math::Add(g, math::Load(g, box), math::Load(g, box + 16));
  math::Store(g, centre, math::Mul(g, sum, math::Splat(Title(g, guest::core::title::kFloatHalf))));
}
GUEST_FUNCTION(0x820CDC28, ArticulatedBodyGetWorldBounds);

// The union of every own part's bounds in the frame's local coordinates.
void ArticulatedBodyGetFrameBounds(Guest& g, u32 self, u32 box, u32 frame_rows) {
  StoreEmptyBox(g, box);
  GuestFrame frame = g.Frame(96);
  const u32 part_box = frame.Locals(), relative = frame.Locals() + 32;
  for (s32 i = 0; i < PartCount(g, self); ++i) {
    const u32 body = OwnBody(g, self, Body::kQueryPartSlot, i);
    if (body == 0) continue;
    g.Call(guest::math::routine::Mat44RelativeTransform, relative, body, frame_rows);
    g.CallVirtual(ShapeOf(g, body), BodyFlags::kBoundsSlot, part_box, relative);
    g.Call(guest::math::routine::BoxUnion, box, part_box);
  }
}
GUEST_FUNCTION(0x820CDF90, ArticulatedBodyGetFrameBounds);

// Minus the least low end of the own parts' shapes projected on the title
// axis, each with the identity transform.
float ArticulatedBodyGetAxisExtent(Guest& g, u32 self) {
  float best = Title(g, guest::core::title::kBoxEmptyMin);
  GuestFrame frame = g.Frame(80);
  const u32 identity = frame.Locals(), low = frame.Locals() + 64, high = frame.Locals() + 68;
  for (s32 i = 0; i < PartCount(g, self); ++i) {
    const u32 body = OwnBody(g, self, Body::kQueryPartSlot, i);
    if (body == 0) continue;
    g.Call(guest::render::routine::GetVmxConstants, identity);
    g.CallVirtual(ShapeOf(g, body), kProjectionSlot, u32{guest::world::title::kThirdUnitAxis}, identity, low, high);
    const float l = g.Read<float>(low);
    if (l < best) best = l;
  }
  return -best;
}
GUEST_FUNCTION(0x820CE0D0, ArticulatedBodyGetAxisExtent);

// The damping multiplier falls by the decay each call while more than the
// threshold share of own parts rests, held at the lower bound; one otherwise.
// A divisor of 0 gives the IEEE quotient (0 / 0 is NaN: not above, one).
void ArticulatedBodyUpdateRestFactor(Guest& g, u32 self) {
  Body& a = g.At(Ptr<Body>(self));
  a.rest_count = 0;
  const float one = Title(g, guest::core::title::kFloatOne);
  if ((a.flags & Body::kRestCheck) == 0) {
    a.rest_factor = one;
    return;
  }
  s32 resting = 0;
  for (s32 i = 0; i < PartCount(g, self); ++i) {
    const u32 part = g.CallVirtual<u32>(self, Body::kUpdatePartSlot, u32(i));
    if (part == 0 || g.At(Ptr<ArticulatedPart>(part)).owner_id != g.At(Ptr<Body>(self)).id) continue;
    const MotionMonitor& m = g.At(Ptr<ArticulatedPart>(part)).monitors[1];
    if (m.counter >= m.limit) ++resting;
  }
  Body& b = g.At(Ptr<Body>(self));
  b.rest_count = resting;
  const float ratio = static_cast<float>(resting) / static_cast<float>(s32{b.rest_divisor});
  if (!(ratio > Title(g, guest::core::title::kFarPlaneFactor))) {
    b.rest_factor = one;
    return;
  }
  const float m = Title(g, guest::world::title::kRestDecay) * b.rest_factor;
  const float lower = Title(g, guest::core::title::kLevelStep);
  b.rest_factor = !(m > lower) ? lower : !(m < one) ? one : m;
}
GUEST_FUNCTION(0x820CDE30, ArticulatedBodyUpdateRestFactor);

// Gravity into every awake movable own part's force, then the part's contact
// test against the environment's objects until one reports a touch.
void ArticulatedBodyApplyGravityAndTestContacts(Guest& g, u32 self, float step, float scale) {
  GuestFrame frame = g.Frame(80);
  const u32 gravity = frame.Locals(), identity = frame.Locals() + 16;
  {
    const Body& a = g.At(Ptr<Body>(self));
    const float s = a.gravity_factor * scale;
    math::Store(g, gravity, math::Mul(g, math::Splat(s), math::Load(g, self + offsetof(Body, gravity))));
    math::Scalar(g);
  }
  for (s32 i = 0; i < PartCount(g, self); ++i) {
    const u32 part = g.CallVirtual<u32>(self, Body::kUpdatePartSlot, u32(i));
    const u32 body = OwnBody(g, self, Body::kUpdatePartSlot, i);
    if (body == 0 || Has(g, body, BodyFlags::kAsleep)) continue;
    const u32 shape = StepShape(g, body);
    if (shape == 0) continue;
    const float inverse_mass = g.Read<float>(shape + PartShapeField::kInverseMass);
    if (inverse_mass == 0.0f) continue;  // a NaN counts as not zero
    const Body& a = g.At(Ptr<Body>(self));
    const u32 settings = a.settings;
    if (a.no_gravity == 0) {
      const float k = g.Read<float>(settings + Body::kSettingsMassFactor) / inverse_mass;
      const u32 force = part + offsetof(ArticulatedPart, force);
      math::Store(g, force, math::Add(g, math::Load(g, force), math::Mul(g, math::Load(g, gravity), math::Splat(k))));
      math::Scalar(g);
    }
    SetTouching(g, body, false);
    const u32 environment = RefreshedEnvironment(g, g.At(Ptr<CollisionBody>(body)).model);
    if (environment == 0 || Has(g, body, BodyFlags::kAsleep)) continue;
    const u32 objects = g.Read<u32>(environment + ArticulatedModel::kEnvironmentObjects);
    for (u32 e = 0; e < core::CountedArrayCount(g, objects); ++e) {
      const u32 object = g.Read<u32>(objects + 4 * e);
      if (object == 0) {
        GUEST_LOG_ONCE(kWarning, "corvale: a collision environment holds a null object; entry skipped");
        continue;
      }
      g.Call(guest::render::routine::GetVmxConstants, identity);
      const u8 touch = g.CallVirtual<u8>(self, Body::kContactTestSlot, identity, object, body, gravity, shape, settings, step);
      if (touch != 0) {
        SetTouching(g, body, true);
        break;
      }
    }
  }
}
GUEST_FUNCTION(0x820CE1F0, ArticulatedBodyApplyGravityAndTestContacts);

// New velocities of every simulated, awake own part from its force and
// torque, damped by the rest factor and by whether it touches; every product
// rounded to single precision before its sum.
void ArticulatedBodyIntegrateVelocities(Guest& g, u32 self, float step) {
  GuestFrame frame = g.Frame(32);
  const u32 mass = frame.Locals(), inertia = frame.Locals() + 16;
  for (s32 i = 0; i < PartCount(g, self); ++i) {
    const u32 part = g.CallVirtual<u32>(self, Body::kUpdatePartSlot, u32(i));
    const u32 body = OwnBody(g, self, Body::kUpdatePartSlot, i);
    if (body == 0 || !Has(g, body, BodyFlags::kSimulated) || Has(g, body, BodyFlags::kAsleep)) continue;
    const u32 shape = StepShape(g, body);
    if (shape == 0) continue;
    const u32 linear = body + offsetof(CollisionBody, velocity), angular = body + offsetof(CollisionBody, angular_velocity);
    if (RefreshedEnvironment(g, g.At(Ptr<CollisionBody>(body)).model) == 0) {
      const Vec128 zero = math::Splat(0.0f);
      math::Store(g, linear, zero);
      math::Store(g, angular, zero);
      continue;
    }
    const bool touching = Has(g, body, BodyFlags::kTouching);
    const float rest = g.At(Ptr<Body>(self)).rest_factor;
    const float a = g.Read<float>(shape + (touching ? PartShapeField::kTouchingAngularDamping : PartShapeField::kFreeAngularDamping));
    const float l = g.Read<float>(shape + (touching ? PartShapeField::kTouchingLinearDamping : PartShapeField::kFreeLinearDamping));
    const float ca = rest * a, cm = g.Read<float>(shape + PartShapeField::kInverseMass) * step, cl = rest * l;
    const Vec128 force = math::Load(g, part + offsetof(ArticulatedPart, force));
    math::Store(g, linear, math::Add(g, math::Mul(g, force, math::Splat(cm)), math::Mul(g, math::Load(g, linear), math::Splat(cl))));
    math::Scalar(g);
    g.CallVirtual(self, Body::kPartInverseMassSlot, u32{g.At(Ptr<CollisionBody>(body)).attachment_index}, mass, inertia);
    const Vec128 torque = math::Mul(g, math::Load(g, part + offsetof(ArticulatedPart, torque)), math::Load(g, inertia));
    math::Store(g, angular, math::Add(g, math::Mul(g, torque, math::Splat(step)), math::Mul(g, math::Load(g, angular), math::Splat(ca))));
    math::Scalar(g);
  }
}
GUEST_FUNCTION(0x820CE950, ArticulatedBodyIntegrateVelocities);

}  // namespace corvale::guest::world
