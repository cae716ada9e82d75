// Class193 (a reference slot, a typed reference record and an owned element)
// and Class268 (the same with an ElementRef before the record): construction,
// both archive forms with the obsolete block of their oldest version, walks,
// destruction, copies and Class193's describe text.
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/model.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/op_parts.h"
#include "guest/script/oplike/routines.h"
#include "guest/script/oplike/title_data.h"
#include "guest/script/ops/ref_holder_ops.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::oplike {

namespace {

namespace mem = members;
using mem::Kind;
using mem::Sized;

// Both classes keep their slot at +12, so the one slot row below serves both tables. The second
// constant is the virtual slot that Class193Describe calls on its record, not an offset.
constexpr u32 kSlot = 12, kSlotRecordDescribe = 7;
// The parts sit back to back: the slot fills 12 to 55, the record 56 to 75, and the element word
// at 76 ends the 80-byte object.
constexpr u32 k193Record = 56, k193Element = 76;
// The ElementRef takes 24 bytes, which moves the record from 56 to 80, the element from 76 to 100
// and the size from 80 to 104.
constexpr u32 k268Ref = 56, k268Record = 80, k268Element = 100;

constexpr mem::Member kSlotRow{.offset = kSlot, .kind = Kind::kRecord, .width = sizeof(RefRecordE), .record = kRefRecordERecord};
// The offset is a parameter because the record sits at +56 in Class193 and at +80 in Class268.
constexpr mem::Member RecordAt(u32 at) {
  return {.offset = at, .kind = Kind::kRecord, .width = sizeof(OwnedRef), .record = kOwnedRefRecord};
}
constexpr mem::Member kRefRow{.offset = k268Ref, .kind = Kind::kRecord, .width = sizeof(ElementRef), .record = kElementRefRecord};

// One table feeds Class193's sized pass, destructor, assign and member walk, so a changed offset
// here reaches all four, while the constructor, load and describe use the constants directly.
GUEST_MEMBER_TABLE(kClass193Table, {.size = 80, .vtable = title::kClass193Vtable, .members = {{
    kSlotRow, RecordAt(k193Record), {.offset = k193Element, .kind = Kind::kElementSlot},
}}});
GUEST_MEMBER_TABLE(kClass268Table, {.size = 104, .vtable = title::kClass268Vtable, .members = {{
    kSlotRow, kRefRow, RecordAt(k268Record), {.offset = k268Element, .kind = Kind::kElementSlot},
}}});
// Class268 walks its record before its ElementRef.
GUEST_MEMBER_TABLE(kClass268WalkTable, {.size = 104, .vtable = title::kClass268Vtable, .members = {{
    kSlotRow, RecordAt(k268Record), kRefRow, {.offset = k268Element, .kind = Kind::kElementSlot},
}}});

constexpr mem::VisitRow kVisit{};
constexpr mem::DestructorRow kDestructor{};
// The steps follow the order in which Class268Load reads a version 7 chunk. Reordering one without
// the other would make the two archive forms disagree.
constexpr mem::SizedRow kClass268Sized{.version = 7, .base = kOpSizedBase,
                                       .steps = {{{kSlot, Sized::kRecord}, {k268Ref, Sized::kRecord},
                                                  {k268Record, Sized::kRecord}, {k268Element, Sized::kMember}}}};

// The oldest version's obsolete block: a nested chunk and a word, neither kept.
void SkipObsoleteBlock(mem::VersionedLoad& load, Guest& g) {
  // Both reads only move the reader on. Without them the typed record would be read from the start
  // of the obsolete block.
  g.Call(guest::script::routine::SkipVersionedChunk, load.reader());
  load.SkipU32();
}

}  // namespace

// ---------------------------------------------------------------------------
// Class193

u32 Class193Construct(Guest& g, u32 op, u32 owner) {
  BuildOpHead(g, op, owner, title::kClass193Vtable);
  BuildOpSlot(g, op, kSlot);
  BuildTypedRecord(g, op, k193Record, title::kClass511Vtable);
  // The element word starts as the op's own address with the unset tag, so it is non-zero while no
  // element is owned. Code that looks for an element has to test the tag, not just zero.
  g.Write<u32>(op + k193Element, op | mem::kUnsetTag);
  return op;
}
GUEST_FUNCTION(0x821DFCC0, Class193Construct);

GUEST_MEMBER_SIZED_PASS(0x821DFD68, kClass193Table, {.version = 6, .base = kOpSizedBase,
                                                     .steps = {{{kSlot, Sized::kRecord}, {k193Record, Sized::kRecord},
                                                                {k193Element, Sized::kMember}}}});

