// Class540's constructor, member visit and destructor body, and the
// copy-assignment of its array of byte arrays.
#include <initializer_list>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/kit/members.h"
#include "guest/render/render_classes.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/routines.h"

namespace corvale::guest::render {

// (memory, owner) -> memory. Lane 3 of the vectors at +176 and +192 is left
// as it is.
u32 Class540Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, guest::render::title::kClass540Vtable);
  g.Write<u32>(object + 160, 0);
  for (u32 lane = 0; lane < 3; ++lane) {
    g.Write<u32>(object + 176 + 4 * lane, g.Read<u32>(guest::core::title::kBoxEmptyMin));
    g.Write<u32>(object + 192 + 4 * lane, g.Read<u32>(guest::core::title::kBoxHigh));
  }
  for (u32 offset = 208; offset < 312; offset += 4) g.Write<u32>(object + offset, 0);
  g.Write<u32>(object + 232, object);
  g.Write<u32>(object + 248, object | 1);
  g.Write<u32>(object + 272, 0xFFFFFFFF);
  g.Write<u8>(object + 276, 1);
  return object;
}
GUEST_FUNCTION(0x82151D88, Class540Construct);

// (object, mask, parent, callback, user, extra): the object reports itself,
// then every live handle of +216, +236, +240, the first words of +244's
// pairs and +256, then the owned target at +248 (a target without the low
// bit), each reported when marked already, else entered.
void Class540VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  g.CallAt(AddressOf(guest::core::routine::InvokeCallbackAndFlag), object, mask, parent, callback, user, extra);
  const members::VisitCall call{mask, callback, user, extra};
  const auto visit_handle = [&](u32 handle) {
    if (const u32 target = core::ResolveHandle(g, handle)) members::VisitTarget(g, object, target, call);
  };
  const auto visit_array = [&](u32 offset, u32 stride) {
    const u32 data = g.Read<u32>(object + offset);
    const u32 count = core::CountedArrayCount(g, data);
    for (u32 i = 0; i < count; ++i) visit_handle(g.Read<u32>(data + stride * i));
  };
  visit_array(216, 4);
  visit_array(236, 4);
  visit_array(240, 4);
  visit_array(244, 8);
  visit_handle(g.Read<u32>(object + 256));
  const u32 owned = g.Read<u32>(object + 248);
  if (owned != 0 && (owned & 1) == 0) members::VisitTarget(g, object, owned, call);
}
GUEST_FUNCTION(0x82151E90, Class540VisitMembers);

// (object): released in the reverse order of the members.
void Class540DestroyBody(Guest& g, u32 object) {
  g.Write<u32>(object, guest::render::title::kClass540Vtable);
  if (const u32 word = g.Read<u32>(object + 288)) g.Call(guest::render::routine::SceneObjectUnlink, object, word);
  g.Call(guest::render::routine::OwnedMemberRelease, object);
  g.Call(guest::core::routine::OwnedPtrReset, object + 248);
  for (const u32 offset : {244u, 240u, 236u}) g.Call(guest::core::routine::FreeCountedArray, object + offset);
  g.Call(guest::core::routine::DeleteOwnedPtrArray, object + 228);
  g.Call(guest::core::routine::FreeCountedArray, object + 224);
  g.Call(guest::effects::routine::ReleasePointerArray, object + 220);
  g.Call(guest::core::routine::FreeCountedArray, object + 216);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
}
GUEST_FUNCTION(0x821528C0, Class540DestroyBody);

// (destination member, source member): in place when the counts match, else
// into a new pointer array of the source's count. When no new array can be
// had the destination stays empty.
void ByteArrayArrayAssign(Guest& g, u32 destination, u32 source) {
  const u32 from = g.Read<u32>(source);
  const u32 count = core::CountedArrayCount(g, from);
  if (core::CountedArrayCount(g, g.Read<u32>(destination)) != count) {
    g.Call(guest::effects::routine::ReleasePointerArray, destination);
    g.Call(guest::script::routine::NewPointerArray, destination, count);
    const u32 to = g.Read<u32>(destination);
    if (to == 0) return;
    for (u32 i = 0; i < count; ++i) g.Write<u32>(to + 4 * i, 0);
  }
  const u32 to = g.Read<u32>(destination);
  for (u32 i = 0; i < count; ++i) g.Call(guest::render::routine::ByteArrayAssign, to + 4 * i, from + 4 * i);
}
GUEST_FUNCTION(0x82152610, ByteArrayArrayAssign);

}  // namespace corvale::guest::render
