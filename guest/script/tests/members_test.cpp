// A class declared by its member table and rows, beside a twin written by
// hand from the same layout: both are created, loaded from one archive
// image, copied across heaps, cloned, passed over in sized form, visited and
// destroyed, and must leave the same results.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/core/testing/heap_world.h"
#include "guest/kit/classes.h"
#include "guest/kit/member_describe.h"
#include "guest/kit/members.h"
#include "guest/script/model/model.h"
#include "guest/script/model/ref_records.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

using members::Kind;
using members::Sized;

// Builds one class twice, from a member table whose rows produce its routines and from guest
// functions written by hand, then drives both through the same vtable slots and compares what they
// leave behind. Objects are compared as text made by Shape, and behaviour as a list of events that
// the tag, leaf, base and callback routines append to a shared State. The fixture points the
// global at its State, makes two heaps and installs the vtables before a test runs. Further tables
// without a twin cover embedded reference records, handle pairs, members handled in orders of
// their own and the self reports of a visit; they are checked against events and words given in
// full.
constexpr u32 kProbeVtable = 0x82007000;
constexpr u32 kTwinVtable = 0x82007100;
constexpr u32 kLeafVtable = 0x82007200;
constexpr u32 kTagVtable = 0x82007300;
constexpr u32 kProbeText = 0x82007400;

// Test routines the rows name.
constexpr u32 kProbeCast = 0x823FE100;
// These addresses have to equal the ones in the GUEST_FUNCTION lines further down, since the rows
// and the twin reach the routines by address and not by name.
constexpr u32 kTwinCast = 0x823FE104;
constexpr u32 kBaseLoad = 0x823FE108;
constexpr u32 kBaseSized = 0x823FE10C;
constexpr u32 kTagConstruct = 0x823FE110;
constexpr u32 kTagAssign = 0x823FE114;
constexpr u32 kTagDestroy = 0x823FE118;

// Offsets of the test layout.
constexpr u32 kKind = 12, kByte = 16, kHalf = 18, kValue = 20, kKey = 24, kElement = 32, kReference = 36,
              kList = 40, kArray = 48, kHandle = 56, kTag = 60, kSpare = 68, kSelector = 72, kSize = 80;

// What the test routines saw, in order.
struct State {
  // Tests compare this list whole or by position, so the order in which routines append is part of
  // what is checked.
  std::vector<std::string> events;
  // What BaseLoad answers. The load test sets it to 0 for one chunk to have the base part refuse
  // it.
  u32 base_load_result = 1;
  std::map<u32, std::string> names;  // object -> name in events
  // An object without a given name appears as its address in eight hexadecimal digits: 0x4242
  // reads 00004242 unless a test calls it root.
  std::string Name(u32 object) const {
    const auto it = names.find(object);
    return it != names.end() ? it->second : fmt::format("{:08X}", object);
  }
};
// The guest routines are free functions and cannot see the fixture, so they reach its State
// through this pointer. SetUp sets it and TearDown clears it; Note follows it without a check and
// may run only in between.
State* state = nullptr;
void Note(std::string event) { state->events.push_back(std::move(event)); }

// ---------------------------------------------------------------------------
// The class in rows.

GUEST_MEMBER_TABLE(kProbeTable, {.size = kSize, .vtable = kProbeVtable, .members = {{
    {.offset = kKind, .kind = Kind::kU32, .init = 5},
    {.offset = kByte, .kind = Kind::kU8, .init = 1},
    {kHalf, Kind::kU16},
    {kValue, Kind::kF32},
    {kKey, Kind::kKeyPair},
    {kElement, Kind::kElementSlot},
    {kReference, Kind::kReferenceSlot},
    {kList, Kind::kObjectList},
    {kArray, Kind::kOwnedPtrArray},
    {kHandle, Kind::kHandle},
    {.offset = kTag, .kind = Kind::kRecord, .width = 8,
     .record = {.construct = kTagConstruct, .assign = kTagAssign, .destroy = kTagDestroy}},
    {kSpare, Kind::kU32},
    {.offset = kSelector, .kind = Kind::kRecord, .width = 8, .record = kObjectSelectorRecord},
}}});

// The rows refer to one another by literal address: the clone names the creator and the
// assignment, the copy-from names the assignment, and the deleting destructor names the
// destructor. Moving one means changing those users too, and the vtable in SetUp where it is
// listed.
GUEST_MEMBER_CREATOR(0x823FE000, kProbeTable);
GUEST_MEMBER_ASSIGN(0x823FE010, kProbeTable, {.flags = true});
GUEST_MEMBER_COPY_FROM(0x823FE020, {.cast = kProbeCast, .assign = 0x823FE010});
GUEST_MEMBER_CLONE(0x823FE030, {.creator = 0x823FE000, .assign = 0x823FE010});
GUEST_MEMBER_DESTRUCTOR(0x823FE040, kProbeTable, {});
GUEST_DELETING_DESTRUCTOR(0x823FE050, {.destructor = 0x823FE040, .free = AddressOf(guest::objects::routine::ObjectFree)});
// The steps run in the order listed, not by offset. The kind word at +12 is traced after the
// handle at +56, and TwinSized makes its calls in the same order.
GUEST_MEMBER_SIZED_PASS(0x823FE060, kProbeTable,
                        {.version = 3, .base = kBaseSized, .steps = {{{kElement, Sized::kMember},
                                                                      {kReference, Sized::kDirect},
                                                                      {kList, Sized::kList},
                                                                      {kArray, Sized::kArray},
                                                                      {kHandle, Sized::kHandleTarget},
                                                                      {kKind, Sized::kTrace},
                                                                      {kTag, Sized::kRecord}}}});
// Without an order of its own the row walks the members as the table lists them, which is the
// order TwinVisit spells out.
GUEST_MEMBER_VISIT(0x823FE070, kProbeTable, {});
GUEST_FIXED_TEXT_DESCRIBER(0x823FE090, kProbeText);

// The versioned load is written by hand over the load frame.
u32 ProbeLoad(Guest& g, u32 object, u32 stream, u32 heap) {
  // Versions 1 and 2 are taken, provided the base load agrees. A refused chunk skips the field
  // reads but still goes through Close, which gives the routine's answer.
  members::VersionedLoad load(g, object, stream, {.version = 2, .first = 1, .last = 2, .base = kBaseLoad}, heap);
  if (load.accepted()) {
    // The reads have to follow the order in which the chunk was written. That is not quite the
    // table's order: the spare word comes before the tag, and the tag reads a chunk of its own.
    load.U32(kKind);
    load.U8(kByte);
    load.U16(kHalf);
    load.F32(kValue);
    load.KeyPair(kKey);
    load.U32(kSpare);
    load.SubObject(kTag);
    // Version 1 holds one more word that no member takes; the load test writes 0xDEAD there.
    if (load.version() == 1) load.SkipU32();
  }
  return load.Close();
}
GUEST_FUNCTION(0x823FE080, ProbeLoad);

// ---------------------------------------------------------------------------
// The twin, by hand.

u32 TwinCreate(Guest& g, u32 heap, u32 owner) {
  // The memory comes from the arena named at +40 of the heap, through a virtual call. An answer of
  // 0 is handed straight back, before anything is written through it.
  const u32 object =
      g.CallVirtual<u32>(g.Read<u32>(heap + 40), core::kArenaSlotAlloc, kSize, u32{4}, 0u, 0u);
  if (object == 0) return 0;
  // Clearing starts at +4. The vtable word is stored last, when the members have their first
  // values.
  for (u32 b = 4; b < kSize; b += 4) g.Write<u32>(object + b, 0);
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object + kKind, 5);
  g.Write<u8>(object + kByte, 1);
  // An empty slot holds its object's own address with bit 0 set: an object at 0x40001000 would
  // hold 0x40001001. Bit 0 also marks a borrowed element, so one test of that bit tells owned
  // words from the rest.
  g.Write<u32>(object + kElement, object | 1);
  g.Write<u32>(object + kReference, object | 1);
  // The second word of the list and of the array names the object that owns them. A copy must keep
  // its own address here, which Shape reports as owner self.
  g.Write<u32>(object + kList + 4, object);
  g.Write<u32>(object + kArray + 4, object);
  g.CallAt(kTagConstruct, object + kTag);
  g.Write<u32>(object, kTwinVtable);
  return object;
}
GUEST_FUNCTION(0x823FE200, TwinCreate);

// Copies in table order. Plain members move as raw bits, the float included, while the owning
// members go through routines that clone what they hold. The owner word at +4 is not copied, so
// the destination keeps the one it was created with.
u32 TwinAssign(Guest& g, u32 object, u32 source) {
  // Only bits 0 and 1 come from the source; the others stay as they were. A destination of 0x8 and
  // a source of 0x7 give 0x8 | 0x3 = 0xB.
  g.Write<u32>(object + 8, (g.Read<u32>(object + 8) & ~3u) | (g.Read<u32>(source + 8) & 3u));
  g.Write<u32>(object + kKind, g.Read<u32>(source + kKind));
  g.Write<u8>(object + kByte, g.Read<u8>(source + kByte));
  g.Write<u16>(object + kHalf, g.Read<u16>(source + kHalf));
  g.Write<u32>(object + kValue, g.Read<u32>(source + kValue));
  g.Write<u32>(object + kKey, g.Read<u32>(source + kKey));
  g.Write<u32>(object + kKey + 4, g.Read<u32>(source + kKey + 4));
  g.Call(guest::objects::routine::OwnedPtrAssign, object + kElement, source + kElement);
  g.Call(guest::objects::routine::OwnedPtrAssign, object + kReference, source + kReference);
  g.CallAt(AddressOf(guest::script::routine::AssignObjectList), object + kList, source + kList);
  g.Call(guest::core::routine::CloneOwnedPtrArray, object + kArray, source + kArray);
  g.Write<u32>(object + kHandle, g.Read<u32>(source + kHandle));
  g.CallAt(kTagAssign, object + kTag, source + kTag);
  g.Write<u32>(object + kSpare, g.Read<u32>(source + kSpare));
  g.Write<u32>(object + kSelector, g.Read<u32>(source + kSelector));
  g.Write<u32>(object + kSelector + 4, g.Read<u32>(source + kSelector + 4));
  return object;
}
GUEST_FUNCTION(0x823FE210, TwinAssign);

// The cast answers 0 for a source of another class, and then nothing is copied. The destination is
// returned in both cases.
u32 TwinCopyFrom(Guest& g, u32 object, u32 source) {
  if (const u32 cast = g.CallAt<u32>(kTwinCast, source)) g.CallAt(0x823FE210, object, cast);
  return object;
}
GUEST_FUNCTION(0x823FE220, TwinCopyFrom);

// The copy gets the owner passed in, not the owner of the original, because the creator stores it
// and the assignment leaves that word alone. A failed creation skips the assignment and answers 0.
u32 TwinClone(Guest& g, u32 object, u32 heap, u32 owner) {
  const u32 copy = g.CallAt<u32>(0x823FE200, heap, owner);
  if (copy != 0) g.CallAt(0x823FE210, copy, object);
  return copy;
}
GUEST_FUNCTION(0x823FE230, TwinClone);

// Members are released in the reverse of table order: tag, array, list, reference, element. The
// root vtable written at the end is what the tests look for in a destroyed object whose block is
// still there.
void TwinDestroy(Guest& g, u32 object) {
  g.Write<u32>(object, kTwinVtable);
  g.CallAt(kTagDestroy, object + kTag);
  g.Call(guest::core::routine::DeleteOwnedPtrArray, object + kArray);
  g.Call(guest::script::routine::DeleteObjectList, object + kList);
  g.Call(guest::core::routine::OwnedPtrReset, object + kReference);
  g.Call(guest::core::routine::OwnedPtrReset, object + kElement);
  g.Write<u32>(object, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x823FE240, TwinDestroy);

// Bit 0 of the flags decides whether the block is freed as well. The address is returned either
// way, so after a call with that bit set it is no longer a live object.
u32 TwinDeletingDestructor(Guest& g, u32 object, u32 flags) {
  TwinDestroy(g, object);
  if (flags & 1) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}
GUEST_FUNCTION(0x823FE250, TwinDeletingDestructor);

void TwinSized(Guest& g, u32 object, u32 stream) {
  // The reader is placed in guest stack memory because the reader routines take it by guest
  // address. The frame must stay open until the reader has been ended.
  GuestFrame frame(g, sizeof(core::ChunkReader));
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, 3u);
  // The base step is given the stream itself, while the member steps below work through this
  // class's reader.
  g.CallAt(kBaseSized, object, stream);
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + kElement, reader);
  // A word with bit 0 set is empty or borrowed, and neither is passed on: the routine gets 0 in
  // its place. A plain pointer goes through unchanged.
  const u32 reference = g.Read<u32>(object + kReference);
  g.Call(guest::core::routine::LoadPolymorphicObject, reader, (reference & 1) ? 0u : reference);
  g.Call(guest::script::routine::LoadSizedObjectList, object + kList, reader);
  g.Call(guest::core::routine::LoadPolymorphicArray, object + kArray, reader);
  g.Call(guest::core::routine::SerializeHandleTarget, object + kHandle, reader);
  g.Call(guest::script::routine::EmptyHook, reader, g.Read<u32>(object + kKind));
  // Entry 4 of a record's vtable is its sized routine. Like the base step it takes the stream, not
  // the reader.
  g.CallVirtual(object + kTag, 4, stream);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x823FE260, TwinSized);

