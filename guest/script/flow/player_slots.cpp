// The per-frame player slot pass and the slot step: retiring the object of a
// slot whose registry entry has gone, handing a waiting slot to its
// participant with the notices, hooks and slot message, and the slots' step
// counters.
#include <algorithm>

#include "guest/kit/binding.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/world.h"
#include "guest/script/model/model.h"
#include "guest/app/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

// PlayerSlotRecord fields.
constexpr u32 kSlotName = 12;        // text, up to +35
constexpr u32 kSlotNameRoom = 24;    // bytes from +12 to +35
constexpr u32 kSlotWord = 36;        // u32, -1 when retired
constexpr u32 kSlotRegistryId = 40;  // u32
constexpr u32 kSlotSteps = 44;       // s32
constexpr u32 kSlotRetired = 52;     // u8
constexpr u32 kSlotWaiting = 53;     // u8
constexpr u32 kSlotHookValue = 56;   // f32
constexpr u32 kEntryFlags = 40;      // registry entry: u32, bit 0x1 open

// Script element holders of the global state object and the hook holder.
constexpr u32 kStateFlags = 56;
constexpr u32 kStateSlotsOpen = 0x10;
constexpr u32 kStateId = 48;  // 8 bytes
constexpr u32 kStateSlotHookA = 272;
constexpr u32 kStateSlotHookB = 300;
constexpr u32 kStateRetireHook = 328;
constexpr u32 kHolderSlotHookA = 1220;
constexpr u32 kHolderSlotHookB = 1248;
constexpr u32 kHolderRetireHook = 1276;

constexpr u32 kSlotMessageName = 16;
constexpr u32 kSlotMessageSize = kSlotMessageName + kSlotNameRoom;

u32 Lookup(Guest& g, u32 record) {
  return g.Call(guest::app::routine::Lookup, g.Read<u32>(record + kSlotRegistryId));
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
  g.Write<u8>(record + kSlotRetired, 1);
  g.Write<u8>(record + kSlotWaiting, 0);
  g.Write<s32>(record + kSlotWord, -1);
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
  g.Write<u64>(second + 8, g.Read<u64>(state + kStateId));
  if (FilterHas(g, kFilterQuiet)) return;
  g.Call(guest::script::routine::SendMessageToRegistryEntries, 2u, 1u, record + kSlotRegistryId, first, 1u);
  if (FilterHas(g, kFilterQuiet)) return;
  g.Call(guest::script::routine::SendMessageToRegistryEntries, 2u, 1u, record + kSlotRegistryId, second, 1u);
}

// The slot message: the record's word, the slot number, its handle and its
// name. The name is copied up to its terminator but never past the 24 bytes
// the record holds for it, so a name without a terminator there is cut to
// 23 characters.
void SendSlotMessage(Guest& g, u32 record) {
  GuestFrame frame(g, kSlotMessageSize);
  const u32 message = frame.Locals();
  g.Write<u32>(message, guest::script::title::kSlotMessage);
  g.Write<u32>(message + 4, g.Read<u32>(record + kSlotWord));
  g.Write<u32>(message + 8, SlotNumber(g, record));
  g.Write<u32>(message + 12, g.Read<u32>(record + offsetof(PlayerSlotRecord, handle)));
  u32 i = 0;
  for (; i + 1 < kSlotNameRoom; ++i) {
    const u8 c = g.Read<u8>(record + kSlotName + i);
    if (c == 0) break;
    g.Write<u8>(message + kSlotMessageName + i, c);
  }
  g.Write<u8>(message + kSlotMessageName + i, 0);
  g.Call(guest::app::routine::PackMessage, Lookup(g, record), 2u, message, 1u, 0u);
}

}  // namespace

// (slot record): settles a waiting slot's object and hands the slot to its
// participant; the slot keeps waiting while the session cannot take it.
void RunPlayerSlotStep(Guest& g, u32 record) {
  const u32 state = g.Read<u32>(guest::core::title::kGlobalStateObject);
  if (state == 0 || (g.Read<u32>(state + kStateFlags) & kStateSlotsOpen) == 0) return;
  if ((g.Call(guest::script::routine::IsGlobalStateFlagSetB) & 0xFF) != 0) return;
  const u32 entry = Lookup(g, record);
  if (entry == 0 || (g.Read<u32>(entry + kEntryFlags) & 1) == 0) return;

  const u32 id = g.Read<u32>(record + kSlotRegistryId);
  if (const u32 object = SlotObject(g, record)) {
    if ((g.Read<u32>(object + offsetof(WorldObject, flags)) & kObjectMarked) != 0) {
      g.Call(guest::script::routine::KillObject, object, 0u);
      g.Write<u32>(record + offsetof(PlayerSlotRecord, handle), 0);
    } else {
      g.Call(guest::script::routine::SetFlagAndPackMessage, object, 0u, 0u);
    }
  }
  const u32 holder = g.Read<u32>(guest::core::title::kCurrentSession);
  g.Call(guest::script::routine::ResetParticipantSyncState, holder, id & 0xFF);
  SendNotices(g, record, state);
  const float value = g.Read<float>(record + kSlotHookValue);
  RunSlotHook(g, holder, kHolderSlotHookA, record, value);
  RunSlotHook(g, state, kStateSlotHookA, record, value);

  if (const u32 object = SlotObject(g, record)) {
    if (!FilterHas(g, kFilterQuiet)) g.Call(guest::script::routine::SendMarkedObjectsToEntry, id);
    g.Call(guest::script::routine::SetFlagAndPackMessage, object, (id & 0xFF) + 1, id);
    SendSlotMessage(g, record);
    g.Call(guest::script::routine::BroadcastRegistryEntries, 1u);
    RunSlotHook(g, holder, kHolderSlotHookB, record, value);
    RunSlotHook(g, state, kStateSlotHookB, record, value);
  } else if (const u32 open = Lookup(g, record)) {
    g.Call(guest::app::routine::NetPeerSendLeave, open);
  }
  g.Write<u8>(record + kSlotWaiting, 0);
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
      if (object != 0 && g.Read<u8>(record + kSlotRetired) == 0 && Lookup(g, record) == 0) {
        const float c = g.Read<float>(guest::core::title::kFloatZero);
        RunSlotHook(g, g.Read<u32>(guest::core::title::kGlobalStateObject), kStateRetireHook, record, c);
        RunSlotHook(g, g.Read<u32>(guest::core::title::kCurrentSession), kHolderRetireHook, record, c);
        g.Write<s8>(object + offsetof(WorldObject, state_byte), -1);
        g.Call(guest::script::routine::KillObject, object, 0u);
        if ((g.Read<u32>(object + offsetof(WorldObject, flags)) & kObjectMarked) != 0) g.Write<u32>(record + offsetof(PlayerSlotRecord, handle), 0);
        Retire(g, record);
      }
      if (g.Read<u8>(record + kSlotWaiting) != 0) {
        if (Lookup(g, record) != 0) {
          g.Call(guest::script::routine::RunPlayerSlotStep, record);
        } else {
          Retire(g, record);
        }
      }
    }
    if (SlotObject(g, record) != 0 && (g.Call(guest::script::routine::IsGlobalStateFlagSetB) & 0xFF) == 0 &&
        (g.Call(guest::script::routine::QueryGlobalStateObject, 0u) & 0xFF) == 0) {
      g.Write<u32>(record + kSlotSteps, g.Read<u32>(record + kSlotSteps) + static_cast<u32>(step));
    }
  }
}
GUEST_FUNCTION(0x82245340, UpdatePlayerSlots);

}  // namespace corvale::guest::script::flow
