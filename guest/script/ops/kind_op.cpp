// Class450, the script op with three kind words, two names, two reference
// records and eight child elements: construction, sized load, visit, copy,
// destruction and the describe text of its kinds and name modes.
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/ops/ref_holder_ops.h"
#include "guest/script/routines.h"
#include "guest/script/ops/title_data.h"

namespace corvale::guest::script::ops {

namespace {

// Each name block takes 40 bytes and each reference record 44, so the first name ends where the
// first record starts (24 + 40 = 64), and the second record ends at the table's size (184 + 44 =
// 228).
constexpr u32 kKind = 12, kSubKind = 16, kThirdKind = 20, kFirstName = 24, kFirstRecord = 64, kOperand = 116,
              kNameMode = 132, kSecondName = 136, kNameChild = 176, kSecondRecord = 184;
// The children at +176 and +180 stay out of this list because the sized load reaches them later,
// each at its own place.
constexpr u32 kFirstChildren[] = {108, 112, 116, 120, 124, 128};
constexpr u32 kLocalText = 256;

// Copy, visit and destruction all run from this table, while the constructor and the sized load
// spell out the offsets themselves; a changed member or initial value has to be changed in those
// too.
GUEST_MEMBER_TABLE(kClass450Table, {.size = 228, .members = {{
    {.offset = kKind, .kind = members::Kind::kU32, .init = 2},
    {.offset = kSubKind, .kind = members::Kind::kU32, .init = 3},
    {.offset = kThirdKind, .kind = members::Kind::kU32, .init = 3},
    {.offset = kFirstName, .kind = members::Kind::kNameBlock},
    {.offset = kFirstRecord, .kind = members::Kind::kRecord, .width = sizeof(RefRecordE), .record = kRefRecordERecord},
    {.offset = 108, .kind = members::Kind::kElementSlot},
    {.offset = 112, .kind = members::Kind::kElementSlot},
    {.offset = 116, .kind = members::Kind::kElementSlot},
    {.offset = 120, .kind = members::Kind::kElementSlot},
    {.offset = 124, .kind = members::Kind::kElementSlot},
    {.offset = 128, .kind = members::Kind::kElementSlot},
    {.offset = kNameMode, .kind = members::Kind::kU32},
    {.offset = kSecondName, .kind = members::Kind::kNameBlock},
    {.offset = 176, .kind = members::Kind::kElementSlot},
    {.offset = 180, .kind = members::Kind::kElementSlot},
    {.offset = kSecondRecord, .kind = members::Kind::kRecord, .width = sizeof(RefRecordE), .record = kRefRecordERecord},
}}});
constexpr members::VisitRow kVisit{};
constexpr members::DestructorRow kDestructor{};

// Only the first byte and the two half-words at the end are written; bytes 1 to 35 keep whatever
// the memory held.
void BuildEmptyName(Guest& g, u32 name) {
  g.Write<u8>(name, 0);
  g.Write<u16>(name + 36, 0);
  g.Write<u16>(name + 38, 0);
}

// The label index doesn't follow the numeric order: 3, the constructed value, picks label 2, while
// 4 picks label 0. Values without a case share label 4.
u32 SubKindLabel(u32 sub_kind, const OpTexts& t) {
  switch (sub_kind) {
    case 4: return t.sub_kind_labels[0];
    case 5: return t.sub_kind_labels[1];
    case 3: return t.sub_kind_labels[2];
    case 7: return t.sub_kind_labels[3];
    default: return t.sub_kind_labels[4];
  }
}

}  // namespace

u32 Class450Construct(Guest& g, u32 object, u32 owner, u32 vtable) {
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object + kSubKind, 3);
  g.Write<u32>(object + kThirdKind, 3);
  g.Write<u32>(object + 8, 0);
  g.Write<u32>(object, vtable);
  g.Write<u32>(object + kKind, 2);
  BuildEmptyName(g, object + kFirstName);
  // Both records are built with this object's address, then their bytes +12 and +14 are cleared,
  // which are +76 and +78 of the object for the first record.
  for (const u32 record : {kFirstRecord, kSecondRecord}) {
    BuildRefSlotRecord(g, object + record, object, kRefRecordVtable, kElementRefVtable);
    g.Write<u8>(object + record + 12, 0);
    g.Write<u8>(object + record + 14, 0);
  }
  // An empty child slot is not zero: it holds this object's address with the unset tag, so a plain
  // null test doesn't detect it.
  for (const u32 at : kFirstChildren) g.Write<u32>(object + at, object | members::kUnsetTag);
  g.Write<u32>(object + kNameMode, 0);
  BuildEmptyName(g, object + kSecondName);
  g.Write<u32>(object + 176, object | members::kUnsetTag);
  g.Write<u32>(object + 180, object | members::kUnsetTag);
  return object;
}

