// The ops that hold a parameter record: Class524 (mode, word, handle and an
// OwnedRef), Class420 (an owned reference, an ElementRef and a list) and
// Class249 (mode, an OwnedRef, four float-valued elements and a target-kind
// byte). Their copies, destruction, sized passes and walks are rows; their
// versioned loads and descriptions are written out.
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/model.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/ops/op_frames.h"
#include "guest/script/ops/ops.h"
#include "guest/script/ops/reference_op_rows.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {

namespace {

namespace mem = ::corvale::guest::members;
namespace text = ::corvale::guest::script::describe;
namespace tt = ::corvale::guest::script::ops::title;
using mem::Kind;
using mem::Sized;

constexpr mem::Member Word(u32 at, u32 init = 0) { return {at, Kind::kU32, 0, init}; }
constexpr mem::Member Byte(u32 at) { return {at, Kind::kU8}; }
constexpr mem::Member Slot(u32 at) { return {at, Kind::kElementSlot}; }
constexpr mem::Member Handle(u32 at) { return {at, Kind::kHandle}; }
constexpr mem::Member List(u32 at) { return {at, Kind::kObjectList}; }
constexpr mem::Member OwnedRefAt(u32 at) {
  return {.offset = at, .kind = Kind::kRecord, .width = sizeof(OwnedRef), .record = kOwnedRefRecord};
}
constexpr mem::Member Array(u32 at) { return {at, Kind::kOwnedPtrArray}; }
constexpr mem::Member RefRecordCAt(u32 at) {
  return {.offset = at, .kind = Kind::kRecord, .width = sizeof(RefRecordC), .record = kRefRecordCRecord};
}
constexpr mem::Member ParameterRecordAt(u32 at) {
  return {.offset = at, .kind = Kind::kRecord, .width = sizeof(RefRecordE), .record = kRefRecordERecord};
}
constexpr mem::Member ElementRefAt(u32 at) {
  return {.offset = at, .kind = Kind::kRecord, .width = 24, .record = kElementRefRecord};
}

constexpr u32 kSizedBase = AddressOf(guest::script::routine::ScriptOpLoadSizedBase);
constexpr u32 kDeleteSlot = 9, kEvaluateSlot = 13, kDescribeSlot = 14;

constexpr mem::SizedStep Trace(u32 at) { return {at, Sized::kTrace}; }
constexpr mem::SizedStep Nested(u32 at) { return {at, Sized::kMember}; }
constexpr mem::SizedStep Record(u32 at) { return {at, Sized::kRecord}; }

u32 Word(Guest& g, u32 op, u32 at) { return g.Read<u32>(op + at); }

// A member's one-line description, or the null text when it owns nothing.
void Operand(Guest& g, u32 out, u32 op, u32 at) {
  text::AppendOperandText(g, out, Word(g, op, at), guest::script::title::kPlaceholderText);
}
// A local text (at most kDescribeLocalChars characters) filled through a
// staging text.
constexpr u32 kStagedLocal = text::kDescribeStaging + text::kDescribeLocalChars + 1;
void DescribeRecord(Guest& g, u32 out, u32 record) { g.CallVirtual(record, kDescribeSlot, out); }

}  // namespace

// ---------------------------------------------------------------------------
// Class524: the mode, a word, a handle and an OwnedRef of Class366.

GUEST_MEMBER_TABLE(kClass524Table, {.size = 44, .vtable = 0x8200E6E0,
                                    .members = {{Word(12), Word(16, 0xFFFFFFFF), Handle(20), OwnedRefAt(24)}}});
GUEST_MEMBER_ASSIGN(0x821AEDC8, kClass524Table, {.flags = true});
GUEST_FUNCTION(0x821AEE38, OpDeletingDestructor<kClass524Table>);
GUEST_MEMBER_SIZED_PASS(0x821AEA70, kClass524Table,
                        {.version = 2, .base = kSizedBase,
                         .steps = {{Trace(12), Trace(16), {20, Sized::kHandleTarget}, Record(24)}}});
GUEST_MEMBER_VISIT(0x821AEBF0, kClass524Table, {});

// Versions 1 and 2: the mode, the word, the handle's object; the record
// from version 2 (a version-1 chunk leaves it as constructed).
u32 Class524Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(2, 1), heap);
  if (load.accepted()) {
    load.U32(12);
    load.U32(16);
    load.ObjectRecord(20);
    if (load.version() >= 2) load.SubObject(24);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821AEB00, Class524Load);