// Decides between reporting and entering. A target that the cast recognises, and whose word at +56
// shares one of the top 12 bits with the mask, is reported and not entered; others are entered
// with the object as their parent. For a mask of 0x00300000 a category of 0x00100000 is reported,
// while 0x00400000 is entered.
void TwinVisitTarget(Guest& g, u32 object, u32 target, u32 mask, u32 callback, u32 user, u32 extra) {
  if (g.Call(guest::core::routine::SharedBaseDynamicCast, target) != 0 &&
      (g.Read<u32>(target + 56) & mask & 0xFFF00000) != 0) {
    // With no callback a matching target is passed over in silence. It must still not be entered,
    // so the return stands outside the test.
    if (callback != 0) g.CallAt(callback, object, target, user);
    return;
  }
  g.CallVirtual(target, core::kSlotVisitMembers, mask, object, callback, user, extra);
}

// The edge from the parent to the object is reported before any member is looked at, so a parent
// appears in the events ahead of its children.
void TwinVisit(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  if (callback != 0) g.CallAt(callback, parent, object, user);
  for (const u32 slot : {kElement, kReference}) {
    const u32 target = g.Read<u32>(object + slot);
    // Zero, empty and borrowed words are passed over. The leaf that Fill lends to the reference
    // slot therefore does not appear in the visit events.
    if (target != 0 && (target & 1) == 0) TwinVisitTarget(g, object, target, mask, callback, user, extra);
  }
  // The next element is asked of the current one after its visit, so a visit must leave the
  // element and its link intact.
  for (u32 e = g.Read<u32>(object + kList); e != 0; e = g.CallVirtual<u32>(e, kSlotGetNext)) {
    TwinVisitTarget(g, object, e, mask, callback, user, extra);
  }
  const u32 data = g.Read<u32>(object + kArray);
  // The count stands in the word before the data, in its low 30 bits. A null pointer means an
  // empty array and must be caught first, or the count would be read from below address 0.
  const u32 n = data ? g.Read<u32>(data - 4) & 0x3FFFFFFF : 0;
  for (u32 i = 0; i < n; ++i) {
    const u32 target = g.Read<u32>(data + 4 * i);
    if (target != 0 && (target & 1) == 0) TwinVisitTarget(g, object, target, mask, callback, user, extra);
  }
  // A handle that no longer names a live object resolves to 0 and is passed over.
  if (const u32 target = core::ResolveHandle(g, g.Read<u32>(object + kHandle))) {
    TwinVisitTarget(g, object, target, mask, callback, user, extra);
  }
  // The tag is part of the object itself, so its address needs neither a null test nor a test of
  // bit 0.
  TwinVisitTarget(g, object, object + kTag, mask, callback, user, extra);
  // The handle of the selector is its second word; the first is copied by the assignment but plays
  // no part in the walk.
  if (const u32 target = core::ResolveHandle(g, g.Read<u32>(object + kSelector + 4))) {
    TwinVisitTarget(g, object, target, mask, callback, user, extra);
  }
}
GUEST_FUNCTION(0x823FE270, TwinVisit);

u32 TwinLoad(Guest& g, u32 object, u32 stream, u32 heap) {
  // The 16 bytes beyond the reader give the extra word of a version 1 chunk a place to land, where
  // it is then ignored.
  GuestFrame frame(g, sizeof(core::ChunkReader) + 16);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBegin, reader, stream, 2u, u8{1});
  const u32 version = g.At<core::ChunkReader>(reader).version;
  // The base load runs only for a version in range, since the test stops at the first reason to
  // refuse. Just the low byte of its answer counts, so the upper bits of the register do not
  // matter.
  if ((version != 1 && version != 2) || (g.CallAt<u32>(kBaseLoad, object, stream) & 0xFF) == 0) {
    // A refused chunk is passed over by a seek to its recorded end before the reader is closed.
    // Without the seek the next load would begin inside the body of this one.
    g.Call(guest::core::routine::StreamHandleSeek, stream, u32{g.At<core::ChunkReader>(reader).end});
    g.Call(guest::core::routine::ChunkReaderEnd, reader);
    return 0;
  }
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, object + kKind);
  g.Call(guest::core::routine::ChunkReaderReadU8, reader, object + kByte);
  g.Call(guest::core::routine::ChunkReaderReadU16, reader, object + kHalf);
  // The float is read as a plain word and keeps its bits: 0x3FC00000 in the chunk becomes 1.5 in
  // the member.
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, object + kValue);
  g.Call(guest::core::routine::ChunkReaderReadU32Pair, reader, object + kKey);
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, object + kSpare);
  // The tag is loaded with the heap that contains it, looked up from its address. The heap
  // argument is not used for it, and the two differ when a caller hands over another heap.
  g.CallVirtual(object + kTag, 5, stream, g.Call(guest::core::routine::FindHeapForPointer, object + kTag));
  if (version == 1) g.Call(guest::core::routine::ChunkReader_ReadU32, reader, frame.Locals() + sizeof(core::ChunkReader));
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
  (void)heap;
  return 1;
}
GUEST_FUNCTION(0x823FE280, TwinLoad);

// ---------------------------------------------------------------------------
// What both name: casts, base steps, the embedded record and the leaves.

u32 ProbeCast(Guest& g, u32 object) { return object && g.Read<u32>(object) == kProbeVtable ? object : 0; }
GUEST_FUNCTION(0x823FE100, ProbeCast);
// Answers the object only when it carries the twin's vtable, and 0 for null or another class. The
// copy-from routine takes that 0 as the sign to copy nothing.
u32 TwinCast(Guest& g, u32 object) { return object && g.Read<u32>(object) == kTwinVtable ? object : 0; }
GUEST_FUNCTION(0x823FE104, TwinCast);
// Reads nothing from the stream, so the chunks in the tests hold no base part. The answer alone
// decides whether the derived load goes on.
u32 BaseLoad(Guest&, u32, u32) { return state->base_load_result; }
GUEST_FUNCTION(0x823FE108, BaseLoad);
void BaseSized(Guest&, u32 object, u32) { Note("base sized " + state->Name(object)); }
GUEST_FUNCTION(0x823FE10C, BaseSized);

