// Class342, the script op with a kind word, two reference records, a name
// and five child elements: construction, loads, names, copy, visit,
// destruction and the describe text of each kind.
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/ops/ref_holder_ops.h"
#include "guest/script/routines.h"
#include "guest/script/ops/title_data.h"

namespace corvale::guest::script::ops {

namespace {

// Handles a 164-byte guest object whose kind word, 0 to 3, decides how its describe text is put
// together. A single member table serves copy, visit and destruction, while construction and the
// two loads go through the offsets directly and must agree with it. The stored name and the child
// at 144 are used as a pair, both for the plain name and inside the describe text. Construction
// has to run before the sized load, which calls through the vtables of the two records.
constexpr u32 kKind = 12, kFirstRecord = 16, kSecondRecord = 60, kName = 104, kNameChild = 144, kKindOneChild = 148;
// The first two entries are the slots also known as kNameChild and kKindOneChild, so loops over
// this list cover them too.
constexpr u32 kChildren[] = {144, 148, 152, 156, 160};
constexpr u32 kLocalText = 256;

GUEST_MEMBER_TABLE(kClass342Table, {.size = 164, .members = {{
    {.offset = kKind, .kind = members::Kind::kU32},
    {.offset = kFirstRecord, .kind = members::Kind::kRecord, .width = sizeof(RefRecordE), .record = kRefRecordERecord},
    {.offset = kSecondRecord, .kind = members::Kind::kRecord, .width = sizeof(RefRecordE), .record = kRefRecordERecord},
    {.offset = kName, .kind = members::Kind::kNameBlock},
    {.offset = 144, .kind = members::Kind::kElementSlot},
    {.offset = 148, .kind = members::Kind::kElementSlot},
    {.offset = 152, .kind = members::Kind::kElementSlot},
    {.offset = 156, .kind = members::Kind::kElementSlot},
    {.offset = 160, .kind = members::Kind::kElementSlot},
}}});
constexpr members::VisitRow kVisit{};
constexpr members::DestructorRow kDestructor{};

}  // namespace

u32 Class342Construct(Guest& g, u32 object, u32 owner, u32 vtable) {
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object, vtable);
  g.Write<u32>(object + 8, 0);
  g.Write<u32>(object + kKind, 0);
  // Each record takes 44 bytes: 16 to 59 and 60 to 103, with the name right after. Byte 14 is
  // cleared in both, byte 12 in the second alone.
  BuildRefSlotRecord(g, object + kFirstRecord, object, kRefRecordVtable, kElementRefVtable);
  g.Write<u8>(object + kFirstRecord + 14, 0);
  BuildRefSlotRecord(g, object + kSecondRecord, object, kRefRecordVtable, kElementRefVtable);
  g.Write<u8>(object + kSecondRecord + 12, 0);
  g.Write<u8>(object + kSecondRecord + 14, 0);
  // A zero first byte makes the name an empty string. The two halfwords at 140 and 142 close the
  // 40-byte name block, just ahead of the child at 144.
  g.Write<u8>(object + kName, 0);
  g.Write<u16>(object + kName + 36, 0);
  g.Write<u16>(object + kName + 38, 0);
  for (const u32 at : kChildren) g.Write<u32>(object + at, object | members::kUnsetTag);
  return object;
}

// Follows the member order of Class342Load at version 6, so all five children take part. The hook
// gets the kind by value but the name by address. The records work on the stream and the children
// on the reader, which is ended once they are done.
void Class342LoadSized(Guest& g, u32 object, u32 stream) {
  GuestFrame frame(g, 32);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, 6u);
  g.Call(guest::script::routine::ScriptOpLoadSizedBase, object, stream);
  g.Call(guest::script::routine::EmptyHook, reader, g.Read<u32>(object + kKind));
  g.CallVirtual(object + kFirstRecord, members::kSlotLoadSized, stream);
  g.CallVirtual(object + kSecondRecord, members::kSlotLoadSized, stream);
  g.Call(guest::script::routine::EmptyHook, reader, object + kName);
  for (const u32 at : kChildren) g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + at, reader);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}