// The opening; the record and the infix in mode 3; the closing.
void Class524Describe(Guest& g, u32 op, u32 out) {
  text::AppendFormat(g, out, tt::kClass524Open, guest::core::title::kLanguageUnknownText);
  if (Word(g, op, 12) == 3) {
    DescribeRecord(g, out, op + 24);
    text::AppendFormat(g, out, guest::script::title::kInfixText);
  }
  text::AppendFormat(g, out, guest::script::title::kCloseEmptyText);
}
GUEST_FUNCTION(0x821AE9E0, Class524Describe);

// ---------------------------------------------------------------------------
// Class420: an owned reference, an ElementRef of Class421 and an object list.

GUEST_MEMBER_TABLE(kClass420Table, {.size = 48, .vtable = 0x8200E780,
                                    .members = {{Slot(12), ElementRefAt(16), List(40)}}});
GUEST_MEMBER_ASSIGN(0x821AF308, kClass420Table, {.flags = true});
GUEST_MEMBER_DESTRUCTOR(0x821AF038, kClass420Table, {});
GUEST_FUNCTION(0x821AF380, OpDeletingDestructor<kClass420Table>);
GUEST_MEMBER_SIZED_PASS(0x821AEFA0, kClass420Table,
                        {.version = 2, .base = kSizedBase,
                         .steps = {{{12, Sized::kDirect}, Record(16), {40, Sized::kList}}}});
GUEST_MEMBER_VISIT(0x821AF188, kClass420Table, {});

// Stores the list head; the second argument is not read.
void Class420SetListHead(Guest& g, u32 op, u32, u32 head) { g.Write<u32>(op + 40, head); }
GUEST_FUNCTION(0x821AEF98, Class420SetListHead);

// Versions 1 and 2: the owned reference; the parameter record loads itself
// from version 2, while a version-1 chunk holds only the record's object
// (its word +12), which makes it a record of kind 1; then the list.
u32 Class420Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(2, 1), heap);
  if (load.accepted()) {
    load.OwnedRef(12);
    if (load.version() >= 2) {
      load.SubObject(16);
    } else {
      load.ObjectRecord(28);
      g.Write<u8>(op + 24, 1);
    }
    // The list opens its own chunk on the stream, as every other list load does.
    g.Call(guest::script::routine::LoadVersionedObjectList, op + 40, stream);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821AF098, Class420Load);

// ---------------------------------------------------------------------------
// Class249: the mode, an OwnedRef of Class508, elements A to D and the
// target-kind byte.

GUEST_MEMBER_TABLE(kClass249Table, {.size = 56, .vtable = 0x8200E808,
                                    .members = {{Word(12), OwnedRefAt(16), Slot(36), Slot(40), Slot(44), Slot(48), Byte(52)}}});
GUEST_MEMBER_ASSIGN(0x821AFCD8, kClass249Table, {.flags = true});
// The body also stores the class's own vtable before releasing the members,
// which nothing reads before the root vtable replaces it.
GUEST_MEMBER_DESTRUCTOR(0x821AF8F8, kClass249Table, {});
GUEST_FUNCTION(0x821AFD78, OpDeletingDestructor<kClass249Table>);
GUEST_MEMBER_SIZED_PASS(0x821AF4C0, kClass249Table,
                        {.version = 11, .base = kSizedBase,
                         .steps = {{Trace(12), Record(16), Nested(36), Nested(40), Nested(44), Nested(48), Trace(52)}}});
GUEST_MEMBER_VISIT(0x821AF960, kClass249Table, {});

// Versions 8 to 11: the mode and the record; versions 8 and 9 end there
// (the rest of their chunk is passed over). Version 10 holds no A: an owned
// A is emptied (its holder, marked) and deleted. Version 11 loads A; B, C, D
// and the target-kind byte follow.
u32 Class249Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(11, 8), heap);
  if (!load.accepted()) return load.Close();
  const u32 version = load.version();
  load.U32(12);
  load.SubObject(16);
  if (version <= 9) {
    g.Call(guest::core::routine::StreamHandleSeek, stream, g.Read<u32>(load.reader() + 4));
    return load.Close();
  }
  if (version == 10) {
    const u32 a = Word(g, op, 36);
    if (Owns(a)) {
      g.Write<u32>(op + 36, g.Read<u32>(a + 4) | mem::kUnsetTag);
      g.CallVirtual(a, kDeleteSlot, u32{1});
    }
  } else {
    load.MemberChunk(36);
  }
  load.MemberChunk(40);
  load.MemberChunk(44);
  load.MemberChunk(48);
  load.Bool(52);
  return load.Close();
}
GUEST_FUNCTION(0x821AF578, Class249Load);

