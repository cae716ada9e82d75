// The registrations, creators and versioned loads of the ops that hold a
// parameter record: Class524, Class420, Class249, Class340, Class538,
// Class372, Class478, Class516, Class514, Class236, Class367, Class253,
// Class506, Class336 and Class466.
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/ops/op_frames.h"
#include "guest/script/ops/ops.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {

namespace {

namespace mem = ::corvale::guest::members;
namespace sr = ::corvale::guest::script::routine;

constexpr u32 kScriptOp = AddressOf(sr::ScriptOpGetType);
constexpr u32 kClass421Vtable = guest::script::title::kElementRefVtable;
constexpr u32 kClass508Vtable = guest::script::title::kClass508Vtable;

// A new op of `size` bytes in the heap with its owner and a clear flag word,
// or 0 when the allocation fails.
u32 NewOp(Guest& g, u32 heap, u32 owner, u32 size) {
  const u32 op = guest::classes::AllocateInHeap(g, heap, size, 4);
  if (op == 0) return 0;
  g.Write<u32>(op + 4, owner);
  g.Write<u32>(op + mem::kFlagsOffset, 0);
  return op;
}

void Tag(Guest& g, u32 op, std::initializer_list<u32> slots) {
  for (const u32 at : slots) g.Write<u32>(op + at, op | mem::kUnsetTag);
}

// The creators that build their object themselves.

u32 Class249Create(Guest& g, u32 heap, u32 owner) {
  const u32 op = NewOp(g, heap, owner, 56);
  if (op == 0) return 0;
  g.Write<u32>(op + 12, 0);
  BuildEmptyOwnedRef(g, op + 16, op, kClass508Vtable, 7);
  Tag(g, op, {36, 40, 44, 48});
  g.Write<u8>(op + 52, 0);
  g.Write<u32>(op, 0x8200E808);
  return op;
}

u32 Class420Create(Guest& g, u32 heap, u32 owner) {
  const u32 op = NewOp(g, heap, owner, 48);
  if (op == 0) return 0;
  Tag(g, op, {12});
  BuildEmptyElementRef(g, op + 16, op, kClass421Vtable);
  g.Write<u32>(op + 40, 0);
  g.Write<u32>(op + 44, op);
  g.Write<u32>(op, 0x8200E780);
  return op;
}

u32 Class340Create(Guest& g, u32 heap, u32 owner) {
  const u32 op = NewOp(g, heap, owner, 40);
  if (op == 0) return 0;
  BuildEmptyElementRef(g, op + 12, op, kClass421Vtable);
  g.Write<u32>(op + 36, 0);
  g.Write<u32>(op, 0x8200E970);
  return op;
}

// The RefRecordC ops: the record at +12, then the class's members.
u32 NewRecordOp(Guest& g, u32 heap, u32 owner, u32 size) {
  const u32 op = NewOp(g, heap, owner, size);
  if (op != 0) BuildEmptyRefRecordC(g, op + 12, op);
  return op;
}

u32 Class372Create(Guest& g, u32 heap, u32 owner) {
  const u32 op = NewRecordOp(g, heap, owner, 60);
  if (op == 0) return 0;
  g.Write<u32>(op + 48, 3);
  Tag(g, op, {52, 56});
  g.Write<u32>(op, 0x8200ECA8);
  return op;
}

u32 Class478Create(Guest& g, u32 heap, u32 owner) {
  const u32 op = NewRecordOp(g, heap, owner, 56);
  if (op == 0) return 0;
  Tag(g, op, {48});
  g.Write<u32>(op + 52, 0);
  g.Write<u32>(op, 0x8200ED20);
  return op;
}

u32 Class236Create(Guest& g, u32 heap, u32 owner) {
  const u32 op = NewRecordOp(g, heap, owner, 52);
  if (op == 0) return 0;
  g.Write<u32>(op + 48, 0);
  g.Write<u32>(op, 0x8200EEB0);
  return op;
}

u32 Class506Create(Guest& g, u32 heap, u32 owner) {
  const u32 op = NewRecordOp(g, heap, owner, 56);
  if (op == 0) return 0;
  g.Write<u32>(op + 48, 0);
  g.Write<u32>(op + 52, 0xFFFFFFFF);
  g.Write<u32>(op, 0x8200F020);
  return op;
}

u32 Class466Create(Guest& g, u32 heap, u32 owner) {
  const u32 op = NewRecordOp(g, heap, owner, 56);
  if (op == 0) return 0;
  g.Write<u32>(op + 48, 0);
  g.Write<u32>(op + 52, op);
  g.Write<u32>(op, 0x8200F128);
  return op;
}

}  // namespace

GUEST_FUNCTION(0x821EEB00, Class249Create);
GUEST_FUNCTION(0x821EE040, Class420Create);
GUEST_FUNCTION(0x821EF438, Class340Create);
GUEST_FUNCTION(0x821F0488, Class372Create);
GUEST_FUNCTION(0x821F1AE8, Class478Create);
GUEST_FUNCTION(0x821F1F80, Class236Create);
GUEST_FUNCTION(0x821F26F8, Class506Create);
GUEST_FUNCTION(0x821F3588, Class466Create);