// Accepts versions 5 and 6 and reads in chunk order. The name has no helper on the load object, so
// it is read through that object's own reader, which keeps the position right for the children
// that follow.
u32 Class342Load(Guest& g, u32 object, u32 stream, u32 heap) {
  members::VersionedLoad load(g, object, stream,
                              {.version = 6, .first = 5, .last = 6,
                               .base = AddressOf(guest::script::routine::ScriptOpLoadBase), .base_takes_heap = true},
                              heap);
  if (load.accepted()) {
    load.U32(kKind);
    load.SubObject(kFirstRecord);
    load.SubObject(kSecondRecord);
    g.Call(guest::core::routine::ObjectNameReadFromChunk, object + kName, load.reader());
    load.MemberChunk(144);
    load.MemberChunk(148);
    // A version 5 chunk ends after the child at 148, so the slots at 152, 156 and 160 keep what
    // they held, which is the unset tag on a newly constructed object.
    if (load.version() == 6) {
      for (const u32 at : {152u, 156u, 160u}) load.MemberChunk(at);
    }
  }
  return load.Close();
}

GUEST_MEMBER_ASSIGN(0x821DB9D0, kClass342Table, {.flags = true});

void Class342VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  members::VisitMembers<kClass342Table, kVisit>(g, object, mask, parent, callback, user, extra);
}

void Class342DestroyBody(Guest& g, u32 object) { members::DestroyMembers<kClass342Table, kDestructor>(g, object); }

u32 Class342DestroyAndFree(Guest& g, u32 object, u32 flags) {
  return DestroyThenFree(g, object, flags, Class342DestroyBody);
}

// Hands over the child's slot word unresolved, so it can still carry the unset tag when the number
// is formatted.
void Class342FormatName(Guest& g, u32 object, u32 name, const OpTexts& t) {
  FormatNameWithNumber(g, name, object + kName, g.Read<u32>(object + kNameChild), t.name_number);
}

// The attach command asks the op for its attach point's name through this,
// with the title's name-and-number format.
namespace {
// Only the one text that Class342FormatName reads is given.
constexpr OpTexts kAttachPointNameTexts{.name_number = title::kNameNumberFormat};
}  // namespace
GUEST_FUNCTION(0x821DB270, Class342FormatNameWith<kAttachPointNameTexts>);

void Class342DescribeName(Guest& g, u32 object, u32 text, const OpTexts& t) {
  DescribeStoredName(g, object + kName, g.Read<u32>(object + kNameChild), text, t.name_format, t.name_outer, t.empty);
}

void Class342Describe(Guest& g, u32 object, u32 text, const OpTexts& t) {
  const u32 kind = g.Read<u32>(object + kKind);
  // A kind above 3 adds nothing at all, not even the closing text. The check also keeps the
  // kind_formats index below within 0 to 3.
  if (kind > 3) return;
  g.CallVirtual(object + kFirstRecord, kSlotDescribe, text);
  GuestFrame frame(g, kLocalText);
  const u32 local = frame.Locals();
  // The buffer starts as an empty string, so the test for kind 1 below reads a defined byte even
  // if the child writes no text.
  g.Write<u8>(local, 0);
  if (kind == 1) {
    describe::AppendFormat(g, text, t.kind1_label);
    const u32 child = g.Read<u32>(object + kKindOneChild);
    // Both empty forms, 0 and a tagged owner address, have to be ruled out before the virtual
    // call. With no child, kind 1 prints its label and goes straight on to the name.
    if (child != 0 && (child & members::kUnsetTag) == 0) {
      FillLocalText(g, local, [&](u32 staging) { g.CallVirtual(child, describe::kSlotOperand, staging); });
      describe::AppendFormat(g, text, g.Read<u8>(local) != 0 ? t.kind1_child_format : t.empty, local);
    }
  } else {
    // Kinds 0, 2 and 3 print the second record through the format of their own kind. Kind 1 does
    // not describe that record.
    FillLocalText(g, local, [&](u32 staging) { g.CallVirtual(object + kSecondRecord, kSlotDescribe, staging); });
    describe::AppendFormat(g, text, t.kind_formats[kind], local);
  }
  Class342DescribeName(g, object, text, t);
  describe::AppendFormat(g, text, t.closing);
}

// Class342's constructor, over its own table (which its creator asks for first).
GUEST_FUNCTION(0x821DAE98, Class342ConstructWith<title::kClass342Vtable>);

}  // namespace corvale::guest::script::ops