// The opening; in modes 0 and 5 the record (mode 0 adds A between its
// formats when A's value is above zero: an empty A and NaN show nothing); in
// the other modes the record or B by the target kind, and in mode 4 C and D.
void Class249Describe(Guest& g, u32 op, u32 out) {
  text::AppendFormat(g, out, tt::kClass249Open, guest::core::title::kLanguageUnknownText);
  const u32 mode = Word(g, op, 12);
  if (mode == 0 || mode == 5) {
    DescribeRecord(g, out, op + 16);
    if (mode == 0) {
      const float zero = g.Read<float>(guest::core::title::kFloatZero);
      const u32 a = Word(g, op, 36);
      const float v = Owns(a) ? g.CallVirtual<float>(a, kEvaluateSlot) : zero;
      if (v > zero) {
        text::AppendFormat(g, out, tt::kClass249ValueOpen);
        Operand(g, out, op, 36);
        text::AppendFormat(g, out, tt::kClass249ValueClose);
      }
    }
  } else {
    if (g.Read<u8>(op + 52) != 0) {
      DescribeRecord(g, out, op + 16);
    } else {
      Operand(g, out, op, 40);
    }
    if (mode == 4) {
      text::AppendFormat(g, out, guest::script::title::kChildSeparator);
      Operand(g, out, op, 44);
      text::AppendFormat(g, out, tt::kClass249FourthSeparator);
      Operand(g, out, op, 48);
    }
  }
  text::AppendFormat(g, out, guest::script::title::kCloseText);
}
GUEST_FUNCTION(0x821AF6D8, Class249Describe);

// ---------------------------------------------------------------------------
// Class516: a parameter record (an OwnedRef head with its ElementRef), a
// target handle, elements A and B and the switch that puts B in use.

GUEST_MEMBER_TABLE(kClass516Table, {.size = 72, .vtable = 0x8200ED98,
                                    .members = {{ParameterRecordAt(12), Handle(56), Slot(60), Slot(64), {68, Kind::kU8, 0, 1}}}});
GUEST_MEMBER_ASSIGN(0x821B51B0, kClass516Table, {.flags = true});
GUEST_MEMBER_DESTRUCTOR(0x821B4CA8, kClass516Table, {});
GUEST_FUNCTION(0x821B5238, OpDeletingDestructor<kClass516Table>);
GUEST_MEMBER_SIZED_PASS(0x821B4CF8, kClass516Table,
                        {.version = 4, .base = kSizedBase,
                         .steps = {{Record(12), {56, Sized::kHandleTarget}, Nested(60), Nested(64), Trace(68)}}});
GUEST_MEMBER_VISIT(0x821B4E78, kClass516Table, {});

constexpr u32 kClass516RecordVtable = kRefRecordEVtable;

u32 Class516Construct(Guest& g, u32 op, u32 owner) {
  g.Write<u32>(op, kClass516Table.vtable);
  g.Write<u32>(op + 4, owner);
  g.Write<u32>(op + mem::kFlagsOffset, 0);
  BuildRefSlotRecord(g, op + 12, op, kClass516RecordVtable, guest::script::title::kElementRefVtable);
  g.Write<u32>(op + 56, 0);
  g.Write<u32>(op + 60, op | mem::kUnsetTag);
  g.Write<u32>(op + 64, op | mem::kUnsetTag);
  g.Write<u8>(op + 68, 1);
  return op;
}
GUEST_FUNCTION(0x821B4AE8, Class516Construct);

// Version 4 only: the record (with the heap that holds it), the target's
// object, A, B and the switch.
u32 Class516Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(4, 4), heap);
  if (load.accepted()) {
    load.SubObject(12);
    load.ObjectRecord(56);
    load.MemberChunk(60);
    load.MemberChunk(64);
    load.Bool(68);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821B4D98, Class516Load);