void TagConstruct(Guest& g, u32 tag) {
  g.Write<u32>(tag, kTagVtable);
  g.Write<u32>(tag + 4, 0);
}
GUEST_FUNCTION(0x823FE110, TagConstruct);
// Copies the value word and leaves the vtable, which the constructor has already stored in the
// destination.
void TagAssign(Guest& g, u32 tag, u32 source) { g.Write<u32>(tag + 4, g.Read<u32>(source + 4)); }
GUEST_FUNCTION(0x823FE114, TagAssign);
// The value is noted so that a test can tell whose tag was destroyed: an object filled from 30 has
// tag 37.
void TagDestroy(Guest& g, u32 tag) {
  Note(fmt::format("tag {} destroyed", g.Read<u32>(tag + 4)));
  g.Write<u32>(tag, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x823FE118, TagDestroy);
void TagSized(Guest& g, u32 tag, u32) { Note(fmt::format("tag {} sized", g.Read<u32>(tag + 4))); }
GUEST_FUNCTION(0x823FE11C, TagSized);
// The tag reads a chunk of its own from the stream, nested in the chunk of the containing object.
// The begin and end calls must pair up, or the outer reads would continue at the wrong place.
u32 TagLoad(Guest& g, u32 tag, u32 stream, u32) {
  GuestFrame frame(g, sizeof(core::ChunkReader));
  g.Call(guest::core::routine::ChunkReaderBegin, frame.Locals(), stream, 1u, u8{1});
  g.Call(guest::core::routine::ChunkReader_ReadU32, frame.Locals(), tag + 4);
  g.Call(guest::core::routine::ChunkReaderEnd, frame.Locals());
  return 1;
}
GUEST_FUNCTION(0x823FE120, TagLoad);
void TagVisit(Guest& g, u32 tag, u32, u32 parent, u32, u32, u32) {
  Note(fmt::format("tag {} visited from {}", g.Read<u32>(tag + 4), state->Name(parent)));
}
GUEST_FUNCTION(0x823FE124, TagVisit);

// Leaves: 96-byte elements with a value at +12, the category at +56 and a
// handle at +68; clones go into the given heap.
constexpr u32 kLeafSize = 96;
// Only the value at +12 is taken over. The category, the handle and the list link stay 0, so a
// clone starts out without a category, unnamed and unlinked until the routine that asked for it
// links it.
u32 LeafClone(Guest& g, u32 leaf, u32 heap, u32 owner) {
  const u32 copy = g.CallVirtual<u32>(g.Read<u32>(heap + 40), core::kArenaSlotAlloc, kLeafSize, u32{4}, 0u, 0u);
  for (u32 b = 0; b < kLeafSize; b += 4) g.Write<u32>(copy + b, 0);
  g.Write<u32>(copy, kLeafVtable);
  g.Write<u32>(copy + 4, owner);
  g.Write<u32>(copy + 12, g.Read<u32>(leaf + 12));
  return copy;
}
GUEST_FUNCTION(0x823FE130, LeafClone);
void LeafSized(Guest& g, u32 leaf, u32) { Note(fmt::format("leaf {} sized", g.Read<u32>(leaf + 12))); }
GUEST_FUNCTION(0x823FE134, LeafSized);
// The value is read before the block is freed, since the event text comes from the leaf's own
// memory. With bit 0 of the flags clear the block stays.
u32 LeafDelete(Guest& g, u32 leaf, u32 flags) {
  Note(fmt::format("leaf {} deleted", g.Read<u32>(leaf + 12)));
  g.Write<u32>(leaf, guest::core::title::kRootVtable);
  if (flags & 1) g.Call(guest::objects::routine::ObjectFree, leaf);
  return leaf;
}
GUEST_FUNCTION(0x823FE138, LeafDelete);
u32 LeafType(Guest&, u32) { return 0; }
GUEST_FUNCTION(0x823FE140, LeafType);
// A leaf has no members, so its visit does no more than note who entered it. That note is how a
// test tells an entered leaf from one that was only reported as an edge.
void LeafVisit(Guest& g, u32 leaf, u32, u32 parent, u32, u32, u32) {
  Note(fmt::format("leaf {} visited from {}", g.Read<u32>(leaf + 12), state->Name(parent)));
}
GUEST_FUNCTION(0x823FE13C, LeafVisit);

// A managed object (flags +56, handle +68) with one owned element at +72,
// whose visit reports itself through the flagging report.
GUEST_MEMBER_TABLE(kFlaggedTable, {.size = 80, .vtable = 0x82007700, .members = {{
    {72, Kind::kElementSlot},
}}});
GUEST_MEMBER_VISIT(0x823FE078, kFlaggedTable, {.flag_self = true});

// A holder of an ElementRef at +16, as node classes embed it.
GUEST_MEMBER_TABLE(kRefHolderTable, {.size = 40, .vtable = 0x82007500, .members = {{
    {.offset = 16, .kind = Kind::kRecord, .width = 24, .record = kElementRefRecord},
}}});
GUEST_MEMBER_ASSIGN(0x823FE400, kRefHolderTable, {});
GUEST_MEMBER_DESTRUCTOR(0x823FE410, kRefHolderTable, {});

// Every record the reference records embed as a kRecord member, in one
// class: the owned reference, the reference slot (with its ElementRef), the
// two-owned typed reference, RefRecordC and a bare ElementRef.
struct EmbeddedRecord {
  u32 offset, width;
  std::vector<u32> owned;  // offsets of its owning words
};
// The records lie end to end from +8: 8 + 20 = 28, 28 + 44 = 72, 72 + 24 = 96, 96 + 36 = 132 and
// 132 + 24 = 156, the size of the class. Owned offsets count from the record, so the second record
// owns the words at +36 and +68 of the object. The member table below repeats these numbers and
// has to agree with them.
const EmbeddedRecord kEmbeddedRecords[] = {
    {8, 20, {8}}, {28, 44, {8, 40}}, {72, 24, {8, 20}}, {96, 36, {8}}, {132, 24, {20}},
};
constexpr u32 kRecordsSize = 156;
GUEST_MEMBER_TABLE(kRecordsTable, {.size = kRecordsSize, .vtable = 0x82007580, .head = 8, .members = {{
    {.offset = 8, .kind = Kind::kRecord, .width = 20, .record = script::kOwnedRefRecord},
    {.offset = 28, .kind = Kind::kRecord, .width = 44, .record = script::kRefRecordERecord},
    {.offset = 72, .kind = Kind::kRecord, .width = 24, .record = script::kRefRecordFRecord},
    {.offset = 96, .kind = Kind::kRecord, .width = 36, .record = script::kRefRecordCRecord},
    {.offset = 132, .kind = Kind::kRecord, .width = 24, .record = kElementRefRecord},
}}});
GUEST_MEMBER_ASSIGN(0x823FE420, kRecordsTable, {});
GUEST_MEMBER_DESTRUCTOR(0x823FE430, kRecordsTable, {});
GUEST_MEMBER_SIZED_PASS(0x823FE450, kRecordsTable,
                        {.steps = {{{8, Sized::kRecord}, {28, Sized::kRecord}, {72, Sized::kRecord}, {96, Sized::kRecord},
                                    {132, Sized::kRecord}}}});
GUEST_MEMBER_VISIT(0x823FE454, kRecordsTable, {});
// Its versioned load: each record's own load, in the heap that holds it.
u32 RecordsLoad(Guest& g, u32 object, u32 stream, u32 heap) {
  // The options are left at their defaults and name no base load, which suits the version 1 chunk
  // that the test writes.
  members::VersionedLoad load(g, object, stream, {}, heap);
  if (load.accepted()) {
    // Walks the same list of records as the checks do, so the order of the loads follows the order
    // of the offsets.
    for (const EmbeddedRecord& r : kEmbeddedRecords) load.SubObject(r.offset);
  }
  return load.Close();
}
GUEST_FUNCTION(0x823FE458, RecordsLoad);

// ---------------------------------------------------------------------------

class MemberKitTest : public core::testing::HeapTest {
 protected:
  void SetUp() override {
    state = &s;
    // Two heaps, so that a copy made in one from a source in the other shows where its elements
    // were put.
    heap_a = world.NewBinnedHeap(0x40000, 0, "heap a");
    heap_b = world.NewBinnedHeap(0x40000, 0, "heap b");
    // The position in the list is the slot: 1 clone, 4 sized pass, 5 load, 9 deleting destructor,
    // 11 visit and 12 copy-from. The probe and the twin fill the same positions, which lets a test
    // drive both with one virtual call.
    env.PutTitleVtable(kProbeVtable, {0, 0x823FE030, 0, 0, 0x823FE060, 0x823FE080, 0, 0, 0, 0x823FE050, 0,
                                      0x823FE070, 0x823FE020});
    env.PutTitleVtable(kTwinVtable, {0, 0x823FE230, 0, 0, 0x823FE260, 0x823FE280, 0, 0, 0, 0x823FE250, 0,
                                     0x823FE270, 0x823FE220});
    // Leaves have no load and no copy-from. The last two entries, slots 20 and 21, read and set
    // the list link, which the walk over an object list needs.
    env.PutTitleVtable(kLeafVtable, {0x823FE140, 0x823FE130, 0, 0, 0x823FE134, 0, 0, 0, 0, 0x823FE138, 0, 0x823FE13C, 0, 0,
                                     0, 0, 0, 0, 0, 0, AddressOf(guest::script::routine::ElementGetNext), AddressOf(guest::script::routine::ElementSetNext)});
    env.PutTitleVtable(kTagVtable, {0, 0, 0, 0, 0x823FE11C, 0x823FE120, 0, 0, 0, 0, 0, 0x823FE124});
    // The trace hook records what it is handed.
    env.FakeAt(AddressOf(guest::core::routine::SerializeHandleTarget)).Does([this](PPCContext& ctx, u8*) {
      Note("handle target " + Slot(ctx.r3.u32));
    });
    // The second argument is printed in decimal, so a kind word of 0xA1 appears as trace 161.
    env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([](PPCContext& ctx, u8*) { Note(fmt::format("trace {}", ctx.r4.u32)); });
    // The callback receives the parent first and the reached object second, and the event keeps
    // that order.
    callback.Does([this](PPCContext& ctx, u8*) {
      Note(fmt::format("edge {} -> {}", s.Name(ctx.r3.u32), s.Name(ctx.r4.u32)));
    });
  }
  void TearDown() override { state = nullptr; }

  // A slot named by its offset in the object under test.
  std::string Slot(u32 at) const { return fmt::format("+{}", at - current); }

  // Written field by field rather than through a creator. With the default category 0 no mask can
  // match, so such a leaf is entered and not merely reported.
  u32 Leaf(u32 heap, u32 value, u32 category = 0) {
    const u32 leaf = world.Alloc(world.ArenaOf(heap), kLeafSize);
    for (u32 b = 0; b < kLeafSize; b += 4) g.Write<u32>(leaf + b, 0);
    g.Write<u32>(leaf, kLeafVtable);
    g.Write<u32>(leaf + 12, value);
    g.Write<u32>(leaf + 56, category);
    return leaf;
  }
  u32 Create(u32 creator, u32 heap, u32 owner = 0x1234) { return env.Call<u32>(creator, heap, owner); }

  // Fills an object with members that own leaves 10+k (made for each object).
  void Fill(u32 object, u32 base_value) {
    // The leaves go into the heap the object itself lives in, found from its address. A copy into
    // another heap must therefore clone them.
    const u32 heap = env.Call<u32>(AddressOf(guest::core::routine::FindHeapForPointer), object);
    // Bits 0 to 2 are set on purpose: a copy takes bits 0 and 1 and has to leave bit 2 behind.
    g.Write<u32>(object + 8, 0x7);
    g.Write<u32>(object + kKind, 0xA1);
    g.Write<u8>(object + kByte, 0xB2);
    g.Write<u16>(object + kHalf, 0xC3D4);
    g.Write<float>(object + kValue, 2.5f);
    g.Write<u32>(object + kKey, 0x11);
    g.Write<u32>(object + kKey + 4, 0x22);
    g.Write<u32>(object + kElement, Leaf(heap, base_value + 1));
    g.Write<u32>(object + kReference, Leaf(heap, base_value + 2) | 1);  // borrowed
    const u32 first = Leaf(heap, base_value + 3), second = Leaf(heap, base_value + 4);
    // The link word keeps two flag bits below the address, so a reader has to mask them off before
    // following it. The second leaf's link is 0 and ends the list.
    g.Write<u32>(first + 8, second | 2);
    g.Write<u32>(object + kList, first);
    env.Call(AddressOf(guest::core::routine::AppendOwnedPtr), object + kArray, Leaf(heap, base_value + 5));
    env.Call(AddressOf(guest::core::routine::AppendOwnedPtr), object + kArray, Leaf(heap, base_value + 6));
    // Slot 40 of the handle table below a 5 in the upper half, which Shape prints as 50028. The
    // handle is live only while the object in that slot carries the same word at +68.
    g.Write<u32>(object + kHandle, 0x00050000 | 40);
    g.Write<u32>(object + kTag + 4, base_value + 7);
    g.Write<u32>(object + kSpare, 0xE5);
    g.Write<u32>(object + kSelector, 0x0102);
    g.Write<u32>(object + kSelector + 4, 0x00070000 | 41);
  }

  // The object as comparable text: plain fields, what each member holds (its
  // leaves by value and whether they live in `heap`), its tag word.
  std::string Shape(u32 object, u32 heap) {
    // The order of these tests matters. The empty form also has bit 0 set, so it must be caught
    // before the borrowed test, which would otherwise read +12 of the object and print its kind
    // word as a leaf's value.
    auto leaf = [&](u32 p) {
      if (p == 0) return std::string("0");
      if (p == (object | 1)) return std::string("unset");
      if (p & 1) return fmt::format("borrowed {}", g.Read<u32>((p & ~1u) + 12));
      // A leaf outside the expected heap gets a mark in the text, so a copy that shared the
      // source's leaf in place of cloning it would not match.
      const bool here = env.Call<u32>(AddressOf(guest::core::routine::FindHeapForPointer), p) == heap;
      return fmt::format("{}{}", g.Read<u32>(p + 12), here ? "" : " (elsewhere)");
    };
    std::string out = fmt::format("owner {:X} flags {:X} kind {:X} byte {:X} half {:X} value {} key {:X},{:X} ",
                                  g.Read<u32>(object + 4), g.Read<u32>(object + 8), g.Read<u32>(object + kKind),
                                  g.Read<u8>(object + kByte), g.Read<u16>(object + kHalf),
                                  g.Read<float>(object + kValue), g.Read<u32>(object + kKey),
                                  g.Read<u32>(object + kKey + 4));
    out += "element " + leaf(g.Read<u32>(object + kElement)) + " reference " + leaf(g.Read<u32>(object + kReference));
    out += " list";
    // The list is followed by its raw link words and not by the virtual, with the two flag bits
    // taken off.
    for (u32 e = g.Read<u32>(object + kList); e != 0; e = g.Read<u32>(e + 8) & ~3u) out += " " + leaf(e);
    out += fmt::format(" list owner {}", g.Read<u32>(object + kList + 4) == object ? "self" : "other");
    out += " array";
    const u32 data = g.Read<u32>(object + kArray);
    for (u32 i = 0; data != 0 && i < (g.Read<u32>(data - 4) & 0x3FFFFFFF); ++i) out += " " + leaf(g.Read<u32>(data + 4 * i));
    out += fmt::format(" array owner {}", g.Read<u32>(object + kArray + 4) == object ? "self" : "other");
    out += fmt::format(" handle {:X} tag {:X}/{} spare {:X} selector {:X},{:X}", g.Read<u32>(object + kHandle),
                       g.Read<u32>(object + kTag), g.Read<u32>(object + kTag + 4), g.Read<u32>(object + kSpare),
                       g.Read<u32>(object + kSelector), g.Read<u32>(object + kSelector + 4));
    return out;
  }

  State s;
  u32 heap_a = 0, heap_b = 0;
  // The address that Slot subtracts. A sized pass test sets it first, to the object or to the
  // start of an array, so that the offsets in the events do not depend on where memory was handed
  // out.
  u32 current = 0;
  testing::FakeFunction& callback = env.AddFake("visit callback");
};

constexpr u32 kProbeCreate = 0x823FE000, kTwinCreate = 0x823FE200;

TEST_F(MemberKitTest, CreatesAsItsTwin) {
  const u32 p = Create(kProbeCreate, heap_a), t = Create(kTwinCreate, heap_a);
  ASSERT_NE(p, 0u);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(g.Read<u32>(p), kProbeVtable);
  EXPECT_EQ(Shape(p, heap_a), Shape(t, heap_a));
  // Comparing the two classes with each other would miss a mistake they share, so the text is also
  // given in full. Kind 5 and byte 1 are the table's init values; the tag shows its vtable and a
  // value of 0.
  EXPECT_EQ(Shape(p, heap_a), "owner 1234 flags 0 kind 5 byte 1 half 0 value 0 key 0,0 element unset reference unset "
                              "list list owner self array array owner self handle 0 tag 82007300/0 spare 0 selector 0,0");
}

TEST_F(MemberKitTest, LoadsAsItsTwin) {
  core::testing::ArchiveFiles files(env, "script-members");
  ASSERT_TRUE(files.ready());
  core::testing::Writer w;
  w.Header();
  // Writes a chunk body in the order the loads read it. Every word depends on k, so a field taken
  // from the wrong chunk or the wrong place shows: for k = 1 the float is 1.5 and the tag's word
  // is 0x71, printed as 113.
  auto fields = [&](u32 k, bool extra) {
    w.Word(0x1000 + k);
    w.Byte(static_cast<u8>(0x20 + k));
    w.Half(static_cast<u16>(0x3000 + k));
    w.Word(std::bit_cast<u32>(0.5f + static_cast<float>(k)));
    w.Word(0x40 + k);
    w.Word(0x50 + k);
    w.Word(0x60 + k);
    const size_t tag = w.Begin(1);
    w.Word(0x70 + k);
    w.End(tag);
    if (extra) w.Word(0xDEAD);
  };
  size_t c = w.Begin(2);  // accepted
  fields(1, false);
  w.End(c);
  c = w.Begin(3);  // refused: a later version
  w.Word(0xBAD1);
  w.Word(0xBAD2);
  w.End(c);
  c = w.Begin(1);  // accepted, with one more word of the older form
  fields(2, true);
  w.End(c);
  // This chunk is sound and in range. It is refused because the fourth round of the loop has
  // BaseLoad answer 0.
  c = w.Begin(2);  // refused by the base part
  fields(3, false);
  w.End(c);
  w.Word(0x5E5E5E5E);

  // Both classes read the same bytes, each from a file and stream of its own, so the second does
  // not start where the first stopped.
  for (const auto& [creator, name] : {std::pair{kProbeCreate, "p.arc"}, std::pair{kTwinCreate, "t.arc"}}) {
    const u32 stream = files.OpenArchive(w.bytes, name);
    ASSERT_NE(stream, 0u);
    const u32 object = Create(creator, heap_a);
    std::vector<u32> results;
    std::vector<std::string> shapes;
    for (u32 i = 0; i < 4; ++i) {
      s.base_load_result = i == 3 ? 0 : 1;
      results.push_back(g.CallVirtual<u32>(object, core::kSlotLoad, stream, heap_a) & 0xFF);
      shapes.push_back(Shape(object, heap_a));
    }
    EXPECT_EQ(results, (std::vector<u32>{1, 0, 1, 0})) << name;
    EXPECT_EQ(shapes[0],
              "owner 1234 flags 0 kind 1001 byte 21 half 3001 value 1.5 key 41,51 element unset reference unset list "
              "list owner self array array owner self handle 0 tag 82007300/113 spare 61 selector 0,0")
        << name;
    // A refused chunk must leave the object as the chunk before it did: the second text equals the
    // first, and the fourth equals the third.
    EXPECT_EQ(shapes[1], shapes[0]) << name;
    EXPECT_EQ(shapes[3], shapes[2]) << name;
    EXPECT_NE(shapes[2].find("kind 1002"), std::string::npos) << name;
    // The stream is in step: the word after the last chunk comes next.
    GuestFrame frame(g, 32);
    // The first word of a reader is its stream handle, and that is all this read needs. The word
    // read is stored at +24 of the same frame, clear of it.
    g.Write<u32>(frame.Locals(), stream);
    env.Call(AddressOf(guest::core::routine::ChunkReader_ReadU32), frame.Locals(), frame.Locals() + 24);
    EXPECT_EQ(g.Read<u32>(frame.Locals() + 24), 0x5E5E5E5Eu) << name;
  }
}

// An embedded record's own versioned load (its slot 5) runs with the heap
// that holds the record, whatever heap the containing load was handed: the
// kit's SubObject step is that member kind, so no table kind repeats it.
TEST_F(MemberKitTest, SubObjectLoadsTheEmbeddedRecordInTheHeapThatHoldsIt) {
  core::testing::ArchiveFiles files(env, "script-members-subobject");
  ASSERT_TRUE(files.ready());
  core::testing::Writer w;
  w.Header();
  const size_t c = w.Begin(2);
  // The values do not matter. They feed the plain members that are read before the tag, whose own
  // load is faked here and reads nothing.
  for (const u32 word : {0x1u, 0x2u, 0x3u, 0x4u, 0x5u, 0x6u}) w.Word(word);
  w.End(c);
  const u32 stream = files.OpenArchive(w.bytes, "s.arc");
  ASSERT_NE(stream, 0u);
  std::vector<std::string> loads;
  env.FakeAt(0x823FE1F0).Does([&](PPCContext& ctx, u8*) {
    loads.push_back(fmt::format("{:X} {:X} {:X}", ctx.r3.u32, ctx.r4.u32, ctx.r5.u32));
    ctx.r3.u64 = 1;
  });
  // Replaces the tag's load in slot 5 for this test, before the object is created; the other slots
  // stay as SetUp put them.
  env.PutTitleVtable(kTagVtable, {0, 0, 0, 0, 0x823FE11C, 0x823FE1F0, 0, 0, 0, 0, 0, 0x823FE124});
  const u32 object = Create(kProbeCreate, heap_b);
  s.base_load_result = 1;
  // The object lives in heap b while heap a is handed over, so the heap that arrives at the tag's
  // load shows which of the two was used.
  EXPECT_EQ(g.CallVirtual<u32>(object, core::kSlotLoad, stream, heap_a) & 0xFF, 1u);
  EXPECT_EQ(loads, (std::vector<std::string>{fmt::format("{:X} {:X} {:X}", object + kTag, stream, heap_b)}));
}

// Each embedded reference record copies through its row: an owned element
// is cloned into the destination's heap, a borrowed or empty one leaves the
// destination empty (its old element released); destruction releases every
// element, and nothing is leaked.
TEST_F(MemberKitTest, EmbeddedReferenceRecordsCopyAndReleaseTheirElementsThroughTheirRows) {
  enum class Source { kOwned, kBorrowed, kEmpty };
  // Counts the blocks in use. Equal counts before and after mean that each element made in between
  // was released.
  auto in_use = [&](u32 heap) {
    u32 n = 0;
    for (const auto& b : world.Blocks(world.ArenaOf(heap))) n += b.free ? 0 : 1;
    return n;
  };
  // A bare object with empty records. The empty form in an embedded record is the record's address
  // with bit 0 set, not the object's.
  auto shell = [&](u32 heap) {
    const u32 object = world.Alloc(world.ArenaOf(heap), kRecordsSize);
    for (u32 b = 0; b < kRecordsSize; b += 4) g.Write<u32>(object + b, 0);
    for (const EmbeddedRecord& r : kEmbeddedRecords) {
      for (const u32 at : r.owned) g.Write<u32>(object + r.offset + at, (object + r.offset) | 1);
    }
    return object;
  };
  for (const Source source : {Source::kOwned, Source::kBorrowed, Source::kEmpty}) {
    SCOPED_TRACE(static_cast<int>(source));
    const u32 from = shell(heap_a), to = shell(heap_b);
    // Taken when the two shells exist but no leaf does. The destructor used below does not free
    // the shells, so they belong in the count.
    const u32 base_a = in_use(heap_a), base_b = in_use(heap_b);
    std::vector<u32> borrowed;
    // Numbers the owned words across the records. There are seven, so sources hold leaves 10 to 16
    // and the destination's old leaves are 110 to 116, which keeps the two apart in the events.
    u32 n = 10;
    for (const EmbeddedRecord& r : kEmbeddedRecords) {
      for (const u32 at : r.owned) {
        g.Write<u32>(to + r.offset + at, Leaf(heap_b, 100 + n));  // released by the copy
        if (source == Source::kOwned) g.Write<u32>(from + r.offset + at, Leaf(heap_a, n));
        if (source == Source::kBorrowed) {
          borrowed.push_back(Leaf(heap_a, n));
          g.Write<u32>(from + r.offset + at, borrowed.back() | 1);
        }
        ++n;
      }
    }
    s.events.clear();
    env.Call(0x823FE420, to, from);
    // Starts over so that the checks meet the words in the order in which they were filled.
    n = 10;
    for (const EmbeddedRecord& r : kEmbeddedRecords) {
      for (const u32 at : r.owned) {
        SCOPED_TRACE(fmt::format("record +{} word +{}", r.offset, at));
        const u32 word = g.Read<u32>(to + r.offset + at);
        EXPECT_NE(std::find(s.events.begin(), s.events.end(), fmt::format("leaf {} deleted", 100 + n)), s.events.end());
        if (source == Source::kOwned) {
          // Asserted first, because the word is followed as a pointer in the next checks and must
          // not carry the tag bit.
          ASSERT_EQ(word & 1, 0u);
          EXPECT_EQ(g.Read<u32>(word + 12), n);
          EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::FindHeapForPointer), word), heap_b);
        } else {
          EXPECT_EQ(word & 1, 1u);  // empty: nothing borrowed is copied
          // The copy must not take the element away from the source: a borrowed or empty word
          // there still has bit 0 set.
          EXPECT_EQ(g.Read<u32>(from + r.offset + at) & 1, 1u);
        }
        ++n;
      }
    }
    for (const u32 object : {to, from}) env.Call(0x823FE430, object);
    // No record owns the borrowed leaves, so destruction leaves them behind. They are freed here,
    // or the count for heap a would be off by seven.
    for (const u32 leaf : borrowed) env.Call(AddressOf(guest::objects::routine::ObjectFree), leaf);
    EXPECT_EQ(in_use(heap_a), base_a);
    EXPECT_EQ(in_use(heap_b), base_b);
    EXPECT_EQ(world.Check(world.ArenaOf(heap_a)), "");
    EXPECT_EQ(world.Check(world.ArenaOf(heap_b)), "");
  }
}

