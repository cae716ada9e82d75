// The effect runtime's small lifecycle routines: the physics world's shutdown,
// the guarded removal notice to it, Class16's destructor body, the deleting
// destructors of Class16, Class758, Class546, the zone mesh owner and the body
// assembly, Class29's type virtual, the zone release thunk, the two pair
// table entries that drop their node indices and the composed render query.
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/kit.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::effects {

// The physics world's buffers released and the world freed (when there is
// one), then its heap's arena released in every case.
void ShutdownPhysicsWorld(Guest& g) {
  if (const u32 world = g.Read<u32>(core::title::kGlobalContext)) {
    g.Call(render::routine::SceneObjectReleaseBuffers, world);
    g.Call(objects::routine::ObjectFree, world);
    g.Write<u32>(core::title::kGlobalContext, 0);
  }
  g.Call(core::routine::HeapArenaRelease, Ptr<core::HeapArena>(g.Read<u32>(core::title::kContactRecordAllocator)));
}
GUEST_FUNCTION(0x82159848, ShutdownPhysicsWorld);

// (object): the world told that the object is gone, when the world exists.
void RunWorldGroupsIfPresent(Guest& g, u32 object) {
  if (const u32 world = g.Read<u32>(core::title::kGlobalContext)) g.Call(routine::PhysicsWorldNotifyRemoved, world, object);
}
GUEST_FUNCTION(0x8215A728, RunWorldGroupsIfPresent);

// The collision pair table's entries for a box and a segment shape against a
// hull: the table's seven arguments (A, B, the two node indices, the two
// transforms, the result record) less the node indices, handed to the pair
// test. Which test each entry serves is read from the pair tests' callers,
// which name these two entries in the order of the box test and then the
// segment test.
u32 ForwardDropTwoA(Guest& g, u32 a, u32 b, u32, u32, u32 transform_a, u32 transform_b, u32 result) {
  return g.Call(guest::render::routine::BoxHullPairTest, a, b, transform_a, transform_b, result);
}
GUEST_FUNCTION(0x82159548, ForwardDropTwoA);

u32 ForwardDropTwoB(Guest& g, u32 a, u32 b, u32, u32, u32 transform_a, u32 transform_b, u32 result) {
  return g.Call(guest::render::routine::SegmentHullPairTest, a, b, transform_a, transform_b, result);
}
GUEST_FUNCTION(0x82159838, ForwardDropTwoB);

// The scene renderer's two query steps: neither has an address, so the
// first answers 0 and the second does nothing (each logged once).
u32 RenderQueryA(Guest&, u32, u32) {
  GUEST_LOG_ONCE(kInfo, "corvale: the scene renderer's first query step is not translated yet; it answers 0");
  return 0;
}
GUEST_HOST_LEAST_FORM(RenderQueryA, "asked for by the effect runtime's composed render query 0x82159B00, which no given code calls; the effect runtime's outline of the scene renderer gives only its form, (b, a) -> a value passed on, with no address, field or step; searched the scene renderer's own routines by name and by that form, and read the query's neighbours, the drawable nodes' render-hub entries ScaledNodeRenderEntry 0x82159A00 and DrawShapeThroughRenderHub 0x82159B48 (each builds a draw request on its stack and hands it to the hub, composing no two calls), and compared the two-argument routines near its neighbours' entries (ForwardDropTwoA/B's pair tests, the volume pass 0x82154E10, the volume scissor 0x82154B60) and the scene renderer's two-argument routines with an answer (the point test against an owner's volumes 0x82147198, the polytope work area's vertex add 0x82147970): none answers a value for a pair that another step of the same pair then takes");
void RenderQueryB(Guest&, u32, u32) {
  GUEST_LOG_ONCE(kInfo, "corvale: the scene renderer's second query step is not translated yet; nothing done");
}
GUEST_HOST_LEAST_FORM(RenderQueryB, "asked for by the effect runtime's composed render query 0x82159B00, which no given code calls; the effect runtime's outline of the scene renderer gives only its form, (a, value), with no address, field or step; searched the scene renderer's own routines by name and by that form, read the query's neighbours (the render-hub entries 0x82159A00 and 0x82159B48), and compared the two-argument routines near its neighbours' entries (the volume pass 0x82154E10, the volume scissor 0x82154B60, RenderContext::DrawBatch 0x82162360) and the scene renderer's two-argument routines with no answer (the scene record's object add and remove 0x82148848 and 0x821489B8, the scene cell's object removal 0x82147878, the colour unpack 0x8209F610): none takes the first step's value");

// (a, b): the first step's answer for (b, a) handed to the second with a.
void ComposeRenderQuery(Guest& g, u32 a, u32 b) { RenderQueryB(g, a, RenderQueryA(g, b, a)); }
GUEST_FUNCTION(0x82159B00, ComposeRenderQuery);

// The zone release of an object, continued in ReleaseNavZone.
void ReleaseMeshSlotThunk(Guest& g, u32 object) { g.Call(routine::ReleaseNavZone, object); }
GUEST_FUNCTION(0x8215B580, ReleaseMeshSlotThunk);

// Class16::~Class16 (object): its slot objects, arrays and owned objects
// released, then the managed object's body.
void Class16Destroy(Guest& g, u32 object) {
  g.Write<u32>(object, title::kClass16Vtable);
  g.Call(routine::ReleaseSlotRecords, object);
  g.Call(core::routine::FreeCountedArray, object + 144);
  g.Call(core::routine::FreeCountedArray, object + 140);
  g.Call(core::routine::DeleteOwnedPtrArray, Ptr<core::OwnedPtrArray>(object + 124));
  g.Call(core::routine::FreeCountedArray, object + 120);
  g.Call(core::routine::FreeCountedArray, object + 88);
  g.Call(core::routine::ManagedObjectDestroy, Ptr<core::ManagedObject>(object));
}
GUEST_FUNCTION(0x82164628, Class16Destroy);

GUEST_DELETING_DESTRUCTOR(0x82165C90, {.destructor = AddressOf(guest::effects::routine::Class16Destroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});  // Class16
GUEST_DELETING_DESTRUCTOR(0x82165C40, {.destructor = AddressOf(guest::effects::routine::Class758Destroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});  // Class758
GUEST_DELETING_DESTRUCTOR(0x8215B618, {.destructor = AddressOf(guest::effects::routine::Class546Destroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});  // Class546
GUEST_DELETING_DESTRUCTOR(0x8215CB50, {.destructor = AddressOf(guest::effects::routine::NavZoneDataDestroyBody),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});  // the zone mesh owner
GUEST_DELETING_DESTRUCTOR(0x8215F1C8, {.destructor = AddressOf(guest::effects::routine::SlottedNodeDestroyBody),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});  // the body assembly
GUEST_TYPE_VIRTUAL(0x82158590, AddressOf(guest::render::routine::Class29GetType));  // Class29

}  // namespace corvale::guest::effects
