// Owner messages of world entities, the broadcasts over the placed-entity
// ring, and the slot messages to the typed registry's live entries.
#include <cstddef>
#include <vector>

#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/log_once.h"
#include "guest/script/flow/world.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

// GameModeFlags bits read here.
constexpr u32 kModeGroupFilter = 0x1;
constexpr u32 kModeSlotMessages = 0x2;
constexpr u32 kModeRegistryPass = 0x4;
constexpr u32 kModeNoOwnerMessages = 0x8;

// Entity flag bits of the world-state messages.
constexpr u32 kEntityPresence = 0x80;
constexpr u32 kEntityOwnerMessage = 0x2000;
constexpr u32 kEntityNoPresence = 0x10000;
constexpr u32 kEntityStateMessage = 0x400000;
constexpr u32 kEntityStateOnChannel2 = 0x800000;

constexpr u32 kSlotEntityEvent = 18;
constexpr u32 kEntrySlotMessages = 0x1;  // bit of a registry entry's word +40

u32 Mode(const Guest& g) { return g.Read<u32>(guest::core::title::kNetModeWord); }
u32 FlagsOf(Guest& g, u32 entity) { return g.At(Ptr<WorldObject>(entity)).flags; }
u32 Entry(Guest& g, u32 id) { return g.Call(guest::app::routine::Lookup, id); }

// A message {vtable, word, optional byte} on the stack, queued for the entry.
void Queue(Guest& g, u32 entry, u32 channel, u32 mask, u32 vtable, u32 word, int byte = -1) {
  GuestFrame frame(g, 16);
  const u32 message = frame.Locals();
  g.Write<u32>(message, vtable);
  g.Write<u32>(message + 4, word);
  g.Write<u32>(message + 8, 0);
  if (byte >= 0) g.Write<u8>(message + 8, static_cast<u8>(byte));
  g.Call(guest::app::routine::PackMessage, entry, channel, message, mask, 0u);
}

// Visits the placed-entity ring from the anchor through +796, the anchor
// read again at every step, up to kMaxEntityWalk entities (logged past it).
template <class Visit>
void WalkPlaced(Guest& g, Visit&& visit) {
  const u32 anchor_at = guest::script::title::kObjectRing;
  u32 entity = g.Read<u32>(anchor_at);
  for (u32 steps = 0; entity != 0; ++steps) {
    if (steps == kMaxEntityWalk) {
      GUEST_LOG_ONCE(kWarning, "corvale: a walk of the placed-entity ring stopped at its bound (a broken ring)");
      return;
    }
    visit(entity);
    entity = g.Read<u32>(entity + offsetof(WorldObject, next_in_ring));
    if (entity == g.Read<u32>(anchor_at)) return;
  }
}

// Whether the entity, or the first parent up its chain whose byte +149 is
// above 0, has a place; the climb ends at a parent of 0 or after
// kMaxEntityWalk parents (logged).
bool HasPlacedAncestor(Guest& g, u32 entity) {
  if (g.At(Ptr<WorldObject>(entity)).state_byte >= 0) return true;
  u32 parent = g.At(Ptr<WorldObject>(entity)).parent;
  for (u32 steps = 0; parent != 0; ++steps) {
    if (steps == kMaxEntityWalk) {
      GUEST_LOG_ONCE(kWarning, "corvale: a parent climb of an entity stopped at its bound (a parent cycle)");
      return false;
    }
    if (g.At(Ptr<WorldObject>(parent)).state_byte > 0) return true;
    parent = g.At(Ptr<WorldObject>(parent)).parent;
  }
  return false;
}

}  // namespace

// (entity, owner, id): stores the owner byte in the entity and its subtree
// and, unless owner messages are off, tells the registry entry for id about
// each of them.
void SetFlagAndPackMessage(Guest& g, u32 entity, u32 owner, u32 id) {
  g.At(Ptr<WorldObject>(entity)).participant = static_cast<s8>(owner);
  if ((Mode(g) & kModeNoOwnerMessages) == 0) {
    if (const u32 entry = Entry(g, id); entry != 0) {
      Queue(g, entry, 2, 1, guest::script::title::kOwnerMessage, g.At(Ptr<WorldObject>(entity)).own_handle, 1);
    }
  }
  if (g.At(Ptr<WorldObject>(entity)).first_child == 0) return;
  const ChildRing children(g, entity);
  for (u32 i = 0; i < children.size(); ++i) {
    if (g.At(Ptr<WorldObject>(children[i])).parent == entity) g.Call(guest::script::routine::SetFlagAndPackMessage, children[i], owner, id);
  }
}
GUEST_FUNCTION(0x8218BD80, SetFlagAndPackMessage);

// (entity or 0, id, flag): tells the entry for id about the entity's owner,
// unless the entry is the entity's own owner (outside the group filter) or,
// in slot-message mode, the entity is not the local participant's.
void SendOwnerMessage(Guest& g, u32 entity, u32 id, u8 flag) {
  if (Entry(g, id) == 0) return;
  const s32 owner = entity != 0 ? g.At(Ptr<WorldObject>(entity)).participant : 0;
  const u32 mode = Mode(g);
  if ((mode & (kModeGroupFilter | kModeRegistryPass)) != kModeGroupFilter && static_cast<s32>(id & 0xFF) == owner - 1) return;
  if ((mode & kModeSlotMessages) != 0 && owner != g.Read<s32>(guest::script::title::kLocalParticipant)) return;
  const u32 handle = entity != 0 ? static_cast<u32>(g.At(Ptr<WorldObject>(entity)).own_handle) : 0u;
  Queue(g, Entry(g, id), flag != 0 ? 2u : 0u, 0, guest::script::title::kOwnerMessage, handle, flag);
}