// The creators that run their class's constructor.
GUEST_CREATOR(0x821EFBA0, {.size = 132, .alignment = 4, .constructor = 0x821B3850});  // Class538
GUEST_CREATOR(0x821F1CD8, {.size = 72, .alignment = 4, .constructor = 0x821B4AE8});   // Class516
GUEST_CREATOR(0x821F1DB0, {.size = 88, .alignment = 4, .constructor = 0x821B5288});   // Class514
GUEST_CREATOR(0x821F2228, {.size = 68, .alignment = 4, .constructor = 0x821B5B30});   // Class367
GUEST_CREATOR(0x821F23E0, {.size = 80, .alignment = 4, .constructor = 0x821B5F08});   // Class253
GUEST_CREATOR(0x821F28F0, {.size = 72, .alignment = 4, .constructor = 0x821B6650});   // Class336

// Getters: registered under the script op with their id, flags, creator
// and texts, cached in their word.
GUEST_TYPE_GETTER(0x821ED298, {.cache = 0x824FE744, .parent = kScriptOp, .id = 524, .creator = 0x821ED1E8,
                               .name = 0x82013188, .sort = 0x82013178});
GUEST_TYPE_GETTER(0x821EE0F0, {.cache = 0x824FE634, .parent = kScriptOp, .id = 420, .creator = 0x821EE040,
                               .name = 0x82013228, .sort = 0x82013208});
GUEST_TYPE_GETTER(0x821EEBB8, {.cache = 0x824FA760, .parent = kScriptOp, .id = 249, .flags = 128, .creator = 0x821EEB00,
                               .name = 0x820132D0, .sort = 0x820132C0});
GUEST_TYPE_GETTER(0x821EF4E0, {.cache = 0x824FE5B8, .parent = kScriptOp, .id = 340, .creator = 0x821EF438,
                               .name = 0x82013380, .sort = 0x82013368});
GUEST_TYPE_GETTER(0x821EFC08, {.cache = 0x824FA70C, .parent = kScriptOp, .id = 538, .creator = 0x821EFBA0,
                               .name = 0x820133C8, .sort = 0x820133BC});
GUEST_TYPE_GETTER(0x821F0558, {.cache = 0x824FE2A8, .parent = kScriptOp, .id = 372, .creator = 0x821F0488,
                               .name = 0x820134FC, .sort = 0x820134EC});
GUEST_TYPE_GETTER(0x821F1BB0, {.cache = 0x824FE810, .parent = kScriptOp, .id = 478, .creator = 0x821F1AE8,
                               .name = 0x8201369C, .sort = 0x8201368C});
GUEST_TYPE_GETTER(0x821F1D40, {.cache = 0x824FA7E0, .parent = kScriptOp, .id = 516, .creator = 0x821F1CD8,
                               .name = 0x820136C0, .sort = 0x820136AC});
GUEST_TYPE_GETTER(0x821F1E18, {.cache = 0x824FA694, .parent = kScriptOp, .id = 514, .creator = 0x821F1DB0,
                               .name = 0x820136E4, .sort = 0x820136D4});
GUEST_TYPE_GETTER(0x821F2040, {.cache = 0x824FE65C, .parent = kScriptOp, .id = 236, .creator = 0x821F1F80,
                               .name = 0x82013704, .sort = 0x820136F8});
GUEST_TYPE_GETTER(0x821F2290, {.cache = 0x824FE264, .parent = kScriptOp, .id = 367, .creator = 0x821F2228,
                               .name = 0x82013724, .sort = 0x82013714});
GUEST_TYPE_GETTER(0x821F2448, {.cache = 0x824FDA2C, .parent = kScriptOp, .id = 253, .creator = 0x821F23E0,
                               .name = 0x82013740, .sort = 0x82013734});
GUEST_TYPE_GETTER(0x821F27C0, {.cache = 0x824FE728, .parent = kScriptOp, .id = 506, .creator = 0x821F26F8,
                               .name = 0x82013764, .sort = 0x82013750});
GUEST_TYPE_GETTER(0x821F2958, {.cache = 0x824FA7C8, .parent = kScriptOp, .id = 336, .creator = 0x821F28F0,
                               .name = 0x8201378C, .sort = 0x82013778});
GUEST_TYPE_GETTER(0x821F3648, {.cache = 0x824FA81C, .parent = kScriptOp, .id = 466, .creator = 0x821F3588,
                               .name = 0x82013880, .sort = 0x82013864});

// ---------------------------------------------------------------------------
// Versioned loads (op, stream handle, heap) -> 1 loaded, 0 skipped. The
// parameter record at +12 (+20 for Class253) loads through the record
// member's load with the version from which the chunk stores it whole.

