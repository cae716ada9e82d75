// The eight player slot records: construction, copy and name, reset, pad
// assignment, the object bound to a slot, the announcements of a slot, and
// the slot-name node's slot lookup, texts, loads and describe text.
#include <cstddef>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/log_once.h"
#include "guest/script/flow/world.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/model.h"
#include "guest/script/nodes/operand_values.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

// A player slot record (Class190).
struct SlotRecord {
  be<u32> vtable;
  be<u32> owner;
  be<u32> handle;  // the bound object
  char name[20];
  be<s32> pad;
  be<s32> word36;
  be<u32> registry_id;
  be<u32> word44;
  be<s32> slot;
  u8 changed;
  u8 byte53;
  u8 pad54[2];
  be<float> value;
  u8 bytes60[3];
  u8 pad63;
  be<u16> half64;
  u8 pad66[2];
};
GUEST_SIZE(SlotRecord, 68);
GUEST_OFFSET(SlotRecord, handle, 8);
GUEST_OFFSET(SlotRecord, name, 12);
GUEST_OFFSET(SlotRecord, pad, 32);
GUEST_OFFSET(SlotRecord, word36, 36);
GUEST_OFFSET(SlotRecord, registry_id, 40);
GUEST_OFFSET(SlotRecord, word44, 44);
GUEST_OFFSET(SlotRecord, slot, 48);
GUEST_OFFSET(SlotRecord, changed, 52);
GUEST_OFFSET(SlotRecord, byte53, 53);
GUEST_OFFSET(SlotRecord, value, 56);
GUEST_OFFSET(SlotRecord, bytes60, 60);
GUEST_OFFSET(SlotRecord, half64, 64);
static_assert(kPlayerSlotRecordSize == sizeof(SlotRecord));

constexpr u32 kModeSlotMessages = 0x2;
constexpr u32 kSlotRecordMessage = 13;  // virtual slot of a record: (record, message)

// Event slots of the two hosts.
constexpr u32 kBoundEvent = 436;        // WorldObject
constexpr u32 kSyncEventA = 1220;       // WorldObject
constexpr u32 kSyncEventB = 1248;       // WorldObject
constexpr u32 kMapBoundEvent = 244;     // ActiveMapObject, gated by its flag 0x10
constexpr u32 kMapSyncEventA = 272;     // ActiveMapObject
constexpr u32 kMapSyncEventB = 300;     // ActiveMapObject
constexpr u32 kMapFlags = 56;
constexpr u32 kMapBoundGate = 0x10;
constexpr u32 kMapMessageWord = 364;

// The slot message.
struct SlotMessage {
  be<u32> vtable;
  be<s32> pad;
  char name[20];
  be<float> value;
  be<u32> map_word;
};
GUEST_SIZE(SlotMessage, 36);

u32 Records(const Guest& g) { return g.Read<u32>(guest::core::title::kPlayerSlotTable); }
u32 RecordAt(const Guest& g, u32 slot) { return Records(g) + kPlayerSlotRecordSize * slot; }
u32 PadOwnerAt(u32 slot) { return guest::core::title::kPadOwner + 4 * slot; }
bool SlotMessages(const Guest& g) { return (g.Read<u32>(guest::core::title::kNetModeWord) & kModeSlotMessages) != 0; }
float Zero(const Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }
// A slot the routines act on: 0..7 with the record array present.
bool UsableSlot(const Guest& g, s32 slot) { return slot >= 0 && slot < static_cast<s32>(kPlayerSlotCount) && Records(g) != 0; }

// Raises the event held at `host` + `offset` with the record's bound object
// (resolved now) and the parameters (slot, b); nothing without a host.
void RaiseSlotEvent(Guest& g, u32 host, u32 offset, u32 record, float b) {
  if (host == 0) return;
  const SlotRecord& r = g.At(Ptr<SlotRecord>(record));
  GuestFrame frame(g, HookArguments::kSize);
  const HookArguments event(g, frame.Locals(), core::ResolveHandle(g, r.handle), 0, static_cast<float>(static_cast<s32>(r.slot)), b,
                            Zero(g), Zero(g));
  g.Call(guest::script::routine::EvaluateFloatElement, host + offset, event.context, event.params);
}

