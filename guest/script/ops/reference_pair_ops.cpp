// The ops with a reference pair (an OwnedRef-layout record and the
// ElementRef it holds): Class413 (two names, plain words, owned members and a
// list holder) with its two text functions, Class586 (a mode, a handle and
// three owned members), Class167 (one owned member); the ops with one
// reference record, Class223 and Class251 (with its ring walk); and the
// loads and description of Class201 and the load of Class85C582E2. Copies,
// destruction, sized passes and walks are rows; constructors, versioned
// loads and descriptions are written out.
#include "guest/app/title_data.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/routines.h"
#include "guest/script/ops/op_frames.h"
#include "guest/script/ops/ops.h"
#include "guest/script/ops/reference_op_rows.h"
#include "guest/script/ops/routines.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {

namespace rows {

void OpHead(Guest& g, u32 op, u32 owner, u32 vtable) {
  g.Write<u32>(op + 4, owner);
  g.Write<u32>(op + mem::kFlagsOffset, 0);
  g.Write<u32>(op, vtable);
}

void BuildRefPair(Guest& g, u32 at, u32 owner, u32 record_vtable) {
  BuildRefSlotRecord(g, at, owner, record_vtable, guest::script::title::kElementRefVtable);
  g.Write<u8>(at + 14, 0);
}

// The class word of a list holder is the title's list descriptor word.
void BuildListHolder(Guest& g, u32 at, u32 owner) {
  const u32 words[] = {guest::app::title::kListVtable, owner, 0, at, guest::script::title::kExpiryActionVtable, 0, 0};
  for (u32 w = 0; w < 7; ++w) g.Write<u32>(at + 4 * w, words[w]);
}

void BuildPointerArray(Guest& g, u32 at, u32 owner) {
  g.Write<u32>(at, 0);
  g.Write<u32>(at + 4, owner);
}

void DescribeMemberOrNull(Guest& g, u32 text, u32 member) {
  describe::AppendOperandText(g, text, member, guest::script::title::kPlaceholderText);
}

u32 PointerCount(Guest& g, u32 array) { return CountedArrayCount(g, g.Read<u32>(array)); }

u32 FirstElement(Guest& g, u32 array) { return ArrayChildGet(g, array, 0); }

}  // namespace rows

namespace {

using namespace rows;  // NOLINT: the row vocabulary
namespace text = ::corvale::guest::script::describe;
namespace tt = ::corvale::guest::script::ops::title;
namespace st = ::corvale::guest::script::title;

constexpr u32 kObjectFree = AddressOf(guest::objects::routine::ObjectFree);

u32 Word(Guest& g, u32 op, u32 at) { return g.Read<u32>(op + at); }

}  // namespace

// ---------------------------------------------------------------------------
// Class413: 204 bytes.

GUEST_MEMBER_TABLE(kClass413Table, {.size = 204, .vtable = 0x82013198,
                                    .members = {{Word(12, 14), RefPairAt(16), Word(60), Word(64), Word(68), Slot(72), Slot(76),
                                                 NameAt(80), NameAt(120), Slot(160), Slot(164), Slot(168), Slot(172),
                                                 ListHolderAt(176)}}});
GUEST_MEMBER_ASSIGN(0x821EDEB8, kClass413Table, {.flags = true});
GUEST_MEMBER_DESTRUCTOR(0x821EDE40, kClass413Table, {});
GUEST_DELETING_DESTRUCTOR(0x821EDFA8, {.destructor = 0x821EDE40, .free = kObjectFree});
GUEST_MEMBER_SIZED_PASS(0x821ED508, kClass413Table,
                        {.version = 1, .base = kSizedBase,
                         .steps = {{Trace(12), Record(16), Trace(60), Trace(64), Trace(68), Direct(72), Direct(76), NameTrace(80),
                                    NameTrace(120), Nested(160), Nested(164), Nested(168), Nested(172), Record(176)}}});
GUEST_MEMBER_VISIT(0x821ED8F8, kClass413Table, {});

u32 Class413Construct(Guest& g, u32 op, u32 owner) {
  OpHead(g, op, owner, kClass413Table.vtable);
  g.Write<u32>(op + 12, 14);
  BuildRefPair(g, op + 16, op, st::kRefSlotVtable);
  for (const u32 at : {60u, 64u, 68u}) g.Write<u32>(op + at, 0);
  for (const u32 at : {72u, 76u, 160u, 164u, 168u, 172u}) g.Write<u32>(op + at, op | mem::kUnsetTag);
  for (const u32 name : {80u, 120u}) {
    g.Write<u8>(op + name, 0);
    g.Write<u16>(op + name + 36, 0);
    g.Write<u16>(op + name + 38, 0);
  }
  BuildListHolder(g, op + 176, op);
  return op;
}
GUEST_FUNCTION(0x821ED418, Class413Construct);