// The same class's sized pass, versioned load and walk reach each embedded
// record's own slot 4, 5 and 11 in member order (the load in the heap that
// holds the object, the walk with the object as parent).
// The same class's describe row: each record's describe virtual writes into
// a staging text of its own, in member order; a text longer than 255
// characters is cut there, and one of 3,000 characters stays inside the
// staging area.
GUEST_MEMBER_DESCRIBE(0x823FE45C, kRecordsTable, {.records = {{8, 28, 72, 96, 132}}});

TEST_F(MemberKitTest, DescribeRowAppendsEachRecordsTextInMemberOrderCutAt255Characters) {
  // One length below the cut, one at it, one just over it, one far over it and an empty text.
  const u32 lengths[] = {3, 255, 256, 3000, 0};
  const u32 object = env.Alloc(kRecordsSize);
  testing::FakeFunction& describe = env.AddFake("record describe");
  // The loop finds the record by comparing addresses and ends only when one matches, so the fake
  // may be called with nothing but a record of this object. It writes the whole text without
  // regard to the cut, which is left to the caller.
  describe.Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    u32 index = 0;
    while (object + kEmbeddedRecords[index].offset != c.r3.u32) ++index;
    for (u32 i = 0; i < lengths[index]; ++i) guest.Write<u8>(c.r4.u32 + i, static_cast<u8>('a' + index));
    guest.Write<u8>(c.r4.u32 + lengths[index], 0);
  });
  const u32 vtable = env.Alloc(4 * 32);
  // Entry 7 of a record's vtable is its describe routine. The five records share one table and are
  // told apart by address.
  g.Write<u32>(vtable + 4 * 7, describe.address());
  for (const EmbeddedRecord& r : kEmbeddedRecords) g.Write<u32>(object + r.offset, vtable);
  const u32 text = env.Alloc(1024);
  for (u32 i = 0; i < 5; ++i) g.Write<u8>(text + i, static_cast<u8>("head:"[i]));
  const u32 after = env.Alloc(16);  // the next block: a record's overlong text must not reach it
  g.Write<u32>(after, 0x5A5A5A5A);
  // The staging text is taken from the guest stack, so the stack pointer has to be back where it
  // was once the call returns.
  const u32 stack = env.ctx().r1.u32;
  env.Call(0x823FE45C, object, text);
  std::string got;
  for (u32 at = text; g.Read<u8>(at) != 0; ++at) got += static_cast<char>(g.Read<u8>(at));
  // The 255 letters b come through whole, c loses one of its 256 and d is cut from 3,000. The last
  // record adds nothing. The row appends, so the head stays in front.
  EXPECT_EQ(got, "head:aaa" + std::string(255, 'b') + std::string(255, 'c') + std::string(255, 'd'));
  EXPECT_EQ(describe.calls().size(), 5u);
  EXPECT_EQ(env.ctx().r1.u32, stack);
  EXPECT_EQ(g.Read<u32>(after), 0x5A5A5A5Au);
}

TEST_F(MemberKitTest, EmbeddedReferenceRecordsLoadAndWalkThroughTheirOwnSlotsInMemberOrder) {
  constexpr u32 kRecordVtable = 0x82007600;
  std::vector<std::string> events;
  // The fakes capture this by reference and print offsets from it, so it has to be set before the
  // first call reaches them.
  u32 object = 0;
  env.FakeAt(0x823FE440).Does([&](PPCContext& c, u8*) { events.push_back(fmt::format("sized +{}", c.r3.u32 - object)); });
  env.FakeAt(0x823FE444).Does([&](PPCContext& c, u8*) {
    events.push_back(fmt::format("load +{} {}", c.r3.u32 - object, c.r5.u32 == heap_b ? "heap b" : "other heap"));
    c.r3.u64 = 1;
  });
  env.FakeAt(0x823FE448).Does([&](PPCContext& c, u8*) {
    events.push_back(fmt::format("walk +{} from {}", c.r3.u32 - object, c.r5.u32 == object ? "object" : "other"));
  });
  // Slots 4, 5 and 11 are the sized pass, the load and the visit, at the same positions in the
  // records' table as in the object's table below it.
  env.PutTitleVtable(kRecordVtable, {0, 0, 0, 0, 0x823FE440, 0x823FE444, 0, 0, 0, 0, 0, 0x823FE448});
  env.PutTitleVtable(0x82007580, {0, 0, 0, 0, 0x823FE450, 0x823FE458, 0, 0, 0, 0, 0, 0x823FE454});
  object = world.Alloc(world.ArenaOf(heap_b), kRecordsSize);
  for (u32 b = 0; b < kRecordsSize; b += 4) g.Write<u32>(object + b, 0);
  g.Write<u32>(object, 0x82007580);
  for (const EmbeddedRecord& r : kEmbeddedRecords) g.Write<u32>(object + r.offset, kRecordVtable);
  core::testing::ArchiveFiles files(env, "script-members-records");
  ASSERT_TRUE(files.ready());
  core::testing::Writer w;
  w.Header();
  // The chunk is empty because the loads of the records are faked and read nothing. The load still
  // has to pass it, so that the word behind it comes next.
  const size_t c = w.Begin(1);
  w.End(c);
  w.Word(0x5E5E5E5E);
  const u32 stream = files.OpenArchive(w.bytes, "r.arc");
  ASSERT_NE(stream, 0u);
  // Heap a is handed over although the object lives in heap b; the expected events name heap b for
  // each record.
  EXPECT_EQ(g.CallVirtual<u32>(object, core::kSlotLoad, stream, heap_a) & 0xFF, 1u);
  g.CallVirtual(object, core::kSlotLoadSized, stream);
  g.CallVirtual(object, members::kSlotVisitMembers, 0x00300000u, 0u, 0u, 0u, 0u);
  std::vector<std::string> expected;
  // The forms stand in the order of the three calls above. With five records each, that makes
  // fifteen events. The format text is chosen at run time, hence fmt::runtime.
  for (const char* form : {"load +{} heap b", "sized +{}", "walk +{} from object"}) {
    for (const EmbeddedRecord& r : kEmbeddedRecords) expected.push_back(fmt::format(fmt::runtime(form), r.offset));
  }
  EXPECT_EQ(events, expected);
  GuestFrame frame(g, 32);
  g.Write<u32>(frame.Locals(), stream);
  env.Call(AddressOf(guest::core::routine::ChunkReader_ReadU32), frame.Locals(), frame.Locals() + 24);
  EXPECT_EQ(g.Read<u32>(frame.Locals() + 24), 0x5E5E5E5Eu);
}

