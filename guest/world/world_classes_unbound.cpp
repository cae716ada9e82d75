// Standard routines of the world classes that the title gives no guest
// address: named host functions in the kit's forms, registered nowhere until
// their addresses are known.
#include "guest/world/world_classes_unbound.h"

#include <vector>

#include "runtime/base/log.h"
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/world/world_classes.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/least_forms.h"
#include "guest/render/routines.h"

namespace corvale::guest::world {

// Class779's creator has no guest address: registered without one.
u32 Class779GetType(Guest& g) { return RegisterById(g, AddressOf(guest::core::routine::RootObjectGetType), 779, 0); }

void RegisterUnboundWorldClasses(Guest& g) { Class779GetType(g); }

namespace {

inline constexpr u32 kValueFieldsFirst = 88;
inline constexpr u32 kValueFieldsLast = 116;

}  // namespace

void UnflagArenaEntries(Guest& g, u32 heap) {
  constexpr u32 kNextLink = 304;
  constexpr u32 kEntryHandle = 252;
  const u32 first = g.Read<u32>(guest::core::title::kPendingRingHead);
  if (first == 0) return;
  const u32 arena = g.Read<u32>(heap + classes::kHeapArenaOffset);
  std::vector<u32> inside;
  for (u32 entry = first; entry != 0;) {
    const u32 object = core::ResolveHandle(g, g.Read<u32>(entry + kEntryHandle));
    if (object != 0 && (static_cast<u32>(g.Call(guest::core::routine::HeapArenaContainsPointer, arena, object)) & 0xFF) != 0) {
      inside.push_back(entry);
    }
    entry = g.Read<u32>(entry + kNextLink);
    if (entry == first) break;
  }
  for (const u32 entry : inside) g.Call(guest::render::routine::FlaggedEntryChangeFlags, entry, 0u, 1u);
}

void CopyValueFields(Guest& g, u32 object, u32 source) {
  if (source == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a value-field copy from no source; nothing copied");
    return;
  }
  g.Call(guest::core::routine::ManagedObjectCopyFrom, object, source);
  for (u32 at = kValueFieldsFirst; at <= kValueFieldsLast; at += 4) g.Write<u32>(object + at, g.Read<u32>(source + at));
}

void Class627CopyFrom(Guest& g, u32 object, u32 other) {
  CopyValueFields(g, object, g.Call(guest::world::routine::Class627Cast, other));
}

void Class746CopyFrom(Guest& g, u32 object, u32 other) { CopyValueFields(g, object, Class746DynamicCast(g, other)); }

// The least forms of world_classes_unbound.h.
GUEST_HOST_LEAST_FORM(Class782CopyValue, "asked for by Class782's copy (guest/world); the spatial nodes and transform helpers area names it but gives no address or body for it; searched by name, by Class782's twelve f32 members +88 to +132 and its routines at 0x820A46D0-0x820A49D8 (its constructor and loads are given, no copy), and by the managed-object copies: no piece gives it");
GUEST_HOST_LEAST_FORM(Class779Create, "asked for by the world class registrations (guest/world); the world object registry gives the creator's layout (16 bytes, +8 = 0, +12 = -1) but no address of Class779's virtual table; searched by name, by Class779's id and by the title data near the other creators' tables: no piece gives it");

}  // namespace corvale::guest::world
