// The two mesh-block pair tests of the player input's pair table, object
// first: (object, mesh, block index, object transform, mesh transform, list).
// One is the box's test and the other the capsule's, in an order nothing
// fixes; each address runs the test of the object's own class, which is the
// same answer whichever address holds which.
#include "guest/core/title_data.h"
#include "guest/kit/least_forms.h"
#include "guest/world/collision_shapes.h"
#include "guest/world/title_data.h"

namespace corvale::guest::input::shapes {

namespace {

// A box (Class553) or capsule (Class554) object runs its own class's test;
// any other class meets no test here: logged once, nothing added, 0.
template <u32 Address>
u32 MeshBlockTestOfObjectClass(Guest& g, u32 object, u32 mesh, u32 block, u32 object_transform, u32 mesh_transform,
                               u32 list) {
  const u32 table = g.Read<u32>(object);
  if (table == guest::core::title::kBoxVtable) {
    return guest::world::collision::CollideBoxMeshBlock(g, object, mesh, block, object_transform, mesh_transform, list);
  }
  if (table == guest::world::title::kCapsuleVtable) {
    return guest::world::collision::CollideCapsuleMeshBlock(g, object, mesh, block, object_transform, mesh_transform,
                                                            list);
  }
  least::NoteNotTranslated<Address>();
  return 0;
}

}  // namespace

GUEST_FUNCTION(0x820F4F68, MeshBlockTestOfObjectClass<0x820F4F68>);
GUEST_LEAST_FORM_BODY(0x820F4F68, MeshBlockTestOfObjectClass, "asked for by the player input's pair adapter 0x82113F40 (guest/input/shapes), which drops the first part index: (object, mesh, block index, transforms, list); this and 0x820F52D8 are the controller elements' CollideBoxMeshBlock and CollideCapsuleMeshBlock (built in guest/world), which take exactly that form and are reached through the collision families' tables, in an order no description gives, so each address runs the test of the object's class (the box's table 0x82003BA0, the capsule's 0x82003CB0) and is right for those objects either way; open: which test the title runs at this address on an object of any other class, which here gets no contact (logged once); searched both tests' descriptions and their callers' (the swapped entries 0x820F8E48 box, 0x820F8EE0 convex, 0x820F8F78 capsule, whose order does not fix the tests' own), CollideConvexMeshBlock 0x820F6960 and the neighbours in the title image (ClipPolygonAgainstDisc 0x820F45A0, ProjectHullOntoAxis 0x820F4CD0 below, HullTriangleSeparatingAxes 0x820F5670 above): none names the test at either address");
GUEST_FUNCTION(0x820F52D8, MeshBlockTestOfObjectClass<0x820F52D8>);
GUEST_LEAST_FORM_BODY(0x820F52D8, MeshBlockTestOfObjectClass, "asked for by the player input's pair adapter 0x821141B0 (guest/input/shapes), which drops the first part index: (object, mesh, block index, transforms, list); this and 0x820F4F68 are the controller elements' CollideBoxMeshBlock and CollideCapsuleMeshBlock (built in guest/world), which take exactly that form and are reached through the collision families' tables, in an order no description gives, so each address runs the test of the object's class (the box's table 0x82003BA0, the capsule's 0x82003CB0) and is right for those objects either way; open: which test the title runs at this address on an object of any other class, which here gets no contact (logged once); searched both tests' descriptions and their callers' (the swapped entries 0x820F8E48 box, 0x820F8EE0 convex, 0x820F8F78 capsule, whose order does not fix the tests' own), CollideConvexMeshBlock 0x820F6960 and the neighbours in the title image (ProjectHullOntoAxis 0x820F4CD0 below, HullTriangleSeparatingAxes 0x820F5670, QuerySeparation 0x820F59B0 above): none names the test at either address");

}  // namespace corvale::guest::input::shapes
