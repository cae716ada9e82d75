// The typed registry's hub functions and the registry's message objects.
//
// The hubs reach the registry's root table (valid only while its id word is
// the registry's current id) and its entries by id: broadcasting a message,
// packing one for the local entry or a list of ids, changing the entries'
// flag words, counting and testing entries, the state gate over the
// registry state word and the world's entry script for an entry. They keep
// no state of their own.
//
// The message objects live in the registry's 1200-byte message arena (the
// used count at +1200) or on the stack. Their write methods put the payload
// into a bit stream and hand a 28-byte event record to a listener; the read
// method takes one bit back. Beside them, two objects built in place: the
// parameter object and the matrix snapshot.
//
// The script world's tables: the index table and its spans, the entry keys,
// the nested entries' test, the queued event scripts, float sources and the
// current slot's word; the two-level float and text tables over a bit
// stream; the creators and the attach and entry-id virtuals of the world
// registry's two listener classes.
#include <algorithm>
#include <cstring>

#include "guest/core/objects.h"
#include "guest/kit/binding.h"
#include "guest/kit/classes.h"
#include "guest/kit/guest.h"
#include "guest/script/app_services/app_services.h"
#include "guest/script/model/model.h"
#include "guest/script/save/save.h"
#include "guest/script/services/services.h"
#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {

namespace {

// A registry entry, the fields the hubs read.
struct RegistryEntry {
  u8 pad0[4];
  be<u32> id;
  u8 pad8[24];
  be<u32> state;  // 1, 2 or 3 tested here
  u8 pad36[4];
  be<u32> flags;  // bit kEntryFlagged tested here
};
GUEST_OFFSET(RegistryEntry, id, 4);
GUEST_OFFSET(RegistryEntry, state, 32);
GUEST_OFFSET(RegistryEntry, flags, 40);

// Bits of the registry state word.
constexpr u32 kRegistryActive = 0x1;
constexpr u32 kGateMask = 0x1 | 0x4;  // the active bit and the second gate bit
constexpr u32 kBroadcastSent = 0x10;
constexpr u32 kReleasedBits = 0x1 | 0x2 | 0x4 | 0x10;
constexpr u32 kEntryFlagged = 0x1;

constexpr u32 kReseedChannel = 2;

u32 RootTable(Guest& g) { return app_services::CurrentNetSession(g); }
u32 LocalEntry(Guest& g) { return g.Call(guest::app::routine::Lookup, g.Read<u32>(guest::core::title::kGlobalPeerId)); }
u32 StateWord(const Guest& g) { return g.Read<u32>(guest::core::title::kNetModeWord); }

// The evaluation context handed to an element: six words, then the byte
// that says a value was produced.
struct EvaluationContext {
  be<u32> words[6];
  u8 produced;
  u8 pad25[3];
};
GUEST_SIZE(EvaluationContext, 28);

// A float parameter record whose first float is `first` and the other three
// the title's zero float, its values empty.
void StartRecord(Guest& g, u32 record, float first) {
  const float unset = g.Read<float>(guest::core::title::kFloatZero);
  GuestFrame frame(g, 16);
  g.Write<u64>(frame.Locals(), 0);
  g.Call(guest::script::routine::FloatParamRecordInit, Ptr<FloatParamRecord>(record), first, unset, unset, unset, frame.Locals(), frame.Locals());
}

// Calls `visit` with each entry listed in the root table that the registry
// still holds.
template <typename Visit>
void ForEachListedEntry(Guest& g, u32 root, Visit visit) {
  GuestFrame frame(g, 16);
  const s32 count = g.Call(guest::app::routine::RegistryCount, root);
  for (s32 i = 0; i < count; ++i) {
    g.Call(guest::app::routine::GetByIndex, frame.Locals(), root, i);
    if (const u32 entry = g.Call(guest::app::routine::Lookup, g.Read<u32>(frame.Locals()))) visit(entry);
  }
}

}  // namespace

// ===========================================================================
// Hubs.

// () releases the root table and clears the released bits and the local
// participant word, only while the registry is active.
void ReleaseRegistryIfActive(Guest& g) {
  const u32 flags = StateWord(g);
  if (!(flags & kRegistryActive)) return;
  if (const u32 root = RootTable(g)) g.Call(guest::app::routine::DestroyNetSession, root);
  g.Write<u32>(guest::script::title::kLocalParticipant, 0);
  g.Write<u32>(guest::core::title::kNetModeWord, StateWord(g) & ~kReleasedBits);
}
GUEST_FUNCTION(0x8217A7F8, ReleaseRegistryIfActive);

void LookupRegisteredAndCall(Guest& g, u32 channel, u32 message, u32 mask, u32 except) {
  if (const u32 root = RootTable(g)) g.Call(guest::app::routine::Broadcast, root, channel, message, mask, except);
}
GUEST_FUNCTION(0x8217A898, LookupRegisteredAndCall);

void PackMessageForEntries(Guest& g, u32 channel, u32 count, u32 ids, u32 message, u32 mask) {
  for (s32 i = 0; i < static_cast<s32>(count); ++i) {
    const u32 entry = g.Call(guest::app::routine::Lookup, g.Read<u32>(ids + 4 * static_cast<u32>(i)));
    if (entry != 0) g.Call(guest::app::routine::PackMessage, entry, channel, message, mask, 0u);
  }
}
GUEST_FUNCTION(0x8217A8F8, PackMessageForEntries);

void PackMessageForGlobalEntry(Guest& g, u32 channel, u32 message, u32 mask) {
  if (const u32 entry = LocalEntry(g)) g.Call(guest::app::routine::PackMessage, entry, channel, message, mask, 0u);
}
GUEST_FUNCTION(0x8217A960, PackMessageForGlobalEntry);

// (set, clear): a bit in both ends clear.
void ChangeEntryFlags(Guest& g, u32 set, u32 clear) {
  const auto change = [&](u32 entry) {
    auto& flags = g.At(Ptr<RegistryEntry>(entry)).flags;
    flags = (flags | set) & ~clear;
  };
  if (const u32 local = LocalEntry(g)) change(local);
  if (const u32 root = RootTable(g)) ForEachListedEntry(g, root, change);
}
GUEST_FUNCTION(0x8217A9B0, ChangeEntryFlags);