// The record, the target's name, A; then B when the switch is set (its own
// none text) or the text that stands for it.
void Class516Describe(Guest& g, u32 op, u32 out) {
  DescribeRecord(g, out, op + 12);
  text::AppendFormat(g, out, tt::kClass516TargetFormat, g.Call(guest::core::routine::GetObjectNameByHandle, op + 56));
  text::AppendFormat(g, out, tt::kClass516BeforeA);
  Operand(g, out, op, 60);
  if (g.Read<u8>(op + 68) != 0) {
    text::AppendFormat(g, out, tt::kClass516BeforeB);
    text::AppendOperandText(g, out, Word(g, op, 64), tt::kClass516NoB);
  } else {
    text::AppendFormat(g, out, tt::kClass516WithoutB);
  }
  text::AppendFormat(g, out, guest::script::title::kCloseText);
}
GUEST_FUNCTION(0x821B4B70, Class516Describe);

// ---------------------------------------------------------------------------
// The RefRecordC ops: Class372 (a mode and elements A and B), Class478 (an
// element and a word), Class236 (a target handle) and Class506 (a word and a
// number that starts at -1), each after a RefRecordC at +12.

GUEST_MEMBER_TABLE(kClass372Table, {.size = 60, .vtable = 0x8200ECA8, .members = {{RefRecordCAt(12), Word(48, 3), Slot(52), Slot(56)}}});
GUEST_MEMBER_TABLE(kClass478Table, {.size = 56, .vtable = 0x8200ED20, .members = {{RefRecordCAt(12), Slot(48), Word(52)}}});
GUEST_MEMBER_TABLE(kClass236Table, {.size = 52, .vtable = 0x8200EEB0, .members = {{RefRecordCAt(12), Handle(48)}}});
GUEST_MEMBER_TABLE(kClass506Table, {.size = 56, .vtable = 0x8200F020, .members = {{RefRecordCAt(12), Word(48), Word(52, 0xFFFFFFFF)}}});

GUEST_MEMBER_SIZED_PASS(0x821B4218, kClass372Table,
                        {.version = 3, .base = kSizedBase, .steps = {{Record(12), Trace(48), {52, Sized::kDirect}, Nested(56)}}});
GUEST_MEMBER_DESTRUCTOR(0x821B43F8, kClass372Table, {});
GUEST_MEMBER_VISIT(0x821B4450, kClass372Table, {});
GUEST_MEMBER_ASSIGN(0x821B4668, kClass372Table, {.flags = true});
GUEST_FUNCTION(0x821B46E8, OpDeletingDestructor<kClass372Table>);

GUEST_MEMBER_SIZED_PASS(0x821B4738, kClass478Table, {.version = 3, .base = kSizedBase, .steps = {{Record(12), Nested(48), Trace(52)}}});
GUEST_MEMBER_DESTRUCTOR(0x821B4868, kClass478Table, {});
GUEST_MEMBER_VISIT(0x821B48B8, kClass478Table, {});
GUEST_MEMBER_ASSIGN(0x821B4A20, kClass478Table, {.flags = true});
GUEST_FUNCTION(0x821B4A98, OpDeletingDestructor<kClass478Table>);

GUEST_MEMBER_SIZED_PASS(0x821B5878, kClass236Table,
                        {.version = 2, .base = kSizedBase, .steps = {{Record(12), {48, Sized::kHandleTarget}}}});
GUEST_MEMBER_VISIT(0x821B58F0, kClass236Table, {});
GUEST_MEMBER_ASSIGN(0x821B5AC8, kClass236Table, {.flags = true});

GUEST_MEMBER_SIZED_PASS(0x821B64F0, kClass506Table, {.version = 2, .base = kSizedBase, .steps = {{Record(12), Trace(48), Trace(52)}}});
GUEST_MEMBER_ASSIGN(0x821B6578, kClass506Table, {.flags = true});
GUEST_FUNCTION(0x821B65E8, OpDeletingDestructor<kClass506Table>);

