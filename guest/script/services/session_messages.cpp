// The session messages of the typed registry: the key table, the state
// request and report, the keyed, slot and entry flags, the named message's
// factory and the state query. A handler that declines a message moves the
// stream's cursor to its end, so that the registry goes on with the next one.
#include <cstring>
#include <initializer_list>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/script/services/session_messages.h"
#include "guest/script/services/session_state.h"
#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {

namespace {

u32 State(Guest& g) { return g.Read<u32>(guest::core::title::kGlobalStateObject); }
SessionState& At(Guest& g, u32 state) { return g.At(Ptr<SessionState>(state)); }
bool StateHolds(Guest& g) { return (g.Call(guest::script::routine::QueryGlobalStateObject, 0u) & 0xFF) != 0; }

u32 RawBit(Guest& g, u32 stream) { return core::ReadRawBit(g, Ptr<core::BitStream>(stream)); }
void ReadPair(Guest& g, u32 stream, u32 at) { g.Call(guest::core::routine::ReadBitU32Pair, at, stream); }
void ReadWord(Guest& g, u32 stream, u32 at, s32 width) { g.Call(guest::core::routine::BitStreamReadU32, stream, at, width, u8{1}); }

// The sender's registry entry, or 0.
u32 Entry(Guest& g, u32 id) { return g.Call(guest::app::routine::Lookup, id); }

void ClearPending(Guest& g, u32 id) {
  const u32 entry = Entry(g, id);
  if (entry != 0) g.Write<u16>(entry + kEntryPending, 0);
}


bool SamePair(Guest& g, u32 a, u32 b) { return g.Read<u64>(a) == g.Read<u64>(b); }

}  // namespace

void SkipRest(Guest& g, u32 stream) {
  core::BitStream& s = g.At(Ptr<core::BitStream>(stream));
  s.cursor = static_cast<s32>(static_cast<u32>(s.capacity) * 8);
}

void PostMessageEvent(Guest& g, u32 listener, u32 slot, u32 code, u32 stream, u32 sender, u8 bit24, u8 bit25) {
  GuestFrame frame(g, sizeof(MessageEvent));
  const u32 at = frame.Locals();
  MessageEvent& e = g.At(Ptr<MessageEvent>(at));
  std::memset(&e, 0, sizeof e);
  e.code = code;
  e.stream = stream;
  e.minus_one = -1;
  e.sender = Entry(g, sender) != 0 ? static_cast<s32>(sender & 0xFF) : -1;
  e.bit24 = bit24;
  e.bit25 = bit25;
  g.CallVirtual(listener, slot, at);
}

// ===========================================================================
// Receives.

void KeyTableMessageReceive(Guest& g, u32 message, u32 stream, u32, u32, u32 sender) {
  ReadPair(g, stream, message + 4);
  ReadWord(g, stream, message + 12, 32);
  ReadPair(g, stream, message + 16);
  ReadPair(g, stream, message + 24);
  ReadPair(g, stream, message + 32);
  const u32 value = g.Read<u32>(message + 12);
  g.Call(guest::script::routine::SetSessionIdentity, g.Read<u32>(guest::core::title::kCurrentSession), message + 4, message + 16,
         message + 24, value);
  if (StateHolds(g) && (g.Call(guest::script::routine::IsGlobalStateFlagSet) & 0xFF) == 0) {
    SessionState& s = At(g, State(g));
    if (s.query_word != value) s.flags = s.flags | 0x2;
  }
  ClearPending(g, sender);
}

void StateRequestMessageReceive(Guest& g, u32, u32, u32, u32, u32 sender) {
  if ((g.Call(guest::script::routine::IsGlobalStateFlagSetB) & 0xFF) != 0) return;
  const u32 entry = Entry(g, sender);
  if (entry == 0 || !StateHolds(g) || At(g, State(g)).query_word == 0) return;
  GuestFrame frame(g, sizeof(StateQueryMessage));
  const u32 flag = (g.Read<u8>(guest::script::title::kNetModeByte) & 0x2) != 0 ? 1 : 0;
  const u32 query = g.Call(guest::script::routine::BuildStateQuery, frame.Locals(), flag);
  g.Call(guest::app::routine::PackMessage, entry, kStateChannel, query, 0u, 0u);
}

void KeyedFlagMessageReceive(Guest& g, u32 message, u32 stream, u32, u32, u32 sender) {
  ReadPair(g, stream, message + 8);
  const u32 state = State(g);
  if (!StateHolds(g) || !SamePair(g, message + 8, state + offsetof(SessionState, key))) {
    SkipRest(g, stream);
    return;
  }
  const u8 bit = static_cast<u8>(RawBit(g, stream));
  g.Write<u8>(message + 4, bit);
  if (state != 0) PostMessageEvent(g, state, kListenerSlot, kEventKeyedFlag, stream, sender, bit, 1);
}

