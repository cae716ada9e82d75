// Session records of the bit stream: the object group and slot records, the
// gate that lets records be sent and the test of an element's missing target.
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/kit.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/kit/least_forms.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/services/session_messages.h"
#include "guest/script/services/session_state.h"
#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {

namespace {

inline constexpr u32 kGroupByte = 150;
inline constexpr u32 kSlotText = 12;
inline constexpr u32 kSlotId = 32;
inline constexpr u32 kSlotChanged = 52;
inline constexpr u32 kTextLength = 20;

// 1 when the local registry entry exists and bit 0 of its word +40 is set.
// The local entry's id is read from the global the state messages are sent to.
u32 RegistryEntryFlagBit(Guest& g) {
  const u32 entry = g.Call(guest::app::routine::Lookup, g.Read<u32>(guest::core::title::kGlobalPeerId));
  return entry != 0 && (g.Read<u32>(entry + kEntryStatus) & 1) != 0 ? 1 : 0;
}

// Least form: what an entry does with a named value is not built.
void ApplyNamedValueToEntry(Guest&, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: applying a named value to a registry entry is a least form; nothing is done");
}

// Least form: the object's own step before it is freed is not built.
void RunObjectStep(Guest&, u32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: an object's step before it is freed is a least form; nothing is run");
}

inline constexpr u32 kStateValue = 8;
inline constexpr u32 kStateResult = 17;
inline constexpr u32 kFlagWord = 140;
inline constexpr u32 kFlagHandle = 88;

RegistryRecord Record(u32 kind, u32 value) {
  RegistryRecord r{};
  r.kind = kind;
  r.minus_one = 0xFFFFFFFF;
  r.value = value;
  r.one = 1;
  return r;
}

}  // namespace

void UnpackNamedValue(Guest& g, u32 record, u32 stream, u32, u32, u32 registry_id) {
  if ((g.Call(guest::script::routine::QueryGlobalStateObject, 0u) & 0xFF) == 0) {
    SkipRest(g, stream);
    return;
  }
  g.Call(guest::core::routine::BitStreamReadU32, stream, record + 4, 5, u8{1});
  g.Call(guest::core::routine::BitStreamReadString, stream, record + 8, static_cast<s32>(kTextLength));
  g.Call(guest::core::routine::BitStreamReadFloat, stream, record + 28, u8{1});
  g.Call(guest::core::routine::BitStreamReadU32, stream, record + 32, 32, u8{1});
  const u32 state = g.Read<u32>(guest::core::title::kGlobalStateObject);
  if (g.Read<u32>(record + 32) != g.Read<u32>(state + offsetof(SessionState, query_word))) return;
  // The value goes into a free registry record; none free: nothing applies.
  if ((g.Call(guest::script::routine::FillRegistryRecord, registry_id, g.Read<u32>(record + 4), record + 8,
              g.Read<float>(record + 28)) &
       0xFF) == 0) {
    return;
  }
  const u32 entry = g.Call(guest::app::routine::Lookup, registry_id);
  if (entry != 0) ApplyNamedValueToEntry(g, entry);
}

void PackObjectGroup(Guest& g, u32 record, u32 stream) {
  g.Call(guest::core::routine::BitStreamWriteObjectRef, record + 4, stream);
  // The group byte of the handle's table entry as it stands (no +68 check);
  // a zero handle names no entry: its group byte is written as 0.
  const u32 handle = g.Read<u32>(record + 4);
  const u32 index = handle & core::kHandleIndexMask;
  const u32 entry = handle != 0 && index < core::kHandleSlots ? g.Read<u32>(guest::core::title::kHandleTable + 4 * index) : 0;
  const u32 group = entry != 0 ? g.Read<u8>(entry + kGroupByte) : 0;
  g.Call(guest::core::routine::BitStreamWriteU32, stream, group, 8, u8{1});
}

void UnpackSlotRecord(Guest& g, u32 record, u32 stream, u32 slot_table) {
  if ((g.Call(guest::script::routine::QueryGlobalStateObject, 0u) & 0xFF) == 0) {
    SkipRest(g, stream);
    return;
  }
  // The title's 16-bit reads of a width: the unsigned coded read of that width.
  g.Call(guest::core::routine::BitStreamReadU32, stream, record + 4, 5, u8{1});
  g.Call(guest::core::routine::BitStreamReadU32, stream, record + 8, 5, u8{1});
  g.Call(guest::core::routine::BitStreamReadObjectRef, record + 12, stream);
  g.Call(guest::core::routine::BitStreamReadString, stream, record + 16, static_cast<s32>(kTextLength));
  // Only slots 0..7 have a record: another index updates nothing.
  const s32 index = g.Read<s32>(record + 8);
  if (index < 0 || index >= static_cast<s32>(kSlotEntries) || slot_table == 0) return;
  const u32 slot = slot_table + kSlotEntrySize * static_cast<u32>(index);
  g.Call(guest::core::routine::StrCopyBounded, slot + kSlotText, record + 16, static_cast<s32>(kTextLength));
  const s32 id = g.Read<s32>(record + 4);
  if (id != g.Read<s32>(slot + kSlotId)) {
    if (id < 0) {
      g.Write<s32>(slot + kSlotId, -1);
    } else {
      g.Write<u8>(slot + kSlotChanged, 1);
      g.Write<s32>(slot + kSlotId, id);
    }
  }
  g.Call(guest::script::routine::EvaluateFloatParams, slot, g.Read<u32>(record + 12));
}