// (elapsed): the callers pass the frame's elapsed time in the argument
// register, and the table's update takes it as its second argument.
void CallRegistryIfSet(Guest& g, u32 elapsed) {
  if (const u32 root = RootTable(g)) g.Call(guest::app::routine::NetSessionUpdate, root, static_cast<s32>(elapsed));
}
GUEST_FUNCTION(0x8217AA78, CallRegistryIfSet);

s32 CountActiveEntries(Guest& g) {
  if (LocalEntry(g) != 0) return 1;
  const u32 root = RootTable(g);
  if (root == 0) return 0;
  s32 active = 0;
  ForEachListedEntry(g, root, [&](u32 entry) { active += g.At(Ptr<RegistryEntry>(entry)).state != 0u ? 1 : 0; });
  return active;
}
GUEST_FUNCTION(0x8217AAC0, CountActiveEntries);

// (id, part): the local entry's id first releases the registry; then the
// world's entry script runs with the number of the entry's slot record (1-8,
// or -1 without one) as its first parameter and, as its value, the reference
// to the part the second argument numbers under the object that the game
// object's +104 handle names. The key is the part reference that the world
// entry's own references are made with: the second argument goes in as the
// part index, and word 0 is that object's own handle (the descriptions call
// the second argument the object whose key is made, naming the routine by
// what its caller makes of the two words). Without a world or a game object
// nothing runs.
void RunEntryEventScript(Guest& g, u32 id, u32 part) {
  constexpr u32 kEntryScriptHolder = 1108;  // in the world object
  constexpr u32 kRootHandle = 104;          // in the game object
  constexpr u32 kSlotRecordBytes = 68;
  const u32 world = g.Read<u32>(guest::core::title::kCurrentSession);
  const u32 game = g.Read<u32>(guest::core::title::kGameObject);
  if (world == 0 || game == 0) return;
  if (id == g.Read<u32>(guest::core::title::kGlobalPeerId)) g.Call(guest::script::routine::ReleaseRegistryIfActive);
  const u32 slot_record = g.Call(guest::script::routine::FindRegistryRecord, id);
  const s32 slot = slot_record != 0
                       ? static_cast<s32>((slot_record - g.Read<u32>(guest::core::title::kPlayerSlotTable)) / kSlotRecordBytes) + 1
                       : -1;
  GuestFrame frame(g, sizeof(FloatParamRecord) + sizeof(EvaluationContext) + 8);
  const u32 record = frame.Locals();
  const u32 context = record + sizeof(FloatParamRecord);
  const u32 key = context + sizeof(EvaluationContext);
  StartRecord(g, record, static_cast<float>(slot));
  const u32 root = core::ResolveHandle(g, g.Read<u32>(game + kRootHandle));
  g.Call(guest::core::routine::HandleRefMake, Ptr<core::HandleRef>(key), root, static_cast<s32>(part));
  FloatParamRecord& r = g.At(Ptr<FloatParamRecord>(record));
  r.value_a[0] = g.Read<u32>(key);
  r.value_a[1] = g.Read<u32>(key + 4);
  g.At(Ptr<EvaluationContext>(context)) = EvaluationContext{};
  g.At(Ptr<EvaluationContext>(context)).produced = 1;
  g.Call(guest::script::routine::EvaluateFloatElement, world + kEntryScriptHolder, context, record);
}
GUEST_FUNCTION(0x8217AB90, RunEntryEventScript);

u32 IsLocalEntryState1Or3(Guest& g) {
  const u32 entry = LocalEntry(g);
  if (entry == 0) return 0;
  const u32 state = g.At(Ptr<RegistryEntry>(entry)).state;
  return state == 1 || state == 3 ? 1 : 0;
}
GUEST_FUNCTION(0x8217ACD8, IsLocalEntryState1Or3);

u32 IsLocalEntryState2(Guest& g) {
  const u32 entry = LocalEntry(g);
  return entry != 0 && g.At(Ptr<RegistryEntry>(entry)).state == 2u ? 1 : 0;
}
GUEST_FUNCTION(0x8217AD48, IsLocalEntryState2);

u32 IsLocalEntryFlagged(Guest& g) {
  const u32 entry = LocalEntry(g);
  return entry != 0 && (g.At(Ptr<RegistryEntry>(entry)).flags & kEntryFlagged) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x8217ADA0, IsLocalEntryFlagged);

// () -> the global state object's answer while the registry is active and
// the second gate bit clear; true otherwise.
u32 CheckStateGate(Guest& g) {
  if ((StateWord(g) & kGateMask) != kRegistryActive) return 1;
  return (g.Call(guest::script::routine::IsGlobalStateFlagSet) & 0xFF) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x8217ADF8, CheckStateGate);

// () reseeds the random generator from the calendar time and broadcasts the
// reseed message, when the gate would open without asking the state object.
void ReseedAndBroadcast(Guest& g) {
  if ((StateWord(g) & kGateMask) == kRegistryActive) return;
  GuestFrame frame(g, 16);
  const u32 time = frame.Locals();
  const u32 message = time + 4;
  g.Call(guest::core::routine::GetTimeSeconds, time);
  g.Call(guest::core::routine::SeedRandom, g.Read<u32>(time), 0u);
  g.Write<u32>(message, guest::script::title::kReseedMessage);
  g.Write<u32>(message + 4, 0);
  g.Write<u32>(message + 8, 0);
  g.Call(guest::script::routine::LookupRegisteredAndCall, kReseedChannel, message, 1u, 0u);
  g.Write<u32>(guest::core::title::kNetModeWord, StateWord(g) | kBroadcastSent);
}
GUEST_FUNCTION(0x8217AE58, ReseedAndBroadcast);

// ===========================================================================
// Message creators: (arena) -> the object placed at the arena plus the new
// used count, or 0. A creation that would reach the used-count word is
// refused (0, logged once) rather than written over it.

