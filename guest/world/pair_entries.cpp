// The pair tables' entries: shift entries drop the part arguments a test does
// not take, swap entries run a test for the other order of the pair and turn
// its contacts round (normals negated, or the two points of outline contacts
// exchanged).
#include <cstring>

#include "guest/world/collision_shapes.h"

namespace corvale::guest::world::collision {

namespace {

namespace sr = shape_record;
namespace fc = feature_contact;

bool IsSet(u32 byte_result) { return (byte_result & 0xFF) != 0; }

u32 Swapped(Guest& g, u32 result, u32 list) {
  if (!IsSet(result)) return 0;
  NegateContactNormals(g, list);
  return 1;
}

void SwapPoints(Guest& g, u32 contacts, s32 count) {
  for (s32 i = 0; i < count; ++i) {
    u8 first[16];
    const u32 contact = contacts + fc::kSize * u32(i);
    std::memcpy(first, g.Host(contact + fc::kFirst), 16);
    std::memmove(g.Host(contact + fc::kFirst), g.Host(contact + fc::kSecond), 16);
    std::memcpy(g.Host(contact + fc::kSecond), first, 16);
  }
}

s32 SwappedOutlinePair(Guest& g, u32 a, u32 b, u32 contacts, bool all_edges) {
  if (g.Read<u32>(a + offsetof(ShapeRecord, edge_mask)) == 0) return 0;
  const u32 mask = all_edges ? 0xFFFFFFFFu : g.Read<u32>(b + offsetof(ShapeRecord, edge_mask));
  const s32 n = s32(CallNeighbour(g, CollisionNeighbours().outline_pair, "the outline pair routine", b, a, contacts,
                                  mask));
  SwapPoints(g, contacts, n);
  return n;
}

const Neighbours& N() { return CollisionNeighbours(); }

}  // namespace

// ---- Adapters of the object-pair and outline routines -------------------------

u32 ShiftToBoxBoxTest(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return CallNeighbour(g, N().box_box_test, "the box-box test", a, b, ta, tb, list);
}
u32 ShiftToPairTestB(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return CallNeighbour(g, N().pair_test_b, "the box-sphere test", a, b, ta, tb, list);
}
u32 ShiftToBoxCapsuleTest(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return CallNeighbour(g, N().box_capsule_test, "the box-capsule test", a, b, ta, tb, list);
}
s32 OutlinePairWithMask(Guest& g, u32 shape, u32 other, u32 contacts) {
  return s32(CallNeighbour(g, N().outline_pair, "the outline pair routine", shape, other, contacts,
                           g.Read<u32>(shape + offsetof(ShapeRecord, edge_mask))));
}
s32 OutlinePairAllEdges(Guest& g, u32 shape, u32 other, u32 contacts) {
  return s32(CallNeighbour(g, N().outline_pair, "the outline pair routine", shape, other, contacts, 0xFFFFFFFFu));
}
s32 SwappedOutlinePairWithMask(Guest& g, u32 a, u32 b, u32 contacts) {
  return SwappedOutlinePair(g, a, b, contacts, false);
}
s32 SwappedOutlinePairAllEdges(Guest& g, u32 a, u32 b, u32 contacts) {
  return SwappedOutlinePair(g, a, b, contacts, true);
}
u32 SwappedCapsuleBoxTest(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return Swapped(g, CallNeighbour(g, N().box_capsule_test, "the box-capsule test", b, a, tb, ta, list), list);
}
u32 SwappedPairTestD(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return Swapped(g, CallNeighbour(g, N().pair_test_d, "the sphere-capsule test", b, a, tb, ta, list), list);
}
u32 SwappedPairTestE(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return Swapped(g, CallNeighbour(g, N().pair_test_e, "the capsule-capsule test", b, a, tb, ta, list), list);
}

// ---- Swap and shift entries of the pair tables --------------------------------

u32 SwappedCollideSphereHull(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return Swapped(g, CollideSphereHull(g, b, a, tb, ta, list), list);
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
  return Swapped(g, CollideConvexMeshBlock(g, b, a, pa, tb, ta, list), list);
}
GUEST_FUNCTION(0x820F8EE0, SwappedCollideConvexMeshBlock);

u32 ShiftToCollideSphereHull(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return CollideSphereHull(g, a, b, ta, tb, list);
}
GUEST_FUNCTION(0x820FA9A8, ShiftToCollideSphereHull);

u32 ShiftToCollideSphereChainShape(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return CollideSphereChainShape(g, a, b, ta, tb, list);
}
GUEST_FUNCTION(0x820F9328, ShiftToCollideSphereChainShape);

u32 ShiftToCollideSphereChain(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  return CollideSphereChain(g, a, b, ta, tb, list);
}
GUEST_FUNCTION(0x820F9A00, ShiftToCollideSphereChain);

u32 ShiftToCollideConvexMeshBlock(Guest& g, u32 a, u32 b, u32, u32 pb, u32 ta, u32 tb, u32 list) {
  return CollideConvexMeshBlock(g, a, b, pb, ta, tb, list);
}
GUEST_FUNCTION(0x820FA9B8, ShiftToCollideConvexMeshBlock);

u32 ShiftToCollideSphereChainCompoundPart(Guest& g, u32 a, u32 b, u32, u32 pb, u32 ta, u32 tb, u32 list) {
  return CollideSphereChainCompoundPart(g, a, b, pb, ta, tb, list);
}
GUEST_FUNCTION(0x820F93D0, ShiftToCollideSphereChainCompoundPart);

// The two forwarders pass every register on unchanged.
namespace {
template <u32 Neighbours::*kEntry>
void ForwardUnchanged(PPCContext& ctx, u8* base, const char* name) {
  Guest g(ctx, base);
  const u32 target = CollisionNeighbours().*kEntry;
  if (target == 0) {
    LogMissingNeighbour(name);
    ctx.r3.u64 = 0;
    return;
  }
  g.CallAt<void>(target);
}
}  // namespace

void ForwardToOwnerFrameRoutine(PPCContext& ctx, u8* base) {
  ForwardUnchanged<&Neighbours::owner_frame_routine>(ctx, base, "the touch owner's frame routine");
}
GUEST_FUNCTION(0x820F9BF8, ForwardToOwnerFrameRoutine);

void ForwardToArrayWalkRoutine(PPCContext& ctx, u8* base) {
  ForwardUnchanged<&Neighbours::array_walk_routine>(ctx, base, "the owned-array walk");
}
GUEST_FUNCTION(0x820FB3F0, ForwardToArrayWalkRoutine);

}  // namespace corvale::guest::world::collision
