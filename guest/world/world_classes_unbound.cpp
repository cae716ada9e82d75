// Standard routines of the world classes that the title gives no guest
// address: named host functions in the kit's forms, registered nowhere until
// their addresses are known.
#include "guest/world/registration_data.h"
#include "guest/world/world_classes_unbound.h"

#include <vector>

#include "runtime/base/log.h"
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/world/world_classes.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world {

// Class779's creator has no guest address: registered without one.
u32 Class779GetType(Guest& g) {
  return RegisterById(g, AddressOf(guest::core::routine::RootObjectGetType), 779, title::kClass779Creator, 0, 0, 0,
                      title::kClass779Name, title::kClass779Sort);
}

void RegisterUnboundWorldClasses(Guest& g) { Class779GetType(g); }

namespace {

// Both bounds are inclusive: stepping by 4 from 88 to 116 copies eight words, 32 bytes in all.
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
  // The walk ends on a zero link or on coming back to the first entry, so a closed ring and a
  // plain chain both finish. No flag changes until the loop is over, which keeps the links intact.
  for (u32 entry = first; entry != 0;) {
    const u32 object = core::ResolveHandle(g, g.Read<u32>(entry + kEntryHandle));
    // An entry whose handle resolves to 0 is passed over. Only the low byte of the guest routine's
    // answer counts, so bits left above it cannot turn a no into a yes.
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
  // A refused cast arrives as source 0, which leaves the object untouched instead of reading from
  // low guest addresses.
  CopyValueFields(g, object, g.Call(guest::world::routine::Class627Cast, other));
}

void Class746CopyFrom(Guest& g, u32 object, u32 other) { CopyValueFields(g, object, Class746DynamicCast(g, other)); }

u32 Class779Create(Guest& g, u32 heap, u32 owner) {
  // The shared helper stores the table at +0 and the owner at +4, leaving just the words +8 and
  // +12 to set here. It answers 0 both for an unknown table and for a failed allocation, so
  // nothing may be written before the test below.
  const u32 object = CreateObjectOverTable(g, heap, owner, 16, title::kClass779Vtable, "Class779");
  if (object == 0) return 0;
  g.Write<u32>(object + 8, 0);
  g.Write<s32>(object + 12, -1);
  return object;
}

}  // namespace corvale::guest::world