namespace {

struct PayloadField {
  u8 offset;  // 0 ends the list
  u8 width;   // 1 or 4
  s32 value;
};

struct MessageRow {
  u32 size;
  u32 vtable;
  PayloadField fields[3];
  u8 text_at;    // 0: no text
  u8 text_size;  // a bounded copy of this size; 0: an unbounded copy
  u8 float_at;   // 0: no float
};

template <const MessageRow& Row>
u32 MakeMessage(Guest& g, u32 arena) {
  const u32 object = PlaceInArena(g, arena, Row.size, Row.size, Row.vtable);
  if (object == 0) return 0;
  for (const PayloadField& f : Row.fields) {
    if (f.offset == 0) break;
    if (f.width == 1) {
      g.Write<u8>(object + f.offset, static_cast<u8>(f.value));
    } else {
      g.Write<s32>(object + f.offset, f.value);
    }
  }
  if (Row.text_at != 0) {
    if (Row.text_size != 0) {
      g.Call(guest::core::routine::StrCopyBounded, object + Row.text_at, guest::core::title::kEmptyText, s32{Row.text_size});
    } else {
      g.Call(guest::core::routine::StrCpy, object + Row.text_at, guest::core::title::kEmptyText);
    }
  }
  if (Row.float_at != 0) g.Write<u32>(object + Row.float_at, g.Read<u32>(guest::core::title::kFloatZero));
  return object;
}

namespace st = guest::script::title;

constexpr MessageRow kMessage8210{16, st::kSecondNotice, {{4, 1, 0}, {8, 4, 0}, {12, 4, 0}}, 0, 0, 0};
constexpr MessageRow kMessage821C{36, st::kSlotPadMessage, {{4, 4, -1}, {32, 4, 0}}, 8, 20, 28};
constexpr MessageRow kMessage8228{36, st::kSlotMessage, {{4, 4, -1}, {8, 4, -1}, {12, 4, 0}}, 16, 0, 0};
constexpr MessageRow kMessage8234{8, st::kFlagMessage, {{4, 1, 0}}, 0, 0, 0};
constexpr MessageRow kMessage8240{8, st::kPresenceMessage, {{4, 4, 0}}, 0, 0, 0};
constexpr MessageRow kMessage824C{8, st::kNotFoundReply, {{4, 4, 0}}, 0, 0, 0};
constexpr MessageRow kMessage8258{12, st::kOwnerMessage, {{4, 4, 0}, {8, 1, 0}}, 0, 0, 0};
constexpr MessageRow kMessage8264{12, st::kOwnershipMessage, {{4, 4, 0}, {8, 1, 1}}, 0, 0, 0};
constexpr MessageRow kMessage8270{8, st::kWordMessageB, {{4, 4, 0}}, 0, 0, 0};
constexpr MessageRow kMessage827C{8, st::kWordMessageC, {{4, 4, 0}}, 0, 0, 0};
constexpr MessageRow kMessage8288{12, st::kSlotStateMessage, {{4, 4, 0}, {8, 1, 0}}, 0, 0, 0};
constexpr MessageRow kMessage8294{8, st::kSlotPingMessage, {{4, 4, 0}}, 0, 0, 0};
constexpr MessageRow kMessage82A0{16, st::kFlagPairMessage, {{4, 1, 0}, {8, 4, 0}, {12, 4, 0}}, 0, 0, 0};
constexpr MessageRow kMessage82AC{12, st::kReseedMessage, {{4, 4, 0}, {8, 4, 0}}, 0, 0, 0};
constexpr MessageRow kMessage82B8{4, st::kEmptyMessage, {}, 0, 0, 0};

}  // namespace

GUEST_FUNCTION(0x82179A78, MakeMessage<kMessage8210>);
GUEST_FUNCTION(0x82179C78, MakeMessage<kMessage821C>);
GUEST_FUNCTION(0x82179CF8, MakeMessage<kMessage8228>);
GUEST_FUNCTION(0x82179D70, MakeMessage<kMessage8234>);
GUEST_FUNCTION(0x82179E50, MakeMessage<kMessage8240>);
GUEST_FUNCTION(0x82179E88, MakeMessage<kMessage824C>);
GUEST_FUNCTION(0x82179EC0, MakeMessage<kMessage8258>);
GUEST_FUNCTION(0x82179F00, MakeMessage<kMessage8264>);
GUEST_FUNCTION(0x82179F40, MakeMessage<kMessage8270>);
GUEST_FUNCTION(0x8217A020, MakeMessage<kMessage827C>);
GUEST_FUNCTION(0x8217A478, MakeMessage<kMessage8288>);
GUEST_FUNCTION(0x8217A4B8, MakeMessage<kMessage8294>);
GUEST_FUNCTION(0x8217A698, MakeMessage<kMessage82A0>);
GUEST_FUNCTION(0x8217A788, MakeMessage<kMessage82AC>);
GUEST_FUNCTION(0x8217A7C8, MakeMessage<kMessage82B8>);

// ===========================================================================
// Key-pair messages, built in the caller's memory: two 8-byte keys at +4 and
// +12, a flag byte at +20.

namespace {

constexpr u32 kKeyPairBytes = 16;

void StartKeyPairMessage(Guest& g, u32 object, u32 flag) {
  g.Write<u32>(object, guest::script::title::kKeyPairMessage);
  g.Write<u32>(object + 20, 0);
  g.Write<u8>(object + 20, static_cast<u8>(flag));
}

}  // namespace

// (object, keys, flag) -> the object.
u32 InitKeyPairMessage(Guest& g, u32 object, u32 keys, u32 flag) {
  StartKeyPairMessage(g, object, flag);
  for (u32 i = 0; i < kKeyPairBytes; i += 4) g.Write<u32>(object + 4 + i, g.Read<u32>(keys + i));
  return object;
}
GUEST_FUNCTION(0x8217A340, InitKeyPairMessage);

// (object, i, j, flag) -> the object, its keys those of entry (i, j) of the
// global state object's nested list, zero without one.
u32 InitKeyPairMessageFromList(Guest& g, u32 object, s32 i, s32 j, u32 flag) {
  StartKeyPairMessage(g, object, flag);
  for (u32 k = 0; k < kKeyPairBytes; k += 4) g.Write<u32>(object + 4 + k, 0);
  const u32 state = g.Read<u32>(guest::core::title::kGlobalStateObject);
  if (state == 0) return object;
  const u32 entry = g.Call(guest::script::routine::GetNestedListEntry, state, i, j);
  if (entry == 0) return object;
  for (u32 k = 0; k < kKeyPairBytes; k += 4) g.Write<u32>(object + 4 + k, g.Read<u32>(entry + 8 + k));
  return object;
}
GUEST_FUNCTION(0x8217A2A0, InitKeyPairMessageFromList);