// Version 1 only.
u32 Class413Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(1, 1), heap);
  if (load.accepted()) {
    load.U32(12);
    load.SubObject(16);
    for (const u32 at : {60u, 64u, 68u}) load.U32(at);
    load.OwnedRef(72);
    load.OwnedRef(76);
    load.Name(80);
    load.Name(120);
    for (const u32 at : {160u, 164u, 168u, 172u}) load.MemberChunk(at);
    load.SubObject(176);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821ED640, Class413Load);

// The base name as it is when the slot owns nothing (empty or borrowed);
// else the base name formatted with the element's value as an integer
// (truncated, saturated, NaN the lowest integer).
void FormatNameWithValue(Guest& g, u32, u32 base_name, u32 slot, u32 out_name) {
  const u32 element = g.Read<u32>(slot);
  if (!Owns(element)) {
    for (u32 b = 0; b < 40; ++b) g.Write<u8>(out_name + b, g.Read<u8>(base_name + b));
    return;
  }
  const s32 n = IntegerOf(g, element, 0);
  g.CallAt(AddressOf(guest::core::routine::ObjectNameFormat), out_name, tt::kNameNumberFormat, base_name,
           static_cast<u32>(n));
}
GUEST_FUNCTION(0x821ED7C8, FormatNameWithValue);

// The text, then an owned member's one-line description in the member
// format; an empty or borrowed member adds nothing.
void DescribeTextAndMember(Guest& g, u32, u32 out, u32 added, u32 slot) {
  text::AppendText(g, out, added);
  const u32 member = g.Read<u32>(slot);
  if (!Owns(member)) return;
  GuestFrame frame(g, 256);
  const u32 local = frame.Locals();
  text::FillBounded(g, local, [&](u32 staging) { g.CallVirtual(member, text::kSlotOperand, staging); });
  text::AppendFormat(g, out, tt::kMemberTextFormat, local);
}
GUEST_FUNCTION(0x821ED858, DescribeTextAndMember);

// ---------------------------------------------------------------------------
// Class586: 76 bytes; Class167: 60 bytes.

GUEST_MEMBER_TABLE(kClass586Table, {.size = 76, .vtable = 0x82013248,
                                    .members = {{Word(12), Handle(16), Slot(20), Slot(24), Slot(28), RefPairAt(32)}}});
GUEST_MEMBER_ASSIGN(0x821EE9D8, kClass586Table, {.flags = true});
GUEST_MEMBER_DESTRUCTOR(0x821EE980, kClass586Table, {});
GUEST_DELETING_DESTRUCTOR(0x821EEA68, {.destructor = 0x821EE980, .free = kObjectFree});
GUEST_MEMBER_SIZED_PASS(0x821EE3E0, kClass586Table,
                        {.version = 3, .base = kSizedBase,
                         .steps = {{Trace(12), HandleTarget(16), Nested(24), Nested(28), Nested(20), Record(32)}}});
GUEST_MEMBER_VISIT(0x821EE598, kClass586Table, {});

GUEST_MEMBER_TABLE(kClass167Table, {.size = 60, .vtable = 0x820132E0, .members = {{Slot(12), RefPairAt(16)}}});
GUEST_MEMBER_ASSIGN(0x821EF248, kClass167Table, {.flags = true});
GUEST_FUNCTION(0x821EF2B0, OpDeletingDestructor<kClass167Table>);
GUEST_MEMBER_SIZED_PASS(0x821EF068, kClass167Table, {.version = 2, .base = kSizedBase, .steps = {{Nested(12), Record(16)}}});

u32 Class586Construct(Guest& g, u32 op, u32 owner) {
  OpHead(g, op, owner, kClass586Table.vtable);
  g.Write<u32>(op + 12, 0);
  g.Write<u32>(op + 16, 0);
  for (const u32 at : {20u, 24u, 28u}) g.Write<u32>(op + at, op | mem::kUnsetTag);
  BuildRefPair(g, op + 32, op, st::kRefSlotVtable);
  return op;
}
GUEST_FUNCTION(0x821EE160, Class586Construct);

