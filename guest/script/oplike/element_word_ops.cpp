// ClassA5802ED7 and Class205: ops with a reference slot, one owned element
// and a word. Both constructions, ClassA5802ED7's sized pass, walk and copy
// (the copy serves both classes) and Class205's versioned load.
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/op_parts.h"
#include "guest/script/oplike/routines.h"
#include "guest/script/oplike/title_data.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::oplike {

namespace {

constexpr u32 kSlot = 12, kElement = 56, kWord = 60;

// One table for both classes (the copy is shared), so it names no vtable:
// the rows below never store one.
GUEST_MEMBER_TABLE(kElementWordTable, {.size = 64, .members = {{
    {.offset = kSlot, .kind = members::Kind::kRecord, .width = sizeof(RefRecordE), .record = kRefRecordERecord},
    {.offset = kElement, .kind = members::Kind::kElementSlot},
    {.offset = kWord, .kind = members::Kind::kU32},
}}});

}  // namespace

namespace {
// The op head over `table` and the slot at +12, an empty owned element and a
// clear word.
u32 BuildElementWordOp(Guest& g, u32 op, u32 owner, u32 table) {
  BuildOpHead(g, op, owner, table);
  BuildOpSlot(g, op, kSlot);
  g.Write<u32>(op + kElement, op | members::kUnsetTag);
  g.Write<u32>(op + kWord, 0);
  return op;
}
}  // namespace

u32 ClassA5802ED7Construct(Guest& g, u32 op, u32 owner) { return BuildElementWordOp(g, op, owner, title::kClassA5802ED7Vtable); }
GUEST_FUNCTION(0x821E4E10, ClassA5802ED7Construct);
u32 Class205Construct(Guest& g, u32 op, u32 owner) { return BuildElementWordOp(g, op, owner, title::kClass205Vtable); }
GUEST_FUNCTION(0x821E55C0, Class205Construct);

GUEST_MEMBER_SIZED_PASS(0x821E4E98, kElementWordTable, {.version = 4, .base = kOpSizedBase,
                                                        .steps = {{{kSlot, members::Sized::kRecord},
                                                                   {kElement, members::Sized::kMember},
                                                                   {kWord, members::Sized::kTrace}}}});
GUEST_MEMBER_VISIT(0x821E4FC8, kElementWordTable, {});
GUEST_MEMBER_ASSIGN(0x821E57C0, kElementWordTable, {.flags = true});

u32 Class205Load(Guest& g, u32 op, u32 stream, u32 heap) {
  members::VersionedLoad load(g, op, stream, OpLoadFrame(4, 4, 4), heap);
  if (load.accepted()) {
    load.SubObject(kSlot);
    load.MemberChunk(kElement);
    ReadStored(g, load, op + kWord);
  }
  return load.Close();
}

}  // namespace corvale::guest::script::oplike
