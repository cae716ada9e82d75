// Class195, the script op with a reference record, a selection mask, two
// mode words and two child elements: construction, versioned load, visit,
// destruction and describe text.
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/ops/ref_holder_ops.h"
#include "guest/script/routines.h"
#include "guest/script/ops/title_data.h"

namespace corvale::guest::script::ops {

namespace {

// Byte offsets into the 76-byte guest object. The record has the 44 bytes from 12 up to the mask
// at 56, and the second child is the last word, ending at 76.
constexpr u32 kRecordAt = 12, kMask = 56, kFirstChild = 60, kModeA = 64, kModeB = 68, kSecondChild = 72;
constexpr u32 kLocalText = 256;
constexpr u32 kModeBLast = 2;  // mode B 0, 1 and 2 show the second child

// What the visit walks (the first child is not walked).
GUEST_MEMBER_TABLE(kClass195Walked, {.size = 76, .members = {{
    {.offset = kRecordAt, .kind = members::Kind::kRecord, .width = sizeof(RefRecordE), .record = kRefRecordERecord},
    {.offset = kSecondChild, .kind = members::Kind::kElementSlot},
}}});
constexpr members::VisitRow kVisit{};

// A slot can be empty in two ways: zero, or an address with the unset tag, as the constructor
// leaves it. A tagged word is nonzero but names no element, so a plain null test would let it
// through to a virtual call.
bool Owns(u32 element) { return element != 0 && (element & members::kUnsetTag) == 0; }

}  // namespace

// Both child slots start as the op's own address with the unset tag. Mode A starts at 1, so a new
// op describes itself by its mask, which is still 0, and not by its record.
u32 Class195Construct(Guest& g, u32 object, u32 owner, u32 vtable) {
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object, vtable);
  g.Write<u32>(object + 8, 0);
  BuildRefSlotRecord(g, object + kRecordAt, object, kRefRecordVtable, kElementRefVtable);
  g.Write<u8>(object + kRecordAt + 14, 0);
  g.Write<u32>(object + kMask, 0);
  g.Write<u32>(object + kFirstChild, object | members::kUnsetTag);
  g.Write<u32>(object + kModeA, 1);
  g.Write<u32>(object + kModeB, 0);
  g.Write<u32>(object + kSecondChild, object | members::kUnsetTag);
  return object;
}

// The stream order differs from the object's: mask, mode B, second child, mode A, then the first
// child. Each read moves the stream on, so the order must stay.
u32 Class195Load(Guest& g, u32 object, u32 stream, u32 heap) {
  members::VersionedLoad load(g, object, stream,
                              {.version = 4, .first = 3, .last = 4,
                               .base = AddressOf(guest::script::routine::ScriptOpLoadBase), .base_takes_heap = true},
                              heap);
  if (load.accepted()) {
    load.SubObject(kRecordAt);
    load.U32(kMask);
    load.U32(kModeB);
    load.MemberChunk(kSecondChild);
    load.U32(kModeA);
    // Version 3 chunks hold no first child, so that slot keeps what it had, the unset word on a
    // newly built op.
    if (load.version() == 4) load.MemberChunk(kFirstChild);
  }
  return load.Close();
}

void Class195VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  members::VisitMembers<kClass195Walked, kVisit>(g, object, mask, parent, callback, user, extra);
}

// Releases the members in the reverse of their construction order, then leaves the root's table in
// place.
void Class195DestroyBody(Guest& g, u32 object) {
  g.Call(guest::core::routine::OwnedPtrReset, object + kSecondChild);
  g.Call(guest::core::routine::OwnedPtrReset, object + kFirstChild);
  g.Call(guest::script::routine::DestroyOwnedPair, object + kRecordAt);
  g.Write<u32>(object, guest::core::title::kRootVtable);
}

u32 Class195DestroyAndFree(Guest& g, u32 object, u32 flags) {
  return DestroyThenFree(g, object, flags, Class195DestroyBody);
}

void Class195Describe(Guest& g, u32 object, u32 text, const OpTexts& t) {
  const u32 mode_a = g.Read<u32>(object + kModeA);
  if (mode_a == 0) {
    g.CallVirtual(object + kRecordAt, kSlotDescribe, text);
    describe::AppendFormat(g, text, t.label_format, t.label_arg);
  } else {
    GuestFrame frame(g, kLocalText);
    const u32 list = frame.Locals();
    FormatBitNumberList(g, object + kMask, list, t);
    describe::AppendFormat(g, text, t.mask_label_format, t.label_arg);
    if (mode_a == 1) {
      // The list is appended as plain text: a "%" in it reads no argument.
      describe::AppendText(g, text, list);
    } else {
      // Every mode A other than 0 and 1 names the first child here.
      describe::AppendOperandText(g, text, g.Read<u32>(object + kFirstChild), t.none);
    }
  }
  const u32 second = g.Read<u32>(object + kSecondChild);
  // The compare is unsigned, so a mode B of 3 or 0xFFFFFFFF leaves the second child out.
  if (Owns(second) && g.Read<u32>(object + kModeB) <= kModeBLast) {
    // The mask alone picks the lead-in, whatever mode A is: mode A 0 with mask 4 still gets the
    // child label.
    describe::AppendFormat(g, text, g.Read<u32>(object + kMask) != 0 ? t.child_label : t.empty);
    describe::AppendText(g, text, t.child_open);
    describe::AppendOperandText(g, text, second, t.none);
    describe::AppendText(g, text, t.child_close);
  }
  describe::AppendFormat(g, text, t.closing);
}

// Class195's constructor, over its own table (which its creator asks for first).
GUEST_FUNCTION(0x821D8E68, Class195ConstructWith<title::kClass195Vtable>);

}  // namespace corvale::guest::script::ops