u32 Class167Construct(Guest& g, u32 op, u32 owner) {
  OpHead(g, op, owner, kClass167Table.vtable);
  g.Write<u32>(op + 12, op | mem::kUnsetTag);
  BuildRefPair(g, op + 16, op, st::kRefSlotVtable);
  return op;
}
GUEST_FUNCTION(0x821EEFE8, Class167Construct);

// Versions 1 to 3: the mode, the handle's object, Y and Z; X from version
// 2, the reference pair from version 3 (older chunks leave them as they
// were).
u32 Class586Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(3, 1), heap);
  if (load.accepted()) {
    load.U32(12);
    load.ObjectRecord(16);
    load.MemberChunk(24);
    load.MemberChunk(28);
    if (load.version() >= 2) load.MemberChunk(20);
    if (load.version() >= 3) load.SubObject(32);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821EE488, Class586Load);

// The opening; X in modes 0 and 1 (mode 0 adds its text); mode 0 also the
// handle's object name, Y and Z; the closing.
void Class586Describe(Guest& g, u32 op, u32 out) {
  const u32 mode = Word(g, op, 12);
  text::AppendFormat(g, out, tt::kClass586Open, guest::core::title::kLanguageUnknownText);
  if (mode <= 1) {
    text::AppendFormat(g, out, st::kInfixText);
    DescribeMemberOrNull(g, out, Word(g, op, 20));
    if (mode == 0) text::AppendFormat(g, out, tt::kClass586ModeZeroText);
  }
  if (mode == 0) {
    text::AppendText(g, out, st::kInfixText);
    text::AppendText(g, out, g.Call(guest::core::routine::GetObjectNameByHandle, op + 16));
    text::AppendText(g, out, st::kRefPairOpenText);
    DescribeMemberOrNull(g, out, Word(g, op, 24));
    text::AppendText(g, out, st::kChildSeparator);
    DescribeMemberOrNull(g, out, Word(g, op, 28));
    text::AppendText(g, out, guest::core::title::kPathIndexStop);
  }
  text::AppendFormat(g, out, st::kCloseText);
}
GUEST_FUNCTION(0x821EE1F0, Class586Describe);

// Version 2 only: the member, then the reference pair.
u32 Class167Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(2, 2), heap);
  if (load.accepted()) {
    load.MemberChunk(12);
    load.SubObject(16);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821EF0E0, Class167Load);

// The member's text and the pair's description, each in a local text,
// through the class's format.
void Class167Describe(Guest& g, u32 op, u32 out) {
  GuestFrame frame(g, 512);
  const u32 member = frame.Locals(), pair = member + 256;
  text::FillBounded(g, member, [&](u32 staging) { DescribeMemberOrNull(g, staging, Word(g, op, 12)); });
  text::FillBounded(g, pair, [&](u32 staging) { g.CallVirtual(op + 16, kSlotDescribe, staging); });
  text::AppendFormat(g, out, tt::kClass167Format, member, pair);
}
GUEST_FUNCTION(0x821EF198, Class167Describe);

// ---------------------------------------------------------------------------
// Class223 (36 bytes: a reference record and two option bytes) and Class251
// (44 bytes: a reference record, a category mask, a word and the active
// state to apply). Their creators build them (no constructor).

GUEST_MEMBER_TABLE(kClass223Table, {.size = 36, .vtable = 0x820133D8, .members = {{OwnedRefAt(12), Byte(32, 1), Byte(33)}}});
GUEST_MEMBER_ASSIGN(0x821EFFE8, kClass223Table, {.flags = true});
GUEST_MEMBER_SIZED_PASS(0x821EFE98, kClass223Table, {.version = 1, .base = kSizedBase, .steps = {{Record(12), Trace(32), Trace(33)}}});

GUEST_MEMBER_TABLE(kClass251Table, {.size = 44, .vtable = 0x82013470,
                                    .members = {{OwnedRefAt(12), Word(32), Word(36), Byte(40, 1)}}});
GUEST_MEMBER_ASSIGN(0x821F0308, kClass251Table, {.flags = true});
GUEST_MEMBER_SIZED_PASS(0x821F0128, kClass251Table,
                        {.version = 2, .base = kSizedBase, .steps = {{Record(12), Trace(40), Trace(32), Trace(36)}}});

// Version 1 only: the record, then both options.
u32 Class223Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(1, 1), heap);
  if (load.accepted()) {
    load.SubObject(12);
    load.Bool(32);
    load.Bool(33);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821EFF20, Class223Load);

