// The typed registry: the current session in table slot 0 and its peers by
// id and key, the message-type table, start-up and shutdown, the network
// mode and flags.
#include "guest/app/net/net.h"
#include "guest/core/memory.h"
#include "guest/core/text.h"
#include "guest/objects/objects.h"
#include "guest/platform/platform_calls.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"

namespace corvale::guest::app::net {

namespace {

void ClearStatus(Guest& g) {
  if (g.Read<u32>(guest::app::title::kStatus) != 0) g.Write<u32>(guest::app::title::kStatus, 0);
}

// The installed session when its id is the current one, else 0.
u32 MatchingSession(Guest& g) {
  const u32 id = g.Read<u32>(guest::core::title::kCurrentSessionId);
  const u32 table = g.Read<u32>(guest::core::title::kRegistryTable);
  // Id 0 stands for no session and is rejected before the comparison, so a session whose id is
  // still 0 never matches.
  if (id == 0 || table == 0 || g.At(Ptr<NetSession>(table)).id != id) return 0;
  return table;
}

}  // namespace

// The whole key is compared in 4-byte words, unused bytes included, so both keys must have been
// cleared before they were filled, as ReceiveDatagram does with the sender's.
u32 PeerKeysEqual(Guest& g, u32 a, u32 b) {
  for (u32 i = 0; i < kPeerKeyBytes; i += 4) {
    if (g.Read<u32>(a + i) != g.Read<u32>(b + i)) return 0;
  }
  return 1;
}
GUEST_FUNCTION(0x82264C68, PeerKeysEqual);

// This gives the stored id and not an address. It can be 0, or name a session that is no longer
// installed; LookupInTable tells.
void RegistryInstance(Guest& g, u32 result) { g.Write<u32>(result, g.Read<u32>(guest::core::title::kCurrentSessionId)); }
GUEST_FUNCTION(0x82264D40, RegistryInstance);

// Only the installed session's own id matches here. Peer ids are resolved by Lookup.
u32 LookupInTable(Guest& g, u32 id) {
  const u32 table = g.Read<u32>(guest::core::title::kRegistryTable);
  if (id == 0 || table == 0 || g.At(Ptr<NetSession>(table)).id != id) return 0;
  return table;
}
GUEST_FUNCTION(0x82265020, LookupInTable);

u32 Lookup(Guest& g, u32 id) {
  if (id == 0) return 0;
  // The table array has one slot: a table byte other than 0 would index past
  // it into the mode and status words, so such ids find nothing.
  if (((id >> 8) & 0xFF) != 0) return 0;
  const u32 table = g.Read<u32>(guest::core::title::kRegistryTable);
  if (table == 0) return 0;
  const NetSession& session = g.At(Ptr<NetSession>(table));
  // The low byte picks the slot: 0x12350003 passes the table byte test with 0 and gives index 3.
  const s32 index = static_cast<s32>(id & 0xFF);
  if (index >= session.capacity) return 0;
  const u32 entry = g.Read<u32>(session.peers + 4 * static_cast<u32>(index));
  // The slot number alone is not enough, because a slot is used again after its peer is removed.
  // Comparing the full id, with its random upper half, keeps an old id from reaching the new peer.
  if (entry == 0 || g.At(Ptr<NetPeer>(entry)).id != id) return 0;
  return entry;
}
GUEST_FUNCTION(0x82265050, Lookup);

// (holder, ...): slot 1 of the object the holder points at, with the other
// argument registers as the caller left them.
void InvokeHeldSlot1(PPCContext& ctx, u8* base) {
  // This works on the raw registers because the number of arguments is not known here. Only r3
  // changes, from the holder to the object, and ctr takes the target; the callee finds the rest as
  // passed. Both the holder and its object must exist, as neither is checked.
  Guest g(ctx, base);
  const u32 object = g.Read<u32>(ctx.r3.u32);
  ctx.r3.u64 = object;
  const u32 target = g.Read<u32>(g.Read<u32>(object) + 4);
  ctx.ctr.u64 = target;
  CallAddress(ctx, base, target);
}
GUEST_FUNCTION(0x822650B8, InvokeHeldSlot1);

// Counts slots, occupied or not.
s32 RegistryCount(Guest& g, u32 table) { return g.At(Ptr<NetSession>(table)).capacity; }
GUEST_FUNCTION(0x822650D0, RegistryCount);

void GetByIndex(Guest& g, u32 result, u32 table, s32 index) {
  const NetSession& session = g.At(Ptr<NetSession>(table));
  // An index out of range and an empty slot both give 0, so a caller that walks up to
  // RegistryCount has to skip zeros.
  u32 id = 0;
  if (index >= 0 && index < session.capacity) {
    const u32 entry = g.Read<u32>(session.peers + 4 * static_cast<u32>(index));
    if (entry != 0) id = g.At(Ptr<NetPeer>(entry)).id;
  }
  g.Write<u32>(result, id);
}
GUEST_FUNCTION(0x822650D8, GetByIndex);

void FindIdByKey(Guest& g, u32 result, u32 table, u32 key) {
  const NetSession& session = g.At(Ptr<NetSession>(table));
  const s32 capacity = session.capacity;
  const u32 peers = session.peers;
  u32 id = 0;
  for (s32 i = 0; i < capacity; ++i) {
    const u32 entry = g.Read<u32>(peers + 4 * static_cast<u32>(i));
    if (entry == 0) continue;
    // The key lies 8 bytes into the peer and the id 4 bytes in. The peer's state is not looked at,
    // so a closed peer that still has its slot is found too.
    if (g.Call(guest::app::routine::PeerKeysEqual, entry + 8, key) != 0) {
      id = g.Read<u32>(entry + 4);
      break;
    }
  }
  g.Write<u32>(result, id);
}
GUEST_FUNCTION(0x82265118, FindIdByKey);

// A shared constant body: -1 in all 64 bits.
void MakeInvalidId(PPCContext& ctx, u8*) { ctx.r3.u64 = ~u64{0}; }
GUEST_FUNCTION(0x82265DB0, MakeInvalidId);

u32 DefineTypeSlot(Guest& g, u32 code, u32 flags, u32 name, u32 factory) {
  // The array has 64 records: a larger code would write past it.
  if ((code & 0xFF) >= kMessageTypeCount) return 0;
  // The table is cleared by the first definition, so types can be defined during static
  // initialisation without a set-up call. The flag keeps later definitions from wiping earlier
  // ones.
  if (g.Read<u8>(guest::app::title::kTypesZeroed) == 0) {
    std::memset(g.Host(guest::app::title::kTypeArray), 0, kMessageTypeCount * sizeof(MessageTypeRecord));
    g.Write<u32>(guest::app::title::kTypeArrayPointer, guest::app::title::kTypeArray);
    g.Write<u8>(guest::app::title::kTypesZeroed, 1);
  }
  // Records are 12 bytes apart, so code 3 lies at offset 36. ReadMessageItem finds them with the
  // same step.
  const u32 record = g.Read<u32>(guest::app::title::kTypeArrayPointer) + 12 * (code & 0xFF);
  MessageTypeRecord& r = g.At(Ptr<MessageTypeRecord>(record));
  // A cleared record has code 0, so defining code 0 stores nothing, and ReadMessageItem takes a
  // record with code 0 as undefined and skips the payload.
  if (r.code != static_cast<u8>(code)) {  // the first definition wins
    r.name = name;
    r.code = static_cast<u8>(code);
    r.factory = factory;
    r.flags = static_cast<u8>(flags);
  }
  return record;
}
GUEST_FUNCTION(0x822666A0, DefineTypeSlot);

namespace {

// One row per message type, used as a template argument, so each row yields its own getter. The
// cache is the address of a guest word that keeps the record's address once the type is defined.
struct MessageTypeRow {
  u32 code;
  u32 name;
  u32 factory;
  u32 cache;
};

template <const MessageTypeRow& Row>
u32 GetMessageType(Guest& g) {
  // The first call defines the type and later calls return the stored address. A result of 0 would
  // not count as cached, and the definition would be tried again.
  if (const u32 cached = g.Read<u32>(Row.cache)) return cached;
  const u32 record = g.Call(guest::app::routine::DefineTypeSlot, Row.code, 0u, Row.name, Row.factory);
  g.Write<u32>(Row.cache, record);
  return record;
}

// The message class's slot 0: forwards to the getter.
template <u32 Getter>
u32 MessageTypeThunk(Guest& g, u32) {
  // The message argument is ignored, since the type belongs to the class. PackMessage reads the
  // first byte at the returned address as the item's type.
  return g.CallAt<u32>(Getter);
}

// The codes travel in the 6-bit type field of each item, so both ends must use the same numbers,
// and a new type needs a code below 64 that is not taken.
constexpr MessageTypeRow kWelcomeRow{1, guest::app::title::kWelcomeTypeName, AddressOf(guest::app::routine::CreateWelcomeMessage), guest::app::title::kWelcomeType};
constexpr MessageTypeRow kUserDataRow{3, guest::app::title::kUserDataTypeName, AddressOf(guest::app::routine::CreateUserDataMessage), guest::app::title::kUserDataType};
constexpr MessageTypeRow kStateRow{4, guest::app::title::kStateTypeName, AddressOf(guest::app::routine::CreateStateMessage), guest::app::title::kStateType};

}  // namespace

GUEST_FUNCTION(0x82266E30, GetMessageType<kWelcomeRow>);
GUEST_FUNCTION(0x822673F0, GetMessageType<kUserDataRow>);
GUEST_FUNCTION(0x82266C88, GetMessageType<kStateRow>);
GUEST_FUNCTION(0x82267698, MessageTypeThunk<AddressOf(guest::app::routine::GetWelcomeMessageType)>);
GUEST_FUNCTION(0x82267A60, MessageTypeThunk<AddressOf(guest::app::routine::GetUserDataMessageType)>);
GUEST_FUNCTION(0x82267448, MessageTypeThunk<AddressOf(guest::app::routine::GetStateMessageType)>);

u32 GetRegistryPool(Guest& g) {
  const u8 built = g.Read<u8>(guest::app::title::kPoolBuilt);
  if ((built & 1) == 0) {
    // The flag is set before construction, so a request made while the pool is being built gets
    // its address and does not start a second build. The byte's other bits are kept.
    g.Write<u8>(guest::app::title::kPoolBuilt, built | 1);
    // The configuration has to be in place before the first request, because the size is worked
    // out once and never again. If the word at +16 is 0x800, the pool gets 2 * (0x800 + 0x9800) =
    // 0x14000 bytes.
    const u32 config = g.Read<u32>(guest::core::title::kLiveNetConfig);
    const u32 size = 2 * (g.Read<u32>(config + 16) + 0x9800);
    g.Call(guest::objects::routine::MemoryPoolConstruct, guest::app::title::kPool, guest::app::title::kPoolName, size, 0u);
    // Registration sits inside the first-use branch, so the exit routine is registered once and
    // only if the pool was built.
    g.Call(guest::console::routine::AtExit, AddressOf(guest::app::routine::PoolDestructor));
  }
  return guest::app::title::kPool;
}
GUEST_FUNCTION(0x82265ED8, GetRegistryPool);

// The pool's exit routine: the pool is destroyed as every memory pool is at
// exit (its class table set back, its arena reset, its heap unlinked and its
// memory returned); it is static, so nothing frees its record.
void DestroyRegistryPool(Guest& g) {
  g.Call(guest::objects::routine::MemoryPoolDeletingDestructor, guest::app::title::kPool, 0u);
}
GUEST_FUNCTION(0x823B3940, DestroyRegistryPool);

u32 RegistryInit(Guest& g) {
  ClearStatus(g);
  // The returned address is not needed: the call is made so that the pool exists before the first
  // peer asks for memory.
  g.Call(guest::app::routine::GetRegistryPool);
  return 1;
}
GUEST_FUNCTION(0x82266810, RegistryInit);

void DestroyNetSession(Guest& g, u32 session) {
  if (session == 0) return;
  // NetSessionDestroy releases what the session holds and clears the registry table, so the block
  // is freed only after nothing in the table points at it.
  g.Call(guest::app::routine::NetSessionDestroy, session);
  g.Call(guest::core::routine::FreeToOwningHeap, session);
}
GUEST_FUNCTION(0x82267450, DestroyNetSession);

void RegistryShutdown(Guest& g) {
  const u32 session = MatchingSession(g);
  // When no session matches the current id, neither the session nor the id is touched.
  if (session == 0) return;
  g.Call(guest::app::routine::DestroyNetSession, session);
  // The id is cleared after the session is destroyed, so RegistryInstance still gives it while the
  // peers are being sent their leave records.
  g.Write<u32>(guest::core::title::kCurrentSessionId, 0);
}
GUEST_FUNCTION(0x82267A68, RegistryShutdown);

void SetNetworkMode(Guest& g, u32 mode) {
  // The shutdown comes first, so the old session says its goodbyes under the old mode. Setting the
  // mode that is already in force ends the session as well.
  g.Call(guest::app::routine::RegistryShutdown);
  g.Write<u32>(guest::core::title::kNetworkMode, mode);
}
GUEST_FUNCTION(0x82267B10, SetNetworkMode);

// Clears the current id even when no session matched it.
void EndNetworkSession(Guest& g, u32 result) {
  g.Call(guest::app::routine::RegistryShutdown);
  g.Write<u32>(guest::core::title::kCurrentSessionId, 0);
  g.Write<u32>(result, 0);
}
GUEST_FUNCTION(0x82267BA8, EndNetworkSession);

void UpdateNetwork(Guest& g, s32 elapsed) {
  const u32 table = g.Read<u32>(guest::core::title::kRegistryTable);
  // Only the mode and the table are tested; an installed session is updated even if the current id
  // no longer matches it.
  if (g.Read<u32>(guest::core::title::kNetworkMode) == 0 || table == 0) return;
  g.Call(guest::app::routine::NetSessionUpdate, table, elapsed);
}
GUEST_FUNCTION(0x82267F60, UpdateNetwork);

// Starting raises flag A and lowers flag B, while SetNetworkFlagB raises B without touching A. B
// therefore has to be set after the start, which would otherwise clear it.
void StartNetworkFlags(Guest& g) {
  ClearStatus(g);
  g.Write<u8>(guest::app::title::kFlagB, 0);
  g.Write<u8>(guest::app::title::kFlagA, 1);
}
GUEST_FUNCTION(0x82265E00, StartNetworkFlags);

void StopNetworkFlags(Guest& g) {
  ClearStatus(g);
  g.Write<u8>(guest::app::title::kFlagB, 0);
  g.Write<u8>(guest::app::title::kFlagA, 0);
}
GUEST_FUNCTION(0x82265E38, StopNetworkFlags);

void SetNetworkFlagB(Guest& g) {
  ClearStatus(g);
  g.Write<u8>(guest::app::title::kFlagB, 1);
}
GUEST_FUNCTION(0x82265E80, SetNetworkFlagB);

u32 GetNetworkFlagA(Guest& g) { return g.Read<u8>(guest::app::title::kFlagA); }
GUEST_FUNCTION(0x82265DD0, GetNetworkFlagA);

u32 IsNetworkFlagAClear(Guest& g) { return g.Read<u8>(guest::app::title::kFlagA) == 0 ? 1 : 0; }
GUEST_FUNCTION(0x82265DB8, IsNetworkFlagAClear);

u32 GetNetworkFlagB(Guest& g) { return g.Read<u8>(guest::app::title::kFlagB); }
GUEST_FUNCTION(0x82265E70, GetNetworkFlagB);

// The unnamed argument is ignored, so the result is the same as that of CopyDefaultLaunchTextTo.
void CopyDefaultLaunchText(Guest& g, u32, u32 destination, s32 limit) {
  g.Call(guest::core::routine::StrCopyBounded, destination, guest::core::title::kEmptyText, limit);
}
GUEST_FUNCTION(0x82265DE0, CopyDefaultLaunchText);

void CopyDefaultLaunchTextTo(Guest& g, u32 destination, s32 limit) {
  g.Call(guest::core::routine::StrCopyBounded, destination, guest::core::title::kEmptyText, limit);
}
GUEST_FUNCTION(0x82265DF0, CopyDefaultLaunchTextTo);

// The static initialisation of the layer's globals: the intervals from the
// time base T (32-bit arithmetic, division toward zero), the eight
// {0xFFFFFFFF, 0} records and the message types of this layer.
void InitNetworkGlobals(Guest& g) {
  // The time base must already be stored when this runs, as the intervals are not worked out again
  // here. With T = 50,000,000 ticks a second they are 25,000,000 (half a second), 3,333,333 (a
  // fifteenth), 20,000,000 (0.4 seconds) and 500,000,000 (ten seconds).
  const s32 t = g.Read<s32>(guest::core::title::kTimebaseFrequency);
  // The product is formed unsigned so that it wraps at 32 bits, where signed overflow would be
  // undefined in C++. Times ten, a T above 214,748,364 no longer fits a positive result.
  auto times = [](s32 value, s32 factor) { return static_cast<s32>(static_cast<u32>(value) * static_cast<u32>(factor)); };
  g.Write<s32>(guest::app::title::kPingInterval, t / 2);
  g.Write<s32>(guest::app::title::kAckInterval, times(t, 2) / 30);
  g.Write<s32>(guest::app::title::kResendInterval, times(t, 4) / 10);
  g.Write<s32>(guest::app::title::kSilenceTimeout, times(t, 10));
  for (u32 i = 0; i < 8; ++i) {
    g.Write<u32>(guest::app::title::kUnusedRecords + 8 * i, 0xFFFFFFFF);
    g.Write<u32>(guest::app::title::kUnusedRecords + 8 * i + 4, 0);
  }
  // Calling each getter once defines its type before any datagram is read. ReadMessageItem only
  // looks in the table and never calls a getter, so a type missing from this list would be skipped
  // on receipt until something else had asked for it.
  for (const u32 getter : {AddressOf(guest::app::routine::GetWelcomeMessageType), AddressOf(guest::app::routine::GetUserDataMessageType),
                           AddressOf(guest::app::routine::GetStateMessageType)}) {
    g.CallAt(getter);
  }
}

}  // namespace corvale::guest::app::net