// The record, the format; modes 0 and 1 the no-object text named by A when
// A is owned, modes 4 and 5 B; the closing.
void Class372Describe(Guest& g, u32 op, u32 out) {
  DescribeRecord(g, out, op + 12);
  text::AppendFormat(g, out, tt::kClass372Format, guest::core::title::kLanguageUnknownText);
  const u32 mode = Word(g, op, 48);
  if (mode < 2) {
    GuestFrame frame(g, kStagedLocal);
    const u32 staging = frame.Locals(), local = staging + text::kDescribeStaging;
    g.Write<u8>(staging, 0);
    text::AppendFormat(g, staging, guest::core::title::kNoObjectText);
    if (Owns(Word(g, op, 52))) g.CallVirtual(Word(g, op, 52), text::kSlotName, staging);
    text::CopyBounded(g, local, staging);
    text::AppendText(g, out, local);
  } else if (mode == 4 || mode == 5) {
    Operand(g, out, op, 56);
  }
  text::AppendFormat(g, out, guest::script::title::kCloseText);
}
GUEST_FUNCTION(0x821B42B8, Class372Describe);

// The record, then the format with the element's description.
void Class478Describe(Guest& g, u32 op, u32 out) {
  DescribeRecord(g, out, op + 12);
  GuestFrame frame(g, kStagedLocal);
  const u32 staging = frame.Locals(), local = staging + text::kDescribeStaging;
  g.Write<u8>(staging, 0);
  Operand(g, staging, op, 48);
  text::CopyBounded(g, local, staging);
  text::AppendFormat(g, out, tt::kClass478Format, guest::core::title::kLanguageUnknownText, local);
}
GUEST_FUNCTION(0x821B47C0, Class478Describe);

void Class236Describe(Guest& g, u32 op, u32 out) {
  DescribeRecord(g, out, op + 12);
  text::AppendFormat(g, out, tt::kClass236Format, g.Call(guest::core::routine::GetObjectNameByHandle, op + 48));
}
GUEST_FUNCTION(0x821B5810, Class236Describe);

void Class506Describe(Guest& g, u32 op, u32 out) {
  DescribeRecord(g, out, op + 12);
  text::AppendFormat(g, out, tt::kClass506Format, guest::core::title::kLanguageUnknownText, Word(g, op, 52));
}
GUEST_FUNCTION(0x821B6488, Class506Describe);

// ---------------------------------------------------------------------------
// Class514: a RefRecordC, an ElementRef, four array slots, an element and a
// byte.

GUEST_MEMBER_TABLE(kClass514Table, {.size = 88, .vtable = 0x8200EE40,
                                    .members = {{RefRecordCAt(12), ElementRefAt(48), Array(72), Slot(80), Byte(84)}}});
GUEST_MEMBER_ASSIGN(0x821B5730, kClass514Table, {.flags = true});
GUEST_MEMBER_DESTRUCTOR(0x821B5438, kClass514Table, {});
GUEST_FUNCTION(0x821B57C0, OpDeletingDestructor<kClass514Table>);
// The records take no part in the sized pass.
GUEST_MEMBER_SIZED_PASS(0x821B5360, kClass514Table,
                        {.version = 2, .base = kSizedBase, .steps = {{{72, Sized::kArray}, {80, Sized::kDirect}, Trace(84)}}});
GUEST_MEMBER_VISIT(0x821B54A8, kClass514Table, {});

constexpr u32 kClass514Array = 72, kClass514Slots = 4;

u32 Class514Construct(Guest& g, u32 op, u32 owner) {
  g.Write<u32>(op, kClass514Table.vtable);
  g.Write<u32>(op + 4, owner);
  g.Write<u32>(op + mem::kFlagsOffset, 0);
  BuildEmptyRefRecordC(g, op + 12, op);
  BuildEmptyElementRef(g, op + 48, op, guest::script::title::kElementRefVtable);
  g.Write<u32>(op + kClass514Array, 0);
  g.Write<u32>(op + kClass514Array + 4, op);
  g.Call(guest::core::routine::ResizeOwnedPtrArray, op + kClass514Array, kClass514Slots);
  g.Write<u32>(op + 80, op | mem::kUnsetTag);
  g.Write<u8>(op + 84, 0);
  return op;
}
GUEST_FUNCTION(0x821B5288, Class514Construct);

// The array slot at `index`, or 0 for an index outside the array (the title
// indexes without a check).
u32 Class514SlotAt(Guest& g, u32 op, s32 index) {
  const u32 data = g.Read<u32>(op + kClass514Array);
  if (index < 0 || static_cast<u32>(index) >= CountedArrayCount(g, data)) return 0;
  return data + 4 * static_cast<u32>(index);
}

