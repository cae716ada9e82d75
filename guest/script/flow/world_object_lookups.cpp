// The per-world object's member visit, the session's keyed Class399
// activation, the Class363 owner test and the registry lookup that pairs
// script objects with a Class363 owner.
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/guest.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/script/classes/routines.h"
#include "guest/script/flow/world_lookups.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::flow {

namespace {

namespace sr = guest::script::routine;

constexpr u32 kSlotDelete = 9;
constexpr u32 kSlotStart = 15;
constexpr u32 kMemberSlots[] = {160, 188, 216, 244, 272, 300, 328};
constexpr u32 kElements = 832;
constexpr u32 kHandles[] = {368, 372};
// The two key words of a Class399.
constexpr u32 kClass399Key = 48;
// A registry entry: its object, its key word and the next entry.
constexpr u32 kEntryObject = 4, kEntryKey = 8, kEntryNext = 84;

}  // namespace

// Slot 11: the Class179 level, then the seven member slots, the element
// array (null elements skipped) and the objects of the two handles, each
// reported by its category or entered.
void Class101VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  g.Call(sr::Class179VisitMembers, object, mask, parent, callback, user, extra);
  const members::VisitCall call{mask, callback, user, extra};
  for (const u32 at : kMemberSlots) members::VisitTarget(g, object, object + at, call);
  // The array and its count are re-read for every element: a visit may
  // replace the array.
  for (u32 k = 0; k < CountedArrayCount(g, g.Read<u32>(object + kElements)); ++k) {
    if (const u32 element = g.Read<u32>(g.Read<u32>(object + kElements) + 4 * k); element != 0) {
      members::VisitTarget(g, object, element, call);
    }
  }
  for (const u32 at : kHandles) {
    if (const u32 target = members::LiveHandleTarget(g, g.Read<u32>(object + at))) members::VisitTarget(g, object, target, call);
  }
}
GUEST_FUNCTION(0x8221DD28, Class101VisitMembers);

// (object) -> 1 when the object's owner (+4) is a Class363, else 0. The
// routine is also described as asking whether the object itself is a
// Class363; its callers (the registry lookup, the cue sequences' sync) pass
// objects whose owner decides, so the owner is what is tested.
u32 OwnerIsClass363(Guest& g, u32 object) {
  const u32 owner = g.Read<u32>(object + 4);
  if (owner == 0) return 0;
  return (g.Call(guest::core::routine::IsKindOf, owner, g.Call(guest::script::classes::routine::Class363GetType)) & 0xFF) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x8221C000, OwnerIsClass363);

// (key word, wanted flag) -> the first entry of the registry ring whose key
// word is `key` and whose object's owner test answers `wanted`, else 0. The
// registry is the active timed-node list: its head is the list's global, an
// entry's object is the node's owner (+4), its key word the node's event
// word (+8) and +84 the list's next link, so the timed-node start finds the
// node pending for a key here. A ring that never comes back to its head ends
// at a 0 link or after kRegistryWalkLimit entries (logged once).
u32 FindClass363RegistryEntry(Guest& g, u32 key, u32 wanted) {
  const u32 head = g.Read<u32>(guest::core::title::kRegisteredEntryRing);
  if (head == 0) return 0;
  u32 entry = head;
  for (u32 n = 0; n < kRegistryWalkLimit; ++n) {
    if (g.Read<u32>(entry + kEntryKey) == key &&
        ((g.Call(sr::OwnerIsClass363, g.Read<u32>(entry + kEntryObject)) & 0xFF) != 0) == ((wanted & 0xFF) != 0)) {
      return entry;
    }
    entry = g.Read<u32>(entry + kEntryNext);
    if (entry == head) return 0;
    if (entry == 0) {
      GUEST_LOG_ONCE(kWarning, "corvale: the Class363 registry ring at {:08X} ends in a 0 link; the walk stops there", head);
      return 0;
    }
  }
  GUEST_LOG_ONCE(kWarning, "corvale: the Class363 registry ring at {:08X} does not come back to its head within {} entries", head,
                 kRegistryWalkLimit);
  return 0;
}
GUEST_FUNCTION(0x8221C0D8, FindClass363RegistryEntry);

// (session, key) -> the object that holds the key: the active Class399 when
// it already does, else a new one whose start step (slot 15) accepted; 0 for
// an empty key, without memory, or when the start fails (the new object is
// deleted then). The threaded service's start-key job runs it.
u32 ActivateClass399ForKey(Guest& g, u32 session, u32 key) {
  const u32 first = g.Read<u32>(key), second = g.Read<u32>(key + 4);
  if (first == 0 && second == 0) return 0;
  if (const u32 active = g.Read<u32>(guest::core::title::kHeldManagerObject);
      active != 0 && g.Read<u32>(active + kClass399Key) == first && g.Read<u32>(active + kClass399Key + 4) == second) {
    return active;
  }
  const u32 made = g.Call(sr::CreateClass399, session, key);
  if (made == 0) return 0;
  if ((g.CallVirtual<u32>(made, kSlotStart) & 0xFF) != 0) return made;
  g.CallVirtual(made, kSlotDelete, 1u);
  return 0;
}
GUEST_FUNCTION(0x8221D260, ActivateClass399ForKey);

}  // namespace corvale::guest::script::flow