u32 Class193Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpLoadFrame(6, 5, 6), heap);
  // When the version is not accepted no member is read, but Close still runs and supplies the
  // answer.
  if (load.accepted()) {
    load.SubObject(kSlot);
    // Version 5 reads slot, block, record, element; version 6 reads the same without the block.
    if (load.version() == 5) SkipObsoleteBlock(load, g);
    load.SubObject(k193Record);
    load.MemberChunk(k193Element);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821DFDF8, Class193Load);

GUEST_MEMBER_DESTRUCTOR(0x821E01E0, kClass193Table, {});
GUEST_MEMBER_ASSIGN(0x821E0240, kClass193Table, {.flags = true});

u32 Class193Delete(Guest& g, u32 op, u32 flags) {
  // The destructor body is reached through its declared routine, whereas Class268Delete passes its
  // own C++ function.
  return DeleteThrough<routine::Class193DestroyBody>(g, op, flags);
}
GUEST_FUNCTION(0x821E02B8, Class193Delete);

void Class193VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  mem::VisitMembers<kClass193Table, kVisit>(g, op, mask, parent, callback, user, extra);
}

// The slot's text, the record's text through the format, the second text,
// the element's one-line text (or the null text) and the closing text.
void Class193Describe(Guest& g, u32 op, u32 text, const Class193Texts& t) {
  g.CallVirtual(op + kSlot, kSlotDescribe, text);
  // The record's text needs a staging buffer because it goes through a format; the slot above
  // writes straight into the text. The frame must outlive the AppendFormat call that reads it.
  GuestFrame frame(g, 256);
  ops::FillLocalText(g, frame.Locals(), [&](u32 staging) { g.CallVirtual(op + k193Record, kSlotRecordDescribe, staging); });
  describe::AppendFormat(g, text, t.record_format, frame.Locals());
  describe::AppendText(g, text, t.second_text);
  describe::AppendOperandText(g, text, g.Read<u32>(op + k193Element), t.null_text);
  describe::AppendText(g, text, t.closing);
}

// ---------------------------------------------------------------------------
// Class268

u32 Class268Construct(Guest& g, u32 op, u32 owner) {
  BuildOpHead(g, op, owner, title::kClass268Vtable);
  BuildOpSlot(g, op, kSlot);
  // The ElementRef gets the op as its owner, and its vtable comes from the script-wide title data,
  // not from the op-like set.
  BuildEmptyElementRef(g, op + k268Ref, op, guest::script::title::kElementRefVtable);
  BuildTypedRecord(g, op, k268Record, title::kClass511Vtable);
  g.Write<u32>(op + k268Element, op | mem::kUnsetTag);
  return op;
}
GUEST_FUNCTION(0x821E0308, Class268Construct);

void Class268LoadSized(Guest& g, u32 op, u32 stream) { mem::SizedPass<kClass268Table, kClass268Sized>(g, op, stream); }

// Versions 4 to 7: version 4 carries the obsolete block and no element,
// version 6 one obsolete bool after the element.
u32 Class268Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpLoadFrame(7, 4, 7), heap);
  if (load.accepted()) {
    const u32 version = load.version();
    load.SubObject(kSlot);
    load.SubObject(k268Ref);
    // The block follows the ElementRef here, while in Class193 it directly follows the slot; in
    // both it comes just before the record.
    if (version == 4) SkipObsoleteBlock(load, g);
    load.SubObject(k268Record);
    // For version 4 nothing here writes +100, so a newly constructed op keeps its unset word.
    if (version >= 5) load.MemberChunk(k268Element);
    if (version == 6) {
      GuestFrame scratch(g, 8);
      // The bool lands in a scratch frame and is dropped; the read only takes the reader past it.
      // Versions 5 and 7 end at the element.
      g.Call(guest::core::routine::ChunkReaderReadBool, load.reader(), scratch.Locals());
    }
  }
  return load.Close();
}
GUEST_FUNCTION(0x821E0488, Class268Load);

GUEST_MEMBER_ASSIGN(0x821E08C8, kClass268Table, {.flags = true});

// Destruction uses the table in offset order; the reordered one serves the member walk alone.
void Class268DestroyBody(Guest& g, u32 op) { mem::DestroyMembers<kClass268Table, kDestructor>(g, op); }

u32 Class268Delete(Guest& g, u32 op, u32 flags) { return ops::DestroyThenFree(g, op, flags, Class268DestroyBody); }

void Class268VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  // Using kClass268Table here would visit the same members but swap the record and the ElementRef
  // in the order the callback sees.
  mem::VisitMembers<kClass268WalkTable, kVisit>(g, op, mask, parent, callback, user, extra);
}

}  // namespace corvale::guest::script::oplike