// The element in a slot; 0 outside the array.
u32 Class514GetElement(Guest& g, u32 op, s32 index) {
  const u32 slot = Class514SlotAt(g, op, index);
  return slot != 0 ? g.Read<u32>(slot) : 0;
}
GUEST_FUNCTION(0x821B5418, Class514GetElement);

// Stores into a slot without releasing what it held; outside the array
// nothing is stored.
void Class514SetElement(Guest& g, u32 op, s32 index, u32 value) {
  const u32 slot = Class514SlotAt(g, op, index);
  if (slot != 0) g.Write<u32>(slot, value);
}
GUEST_FUNCTION(0x821B5428, Class514SetElement);


namespace {

using rows::ListHolderAt;
constexpr mem::SizedStep Direct(u32 at) { return {at, Sized::kDirect}; }
constexpr u32 kPairEntrySlot = 24;

// The op head: owner, a clear flag word and the class's vtable.
void OpHead(Guest& g, u32 op, u32 owner, u32 vtable) {
  g.Write<u32>(op, vtable);
  g.Write<u32>(op + 4, owner);
  g.Write<u32>(op + mem::kFlagsOffset, 0);
}

}  // namespace

// An empty OwnedRef owned by `owner`: its element slot unset (pointing at
// the record itself), the kind word given and the value word 0.
void BuildEmptyOwnedRef(Guest& g, u32 at, u32 owner, u32 vtable, u32 kind) {
  g.Write<u32>(at, vtable);
  g.Write<u32>(at + 4, owner);
  g.Write<u32>(at + 8, at | mem::kUnsetTag);
  g.Write<u32>(at + 12, kind);
  g.Write<u32>(at + 16, 0);
}

// ---------------------------------------------------------------------------
// Class336 (an element and an OwnedRef), Class367 (an OwnedRef) and Class466
// (an object list), each after a RefRecordC at +12.

GUEST_MEMBER_TABLE(kClass336Table, {.size = 72, .vtable = 0x8200F0A8, .members = {{RefRecordCAt(12), Slot(48), OwnedRefAt(52)}}});
GUEST_MEMBER_TABLE(kClass367Table, {.size = 68, .vtable = 0x8200EF30, .members = {{RefRecordCAt(12), OwnedRefAt(48)}}});
GUEST_MEMBER_TABLE(kClass466Table, {.size = 56, .vtable = 0x8200F128, .members = {{RefRecordCAt(12), List(48)}}});

GUEST_MEMBER_SIZED_PASS(0x821B66E0, kClass336Table, {.version = 2, .base = kSizedBase, .steps = {{Record(12), Nested(48), Record(52)}}});
GUEST_MEMBER_DESTRUCTOR(0x821B6850, kClass336Table, {});
GUEST_MEMBER_VISIT(0x821B68B8, kClass336Table, {});
GUEST_MEMBER_ASSIGN(0x821B6A48, kClass336Table, {.flags = true});
GUEST_FUNCTION(0x821B6AC0, OpDeletingDestructor<kClass336Table>);

GUEST_MEMBER_SIZED_PASS(0x821B5C38, kClass367Table, {.version = 2, .base = kSizedBase, .steps = {{Record(12), Record(48)}}});
GUEST_MEMBER_DESTRUCTOR(0x821B5CC0, kClass367Table, {});
GUEST_MEMBER_VISIT(0x821B5D20, kClass367Table, {});
GUEST_MEMBER_ASSIGN(0x821B5E48, kClass367Table, {.flags = true});
GUEST_FUNCTION(0x821B5EB8, OpDeletingDestructor<kClass367Table>);

GUEST_MEMBER_SIZED_PASS(0x821B6B88, kClass466Table, {.version = 2, .base = kSizedBase, .steps = {{Record(12), {48, Sized::kList}}}});
GUEST_MEMBER_DESTRUCTOR(0x821B6C00, kClass466Table, {});
GUEST_MEMBER_VISIT(0x821B6C50, kClass466Table, {});
GUEST_MEMBER_ASSIGN(0x821B6D20, kClass466Table, {.flags = true});
GUEST_FUNCTION(0x821B6D90, OpDeletingDestructor<kClass466Table>);

// The OwnedRefs of Class336 and Class367 start with kind 7.
constexpr u32 kOwnedRefStartKind = 7;

