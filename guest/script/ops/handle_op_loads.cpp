// The versioned loads of the ops that hold handles to world objects beside
// their elements (Class115, Class362, Class338) and of the element-reference
// op Class340.
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/ops/op_frames.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {

namespace {

namespace mem = ::corvale::guest::members;

constexpr u32 kClass115Slots = 4;

}  // namespace

// Version 2 only: the handle's object, the array, the owned reference; the
// array then ends with exactly four entries (extra ones deleted, missing
// ones null).
u32 Class115Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(2, 2), heap);
  if (load.accepted()) {
    load.ObjectRecord(12);
    load.PointerArray(16);
    load.OwnedRef(24);
    g.Call(guest::core::routine::ResizeOwnedPtrArray, op + 16, kClass115Slots);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821ACF38, Class115Load);

// Versions 2 to 5: +20 from version 3; in the archive +44 (version 5 on)
// precedes +48 (version 4 on).
u32 Class362Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(5, 2), heap);
  if (load.accepted()) {
    const u32 version = load.version();
    load.U32(12);
    load.ObjectRecord(16);
    if (version >= 3) load.ObjectRecord(20);
    g.Call(guest::core::routine::ChunkReaderReadU32PairForward, op + 24, load.reader());
    load.OwnedRef(32);
    load.PointerArray(36);
    if (version >= 5) load.MemberChunk(44);
    if (version >= 4) load.MemberChunk(48);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821AFF68, Class362Load);

namespace {

constexpr u32 kHeapArena = 40, kArenaAllocate = 4;

// Version 5's obsolete member and the object record after it, read and
// dropped: the member goes into a 4-byte cell of the heap's arena and is
// released with it. Without a cell the rest of the chunk (which holds
// nothing after the member and its record) is passed over: false.
bool DropObsoleteMember(Guest& g, u32 op, u32 reader, u32 heap) {
  const u32 arena = g.Read<u32>(heap + kHeapArena);
  const u32 cell = g.CallVirtual<u32>(arena, kArenaAllocate, 4u, 0u, 0u, 0xFFFFFFFFu);
  if (cell == 0) return false;
  g.Write<u32>(cell, op | mem::kUnsetTag);
  g.Call(guest::script::routine::LoadVersionedMemberChunk, cell, reader);
  g.Call(guest::core::routine::OwnedPtrReset, cell);
  g.Call(guest::core::routine::FreeToOwningHeap, cell);
  g.Call(guest::core::routine::ReadObjectFromHeap, reader, heap);
  return true;
}

}  // namespace

// Versions 1 to 6: the name and the flag from version 1; +60 to +84 from
// version 2; +88 from version 4; +92 and then +52 from version 3.
u32 Class338Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(6, 1), heap);
  if (!load.accepted()) return load.Close();
  const u32 version = load.version();
  const u32 reader = load.reader();
  g.Call(guest::core::routine::ObjectNameReadFromChunk, op + 12, reader);
  load.Bool(56);
  if (version >= 2) {
    load.U32(60);
    load.ObjectRecord(64);
    load.ObjectRecord(68);
    g.Call(guest::core::routine::ChunkReaderReadU32PairForward, op + 72, reader);
    load.OwnedRef(80);
    load.MemberChunk(84);
  }
  if (version >= 4) load.MemberChunk(88);
  if (version >= 3) {
    load.MemberChunk(92);
    load.OwnedRef(52);
  }
  if (version == 5 && !DropObsoleteMember(g, op, reader, heap)) {
    g.Call(guest::core::routine::StreamHandleSeek, stream, g.Read<u32>(reader + 4));
  }
  return load.Close();
}
GUEST_FUNCTION(0x821B0BC8, Class338Load);

// Versions 1 and 2: the parameter record loads itself with the heap that
// holds it; the word +36 from version 2.
u32 Class340Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(2, 1), heap);
  if (load.accepted()) {
    load.SubObject(12);
    if (load.version() >= 2) load.U32(36);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821B1990, Class340Load);

}  // namespace corvale::guest::script::ops
