// The articulated body's per-part queries and setters, and the velocity and
// mass queries of the other body owners.
#include "guest/core/title_data.h"
#include "guest/math/vector_unit.h"
#include "guest/world/articulated_body.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {
namespace {

using guest::Vec128;
using Body = ArticulatedBody;

u32 QueryPart(Guest& g, u32 self, u32 index) { return g.CallVirtual<u32>(self, Body::kQueryPartSlot, index); }
// The part's body, or 0 when there is no part or it has none.
u32 QueryBody(Guest& g, u32 self, u32 index) {
  const u32 part = QueryPart(g, self, index);
  return part == 0 ? 0 : u32{g.At(Ptr<ArticulatedPart>(part)).body};
}
void CopyVector(Guest& g, u32 to, u32 from) { math::Store(g, to, math::Load(g, from)); }
u32 ShapeOf(Guest& g, u32 body) { return g.At(Ptr<CollisionBody>(body)).shape; }
float Zero(Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }
float One(Guest& g) { return g.Read<float>(guest::core::title::kFloatOne); }

void StoreZeroXyz(Guest& g, u32 out) {
  const float z = Zero(g);
  math::StoreXyz(g, out, z, z, z);
}
void StoreZeroVector(Guest& g, u32 out) { math::Store(g, out, math::Splat(Zero(g))); }

// v + w x (p - x) over the body's velocities and position. The title
// controls at 0x820019D0 and 0x820019E0 select (z, x, y) and (y, z, x): the
// library's X(a, b) is b x a, so w x r is X(r, w).
void PointVelocity(Guest& g, u32 body, u32 point, u32 out) {
  const Vec128 v = math::Load(g, body + offsetof(CollisionBody, velocity));
  const Vec128 w = math::Load(g, body + offsetof(CollisionBody, angular_velocity));
  const Vec128 r = math::Sub(g, math::Load(g, point), math::Load(g, body + offsetof(CollisionBody, position)));
  math::Store(g, out, math::Add(g, v, math::CrossProduct(g)(r, w)));
}

// The identity's three axis rows (lane 3 left as it was) and a zero fourth row.
void StoreIdentityRows(Guest& g, u32 out) {
  const float o = One(g), z = Zero(g);
  math::StoreXyz(g, out, o, z, z);
  math::StoreXyz(g, out + 16, z, o, z);
  math::StoreXyz(g, out + 32, z, z, o);
  math::Store(g, out + 48, math::Splat(z));
}

u32 SetBody(Guest& g, u32 set, u32 index) {
  return g.Read<u32>(g.Read<u32>(set + RigidBodySet::kBodies)) + index * sizeof(CollisionBody);
}

}  // namespace

void ArticulatedBodyGetPartInverseMass(Guest& g, u32 self, u32 index, u32 mass, u32 inertia) {
  const u32 body = QueryBody(g, self, index);
  g.Write<float>(mass, body == 0 ? Zero(g) : g.Read<float>(ShapeOf(g, body) + PartShapeField::kInverseMass));
  StoreZeroXyz(g, inertia);
}
GUEST_FUNCTION(0x820CD640, ArticulatedBodyGetPartInverseMass);

// The centre offset is turned into world axes: c.x row 0 + c.y row 1 + c.z
// row 2, each product and sum rounded.
void ArticulatedBodyGetPartInverseMassAndCentre(Guest& g, u32 self, u32 index, u32 mass, u32 centre) {
  const u32 body = QueryBody(g, self, index);
  if (body == 0) {
    g.Write<float>(mass, Zero(g));
    StoreZeroVector(g, centre);
    return;
  }
  const u32 shape = ShapeOf(g, body);
  g.Write<float>(mass, g.Read<float>(shape + PartShapeField::kInverseMass));
  const u32 c = shape + PartShapeField::kCentre;
  Vec128 sum = math::Mul(g, math::Splat(g.Read<float>(c)), math::Load(g, body));
  sum = math::Add(g, sum, math::Mul(g, math::Splat(g.Read<float>(c + 4)), math::Load(g, body + 16)));
  sum = math::Add(g, sum, math::Mul(g, math::Splat(g.Read<float>(c + 8)), math::Load(g, body + 32)));
  math::Store(g, centre, sum);
}
GUEST_FUNCTION(0x820CE6F0, ArticulatedBodyGetPartInverseMassAndCentre);

