// Small routines of the world objects that work through handles: partners
// for the objects of the linked list that lack one, cube-map slots kept for
// objects that ask, handles redirected for the focus objects, and one float
// of the render context's table bound as a graphics parameter.
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/kit/kit.h"
#include "guest/kit/members.h"
#include "guest/platform/device_state.h"
#include "guest/platform/env_slots.h"
#include "guest/world/world.h"
#include "guest/world/world_queries.h"
#include "runtime/base/log.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::world {

namespace {

// An object of a partner list: where it queries from, its query record, the
// partner it found, the next object and the handle of its partner's holder.
struct PartnerListObject {
  u8 pad0[96];
  be<float> query_position[4];
  be<u32> query_record;
  be<u32> partner;  // handle of the partner found
  be<u32> next;
  u8 pad124[128];
  be<u32> back_link;  // handle of the partner's holder
};
GUEST_OFFSET(PartnerListObject, query_position, 96);
GUEST_OFFSET(PartnerListObject, query_record, 112);
GUEST_OFFSET(PartnerListObject, partner, 116);
GUEST_OFFSET(PartnerListObject, next, 120);
GUEST_OFFSET(PartnerListObject, back_link, 252);

// The scene services: a counted index array and a redirect handle.
struct SceneServices {
  u8 pad0[104];
  be<u32> index_array;
  u8 pad108[112];
  be<u32> redirect_handle;
};
GUEST_OFFSET(SceneServices, index_array, 104);
GUEST_OFFSET(SceneServices, redirect_handle, 220);

constexpr u32 kMaxListObjects = 65536;             // a list that never closes ends here
constexpr u32 kFloatTable = 808;                   // of the render context

u32 Live(Guest& g, u32 handle) { return members::LiveHandleTarget(g, handle); }

// The scene services' redirect handle, or 0 when there are none.
u32 SceneServicesWord(Guest& g, u32 offset) {
  const u32 services = g.Read<u32>(guest::core::title::kSceneServices);
  return services != 0 ? g.Read<u32>(services + offset) : 0u;
}
}  // namespace

// (): every object of the list whose partner is gone takes the first live
// object its query finds, when no other object holds that one.
void LinkUnpairedObjects(Guest& g) {
  const u32 head = g.Read<u32>(guest::core::title::kListHead);
  u32 object = head;
  for (u32 steps = 0; object != 0; ++steps) {
    if (steps == kMaxListObjects) {
      QEL_LOG(qel::log::Core(), qel::log::kWarning,
              "guest: the partner list at {:08X} does not close after {} objects; the rest is skipped", head,
              kMaxListObjects);
      return;
    }
    if (Live(g, g.Read<u32>(object + offsetof(PartnerListObject, partner))) == 0) {
      const u32 found = g.Call(guest::input::routine::QueryFirstLiveObject, g.Read<u32>(object + offsetof(PartnerListObject, query_record)), 0u,
                                    object + offsetof(PartnerListObject, query_position));
      if (found != 0 && Live(g, g.Read<u32>(found + members::kObjectHandleOffset)) != 0 &&
          Live(g, g.Read<u32>(found + offsetof(PartnerListObject, back_link))) == 0) {
        g.Call(guest::render::routine::ClaimTarget, found, g.Read<u32>(object + members::kObjectHandleOffset));
        g.Write<u32>(object + offsetof(PartnerListObject, partner), g.Read<u32>(found + members::kObjectHandleOffset));
      }
    }
    object = g.Read<u32>(object + offsetof(PartnerListObject, next));
    if (object == g.Read<u32>(guest::core::title::kListHead)) return;
  }
}
GUEST_FUNCTION(0x82104A38, LinkUnpairedObjects);

// (object or 0, event): on an event with one of the flags 0x47 but not 0x2
// the object's cube-map slot is touched when it still holds it, else one is
// acquired.
void TrackCubeMapForObject(Guest& g, u32 object, u32 event) {
  const u32 flags = g.Read<u32>(event + 4);
  if ((flags & 0x47) == 0 || (flags & 0x2) != 0) return;
  const u32 handle = object != 0 ? g.Read<u32>(object + members::kObjectHandleOffset) : 0u;
  if ((static_cast<u32>(g.Call(guest::platform::routine::EnvSlotIsOwnedBy, handle)) & 0xFF) != 0) {
    g.Call(guest::platform::routine::EnvSlotTouch, handle);
  } else {
    g.Call(guest::platform::routine::EnvSlotAcquire, handle);
  }
}
GUEST_FUNCTION(0x82104B58, TrackCubeMapForObject);

u32 MatchesGlobalTargets(Guest& g, u32 object) { return IsFocusRelated(g, object) ? 1 : 0; }
GUEST_FUNCTION(0x82105310, MatchesGlobalTargets);

// (result word, -, -, object or 0) -> the result word: the scene services'
// handle for a focus object, else the object's own handle (A) or 0 (B).
u32 RedirectHandleA(Guest& g, u32 out, u32, u32, u32 object) {
  u32 handle = 0;
  if (object != 0) {
    handle = IsFocusRelated(g, object) ? SceneServicesWord(g, offsetof(SceneServices, redirect_handle))
                                       : g.Read<u32>(object + members::kObjectHandleOffset);
  }
  g.Write<u32>(out, handle);
  return out;
}
GUEST_FUNCTION(0x82105490, RedirectHandleA);

u32 RedirectHandleB(Guest& g, u32 out, u32, u32, u32 object) {
  g.Write<u32>(out, object != 0 && IsFocusRelated(g, object) ? SceneServicesWord(g, offsetof(SceneServices, redirect_handle)) : 0u);
  return out;
}
GUEST_FUNCTION(0x82105500, RedirectHandleB);

// (binding, binding call's five words): the render context's float (its
// table +808, argument 3) at the bound member's index as (value, K0, K0, K0).
void IndexedFloatBindingApply(Guest& g, u32 binding, u32 a2, u32 context, u32 a4, u32 a5, u32 a6) {
  const u32 ref = binding + 8;
  if (Live(g, g.Read<u32>(ref)) == 0) return;
  if (g.Call(guest::core::routine::HandleRefGetPart, ref, 0u) == 0) return;
  const u32 member = g.Call(guest::core::routine::HandleRefGetPart, ref, 0u);
  const s32 index = g.Read<u16>(member + 54);
  const u32 services = g.Read<u32>(guest::core::title::kSceneServices);
  const u32 array = services != 0 ? g.Read<u32>(services + offsetof(SceneServices, index_array)) : 0u;
  const s32 count = static_cast<s32>(core::CountedArrayCount(g, array));
  if (index >= count) return;
  const u32 table = g.Read<u32>(context + kFloatTable);
  const u32 value = table != 0 ? g.Read<u32>(table + 4 * static_cast<u32>(index)) : g.Read<u32>(guest::core::title::kFloatOne);
  GuestFrame frame(g, 16);
  const u32 vector = frame.Locals(), k0 = g.Read<u32>(guest::core::title::kFloatZero);
  g.Write<u32>(vector, value);
  for (u32 l = 1; l < 4; ++l) g.Write<u32>(vector + 4 * l, k0);
  g.Call(guest::platform::routine::GpuBindingApply, a2, a4, a5, a6, vector);
}
GUEST_FUNCTION(0x82105200, IndexedFloatBindingApply);

}  // namespace corvale::guest::world