// Calls slot 13 of every record with the message.
void SendToRecords(Guest& g, u32 message) {
  if (Records(g) == 0) return;
  for (u32 slot = 0; slot < kPlayerSlotCount; ++slot) g.CallVirtual(RecordAt(g, slot), kSlotRecordMessage, message);
}

}  // namespace

// (record, owner): a record with no pad, no object, the zero value and the
// name the title's format gives its slot number.
u32 Class190Construct(Guest& g, u32 record, u32 owner) {
  SlotRecord& r = g.At(Ptr<SlotRecord>(record));
  r.owner = owner;
  r.vtable = guest::script::title::kSlotRecordVtable;
  r.handle = 0;
  r.pad = -1;
  r.word36 = -1;
  r.registry_id = 0;
  r.word44 = 0;
  const s32 slot = static_cast<s32>((record - Records(g)) / kPlayerSlotRecordSize);
  r.slot = slot;
  r.changed = 1;
  r.byte53 = 0;
  r.value = Zero(g);
  for (u8& b : r.bytes60) b = 0;
  r.half64 = 0;
  g.CallAt(AddressOf(guest::core::routine::StrFormatAlt), record + offsetof(SlotRecord, name), guest::script::title::kSlotNameFormat,
           static_cast<u32>(slot));
  return record;
}

// (record, other): every field but the vtable and the owner.
u32 Class190Assign(Guest& g, u32 record, u32 other) {
  const SlotRecord src = g.At(Ptr<SlotRecord>(other));
  SlotRecord& r = g.At(Ptr<SlotRecord>(record));
  const u32 vtable = r.vtable, owner = r.owner;
  r = src;
  r.vtable = vtable;
  r.owner = owner;
  return record;
}

// (record, destination): the name, at most its 20 bytes and always ended.
void Class190GetName(Guest& g, u32 record, u32 destination) {
  g.Call(guest::core::routine::StrCopyBounded, destination, record + offsetof(SlotRecord, name), 20);
}

// Clears the bindings of the eight records; in slot-message mode their pads
// too.
void ResetSlotRecords(Guest& g) {
  if (Records(g) == 0) return;
  for (u32 slot = 0; slot < kPlayerSlotCount; ++slot) {
    SlotRecord& r = g.At(Ptr<SlotRecord>(RecordAt(g, slot)));
    if (!SlotMessages(g)) {
      r.changed = 1;
    } else {
      r.changed = 0;
      r.pad = -1;
    }
    r.value = Zero(g);
    r.word36 = -1;
    r.byte53 = 0;
    r.registry_id = 0;
    r.handle = 0;
  }
}
GUEST_FUNCTION(0x8218E6A0, ResetSlotRecords);

// (slot, pad): the pad owns the slot; a new pad marks the record changed, a
// negative one unassigns it. Without the record array nothing changes.
void SetSlotPad(Guest& g, s32 slot, s32 pad) {
  if (!UsableSlot(g, slot)) return;
  g.Write<s32>(PadOwnerAt(static_cast<u32>(slot)), pad);
  SlotRecord& r = g.At(Ptr<SlotRecord>(RecordAt(g, static_cast<u32>(slot))));
  if (r.pad == pad) return;
  if (pad < 0) {
    r.pad = -1;
  } else {
    r.pad = pad;
    r.changed = 1;
  }
}
GUEST_FUNCTION(0x8218E9B8, SetSlotPad);

// (record, handle): binds the handle's object to the slot and raises the
// bound-object events; the same handle again does nothing.
void BindSlotObject(Guest& g, u32 record, u32 handle) {
  if (handle == g.At(Ptr<SlotRecord>(record)).handle) return;
  if (const u32 old = core::ResolveHandle(g, g.At(Ptr<SlotRecord>(record)).handle)) g.At(Ptr<WorldObject>(old)).state_byte = -1;
  g.At(Ptr<SlotRecord>(record)).handle = handle;
  if (const u32 now = core::ResolveHandle(g, handle)) g.At(Ptr<WorldObject>(now)).state_byte = static_cast<s8>(g.At(Ptr<SlotRecord>(record)).slot);
  const float pad = static_cast<float>(static_cast<s32>(g.At(Ptr<SlotRecord>(record)).pad));
  RaiseSlotEvent(g, g.Read<u32>(guest::core::title::kCurrentSession), kBoundEvent, record, pad);
  const u32 map = g.Read<u32>(guest::core::title::kGlobalStateObject);
  if (map != 0 && (g.Read<u32>(map + kMapFlags) & kMapBoundGate) != 0) RaiseSlotEvent(g, map, kMapBoundEvent, record, pad);
}
// Declared EvaluateFloatParams: the slot records' state readers and the
// member sync bind the slot's object through it.
GUEST_FUNCTION(0x8218E710, BindSlotObject);