// ===========================================================================
// Two objects built in place by their callers: the 128-byte parameter object
// (an empty float parameter record at +16, six zero words at +100, the byte
// +124 set) and the matrix snapshot (the matrix's address and a copy of it,
// a word, a half word and a byte, and whether the other matrix is the
// identity).

u32 InitParamObject(Guest& g, u32 object) {
  g.Write<u32>(object, guest::script::title::kParamObjectVtable);
  for (const u32 at : {4u, 8u, 12u}) g.Write<u32>(object + at, 0);
  StartRecord(g, object + 16, g.Read<float>(guest::core::title::kFloatZero));
  for (u32 at = 100; at <= 120; at += 4) g.Write<u32>(object + at, 0);
  g.Write<u8>(object + 124, 1);
  return object;
}
GUEST_FUNCTION(0x82179DA8, InitParamObject);

u32 InitMatrixSnapshot(Guest& g, u32 object, u32 matrix, u32 word, u32 half, u32 byte, u32 other) {
  constexpr u32 kMatrixBytes = 64;
  g.Write<u32>(object, guest::script::title::kMatrixSnapshotVtable);
  g.Write<u32>(object + 4, matrix);
  g.Write<u8>(object + 8, 1);
  g.Write<u32>(object + 12, word);
  g.Write<u16>(object + 16, static_cast<u16>(half));
  g.Write<u8>(object + 18, static_cast<u8>(byte));
  std::memmove(g.Host(object + 32), g.Host(matrix), kMatrixBytes);
  GuestFrame frame(g, kMatrixBytes);
  g.Call(guest::render::routine::GetVmxConstants, frame.Locals());
  g.Write<u8>(object + 19, static_cast<u8>(g.Call(guest::render::routine::Mat44Compare, other, frame.Locals())));
  return object;
}
GUEST_FUNCTION(0x82179F78, InitMatrixSnapshot);

// ===========================================================================
// Write and read methods: (message, stream, two unused words, entry id).

namespace {

// The event record handed to a listener.
struct EventRecord {
  u8 direction;  // kWritten or kRead
  u8 detail;
  u8 pad2[2];
  be<u32> written_to;
  be<u32> read_from;
  be<s32> minus_one;
  be<s32> entry;  // the low byte of the entry's id, or -1
  be<u32> zero;
  u8 value;
  u8 second;
  u8 pad26[2];
};
GUEST_SIZE(EventRecord, 28);
GUEST_OFFSET(EventRecord, written_to, 4);
GUEST_OFFSET(EventRecord, entry, 16);
GUEST_OFFSET(EventRecord, value, 24);

constexpr u8 kWritten = 1;
constexpr u8 kRead = 2;
constexpr u8 kDetailBit = 1;
constexpr u8 kDetailRandomBit = 2;
constexpr u8 kDetailReadBit = 8;

// The listeners' virtual slots.
constexpr u32 kSessionListenerSlot = 20;
constexpr u32 kStateListenerSlot = 22;
constexpr u32 kSlotListenerSlot = 13;

constexpr u32 kSlotRecords = 8;
constexpr u32 kSlotRecordSize = 68;

void FillEventRecord(Guest& g, u32 record, u8 direction, u8 detail, u32 stream, u32 entry_id, u8 value, u8 second) {
  EventRecord& r = g.At(Ptr<EventRecord>(record));
  r = EventRecord{};
  r.direction = direction;
  r.detail = detail;
  r.written_to = direction == kWritten ? stream : 0u;
  r.read_from = direction == kRead ? stream : 0u;
  r.minus_one = -1;
  const u32 entry = g.Call(guest::app::routine::Lookup, entry_id);
  r.entry = entry != 0 ? static_cast<s32>(entry_id & 0xFF) : -1;
  r.value = value;
  r.second = second;
}

void Notify(Guest& g, u32 listener, u32 slot, u32 record) {
  if (listener != 0) g.CallVirtual(listener, slot, record);
}

// The slot record of a slot number 0-7, or 0.
u32 SlotListener(Guest& g, u32 number) {
  if (number >= kSlotRecords) return 0;
  const u32 table = g.Read<u32>(guest::core::title::kPlayerSlotTable);
  return table != 0 ? table + number * kSlotRecordSize : 0;
}

void PutFlag(Guest& g, u32 stream, u32 at) { g.Call(guest::core::routine::BitStreamPutBit, Ptr<core::BitStream>(stream), g.Read<u8>(at)); }
void PutCompact(Guest& g, u32 stream, u32 value, s32 bits) {
  g.Call(guest::core::routine::BitStreamWriteU32, Ptr<core::BitStream>(stream), value, bits, u8{1});
}
void PutPair(Guest& g, u32 stream, u32 at) { g.Call(guest::core::routine::WriteBitU32Pair, at, stream); }

}  // namespace

void WriteMessageWord4(Guest& g, u32 message, u32 stream) { PutCompact(g, stream, g.Read<u32>(message + 4), 32); }
GUEST_FUNCTION(0x8217A058, WriteMessageWord4);

void WriteMessageBit4(Guest& g, u32 message, u32 stream, u32, u32, u32 entry_id) {
  PutFlag(g, stream, message + 4);
  GuestFrame frame(g, sizeof(EventRecord));
  FillEventRecord(g, frame.Locals(), kWritten, kDetailBit, stream, entry_id, g.Read<u8>(message + 4), 1);
  Notify(g, g.Read<u32>(guest::core::title::kCurrentSession), kSessionListenerSlot, frame.Locals());
}
GUEST_FUNCTION(0x8217A060, WriteMessageBit4);

// Reads one bit as the core's readers do: 0 past the stream's data.
void ReadMessageBit4(Guest& g, u32 message, u32 stream, u32, u32, u32 entry_id) {
  const u8 bit = static_cast<u8>(core::ReadRawBit(g, Ptr<core::BitStream>(stream)));
  g.Write<u8>(message + 4, bit);
  GuestFrame frame(g, sizeof(EventRecord));
  FillEventRecord(g, frame.Locals(), kRead, kDetailReadBit, stream, entry_id, bit, 1);
  Notify(g, g.Read<u32>(guest::core::title::kCurrentSession), kSessionListenerSlot, frame.Locals());
}
GUEST_FUNCTION(0x8217A0F8, ReadMessageBit4);

