// Class165, the op with an owned member, three words, an OwnedRef of
// Class366 and three further owned members: its sized and versioned loads,
// member walk, copy, destruction and one-line description. Its getter and
// creator live with the element-block classes.
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {

namespace {

namespace mem = ::corvale::guest::members;
namespace text = ::corvale::guest::script::describe;
using mem::Kind;

constexpr u32 kVtable = guest::script::title::kClass165Vtable;
constexpr u32 kCurrentVersion = 5;
constexpr u32 kSlotRecordDescribe = 14;

// Member offsets.
constexpr u32 kMemberA = 12, kWordB = 16, kWordC = 20, kWordD = 24, kFlagE = 28, kRecord = 32, kMemberF = 52,
              kFlagG = 56, kFlagH = 57, kMemberI = 60, kMemberJ = 64, kFlagK = 68, kFlagL = 69;

GUEST_MEMBER_TABLE(kClass165Table,
                   {.size = 72, .vtable = kVtable,
                    .members = {{{.offset = kMemberA, .kind = Kind::kElementSlot},
                                 {.offset = kWordB, .kind = Kind::kU32},
                                 {.offset = kWordC, .kind = Kind::kU32},
                                 {.offset = kWordD, .kind = Kind::kU32},
                                 {.offset = kFlagE, .kind = Kind::kU8},
                                 {.offset = kRecord, .kind = Kind::kRecord, .width = 20, .record = kOwnedRefRecord},
                                 {.offset = kMemberF, .kind = Kind::kElementSlot},
                                 {.offset = kFlagG, .kind = Kind::kU8},
                                 {.offset = kFlagH, .kind = Kind::kU8},
                                 {.offset = kMemberI, .kind = Kind::kElementSlot},
                                 {.offset = kMemberJ, .kind = Kind::kElementSlot},
                                 {.offset = kFlagK, .kind = Kind::kU8},
                                 {.offset = kFlagL, .kind = Kind::kU8}}}});

}  // namespace

GUEST_MEMBER_DESTRUCTOR(0x821ABAD0, kClass165Table, {});
GUEST_DELETING_DESTRUCTOR(0x821ABEF8, {.destructor = 0x821ABAD0, .free = AddressOf(guest::objects::routine::ObjectFree)});
GUEST_MEMBER_VISIT(0x821ABF48, kClass165Table, {});
GUEST_MEMBER_ASSIGN(0x821AC2C0, kClass165Table, {.flags = true});

// The sized pass hands the scalars to the trace hook in archive order,
// which puts the flag +28 first.
GUEST_MEMBER_SIZED_PASS(0x821ABB48, kClass165Table,
                        {.version = kCurrentVersion,
                         .base = AddressOf(guest::script::routine::ScriptOpLoadSizedBase),
                         .steps = {{{kFlagE, mem::Sized::kTrace},
                                    {kMemberA, mem::Sized::kMember},
                                    {kWordB, mem::Sized::kTrace},
                                    {kWordC, mem::Sized::kTrace},
                                    {kWordD, mem::Sized::kTrace},
                                    {kRecord, mem::Sized::kRecord},
                                    {kMemberF, mem::Sized::kMember},
                                    {kFlagG, mem::Sized::kTrace},
                                    {kFlagH, mem::Sized::kTrace},
                                    {kMemberI, mem::Sized::kMember},
                                    {kMemberJ, mem::Sized::kMember},
                                    {kFlagK, mem::Sized::kTrace},
                                    {kFlagL, mem::Sized::kTrace}}}});

// Versions 3 to 5. A version-3 chunk holds a single word where later ones
// hold member A and the words B and C; only version 5 holds word D, and the
// members from +56 on come with version 4.
u32 Class165Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream,
                          {.version = kCurrentVersion, .first = 3, .last = kCurrentVersion,
                           .base = AddressOf(guest::script::routine::ScriptOpLoadBase), .base_takes_heap = true},
                          heap);
  if (load.accepted()) {
    const u32 version = load.version();
    load.Bool(kFlagE);
    if (version >= 4) {
      load.MemberChunk(kMemberA);
      load.U32(kWordB);
      load.U32(kWordC);
    } else {
      load.SkipU32();
    }
    if (version == 5) load.U32(kWordD);
    load.SubObject(kRecord);
    load.MemberChunk(kMemberF);
    if (version >= 4) {
      load.Bool(kFlagG);
      load.Bool(kFlagH);
      load.MemberChunk(kMemberI);
      load.MemberChunk(kMemberJ);
      load.Bool(kFlagK);
      load.Bool(kFlagL);
    }
  }
  return load.Close();
}
GUEST_FUNCTION(0x821ABC48, Class165Load);

// The opening texts, the record's own description, and members I and J
// when flag H is set.
void Class165Describe(Guest& g, u32 op, u32 out) {
  const bool optional = g.Read<u8>(op + kFlagH) != 0;
  text::AppendFormat(g, out, title::kClass165Open);
  if (optional) text::AppendFormat(g, out, title::kClass165OptionalOpen);
  text::AppendText(g, out, guest::script::title::kOpenText);
  g.CallVirtual(op + kRecord, kSlotRecordDescribe, out);
  if (optional) {
    for (const u32 at : {kMemberI, kMemberJ}) {
      text::AppendFormat(g, out, guest::script::title::kChildSeparator);
      text::AppendOperandText(g, out, g.Read<u32>(op + at), guest::script::title::kPlaceholderText);
    }
  }
  text::AppendFormat(g, out, guest::script::title::kCloseText);
}
GUEST_FUNCTION(0x821ABDD0, Class165Describe);

}  // namespace corvale::guest::script::ops