namespace {

void RecordMember(Guest& g, mem::VersionedLoad& load, u32 op, u32 at, u32 first_own_version) {
  g.Call(sr::LoadRefRecordMember, op + at, load.reader(), first_own_version);
}

}  // namespace

// Versions 1 to 3: the OwnedRef (older chunks hold its object and word), the
// two arrays, the first two list holders and from version 2 the third.
u32 Class538Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(3, 1), heap);
  if (load.accepted()) {
    g.Call(sr::LoadSlotObject, op + 12, load.reader(), 3u);
    load.PointerArray(32);
    load.PointerArray(40);
    load.SubObject(48);
    load.SubObject(76);
    if (load.version() >= 2) load.SubObject(104);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821EFC78, Class538Load);

u32 Class372Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(3, 2), heap);
  if (load.accepted()) {
    RecordMember(g, load, op, 12, 3);
    load.U32(48);
    load.OwnedRef(52);
    load.MemberChunk(56);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821F05C8, Class372Load);

u32 Class478Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(3, 2), heap);
  if (load.accepted()) {
    RecordMember(g, load, op, 12, 3);
    load.MemberChunk(48);
    load.U32(52);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821F1C20, Class478Load);

// Whatever count the stream held, the array ends with four entries.
u32 Class514Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(2, 1), heap);
  if (load.accepted()) {
    RecordMember(g, load, op, 12, 2);
    load.SubObject(48);
    load.PointerArray(72);
    load.OwnedRef(80);
    load.Bool(84);
    g.Call(guest::core::routine::ResizeOwnedPtrArray, op + 72, 4u);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821F1E88, Class514Load);

// Version 1 held the target as an object reference: it is read into a
// scratch word in the heap, and the target becomes the named object keyed
// like the referenced one, searched from the heap's scope and its parents.
// Without a scratch word the reference cannot be read: the target is left
// empty and the rest of the chunk (the reference is its last member) is
// passed over.
void Class236LoadTargetOfVersionOne(Guest& g, mem::VersionedLoad& load, u32 op, u32 stream, u32 heap) {
  const u32 arena = g.Read<u32>(heap + mem::kHeapArenaOffset);
  const u32 scratch = g.CallVirtual<u32>(arena, mem::kArenaAllocSlot, 4u, 0u, 0u, 0xFFFFFFFFu);
  if (scratch == 0) {
    g.Write<u32>(op + 48, 0);
    g.Call(guest::core::routine::StreamHandleSeek, stream, g.Read<u32>(load.reader() + 4));
    return;
  }
  g.Write<u32>(scratch, 0);
  g.Call(guest::core::routine::ReadObjectInOwnerHeap, scratch, load.reader());
  u32 handle = 0;
  if (const u32 object = mem::LiveHandleTarget(g, g.Read<u32>(scratch))) {
    const u32 named = g.Call(guest::core::routine::FindRecordObject, g.Read<u32>(heap + 44),
                             g.Call(guest::render::routine::ClassD7E6D82AGetType), object + 48, u8{1});
    if (named != 0) handle = g.Read<u32>(named + mem::kObjectHandleOffset);
  }
  g.Write<u32>(op + 48, handle);
  g.Call(guest::core::routine::FreeToOwningHeap, scratch);
}

u32 Class236Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(2, 1), heap);
  if (load.accepted()) {
    RecordMember(g, load, op, 12, 2);
    if (load.version() >= 2) {
      load.ObjectRecord(48);
    } else {
      Class236LoadTargetOfVersionOne(g, load, op, stream, heap);
    }
  }
  return load.Close();
}
GUEST_FUNCTION(0x821F20B0, Class236Load);

// Version 1 holds a word before the OwnedRef, read and dropped.
u32 Class367Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(2, 1), heap);
  if (load.accepted()) {
    RecordMember(g, load, op, 12, 2);
    if (load.version() == 1) load.SkipU32();
    load.SubObject(48);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821F2300, Class367Load);

u32 Class253Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(7, 6), heap);
  if (load.accepted()) {
    load.U32(12);
    load.U32(16);
    RecordMember(g, load, op, 20, 7);
    g.Call(sr::ReadObjectRefAndU32, load.reader(), op + 56);
    load.OwnedRef(64);
    load.MemberChunk(72);
    load.OwnedRef(68);
    load.U32(76);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821F25A8, Class253Load);

u32 Class506Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(2, 1), heap);
  if (load.accepted()) {
    RecordMember(g, load, op, 12, 2);
    load.U32(48);
    load.U32(52);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821F2830, Class506Load);

u32 Class336Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(2, 1), heap);
  if (load.accepted()) {
    RecordMember(g, load, op, 12, 2);
    load.MemberChunk(48);
    load.SubObject(52);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821F29C8, Class336Load);

u32 Class466Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(2, 1), heap);
  if (load.accepted()) {
    RecordMember(g, load, op, 12, 2);
    // The list opens its own chunk on the stream, as every other list load does.
    g.Call(sr::LoadVersionedObjectList, op + 48, stream);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821F36B8, Class466Load);

}  // namespace corvale::guest::script::ops
