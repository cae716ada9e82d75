// Class29 (a spatial node with two owned pointer arrays and a borrowed one)
// and Class20 (a loadable class with a bounding radius): creator, getter,
// constructor, copy and destructor body of the one; destructor body,
// versioned Load, copy-from and type thunk of the other.
#include <algorithm>
#include <cmath>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/kit/fp.h"
#include "guest/render/render_classes.h"
#include "guest/world/counted_array_release.h"
#include "guest/world/world.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

using classes::CopyCall;
using classes::CopyStep;
using classes::CopyWord;

// ---------------------------------------------------------------------------
// Class29

GUEST_CREATOR(0x82151A78, {.size = 288, .alignment = 16, .constructor = 0x8214CA78});
GUEST_TYPE_GETTER(0x82151AE0, {.cache = 0x824B8A80, .parent = AddressOf(guest::objects::routine::Class26GetType), .id = 29,
                               .creator = 0x82151A78, .name = 0x820084A0, .sort = 0x82008490});

// (memory, owner) -> memory: a spatial node with flag 0x1000 and its five
// words zero.
u32 Class29Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::render::routine::SpatialNodeConstruct, object, owner);
  g.Write<u32>(object, guest::render::title::kSpatialNodeMidVtable);
  g.Call(guest::render::routine::SpatialNodeChangeFlags, object, 0x1000u, 0u);
  g.Write<u32>(object, guest::render::title::kClass29Vtable);
  for (const u32 offset : {256u, 260u, 264u, 268u, 272u}) g.Write<u32>(object + offset, 0);
  return object;
}
GUEST_FUNCTION(0x8214CA78, Class29Construct);

namespace {
constexpr CopyStep kClass29Members[] = {
    CopyCall(AddressOf(guest::render::routine::SpatialNodeCopyMembers)), CopyWord(256), CopyWord(260),
    CopyCall(AddressOf(guest::script::routine::OwnedArrayAssign), 264),  CopyCall(AddressOf(guest::script::routine::OwnedArrayAssign), 268),
    CopyCall(AddressOf(guest::script::routine::PointerArrayAssign), 272),
};
}  // namespace

// (object, source) -> object.
u32 Class29CopyMembers(Guest& g, u32 object, u32 source) {
  classes::RunCopySteps(g, kClass29Members, object, source);
  return object;
}
GUEST_FUNCTION(0x8214CAE8, Class29CopyMembers);

// (object): out of the object registry (when the scene services exist) and
// the scene record's key tree, its arrays released, then the node's body.
void Class29DestroyBody(Guest& g, u32 object) {
  g.Write<u32>(object, guest::render::title::kClass29Vtable);
  if (const u32 services = g.Read<u32>(guest::core::title::kSceneServices)) {
    g.Call(guest::world::routine::ObjectRegistryRelease, g.Read<u32>(services + 524), object);
  }
  {
    GuestFrame frame(g, 16);
    g.Write<u32>(frame.Locals(), object);
    const u32 record = g.Read<u32>(g.Read<u32>(guest::core::title::kGlobalContext) + 28);
    g.Call(guest::render::routine::KeyTreeFind, record + 40, frame.Locals(), 1u);
  }
  g.Call(guest::core::routine::FreeCountedArray, object + 272);
  g.Call(guest::effects::routine::ReleasePointerArray, object + 268);
  g.Call(guest::effects::routine::ReleasePointerArray, object + 264);
  g.Write<u32>(object, guest::render::title::kSpatialNodeMidVtable);
  g.Call(guest::effects::routine::SpatialNodeDestroyBody, object);
}
GUEST_FUNCTION(0x8214CB58, Class29DestroyBody);

// ---------------------------------------------------------------------------
// Class20

void Class20DestroyBody(Guest& g, u32 object) {
  g.Write<u32>(object, guest::render::title::kClass20Vtable);
  g.Call(guest::effects::routine::Class20ReleaseDerived, object);
  g.Call(guest::world::routine::FreeAlignedCountedArray, object + 412);
  g.Call(guest::core::routine::FreeCountedArray, object + 408);
  g.Call(guest::world::routine::FreeAlignedCountedArray, object + 404);
  g.Call(guest::core::routine::FreeCountedArray, object + 400);
  g.Write<u32>(object, guest::render::title::kClass14EndVtable);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
}
GUEST_FUNCTION(0x8214C8D0, Class20DestroyBody);

namespace {

// The largest length of the points at +404 (at most eight), at least K0.
// Only the points the array holds are measured.
void RecomputeRadius(Guest& g, u32 object) {
  const u32 points = g.Read<u32>(object + 404);
  const u32 count = std::min(core::CountedArrayCount(g, points), 8u);
  EnterScalarFloatMode(g.ctx);
  float radius = g.Read<float>(guest::core::title::kFloatZero);
  for (u32 i = 0; i < count; ++i) {
    const u32 p = points + 16 * i;
    const float x = g.Read<float>(p), y = g.Read<float>(p + 4), z = g.Read<float>(p + 8);
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length > radius) radius = length;
  }
  g.Write<float>(object + 92, radius);
}

// After the Class14 level: the derived data released, the members' chunk,
// and for versions 7 and 8 the radius from the points.
void LoadClass20Part(Guest& g, u32 object, u32 handle, u32 context, u32, u32 version) {
  g.Call(guest::effects::routine::Class20ReleaseDerived, object);
  g.Call(guest::render::routine::Class20LoadMembers, object, handle, context);
  if (version == 7 || version == 8) RecomputeRadius(g, object);
}

constexpr classes::LoadTableRow kClass20Load{
    .version = 9, .first = 7, .last = 9, .base_load = AddressOf(guest::render::routine::ManagedFloatObjectLoad), .after_load = &LoadClass20Part};

}  // namespace

GUEST_VERSIONED_LOAD(0x8214C948, kClass20Load);
GUEST_COPY_FROM(0x82151B50, {.cast = 0x8214F918, .steps = {CopyCall(AddressOf(guest::render::routine::Class20CopyFrom))}});
GUEST_TYPE_VIRTUAL(0x82151B90, 0x82145588);

}  // namespace corvale::guest::render