u32 Class336Construct(Guest& g, u32 op, u32 owner) {
  OpHead(g, op, owner, kClass336Table.vtable);
  BuildEmptyRefRecordC(g, op + 12, op);
  g.Write<u32>(op + 48, op | mem::kUnsetTag);
  BuildEmptyOwnedRef(g, op + 52, op, guest::script::title::kClass366Vtable, kOwnedRefStartKind);
  return op;
}
GUEST_FUNCTION(0x821B6650, Class336Construct);

u32 Class367Construct(Guest& g, u32 op, u32 owner) {
  OpHead(g, op, owner, kClass367Table.vtable);
  BuildEmptyRefRecordC(g, op + 12, op);
  BuildEmptyOwnedRef(g, op + 48, op, guest::script::title::kClass366Vtable, kOwnedRefStartKind);
  return op;
}
GUEST_FUNCTION(0x821B5B30, Class367Construct);

// Stores the list head; the second argument is not read and the old list is
// not released.
void Class466SetList(Guest& g, u32 op, u32, u32 head) { g.Write<u32>(op + 48, head); }
GUEST_FUNCTION(0x821B6B80, Class466SetList);

// The record's text in a local text, given to the format; the element's
// one-line text (or the null text); the OwnedRef's description; the closing.
void Class336Describe(Guest& g, u32 op, u32 out) {
  GuestFrame frame(g, text::kDescribeStaging + text::kDescribeLocalChars + 1);
  const u32 staging = frame.Locals(), local = staging + text::kDescribeStaging;
  g.Write<u8>(staging, 0);
  g.CallVirtual(op + 12, text::kSlotName, staging);
  text::CopyBounded(g, local, staging);
  text::AppendFormat(g, out, tt::kClass336Format, local);
  text::AppendOperandText(g, out, Word(g, op, 48), guest::script::title::kPlaceholderText);
  text::AppendFormat(g, out, guest::script::title::kChildSeparator);
  DescribeRecord(g, out, op + 52);
  text::AppendFormat(g, out, guest::script::title::kCloseText);
}
GUEST_FUNCTION(0x821B6770, Class336Describe);

void Class367Describe(Guest& g, u32 op, u32 out) {
  DescribeRecord(g, out, op + 12);
  text::AppendFormat(g, out, tt::kClass367Infix);
  DescribeRecord(g, out, op + 48);
  text::AppendFormat(g, out, guest::script::title::kCloseText);
}
GUEST_FUNCTION(0x821B5BB8, Class367Describe);

// The list takes no part in the description.
void Class466Describe(Guest& g, u32 op, u32 out) {
  text::AppendFormat(g, out, tt::kClass466Open);
  DescribeRecord(g, out, op + 12);
  text::AppendFormat(g, out, guest::script::title::kCloseText);
}
GUEST_FUNCTION(0x821B6B10, Class466Describe);

// ---------------------------------------------------------------------------
// Class538: an OwnedRef, two parallel arrays described as pairs and three
// list holders. Class253: two words, a RefRecordC, a target handle, a word,
// three elements and a word.

GUEST_MEMBER_TABLE(kClass538Table, {.size = 132, .vtable = 0x8200EBD8,
                                    .members = {{OwnedRefAt(12), Array(32), Array(40), ListHolderAt(48), ListHolderAt(76),
                                                 ListHolderAt(104)}}});
GUEST_MEMBER_TABLE(kClass253Table, {.size = 80, .vtable = 0x8200EFB0,
                                    .members = {{Word(12), Word(16), RefRecordCAt(20), Handle(56), Word(60), Slot(64), Slot(68),
                                                 Slot(72), Word(76)}}});

GUEST_MEMBER_SIZED_PASS(0x821B3910, kClass538Table,
                        {.version = 3, .base = kSizedBase,
                         .steps = {{Record(12), {32, Sized::kArray}, {40, Sized::kArray}, Record(48), Record(76), Record(104)}}});
GUEST_MEMBER_VISIT(0x821B3BB0, kClass538Table, {});
GUEST_MEMBER_ASSIGN(0x821B3F20, kClass538Table, {.flags = true});
GUEST_MEMBER_DESTRUCTOR(0x821B3FC0, kClass538Table, {});
GUEST_DELETING_DESTRUCTOR(0x821EFDB8, {.destructor = 0x821B3FC0, .free = AddressOf(guest::objects::routine::ObjectFree)});