TEST_F(MemberKitTest, CopiesDeepIntoTheDestinationHeapAsItsTwin) {
  std::vector<std::string> shapes, events;
  for (const u32 creator : {kProbeCreate, kTwinCreate}) {
    s.events.clear();
    const u32 source = Create(creator, heap_a);
    Fill(source, 10);
    const u32 copy = Create(creator, heap_b, 0x5678);
    // Bit 3 is not among the copied bits and must survive, which gives the B in the expected
    // flags.
    g.Write<u32>(copy + 8, 0x8);
    g.Write<u32>(copy + kElement, Leaf(heap_b, 99));  // replaced by the copy
    const u32 leaf = Leaf(heap_a, 50);
    // A source of another class copies nothing.
    const std::string untouched = Shape(copy, heap_b);
    // Neither cast accepts a leaf's vtable, so the copy-from ends before the assignment.
    g.CallVirtual(copy, core::kSlotCopyFrom, leaf);
    EXPECT_EQ(Shape(copy, heap_b), untouched);
    g.CallVirtual(copy, core::kSlotCopyFrom, source);
    shapes.push_back(Shape(copy, heap_b));
    events.insert(events.end(), s.events.begin(), s.events.end());
  }
  EXPECT_EQ(shapes[0], shapes[1]);
  // The reference reads unset because leaf 12 was borrowed, and borrowed elements are not copied.
  // The leaves carry no elsewhere mark, so the clones are in heap b. The owner stays 5678.
  EXPECT_EQ(shapes[0],
            "owner 5678 flags B kind A1 byte B2 half C3D4 value 2.5 key 11,22 element 11 reference unset list 13 14 list "
            "owner self array 15 16 array owner self handle 50028 tag 82007300/17 spare E5 "
            "selector 102,70029");
  EXPECT_EQ(events[0], "leaf 99 deleted");
  // The first half of the events came from the probe and the second from the twin. Equal halves
  // mean the same events in the same order.
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + events.size() / 2),
            std::vector<std::string>(events.begin() + events.size() / 2, events.end()));
}

TEST_F(MemberKitTest, ClonesAsItsTwin) {
  std::vector<std::string> shapes;
  for (const u32 creator : {kProbeCreate, kTwinCreate}) {
    const u32 source = Create(creator, heap_a);
    Fill(source, 20);
    const u32 copy = g.CallVirtual<u32>(source, core::kSlotClone, heap_b, 0x9999u);
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindHeapForPointer), copy), heap_b);
    shapes.push_back(Shape(copy, heap_b));
  }
  EXPECT_EQ(shapes[0], shapes[1]);
  // The clone starts with flags 0 and takes the low two bits of 0x7, which gives 3. The owner is
  // the one passed to the clone call, not the 0x1234 of the source.
  EXPECT_NE(shapes[0].find("owner 9999 flags 3"), std::string::npos) << shapes[0];
}

TEST_F(MemberKitTest, DestroysEverythingItOwnsAsItsTwin) {
  const u32 arena = world.ArenaOf(heap_b);
  const auto before = world.Blocks(arena);
  std::vector<std::vector<std::string>> events;
  for (const u32 creator : {kProbeCreate, kTwinCreate}) {
    const u32 object = Create(creator, heap_b);
    Fill(object, 30);
    s.events.clear();
    g.CallVirtual(object, core::kSlotDeletingDestructor, 1u);
    events.push_back(s.events);
  }
  EXPECT_EQ(events[0], events[1]);
  // The tag goes first and the element last, the reverse of table order, while leaves inside the
  // array and the list go from front to back. Leaf 32 is missing because it was borrowed.
  EXPECT_EQ(events[0], (std::vector<std::string>{"tag 37 destroyed", "leaf 35 deleted", "leaf 36 deleted",
                                                 "leaf 33 deleted", "leaf 34 deleted", "leaf 31 deleted"}));
  // The borrowed leaf (32) is its own block: free it, and the heap is as it was.
  const auto after = world.Blocks(arena);
  EXPECT_EQ(world.Check(arena), "");
  size_t used_before = 0, used_after = 0;
  for (const auto& b : before) used_before += b.free ? 0 : 1;
  for (const auto& b : after) used_after += b.free ? 0 : 1;
  EXPECT_EQ(used_after, used_before + 2);  // the two borrowed leaves, which the objects did not own

  // Destroyed with flags 0, the object's block stays.
  const u32 kept = Create(kProbeCreate, heap_b);
  // With bit 0 clear the memory remains, so the root vtable can be read from it afterwards.
  g.CallVirtual(kept, core::kSlotDeletingDestructor, 0u);
  EXPECT_EQ(g.Read<u32>(kept), guest::core::title::kRootVtable);
  EXPECT_EQ(world.Check(arena), "");
}

TEST_F(MemberKitTest, SizedPassAsItsTwin) {
  core::testing::ArchiveFiles files(env, "script-sized");
  ASSERT_TRUE(files.ready());
  core::testing::Writer w;
  w.Header();
  // The sized block is empty. The pass is checked by the calls it makes and by the word that
  // follows the block.
  w.BeginSized();
  w.EndSized();
  w.Word(0x5E5E5E5E);
  std::vector<std::vector<std::string>> events;
  for (const u32 creator : {kProbeCreate, kTwinCreate}) {
    const u32 stream = files.OpenArchive(w.bytes, creator == kProbeCreate ? "p.arc" : "t.arc");
    ASSERT_NE(stream, 0u);
    const u32 object = Create(creator, heap_a);
    Fill(object, 40);
    g.Write<u32>(object + kReference, Leaf(heap_a, 48));  // owned this time: passed on directly
    current = object;
    // The base step prints the object by name, so the probe and the twin need the same one for
    // their events to be equal.
    s.names[object] = "self";
    s.events.clear();
    g.CallVirtual(object, core::kSlotLoadSized, stream);
    events.push_back(s.events);
    GuestFrame frame(g, 32);
    g.Write<u32>(frame.Locals(), stream);
    env.Call(AddressOf(guest::core::routine::ChunkReader_ReadU32), frame.Locals(), frame.Locals() + 24);
    // The word after the block comes next, so the pass has left the stream at the end of its sized
    // block.
    EXPECT_EQ(g.Read<u32>(frame.Locals() + 24), 0x5E5E5E5Eu);
  }
  EXPECT_EQ(events[0], events[1]);
  // The element in a nested block, the owned reference directly, the list's
  // length for the trace and its leaves, the array's leaves.
  EXPECT_EQ(events[0], (std::vector<std::string>{"base sized self", "leaf 41 sized", "leaf 48 sized", "trace 2",
                                                 "leaf 43 sized", "leaf 44 sized", "leaf 45 sized", "leaf 46 sized",
                                                 "handle target +56", "trace 161", "tag 47 sized"}));
}

TEST_F(MemberKitTest, VisitsAsItsTwin) {
  std::vector<std::vector<std::string>> events;
  constexpr u32 kMask = 0x00300000;
  for (const u32 creator : {kProbeCreate, kTwinCreate}) {
    const u32 object = Create(creator, heap_a);
    Fill(object, 60);
    s.names.clear();
    s.names[object] = "self";
    s.names[0x4242] = "root";
    // The element leaf is a managed object of a category in the mask: reported,
    // not entered. The list's first leaf is managed but of another category.
    const u32 element = g.Read<u32>(object + kElement);
    // Reporting needs two things: the cast must recognise the object, and its category must meet
    // the mask. This leaf gets both.
    world.shared_base_objects.insert(element);
    g.Write<u32>(element + 56, 0x00100000);
    const u32 first = g.Read<u32>(object + kList);
    world.shared_base_objects.insert(first);
    // 0x00400000 & 0x00300000 is 0, so this leaf is entered although the cast recognises it.
    g.Write<u32>(first + 56, 0x00400000);
    s.names[element] = "leaf 61";
    s.names[first] = "leaf 63";
    s.names[object + kTag] = "tag";
    // A live handle target, then the same handle gone stale.
    const u32 target = Leaf(heap_a, 70);
    s.names[target] = "leaf 70";
    // Slot 40 is the one in the handle that Fill wrote, and the word at +68 of the target has to
    // equal that handle in full for it to count as live.
    g.Write<u32>(guest::core::title::kHandleTable + 4 * 40, target);
    g.Write<u32>(target + 68, 0x00050000 | 40);
    const u32 selected = Leaf(heap_a, 71);  // named by the plain record's handle
    g.Write<u32>(guest::core::title::kHandleTable + 4 * 41, selected);
    g.Write<u32>(selected + 68, 0x00070000 | 41);
    s.events.clear();
    g.CallVirtual(object, core::kSlotVisitMembers, kMask, 0x4242u, callback.address(), 7u, 0u);
    // The object now holds number 6 and the handle still says 5. From here on the handle is stale,
    // and leaf 70 must not turn up in the second walk.
    g.Write<u32>(target + 68, 0x00060000 | 40);
    // The events are not cleared between the two walks. This one has callback 0, so leaf 61, which
    // was reported before, is now neither reported nor entered.
    g.CallVirtual(object, core::kSlotVisitMembers, kMask, 0x4242u, 0u, 7u, 0u);
    events.push_back(s.events);
  }
  EXPECT_EQ(events[0], events[1]);
  EXPECT_EQ(events[0], (std::vector<std::string>{
                           "edge root -> self", "edge self -> leaf 61", "leaf 63 visited from self",
                           "leaf 64 visited from self", "leaf 65 visited from self", "leaf 66 visited from self",
                           "leaf 70 visited from self", "tag 67 visited from self", "leaf 71 visited from self",
                           // callback 0 and a stale handle: no reports, the leaves still entered
                           "leaf 63 visited from self", "leaf 64 visited from self", "leaf 65 visited from self",
                           "leaf 66 visited from self", "tag 67 visited from self", "leaf 71 visited from self"}));
}

TEST_F(MemberKitTest, FlaggingVisitReportsItselfMarksAHandledObjectAndThenVisitsItsMembers) {
  constexpr u32 kMask = 0x00300000 | 0x1234;  // only the top 12 bits mark
  struct Case {
    u32 handle;
    bool with_callback;
    u32 flags_after;
    std::vector<std::string> events;
  };
  // Only the mask's top 12 bits are added to the word at +56: 0x7 | 0x00300000 = 0x00300007,
  // without the 0x1234. The marking does not depend on the callback but on the handle at +68,
  // which must not be 0.
  const Case cases[] = {
      {0x00050000 | 12, true, 0x00300007u, {"edge root -> self", "leaf 90 visited from self"}},
      {0x00050000 | 12, false, 0x00300007u, {"leaf 90 visited from self"}},
      {0, true, 0x00000007u, {"edge root -> self", "leaf 90 visited from self"}},  // no handle: not marked
  };
  for (const Case& c : cases) {
    const u32 object = world.Alloc(world.ArenaOf(heap_a), 80);
    for (u32 b = 0; b < 80; b += 4) g.Write<u32>(object + b, 0);
    g.Write<u32>(object + 56, 0x7);
    g.Write<u32>(object + 68, c.handle);
    g.Write<u32>(object + 72, Leaf(heap_a, 90));
    s.names = {{object, "self"}, {0x4242, "root"}};
    s.events.clear();
    // The visit is called by its address, so the object needs no vtable of its own for this test.
    env.Call(0x823FE078, object, kMask, 0x4242u, c.with_callback ? callback.address() : 0u, 7u, 0u);
    EXPECT_EQ(s.events, c.events) << c.handle << " " << c.with_callback;
    EXPECT_EQ(g.Read<u32>(object + 56), c.flags_after) << c.handle << " " << c.with_callback;
  }
}

TEST_F(MemberKitTest, ElementRefRecordsAssignThroughTheirRoutineAndReleaseTheirElement) {
  // The reference's kind, selector and literal come over; its owned element
  // is copied into the destination's heap.
  const u32 into = world.Alloc(world.ArenaOf(heap_b), 40), from = world.Alloc(world.ArenaOf(heap_a), 40);
  for (u32 b = 0; b < 40; b += 4) {
    g.Write<u32>(into + b, 0);
    g.Write<u32>(from + b, 0);
  }
  // Makes the destination's element word empty, so that the assignment finds nothing to release
  // there.
  g.Write<u32>(into + 36, (into + 36) | 1);
  const u32 source_leaf = Leaf(heap_a, 79);
  // The record starts at +16 of the holder, so its words at +8, +12, +16 and +20 are the holder's
  // +24, +28, +32 and +36.
  g.Write<u32>(from + 24, 0x05020000);
  g.Write<u32>(from + 28, 0x11112222);
  g.Write<u32>(from + 32, 0x33334444);
  g.Write<u32>(from + 36, source_leaf);
  env.Call(0x823FE400, into, from);
  EXPECT_EQ(g.Read<u32>(into + 24), 0x05020000u);
  EXPECT_EQ(g.Read<u32>(into + 28), 0x11112222u);
  EXPECT_EQ(g.Read<u32>(into + 32), 0x33334444u);
  const u32 copied = g.Read<u32>(into + 36);
  ASSERT_NE(copied, 0u);
  EXPECT_NE(copied, source_leaf);
  EXPECT_EQ(g.Read<u32>(copied + 12), 79u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindHeapForPointer), copied), heap_b);

  const u32 a = world.Alloc(world.ArenaOf(heap_a), 40), b = world.Alloc(world.ArenaOf(heap_a), 40);

  // An owned element goes with the holder; a borrowed one (bit 0) stays.
  const u32 owned = Leaf(heap_a, 80), borrowed = Leaf(heap_a, 81);
  // A vtable word other than the root's, so that the check below can see the destructor replace
  // it.
  g.Write<u32>(a + 16, 0x82007600);
  g.Write<u32>(a + 36, owned);
  g.Write<u32>(b + 16, 0x82007600);
  g.Write<u32>(b + 36, borrowed | 1);
  env.Call(0x823FE410, a);
  env.Call(0x823FE410, b);
  // The list was not cleared since the start of the test, so this also shows that the assignment
  // above deleted nothing.
  EXPECT_EQ(s.events, (std::vector<std::string>{"leaf 80 deleted"}));
  // A released word is set to 0, while a borrowed one is left as it was, tag bit and all.
  EXPECT_EQ(g.Read<u32>(a + 36), 0u);
  EXPECT_EQ(g.Read<u32>(b + 36), borrowed | 1);
  for (const u32 holder : {a, b}) {
    EXPECT_EQ(g.Read<u32>(holder + 16), guest::core::title::kRootVtable);
    EXPECT_EQ(g.Read<u32>(holder), guest::core::title::kRootVtable);
  }
}

