// Class589, the script op whose mode word selects which of its operands
// (two child elements, a selection mask, an object handle, a reference
// record, an ElementRef) are meaningful: construction, loads, visit, copy,
// destruction and the describe text of each mode.
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/ops/ref_holder_ops.h"
#include "guest/script/routines.h"
#include "guest/script/ops/title_data.h"

namespace corvale::guest::script::ops {

namespace {

// Builds, loads, copies, walks, destroys and describes a 160-byte guest object in place, through
// the byte offsets below. One member table drives copy and destruction and a shorter one the
// visit, while construction and both loads spell the members out by hand, so a layout change has
// to reach all of them. Loading does not branch on the mode word; only the describe text does, to
// pick which operands to print. Construction must come first, because the sized load calls through
// the vtables of the embedded records.
constexpr u32 kMode = 68, kFlag = 72, kFirst = 76, kSecond = 80, kMask = 84, kHandle = 88, kRecordAt = 92,
              kSlot = 136;
constexpr u32 kLocalText = 256;

// The two .init values repeat what Class589Construct writes (mode 1, every mask bit set); keep the
// two places in step.
GUEST_MEMBER_TABLE(kClass589Table, {.size = 160, .members = {{
    {.offset = layout::kHolder, .kind = members::Kind::kRecord, .width = sizeof(RefHolder), .record = kRefHolderRecord},
    {.offset = kMode, .kind = members::Kind::kU32, .init = 1},
    {.offset = kFlag, .kind = members::Kind::kU8},
    {.offset = kFirst, .kind = members::Kind::kElementSlot},
    {.offset = kSecond, .kind = members::Kind::kElementSlot},
    {.offset = kMask, .kind = members::Kind::kU32, .init = 0xFFFFFFFF},
    {.offset = kHandle, .kind = members::Kind::kHandle},
    {.offset = kRecordAt, .kind = members::Kind::kRecord, .width = sizeof(RefRecordE), .record = kRefRecordERecord},
    {.offset = kSlot, .kind = members::Kind::kRecord, .width = sizeof(ElementRef), .record = kElementRefRecord},
}}});
// What the visit walks: the reference record and the plain words are left out.
GUEST_MEMBER_TABLE(kClass589Walked, {.size = 160, .members = {{
    {.offset = layout::kHolder, .kind = members::Kind::kRecord, .width = sizeof(RefHolder), .record = kRefHolderRecord},
    {.offset = kFirst, .kind = members::Kind::kElementSlot},
    {.offset = kSecond, .kind = members::Kind::kElementSlot},
    {.offset = kHandle, .kind = members::Kind::kHandle},
    {.offset = kSlot, .kind = members::Kind::kRecord, .width = sizeof(ElementRef), .record = kElementRefRecord},
}}});
constexpr members::VisitRow kVisit{};
constexpr members::DestructorRow kDestructor{};

// The slot word goes to the text helper as it stands, unset tag included, with t.none as the text
// for a missing operand.
void Operand(Guest& g, u32 object, u32 at, u32 text, const OpTexts& t) {
  describe::AppendOperandText(g, text, g.Read<u32>(object + at), t.none);
}

void BothOperands(Guest& g, u32 object, u32 text, const OpTexts& t) {
  Operand(g, object, kFirst, text, t);
  describe::AppendText(g, text, t.separator);
  Operand(g, object, kSecond, text, t);
}

}  // namespace

// Fills every table member, so no operand is left with old memory whatever mode is loaded later.
// The embedded records get the object as their owner.
u32 Class589Construct(Guest& g, u32 object, u32 owner, u32 vtable) {
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object + 8, 0);
  g.Write<u32>(object, vtable);
  g.CallAt(AddressOf(guest::script::routine::RefHolderConstruct), object + layout::kHolder, object, object);
  g.Write<u8>(object + kFlag, 0);
  g.Write<u32>(object + kMode, 1);
  // An empty element slot is not 0: it holds the owner's own address with the unset tag set. Code
  // that follows a slot has to test the tag first, or it would take the owner for a child.
  g.Write<u32>(object + kFirst, object | members::kUnsetTag);
  g.Write<u32>(object + kSecond, object | members::kUnsetTag);
  g.Write<u32>(object + kMask, 0xFFFFFFFF);
  g.Write<u32>(object + kHandle, 0);
  BuildRefSlotRecord(g, object + kRecordAt, object, kRefRecordVtable, kElementRefVtable);
  g.Write<u8>(object + kRecordAt + 14, 0);
  BuildEmptyElementRef(g, object + kSlot, object, kElementRefVtable);
  return object;
}

