// The pair tables' entries: shift entries drop the part arguments a test does
// not take, swap entries run a test for the other order of the pair and turn
// its contacts' normals round; and the two forwarders.

#include "guest/kit/classes.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/world/collision_shapes.h"
#include "guest/world/routines.h"

namespace corvale::guest::world::collision {

namespace {

bool IsSet(u32 byte_result) { return (byte_result & 0xFF) != 0; }

u32 Swapped(Guest& g, u32 result, u32 list) {
  if (!IsSet(result)) return 0;
  NegateContactNormals(g, list);
  return 1;
}

}  // namespace

// ---- Adapters of the object-pair drivers --------------------------------------

u32 ShiftToBoxBoxTest(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return g.Call(guest::world::routine::CollideBoxBox, a, b, ta, tb, list);
}
u32 ShiftToPairTestB(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return g.Call(guest::world::routine::CollideBoxSphere, a, b, ta, tb, list);
}
u32 ShiftToBoxCapsuleTest(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return g.Call(guest::world::routine::CollideBoxCapsule, a, b, ta, tb, list);
}
u32 SwappedCapsuleBoxTest(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return Swapped(g, g.Call(guest::world::routine::CollideBoxCapsule, b, a, tb, ta, list), list);
}
u32 SwappedPairTestD(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return Swapped(g, g.Call(guest::world::routine::CollideSphereCapsule, b, a, tb, ta, list), list);
}
u32 SwappedPairTestE(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return Swapped(g, g.Call(guest::world::routine::CollideCapsuleCapsule, b, a, tb, ta, list), list);
}

// ---- Swap and shift entries of the pair tables --------------------------------

u32 SwappedCollideSphereHull(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return Swapped(g, g.Call(guest::world::routine::CollideSphereHull, b, a, tb, ta, list), list);
}
GUEST_FUNCTION(0x820F8778, SwappedCollideSphereHull);

u32 SwappedCollideSphereChainPair(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return Swapped(g, CollideSphereChainPair(g, b, a, tb, ta, list), list);
}
GUEST_FUNCTION(0x820F9290, SwappedCollideSphereChainPair);

u32 SwappedCollideSphereChain(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return Swapped(g, CollideSphereChain(g, b, a, tb, ta, list), list);
}
GUEST_FUNCTION(0x820F9338, SwappedCollideSphereChain);

// The first object's part is the mesh block's index.
u32 SwappedCollideBoxMeshBlock(Guest& g, u32 a, u32 b, u32 pa, u32, u32 ta, u32 tb, u32 list) {
  return Swapped(g, CollideBoxMeshBlock(g, b, a, pa, tb, ta, list), list);
}
GUEST_FUNCTION(0x820F8E48, SwappedCollideBoxMeshBlock);

u32 SwappedCollideCapsuleMeshBlock(Guest& g, u32 a, u32 b, u32 pa, u32, u32 ta, u32 tb, u32 list) {
  return Swapped(g, CollideCapsuleMeshBlock(g, b, a, pa, tb, ta, list), list);
}
GUEST_FUNCTION(0x820F8F78, SwappedCollideCapsuleMeshBlock);

u32 SwappedCollideConvexMeshBlock(Guest& g, u32 a, u32 b, u32 pa, u32, u32 ta, u32 tb, u32 list) {
  return Swapped(g, g.Call(guest::world::routine::CollideConvexMeshBlock, b, a, pa, tb, ta, list), list);
}
GUEST_FUNCTION(0x820F8EE0, SwappedCollideConvexMeshBlock);

u32 ShiftToCollideSphereHull(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return g.Call(guest::world::routine::CollideSphereHull, a, b, ta, tb, list);
}
GUEST_FUNCTION(0x820FA9A8, ShiftToCollideSphereHull);

u32 ShiftToCollideSphereChainShape(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return g.Call(guest::world::routine::CollideSphereChainShape, a, b, ta, tb, list);
}
GUEST_FUNCTION(0x820F9328, ShiftToCollideSphereChainShape);

u32 ShiftToCollideSphereChain(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return CollideSphereChain(g, a, b, ta, tb, list);
}
GUEST_FUNCTION(0x820F9A00, ShiftToCollideSphereChain);

u32 ShiftToCollideConvexMeshBlock(Guest& g, u32 a, u32 b, u32, u32 pb, u32 ta, u32 tb, u32 list) {
  return g.Call(guest::world::routine::CollideConvexMeshBlock, a, b, pb, ta, tb, list);
}
GUEST_FUNCTION(0x820FA9B8, ShiftToCollideConvexMeshBlock);

u32 ShiftToCollideSphereChainCompoundPart(Guest& g, u32 a, u32 b, u32, u32 pb, u32 ta, u32 tb, u32 list) {
  return CollideSphereChainCompoundPart(g, a, b, pb, ta, tb, list);
}
GUEST_FUNCTION(0x820F93D0, ShiftToCollideSphereChainCompoundPart);

// The two forwarders pass every register on unchanged. The touch owner's
// frame built from another object's matrix has no address or body given: a
// least form that logs once and answers 0. The walk of a Class406 object's
// owned arrays that clears bit 0x01 of its byte +152 is the clip selection:
// the collision area's routine over a clip list owner's first array (+88)
// that clears that bit and stores the chosen index in the byte +153.
namespace {
void OwnerFrameRoutine(PPCContext& ctx, u8*) {
  GUEST_LOG_ONCE(kWarning, "corvale: the touch owner's frame routine is a least form; nothing done");
  ctx.r3.u64 = 0;
}
GUEST_HOST_LEAST_FORM(OwnerFrameRoutine, "asked for by the touch owner's forwarder 0x820F9BF8 (guest/world), an entry of the collision pair tables, which takes their seven arguments (object A, object B, the two parts, the two transforms, the contact list); the controller elements' pair-entry description says it continues, with every register unchanged, in a routine of the collision area that builds a frame for a touch owner from another object's matrix, and gives no address; searched the collision area's own routines by name, by 0x820F9Bxx-0x820F9Cxx, by the touch owner's fields (+1888 up vector, +1952, +1984, +2000 to +2064, the +2072 list) and by the seven-argument entries of its pair tables, and compared those entries (the swapped slot-30 and slot-24 tests 0x820CF658 and 0x820CBA68, the sphere-chain entry 0x820CF828, the sphere-box entry 0x820CF6F8, the compound shape's swapped test 0x820C6F28: each appends contacts and builds no frame), the segment probes' frame steps 0x820CF8F0 and 0x820CF990 (a probe and a matrix), ArticulatedBody::ComputeNodeMatrix 0x820CD958 (a body, an output matrix and a node) and the touch owner's own routines (SelectRestingContact 0x820F9AA8, Class1363F5B0::ApplyPlaneForces 0x82148F48, its reset 0x8212C9A8): none builds a touch owner's frame");
}  // namespace

void ForwardToOwnerFrameRoutine(PPCContext& ctx, u8* base) { OwnerFrameRoutine(ctx, base); }
GUEST_FUNCTION(0x820F9BF8, ForwardToOwnerFrameRoutine);

GUEST_FORWARDER(0x820FB3F0, AddressOf(guest::world::routine::SelectLongestClip));  // ForwardToArrayWalkRoutine

}  // namespace corvale::guest::world::collision