// (slot, raise): in slot-message mode, sends the slot message; otherwise
// brings the record's pad in line with PadOwner and, when asked, raises
// the four slot events.
void SyncSlotRecord(Guest& g, s32 slot, u32 raise) {
  if (!UsableSlot(g, slot)) return;
  const u32 record = RecordAt(g, static_cast<u32>(slot));
  const u32 map = g.Read<u32>(guest::core::title::kGlobalStateObject);
  if (SlotMessages(g)) {
    GuestFrame frame(g, sizeof(SlotMessage));
    const u32 message = frame.Locals();
    SlotMessage& m = g.At(Ptr<SlotMessage>(message));
    m.vtable = guest::script::title::kSlotPadMessage;
    m.pad = g.Read<s32>(PadOwnerAt(static_cast<u32>(slot)));
    g.Call(guest::core::routine::StrCopyBounded, message + offsetof(SlotMessage, name), guest::core::title::kEmptyText, 20);
    g.At(Ptr<SlotMessage>(message)).value = g.Read<float>(guest::script::title::kSlotFloats + 4 * static_cast<u32>(slot));
    // Without an active map object the last word is 0.
    g.At(Ptr<SlotMessage>(message)).map_word = map != 0 ? g.Read<u32>(map + kMapMessageWord) : 0u;
    g.Call(guest::script::routine::PackMessageForGlobalEntry, 2u, message, 0u);
    return;
  }
  const s32 owner = g.Read<s32>(PadOwnerAt(static_cast<u32>(slot)));
  SlotRecord& r = g.At(Ptr<SlotRecord>(record));
  if (r.pad != owner) {
    if (owner >= 0) {
      r.changed = 1;
      r.pad = owner;
    } else {
      r.pad = -1;
    }
  }
  if (raise == 0) return;
  const float value = g.At(Ptr<SlotRecord>(record)).value;
  const u32 world = g.Read<u32>(guest::core::title::kCurrentSession);
  RaiseSlotEvent(g, world, kSyncEventA, record, value);
  RaiseSlotEvent(g, g.Read<u32>(guest::core::title::kGlobalStateObject), kMapSyncEventA, record, value);
  RaiseSlotEvent(g, g.Read<u32>(guest::core::title::kCurrentSession), kSyncEventB, record, value);
  RaiseSlotEvent(g, g.Read<u32>(guest::core::title::kGlobalStateObject), kMapSyncEventB, record, value);
}

// (raise): announces every slot that a pad owns.
void SyncAssignedSlots(Guest& g, u32 raise) {
  for (u32 slot = 0; slot < kPlayerSlotCount; ++slot) {
    if (g.Read<s32>(PadOwnerAt(slot)) >= 0) SyncSlotRecord(g, static_cast<s32>(slot), raise);
  }
}
GUEST_FUNCTION(0x8218ED38, SyncAssignedSlots);

// () -> the slot the active pad claims: the first free PadOwner entry, or
// -1 when no pad is active, it already owns a slot or every slot is taken.
s32 FindOrClaimSlotForActivePad(Guest& g) {
  const s32 pad = g.Call(guest::input::routine::FindActivePad);
  if (pad < 0) return -1;
  for (u32 slot = 0; slot < kPlayerSlotCount; ++slot) {
    if (g.Read<s32>(PadOwnerAt(slot)) == pad) return -1;
  }
  for (u32 slot = 0; slot < kPlayerSlotCount; ++slot) {
    if (g.Read<s32>(PadOwnerAt(slot)) < 0) {
      g.Write<s32>(PadOwnerAt(slot), pad);
      return static_cast<s32>(slot);
    }
  }
  return -1;
}

// (op) -> the slot claimed for the active pad, announced, or -1.
s32 ClaimSlotForActivePad(Guest& g, u32) {
  if (Records(g) == 0) return -1;
  const s32 slot = FindOrClaimSlotForActivePad(g);
  if (slot < 0) return -1;
  SyncSlotRecord(g, slot, 1);
  return slot;
}
GUEST_FUNCTION(0x8218ED90, ClaimSlotForActivePad);