// (id): three walks of the placed-entity ring: presence messages, owner
// messages of placed owned entities, state messages.
void SendWorldStateMessages(Guest& g, u32 id) {
  WalkPlaced(g, [&](u32 entity) {
    if ((FlagsOf(g, entity) & (kEntityPresence | kEntityNoPresence)) != kEntityPresence) return;
    if (const u32 entry = Entry(g, id); entry != 0) {
      Queue(g, entry, 2, 1, guest::script::title::kPresenceMessage, g.At(Ptr<WorldObject>(entity)).own_handle);
    }
  });
  WalkPlaced(g, [&](u32 entity) {
    if ((FlagsOf(g, entity) & (kEntityOwnerMessage | kEntityPropagates)) != (kEntityOwnerMessage | kEntityPropagates)) return;
    if (!HasPlacedAncestor(g, entity)) return;
    if (Entry(g, id) != 0) SendOwnerMessage(g, entity, id, 0);
  });
  WalkPlaced(g, [&](u32 entity) {
    const u32 entry = Entry(g, id);
    const u32 flags = FlagsOf(g, entity);
    if (entry == 0 || (flags & kEntityStateMessage) == 0) return;
    const u32 channel = (flags & kEntityStateOnChannel2) != 0 ? 2 : 0;
    Queue(g, entry, channel, 1, guest::script::title::kOwnershipMessage, g.At(Ptr<WorldObject>(entity)).own_handle, 1);
  });
}
// Declared SendMarkedObjectsToEntry: the player slot step tells a joining
// entry about the world through it.
GUEST_FUNCTION(0x8218CF70, SendWorldStateMessages);

// (value): every placed entity gets the event record {1025, 0, 0, -1,
// value, 0, 1} through its slot 18.
void BroadcastWorldEvent(Guest& g, u32 value) {
  GuestFrame frame(g, 32);
  const u32 record = frame.Locals();
  WriteEventRecord(g, record, value);
  WalkPlaced(g, [&](u32 entity) { g.CallVirtual(entity, kSlotEntityEvent, record); });
}

// (count, ids, flag): for each live entry that takes slot messages, a
// message per slot: the slot's state where the entry does not own the slot,
// or, in slot-message mode, one slot in eight at random.
void SendSlotMessagesTo(Guest& g, s32 count, u32 ids, u8 flag) {
  for (s32 k = 0; k < count; ++k) {
    const u32 id = g.Read<u32>(ids + 4 * static_cast<u32>(k));
    const u32 entry = Entry(g, id);
    if (entry == 0 || (g.Read<u32>(entry + 40) & kEntrySlotMessages) == 0) continue;
    const u32 records = g.Read<u32>(guest::core::title::kPlayerSlotTable);
    for (u32 slot = 0; slot < kPlayerSlotCount; ++slot) {
      const u32 mode = Mode(g);
      if ((mode & kModeSlotMessages) == 0) {
        const u32 record = records + kPlayerSlotRecordSize * slot;
        if (const u32 live = Entry(g, id); live != 0 && records != 0 && g.At(Ptr<PlayerSlotRecord>(record)).registry_id != id) {
          Queue(g, live, 2, 1, guest::script::title::kSlotStateMessage, slot, flag);
        }
      } else if ((mode & kModeNoOwnerMessages) == 0) {
        if (const u32 live = Entry(g, id); live != 0 && (g.Call(guest::core::routine::RandomInt) & 7) == 7) {
          Queue(g, live, 0, 1, guest::script::title::kSlotPingMessage, slot);
        }
      }
      if (Entry(g, id) == 0) break;
    }
  }
}

// (flag): the slot messages to every live entry of the registry's table.
void SendSlotMessages(Guest& g, u8 flag) {
  GuestFrame registry(g, 16);
  g.Call(guest::app::routine::RegistryInstance, registry.Locals());
  const u32 table = g.Call(guest::app::routine::LookupInTable, g.Read<u32>(registry.Locals()));
  if (table == 0) return;
  std::vector<u32> ids;
  for (s32 i = 0; i < g.Call(guest::app::routine::RegistryCount, table); ++i) {
    GuestFrame id_frame(g, 16);
    g.Call(guest::app::routine::GetByIndex, id_frame.Locals(), table, i);
    const u32 id = g.Read<u32>(id_frame.Locals());
    if (Entry(g, id) != 0) ids.push_back(id);
  }
  GuestFrame list(g, static_cast<u32>(4 * ids.size() + 16));
  for (size_t i = 0; i < ids.size(); ++i) g.Write<u32>(list.Locals() + 4 * static_cast<u32>(i), ids[i]);
  SendSlotMessagesTo(g, static_cast<s32>(ids.size()), list.Locals(), flag);
}
// Declared BroadcastRegistryEntries, with the flag as a word (its low byte
// is the flag): the player slot step announces the slots to every live entry
// through it.
void BroadcastRegistryEntries(Guest& g, u32 flag) { SendSlotMessages(g, static_cast<u8>(flag)); }
GUEST_FUNCTION(0x8218EF30, BroadcastRegistryEntries);

}  // namespace corvale::guest::script::flow
