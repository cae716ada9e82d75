// The archive forms of the target-set ops: Class343's part (which Class345
// and Class346 load through), Class346's own forms over it, and Class310's.
// Their other methods live with the op-like classes.
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/ops/op_frames.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {

namespace {

namespace mem = ::corvale::guest::members;
namespace sr = ::corvale::guest::script::routine;
using guest::script::SizedBlock;

constexpr u32 kSlotLoadSized = 4;

// Class343.
constexpr u32 kW12 = 12, kSlot = 16, kW60 = 60, kW64 = 64, kW68 = 68, kRecord = 72, kHandles = 96;
constexpr u32 kList = 100;  // Class346
// Class310.
constexpr u32 k310W12 = 12, k310W16 = 16, k310Record = 20, k310List = 44, k310Handles = 52, k310W56 = 56,
              k310Element = 60;

constexpr mem::LoadFrame Single(u32 version, u32 base) {
  return {.version = version, .first = version, .last = version, .base = base, .base_takes_heap = true};
}

}  // namespace

// ---------------------------------------------------------------------------
// Class343 and Class346

void Class343LoadSized(Guest& g, u32 op, u32 stream) {
  SizedBlock block(g, stream, 2);
  g.Call(sr::ScriptOpLoadSizedBase, op, stream);
  g.CallVirtual(op + kSlot, kSlotLoadSized, stream);
  for (const u32 at : {kW12, kW60, kW64, kW68}) block.Trace(g.Read<u32>(op + at));
  g.CallVirtual(op + kRecord, kSlotLoadSized, stream);
  g.Call(sr::HandleArrayVisit, op + kHandles, block.reader());
}
GUEST_FUNCTION(0x82210A30, Class343LoadSized);

// Version 2 only: the slot, the four words, the record, the handle array.
u32 Class343Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(2, 2), heap);
  if (load.accepted()) {
    load.SubObject(kSlot);
    for (const u32 at : {kW12, kW60, kW64, kW68}) load.U32(at);
    load.SubObject(kRecord);
    g.Call(guest::effects::routine::ReadRawArrayB, op + kHandles, load.reader());
  }
  return load.Close();
}
GUEST_FUNCTION(0x82210AF0, Class343Load);

void Class346LoadSized(Guest& g, u32 op, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(routine::Class343LoadSized, op, stream);
  g.Call(sr::LoadSizedObjectList, op + kList, block.reader());
}
GUEST_FUNCTION(0x82211168, Class346LoadSized);

// Version 1 over a Class343 part of version 2: a refused inner chunk skips
// the outer one.
u32 Class346Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, Single(1, AddressOf(routine::Class343Load)), heap);
  if (load.accepted()) g.Call(sr::LoadVersionedObjectList, Ptr<ObjectList>(op + kList), stream);
  return load.Close();
}
GUEST_FUNCTION(0x822111C8, Class346Load);

// ---------------------------------------------------------------------------
// Class310

void Class310LoadSized(Guest& g, u32 op, u32 stream) {
  SizedBlock block(g, stream, 6);
  g.Call(sr::ScriptOpLoadSizedBase, op, stream);
  block.Trace(g.Read<u32>(op + k310W12));
  block.Trace(g.Read<u32>(op + k310W16));
  g.CallVirtual(op + k310Record, kSlotLoadSized, stream);
  g.Call(sr::LoadSizedObjectList, op + k310List, block.reader());
  g.Call(sr::HandleArrayVisit, op + k310Handles, block.reader());
  block.Trace(g.Read<u32>(op + k310W56));
  g.Call(sr::LoadSizedPolymorphicMember, op + k310Element, block.reader());
}
GUEST_FUNCTION(0x82210E38, Class310LoadSized);

// Versions 4 to 6: the word +56 from version 5, the owned element from
// version 6.
u32 Class310Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(6, 4), heap);
  if (load.accepted()) {
    load.U32(k310W12);
    load.U32(k310W16);
    load.SubObject(k310Record);
    g.Call(sr::LoadVersionedObjectList, Ptr<ObjectList>(op + k310List), stream);
    g.Call(guest::effects::routine::ReadRawArrayB, op + k310Handles, load.reader());
    if (load.version() >= 5) load.U32(k310W56);
    if (load.version() >= 6) load.MemberChunk(k310Element);
  }
  return load.Close();
}
GUEST_FUNCTION(0x82210EF0, Class310Load);

}  // namespace corvale::guest::script::ops
