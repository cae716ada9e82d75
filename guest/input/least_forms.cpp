// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"

GUEST_NOT_TRANSLATED(0x820F4F68, "asked for by the player input's pair adapter 0x82113F40 (guest/input/shapes), which drops the first part index: (object, mesh, block index, transforms, list); the controller elements' box and capsule mesh-block tests take exactly that form and are reached through the collision families' tables rather than their own pair entries, so this and 0x820F52D8 are CollideBoxMeshBlock and CollideCapsuleMeshBlock (both built in guest/world) in an order no description gives; compared also CollideConvexMeshBlock (the sphere's mesh-block test, bound at 0x820F6960, which the sphere sets' test calls): left unbound until the order is known; compared besides by its neighbours in the title image (ClipPolygonAgainstDisc 0x820F45A0, ProjectHullOntoAxis 0x820F4CD0 below it, ShapePairTestE 0x820F52D8, HullTriangleSeparatingAxes 0x820F5670 above it): no routine that their descriptions leave without an address has a body here; the swapped entries of the two tests lie in the order box 0x820F8E48, convex 0x820F8EE0, capsule 0x820F8F78, which does not fix the order of the tests themselves");
GUEST_NOT_TRANSLATED(0x820F52D8, "asked for by the player input's pair adapter 0x821141B0 (guest/input/shapes), which drops the first part index: (object, mesh, block index, transforms, list); the controller elements' box and capsule mesh-block tests take exactly that form and are reached through the collision families' tables rather than their own pair entries, so this and 0x820F4F68 are CollideBoxMeshBlock and CollideCapsuleMeshBlock (both built in guest/world) in an order no description gives; compared also CollideConvexMeshBlock (the sphere's mesh-block test, bound at 0x820F6960): left unbound until the order is known; compared besides by its neighbours in the title image (ProjectHullOntoAxis 0x820F4CD0, ShapePairTestD 0x820F4F68 below it, HullTriangleSeparatingAxes 0x820F5670, QuerySeparation 0x820F59B0 above it): no routine that their descriptions leave without an address has a body here; the swapped entries of the two tests lie in the order box 0x820F8E48, convex 0x820F8EE0, capsule 0x820F8F78, which does not fix the order of the tests themselves");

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
