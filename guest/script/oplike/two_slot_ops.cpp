// Class507 and Class332: ops with two reference slots (Class507 adds a word,
// an object name and an owned element; Class332 three words), and the
// creator of the small Class269. Construction, both archive forms, walks,
// destruction, copies and the describe texts.
#include "guest/script/model/describe_text.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/op_parts.h"
#include "guest/script/oplike/routines.h"
#include "guest/script/oplike/title_data.h"
#include "guest/script/ops/ref_holder_ops.h"
#include "guest/script/ops/title_data.h"

namespace corvale::guest::script::oplike {

namespace {

constexpr u32 kMode = 12, kFirstSlot = 16, kSecondSlot = 60, kName = 104, kElement = 144;
constexpr u32 kBits = 12, kSelector = 16, kForm = 20, kSlotA = 24, kSlotB = 68;

GUEST_MEMBER_TABLE(kClass507Table, {.size = 148, .vtable = title::kClass507Vtable, .members = {{
    WordRow(kMode), SlotRow(kFirstSlot), SlotRow(kSecondSlot), {.offset = kName, .kind = members::Kind::kNameBlock},
    ElementRow(kElement),
}}});
// Class332's rows store no table: its constructor stores it.
GUEST_MEMBER_TABLE(kClass332Table, {.size = 112, .members = {{
    WordRow(kBits), WordRow(kSelector), WordRow(kForm), SlotRow(kSlotA), SlotRow(kSlotB),
}}});
GUEST_MEMBER_TABLE(kClass269Table, {.size = 24, .vtable = title::kClass269Vtable, .members = {{
    WordRow(12), WordRow(16), {.offset = 20, .kind = members::Kind::kU8, .init = 255},
}}});

constexpr members::VisitRow kVisit{};
constexpr members::DestructorRow kDestructor{};

constexpr members::SizedRow kClass332Sized{.version = 8, .base = kOpSizedBase,
                                           .steps = {{{kBits, members::Sized::kTrace},
                                                      {kSelector, members::Sized::kTrace},
                                                      {kSlotA, members::Sized::kRecord},
                                                      {kSlotB, members::Sized::kRecord},
                                                      {kForm, members::Sized::kTrace}}}};

// The texts of Class332's bit list: the set bits' numbers from 1.
constexpr ops::OpTexts kBitTexts{.separator = guest::script::title::kChildSeparator,
                                 .empty = guest::core::title::kEmptyText,
                                 .none_selected = guest::core::title::kNoObjectText,
                                 .number_format = guest::core::title::kSlotNameFormat};

}  // namespace

// ---------------------------------------------------------------------------
// Class507

// Both slots start with the flag bytes 0, 0, 0.
u32 Class507Construct(Guest& g, u32 op, u32 owner) {
  BuildOpHead(g, op, owner, title::kClass507Vtable);
  g.Write<u32>(op + kMode, 0);
  BuildOpSlot(g, op, kFirstSlot, 0);
  BuildOpSlot(g, op, kSecondSlot, 0);
  BuildOpName(g, op, kName);
  g.Write<u32>(op + kElement, op | members::kUnsetTag);
  return op;
}
GUEST_FUNCTION(0x821E2998, Class507Construct);

void Class507LoadSized(Guest& g, u32 op, u32 stream) {
  GuestFrame frame(g, 32);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, 1u);
  g.Call(guest::script::routine::ScriptOpLoadSizedBase, op, stream);
  g.Call(guest::script::routine::EmptyHook, reader, g.Read<u32>(op + kMode));
  g.CallVirtual(op + kFirstSlot, members::kSlotLoadSized, stream);
  g.CallVirtual(op + kSecondSlot, members::kSlotLoadSized, stream);
  g.Call(guest::script::routine::EmptyHook, op + kName, reader);
  g.Call(guest::script::routine::LoadSizedPolymorphicMember, op + kElement, reader);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}

// Version 1 only.
u32 Class507Load(Guest& g, u32 op, u32 stream, u32 heap) {
  members::VersionedLoad load(g, op, stream, OpLoadFrame(1, 1, 1), heap);
  if (load.accepted()) {
    ReadStored(g, load, op + kMode);
    load.SubObject(kFirstSlot);
    load.SubObject(kSecondSlot);
    g.Call(guest::core::routine::ObjectNameReadFromChunk, op + kName, load.reader());
    load.MemberChunk(kElement);
  }
  return load.Close();
}

void Class507VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  members::VisitMembers<kClass507Table, kVisit>(g, op, mask, parent, callback, user, extra);
}

void Class507DestroyBody(Guest& g, u32 op) { members::DestroyMembers<kClass507Table, kDestructor>(g, op); }
u32 Class507Delete(Guest& g, u32 op, u32 flags) { return ops::DestroyThenFree(g, op, flags, Class507DestroyBody); }

GUEST_MEMBER_ASSIGN(0x821E2FA0, kClass507Table, {.flags = true});