TEST_F(MemberKitTest, FixedTextDescriber) {
  for (u32 i = 0; i < 6; ++i) env.PutTitle<u8>(kProbeText + i, static_cast<u8>(" probe"[i]));
  // The describer adds to the text it finds: the leading a stays and the fixed text follows it.
  const u32 out = env.AddText("a");
  env.Call(0x823FE090, 0u, out);
  std::string text;
  for (u32 i = 0; g.Read<u8>(out + i) != 0; ++i) text.push_back(static_cast<char>(g.Read<u8>(out + i)));
  EXPECT_EQ(text, "a probe");
}

// ---------------------------------------------------------------------------
// A pair array of handles: {handle, word} pairs, the count in the low 30 bits.

constexpr u32 kPairsVtable = 0x82007AC0;
constexpr u32 kPairsAssign = 0x823FE910;  // (field, source field)
constexpr u32 kPairs = 12;
// The array member does not copy itself. Its row names a routine that gets the addresses of both
// fields, and the test puts a fake there.
GUEST_MEMBER_TABLE(kPairsTable, {.size = 16, .vtable = kPairsVtable, .members = {{
    {.offset = kPairs, .kind = Kind::kHandlePairArray, .assign = kPairsAssign},
}}});
GUEST_MEMBER_CREATOR(0x823FE900, kPairsTable);
GUEST_MEMBER_ASSIGN(0x823FE904, kPairsTable, {});
GUEST_MEMBER_DESTRUCTOR(0x823FE908, kPairsTable, {});
GUEST_MEMBER_SIZED_PASS(0x823FE90C, kPairsTable, {.version = 2, .steps = {{{kPairs, Sized::kHandlePairs}}}});
GUEST_MEMBER_VISIT(0x823FE914, kPairsTable, {});

TEST_F(MemberKitTest, HandlePairArrayIsCopiedFreedWalkedByLiveHandleAndPassedInSizedForm) {
  const u32 object = Create(0x823FE900, heap_a);
  ASSERT_NE(object, 0u);
  EXPECT_EQ(g.Read<u32>(object + kPairs), 0u);
  s.names[object] = "self";

  // Copy: the row's routine with both fields.
  env.FakeAt(kPairsAssign).Does([this](PPCContext& ctx, u8*) { Note(fmt::format("assign {} {}", s.Name(ctx.r3.u32), s.Name(ctx.r4.u32))); });
  const u32 source = Create(0x823FE900, heap_b);
  s.names[object + kPairs] = "to";
  s.names[source + kPairs] = "from";
  env.Call(0x823FE904, object, source);
  EXPECT_EQ(s.events, (std::vector<std::string>{"assign to from"}));

  // Pairs: a live handle, 0, a stale handle, a live handle of a category in
  // the mask; the count word's top bits do not count.
  const u32 live = Leaf(heap_a, 80), marked = Leaf(heap_a, 81), stale = Leaf(heap_a, 82);
  // The third handle says 6 while the object in slot 52 holds 5, which makes it stale. The fourth
  // names the leaf that is given a category in the mask.
  const u32 handles[] = {0x00050000 | 50, 0, 0x00060000 | 52, 0x00050000 | 51};
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 50, live);
  g.Write<u32>(live + 68, handles[0]);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 51, marked);
  g.Write<u32>(marked + 68, handles[3]);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 52, stale);
  g.Write<u32>(stale + 68, 0x00050000 | 52);
  world.shared_base_objects.insert(marked);
  g.Write<u32>(marked + 56, 0x00100000);
  s.names[marked] = "leaf 81";
  // The block holds the count word and four pairs of 8 bytes, and the array's address is that of
  // the first pair, just behind the count.
  const u32 data = env.Alloc(4 + 8 * 4) + 4;
  // Only the low 30 bits count: 0xC0000004 & 0x3FFFFFFF = 4.
  g.Write<u32>(data - 4, 0xC0000004);
  for (u32 i = 0; i < 4; ++i) {
    g.Write<u32>(data + 8 * i, handles[i]);
    g.Write<u32>(data + 8 * i + 4, 0x900 + i);
  }
  // A second object for the walk. It is not destroyed in this test, because its array comes from
  // env.Alloc and not from its heap.
  const u32 walked = Create(0x823FE900, heap_a);
  s.names[walked] = "walked";
  g.Write<u32>(walked + kPairs, data);
  s.events.clear();
  env.Call(0x823FE914, walked, 0x00300000u, 0x4242u, callback.address(), 7u, 0u);
  // Four pairs give two events. The zero and the stale handle are passed over, leaf 80 is entered,
  // and leaf 81 is only reported because its category meets the mask.
  EXPECT_EQ(s.events, (std::vector<std::string>{"edge 00004242 -> walked", "leaf 80 visited from walked",
                                                "edge walked -> leaf 81"}));

  // Sized form: the count, then every pair's handle, none of it read.
  core::testing::ArchiveFiles files(env, "script-pairs");
  ASSERT_TRUE(files.ready());
  core::testing::Writer w;
  w.Header();
  w.Word(0x5E5E5E5E);
  const u32 stream = files.OpenArchive(w.bytes, "");
  // Offsets are now counted from the first pair, so the handles appear at +0, +8, +16 and +24. The
  // zero and the stale handle are among them: the sized form does not resolve them.
  current = data;
  s.events.clear();
  env.Call(0x823FE90C, walked, stream);
  EXPECT_EQ(s.events, (std::vector<std::string>{"trace 4", "handle target +0", "handle target +8", "handle target +16",
                                                "handle target +24"}));

  // Destruction frees the array in its heap and leaves the field empty.
  const auto in_use = [&] {
    size_t n = 0;
    for (const auto& b : world.Blocks(world.ArenaOf(heap_a))) n += b.free ? 0 : 1;
    return n;
  };
  const size_t before = in_use();
  // The array is made for the object and adds one block to heap a, which the next check confirms,
  // so the destructor can give that block back.
  const u32 owned = env.Call<u32>(AddressOf(guest::script::routine::NewPairArray), object, 3);
  ASSERT_NE(owned, 0u);
  g.Write<u32>(object + kPairs, owned);
  ASSERT_EQ(in_use(), before + 1);
  env.Call(0x823FE908, object);
  EXPECT_EQ(g.Read<u32>(object + kPairs), 0u);
  EXPECT_EQ(g.Read<u32>(object), guest::core::title::kRootVtable);
  EXPECT_EQ(in_use(), before);
  EXPECT_EQ(world.Check(world.ArenaOf(heap_a)), "");
}


// ---------------------------------------------------------------------------
// The owned-reference, owned-reference pair and object name kinds, a pair
// array with the handle in each pair's second word, rows in orders of their
// own, and load tables over embedded records with nested-chunk skips.

namespace kinds {
constexpr u32 kVtable = 0x82007B00, kRefVtable = 0x82007B40, kPairVtable = 0x82007B80;
// The reference takes 20 bytes from +12 and the pair 24 from +32, which leads to the array word at
// +56. The name takes 40 bytes from +72 and ends at the size of the class: 72 + 40 = 112.
constexpr u32 kRef = 12, kPair = 32, kPairs = 56, kElement = 60, kName = 72, kSize = 112;
constexpr u32 kRefCopy = 0x823FEA20, kPairCopy = 0x823FEA24, kNameCopy = 0x823FEA28, kPairsCopy = 0x823FEA2C;
constexpr u32 kRecordSized = 0x823FEA30, kRecordLoad = 0x823FEA34, kRecordVisit = 0x823FEA38;
constexpr u32 kCreate = 0x823FEA00, kAssign = 0x823FEA04, kDestroy = 0x823FEA08, kSizedPass = 0x823FEA0C,
              kVisit = 0x823FEA14, kLoad = 0x823FEA18, kFrameLoad = 0x823FEA1C;
}  // namespace kinds

// For the two reference kinds init is the vtable of the embedded record. The word of 1 ends up at
// +12 of the reference, and handle_word = 1 puts the handle in the second word of each pair.
GUEST_MEMBER_TABLE(kKindsTable, {.size = kinds::kSize, .vtable = kinds::kVtable, .members = {{
    {.offset = kinds::kRef, .kind = Kind::kOwnedRef, .init = kinds::kRefVtable, .assign = kinds::kRefCopy, .word = 1},
    {.offset = kinds::kPair, .kind = Kind::kOwnedRefPair, .init = kinds::kPairVtable, .assign = kinds::kPairCopy},
    {.offset = kinds::kPairs, .kind = Kind::kHandlePairArray, .assign = kinds::kPairsCopy, .handle_word = 1},
    {kinds::kElement, Kind::kElementSlot},
    {.offset = kinds::kName, .kind = Kind::kObjectName, .assign = kinds::kNameCopy},
}}});
GUEST_MEMBER_CREATOR(0x823FEA00, kKindsTable);
// The copy follows this order and not the offsets, and the destructor below has another one. The
// test compares the events in sequence, so a change here has to be made there as well.
GUEST_MEMBER_ASSIGN(0x823FEA04, kKindsTable,
                    {.flags = true, .order = {kinds::kName, kinds::kElement, kinds::kPair, kinds::kRef, kinds::kPairs}});
GUEST_MEMBER_DESTRUCTOR(0x823FEA08, kKindsTable,
                        {.order = {kinds::kRef, kinds::kElement, kinds::kPair, kinds::kPairs, kinds::kName}});
GUEST_MEMBER_SIZED_PASS(0x823FEA0C, kKindsTable,
                        {.steps = {{{kinds::kPair, Sized::kRecord}, {kinds::kRef, Sized::kRecord},
                                    {kinds::kName, Sized::kNameTrace}, {kinds::kPairs, Sized::kHandlePairs}}}});
// A member left out of the order is not visited. The element slot is left out, and the test fills
// it to show that it stays unseen.
GUEST_MEMBER_VISIT(0x823FEA14, kKindsTable, {.order = {kinds::kPairs, kinds::kPair, kinds::kRef}});

// A load table: the owned reference's own load, a nested chunk that only
// version 2 holds (skipped whole), the name from version 3 on; the chunk is
// left at its end also when it loads.
constexpr classes::LoadField kKindsFields[] = {
    {.offset = kinds::kRef, .kind = classes::FieldKind::kRecord},
    {.kind = classes::FieldKind::kNestedSkip, .first = 2, .last = 2,
     .routine = AddressOf(guest::script::routine::SkipVersionedChunk)},
    {.offset = kinds::kName, .kind = classes::FieldKind::kName, .first = 3},
};
// Versions 2 and 3 are taken. Within that window each field's first and last decide whether it is
// read, so a version 2 chunk has the nested skip and no name.
constexpr classes::LoadTableRow kKindsLoad{.version = 3, .first = 2, .last = 3, .fields = kKindsFields, .seek_on_success = true};
GUEST_VERSIONED_LOAD(0x823FEA18, kKindsLoad);

// The same chunks through the hand-written load frame.
u32 KindsFrameLoad(Guest& g, u32 object, u32 stream, u32 heap) {
  // The window and the seek repeat those of the load table above, since one test runs the same
  // chunks through both and expects the same results.
  members::VersionedLoad load(g, object, stream, {.version = 3, .first = 2, .last = 3, .seek_on_success = true}, heap);
  if (load.accepted()) {
    load.SubObject(kinds::kRef);
    if (load.version() == 2) load.ReaderStep(AddressOf(guest::script::routine::SkipVersionedChunk));
    if (load.version() >= 3) load.Name(kinds::kName);
  }
  return load.Close();
}
GUEST_FUNCTION(0x823FEA1C, KindsFrameLoad);