void WriteMessagePairs40(Guest& g, u32 message, u32 stream) {
  PutPair(g, stream, message + 4);
  PutCompact(g, stream, g.Read<u32>(message + 12), 32);
  for (const u32 at : {16u, 24u, 32u}) PutPair(g, stream, message + at);
}
GUEST_FUNCTION(0x8217A1C0, WriteMessagePairs40);

// +12 goes before +8.
void WriteMessageMixed40(Guest& g, u32 message, u32 stream) {
  PutFlag(g, stream, message + 4);
  PutPair(g, stream, message + 12);
  PutCompact(g, stream, g.Read<u32>(message + 8), 32);
  PutPair(g, stream, message + 20);
  PutPair(g, stream, message + 28);
  PutFlag(g, stream, message + 36);
}
GUEST_FUNCTION(0x8217A228, WriteMessageMixed40);

void WriteKeyPairMessage(Guest& g, u32 message, u32 stream) {
  PutPair(g, stream, message + 4);
  PutPair(g, stream, message + 12);
  PutFlag(g, stream, message + 20);
}
GUEST_FUNCTION(0x8217A390, WriteKeyPairMessage);

void WriteMessageKeyBitA(Guest& g, u32 message, u32 stream, u32, u32, u32 entry_id) {
  PutPair(g, stream, message + 8);
  PutFlag(g, stream, message + 4);
  GuestFrame frame(g, sizeof(EventRecord));
  FillEventRecord(g, frame.Locals(), kWritten, kDetailBit, stream, entry_id, g.Read<u8>(message + 4), 1);
  Notify(g, g.Read<u32>(guest::core::title::kGlobalStateObject), kStateListenerSlot, frame.Locals());
}
GUEST_FUNCTION(0x8217A3D8, WriteMessageKeyBitA);

void WriteSlotMessageBit(Guest& g, u32 message, u32 stream, u32, u32, u32 entry_id) {
  PutFlag(g, stream, message + 8);
  PutCompact(g, stream, g.Read<u32>(message + 4), 4);
  GuestFrame frame(g, sizeof(EventRecord));
  FillEventRecord(g, frame.Locals(), kWritten, kDetailBit, stream, entry_id, g.Read<u8>(message + 8), 1);
  Notify(g, SlotListener(g, g.Read<u32>(message + 4)), kSlotListenerSlot, frame.Locals());
}
GUEST_FUNCTION(0x8217A4F0, WriteSlotMessageBit);

void WriteSlotMessageRandomBit(Guest& g, u32 message, u32 stream, u32, u32, u32 entry_id) {
  PutCompact(g, stream, g.Read<u32>(message + 4), 4);
  const u8 bit = static_cast<u8>(g.Call(guest::core::routine::RandomInt) & 1);
  g.Call(guest::core::routine::BitStreamPutBit, Ptr<core::BitStream>(stream), bit);
  GuestFrame frame(g, sizeof(EventRecord));
  FillEventRecord(g, frame.Locals(), kWritten, kDetailRandomBit, stream, entry_id, 0, bit);
  Notify(g, SlotListener(g, g.Read<u32>(message + 4)), kSlotListenerSlot, frame.Locals());
}
GUEST_FUNCTION(0x8217A5C0, WriteSlotMessageRandomBit);

void WriteMessageKeyBitB(Guest& g, u32 message, u32 stream, u32, u32, u32 entry_id) {
  PutPair(g, stream, message + 8);
  PutFlag(g, stream, message + 4);
  GuestFrame frame(g, sizeof(EventRecord));
  FillEventRecord(g, frame.Locals(), kWritten, kDetailBit, stream, entry_id, g.Read<u8>(message + 4), 1);
  const u32 state = g.Read<u32>(guest::core::title::kGlobalStateObject);
  const u32 listener = state != 0 ? g.Call(guest::script::routine::FindListEntryByKey, state, message + 8) : 0;
  Notify(g, listener, kStateListenerSlot, frame.Locals());
}
GUEST_FUNCTION(0x8217A6E0, WriteMessageKeyBitB);


// ===========================================================================
// Script world tables.

namespace {

// The script world object, the fields read here.
struct ScriptWorld {
  u8 pad0[216];
  u8 event_holder[28];  // +216
  u8 pad244[132];
  be<u32> index_table;  // +376: counted s32 start values
  u8 pad380[4];
  be<s32> index_total;  // +384
  u8 pad388[4];
  be<u32> key_entries[2];  // +392, +396: each with a key at +48
  u8 pad400[444];
  u8 slot_keys[2][8];  // +844
  be<s32> slot_key_count;  // +860
  be<s32> key_slots[2];    // +864
};
GUEST_OFFSET(ScriptWorld, event_holder, 216);
GUEST_OFFSET(ScriptWorld, index_table, 376);
GUEST_OFFSET(ScriptWorld, index_total, 384);
GUEST_OFFSET(ScriptWorld, key_entries, 392);
GUEST_OFFSET(ScriptWorld, slot_keys, 844);
GUEST_OFFSET(ScriptWorld, slot_key_count, 860);
GUEST_OFFSET(ScriptWorld, key_slots, 864);

constexpr u32 kEntryKey = 48;
constexpr u32 kKeyBytes = 8;
constexpr s32 kSlotKeys = 2;

// The queued events: a count and 100 records of 20 bytes, the value at +4.
constexpr s32 kQueuedEvents = 100;
constexpr u32 kQueuedEventSize = 20;


// The float source inside a script element.
struct FloatSource {
  u8 pad0[16];
  be<u32> mode;
  be<u32> handle;  // mode 1
  be<u32> holder;  // mode 0: an owned element holder
};
GUEST_OFFSET(FloatSource, mode, 16);
GUEST_OFFSET(FloatSource, holder, 24);

constexpr u32 kSourceHolder = 0;
constexpr u32 kSourceObject = 1;
constexpr u32 kSourceProduced = 2;
constexpr u32 kObjectHolder = 88;

constexpr u32 kWorldRegistry = 6272;
constexpr u32 kRegistryObjects = 84;

u32 ReadKeyWord(const Guest& g, u32 at) { return g.Read<u32>(at); }
bool KeyIsZero(const Guest& g, u32 at) { return ReadKeyWord(g, at) == 0 && ReadKeyWord(g, at + 4) == 0; }
void CopyKey(Guest& g, u32 to, u32 from) {
  g.Write<u32>(to, g.Read<u32>(from));
  g.Write<u32>(to + 4, g.Read<u32>(from + 4));
}


}  // namespace