void PackObjectState(Guest& g, u32 record, u32 stream, u32, u32, u32 registry_argument) {
  const u32 object = core::ResolveHandle(g, g.Read<u32>(record + 4));
  if (object == 0 || g.Read<u8>(object + kGroupByte) >= 128) {
    g.Write<u8>(record + kStateResult, 0);
    return;
  }
  const u8 value = g.Read<u8>(record + kStateValue);
  g.Call(guest::core::routine::BitStreamPutBit, stream, u8{value != 0 ? u8{1} : u8{0}});
  GuestFrame frame(g, 8 + sizeof(RegistryRecord));
  const u32 key = frame.Locals();
  g.Write<u32>(key, g.Read<u32>(object + 48) ^ g.Read<u32>(object + 52));
  g.Call(guest::core::routine::WriteBitU32, key, stream);
  const s32 flags = g.Read<s32>(object + kFlagWord);
  g.Call(guest::core::routine::BitStreamPutBit, stream, u8{(flags & 0x80) != 0 ? u8{1} : u8{0}});
  if (flags < 0) g.Call(guest::core::routine::BitStreamWriteObjectRef, object + kFlagHandle, stream);
  const u32 registry = key + 8;
  g.At(Ptr<RegistryRecord>(registry)) = Record(kObjectStateRecordKind, 0xFFFFFFFF);
  // The lookup stores two bytes, at +24 and +25, where this call is read with
  // one (the value byte) and a record whose +24 is 1: +24 keeps that 1 and
  // the value byte goes to +25, where the id packer puts its payload bit.
  g.Call(guest::script::routine::LookupTypedRegistryIntoRecord, registry, stream, registry_argument, u8{1}, value);
  g.CallVirtual(object, kObjectStateSlot, registry);
}

void SendQueryRecord(Guest& g, u32 object, u32 value) {
  if (object != 0) {
    GuestFrame frame(g, sizeof(RegistryRecord));
    g.At(Ptr<RegistryRecord>(frame.Locals())) = Record(kQueryRecordKind, value);
    g.CallVirtual(object, kQuerySlot, frame.Locals());
  }
  // The query's follow-up (FollowUpQuery) is the world event broadcast: the
  // same record, with the same value, to every world entity.
  flow::BroadcastWorldEvent(g, value);
}

void RunThenFree(Guest& g, u32 object, u32 flags) {
  RunObjectStep(g, object, flags);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, object);
}

u32 IsSendAllowed(Guest& g) {
  if ((g.Call(guest::script::routine::IsAnyCameraStackBusy) & 0xFF) != 0) return 0;
  const u32 state = g.Read<u32>(guest::core::title::kGlobalStateObject);
  if (state != 0 && (g.Read<u32>(state + offsetof(SessionState, flags)) & 0x2) != 0) return 1;
  // The session filter word is the session flag byte, as for the channel data.
  if ((g.Read<u8>(guest::script::title::kNetModeByte) & 5) == 1) return RegistryEntryFlagBit(g);
  return 1;
}

u32 IsRefTargetMissing(Guest& g, u32 element) {
  if ((g.Call(guest::core::routine::HandleRefHasPart, element + 8, 0) & 0xFF) == 0) return 1;
  switch (g.Read<u32>(element + 16)) {
    case 0: {
      const u32 owned = g.Read<u32>(element + 24);
      return owned != 0 && (owned & 1) == 0 && g.Read<u32>(owned + 8) != 0 ? 0 : 1;
    }
    case 1:
      return core::ResolveHandle(g, g.Read<u32>(element + 20)) != 0 ? 0 : 1;
    case 2:
      return 0;
    default:
      return 1;
  }
}


// Why the stand-ins of this file stand.
GUEST_HOST_LEAST_FORM(ApplyNamedValueToEntry, "asked for by the element record helpers' session records (the named value's reader); the game application names ApplyNamedValueToEntry (registry entry) among its services but gives neither its address nor its body, and its own descriptions of the typed registry (the registry, its message packing, the network session, peers, channels and timing, the network settings record, the registry message types, the mode change of the global state object) hold no routine of an entry that applies a named value; searched by name, by the typed registry's entry routines (lookup, count, by index, key lookup, table handler and finish, entry creation and its callback), by the eight 68-byte slot records that FillRegistryRecord 0x8216DB60 fills and by the peers' record handling");
GUEST_HOST_LEAST_FORM(RunObjectStep, "asked for by the element record helpers' session records (run-then-free); the unary element classes name RunObjectStep (object, flags) among their services but give neither its address nor its body; searched by name, by its caller's shape (a step handed the flags, then the free on flag bit 0: a deleting destructor's), by their own descriptions' destructor bodies and deleting destructors (the small script classes', the two-member node's, the owned-array record's), by the typed registry's message objects (three slots and no destructor) and by the record arenas' records: none is a body of an object and its flags");

}  // namespace corvale::guest::script
