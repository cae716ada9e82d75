// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"

GUEST_NOT_TRANSLATED(0x820F4F68, "asked for by the player input's pair adapter 0x82113F40 (guest/input/shapes), which drops the first part index: (object, mesh, block index, transforms, list); the controller elements' box and capsule mesh-block tests take exactly that form and are reached through the collision families' tables rather than their own pair entries, so this and 0x820F52D8 are CollideBoxMeshBlock and CollideCapsuleMeshBlock (both built in guest/world) in an order no description gives; compared also CollideConvexMeshBlock (the convex shapes' test, reached through its own shift entry 0x820FA9B8): left unbound until the order is known");
GUEST_NOT_TRANSLATED(0x820F52D8, "asked for by the player input's pair adapter 0x821141B0 (guest/input/shapes), which drops the first part index: (object, mesh, block index, transforms, list); the controller elements' box and capsule mesh-block tests take exactly that form and are reached through the collision families' tables rather than their own pair entries, so this and 0x820F4F68 are CollideBoxMeshBlock and CollideCapsuleMeshBlock (both built in guest/world) in an order no description gives; compared also CollideConvexMeshBlock (reached through its own shift entry 0x820FA9B8): left unbound until the order is known");
GUEST_NOT_TRANSLATED(0x820F5F88, "asked for by the player input's swapped adapter 0x82114118 (guest/input/shapes) in the form (shape, shape, transform, transform, list), negating what it adds; the controller elements' outline names it with no body; searched their own pair tests of that form and compared CollideSphereHull 0x820F6518 (its own swapped entry is 0x820F8778), CollideSphereChainShape, CollideSphereChain and CollideSphereChainPair (their entries lie at 0x820F9290-0x820F9A00) and the collision area's object-pair tests (BoxBoxContactTest and ObjectPairTestB/D/E, served by their own adapters): none is left for this address");
GUEST_NOT_TRANSLATED(0x820F6960, "asked for by the player input's sphere-set test 0x82114BA0 (guest/input/shapes) for each of its spheres, in the form (sphere, shape, the shape's part, transforms, list); the controller elements' outline names it a sphere-against-shape test with no body; their tests of that form are the mesh-block tests: CollideBoxMeshBlock and CollideCapsuleMeshBlock read a box's half extents and a capsule's half-height, which a sphere has not, and CollideConvexMeshBlock as built here reads the shape's hull axes (face normals and edges), which a sphere has not either; compared those three and left it unbound, since no description says which one a sphere takes");

// The first side's surface key pair of a collision pair, in the scheme of the
// second side's (the renderer's collision pairs share it): the least of the
// controller elements' routine that the pair tests need.
#include "guest/render/pair_surfaces.h"
namespace corvale::guest::input {
u32 CollisionPairGetFirstSurfaceKey(Guest& g, u32 out, u32 pair, s32 index) {
  render::collision::SideSurfaceKey(g, render::collision::PairSide::kFirst, out, pair, index);
  return out;
}
GUEST_FUNCTION(0x820F5DF0, CollisionPairGetFirstSurfaceKey);
}  // namespace corvale::guest::input