// (list owner, object) -> the object's position in the owner's counted
// array at +84, or -1.
s32 FindInObjectList(Guest& g, u32 owner, u32 object) {
  const u32 data = g.Read<u32>(owner + kRegistryObjects);
  if (data == 0) return -1;
  const u32 count = CountedArrayCount(g, data);
  for (u32 i = 0; i < count; ++i) {
    if (g.Read<u32>(data + 4 * i) == object) return static_cast<s32>(i);
  }
  return -1;
}

// (object, key pair) -> whether a nested entry of the array at +832 holds a
// list element that matches the key pair (the child test of the element
// conditions: a child of the entry's +48 array holding the pair); the first
// hit answers.
u32 AnyNestedEntryMatches(Guest& g, u32 object, u32 argument) {
  constexpr u32 kNestedEntries = 832;
  const u32 data = g.Read<u32>(object + kNestedEntries);
  const u32 count = data != 0 ? CountedArrayCount(g, data) : 0;
  for (u32 i = 0; i < count; ++i) {
    const u32 entry = g.Read<u32>(data + 4 * i);
    if (entry != 0 && g.Call(guest::script::routine::AnyChildMatches, entry, argument) != 0) return 1;
  }
  return 0;
}
GUEST_FUNCTION(0x82179478, AnyNestedEntryMatches);

// (object, keys): the keys of the two key entries, zero for a missing one.
void CopyEntryKeys(Guest& g, u32 object, u32 keys) {
  for (u32 k = 0; k < 2; ++k) {
    const u32 entry = g.At(Ptr<ScriptWorld>(object)).key_entries[k];
    if (entry != 0) {
      CopyKey(g, keys + kKeyBytes * k, entry + kEntryKey);
    } else {
      g.Write<u64>(keys + kKeyBytes * k, 0);
    }
  }
}
GUEST_FUNCTION(0x821794F8, CopyEntryKeys);

// (object, keys by slot): the slot keys in use at their slots, then each of
// the first two still empty from its key entry. The count is the world's
// own, at most the two keys the world holds.
void FillKeysBySlot(Guest& g, u32 object, u32 keys) {
  const s32 count = std::min(g.At(Ptr<ScriptWorld>(object)).slot_key_count.value(), kSlotKeys);
  for (s32 i = 0; i < count; ++i) {
    const u32 key = object + offsetof(ScriptWorld, slot_keys) + kKeyBytes * static_cast<u32>(i);
    const s32 slot = g.At(Ptr<ScriptWorld>(object)).key_slots[i];
    if (!KeyIsZero(g, key) && slot >= 0) CopyKey(g, keys + kKeyBytes * static_cast<u32>(slot), key);
  }
  for (u32 k = 0; k < 2; ++k) {
    const u32 entry = g.At(Ptr<ScriptWorld>(object)).key_entries[k];
    if (KeyIsZero(g, keys + kKeyBytes * k) && entry != 0) CopyKey(g, keys + kKeyBytes * k, entry + kEntryKey);
  }
}
GUEST_FUNCTION(0x82179548, FillKeysBySlot);

// (object, index) -> the span from the index's start to the next greater
// start (or the total); -1 for a negative index or start, and for an index
// past the table.
s32 GetIndexedSpan(Guest& g, u32 object, s32 index) {
  const ScriptWorld& w = g.At(Ptr<ScriptWorld>(object));
  const u32 data = w.index_table;
  const u32 count = data != 0 ? CountedArrayCount(g, data) : 0;
  if (index < 0 || static_cast<u32>(index) >= count) return -1;
  const s32 v = g.Read<s32>(data + 4 * static_cast<u32>(index));
  if (v < 0) return -1;
  bool found = false;
  s32 next = 0;
  for (u32 i = 0; i < count; ++i) {
    const s32 e = g.Read<s32>(data + 4 * i);
    if (e > v && (!found || e < next)) {
      next = e;
      found = true;
    }
  }
  return (found ? next : g.At(Ptr<ScriptWorld>(object)).index_total.value()) - v;
}
GUEST_FUNCTION(0x82179620, GetIndexedSpan);

// (object): every start of the index table becomes -1, the total 0.
void ResetIndexTable(Guest& g, u32 object) {
  const u32 data = g.At(Ptr<ScriptWorld>(object)).index_table;
  if (data != 0) {
    const u32 count = CountedArrayCount(g, data);
    for (u32 i = 0; i < count; ++i) g.Write<s32>(data + 4 * i, -1);
  }
  g.At(Ptr<ScriptWorld>(object)).index_total = 0;
}
GUEST_FUNCTION(0x821796B8, ResetIndexTable);

// (object): runs the event holder for each queued event of non-zero value
// (the count read again after each, so events queued meanwhile run too, but
// never past the queue's 100 records), once more with an empty context, then
// empties the queue.
void RunQueuedEventScripts(Guest& g, u32 object) {
  const u32 count_at = guest::core::title::kPendingBatchCount;
  const u32 queue = guest::core::title::kPendingEventBatch;
  if (g.Read<s32>(count_at) == 0) return;
  GuestFrame frame(g, sizeof(FloatParamRecord) + sizeof(EvaluationContext));
  const u32 record = frame.Locals();
  const u32 context = record + sizeof(FloatParamRecord);
  const u32 holder = object + offsetof(ScriptWorld, event_holder);
  for (s32 i = 0; i < std::min(g.Read<s32>(count_at), kQueuedEvents); ++i) {
    const u32 value = g.Read<u32>(queue + kQueuedEventSize * static_cast<u32>(i) + 4);
    if (value == 0) continue;
    StartRecord(g, record, static_cast<float>(i));
    g.At(Ptr<EvaluationContext>(context)) = EvaluationContext{};
    g.At(Ptr<EvaluationContext>(context)).words[1] = value;
    g.At(Ptr<EvaluationContext>(context)).produced = 1;
    g.Call(guest::script::routine::EvaluateFloatElement, holder, context, record);
  }
  StartRecord(g, record, g.Read<float>(guest::core::title::kFloatZero));
  g.At(Ptr<EvaluationContext>(context)) = EvaluationContext{};
  g.At(Ptr<EvaluationContext>(context)).produced = 1;
  g.Call(guest::script::routine::EvaluateFloatElement, holder, context, record);
  std::memset(g.Host(queue), 0, kQueuedEventSize * kQueuedEvents);
  g.Write<s32>(count_at, 0);
}
GUEST_FUNCTION(0x82179708, RunQueuedEventScripts);

