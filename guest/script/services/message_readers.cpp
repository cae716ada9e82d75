// The read-and-apply methods of the key-pair flag, global state and object
// sync messages. Everything read comes from a peer's stream: single bits go
// through TakeBit and the coded fields through the core's stream readers, all
// of which read zeros at and past the stream's capacity, so a short or damaged
// message never reads past its data.
#include "guest/script/services/message_readers.h"
#include "guest/script/services/priority_lists.h"
#include "guest/script/services/session_messages.h"

#include "guest/app/routines.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/script/placement/bit_fields.h"
#include "guest/script/routines.h"
#include "guest/script/services/session_state.h"
#include "guest/script/services/sync.h"

namespace corvale::guest::script {

namespace {

using core::BitStream;

constexpr u32 kModeSerial = 0x1;   // mode bit 0
constexpr u32 kModeApply = 0x2;    // mode bit 1
constexpr u32 kModeRelay = 0x4;    // mode bit 2
constexpr u32 kStateOn = 0x1;      // global state flag word, bit 0
constexpr u32 kStateHeld = 0x80;   // bit 7
constexpr u32 kStateBit0 = 0x800;  // the sender's bit-0 flag as applied
constexpr u32 kWorldStateWord = 6252;
constexpr u32 kLinkRecord = 748;

u32 Mode(const Guest& g) { return g.Read<u32>(guest::core::title::kNetModeWord); }
// Relaying (and replying) is allowed when mode bit 0 is clear or bit 2 set.
bool RelayAllowed(const Guest& g) { return (Mode(g) & kModeSerial) == 0 || (Mode(g) & kModeRelay) != 0; }
u32 StateObject(const Guest& g) { return g.Read<u32>(guest::core::title::kGlobalStateObject); }
u32 StateFlags(const Guest& g, u32 state) { return state != 0 ? g.Read<u32>(state + offsetof(SessionState, flags)) : 0; }
u32 Entry(Guest& g, u32 sender) { return g.Call(guest::app::routine::Lookup, sender); }
bool Truth(u32 value) { return (value & 0xFF) != 0; }

// Whether the global state object answers and the session is not held.
bool Accepting(Guest& g) {
  return Truth(g.Call(guest::script::routine::QueryGlobalStateObject, 0u)) &&
         !Truth(g.Call(guest::script::routine::IsGlobalStateFlagSet));
}

// The message's key pair equals the global state object's (none: never).
bool SameKey(const Guest& g, u32 state, u32 key) {
  return state != 0 && g.Read<u64>(key) == g.Read<u64>(state + offsetof(SessionState, key));
}

u32 ReadU32(Guest& g, u32 stream, u32 at, u32 width) {
  g.Call(guest::core::routine::BitStreamReadU32, Ptr<BitStream>(stream), at, static_cast<s32>(width), u8{1});
  return g.Read<u32>(at);
}

// A message built on the stack is handed to the entry only when one was
// built: the registry asks the message to write itself through its table.
void HandTo(Guest& g, u32 entry, u32 message, u32 flag) {
  if (entry != 0 && message != 0) g.Call(guest::app::routine::PackMessage, entry, kStateChannel, message, flag, 0u);
}

}  // namespace

void KeyPairFlagMessageReadAndApply(Guest& g, u32 message, u32 stream, u32, u32, u32) {
  g.Call(guest::core::routine::ReadBitU32Pair, message + offsetof(KeyPairFlagMessage, first), stream);
  g.Call(guest::core::routine::ReadBitU32Pair, message + offsetof(KeyPairFlagMessage, second), stream);
  const u8 flag = static_cast<u8>(TakeBit(g, stream));
  g.Write<u8>(message + offsetof(KeyPairFlagMessage, flag), flag);
  const u32 state = StateObject(g);
  if ((StateFlags(g, state) & kStateOn) == 0) return;
  PrepareMemberRequest(g, state, message + offsetof(KeyPairFlagMessage, first), 0, 0, flag, 0);
}

void GlobalStateMessageReadAndApply(Guest& g, u32 message, u32 stream, u32, u32, u32 sender) {
  GlobalStateMessage& m = g.At<GlobalStateMessage>(message);
  m.flag = static_cast<u8>(TakeBit(g, stream));
  g.Call(guest::core::routine::ReadBitU32Pair, message + offsetof(GlobalStateMessage, key), stream);
  ReadU32(g, stream, message + offsetof(GlobalStateMessage, query_word), 32);
  g.Call(guest::core::routine::ReadBitU32Pair, message + offsetof(GlobalStateMessage, members), stream);
  g.Call(guest::core::routine::ReadBitU32Pair, message + offsetof(GlobalStateMessage, members) + 8, stream);
  m.member_flag = static_cast<u8>(TakeBit(g, stream));

  // The reply: the sender asks and its state word is not this world's. With
  // no world object there is no word to match, so a request is answered.
  const u32 world = g.Read<u32>(guest::core::title::kCurrentSession);
  const bool same_state = world != 0 && m.query_word == g.Read<u32>(world + kWorldStateWord);
  if (Entry(g, sender) != 0 && RelayAllowed(g) && m.flag != 0 && !same_state) {
    GuestFrame frame(g, sizeof(GlobalStateMessage));
    // This side's state message is the one every reply carries: the global
    // state's key, slot keys and flag, built without asking for a reply.
    HandTo(g, Entry(g, sender), g.Call(guest::script::routine::BuildStateQuery, frame.Locals(), 0u), 0);
    return;
  }
  if (!Accepting(g)) return;
  if (const u32 entry = Entry(g, sender); entry != 0) g.Write<u16>(entry + kEntryPending, 0);

  const u32 state = StateObject(g);
  const u32 key = message + offsetof(GlobalStateMessage, key);
  const u32 slot_keys = message + offsetof(GlobalStateMessage, members);
  u32 mask = 1;
  if (RelayAllowed(g)) {
    if (!SameKey(g, state, key)) return;
    mask |= MemberSlotBit(g.Call(guest::script::routine::FindPackedEntry, state, slot_keys));
    mask |= MemberSlotBit(g.Call(guest::script::routine::FindPackedEntry, state, slot_keys + 8));
  }
  if (const u32 entry = Entry(g, sender); entry != 0) {
    g.Write<u32>(entry + kEntryStatus, g.Read<u32>(entry + kEntryStatus) | mask);
  }
  if ((Mode(g) & kModeApply) != 0 && SameKey(g, state, key)) {
    PrepareMemberRequest(g, state, slot_keys, 0, 0, 1, 0);
    const u32 flags = StateFlags(g, state);
    g.Write<u32>(state + offsetof(SessionState, flags), g.Read<u8>(message + offsetof(GlobalStateMessage, member_flag)) != 0
                                                           ? flags | kStateBit0
                                                           : flags & ~kStateBit0);
  }
  if (Entry(g, sender) == 0 || g.Read<u8>(message + offsetof(GlobalStateMessage, flag)) == 0) return;
  const u32 flags = StateFlags(g, state);
  if ((flags & kStateOn) == 0 && !((Mode(g) & kModeApply) != 0 && (flags & kStateHeld) != 0)) return;
  GuestFrame frame(g, sizeof(GlobalStateMessage));
  HandTo(g, Entry(g, sender), g.Call(guest::script::routine::BuildStateQuery, frame.Locals(), 0u), 1);
}

void ObjectSyncMessageReadAndApply(Guest& g, u32 message, u32 stream, u32, u32, u32 sender) {
  if (!Accepting(g)) return SkipRest(g, stream);
  g.Call(guest::core::routine::BitStreamReadObjectRef, message + offsetof(ObjectSyncMessage, object), Ptr<BitStream>(stream));
  const u32 kind = ReadU32(g, stream, message + offsetof(ObjectSyncMessage, kind), 2);
  const u32 object = core::ResolveHandle(g, g.Read<u32>(message + offsetof(ObjectSyncMessage, object)));
  if (object == 0) return SkipRest(g, stream);

  const Ptr<BitStream> bits(stream);
  const u32 matrix = message + offsetof(ObjectSyncMessage, matrix);
  if (kind == 0) {
    GuestFrame frame(g, 16);
    const u32 angles = frame.Locals();
    placement::ReadFixedTriple(g, bits, matrix + 48, 14, 11, 0);
    placement::ReadFixedTriple(g, bits, angles, 9, 2, 1);
    g.Call(guest::math::routine::MatrixFromThreeAngles, matrix, g.Read<float>(angles), g.Read<float>(angles + 4),
           g.Read<float>(angles + 8));
    if (Truth(g.Call(guest::script::routine::IsObjectActive, object))) {
      g.Call(guest::script::routine::RefreshLinkedObjects, object, matrix, 1u, 1u);
    }
  } else if (kind == 1) {
    ObjectSyncMessage& m = g.At<ObjectSyncMessage>(message);
    g.Call(guest::core::routine::BitStreamReadObjectRef, message + offsetof(ObjectSyncMessage, target), bits);
    ReadU32(g, stream, message + offsetof(ObjectSyncMessage, index), 10);
    g.Call(guest::core::routine::ReadBitS32, message + offsetof(ObjectSyncMessage, parameter), stream);
    m.flag = static_cast<u8>(TakeBit(g, stream));
    const u32 target = core::ResolveHandle(g, m.target);
    if (target != 0 && Truth(g.Call(guest::script::routine::IsObjectActive, object))) {
      SetObjectAttachment(g, object, target, static_cast<s16>(m.index & 0xFFFF), m.parameter, m.flag);
    }
  }
  if (RelayAllowed(g)) PostRegistryMessage(g, object, message, sender);
}

void SetObjectAttachment(Guest& g, u32 object, u32 target, s32 index, u32 parameter, u8 flag) {
  const u32 link = g.Read<u32>(object + kLinkRecord);
  if (link == 0) return;
  const u32 flags = g.Read<u32>(link + 96) & ~0x160u;
  g.Write<u32>(link + 104, target != 0 ? g.At<core::ManagedObject>(target).handle.value() : 0u);
  g.Write<s16>(link + 102, static_cast<s16>(index));
  g.Write<u32>(link + 176, parameter);
  g.Write<u32>(link + 96, flags | 0x20 | (flag != 0 ? 0x40u : 0u));
}

}  // namespace corvale::guest::script