void BroadcastToSlotRecords(Guest& g, u32 message) { SendToRecords(g, message); }

// (value): the event record {1025, 0, 0, -1, value, 0, 1} to every record.
void BroadcastSlotEvent(Guest& g, u32 value) {
  GuestFrame frame(g, 32);
  const u32 record = frame.Locals();
  WriteEventRecord(g, record, value);
  SendToRecords(g, record);
}
GUEST_FUNCTION(0x8218F000, BroadcastSlotEvent);  // declared BroadcastSlotNotice

// The slot-name node (Class481): its child names slot 1..8, its selector
// word which text of the slot (0: the name; nothing else).
struct SlotNameNode {
  be<u32> vtable;
  be<u32> owner;
  be<u32> child;  // owned element word
  be<u32> selector;
};
GUEST_SIZE(SlotNameNode, 16);
GUEST_OFFSET(SlotNameNode, child, 8);
GUEST_OFFSET(SlotNameNode, selector, 12);
constexpr u32 kSlotNodeEvaluate = 13;
constexpr s32 kSlotNameRoom = 20;

// (node, argument) -> the record of the slot the child's value names
// (truncated, saturated, NaN the smallest), or 0 outside 1..8 or without
// the record array.
u32 Class481GetSlotRecord(Guest& g, u32 node, u32 argument) {
  const u32 child = OwnedElement(g, node + offsetof(SlotNameNode, child));
  const float v = child != 0 ? g.CallVirtual<float>(child, kSlotNodeEvaluate, argument) : Zero(g);
  const s32 n = SaturatingIndex(v);
  if (n < 1 || n > static_cast<s32>(kPlayerSlotCount) || Records(g) == 0) return 0;
  return RecordAt(g, static_cast<u32>(n - 1));
}

// (node, text, size): the slot's name into the wide text, always ended.
void Class481GetText(Guest& g, u32 node, u32 text, s32 size) {
  const u32 record = Class481GetSlotRecord(g, node, text);
  if (record == 0 || g.At(Ptr<SlotNameNode>(node)).selector != 0) return;
  g.Call(guest::core::routine::StrToWStrBounded, text, record + offsetof(SlotRecord, name), size);
}

// (node, text): the wide text, cut to 19 characters, as the slot's name.
void Class481SetText(Guest& g, u32 node, u32 text) {
  const u32 record = Class481GetSlotRecord(g, node, text);
  if (record == 0) return;
  GuestFrame frame(g, 32);
  g.Call(guest::core::routine::WStrToStrBounded, frame.Locals(), text, kSlotNameRoom);
  if (g.At(Ptr<SlotNameNode>(node)).selector != 0) return;
  g.Call(guest::core::routine::StrCopyBounded, record + offsetof(SlotRecord, name), frame.Locals(), kSlotNameRoom);
}

// The opening text is a format without arguments (the title's text at that
// address serves as plain text elsewhere).
void Class481Describe(Guest& g, u32 node, u32 text) {
  describe::AppendFormat(g, text, guest::script::title::kRefNodeOtherOperandText);
  describe::AppendOperandText(g, text, g.At(Ptr<SlotNameNode>(node)).child, guest::script::title::kPlaceholderText);
  describe::AppendFormat(g, text, guest::script::title::kClosingArgumentFormat, guest::core::title::kLanguageUnknownText);
}

void Class481LoadSized(Guest& g, u32 node, u32 stream) {
  SizedBlock block(g, stream, 2);
  g.Call(guest::script::routine::ScriptNodeLoadSizedBase, node, stream);
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, node + offsetof(SlotNameNode, child), block.reader());
  block.Trace(g.At(Ptr<SlotNameNode>(node)).selector);
}

u32 Class481Load(Guest& g, u32 node, u32 stream, u32 heap) {
  return nodes::operands::LoadNodeChunk(g, node, stream, heap, 2, 2, [&](Chunk& chunk) {
    g.Call(guest::script::routine::LoadVersionedMemberChunk, node + offsetof(SlotNameNode, child), chunk.reader());
    chunk.Raw(node + offsetof(SlotNameNode, selector));
  });
}

}  // namespace corvale::guest::script::flow