void FloatParamRecordAssign(Guest& g, u32 destination, u32 source) {
  std::memmove(g.Host(destination), g.Host(source), sizeof(FloatParamRecord));
}
GUEST_FUNCTION(0x821799C0, FloatParamRecordAssign);

// (source, context, params, out) -> whether a value was produced.
u32 EvaluateFloatSource(Guest& g, u32 source, u32 context, u32 params, u32 out) {
  if (g.Read<u32>(guest::core::title::kScriptRunMode) != 1) return 0;
  const FloatSource& s = g.At(Ptr<FloatSource>(source));
  const auto evaluate = [&](u32 holder) {
    GuestFrame frame(g, sizeof(FloatParamRecord));
    g.Call(guest::script::routine::FloatParamRecordAssign, frame.Locals(), params);
    g.Write<float>(out, g.Call(guest::script::routine::EvaluateFloatElement, holder, context, frame.Locals()));
    return u32{g.At(Ptr<EvaluationContext>(context)).produced};
  };
  switch (s.mode) {
    case kSourceHolder: {
      const u32 holder = s.holder;
      if (holder == 0 || (holder & 1) != 0) return g.At(Ptr<EvaluationContext>(context)).produced;
      return evaluate(holder);
    }
    case kSourceObject:
      if (const u32 object = core::ResolveHandle(g, s.handle)) return evaluate(object + kObjectHolder);
      break;
    case kSourceProduced:
      g.At(Ptr<EvaluationContext>(context)).produced = 1;
      return 1;
    default:
      break;
  }
  g.Write<u32>(out, g.Read<u32>(guest::core::title::kFloatZero));
  return 0;
}
GUEST_FUNCTION(0x82179B68, EvaluateFloatSource);

// (object) -> the word +32 of the slot record at the object's position in the
// world registry; 0 past the eight records or without a world.
u32 GetCurrentSlotEntry(Guest& g, u32 object) {
  const u32 world = g.Read<u32>(guest::core::title::kCurrentSession);
  if (world == 0) return 0;
  const s32 position = FindInObjectList(g, world + kWorldRegistry, object);
  if (position < 0 || position >= static_cast<s32>(kSlotRecords)) return 0;
  const u32 table = g.Read<u32>(guest::core::title::kPlayerSlotTable);
  return g.Read<u32>(table + kSlotRecordSize * static_cast<u32>(position) + 32);
}
GUEST_FUNCTION(0x8217B790, GetCurrentSlotEntry);

// ===========================================================================
// Two-level tables over a bit stream: (stream, address of the word holding
// the outer counted array of inner counted arrays). Floats are 4 bytes, texts
// 512-byte entries of 16-bit characters. Reading never resizes the table:
// values for places outside it are read and dropped, and a read stops once
// the stream's data is used up (the counts come from the stream).

namespace {

constexpr u32 kTextEntryBytes = 512;
// The read buffer holds 256 characters with the terminator among them: a
// 256th character would put the terminator past the entry.
constexpr s32 kTextEntryCharacters = kTextEntryBytes / 2;

u32 CountOf(const Guest& g, u32 data) { return data != 0 ? CountedArrayCount(g, data) : 0; }

bool StreamUsedUp(const Guest& g, u32 stream) {
  const core::BitStream& s = g.At(Ptr<core::BitStream>(stream));
  return s.cursor >= s.capacity * 8;
}

u32 ReadCount(Guest& g, u32 stream) {
  GuestFrame frame(g, 16);
  g.Write<u32>(frame.Locals(), 0);
  g.Call(guest::core::routine::BitStreamReadU32, Ptr<core::BitStream>(stream), frame.Locals(), 32, u8{1});
  return g.Read<u32>(frame.Locals());
}

template <typename WriteEntry>
void WriteTable(Guest& g, u32 stream, u32 table, u32 entry_bytes, WriteEntry write_entry) {
  const u32 outer = g.Read<u32>(table);
  const u32 n = CountOf(g, outer);
  PutCompact(g, stream, n, 32);
  for (u32 i = 0; i < n; ++i) {
    const u32 inner = g.Read<u32>(outer + 4 * i);
    const u32 m = CountOf(g, inner);
    PutCompact(g, stream, m, 32);
    for (u32 j = 0; j < m; ++j) write_entry(inner + entry_bytes * j);
  }
}

// `read_entry(place)` reads one value and stores it at place, or drops it
// when place is 0.
template <typename ReadEntry>
void ReadTable(Guest& g, u32 stream, u32 table, u32 entry_bytes, ReadEntry read_entry) {
  const u32 outer = g.Read<u32>(table);
  const u32 outer_count = CountOf(g, outer);
  const u32 n = ReadCount(g, stream);
  for (u32 i = 0; i < n && !StreamUsedUp(g, stream); ++i) {
    const u32 inner = i < outer_count ? g.Read<u32>(outer + 4 * i) : 0;
    const u32 inner_count = CountOf(g, inner);
    const u32 m = ReadCount(g, stream);
    for (u32 j = 0; j < m && !StreamUsedUp(g, stream); ++j) read_entry(j < inner_count ? inner + entry_bytes * j : 0);
  }
}

}  // namespace

void WriteFloatTable(Guest& g, u32 stream, u32 table) {
  WriteTable(g, stream, table, 4, [&](u32 at) {
    g.Call(guest::core::routine::BitStreamWriteFloat, Ptr<core::BitStream>(stream), g.Read<float>(at), u8{0});
  });
}
GUEST_FUNCTION(0x8217B288, WriteFloatTable);

void ReadFloatTable(Guest& g, u32 stream, u32 table) {
  GuestFrame frame(g, 16);
  ReadTable(g, stream, table, 4, [&](u32 place) {
    g.Call(guest::core::routine::BitStreamReadFloat, Ptr<core::BitStream>(stream), frame.Locals(), u8{0});
    if (place != 0) g.Write<u32>(place, g.Read<u32>(frame.Locals()));
  });
}
GUEST_FUNCTION(0x8217B350, ReadFloatTable);

