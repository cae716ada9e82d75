// ClassFD70105E: a script op with a mode word, a reference slot and one
// owned element whose text the mode decides. Construction, both archive
// forms, the walk, copy, destruction and the describe text.
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/op_parts.h"
#include "guest/script/oplike/routines.h"
#include "guest/script/oplike/title_data.h"
#include "guest/script/ops/ref_holder_ops.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::oplike {

namespace {

// The slot takes the 44 bytes from +16 up to the element at +60.
constexpr u32 kMode = 12, kSlot = 16, kElement = 60;

// The walk, the copy, the sized pass and the destruction share this table. The element word is the
// last member: 60 + 4 = 64.
GUEST_MEMBER_TABLE(kClassFD70105ETable, {.size = 64, .vtable = title::kClassFD70105EVtable, .members = {{
    {.offset = kMode, .kind = members::Kind::kU32},
    {.offset = kSlot, .kind = members::Kind::kRecord, .width = sizeof(RefRecordE), .record = kRefRecordERecord},
    {.offset = kElement, .kind = members::Kind::kElementSlot},
}}});
constexpr members::DestructorRow kDestructor{};

}  // namespace

u32 ClassFD70105EConstruct(Guest& g, u32 op, u32 owner) {
  BuildOpHead(g, op, owner, title::kClassFD70105EVtable);
  // Mode 0 is one of the two that show the element, so a new op describes its unset element word
  // and not the empty closing text.
  g.Write<u32>(op + kMode, 0);
  BuildOpSlot(g, op, kSlot);
  // The op's own address under the tag marks the element as unset, so the word is not 0 even
  // though nothing is owned yet.
  g.Write<u32>(op + kElement, op | members::kUnsetTag);
  return op;
}
GUEST_FUNCTION(0x821DF7C0, ClassFD70105EConstruct);

GUEST_MEMBER_SIZED_PASS(0x821DF848, kClassFD70105ETable, {.version = 1, .base = kOpSizedBase,
                                                         .steps = {{{kMode, members::Sized::kTrace},
                                                                    {kSlot, members::Sized::kRecord},
                                                                    {kElement, members::Sized::kMember}}}});

u32 ClassFD70105ELoad(Guest& g, u32 op, u32 stream, u32 heap) {
  // Version 1 is the single one accepted. For a refused chunk no member is read, and Close still
  // gives the result.
  members::VersionedLoad load(g, op, stream, OpLoadFrame(1, 1, 1), heap);
  if (load.accepted()) {
    ReadStored(g, load, op + kMode);
    load.SubObject(kSlot);
    load.MemberChunk(kElement);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821DF8D0, ClassFD70105ELoad);

// Modes 0 and 1 show the element and the closing text; other modes only the
// empty closing text, without reading the element.
void ClassFD70105EDescribe(Guest& g, u32 op, u32 text) {
  g.CallVirtual(op + kSlot, kSlotDescribe, text);
  describe::AppendFormat(g, text, guest::script::ops::title::kClass372Format, guest::core::title::kLanguageUnknownText);
  // The word is unsigned, so a stored 0xFFFFFFFF counts as a large mode and takes the other
  // branch, not as -1.
  if (g.Read<u32>(op + kMode) <= 1) {
    // The element word is passed as it stands, with the placeholder text beside it; no test for an
    // unset word is made here.
    describe::AppendOperandText(g, text, g.Read<u32>(op + kElement), guest::script::title::kPlaceholderText);
    describe::AppendFormat(g, text, guest::script::title::kCloseText);
  } else {
    describe::AppendFormat(g, text, guest::script::title::kCloseEmptyText);
  }
}
GUEST_FUNCTION(0x821DF9A0, ClassFD70105EDescribe);

GUEST_MEMBER_VISIT(0x821DFA80, kClassFD70105ETable, {});
GUEST_MEMBER_ASSIGN(0x821DFBE8, kClassFD70105ETable, {.flags = true});

u32 ClassFD70105EDelete(Guest& g, u32 op, u32 flags) {
  // The table's destructor is passed on directly, with no named body in between as Class714 and
  // Class645 have.
  return ops::DestroyThenFree(g, op, flags, members::DestroyMembers<kClassFD70105ETable, kDestructor>);
}

}  // namespace corvale::guest::script::oplike