void RecordSized(Guest&, u32 record, u32) { Note("sized " + state->Name(record)); }
GUEST_FUNCTION(0x823FEA30, RecordSized);
// Reads one word from a chunk of its own into +16 and notes the heap it was given, which lets the
// test see which heap reached the record.
u32 RecordLoad(Guest& g, u32 record, u32 stream, u32 heap) {
  GuestFrame frame(g, sizeof(core::ChunkReader));
  g.Call(guest::core::routine::ChunkReaderBegin, frame.Locals(), stream, 1u, u8{1});
  g.Call(guest::core::routine::ChunkReader_ReadU32, frame.Locals(), record + 16);
  g.Call(guest::core::routine::ChunkReaderEnd, frame.Locals());
  Note(fmt::format("load {} word {:X} heap {}", state->Name(record), g.Read<u32>(record + 16), state->Name(heap)));
  return 1;
}
GUEST_FUNCTION(0x823FEA34, RecordLoad);
void RecordVisit(Guest&, u32 record, u32, u32 parent, u32, u32, u32) {
  Note(fmt::format("{} visited from {}", state->Name(record), state->Name(parent)));
}
GUEST_FUNCTION(0x823FEA38, RecordVisit);
// Notes the byte count because the routine that asks for the copy chooses it: 40 covers the text
// and the two half words behind it.
u32 NameCopy(Guest& g, u32 to, u32 from, u32 count) {
  Note(fmt::format("name copy {}", count));
  for (u32 b = 0; b < count; ++b) g.Write<u8>(to + b, g.Read<u8>(from + b));
  return to;
}
GUEST_FUNCTION(0x823FEA28, NameCopy);

class MemberKindsTest : public MemberKitTest {
 protected:
  void SetUp() override {
    MemberKitTest::SetUp();
    // The two record kinds share their routines and are told apart by the names that Object gives
    // to their addresses.
    for (const u32 vtable : {kinds::kRefVtable, kinds::kPairVtable}) {
      env.PutTitleVtable(vtable, {0, 0, 0, 0, kinds::kRecordSized, kinds::kRecordLoad, 0, 0, 0, 0, 0, kinds::kRecordVisit});
    }
    for (const auto& [at, what] : {std::pair{kinds::kRefCopy, "ref"}, std::pair{kinds::kPairCopy, "pair"},
                                   std::pair{kinds::kPairsCopy, "pairs"}}) {
      // These fakes note the call and copy nothing, so after an assignment the records in the
      // destination are unchanged. The text is copied into the closure because the fake outlives
      // the loop.
      env.FakeAt(at).Does([this, what = std::string(what)](PPCContext& ctx, u8*) {
        Note(fmt::format("{} copy {} {}", what, s.Name(ctx.r3.u32), s.Name(ctx.r4.u32)));
      });
    }
  }
  u32 Object(u32 heap, const std::string& name) {
    const u32 object = Create(kinds::kCreate, heap);
    s.names[object] = name;
    s.names[object + kinds::kRef] = name + ".ref";
    s.names[object + kinds::kPair] = name + ".pair";
    s.names[heap] = heap == heap_a ? "heap a" : "heap b";
    return object;
  }
  std::string Text(u32 at) {
    // The text part of a name is 36 bytes long. The limit keeps the loop off the half words at +36
    // and +38 when no zero byte ends the text.
    std::string out;
    for (u32 i = 0; i < 36 && g.Read<u8>(at + i) != 0; ++i) out.push_back(static_cast<char>(g.Read<u8>(at + i)));
    return out;
  }
  u32 NextWord(u32 stream) {
    GuestFrame frame(g, 32);
    g.Write<u32>(frame.Locals(), stream);
    env.Call(AddressOf(guest::core::routine::ChunkReader_ReadU32), frame.Locals(), frame.Locals() + 24);
    return g.Read<u32>(frame.Locals() + 24);
  }
};

TEST_F(MemberKindsTest, CreatesCopiesAndDestroysInTheRowsOrders) {
  const u32 o = Object(heap_a, "o");
  ASSERT_NE(o, 0u);
  struct Word {
    u32 at, value;
  };
  // Defaults: the records' vtables, owners, self-tagged elements, kind words.
  for (const Word& w : {Word{kinds::kRef, kinds::kRefVtable}, Word{kinds::kRef + 4, o}, Word{kinds::kRef + 8, (o + kinds::kRef) | 1},
                        Word{kinds::kRef + 12, 1}, Word{kinds::kRef + 16, 0}, Word{kinds::kPair, kinds::kPairVtable},
                        Word{kinds::kPair + 4, o}, Word{kinds::kPair + 8, (o + kinds::kPair) | 1}, Word{kinds::kPair + 12, 7},
                        Word{kinds::kPair + 16, 0}, Word{kinds::kPair + 20, o | 1}, Word{kinds::kPairs, 0},
                        Word{kinds::kElement, o | 1}, Word{0, kinds::kVtable}, Word{8, 0}}) {
    // The pair tags its two empty elements differently: the one at +8 with the record's address,
    // the one at +20 with the object's.
    EXPECT_EQ(g.Read<u32>(o + w.at), w.value) << "+" << w.at;
  }
  EXPECT_EQ(g.Read<u8>(o + kinds::kName), 0);
  EXPECT_EQ(g.Read<u16>(o + kinds::kName + 36), 0);
  EXPECT_EQ(g.Read<u16>(o + kinds::kName + 38), 0);

  // Copy: flag bits 0-1 only, then the members in the row's order; the
  // element is cloned into the destination's heap.
  const u32 src = Object(heap_a, "src");
  // The low two bits are 01 and the bits above them are nearly all set. Copied into 0x10 this must
  // give 0x11 and nothing more.
  g.Write<u32>(src + 8, 0xFFFFFFF1);
  g.Write<u32>(src + kinds::kElement, Leaf(heap_a, 5));
  for (u32 i = 0; i < 40; ++i) g.Write<u8>(src + kinds::kName + i, static_cast<u8>(i < 4 ? 'n' + i : 0));
  const u32 dst = Object(heap_b, "dst");
  g.Write<u32>(dst + 8, 0x10);
  s.names[src + kinds::kPairs] = "src.pairs";
  s.names[dst + kinds::kPairs] = "dst.pairs";
  s.events.clear();
  env.Call(kinds::kAssign, dst, src);
  EXPECT_EQ(g.Read<u32>(dst + 8), 0x11u);
  // The element is copied between the name and the pair, but cloning a leaf notes nothing, so it
  // leaves no event.
  EXPECT_EQ(s.events, (std::vector<std::string>{"name copy 40", "pair copy dst.pair src.pair", "ref copy dst.ref src.ref",
                                                "pairs copy dst.pairs src.pairs"}));
  EXPECT_EQ(Text(dst + kinds::kName), "nopq");
  const u32 cloned = g.Read<u32>(dst + kinds::kElement);
  ASSERT_EQ(cloned & 1, 0u);
  EXPECT_EQ(g.Read<u32>(cloned + 12), 5u);
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::FindHeapForPointer), cloned), heap_b);

  // Destruction in the row's order: the records' owned elements released
  // (second element of the pair first), root vtables stored, the heap as before.
  const u32 arena = world.ArenaOf(heap_b);
  const auto used = [&] {
    size_t n = 0;
    for (const auto& b : world.Blocks(arena)) n += b.free ? 0 : 1;
    return n;
  };
  const u32 victim = Object(heap_b, "victim");
  // Counted with the victim in place but before its four leaves. The destructor does not free the
  // object, so the count has to come back to this.
  const size_t before = used();
  g.Write<u32>(victim + kinds::kRef + 8, Leaf(heap_b, 1));
  g.Write<u32>(victim + kinds::kPair + 8, Leaf(heap_b, 2));
  g.Write<u32>(victim + kinds::kPair + 20, Leaf(heap_b, 3));
  g.Write<u32>(victim + kinds::kElement, Leaf(heap_b, 4));
  s.events.clear();
  env.Call(kinds::kDestroy, victim);
  // Reference, element, pair: leaf 1, then leaf 4, then the pair's second element 3 and its first
  // element 2. The pair array is empty and leaves no event.
  EXPECT_EQ(s.events, (std::vector<std::string>{"leaf 1 deleted", "leaf 4 deleted", "leaf 3 deleted", "leaf 2 deleted"}));
  for (const u32 at : {0u, kinds::kRef, kinds::kPair}) EXPECT_EQ(g.Read<u32>(victim + at), guest::core::title::kRootVtable);
  EXPECT_EQ(used(), before);
  EXPECT_EQ(world.Check(arena), "");
}

TEST_F(MemberKindsTest, SizedPassAndVisitFollowTheirRowsAndTheSecondWordHandle) {
  const u32 o = Object(heap_a, "o");
  current = o;
  // Pairs {word, handle}: a live leaf, a stale handle, a leaf of a category in the mask.
  const u32 live = Leaf(heap_a, 80), marked = Leaf(heap_a, 81);
  s.names[live] = "leaf 80";
  s.names[marked] = "leaf 81";
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 60, live);
  g.Write<u32>(live + 68, 0x00050000 | 60);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 61, marked);
  g.Write<u32>(marked + 68, 0x00050000 | 61);
  world.shared_base_objects.insert(marked);
  g.Write<u32>(marked + 56, 0x00100000);
  // The second handle names slot 60 with a 9, while the leaf there holds a 5, so it is stale
  // although the slot is taken.
  const u32 handles[] = {0x00050000 | 60, 0x00090000 | 60, 0x00050000 | 61};
  const u32 data = env.Alloc(4 + 8 * 3) + 4;
  g.Write<u32>(data - 4, 3);
  for (u32 i = 0; i < 3; ++i) {
    // The first word of a pair is no handle here. The values make it plain when the wrong word is
    // read.
    g.Write<u32>(data + 8 * i, 0x900 + i);
    g.Write<u32>(data + 8 * i + 4, handles[i]);
  }
  g.Write<u32>(o + kinds::kPairs, data);
  g.Write<u32>(o + kinds::kElement, Leaf(heap_a, 9));  // left out of the visit order

  core::testing::ArchiveFiles files(env, "script-member-kinds-sized");
  ASSERT_TRUE(files.ready());
  core::testing::Writer w;
  w.Header();
  w.Word(0x5E5E5E5E);
  const u32 stream = files.OpenArchive(w.bytes, "");
  // The name goes to the trace hook by address, the reader second.
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([this, o](PPCContext& ctx, u8*) {
    // The name is recognised by its address in the first argument. Other traces come with their
    // value in the second.
    Note(ctx.r3.u32 == o + kinds::kName ? "trace name" : fmt::format("trace {}", ctx.r4.u32));
  });
  s.events.clear();
  env.Call(kinds::kSizedPass, o, stream);
  // The pairs start at data, and the handles are their second words: data + 4, + 12 and + 20. The
  // stale handle is passed on like the others.
  EXPECT_EQ(s.events, (std::vector<std::string>{"sized o.pair", "sized o.ref", "trace name",
                                                "trace 3", "handle target +" + std::to_string(data + 4 - o),
                                                "handle target +" + std::to_string(data + 12 - o),
                                                "handle target +" + std::to_string(data + 20 - o)}));
  EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu);

  s.names[0x4242] = "root";
  s.events.clear();
  env.Call(kinds::kVisit, o, 0x00300000u, 0x4242u, callback.address(), 7u, 0u);
  env.Call(kinds::kVisit, o, 0x00300000u, 0x4242u, 0u, 7u, 0u);
  // The pairs are walked before the two records, as the row's order says. In the second walk leaf
  // 81 is missing: its category still keeps it from being entered, and there is no callback to
  // report it to.
  EXPECT_EQ(s.events, (std::vector<std::string>{"edge root -> o", "leaf 80 visited from o", "edge o -> leaf 81",
                                                "o.pair visited from o", "o.ref visited from o",
                                                // no callback: nothing reported, the rest still entered
                                                "leaf 80 visited from o", "o.pair visited from o", "o.ref visited from o"}));
}

// A pair array whose handle names the object itself: each level enters the
// object again until the nesting cap, where the edge is reported and the
// walk unwinds.
TEST_F(MemberKindsTest, AHandleNamingAnAncestorEndsAtTheNestingCap) {
  const u32 o = Object(heap_a, "o");
  const u32 handle = 0x00050000 | 62;
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 62, o);
  // The handle of an object is looked for at +68. In this class that word belongs to no member: it
  // lies between the element slot and the name.
  g.Write<u32>(o + 68, handle);
  const u32 data = env.Alloc(4 + 8) + 4;
  g.Write<u32>(data - 4, 1);
  g.Write<u32>(data + 4, handle);
  g.Write<u32>(o + kinds::kPairs, data);
  // The walk enters the object again through its vtable, so the visit has to be in slot 11. The
  // object is not registered as managed, so no category stops the walk.
  env.PutTitleVtable(kinds::kVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kinds::kVisit});
  s.events.clear();
  env.Call(kinds::kVisit, o, 0x00300000u, 0x4242u, callback.address(), 7u, 0u);
  const auto count = [&](const std::string& e) { return static_cast<u32>(std::count(s.events.begin(), s.events.end(), e)); };
  // Every nested level reports itself; the deepest reports its pair target
  // and its records in place of entering them.
  EXPECT_EQ(count("edge o -> o"), members::kVisitNestingCap + 1);
  EXPECT_EQ(count("o.ref visited from o"), members::kVisitNestingCap);
  EXPECT_EQ(count("edge o -> o.ref"), 1u);
  // The depth is kept outside the walk, so it has to be back at 0, or the next walk would reach
  // the cap early.
  EXPECT_EQ(members::CurrentVisitNesting().depth, 0u);
}

