// The per-frame player slot pass and the slot step: retiring the object of a
// slot whose registry entry has gone, handing a waiting slot to its
// participant with the notices, hooks and slot message, and the slots' step
// counters.
#include <algorithm>

#include "guest/kit/binding.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/session.h"
#include "guest/script/flow/world.h"
#include "guest/script/model/model.h"
#include "guest/app/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

// A PlayerSlotRecord's name room: bytes +12 to +35.
constexpr u32 kSlotNameRoom = sizeof(PlayerSlotRecord::name);
struct SlotRegistryEntry {
  u8 pad0[40];
  be<u32> flags;  // bit 0x1 open
};
GUEST_OFFSET(SlotRegistryEntry, flags, 40);

// Script element holders of the global state object and the hook holder.
struct SlotState {
  u8 pad0[48];
  be<u32> id[2];  // 8 bytes
  be<u32> flags;
  u8 pad60[212];
  u8 slot_hook_a[28];
  u8 slot_hook_b[28];
  u8 retire_hook[28];
};
GUEST_OFFSET(SlotState, id, 48);
GUEST_OFFSET(SlotState, flags, 56);
GUEST_OFFSET(SlotState, slot_hook_a, 272);
GUEST_OFFSET(SlotState, slot_hook_b, 300);
GUEST_OFFSET(SlotState, retire_hook, 328);
constexpr u32 kStateSlotsOpen = 0x10;

struct SlotMessage {
  u8 pad0[16];
  u8 name[24];
};
GUEST_OFFSET(SlotMessage, name, 16);
constexpr u32 kSlotMessageSize = offsetof(SlotMessage, name) + kSlotNameRoom;

u32 Lookup(Guest& g, u32 record) {
  return g.Call(guest::app::routine::Lookup, g.Read<u32>(record + offsetof(PlayerSlotRecord, registry_id)));
}
u32 SlotObject(const Guest& g, u32 record) { return LiveObject(g, g.Read<u32>(record + offsetof(PlayerSlotRecord, handle))); }
u32 SlotNumber(const Guest& g, u32 record) {
  return (record - g.Read<u32>(guest::core::title::kPlayerSlotTable)) / kPlayerSlotRecordSize;
}
bool FilterHas(const Guest& g, u32 bits) { return (g.Read<u32>(guest::core::title::kNetModeWord) & bits) == bits; }

// Runs the script hook held at `owner` + `offset` for the slot's object (0
// when it has none) with the slot's hook parameters; nothing without an
// owner.
void RunSlotHook(Guest& g, u32 owner, u32 offset, u32 record, float b) {
  if (owner == 0) return;
  const float c = g.Read<float>(guest::core::title::kFloatZero);
  GuestFrame frame(g, HookArguments::kSize);
  const HookArguments hook(g, frame.Locals(), SlotObject(g, record), 0, static_cast<float>(SlotNumber(g, record)), b,
                           c, c);
  g.Call(guest::script::routine::EvaluateFloatElement, owner + offset, hook.context, hook.params);
}

void Retire(const Guest& g, u32 record) {
  g.Write<u8>(record + offsetof(PlayerSlotRecord, retired), 1);
  g.Write<u8>(record + offsetof(PlayerSlotRecord, waiting), 0);
  g.Write<s32>(record + offsetof(PlayerSlotRecord, word), -1);
}

void SendNotices(Guest& g, u32 record, u32 state) {
  GuestFrame frame(g, 32);
  const u32 first = frame.Locals(), second = first + 16;
  g.Write<u32>(first, guest::script::title::kFirstNotice);
  g.Write<u32>(first + 4, 0);
  g.Write<u8>(first + 4, 1);
  g.Write<u32>(second, guest::script::title::kSecondNotice);
  g.Write<u32>(second + 4, 0);
  g.Write<u8>(second + 4, 1);
  g.Write<u64>(second + 8, g.Read<u64>(state + offsetof(SlotState, id)));
  if (FilterHas(g, kFilterQuiet)) return;
  g.Call(guest::script::routine::PackMessageForEntries, 2u, 1u, record + offsetof(PlayerSlotRecord, registry_id), first, 1u);
  if (FilterHas(g, kFilterQuiet)) return;
  g.Call(guest::script::routine::PackMessageForEntries, 2u, 1u, record + offsetof(PlayerSlotRecord, registry_id), second, 1u);
}

// The slot message: the record's word, the slot number, its handle and its
// name. The name is copied up to its terminator but never past the 24 bytes
// the record holds for it, so a name without a terminator there is cut to
// 23 characters.
void SendSlotMessage(Guest& g, u32 record) {
  GuestFrame frame(g, kSlotMessageSize);
  const u32 message = frame.Locals();
  g.Write<u32>(message, guest::script::title::kSlotMessage);
  g.Write<u32>(message + 4, g.Read<u32>(record + offsetof(PlayerSlotRecord, word)));
  g.Write<u32>(message + 8, SlotNumber(g, record));
  g.Write<u32>(message + 12, g.Read<u32>(record + offsetof(PlayerSlotRecord, handle)));
  u32 i = 0;
  for (; i + 1 < kSlotNameRoom; ++i) {
    const u8 c = g.Read<u8>(record + offsetof(PlayerSlotRecord, name) + i);
    if (c == 0) break;
    g.Write<u8>(message + offsetof(SlotMessage, name) + i, c);
  }
  g.Write<u8>(message + offsetof(SlotMessage, name) + i, 0);
  g.Call(guest::app::routine::PackMessage, Lookup(g, record), 2u, message, 1u, 0u);
}

}  // namespace

