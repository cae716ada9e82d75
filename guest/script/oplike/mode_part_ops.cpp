// Class335 and Class472: ops whose mode word picks the parts their describe
// shows. Class335 holds a reference slot, a typed reference record and four
// owned elements; Class472 two slots, a typed reference record, two words
// and a text. Construction, both archive forms, walks, destruction, copies
// and the describe texts.
#include "guest/script/model/describe_text.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/op_parts.h"
#include "guest/script/oplike/routines.h"
#include "guest/script/oplike/title_data.h"
#include "guest/script/ops/ref_holder_ops.h"
#include "guest/script/ops/title_data.h"

namespace corvale::guest::script::oplike {

namespace {

// Class335.
constexpr u32 kMode = 12, kSlot = 16, kFirst = 60, kRecord = 64, kValued = 84, kThird = 88, kFourth = 92, kFlag = 96;
// Class472.
constexpr u32 kLeadSlot = 12, kValue = 56, kPart = 60, kPartRecord = 64, kPartSlot = 84, kPartName = 128;

GUEST_MEMBER_TABLE(kClass335Table, {.size = 100, .vtable = title::kClass335Vtable, .members = {{
    WordRow(kMode), SlotRow(kSlot), ElementRow(kFirst), TypedRecordRow(kRecord), ElementRow(kValued),
    ElementRow(kThird), ElementRow(kFourth), {.offset = kFlag, .kind = members::Kind::kU8},
}}});
GUEST_MEMBER_TABLE(kClass472Table, {.size = 168, .vtable = title::kClass472Vtable, .members = {{
    SlotRow(kLeadSlot), WordRow(kValue), WordRow(kPart), TypedRecordRow(kPartRecord), SlotRow(kPartSlot),
    {.offset = kPartName, .kind = members::Kind::kNameBlock},
}}});

constexpr members::VisitRow kVisit{};
constexpr members::DestructorRow kDestructor{};
constexpr members::AssignRow kAssign{.flags = true};

void AppendElement(Guest& g, u32 text, u32 element) {
  describe::AppendOperandText(g, text, element, guest::script::title::kPlaceholderText);
}

}  // namespace

// ---------------------------------------------------------------------------
// Class335

u32 Class335Construct(Guest& g, u32 op, u32 owner) {
  BuildOpHead(g, op, owner, title::kClass335Vtable);
  g.Write<u32>(op + kMode, 0);
  BuildOpSlot(g, op, kSlot);
  g.Write<u32>(op + kFirst, op | members::kUnsetTag);
  BuildTypedRecord(g, op, kRecord, guest::script::title::kClass508Vtable);
  for (const u32 at : {kValued, kThird, kFourth}) g.Write<u32>(op + at, op | members::kUnsetTag);
  g.Write<u8>(op + kFlag, 0);
  return op;
}
GUEST_FUNCTION(0x821E0998, Class335Construct);

void Class335LoadSized(Guest& g, u32 op, u32 stream) {
  GuestFrame frame(g, 32);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, 7u);
  g.Call(guest::script::routine::ScriptOpLoadSizedBase, op, stream);
  g.Call(guest::script::routine::EmptyHook, reader, g.Read<u32>(op + kMode));
  g.CallVirtual(op + kSlot, members::kSlotLoadSized, stream);
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, op + kFirst, reader);
  g.CallVirtual(op + kRecord, members::kSlotLoadSized, stream);
  for (const u32 at : {kValued, kThird, kFourth}) g.Call(guest::script::routine::LoadSizedPolymorphicMember, op + at, reader);
  g.Call(guest::script::routine::EmptyHook, reader, u32{g.Read<u8>(op + kFlag)});
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x821E0A58, Class335LoadSized);

// Versions 3 to 7; versions 3 and 4 hold the base only. Version 5 stored no
// valued element: an element the op owns there gives way to a reference to
// its owner. A word of 0 holds no element and no key to keep, and stays 0.
// The flag byte is stored from version 7 on.
u32 Class335Load(Guest& g, u32 op, u32 stream, u32 heap) {
  members::VersionedLoad load(g, op, stream, OpLoadFrame(7, 3, 7), heap);
  if (load.accepted() && load.version() >= 5) {
    const u32 version = load.version();
    ReadStored(g, load, op + kMode);
    load.SubObject(kSlot);
    load.MemberChunk(kFirst);
    load.SubObject(kRecord);
    if (version >= 6) {
      load.MemberChunk(kValued);
    } else if (const u32 element = g.Read<u32>(op + kValued); element != 0 && (element & members::kUnsetTag) == 0) {
      g.Write<u32>(op + kValued, g.Read<u32>(element + 4) | members::kUnsetTag);
      g.CallVirtual(element, 9, 1u);
    }
    load.MemberChunk(kThird);
    load.MemberChunk(kFourth);
    if (version == 7) {
      load.Bool(kFlag);
    } else {
      g.Write<u8>(op + kFlag, 0);
    }
  }
  return load.Close();
}
GUEST_FUNCTION(0x821E0B28, Class335Load);