// The record, then the text of the options (option B counts only with A).
void Class223Describe(Guest& g, u32 op, u32 out) {
  g.CallVirtual(op + 12, kSlotDescribe, out);
  const u32 t = g.Read<u8>(op + 32) == 0   ? tt::kActiveClearText
                : g.Read<u8>(op + 33) == 0 ? tt::kActiveSetText
                                           : tt::kClass223BothText;
  text::AppendFormat(g, out, st::kClass709ParameterFormat, t);
}
GUEST_FUNCTION(0x821EFE08, Class223Describe);

// Versions 1 and 2: the record and the state; the mask and the word from
// version 2.
u32 Class251Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(2, 1), heap);
  if (load.accepted()) {
    load.SubObject(12);
    load.Bool(40);
    if (load.version() >= 2) {
      load.U32(32);
      load.U32(36);
    }
  }
  return load.Close();
}
GUEST_FUNCTION(0x821F01B8, Class251Load);

// The mask's description with the state when the word +36 is set, else the
// record's description and the state.
void Class251Describe(Guest& g, u32 op, u32 out) {
  const u32 t = g.Read<u8>(op + 40) != 0 ? tt::kActiveSetText : tt::kActiveClearText;
  if (Word(g, op, 36) != 0) {
    GuestFrame frame(g, 256);
    const u32 local = frame.Locals();
    g.Write<u8>(local, 0);
    g.Call(guest::script::ops::routine::DescribeBitMask, op + 32, local);
    text::AppendFormat(g, out, tt::kClass251MaskFormat, t, local);
    return;
  }
  g.CallVirtual(op + 12, kSlotDescribe, out);
  text::AppendFormat(g, out, st::kClass709ParameterFormat, t);
}
GUEST_FUNCTION(0x821F0058, Class251Describe);

// A ring longer than any the title builds is taken as damaged: the walk
// stops there.
inline constexpr u32 kRingSteps = 30000;

// The owner's ring (from its word +12, through each object's +72) until it
// returns to its first object, reaches 0 or runs kRingSteps objects (logged):
// every object whose category word +180 meets the mask gets the state.
void Class251ApplyActiveFlag(Guest& g, u32 op, u32 owner) {
  const u32 first = g.Read<u32>(owner + 12);
  const u32 mask = Word(g, op, 32);
  const u8 state = g.Read<u8>(op + 40);
  u32 steps = 0;
  for (u32 object = first; object != 0;) {
    if (steps++ == kRingSteps) {
      GUEST_LOG_ONCE(kWarning, "corvale: the ring of {:08X} does not close within {} objects; the rest is left as it is",
                     owner, kRingSteps);
      return;
    }
    if ((g.Read<u32>(object + 180) & mask) != 0) g.Call(guest::script::routine::SetActiveFlag, object, state);
    const u32 next = g.Read<u32>(object + 72);
    if (next == first) return;
    object = next;
  }
}
GUEST_FUNCTION(0x821F02A8, Class251ApplyActiveFlag);

// ---------------------------------------------------------------------------
// Class201 (32 bytes; its table and constructor lie with the op group, its
// getter and creator with the class rows) and
// Class85C582E2's versioned load.


// The object reference and its word, the array and the element; the array
// ends with exactly four elements (extra ones deleted, missing ones null).
// Class85C582E2 reads its byte before the resize.
template <u32 Version, bool WithByte>
u32 LoadHandleArrayOp(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpVersions(Version, Version), heap);
  if (load.accepted()) {
    load.ReaderFirst(AddressOf(guest::script::routine::ReadObjectRefAndU32), 12);
    load.PointerArray(20);
    load.OwnedRef(28);
    if (WithByte) load.Bool(32);
    g.Call(guest::core::routine::ResizeOwnedPtrArray, op + 20, 4u);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821EF888, (LoadHandleArrayOp<2, false>));
GUEST_FUNCTION(0x821F03C8, (LoadHandleArrayOp<1, true>));

// The opening; with an array, its entries, and when they said anything the
// text of whether the handle is set.
void Class201Describe(Guest& g, u32 op, u32 out) {
  text::AppendFormat(g, out, tt::kClass201Format);
  const u32 data = Word(g, op, 20);
  if (!Owns(data)) return;
  if ((g.Call(guest::script::model::routine::DescribeElementArrayAt, data, out, u8{0}) & 0xFF) == 0) return;
  text::AppendText(g, out, Word(g, op, 12) != 0 ? st::kChildSeparator : st::kInfixText);
}
GUEST_FUNCTION(0x821EF988, Class201Describe);

}  // namespace corvale::guest::script::ops