// (slot record): settles a waiting slot's object and hands the slot to its
// participant; the slot keeps waiting while the session cannot take it.
void RunPlayerSlotStep(Guest& g, u32 record) {
  const u32 state = g.Read<u32>(guest::core::title::kGlobalStateObject);
  if (state == 0 || (g.Read<u32>(state + offsetof(SlotState, flags)) & kStateSlotsOpen) == 0) return;
  if ((g.Call(guest::script::routine::IsGlobalStateFlagSetB) & 0xFF) != 0) return;
  const u32 entry = Lookup(g, record);
  if (entry == 0 || (g.Read<u32>(entry + offsetof(SlotRegistryEntry, flags)) & 1) == 0) return;

  const u32 id = g.Read<u32>(record + offsetof(PlayerSlotRecord, registry_id));
  if (const u32 object = SlotObject(g, record)) {
    if ((g.Read<u32>(object + offsetof(WorldObject, flags)) & kObjectMarked) != 0) {
      g.Call(guest::script::routine::KillObject, object, 0u);
      g.Write<u32>(record + offsetof(PlayerSlotRecord, handle), 0);
    } else {
      g.Call(guest::script::routine::SetFlagAndPackMessage, object, 0u, 0u);
    }
  }
  const u32 holder = g.Read<u32>(guest::core::title::kCurrentSession);
  g.Call(guest::script::routine::BroadcastFrameNotice, holder, id & 0xFF);
  SendNotices(g, record, state);
  const float value = g.Read<float>(record + offsetof(PlayerSlotRecord, hook_value));
  RunSlotHook(g, holder, offsetof(HookHolder, slot_hook_a), record, value);
  RunSlotHook(g, state, offsetof(SlotState, slot_hook_a), record, value);

  if (const u32 object = SlotObject(g, record)) {
    if (!FilterHas(g, kFilterQuiet)) g.Call(guest::script::routine::SendMarkedObjectsToEntry, id);
    g.Call(guest::script::routine::SetFlagAndPackMessage, object, (id & 0xFF) + 1, id);
    SendSlotMessage(g, record);
    g.Call(guest::script::routine::BroadcastRegistryEntries, 1u);
    RunSlotHook(g, holder, offsetof(HookHolder, slot_hook_b), record, value);
    RunSlotHook(g, state, offsetof(SlotState, slot_hook_b), record, value);
  } else if (const u32 open = Lookup(g, record)) {
    g.Call(guest::app::routine::NetPeerSendLeave, open);
  }
  g.Write<u8>(record + offsetof(PlayerSlotRecord, waiting), 0);
}
GUEST_FUNCTION(0x8223F2D0, RunPlayerSlotStep);

// (step): the eight player slots once per frame.
void UpdatePlayerSlots(Guest& g, s32 step) {
  const u32 table = g.Read<u32>(guest::core::title::kPlayerSlotTable);
  if (table == 0) return;
  for (u32 s = 0; s < kPlayerSlotCount; ++s) {
    const u32 record = table + s * kPlayerSlotRecordSize;
    if (FilterHas(g, kFilterOn | kFilterSlots)) {
      const u32 object = SlotObject(g, record);
      if (object != 0 && g.Read<u8>(record + offsetof(PlayerSlotRecord, retired)) == 0 && Lookup(g, record) == 0) {
        const float c = g.Read<float>(guest::core::title::kFloatZero);
        RunSlotHook(g, g.Read<u32>(guest::core::title::kGlobalStateObject), offsetof(SlotState, retire_hook), record, c);
        RunSlotHook(g, g.Read<u32>(guest::core::title::kCurrentSession), offsetof(HookHolder, retire_hook), record, c);
        g.Write<s8>(object + offsetof(WorldObject, state_byte), -1);
        g.Call(guest::script::routine::KillObject, object, 0u);
        if ((g.Read<u32>(object + offsetof(WorldObject, flags)) & kObjectMarked) != 0) g.Write<u32>(record + offsetof(PlayerSlotRecord, handle), 0);
        Retire(g, record);
      }
      if (g.Read<u8>(record + offsetof(PlayerSlotRecord, waiting)) != 0) {
        if (Lookup(g, record) != 0) {
          g.Call(guest::script::routine::RunPlayerSlotStep, record);
        } else {
          Retire(g, record);
        }
      }
    }
    // The query with 1 asks for the key match as well: a slot's counter stops
    // only while the active state object is this session's.
    if (SlotObject(g, record) != 0 && (g.Call(guest::script::routine::IsGlobalStateFlagSetB) & 0xFF) == 0 &&
        (g.Call(guest::script::routine::QueryGlobalStateObject, 1u) & 0xFF) == 0) {
      g.Write<u32>(record + offsetof(PlayerSlotRecord, steps), g.Read<u32>(record + offsetof(PlayerSlotRecord, steps)) + static_cast<u32>(step));
    }
  }
}
GUEST_FUNCTION(0x82245340, UpdatePlayerSlots);

}  // namespace corvale::guest::script::flow