void WriteTextTable(Guest& g, u32 stream, u32 table) {
  WriteTable(g, stream, table, kTextEntryBytes, [&](u32 at) {
    g.Call(guest::core::routine::BitStreamWriteWideString, Ptr<core::BitStream>(stream), at);
  });
}
GUEST_FUNCTION(0x8217B448, WriteTextTable);

void ReadTextTable(Guest& g, u32 stream, u32 table) {
  GuestFrame frame(g, kTextEntryBytes);
  const u32 text = frame.Locals();
  ReadTable(g, stream, table, kTextEntryBytes, [&](u32 place) {
    g.Write<u16>(text, 0);
    g.Call(guest::core::routine::BitStreamReadWideString, Ptr<core::BitStream>(stream), text, kTextEntryCharacters);
    if (place != 0) std::memcpy(g.Host(place), g.Host(text), kTextEntryBytes);
  });
}
GUEST_FUNCTION(0x8217B510, ReadTextTable);

// ===========================================================================
// The save request: the object's name (or the name of a listed content) into
// the save manager's two name copies and its request record, then request
// code 2, whose step writes the content the record describes.

namespace {

constexpr u32 kSaveRequestCode = 2;
constexpr u32 kObjectNameText = 8;
constexpr u32 kContentNameText = 1;

}  // namespace

// (object, index of a listed content or negative for the object's own name).
// Nothing while a request is pending, without a world, or for an index past
// the listed contents.
void QueueSaveRequest(Guest& g, u32 object, s32 index) {
  const u32 manager = g.Call(guest::script::routine::SaveManagerInstance);
  if (save::LoadCode(g, manager) != 0) return;
  const u32 world = g.Read<u32>(guest::core::title::kCurrentSession);
  if (world == 0) return;
  const u32 directory = world + offsetof(save::SaveHolder, directory);
  if (index >= 0) {
    if (static_cast<u32>(index) >= g.Read<u32>(directory + offsetof(save::SaveDirectory, listed))) return;
    const u32 entry = g.Read<u32>(directory + offsetof(save::SaveDirectory, contents)) + save::kNameRecordSize * static_cast<u32>(index);
    // The listed name comes from a save: it goes in as the argument of a
    // plain text format, so a '%' in it is never read as a conversion.
    GuestFrame frame(g, 8);
    const u32 plain = frame.Locals();
    g.Write<u8>(plain, '%');
    g.Write<u8>(plain + 1, 's');
    g.Write<u8>(plain + 2, 0);
    g.CallAt(AddressOf(guest::core::routine::ObjectNameFormat), object + kObjectNameText, plain, entry + kContentNameText);
  }
  const u32 root = manager + offsetof(save::SaveManager, root_name);
  const u32 file = manager + offsetof(save::SaveManager, file_name);
  g.Call(guest::core::routine::StrCopyBounded, root, object + kObjectNameText, save::kNameBufferSize);
  g.Call(guest::core::routine::StrCopyBounded, file, object + kObjectNameText, save::kNameBufferSize);
  // The request record is the content descriptor the step writes from; the
  // words the request names no value for stay zero.
  const u32 desc = manager + offsetof(save::SaveManager, descriptor);
  std::memset(g.Host(desc), 0, save::kDescriptorSize);
  g.Write<u32>(desc + offsetof(save::ContentDescriptor, root), root);
  g.Write<u32>(desc + offsetof(save::ContentDescriptor, file), file);
  g.Write<u32>(desc + offsetof(save::ContentDescriptor, version), g.Call(guest::core::routine::GetBuildTimeNumber));
  g.Write<u32>(desc + offsetof(save::ContentDescriptor, data), manager + offsetof(save::SaveManager, data_buffer));
  g.Write<u32>(desc + offsetof(save::ContentDescriptor, length), save::MainSize(g));
  g.Write<s32>(manager + offsetof(save::SaveManager, owner_index), FindInObjectList(g, directory, object));
  save::HandOver(g, manager, kSaveRequestCode);
}
GUEST_FUNCTION(0x8217B618, QueueSaveRequest);

// ===========================================================================
// Registry listeners: a Class495 listens on kind 1 (the contents), a
// Class437 on kind 0 (the slot headers). Attaching sets the attached byte and
// adds the listener to the world registry, which replays its entries; an
// entry id is the index plus 1 while the index is within the kind's array.
// Both need the world: without it they do nothing and answer 0.

namespace {

constexpr u32 kListenerAttached = 16;

template <s32 Kind>
void AttachListener(Guest& g, u32 listener) {
  const u32 world = g.Read<u32>(guest::core::title::kCurrentSession);
  if (world == 0) return;
  if (g.Read<u8>(listener + kListenerAttached) == 0) g.Write<u8>(listener + kListenerAttached, 1);
  g.Call(guest::script::routine::AddListener, world + kWorldRegistry, Kind, listener);
}

template <u32 Array>
u32 MakeListenerEntryId(Guest& g, u32, s32 index) {
  const u32 world = g.Read<u32>(guest::core::title::kCurrentSession);
  if (world == 0 || index < 0) return 0;
  const u32 data = g.Read<u32>(world + kWorldRegistry + Array);
  return static_cast<u32>(index) < CountOf(g, data) ? static_cast<u32>(index) + 1 : 0;
}

}  // namespace

GUEST_FUNCTION(0x8217B8E8, AttachListener<1>);
GUEST_FUNCTION(0x8217B938, MakeListenerEntryId<offsetof(save::SaveDirectory, contents)>);
GUEST_FUNCTION(0x8217BDE8, AttachListener<0>);
GUEST_FUNCTION(0x8217BE38, MakeListenerEntryId<offsetof(save::SaveDirectory, slot_headers)>);

// The listeners' creators: the 36-byte listener base with the owner, then the
// class's own table.
GUEST_STORING_CREATOR(0x8217B7F8, {.size = 36, .alignment = 4, .constructor = AddressOf(guest::core::routine::ListenerRecordConstruct),
                                   .vtable = guest::script::title::kClass495Vtable});  // Class495::Create
GUEST_STORING_CREATOR(0x8217BCF8, {.size = 36, .alignment = 4, .constructor = AddressOf(guest::core::routine::ListenerRecordConstruct),
                                   .vtable = guest::script::title::kClass437Vtable});  // Class437::Create

}  // namespace corvale::guest::script::elements
