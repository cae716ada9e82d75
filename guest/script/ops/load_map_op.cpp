// The load-map op: a map and an entry named by literal keys or by indices
// into the world object's key tables, handed with two integer arguments to
// the session code as a map request; it marks the active map as being left.
#include "guest/script/ops/ops.h"

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {

namespace {

namespace mem = ::corvale::guest::members;
using mem::Kind;

// The world object's key tables and keys that the op reads.
struct MapWorld {
  u8 pad0[1340];
  be<u32> entry_keys;  // counted array of 8-byte keys, or 0
  u8 pad1344[24];
  be<u32> map_keys;    // counted array of 8-byte keys, or 0
  be<u32> loaded_key[2];
  u8 pad1380[4876];
  be<u32> pending_map_key[2];
  be<u32> pending_entry_key[2];
};
GUEST_OFFSET(MapWorld, entry_keys, 1340);
GUEST_OFFSET(MapWorld, map_keys, 1368);
GUEST_OFFSET(MapWorld, loaded_key, 1372);
GUEST_OFFSET(MapWorld, pending_map_key, 6256);
GUEST_OFFSET(MapWorld, pending_entry_key, 6264);

// The active map object: its key, and the flag word whose bit 1 says the
// map is being left.
struct ActiveMap {
  u8 pad0[48];
  be<u32> key[2];
  u8 pad56[304];
  be<u32> flags;
};
GUEST_OFFSET(ActiveMap, key, 48);
GUEST_OFFSET(ActiveMap, flags, 360);
inline constexpr u32 kLeavingMap = 0x2;

constexpr u32 kCountMask = 0x3FFFFFFF;
constexpr u32 kCurrentVersion = 8;

enum Kind178 : u32 { kLoad = 0, kLoadIfNew = 1, kReenter = 2, kMarkOnly = 3, kRescan = 4 };

// Key {0, 0} where the table is 0 or the index lies outside it.
bool ResolveKey(Guest& g, u32 op, bool by_index, u32 index_slot, u32 literal, u32 table_field, u32 out) {
  const u32 world = g.Read<u32>(guest::core::title::kCurrentSession);
  if (!by_index || world == 0) {
    g.Write<u64>(out, g.Read<u64>(op + literal));
    return true;
  }
  const s32 index = IntegerOf(g, g.Read<u32>(op + index_slot), ToInt(g.Read<float>(guest::core::title::kFloatZero)));
  if (index < 0) return false;
  const u32 table = g.Read<u32>(world + table_field);
  const u32 count = table == 0 ? 0 : (g.Read<u32>(table - 4) & kCountMask);
  if (static_cast<u32>(index) >= count) return false;
  g.Write<u64>(out, g.Read<u64>(table + 8 * static_cast<u32>(index)));
  return true;
}

void Mark(Guest& g, u32 active) {
  if (active == 0) return;
  auto& map = g.At(Ptr<ActiveMap>(active));
  map.flags = map.flags | kLeavingMap;
}

}  // namespace

bool LoadMapOpResolveMapKey(Guest& g, u32 op, u32 out) {
  const auto& o = g.At(Ptr<LoadMapOpRecord>(op));
  return ResolveKey(g, op, o.map_by_index != 0, offsetof(LoadMapOpRecord, map_index),
                    offsetof(LoadMapOpRecord, map_key), offsetof(MapWorld, map_keys), out);
}

bool LoadMapOpResolveEntryKey(Guest& g, u32 op, u32 out) {
  const auto& o = g.At(Ptr<LoadMapOpRecord>(op));
  return ResolveKey(g, op, o.entry_by_index != 0, offsetof(LoadMapOpRecord, entry_index),
                    offsetof(LoadMapOpRecord, entry_key), offsetof(MapWorld, entry_keys), out);
}

// The request itself is the session's identity reset: both keys become the
// pending keys, the arguments go to their globals and a fresh odd token is
// stored.
float LoadMapOpExecute(Guest& g, u32 op) {
  const float c0 = g.Read<float>(guest::core::title::kFloatZero);
  const float c1 = g.Read<float>(guest::core::title::kFloatOne);
  if ((g.Call(guest::script::routine::CheckStateGate) & 0xFF) == 0) return c0;
  const u32 world = g.Read<u32>(guest::core::title::kCurrentSession);
  const u32 active = g.Read<u32>(guest::core::title::kGlobalStateObject);
  GuestFrame frame(g, 16);
  const u32 map_key = frame.Locals(), entry_key = map_key + 8;
  g.Write<u64>(map_key, 0);
  g.Write<u64>(entry_key, 0);
  const u32 kind = g.At(Ptr<LoadMapOpRecord>(op)).kind;
  if (kind <= kLoadIfNew && !LoadMapOpResolveMapKey(g, op, map_key)) return c0;
  if (kind != kMarkOnly && !LoadMapOpResolveEntryKey(g, op, entry_key)) return c0;
  const auto& o = g.At(Ptr<LoadMapOpRecord>(op));
  const s32 a = IntegerOf(g, o.argument_a, -1);
  const s32 b = IntegerOf(g, o.argument_b, -1);
  const u64 pending = world == 0 ? 0 : g.Read<u64>(world + offsetof(MapWorld, pending_map_key));
  const bool same = g.Read<u64>(map_key) == pending;
  // Every kind that files a request or reads the loaded key needs the world
  // object: without one nothing is requested or marked.
  const auto request = [&](u32 key) {
    g.Call(guest::script::routine::ResetSessionIdentity, world, key, entry_key, static_cast<u32>(a), static_cast<u32>(b));
  };
  switch (kind) {
    case kLoad:
      if (world == 0) return c0;
      if (same) return c1;
      request(map_key);
      Mark(g, active);
      return c1;
    case kLoadIfNew:
      if (world == 0) return c0;
      if (!same) request(map_key);
      return c1;
    case kReenter:
      if (active == 0 || world == 0) return c0;
      if (o.entry_by_index != 0 && !Owns(o.entry_index)) {
        g.Write<u64>(entry_key, g.Read<u64>(world + offsetof(MapWorld, pending_entry_key)));
      }
      request(active + offsetof(ActiveMap, key));
      Mark(g, active);
      return c1;
    case kMarkOnly: Mark(g, active); return c1;
    case kRescan:
      if (world == 0) return c0;
      g.Call(guest::script::routine::SetSessionIdentity, world, world + offsetof(MapWorld, loaded_key), entry_key, 0u, 0u);
      Mark(g, active);
      return c1;
    default: return c1;
  }
}
GUEST_FUNCTION(0x82183918, LoadMapOpExecute);

// Versions 6 to 8; version 6 and 7 chunks carry no argument A (a constant
// node of C0 takes its place) and version 6 none for B.
u32 LoadMapOpLoadVersioned(Guest& g, u32 op, u32 handle, u32 heap) {
  Chunk chunk(g, handle, kCurrentVersion);
  if (!chunk.Takes(6, 8, [&] { return g.Call(guest::script::routine::ScriptOpLoadBase, op, handle, heap); })) {
    return chunk.Refuse();
  }
  const u32 version = chunk.version();
  chunk.Bool(op + offsetof(LoadMapOpRecord, map_by_index));
  g.Call(guest::script::routine::LoadVersionedMemberChunk, op + offsetof(LoadMapOpRecord, map_index), chunk.reader());
  g.Call(guest::core::routine::ChunkReaderReadU32PairForward, op + offsetof(LoadMapOpRecord, map_key), chunk.reader());
  chunk.Bool(op + offsetof(LoadMapOpRecord, entry_by_index));
  g.Call(guest::script::routine::LoadVersionedMemberChunk, op + offsetof(LoadMapOpRecord, entry_index), chunk.reader());
  g.Call(guest::core::routine::ChunkReaderReadU32PairForward, op + offsetof(LoadMapOpRecord, entry_key), chunk.reader());
  chunk.Raw(op + offsetof(LoadMapOpRecord, kind));
  if (version == 8) {
    g.Call(guest::script::routine::LoadVersionedMemberChunk, op + offsetof(LoadMapOpRecord, argument_a), chunk.reader());
  } else {
    const u32 node = g.Call(guest::script::routine::Class114Create, heap, op);
    if (node != 0) g.Call(guest::core::routine::OwnedPtrSet, op + offsetof(LoadMapOpRecord, argument_a), node);
  }
  if (version >= 7) {
    g.Call(guest::script::routine::LoadVersionedMemberChunk, op + offsetof(LoadMapOpRecord, argument_b), chunk.reader());
  }
  return chunk.Accept();
}

// Copy, destruction and the sized pass, over the member table.
namespace {
constexpr mem::Member Word(u32 at) { return {at, Kind::kU32}; }
constexpr mem::Member Byte(u32 at) { return {at, Kind::kU8}; }
constexpr mem::Member Pair(u32 at) { return {at, Kind::kKeyPair}; }
constexpr mem::Member Slot(u32 at) { return {at, Kind::kElementSlot}; }
}  // namespace

GUEST_MEMBER_TABLE(kLoadMapOpTable, {.size = sizeof(LoadMapOpRecord), .vtable = 0x8200AFB0,
                                     .members = {{Word(12), Byte(16), Slot(20), Pair(24), Byte(32), Slot(36), Pair(40),
                                                  Slot(48), Slot(52)}}});
GUEST_MEMBER_ASSIGN(0x82183BB8, kLoadMapOpTable, {.flags = true});
GUEST_MEMBER_CREATOR(0x821AD3F0, kLoadMapOpTable);
GUEST_MEMBER_VISIT(0x821AD508, kLoadMapOpTable, {});

namespace {
constexpr mem::DestructorRow kLoadMapOpDestructor{};
constexpr mem::SizedRow kLoadMapOpSized{.version = kCurrentVersion,
                                        .base = AddressOf(guest::script::routine::ScriptOpLoadSizedBase),
                                        .steps = {{{20, mem::Sized::kMember},
                                                   {36, mem::Sized::kMember},
                                                   {48, mem::Sized::kMember},
                                                   {52, mem::Sized::kMember}}}};
static_assert(mem::StepsNameMembers(kLoadMapOpTable, kLoadMapOpSized));
}  // namespace

u32 LoadMapOpDeletingDestructor(Guest& g, u32 op, u32 flags) {
  mem::DestroyMembers<kLoadMapOpTable, kLoadMapOpDestructor>(g, op);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, op);
  return op;
}

void LoadMapOpLoadSized(Guest& g, u32 op, u32 handle) { mem::SizedPass<kLoadMapOpTable, kLoadMapOpSized>(g, op, handle); }

}  // namespace corvale::guest::script::ops