GUEST_MEMBER_VISIT(0x821B5F90, kClass253Table, {});
GUEST_MEMBER_ASSIGN(0x821B6378, kClass253Table, {.flags = true});
GUEST_MEMBER_DESTRUCTOR(0x821B6428, kClass253Table, {});
GUEST_DELETING_DESTRUCTOR(0x821F26A8, {.destructor = 0x821B6428, .free = AddressOf(guest::objects::routine::ObjectFree)});
// The version of the block is the current one of the class's versioned load.
GUEST_MEMBER_SIZED_PASS(0x821F24B8, kClass253Table,
                        {.version = 7, .base = kSizedBase,
                         .steps = {{Trace(12), Trace(16), Record(20), {56, Sized::kHandleTarget}, Trace(60), Direct(64), Nested(72),
                                    Direct(68), Trace(76)}}});

// A list holder: vtable, owner, an empty list, its own address and three
// zero words.
void BuildEmptyListHolder(Guest& g, u32 at, u32 owner) {
  const u32 words[] = {guest::app::title::kListVtable, owner, 0, at, 0, 0, 0};
  for (u32 w = 0; w < 7; ++w) g.Write<u32>(at + 4 * w, words[w]);
}

u32 Class538Construct(Guest& g, u32 op, u32 owner) {
  OpHead(g, op, owner, kClass538Table.vtable);
  BuildEmptyOwnedRef(g, op + 12, op, guest::script::title::kClass538RefVtable, 1);
  for (const u32 array : {32u, 40u}) {
    g.Write<u32>(op + array, 0);
    g.Write<u32>(op + array + 4, op);
  }
  for (const u32 holder : {48u, 76u, 104u}) BuildEmptyListHolder(g, op + holder, op);
  return op;
}
GUEST_FUNCTION(0x821B3850, Class538Construct);

u32 Class253Construct(Guest& g, u32 op, u32 owner) {
  OpHead(g, op, owner, kClass253Table.vtable);
  g.Write<u32>(op + 12, 0);
  g.Write<u32>(op + 16, 0);
  BuildEmptyRefRecordC(g, op + 20, op);
  g.Write<u32>(op + 56, 0);
  g.Write<u32>(op + 60, 0);
  for (const u32 slot : {64u, 68u, 72u}) g.Write<u32>(op + slot, op | mem::kUnsetTag);
  g.Write<u32>(op + 76, 0);
  return op;
}
GUEST_FUNCTION(0x821B5F08, Class253Construct);

// An entry of a pair: its slot-24 text, or the no-object text for an empty
// entry or one past the array's count.
void DescribePairEntry(Guest& g, u32 out, u32 array, u32 i) {
  const u32 entry = array != 0 && i < CountedArrayCount(g, array) ? g.Read<u32>(array + 4 * i) : 0;
  if (entry != 0) {
    g.CallVirtual(entry, kPairEntrySlot, out);
  } else {
    text::AppendText(g, out, guest::core::title::kNoObjectText);
  }
}

// The opening, the OwnedRef; the pairs (entry i of +32 with entry i of +40:
// the second array is read with the first one's indices, and an entry it
// does not hold is described as missing); a text for each list holder whose
// list is not empty; the closing.
void Class538Describe(Guest& g, u32 op, u32 out) {
  text::AppendFormat(g, out, tt::kClass538Open);
  DescribeRecord(g, out, op + 12);
  const u32 first = Word(g, op, 32), second = Word(g, op, 40);
  const u32 n = first != 0 ? CountedArrayCount(g, first) : 0;
  if (n > 0) {
    text::AppendFormat(g, out, tt::kClass538PairsOpen);
    for (u32 i = 0; i < n; ++i) {
      if (i > 0) text::AppendFormat(g, out, guest::script::title::kChildSeparator);
      DescribePairEntry(g, out, first, i);
      text::AppendText(g, out, tt::kClass538PairInfix);
      DescribePairEntry(g, out, second, i);
      text::AppendText(g, out, guest::script::title::kCloseEmptyText);
    }
  }
  const u32 lists[][2] = {{56, tt::kClass538FirstListText}, {84, tt::kClass538SecondListText}, {112, tt::kClass538ThirdListText}};
  for (const auto& [head, list_text] : lists) {
    if (Word(g, op, head) != 0) text::AppendFormat(g, out, list_text);
  }
  text::AppendFormat(g, out, guest::script::title::kCloseText);
}
GUEST_FUNCTION(0x821B39E0, Class538Describe);

}  // namespace corvale::guest::script::ops