// The slot's text, the class's lead texts and the first element; mode 0 adds
// the record and, when it evaluates above the default float, the valued
// element, and the flag text; mode 2 the third and fourth elements.
void Class335Describe(Guest& g, u32 op, u32 text) {
  g.CallVirtual(op + kSlot, kSlotDescribe, text);
  describe::AppendFormat(g, text, guest::script::title::kNodeCodeFormat, guest::core::title::kLanguageUnknownText);
  describe::AppendFormat(g, text, title::kClass335Lead);
  AppendElement(g, text, g.Read<u32>(op + kFirst));
  switch (g.Read<u32>(op + kMode)) {
    case 0: {
      describe::AppendFormat(g, text, guest::script::title::kChildSeparator);
      g.CallVirtual(op + kRecord, kSlotDescribe, text);
      const float value = ops::OwnedValue(g, g.Read<u32>(op + kValued));
      if (value > g.Read<float>(guest::core::title::kFloatZero)) {
        describe::AppendFormat(g, text, ops::title::kClass249ValueOpen);
        AppendElement(g, text, g.Read<u32>(op + kValued));
        describe::AppendFormat(g, text, ops::title::kClass249ValueClose);
      }
      if (g.Read<u8>(op + kFlag) != 0) describe::AppendFormat(g, text, title::kClass335FlagText);
      break;
    }
    case 2:
      describe::AppendFormat(g, text, guest::script::title::kChildSeparator);
      AppendElement(g, text, g.Read<u32>(op + kThird));
      describe::AppendFormat(g, text, ops::title::kClass249FourthSeparator);
      AppendElement(g, text, g.Read<u32>(op + kFourth));
      break;
    default: break;
  }
  describe::AppendFormat(g, text, guest::script::title::kCloseText);
}
GUEST_FUNCTION(0x821E0CC0, Class335Describe);

void Class335VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  members::VisitMembers<kClass335Table, kVisit>(g, op, mask, parent, callback, user, extra);
}
void Class335DestroyBody(Guest& g, u32 op) { members::DestroyMembers<kClass335Table, kDestructor>(g, op); }
u32 Class335Delete(Guest& g, u32 op, u32 flags) { return ops::DestroyThenFree(g, op, flags, Class335DestroyBody); }
u32 Class335Assign(Guest& g, u32 op, u32 source) { return members::Assign<kClass335Table, kAssign>(g, op, source); }

// ---------------------------------------------------------------------------
// Class472

u32 Class472Construct(Guest& g, u32 op, u32 owner) {
  BuildOpHead(g, op, owner, title::kClass472Vtable);
  BuildOpSlot(g, op, kLeadSlot);
  g.Write<u32>(op + kValue, 0);
  g.Write<u32>(op + kPart, 0);
  BuildTypedRecord(g, op, kPartRecord, guest::script::title::kOwnedRefKindVtable);
  BuildOpSlot(g, op, kPartSlot);
  BuildOpName(g, op, kPartName);
  return op;
}
GUEST_FUNCTION(0x821E3750, Class472Construct);

GUEST_MEMBER_VISIT(0x821E3B18, kClass472Table, {});
GUEST_MEMBER_ASSIGN(0x821E3D10, kClass472Table, {.flags = true});

// Mode 0: the part slot's text with the value word and the stored text;
// mode 1: the record's text with the value word; other modes nothing after
// the lead slot's text.
void Class472Describe(Guest& g, u32 op, u32 text, const Class472Texts& texts) {
  g.CallVirtual(op + kLeadSlot, kSlotDescribe, text);
  GuestFrame frame(g, 256);
  const u32 local = frame.Locals();
  g.Write<u8>(local, 0);
  const u32 value = g.Read<u32>(op + kValue);
  switch (g.Read<u32>(op + kPart)) {
    case 0:
      ops::FillLocalText(g, local, [&](u32 staging) { g.CallVirtual(op + kPartSlot, kSlotDescribe, staging); });
      describe::AppendFormat(g, text, texts.slot_format, value, local, op + kPartName);
      break;
    case 1:
      ops::FillLocalText(g, local, [&](u32 staging) { g.CallVirtual(op + kPartRecord, kSlotDescribe, staging); });
      describe::AppendFormat(g, text, texts.record_format, value, local);
      break;
    default: break;
  }
}

void Class472LoadSized(Guest& g, u32 op, u32 stream) {
  GuestFrame frame(g, 32);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, 3u);
  g.Call(guest::script::routine::ScriptOpLoadSizedBase, op, stream);
  g.CallVirtual(op + kLeadSlot, members::kSlotLoadSized, stream);
  g.Call(guest::script::routine::EmptyHook, reader, g.Read<u32>(op + kValue));
  g.Call(guest::script::routine::EmptyHook, reader, g.Read<u32>(op + kPart));
  g.CallVirtual(op + kPartRecord, members::kSlotLoadSized, stream);
  g.CallVirtual(op + kPartSlot, members::kSlotLoadSized, stream);
  g.Call(guest::script::routine::EmptyHook, op + kPartName, reader);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}

// Version 3 only.
u32 Class472Load(Guest& g, u32 op, u32 stream, u32 heap) {
  members::VersionedLoad load(g, op, stream, OpLoadFrame(3, 3, 3), heap);
  if (load.accepted()) {
    load.SubObject(kLeadSlot);
    ReadStored(g, load, op + kValue);
    ReadStored(g, load, op + kPart);
    load.SubObject(kPartRecord);
    load.SubObject(kPartSlot);
    g.Call(guest::core::routine::ObjectNameReadFromChunk, op + kPartName, load.reader());
  }
  return load.Close();
}

void Class472DestroyBody(Guest& g, u32 op) { members::DestroyMembers<kClass472Table, kDestructor>(g, op); }
u32 Class472Delete(Guest& g, u32 op, u32 flags) { return ops::DestroyThenFree(g, op, flags, Class472DestroyBody); }

}  // namespace corvale::guest::script::oplike