void SlotFlagMessageReceive(Guest& g, u32 message, u32 stream, u32, u32, u32 sender, u32 slot_entries) {
  if (!StateHolds(g)) {
    SkipRest(g, stream);
    return;
  }
  ReadWord(g, stream, message + 4, 4);
  const u8 bit = static_cast<u8>(RawBit(g, stream));
  const s32 index = g.Read<s32>(message + 4);
  // Only slots 0..7 have a listener; another index posts nothing.
  if (index < 0 || index >= static_cast<s32>(kSlotEntries) || slot_entries == 0) return;
  PostMessageEvent(g, slot_entries + kSlotEntrySize * static_cast<u32>(index), kSlotListenerSlot, kEventSlotFlag, stream, sender, 0, bit);
}

void EntryFlagMessageReceive(Guest& g, u32 message, u32 stream, u32, u32, u32 sender) {
  if (!StateHolds(g)) {
    SkipRest(g, stream);
    return;
  }
  ReadPair(g, stream, message + 8);
  const u32 entry = g.Call(guest::script::routine::FindListEntryByKey, State(g), message + 8);
  if (entry == 0 || (g.Read<u32>(entry + 100) & 1) == 0) {
    SkipRest(g, stream);
    return;
  }
  const u8 bit = static_cast<u8>(RawBit(g, stream));
  g.Write<u8>(message + 4, bit);
  PostMessageEvent(g, entry, kListenerSlot, kEventKeyedFlag, stream, sender, bit, 1);
}

// ===========================================================================
// The state report's write.

void StateReportMessageWrite(Guest& g, u32 message, u32 stream, u32, u32, u32 receiver) {
  const u32 word = g.Read<u32>(message + 4);
  g.Call(guest::core::routine::BitStreamPutBit, stream, static_cast<u8>(word & 1));
  if (word != 1) return;
  g.Call(guest::core::routine::WriteBitU32Pair, message + 8, stream);
  g.Call(guest::core::routine::BitStreamWriteObjectRef, message + 24, stream);
  g.Call(guest::core::routine::BitStreamWriteObjectRef, message + 16, stream);
  g.Call(guest::core::routine::BitStreamPutBit, stream, g.Read<u8>(message + 20));
  g.Call(guest::core::routine::BitStreamPutBit, stream, g.Read<u8>(message + 21));
  g.Call(guest::core::routine::BitStreamWriteFloat, stream, g.Read<float>(message + 28), u8{1});
  if (g.Read<u8>(message + 20) != 0) ClearPending(g, receiver);
}

// ===========================================================================
// The state query.

void CollectMemberKeys(Guest& g, u32 state, u32 out) {
  for (u32 k = 0; k < 2; ++k) {
    const u32 member = At(g, state).members[k];
    g.Write<u64>(out + 8 * k, member != 0 ? g.Read<u64>(member + kMemberKey) : 0);
  }
}

u32 BuildStateQuery(Guest& g, u32 out, u32 flag) {
  StateQueryMessage& m = g.At(Ptr<StateQueryMessage>(out));
  m.vtable = guest::script::title::kStateQueryVtable;
  m.flag = static_cast<u8>(flag);
  std::memset(reinterpret_cast<u8*>(&m) + offsetof(StateQueryMessage, query_word), 0, 36 - 8);
  m.member_flag = 0;
  if (StateHolds(g)) {
    const u32 state = State(g);
    const SessionState& s = At(g, state);
    m.query_word = s.query_word.value();
    m.key[0] = s.key[0].value();
    m.key[1] = s.key[1].value();
    const u32 on = s.flags & 1;
    if (on != 0) CollectMemberKeys(g, state, out + offsetof(StateQueryMessage, members));
    g.At(Ptr<StateQueryMessage>(out)).member_flag = static_cast<u8>(on);
  }
  return out;
}
GUEST_FUNCTION(0x821A1FE8, BuildStateQuery);

// ===========================================================================
// Records placed by byte counter.

u32 PlaceCountedRecord(Guest& g, u32 block, u32 size) {
  // A null block places nothing: its counter is no block's.
  if (block == 0) return 0;
  const u32 before = g.Read<u32>(block + kPlacementCounter);
  const u64 used = u64{before} + size;
  // The record sits at block + the grown counter: it must end by the counter
  // word. A refused record leaves the counter as it was.
  if (used + size > kPlacementCounter) {
    GUEST_LOG_ONCE(kWarning, "corvale: a record of {} bytes does not fit its block ({} bytes in use)", size, before);
    return 0;
  }
  g.Write<u32>(block + kPlacementCounter, static_cast<u32>(used));
  return block + static_cast<u32>(used);
}