// The base part comes first, inside the block opened here. Members then follow an order of their
// own, not that of their offsets: +176 precedes the name mode, and the third kind waits until
// after the second name.
void Class450LoadSized(Guest& g, u32 object, u32 stream) {
  GuestFrame frame(g, 32);
  const u32 reader = frame.Locals();
  // Words are handed over by value, name blocks by address.
  auto hook = [&](u32 value) { g.Call(guest::script::routine::EmptyHook, reader, value); };
  auto member = [&](u32 at) { g.Call(guest::script::routine::LoadSizedPolymorphicMember, object + at, reader); };
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, 7u);
  g.Call(guest::script::routine::ScriptOpLoadSizedBase, object, stream);
  hook(g.Read<u32>(object + kKind));
  hook(g.Read<u32>(object + kSubKind));
  hook(object + kFirstName);
  // The records take the stream itself, whereas the child elements go through the block's reader.
  g.CallVirtual(object + kFirstRecord, members::kSlotLoadSized, stream);
  for (const u32 at : kFirstChildren) member(at);
  member(176);
  hook(g.Read<u32>(object + kNameMode));
  hook(object + kSecondName);
  hook(g.Read<u32>(object + kThirdKind));
  member(180);
  g.CallVirtual(object + kSecondRecord, members::kSlotLoadSized, stream);
  // Nothing closes the block automatically, so an early return added above would leave it open.
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}

GUEST_MEMBER_ASSIGN(0x821DAB80, kClass450Table, {.flags = true});

void Class450VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  members::VisitMembers<kClass450Table, kVisit>(g, object, mask, parent, callback, user, extra);
}

// Takes no flags; the deleting form below hands this body to DestroyThenFree along with them.
void Class450DestroyBody(Guest& g, u32 object) { members::DestroyMembers<kClass450Table, kDestructor>(g, object); }

u32 Class450DestroyAndFree(Guest& g, u32 object, u32 flags) {
  return DestroyThenFree(g, object, flags, Class450DestroyBody);
}

// The text is built by appending: the first record, then an optional name part, then the kind
// part. The third kind word and the second record don't appear in it.
void Class450Describe(Guest& g, u32 object, u32 text, const OpTexts& t) {
  g.CallVirtual(object + kFirstRecord, kSlotDescribe, text);
  const u32 kind = g.Read<u32>(object + kKind);
  const u32 name_mode = g.Read<u32>(object + kNameMode);
  // Kinds 4 and 7 leave the name part out whatever the mode, and a mode other than 1 or 2 adds
  // nothing.
  if (name_mode != 0 && kind != 4 && kind != 7) {
    if (name_mode == 1) {
      describe::AppendFormat(g, text, t.name_mode_format, object + kSecondName);
    } else if (name_mode == 2) {
      describe::AppendFormat(g, text, t.name_mode_label);
      describe::AppendOperandText(g, text, g.Read<u32>(object + kNameChild), t.none);
      describe::AppendFormat(g, text, t.name_mode_close);
    }
  }
  // A newly constructed op has kind 2, sub-kind 3 and name mode 0: it gets no name part, then the
  // empty text, the first choice, label 2 and the operand's text.
  if (kind == 2 || kind == 4 || kind == 5 || kind == 7) {
    GuestFrame frame(g, kLocalText);
    const u32 operand = frame.Locals();
    // The operand's text is an argument of the format below, so it is put together in a local
    // buffer first; the frame must outlive that call.
    FillLocalText(g, operand, [&](u32 staging) {
      describe::AppendOperandText(g, staging, g.Read<u32>(object + kOperand), t.none);
    });
    // Two independent splits cover the four kinds: 2 and 4 take the first choice, 5 and 7 the
    // second, while 4 and 7 also add the further label.
    const u32 choice = kind == 2 || kind == 4 ? t.first_choice : t.second_choice;
    const u32 further = kind == 4 || kind == 7 ? t.further_label : t.empty;
    describe::AppendFormat(g, text, t.four_format, further, choice, SubKindLabel(g.Read<u32>(object + kSubKind), t),
                           operand);
    return;
  }
  // Kind 3 and any unlisted value end here; only 3 gets the first choice.
  describe::AppendFormat(g, text, t.one_format, kind == 3 ? t.first_choice : t.second_choice);
}

// Class450's constructor, over its own table (which its creator asks for first).
GUEST_FUNCTION(0x821D9D10, Class450ConstructWith<title::kClass450Vtable>);

}  // namespace corvale::guest::script::ops