// Walks the members in the order Class589Load reads them, under the current version 4. The plain
// words are only handed to EmptyHook, and nothing here writes them back. The embedded records take
// the stream itself, while the element slots and the handle take the reader opened on it, which
// has to be ended last.
void Class589LoadSized(Guest& g, u32 object, u32 stream) {
  GuestFrame frame(g, 32);
  const u32 reader = frame.Locals();
  auto hook = [&](u32 value) { g.Call(guest::script::routine::EmptyHook, reader, value); };
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, 4u);
  g.Call(guest::script::routine::ScriptOpLoadSizedBase, object, stream);
  g.CallVirtual(object + layout::kHolder, members::kSlotLoadSized, stream);
  hook(g.Read<u32>(object + kMode));
  hook(g.Read<u8>(object + kFlag));
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + kFirst, reader);
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + kSecond, reader);
  hook(g.Read<u32>(object + kMask));
  g.Call(guest::core::routine::SerializeHandleTarget, object + kHandle, reader);
  g.CallVirtual(object + kRecordAt, members::kSlotLoadSized, stream);
  g.CallVirtual(object + kSlot, members::kSlotLoadSized, stream);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}

// Accepts chunk versions 1 to 4. The calls follow the chunk's layout, so their order is part of
// the format. A refused chunk skips all the members and still goes through Close, which gives the
// result.
u32 Class589Load(Guest& g, u32 object, u32 stream, u32 heap) {
  members::VersionedLoad load(g, object, stream,
                              {.version = 4, .first = 1, .last = 4,
                               .base = AddressOf(guest::script::routine::ScriptOpLoadBase), .base_takes_heap = true},
                              heap);
  if (load.accepted()) {
    load.SubObject(layout::kHolder);
    load.U32(kMode);
    load.Bool(kFlag);
    load.MemberChunk(kFirst);
    load.MemberChunk(kSecond);
    load.U32(kMask);
    // Chunks up to version 3 carry one more word between the mask and the handle. It has to be
    // consumed, or the handle would be read from the wrong place.
    if (load.version() <= 3) load.SkipU32();
    load.ObjectRecord(kHandle);
    // A version 1 chunk ends at the handle and a version 2 chunk at the reference record; what a
    // chunk lacks keeps the value the object already had.
    if (load.version() >= 2) load.SubObject(kRecordAt);
    if (load.version() >= 3) load.SubObject(kSlot);
  }
  return load.Close();
}

// Copy uses the full table, so the mode, flag, mask and reference record are copied although the
// visit passes over them.
GUEST_MEMBER_ASSIGN(0x821D8570, kClass589Table, {.flags = true});

void Class589VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  members::VisitMembers<kClass589Walked, kVisit>(g, object, mask, parent, callback, user, extra);
}

void Class589DestroyBody(Guest& g, u32 object) { members::DestroyMembers<kClass589Table, kDestructor>(g, object); }

u32 Class589DestroyAndFree(Guest& g, u32 object, u32 flags) {
  return DestroyThenFree(g, object, flags, Class589DestroyBody);
}

// Writes the holder's child, the label, the part the mode selects, then the closing text. Modes
// without a case, such as 0 or 4, get just the label and the closing text.
void Class589Describe(Guest& g, u32 object, u32 text, const OpTexts& t) {
  g.Call(guest::script::routine::DescribeChildOrNull, object + layout::kHolder, text);
  describe::AppendFormat(g, text, t.label_format, t.label_arg);
  switch (g.Read<u32>(object + kMode)) {
    case 1:
    case 2: BothOperands(g, object, text, t); break;
    // These modes print the first operand alone, and a missing one reads as t.absent_label instead
    // of t.none.
    case 3:
    case 15:
    case 16: describe::AppendOperandText(g, text, g.Read<u32>(object + kFirst), t.absent_label); break;
    case 5:
    case 10: {
      GuestFrame frame(g, kLocalText);
      // The mask is passed by address, not by value. The list is built in a 256-byte guest buffer
      // that lives only until the end of this case, so it is appended before the frame goes.
      FormatBitNumberList(g, object + kMask, frame.Locals(), t);
      describe::AppendText(g, text, frame.Locals());
      break;
    }
    case 8:
    case 9: {
      BothOperands(g, object, text, t);
      // The name is asked for only while the handle still has a live target; otherwise the
      // fallback text fills the same place in the format.
      const bool live = members::LiveHandleTarget(g, g.Read<u32>(object + kHandle)) != 0;
      const u32 name = live ? g.Call(guest::core::routine::GetObjectNameByHandle, object + kHandle) : t.handle_fallback;
      describe::AppendFormat(g, text, t.handle_format, name);
      break;
    }
    case 11: g.CallVirtual(object + kRecordAt, kSlotDescribe, text); break;
    // Mode 14 prints three parts: the ElementRef, the first operand and the second, with a
    // separator after each of the first two.
    case 14:
      DescribeElementRef(g, object + kSlot, text, t.element_ref, 0);
      describe::AppendText(g, text, t.separator);
      BothOperands(g, object, text, t);
      break;
    default: break;
  }
  describe::AppendFormat(g, text, t.closing);
}

// Class589's constructor, over its own table (which its creator asks for first).
GUEST_FUNCTION(0x821D7920, Class589ConstructWith<title::kClass589Vtable>);

}  // namespace corvale::guest::script::ops
