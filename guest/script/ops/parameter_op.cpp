// Class266, the script op with a reference record, a plain word, an
// ElementRef parameter and one child element: construction, loads, visit,
// destruction and describe text.
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/ops/ref_holder_ops.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {

namespace {

// Byte offsets from the start of the op. They must agree with the record widths: the 24-byte
// ElementRef at 60 ends at 84, where the child's 4-byte slot begins, and that slot ends at the
// table's size of 88.
constexpr u32 kRecordAt = 12, kWord = 56, kParameter = 60, kChild = 84;
constexpr u32 kLocalText = 256;

// Visit and destruction both walk this table, while the two loads and the describe text use the
// offsets directly, so a new member has to be added here and in each of those by hand.
GUEST_MEMBER_TABLE(kClass266Table, {.size = 88, .members = {{
    {.offset = kRecordAt, .kind = members::Kind::kRecord, .width = sizeof(RefRecordE), .record = kRefRecordERecord},
    {.offset = kWord, .kind = members::Kind::kU32},
    {.offset = kParameter, .kind = members::Kind::kRecord, .width = sizeof(ElementRef), .record = kElementRefRecord},
    {.offset = kChild, .kind = members::Kind::kElementSlot},
}}});
constexpr members::VisitRow kVisit{};
constexpr members::DestructorRow kDestructor{};

// A slot is empty when it is 0 or carries the unset tag. A tagged word is not an element's
// address, so this test must pass before a virtual call goes through the slot.
bool Owns(u32 element) { return element != 0 && (element & members::kUnsetTag) == 0; }


}  // namespace

// Takes the members in the same order as Class266Load. The two records are handed the stream
// itself, while the word and the child go through the local reader opened here, which must be
// closed last.
void Class266LoadSized(Guest& g, u32 object, u32 stream) {
  GuestFrame frame(g, 32);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, 3u);
  g.Call(guest::script::routine::ScriptOpLoadSizedBase, object, stream);
  g.CallVirtual(object + kRecordAt, members::kSlotLoadSized, stream);
  g.Call(guest::script::routine::EmptyHook, reader, g.Read<u32>(object + kWord));
  g.CallVirtual(object + kParameter, members::kSlotLoadSized, stream);
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + kChild, reader);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}

u32 Class266Load(Guest& g, u32 object, u32 stream, u32 heap) {
  members::VersionedLoad load(g, object, stream,
                              {.version = 3, .first = 2, .last = 3,
                               .base = AddressOf(guest::script::routine::ScriptOpLoadBase), .base_takes_heap = true},
                              heap);
  // A refused version reads no members, but Close still runs and supplies the result.
  if (load.accepted()) {
    load.SubObject(kRecordAt);
    load.U32(kWord);
    load.SubObject(kParameter);
    // A version 2 chunk ends after the parameter, so the child slot keeps what it held before the
    // load.
    if (load.version() == 3) load.MemberChunk(kChild);
  }
  return load.Close();
}

void Class266VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  members::VisitMembers<kClass266Table, kVisit>(g, object, mask, parent, callback, user, extra);
}

void Class266DestroyBody(Guest& g, u32 object) { members::DestroyMembers<kClass266Table, kDestructor>(g, object); }

u32 Class266DestroyAndFree(Guest& g, u32 object, u32 flags) {
  return DestroyThenFree(g, object, flags, Class266DestroyBody);
}

void Class266Describe(Guest& g, u32 object, u32 text, const OpTexts& t) {
  g.CallVirtual(object + kRecordAt, kSlotDescribe, text);
  GuestFrame frame(g, 2 * kLocalText);
  // The frame holds two 256-byte texts back to back: the parameter's at offset 0, the child's at
  // 256.
  const u32 parameter = frame.Locals(), child_text = parameter + kLocalText;
  FillLocalText(g, parameter, [&](u32 staging) { DescribeElementRef(g, object + kParameter, staging, t.element_ref, 1); });
  const u32 child = g.Read<u32>(object + kChild);
  // Without an owned child, child_text is never filled, so the other format must not refer to it.
  if (Owns(child)) {
    FillLocalText(g, child_text, [&](u32 staging) { g.CallVirtual(child, describe::kSlotOperand, staging); });
    describe::AppendFormat(g, text, t.parameter_child_format, t.label_arg, parameter, child_text);
  } else {
    describe::AppendFormat(g, text, t.parameter_format, t.label_arg, parameter);
  }
}

}  // namespace corvale::guest::script::ops
