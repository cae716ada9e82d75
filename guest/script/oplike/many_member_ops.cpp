// Class125 (a bit set, a reference slot, a typed reference record, two owned
// elements and a list holder) and Class220 (two reference slots, a typed
// reference record, a RefHolder, eleven owned elements, four words, a name
// and a byte): construction, both archive forms, walks, destruction, copies,
// Class220's name store and the describe texts.
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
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
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::oplike {

namespace {

namespace mem = members;
using mem::Kind;
using mem::Sized;

// Used for Class125's record alone; Class220 describes its record through kSlotDescribe.
constexpr u32 kSlotRecordDescribe = 7;

// The width has to match the gap to the next member: 60 - 16 = 44 bytes in Class125, and 56 - 12
// and 120 - 76 in Class220.
constexpr mem::Member RefSlotAt(u32 at) {
  return {.offset = at, .kind = Kind::kRecord, .width = sizeof(RefRecordE), .record = kRefRecordERecord};
}
constexpr mem::Member OwnedRefAt(u32 at) {
  return {.offset = at, .kind = Kind::kRecord, .width = sizeof(OwnedRef), .record = kOwnedRefRecord};
}
constexpr mem::SizedStep Record(u32 at) { return {at, Sized::kRecord}; }
constexpr mem::SizedStep Member(u32 at) { return {at, Sized::kMember}; }
constexpr mem::SizedStep Trace(u32 at) { return {at, Sized::kTrace}; }

// ---------------------------------------------------------------------------
// Class125

constexpr u32 kBits = 12, k125Slot = 16, k125Record = 60, k125First = 80, k125Second = 84, k125Holder = 88;
constexpr u32 kShortText = 8;  // bit 3 of the bit set
// Seven words, as many as Class125Construct writes. The holder is the last member: 88 + 28 = 116,
// the size of the op.
constexpr u32 kListHolderSize = 28;

// The list holder: copied by its own assignment; its destructor body deletes
// the listed objects.
constexpr mem::RecordRoutines kListHolderRecord = {.assign = AddressOf(guest::script::routine::RefRecordDAssign),
                                                   .destroy = AddressOf(guest::script::routine::ListHolderDestroy)};

GUEST_MEMBER_TABLE(kClass125Table, {.size = 116, .vtable = title::kClass125Vtable, .members = {{
    {.offset = kBits, .kind = Kind::kU32},
    RefSlotAt(k125Slot),
    OwnedRefAt(k125Record),
    {.offset = k125First, .kind = Kind::kElementSlot},
    {.offset = k125Second, .kind = Kind::kElementSlot},
    {.offset = k125Holder, .kind = Kind::kRecord, .width = kListHolderSize, .record = kListHolderRecord},
}}});

// ---------------------------------------------------------------------------
// Class220

constexpr u32 kSlotA = 12, k220Record = 56, kSlotB = 76, kHolder = 120, kFirstOwned = 176, kOwnedCount = 10;
constexpr u32 kMode = 216, kWordB = 220, kWordC = 224, kOptions = 228, kName = 232, kNameElement = 272, kSwitch = 276;
constexpr u32 kVerbose = 1, kVersion5Reset = 4;

// Example: Owned(3) is 176 + 12 = 188, one of the four elements that a version 5 chunk lacks.
constexpr mem::Member Owned(u32 k) { return {.offset = kFirstOwned + 4 * k, .kind = Kind::kElementSlot}; }

// Both Class220 tables start with this list, so a member added here is copied and destroyed and
// also walked. One added only to the full table is left out of the walk.
#define QEL_CLASS220_LEADING_MEMBERS                                                                        \
  RefSlotAt(kSlotA), OwnedRefAt(k220Record), RefSlotAt(kSlotB),                                             \
      {.offset = kHolder, .kind = Kind::kRecord, .width = sizeof(RefHolder), .record = kRefHolderRecord}, \
      Owned(0), Owned(1), Owned(2), Owned(3), Owned(4), Owned(5), Owned(6), Owned(7), Owned(8), Owned(9)

GUEST_MEMBER_TABLE(kClass220Table, {.size = 280, .vtable = title::kClass220Vtable, .members = {{
    QEL_CLASS220_LEADING_MEMBERS,
    {.offset = kMode, .kind = Kind::kU32},
    {.offset = kWordB, .kind = Kind::kU32},
    {.offset = kWordC, .kind = Kind::kU32},
    {.offset = kOptions, .kind = Kind::kU32},
    {.offset = kName, .kind = Kind::kNameBlock},
    {.offset = kNameElement, .kind = Kind::kElementSlot},
    {.offset = kSwitch, .kind = Kind::kU8},
}}});
// The walk stops before the words: the element of the name (+272) is not walked.
GUEST_MEMBER_TABLE(kClass220WalkTable, {.size = 280, .vtable = title::kClass220Vtable, .members = {{QEL_CLASS220_LEADING_MEMBERS}}});
#undef QEL_CLASS220_LEADING_MEMBERS

constexpr mem::VisitRow kVisit{};
constexpr mem::AssignRow kAssign{.flags = true};

}  // namespace

// ---------------------------------------------------------------------------
// Class125

u32 Class125Construct(Guest& g, u32 op, u32 owner) {
  BuildOpHead(g, op, owner, title::kClass125Vtable);
  // 6 sets bits 1 and 2 and leaves bit 3 clear, so a new op describes in its long form.
  g.Write<u32>(op + kBits, 6);
  BuildOpSlot(g, op, k125Slot);
  BuildTypedRecord(g, op, k125Record, title::kClass319Vtable);
  g.Write<u32>(op + k125First, op | mem::kUnsetTag);
  g.Write<u32>(op + k125Second, op | mem::kUnsetTag);
  const u32 holder = op + k125Holder;
  // Word 3 is the holder's own address, so a plain byte copy would leave the copy pointing at its
  // source. Word 2, at +8, is what Class125Describe tests for a listed element; it starts at 0.
  const u32 words[] = {guest::app::title::kListVtable, op, 0, holder, guest::script::title::kExpiryActionVtable, 0, 0};
  for (u32 w = 0; w < 7; ++w) g.Write<u32>(holder + 4 * w, words[w]);
  return op;
}
GUEST_FUNCTION(0x821DCFB0, Class125Construct);

GUEST_MEMBER_SIZED_PASS(0x821DD0A8, kClass125Table, {.version = 2, .base = kOpSizedBase,
                                                     .steps = {{Trace(kBits), Record(k125Slot), Record(k125Record),
                                                                Member(k125First), Member(k125Second), Record(k125Holder)}}});

u32 Class125Load(Guest& g, u32 op, u32 stream, u32 heap) {
  // Version 2 is the single one accepted, so the reads need no version tests. A refused chunk
  // skips them all and still ends in Close.
  mem::VersionedLoad load(g, op, stream, OpLoadFrame(2, 2, 2), heap);
  if (load.accepted()) {
    ReadStored(g, load, op + kBits);
    load.SubObject(k125Slot);
    load.SubObject(k125Record);
    load.MemberChunk(k125First);
    load.MemberChunk(k125Second);
    load.SubObject(k125Holder);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821DD168, Class125Load);

GUEST_MEMBER_DESTRUCTOR(0x821DD658, kClass125Table, {});

u32 Class125Delete(Guest& g, u32 op, u32 flags) {
  // The destructor body is named by its routine here, while Class714Delete and Class645Delete pass
  // a host function to DestroyThenFree.
  return DeleteThrough<routine::Class125DestroyBody>(g, op, flags);
}
GUEST_FUNCTION(0x821DD760, Class125Delete);

void Class125VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  mem::VisitMembers<kClass125Table, kVisit>(g, op, mask, parent, callback, user, extra);
}

u32 Class125Assign(Guest& g, u32 op, u32 source) { return mem::Assign<kClass125Table, kAssign>(g, op, source); }
GUEST_FUNCTION(0x821DD6C8, Class125Assign);

// The slot's text; with bit 3 only the short text, else the record's text
// through the format, the second text while the holder's list holds an
// element, and the closing text.
void Class125Describe(Guest& g, u32 op, u32 text, const Class125Texts& t) {
  g.CallVirtual(op + k125Slot, kSlotDescribe, text);
  if ((g.Read<u32>(op + kBits) & kShortText) != 0) {
    describe::AppendFormat(g, text, t.short_text);
    // The short form ends here, without the record's text and without the closing text, and before
    // any guest stack is taken.
    return;
  }
  GuestFrame frame(g, 256);
  // The record's text is an argument of record_format, so it is built in a local first; the slot's
  // text above went straight to the output.
  ops::FillLocalText(g, frame.Locals(), [&](u32 staging) { g.CallVirtual(op + k125Record, kSlotRecordDescribe, staging); });
  describe::AppendFormat(g, text, t.record_format, frame.Locals());
  if (g.Read<u32>(op + k125Holder + 8) != 0) describe::AppendFormat(g, text, t.second_text);
  describe::AppendFormat(g, text, t.closing);
}

// ---------------------------------------------------------------------------
// Class220

u32 Class220Construct(Guest& g, u32 op, u32 owner) {
  BuildOpHead(g, op, owner, title::kClass220Vtable);
  BuildOpSlot(g, op, kSlotA);
  BuildTypedRecord(g, op, k220Record, guest::script::title::kOwnedRefKindVtable);
  BuildOpSlot(g, op, kSlotB);
  // The RefHolder is set up by its own guest routine, with the op as second argument, unlike
  // Class125's holder, whose words are written in place.
  g.CallAt(AddressOf(guest::script::routine::RefHolderConstruct), op + kHolder, op);
  for (u32 k = 0; k < kOwnedCount; ++k) g.Write<u32>(op + kFirstOwned + 4 * k, op | mem::kUnsetTag);
  // The loop relies on the four words being adjacent: +216 (mode) gets 0, +220 gets 1, +224 gets 2
  // and +228 (options) gets 0.
  const u32 words[] = {0, 1, 2, 0};
  for (u32 w = 0; w < 4; ++w) g.Write<u32>(op + kMode + 4 * w, words[w]);
  // A zero first byte makes the name empty. The two halfwords land at +268 and +270, the last four
  // bytes before the name's element at +272.
  g.Write<u8>(op + kName, 0);
  g.Write<u16>(op + kName + 36, 0);
  g.Write<u16>(op + kName + 38, 0);
  g.Write<u32>(op + kNameElement, op | mem::kUnsetTag);
  g.Write<u8>(op + kSwitch, 0);
  return op;
}
GUEST_FUNCTION(0x821DDDD8, Class220Construct);

// +188, +204, +208 and +212 come after the switch and the two words, not among their neighbours,
// because Class220Load reads them there. The step order has to stay equal to the reading order of
// a version 7 chunk.
GUEST_MEMBER_SIZED_PASS(0x821DDF38, kClass220Table,
                        {.version = 7, .base = kOpSizedBase,
                         .steps = {{Record(kSlotA), Record(k220Record), Record(kSlotB), Member(176), Member(180), Member(184),
                                    Member(192), Member(196), Member(200), Trace(kMode), Trace(kOptions), Trace(kName),
                                    Member(kNameElement), Trace(kSwitch), Trace(kWordB), Trace(kWordC), Member(188),
                                    Member(204), Member(208), Member(212), Record(kHolder)}}});

// Versions 5 to 7. Version 5 stored neither +220, +224 nor four of the owned
// elements; its option bit 2 clears +220. Only version 7 stores the RefHolder.
u32 Class220Load(Guest& g, u32 op, u32 stream, u32 heap) {
  mem::VersionedLoad load(g, op, stream, OpLoadFrame(7, 5, 7), heap);
  if (load.accepted()) {
    const u32 version = load.version();
    load.SubObject(kSlotA);
    load.SubObject(k220Record);
    load.SubObject(kSlotB);
    // The list skips +188, which is stored further on from version 6, so a plain loop over the ten
    // elements would read the wrong data.
    for (const u32 at : {176u, 180u, 184u, 192u, 196u, 200u}) load.MemberChunk(at);
    ReadStored(g, load, op + kMode);
    // The options have to be read before the version test below, since a version 5 chunk decides
    // by them what happens to +220.
    ReadStored(g, load, op + kOptions);
    g.Call(guest::core::routine::ObjectNameReadFromChunk, op + kName, load.reader());
    load.MemberChunk(kNameElement);
    load.Bool(kSwitch);
    if (version >= 6) {
      ReadStored(g, load, op + kWordB);
      ReadStored(g, load, op + kWordC);
      for (const u32 at : {188u, 204u, 208u, 212u}) load.MemberChunk(at);
    } else if ((g.Read<u32>(op + kOptions) & kVersion5Reset) != 0) {
      g.Write<u32>(op + kWordB, 0);
    }
    // Versions 5 and 6 leave the RefHolder as it was.
    if (version == 7) load.SubObject(kHolder);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821DE0B8, Class220Load);

// The name from the base name and the element's value, or the base name
// alone when the element word owns nothing.
u32 Class220FormatName(Guest& g, u32 op, u32 name) {
  return ops::FormatNameWithNumber(g, name, op + kName, g.Read<u32>(op + kNameElement), title::kClass220NameFormat);
}
GUEST_FUNCTION(0x821DE3E0, Class220FormatName);

void Class220Describe(Guest& g, u32 op, u32 text) {
  // Bit 0 of the options counts twice: it picks the last argument of the head format and decides
  // whether the element at the end is shown.
  const bool verbose = (g.Read<u32>(op + kOptions) & kVerbose) != 0;
  g.CallVirtual(op + kSlotA, kSlotDescribe, text);
  describe::AppendFormat(g, text, title::kClass220HeadFormat,
                         g.Read<u8>(op + kSwitch) != 0 ? title::kClass220SwitchText : guest::core::title::kEmptyText,
                         verbose ? title::kClass220VerboseText : title::kClass220BriefText);
  // Modes 0, 1 and 3 open with a label and end with the closing text; mode 2 is one fixed text
  // without it. A higher mode adds nothing, though the verbose part still follows.
  switch (g.Read<u32>(op + kMode)) {
    case 0:
      describe::AppendText(g, text, title::kClass220RecordLabel);
      g.CallVirtual(op + k220Record, kSlotDescribe, text);
      describe::AppendText(g, text, guest::script::title::kCloseText);
      break;
    case 1:
      describe::AppendText(g, text, title::kClass220SecondSlotLabel);
      g.CallVirtual(op + kSlotB, kSlotDescribe, text);
      // This takes the op itself, while the other describe calls of the switch take the address of
      // a member.
      g.Call(routine::Class220DescribeNamedElement, op, text);
      describe::AppendText(g, text, guest::script::title::kCloseText);
      break;
    case 2: describe::AppendText(g, text, title::kClass220FixedText); break;
    case 3:
      describe::AppendText(g, text, title::kClass220HolderLabel);
      g.Call(guest::script::routine::DescribeChildOrNull, op + kHolder, text);
      describe::AppendText(g, text, guest::script::title::kCloseText);
      break;
    default: break;
  }
  if (verbose) {
    describe::AppendText(g, text, title::kClass220ElementOpen);
    // The first of the ten elements, +176. Its word is passed as stored, unset or not, together
    // with the placeholder text.
    describe::AppendOperandText(g, text, g.Read<u32>(op + kFirstOwned), guest::script::title::kPlaceholderText);
    describe::AppendText(g, text, title::kClass220ElementClose);
  }
}
GUEST_FUNCTION(0x821DE490, Class220Describe);

// Destruction uses the full table, so the name's element at +272 is destroyed even though the walk
// does not reach it.
GUEST_MEMBER_DESTRUCTOR(0x821DEF18, kClass220Table, {});

u32 Class220Delete(Guest& g, u32 op, u32 flags) {
  return DeleteThrough<routine::Class220DestroyBody>(g, op, flags);
}
GUEST_FUNCTION(0x821DF150, Class220Delete);

void Class220VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  mem::VisitMembers<kClass220WalkTable, kVisit>(g, op, mask, parent, callback, user, extra);
}

// The copy takes the full table as well, so the words, the name and its element are copied along
// with the members the walk covers.
u32 Class220Assign(Guest& g, u32 op, u32 source) { return mem::Assign<kClass220Table, kAssign>(g, op, source); }

}  // namespace corvale::guest::script::oplike