// The factories of the typed registry's message codes 5, 12, 13, 25, 26, 27
// and 29: each places its record in the reader's arena (the block's +1200
// counter) with its class table and its first fields.
u32 NamedMessageCreate(Guest& g, u32 arena) {
  const u32 m = PlaceCountedRecord(g, arena, sizeof(NamedMessage));
  if (m == 0) return 0;
  NamedMessage& n = g.At(Ptr<NamedMessage>(m));
  n.vtable = guest::script::title::kNamedMessageVtable;
  core::ObjectName& name = *reinterpret_cast<core::ObjectName*>(n.name);
  name.text[0] = 0;
  name.length = 0;
  name.key = 0;
  n.flag = 0;
  n.word48 = 0;
  n.word52 = 0;
  n.word60 = 0;
  return m;
}
GUEST_FUNCTION(0x821A25A0, NamedMessageCreate);

namespace {

// Places a record and stores its vtable and zero words at the given offsets.
template <u32 Size>
u32 PlaceZeroed(Guest& g, u32 block, u32 vtable, std::initializer_list<u32> words, std::initializer_list<u32> bytes) {
  const u32 r = PlaceCountedRecord(g, block, Size);
  if (r == 0) return 0;
  g.Write<u32>(r, vtable);
  for (const u32 at : words) g.Write<u32>(r + at, 0);
  for (const u32 at : bytes) g.Write<u8>(r + at, 0);
  return r;
}

}  // namespace

u32 PlaceRecordA(Guest& g, u32 block) {
  const u32 r = PlaceZeroed<32>(g, block, guest::script::title::kPlacedRecordAVtable, {8, 12, 16, 24}, {20, 21});
  if (r == 0) return 0;
  g.Write<u32>(r + 4, 1);
  g.Write<float>(r + 28, g.Read<float>(guest::core::title::kFloatZero));
  return r;
}
GUEST_FUNCTION(0x8219C830, PlaceRecordA);

// The word +12 is left as it was.
u32 PlaceRecordB(Guest& g, u32 block) {
  return PlaceZeroed<40>(g, block, guest::script::title::kPlacedRecordBVtable, {4, 8, 16, 20, 24, 28, 32, 36}, {});
}
GUEST_FUNCTION(0x8219C898, PlaceRecordB);

u32 PlaceRecordC(Guest& g, u32 block) {
  return PlaceZeroed<40>(g, block, guest::script::title::kPlacedRecordCVtable, {8, 12, 16, 20, 24, 28, 32}, {4, 36});
}
GUEST_FUNCTION(0x8219C8F8, PlaceRecordC);

u32 PlaceRecordD(Guest& g, u32 block) {
  return PlaceZeroed<24>(g, block, guest::script::title::kPlacedRecordDVtable, {4, 8, 12, 16}, {20});
}
GUEST_FUNCTION(0x8219C958, PlaceRecordD);

// Arena records of 96 bytes (their room starts at +96: eleven fit). The
// element record helpers give two record constructors of the codes 25 and
// 26 that they own, the arena records A and B, in that order.
u32 CreateArenaRecordA(Guest& g, u32 arena) {
  return PlaceZeroed<96>(g, arena, guest::script::title::kArenaRecordAVtable, {8, 80, 88}, {});
}
GUEST_FUNCTION(0x821A17A0, CreateArenaRecordA);

namespace {

// The arena record B's starting fields: no handles, no slot, not enabled
// after, no matrix.
AttachMessage& StartArenaRecordB(Guest& g, u32 record) {
  AttachMessage& m = g.At(Ptr<AttachMessage>(record));
  m.vtable = guest::script::title::kArenaRecordBVtable;
  m.entity = 0;
  m.byte8 = 0;
  m.parent = 0;
  m.slot = -1;
  m.enable_after = 0;
  m.no_matrix = 1;
  return m;
}

}  // namespace

u32 CreateArenaRecordB(Guest& g, u32 arena) {
  const u32 r = PlaceCountedRecord(g, arena, sizeof(AttachMessage));
  if (r == 0) return 0;
  StartArenaRecordB(g, r);
  return r;
}
GUEST_FUNCTION(0x821A18F0, CreateArenaRecordB);

// The receiver attaches with the message's matrix where the sender's attach
// hands its matrix argument to the node, so that argument is the block at
// +32; an attach without one leaves +19 at 1, and the receiver takes the
// identity in its place.
u32 BuildAttachMessage(Guest& g, u32 out, u32 entity_handle, u32 parent_handle, s32 slot, u8 enable_after, u32 matrix) {
  AttachMessage& m = StartArenaRecordB(g, out);
  m.entity = entity_handle;
  m.parent = parent_handle;
  m.slot = static_cast<s16>(slot);
  m.enable_after = enable_after;
  if (matrix != 0) {
    std::memcpy(m.matrix, g.Host(matrix), sizeof(m.matrix));
    m.no_matrix = 0;
  }
  return out;
}

}  // namespace corvale::guest::script