void ArticulatedBodyGetPartVelocity(Guest& g, u32 self, u32 index, u32 linear, u32 angular) {
  const u32 body = QueryBody(g, self, index);
  if (body == 0) {
    StoreZeroVector(g, linear);
    StoreZeroVector(g, angular);
    return;
  }
  CopyVector(g, linear, body + offsetof(CollisionBody, velocity));
  CopyVector(g, angular, body + offsetof(CollisionBody, angular_velocity));
}
GUEST_FUNCTION(0x820CE578, ArticulatedBodyGetPartVelocity);

void ArticulatedBodyGetPointVelocity(Guest& g, u32 self, u32 index, u32 point, u32 out) {
  const u32 body = QueryBody(g, self, index);
  if (body == 0) return StoreZeroVector(g, out);
  PointVelocity(g, body, point, out);
}
GUEST_FUNCTION(0x820CE4A0, ArticulatedBodyGetPointVelocity);

void ArticulatedBodyGetPartPosition(Guest& g, u32 self, u32 index, u32 out) {
  const u32 body = QueryBody(g, self, index);
  if (body == 0) return StoreZeroVector(g, out);
  CopyVector(g, out, body + offsetof(CollisionBody, position));
}
GUEST_FUNCTION(0x820CE7F0, ArticulatedBodyGetPartPosition);

void ArticulatedBodyGetPartTransform(Guest& g, u32 self, u32 index, u32 out) {
  const u32 body = QueryBody(g, self, index);
  if (body == 0) return StoreIdentityRows(g, out);
  for (u32 r = 0; r < 64; r += 16) CopyVector(g, out + r, body + r);
}
GUEST_FUNCTION(0x820CE868, ArticulatedBodyGetPartTransform);

// Every own part takes the velocity; the wake call runs also when no part did.
void ArticulatedBodySetLinearVelocity(Guest& g, u32 self, u32 velocity) {
  const u32 id = g.At(Ptr<Body>(self)).id;
  for (s32 i = 0; i < g.CallVirtual<s32>(self, Body::kPartCountSlot); ++i) {
    const u32 part = g.CallVirtual<u32>(self, Body::kUpdatePartSlot, u32(i));
    if (part == 0) continue;
    const ArticulatedPart& p = g.At(Ptr<ArticulatedPart>(part));
    if (p.body == 0 || p.owner_id != id) continue;
    CopyVector(g, u32{p.body} + offsetof(CollisionBody, velocity), velocity);
  }
  g.CallVirtual(self, Body::kWakeSlot, 0u, 1u);
}
GUEST_FUNCTION(0x820CE630, ArticulatedBodySetLinearVelocity);

// Force and torque x, y, z of every part are zeroed; lane 3 stays.
void ArticulatedBodyClearAccumulators(Guest& g, u32 self) {
  for (s32 i = 0; i < g.CallVirtual<s32>(self, Body::kPartCountSlot); ++i) {
    const u32 part = g.CallVirtual<u32>(self, Body::kUpdatePartSlot, u32(i));
    if (part == 0) continue;
    StoreZeroXyz(g, part + offsetof(ArticulatedPart, force));
    StoreZeroXyz(g, part + offsetof(ArticulatedPart, torque));
  }
}
GUEST_FUNCTION(0x820CE3F8, ArticulatedBodyClearAccumulators);

// RigidBodySet: body i of the set's array, no range check.
void RigidBodySetGetPartVelocity(Guest& g, u32 self, u32 index, u32 linear, u32 angular) {
  const u32 body = SetBody(g, self, index);
  CopyVector(g, linear, body + offsetof(CollisionBody, velocity));
  CopyVector(g, angular, body + offsetof(CollisionBody, angular_velocity));
}
GUEST_FUNCTION(0x820CB578, RigidBodySetGetPartVelocity);

void RigidBodySetGetPointVelocity(Guest& g, u32 self, u32 index, u32 point, u32 out) {
  PointVelocity(g, SetBody(g, self, index), point, out);
}
GUEST_FUNCTION(0x820CB508, RigidBodySetGetPointVelocity);

// An owner whose parts do not move under impulses.
void ConstantInverseMass(Guest& g, u32, u32, u32 mass, u32 inertia) {
  g.Write<float>(mass, Zero(g));
  StoreZeroXyz(g, inertia);
}
GUEST_FUNCTION(0x820CB5A8, ConstantInverseMass);

void IdentityPartTransform(Guest& g, u32, u32, u32 out) { StoreIdentityRows(g, out); }
GUEST_FUNCTION(0x820CB5D0, IdentityPartTransform);

}  // namespace corvale::guest::world