// Mode 1: the first slot's text and the short format. Mode 0: the first
// slot's text, the second slot's text through its format, then the name and
// the element's text through the two-text format, led by the separator when
// that part is not empty, and the closing text. Other modes: nothing.
void Class507Describe(Guest& g, u32 op, u32 text) {
  const u32 mode = g.Read<u32>(op + kMode);
  if (mode > 1) return;
  g.CallVirtual(op + kFirstSlot, kSlotDescribe, text);
  if (mode == 1) {
    describe::AppendFormat(g, text, title::kClass507ShortFormat);
    return;
  }
  GuestFrame frame(g, 3 * 256);
  const u32 slot_text = frame.Locals(), element_text = slot_text + 256, name_text = element_text + 256;
  ops::FillLocalText(g, slot_text, [&](u32 staging) { g.CallVirtual(op + kSecondSlot, kSlotDescribe, staging); });
  describe::AppendFormat(g, text, title::kClass507SlotFormat, slot_text);
  const u32 element = g.Read<u32>(op + kElement);
  const bool owns = element != 0 && (element & members::kUnsetTag) == 0;
  g.Write<u8>(element_text, 0);
  if (owns) ops::FillLocalText(g, element_text, [&](u32 staging) { g.CallVirtual(element, describe::kSlotOperand, staging); });
  ops::FillLocalText(g, name_text, [&](u32 staging) {
    g.CallAt(AddressOf(guest::core::routine::StrFormat), staging, guest::script::title::kFlagTextFormat, op + kName,
             owns ? element_text : u32{guest::core::title::kEmptyText});
  });
  const u32 lead = g.Read<u8>(name_text) != 0 ? u32{guest::core::title::kPathSeparators} : u32{guest::core::title::kEmptyText};
  describe::AppendFormat(g, text, guest::script::title::kFlagTextFormat, lead, name_text);
  describe::AppendFormat(g, text, guest::script::title::kCloseText);
}
GUEST_FUNCTION(0x821E2C20, Class507Describe);

// ---------------------------------------------------------------------------
// Class332

// The op head over the class's table, three zero words and the two slots,
// each with its flag bytes 1, 0, 0.
u32 Class332Construct(Guest& g, u32 op, u32 owner) {
  BuildOpHead(g, op, owner, title::kClass332Vtable);
  for (const u32 at : {kBits, kSelector, kForm}) g.Write<u32>(op + at, 0);
  BuildOpSlot(g, op, kSlotA);
  BuildOpSlot(g, op, kSlotB);
  return op;
}
GUEST_FUNCTION(0x821E3090, Class332Construct);

void Class332LoadSized(Guest& g, u32 op, u32 stream) { members::SizedPass<kClass332Table, kClass332Sized>(g, op, stream); }

// The first slot's text, then through one of two formats either the second
// slot's text (selector set) or the numbers of the set bits of +12.
void Class332Describe(Guest& g, u32 op, u32 text) {
  g.CallVirtual(op + kSlotA, kSlotDescribe, text);
  GuestFrame frame(g, 2 * 256);
  const u32 part = frame.Locals(), line = part + 256;
  g.Write<u8>(part, 0);
  if (g.Read<u32>(op + kSelector) != 0) {
    ops::FillLocalText(g, part, [&](u32 staging) { g.CallVirtual(op + kSlotB, kSlotDescribe, staging); });
  } else {
    ops::FormatBitNumberList(g, op + kBits, part, kBitTexts);
  }
  const u32 format = g.Read<u32>(op + kForm) == 1 ? u32{title::kClass332SecondFormat} : u32{title::kClass332Format};
  ops::FillLocalText(g, line, [&](u32 staging) { g.CallAt(AddressOf(guest::core::routine::StrFormat), staging, format, part); });
  describe::AppendText(g, text, line);
}
GUEST_FUNCTION(0x821E3160, Class332Describe);

// Versions 7 and 8; the form word only from version 8.
u32 Class332Load(Guest& g, u32 op, u32 stream, u32 heap) {
  members::VersionedLoad load(g, op, stream, OpLoadFrame(8, 7, 8), heap);
  if (load.accepted()) {
    ReadStored(g, load, op + kBits);
    ReadStored(g, load, op + kSelector);
    load.SubObject(kSlotA);
    load.SubObject(kSlotB);
    if (load.version() == 8) ReadStored(g, load, op + kForm);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821E32C0, Class332Load);

GUEST_MEMBER_ASSIGN(0x821E3510, kClass332Table, {.flags = true});

void Class332VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  members::VisitMembers<kClass332Table, kVisit>(g, op, mask, parent, callback, user, extra);
}

// The deleting destructor releases the two slots (+68, then +24) and stores
// the root table; it stores no table of Class332's own first.
u32 Class332Delete(Guest& g, u32 op, u32 flags) {
  return ops::DestroyThenFree(g, op, flags, members::DestroyMembers<kClass332Table, kDestructor>);
}

// ---------------------------------------------------------------------------
// Class269

// 24 bytes from the heap's arena: the owner, three zero words and 255 at +20.
u32 Class269Create(Guest& g, u32 heap, u32 owner) { return members::Create<kClass269Table>(g, heap, owner); }

}  // namespace corvale::guest::script::oplike