// Chunks of versions 1 (below the window), 2 (with a nested chunk to skip and
// a word the load does not read), 3 (with the name), 4 (above) and a chunk
// whose end word lies before its header: refused chunks leave the object
// unchanged and the stream at the chunk's end; the damaged one ends the file.
TEST_F(MemberKindsTest, LoadTablesAndTheLoadFrameSkipNestedChunksByVersionAndNeverSeekBackwards) {
  core::testing::ArchiveFiles files(env, "script-member-kinds-load");
  ASSERT_TRUE(files.ready());
  core::testing::Writer w;
  w.Header();
  // One nested chunk with a single word, the form that RecordLoad reads.
  auto record = [&](u32 word) {
    const size_t c = w.Begin(1);
    w.Word(word);
    w.End(c);
  };
  size_t c = w.Begin(1);
  record(0xB1);
  w.End(c);
  c = w.Begin(2);
  record(0xA2);
  const size_t nested = w.Begin(5);
  w.Word(0xBAD);
  w.End(nested);
  w.Word(0x0DD);  // not read: passed by the seek to the end
  w.End(c);
  c = w.Begin(3);
  record(0xA3);
  w.Name("named");
  w.End(c);
  c = w.Begin(4);
  record(0xB4);
  w.End(c);
  c = w.Begin(9);
  record(0xB5);
  w.End(c);
  w.PutAt(c, 4);  // the end word points back before the chunk
  // The length of the whole file, which is where the damaged chunk at its end must leave the
  // stream.
  const u32 size = static_cast<u32>(w.bytes.size());

  for (const u32 load : {kinds::kLoad, kinds::kFrameLoad}) {
    SCOPED_TRACE(load == kinds::kLoad ? "load table" : "load frame");
    const u32 stream = files.OpenArchive(w.bytes, "");
    ASSERT_NE(stream, 0u);
    const u32 o = Object(heap_b, "o");
    std::vector<u32> results;
    std::vector<u32> words;
    std::vector<std::string> names;
    s.events.clear();
    for (int i = 0; i < 5; ++i) {
      // The load is called by address and gets heap a, while the object lives in heap b. The low
      // byte of the answer tells whether the chunk was taken.
      results.push_back(env.Call<u32>(load, o, stream, heap_a) & 0xFF);
      words.push_back(g.Read<u32>(o + kinds::kRef + 16));
      names.push_back(Text(o + kinds::kName));
    }
    EXPECT_EQ(results, (std::vector<u32>{0, 1, 1, 0, 0}));
    // The first chunk is refused, so the word is still 0. The chunks of version 2 and 3 set it,
    // and the two refused ones after them leave it alone.
    EXPECT_EQ(words, (std::vector<u32>{0, 0xA2, 0xA3, 0xA3, 0xA3}));
    EXPECT_EQ(names, (std::vector<std::string>{"", "", "named", "named", "named"}));
    // The record loads in the heap that holds it, not the one handed over.
    EXPECT_EQ(s.events, (std::vector<std::string>{"load o.ref word A2 heap heap b", "load o.ref word A3 heap heap b"}));
    // The damaged chunk left the stream at the file's end, not before it.
    const u32 block = g.Read<u32>(stream);
    // The first word of the stream handle leads to the block that the tell routine works on.
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), block), size);
  }
}

// ---------------------------------------------------------------------------
// The self reports of visit rows over one managed class (category +56, handle
// +68): an owned element at +72, a handle at +76, a counted array of
// handles at +80 and a list of handle arrays at +84; the plain report, the
// flagging report and a base visit.
namespace visits {
constexpr u32 kVtable = 0x82007C00, kSize = 88, kElement = 72, kHandle = 76, kHandles = 80, kHandleLists = 84;
constexpr u32 kPlain = 0x823FEB00, kFlagging = 0x823FEB04, kBased = 0x823FEB08, kBase = 0x823FEB0C;
constexpr u32 kMask = 0x00300000 | 0x1234;  // only the top 12 bits mark and select
}  // namespace visits

GUEST_MEMBER_TABLE(kVisitTable, {.size = visits::kSize, .vtable = visits::kVtable, .members = {{
    {visits::kElement, Kind::kElementSlot},
    {visits::kHandle, Kind::kHandle},
    {.offset = visits::kHandles, .kind = Kind::kCountedArray, .width = 4, .handles = true},
    {visits::kHandleLists, Kind::kHandleArrayList},
}}});
GUEST_MEMBER_VISIT(0x823FEB00, kVisitTable, {});
GUEST_MEMBER_VISIT(0x823FEB04, kVisitTable, {.flag_self = true});
GUEST_MEMBER_VISIT(0x823FEB08, kVisitTable, {.base = visits::kBase});
// Runs in place of the row's own report, so the based rows have no edge from the root. It notes
// the extra argument and is called whether or not there is a callback.
void BaseVisit(Guest&, u32 object, u32, u32 parent, u32, u32, u32 extra) {
  Note(fmt::format("base of {} from {} extra {}", state->Name(object), state->Name(parent), extra));
}
GUEST_FUNCTION(0x823FEB0C, BaseVisit);

class MemberVisitTest : public MemberKitTest {
 protected:
  void SetUp() override {
    MemberKitTest::SetUp();
    // The flagging visit goes into the vtable, so an object entered during a walk stamps itself,
    // whichever row the test called first.
    env.PutTitleVtable(visits::kVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, visits::kFlagging});
  }
  // A managed object of the class with the given handle slot (0: no handle).
  u32 Object(const std::string& name, u32 slot) {
    const u32 object = world.Alloc(world.ArenaOf(heap_a), visits::kSize);
    for (u32 b = 0; b < visits::kSize; b += 4) g.Write<u32>(object + b, 0);
    g.Write<u32>(object, visits::kVtable);
    // Low bits only. None of them meets the top 12 bits of a mask, so the object is entered until
    // a flagging visit has stamped it.
    g.Write<u32>(object + 56, 0x7);
    if (slot != 0) Name(object, slot);
    world.shared_base_objects.insert(object);
    s.names[object] = name;
    return object;
  }
  // Enters the object in the handle table at the slot; answers its handle.
  u32 Name(u32 object, u32 slot) {
    // Number 5 above the slot. The same word goes into the object, which makes the handle live; a
    // test that wants a stale one changes the object's word afterwards.
    const u32 handle = 0x00050000 | slot;
    g.Write<u32>(guest::core::title::kHandleTable + 4 * slot, object);
    g.Write<u32>(object + 68, handle);
    return handle;
  }
  // The count comes first and the address behind it is returned, so an empty array still has an
  // address. The list of arrays is built with it too, its words then being addresses of arrays.
  u32 HandleArray(std::initializer_list<u32> handles) {
    const u32 block = world.Alloc(world.ArenaOf(heap_a), 4 + 4 * static_cast<u32>(handles.size()));
    g.Write<u32>(block, static_cast<u32>(handles.size()));
    u32 k = 0;
    for (const u32 h : handles) g.Write<u32>(block + 4 + 4 * k++, h);
    return block + 4;
  }
};

TEST_F(MemberVisitTest, EachSelfReportComesBeforeTheMembersWhichAreReportedOrEnteredInTableOrder) {
  struct Case {
    u32 row;
    u32 slot;  // the object's own handle slot, 0 for none
    bool with_callback;
    std::vector<std::string> events;
    u32 flags_after;
  };
  // The element (leaf 1) and the array's live handle (leaf 3) are entered; the
  // handle member's object (leaf 2) is of a category in the mask: reported,
  // never entered. The array's stale and zero handles are skipped.
  const std::vector<std::string> members = {"leaf 1 visited from self", "edge self -> leaf 2", "leaf 3 visited from self"};
  // Without a callback leaf 2 drops out: it cannot be reported, and its category keeps it from
  // being entered.
  const std::vector<std::string> entered = {"leaf 1 visited from self", "leaf 3 visited from self"};
  auto after = [](std::vector<std::string> first, const std::vector<std::string>& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
  };
  const Case cases[] = {
      {visits::kPlain, 12, true, after({"edge root -> self"}, members), 0x7},
      {visits::kPlain, 12, false, entered, 0x7},
      {visits::kFlagging, 12, true, after({"edge root -> self"}, members), 0x00300007},
      {visits::kFlagging, 12, false, entered, 0x00300007},
      {visits::kFlagging, 0, true, after({"edge root -> self"}, members), 0x7},  // no handle: not stamped
      {visits::kBased, 12, true, after({"base of self from root extra 9"}, members), 0x7},
      {visits::kBased, 12, false, after({"base of self from root extra 9"}, entered), 0x7},
  };
  for (const Case& c : cases) {
    // Each case makes new objects and writes over the same handle slots, so nothing is carried
    // over from the case before.
    const u32 object = Object("self", c.slot);
    s.names[0x4242] = "root";
    const u32 leaf1 = Leaf(heap_a, 1), leaf2 = Leaf(heap_a, 2, 0x00100000), leaf3 = Leaf(heap_a, 3);
    const u32 stale = Leaf(heap_a, 4);
    world.shared_base_objects.insert(leaf2);
    for (const auto& [leaf, name] : {std::pair{leaf1, "leaf 1"}, std::pair{leaf2, "leaf 2"}, std::pair{leaf3, "leaf 3"}}) {
      s.names[leaf] = name;
    }
    g.Write<u32>(object + visits::kElement, leaf1);
    g.Write<u32>(object + visits::kHandle, Name(leaf2, 20));
    const u32 stale_handle = Name(stale, 22);
    g.Write<u32>(stale + 68, stale_handle + 0x10000);  // the slot's object holds a newer handle
    g.Write<u32>(object + visits::kHandles, HandleArray({Name(leaf3, 21), stale_handle, 0}));
    s.events.clear();
    // The 9 is the extra argument, which shows up in the events of the row with a base visit.
    env.Call(c.row, object, visits::kMask, 0x4242u, c.with_callback ? callback.address() : 0u, 7u, 9u);
    EXPECT_EQ(s.events, c.events) << fmt::format("row {:08X} slot {} callback {}", c.row, c.slot, c.with_callback);
    EXPECT_EQ(g.Read<u32>(object + 56), c.flags_after) << fmt::format("row {:08X} slot {}", c.row, c.slot);
  }
}

TEST_F(MemberVisitTest, AListOfHandleArraysFollowsEachLiveHandleOfEachArrayInListOrder) {
  // The list holds [leaf 1, stale, 0], no array, an empty array and
  // [leaf 2 (a category in the mask), self, leaf 3]: leaf 1 and leaf 3 are
  // entered; leaf 2 and the object itself (stamped by its own report) are
  // only reported.
  const u32 object = Object("self", 12);
  s.names[0x4242] = "root";
  const u32 leaf1 = Leaf(heap_a, 1), leaf2 = Leaf(heap_a, 2, 0x00100000), leaf3 = Leaf(heap_a, 3), stale = Leaf(heap_a, 4);
  world.shared_base_objects.insert(leaf2);
  for (const auto& [leaf, name] : {std::pair{leaf1, "leaf 1"}, std::pair{leaf2, "leaf 2"}, std::pair{leaf3, "leaf 3"}}) {
    s.names[leaf] = name;
  }
  const u32 stale_handle = Name(stale, 22);
  g.Write<u32>(stale + 68, stale_handle + 0x10000);
  const u32 first = HandleArray({Name(leaf1, 20), stale_handle, 0});
  const u32 last = HandleArray({Name(leaf2, 21), g.Read<u32>(object + 68), Name(leaf3, 23)});
  // The 0 stands for a list entry with no array, and the third entry is an array with a count of
  // 0. Both have to be passed over without ending the walk, as the last array's events show.
  g.Write<u32>(object + visits::kHandleLists, HandleArray({first, 0, HandleArray({}), last}));
  env.Call(visits::kFlagging, object, visits::kMask, 0x4242u, callback.address(), 7u, 0u);
  // Stale and zero handles leave no event. The object's own handle gives self -> self once,
  // because the object was stamped before its members were read.
  EXPECT_EQ(s.events, (std::vector<std::string>{"edge root -> self", "leaf 1 visited from self", "edge self -> leaf 2",
                                                "edge self -> self", "leaf 3 visited from self"}));
  EXPECT_EQ(members::CurrentVisitNesting().depth, 0u);
}

TEST_F(MemberVisitTest, ACycleEndsAtTheMemberThatTheWalkHasStamped) {
  // a's handle names b, b's names a, and b's array names b itself: each
  // stamps itself when it is entered, so the walk back is only reported.
  const u32 a = Object("a", 30), b = Object("b", 31);
  s.names[0x4242] = "root";
  g.Write<u32>(a + visits::kHandle, g.Read<u32>(b + 68));
  g.Write<u32>(b + visits::kHandle, g.Read<u32>(a + 68));
  g.Write<u32>(b + visits::kHandles, HandleArray({g.Read<u32>(b + 68)}));
  // When a is entered it is stamped, and b is still 0x7, so b is entered and stamped in turn. By
  // then both handles in b lead to stamped objects, and the walk ends there without help from the
  // nesting cap.
  env.Call(visits::kFlagging, a, visits::kMask, 0x4242u, callback.address(), 7u, 0u);
  EXPECT_EQ(s.events, (std::vector<std::string>{"edge root -> a", "edge a -> b", "edge b -> a", "edge b -> b"}));
  // Each ends as 0x7 | 0x00300000. The lower bits of the mask are not stored.
  EXPECT_EQ(g.Read<u32>(a + 56), 0x00300007u);
  EXPECT_EQ(g.Read<u32>(b + 56), 0x00300007u);
  EXPECT_EQ(members::CurrentVisitNesting().depth, 0u);
}

}  // namespace
}  // namespace corvale::guest::script
