// Stand-ins for the multiple-inheritance script classes, the script node
// classes (third part), the script op classes (third part), the script node
// and op classes (fourth part), the save-data element classes and the script
// command handlers that the game application calls.
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/kit/least_forms.h"
#include "guest/objects/objects.h"
#include "guest/script/app_services/app_services.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::app_services {

// (world, key): a key that differs from the current request and from the
// pending target's key is recorded (+900). The change flags it raises are the
// command handlers', not known yet.
void RequestWorldChange(Guest& g, u32 world, u32 key) {
  const u64 wanted = g.Read<u64>(key);
  if (wanted == g.Read<u64>(world + offsetof(GlobalStateWorld, change_key))) return;
  const u32 target = g.Read<u32>(world + offsetof(GlobalStateWorld, pending_target));
  if (target != 0 && wanted == g.Read<u64>(target + offsetof(KeyTableEntry, key))) return;
  g.Write<u64>(world + offsetof(GlobalStateWorld, change_key), wanted);
  least::NoteNotTranslated<AddressOf(guest::script::routine::RequestWorldChange)>();
}
GUEST_FUNCTION(0x822518D8, RequestWorldChange);

// (world): the world's destructor body; the current world is gone.
void GlobalStateObjectDestroy(Guest& g, u32) { g.Write<u32>(guest::core::title::kGlobalStateObject, 0); }
GUEST_FUNCTION(0x82250B58, GlobalStateObjectDestroy);

// () -> 1 when the current cine manager's heap was dropped from the world.
u32 ServiceCineManagerRelease(Guest& g) {
  const u32 index = g.Read<u32>(guest::core::title::kCineManagerIndex);
  if (index > 1) return 0;
  const u32 manager = g.Read<u32>(guest::core::title::kCineManagers + 4 * index);
  if (manager == 0) return 0;
  const u32 heap = g.Read<u32>(manager + 4);
  if (g.Read<u8>(manager + 253) != 0) {
    g.Write<u8>(manager + 253, 0);
    g.Call(guest::script::routine::KillContainerObjects, heap);
    g.Call(guest::script::routine::ReleaseHeapElements, heap);
    g.Call(guest::world::routine::ReleaseHeapObjectsC, heap);
    return 0;
  }
  if (g.Read<u8>(manager + 254) != 0) {
    if (const u32 world = g.Read<u32>(guest::core::title::kGlobalStateObject)) g.CallVirtual(world, 10, heap, 0u);
    g.Call(guest::script::routine::DestroyCineManager, 0u);
    return 1;
  }
  return 0;
}
GUEST_FUNCTION(0x82251810, ServiceCineManagerRelease);

// (world, heap, flag): each cine manager whose heap (+4) lies in the heap is
// dropped from the world and its cine state reset.
void DropCineManagersInHeap(Guest& g, u32 world, u32 heap, u32) {
  for (u32 i = 0; i < 2; ++i) {
    const u32 manager = g.Read<u32>(guest::core::title::kCineManagers + 4 * i);
    if (manager == 0) continue;
    const u32 manager_heap = g.Read<u32>(manager + 4);
    if (manager_heap == 0 || g.Call(guest::core::routine::FindHeapForPointer, manager_heap) != heap) continue;
    if (world != 0) g.CallVirtual(world, 10, manager_heap, 0u);
    g.Call(guest::script::routine::DestroyCineManager, manager_heap);
  }
}
GUEST_FUNCTION(0x82251308, DropCineManagersInHeap);

// (skip-screen record): released by nobody yet; the frame it presents on the
// way is presented.
void ReleaseSkipScreen(Guest& g, u32) {
  least::NoteNotTranslated<AddressOf(guest::script::routine::ReleaseSkipScreen)>();
  g.Call(guest::render::routine::PresentClearedFrames);
}
GUEST_FUNCTION(0x822341C0, ReleaseSkipScreen);

}  // namespace corvale::guest::script::app_services
