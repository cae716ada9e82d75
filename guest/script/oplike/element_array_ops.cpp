// Class192, Class267 and Class768: ops with a reference slot, ElementRefs
// and owned elements; Class192 and Class267 own an array of four element
// entries. Construction, both archive forms, the entry accessors, walks,
// destruction and copies.
#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/op_parts.h"
#include "guest/script/oplike/routines.h"
#include "guest/script/oplike/title_data.h"
#include "guest/script/ops/ref_holder_ops.h"

namespace corvale::guest::script::oplike {

namespace {

// Byte offsets from the op's address. The three classes agree up to +80, where the layouts part:
// offset 80 is the entry array in Class192 but the second ElementRef in Class267 and Class768. The
// gaps give the member sizes: the slot fills 12 to 56 (44 bytes), an ElementRef 24 bytes, an entry
// array 8 bytes. Moving one member therefore means moving all those after it and the table's size
// with them.
constexpr u32 kSlot = 12, kRef = 56, kSecondRef = 80;
constexpr u32 kClass192Entries = 80, kClass192Element = 88, kClass192Word = 92;
constexpr u32 kClass267Entries = 104, kClass267Element = 112;
constexpr u32 kClass768First = 104, kClass768Second = 108;
// Construction and the loads resize the arrays to this count, but the accessors check against the
// count stored with the array, not against this constant.
constexpr u32 kEntryCount = 4;

constexpr members::Member EntriesRow(u32 offset) { return {.offset = offset, .kind = members::Kind::kOwnedPtrArray}; }

// The table is what the sized pass, walk, destructor and copy work from, so a member missing here
// is missed by the walk, destructor and copy alike. The last row, a word at +92, ends at the size
// of 96.
GUEST_MEMBER_TABLE(kClass192Table, {.size = 96, .vtable = title::kClass192Vtable, .members = {{
    SlotRow(kSlot), ElementRefRow(kRef), EntriesRow(kClass192Entries), ElementRow(kClass192Element),
    WordRow(kClass192Word),
}}});
GUEST_MEMBER_TABLE(kClass267Table, {.size = 116, .vtable = title::kClass267Vtable, .members = {{
    SlotRow(kSlot), ElementRefRow(kRef), ElementRefRow(kSecondRef), EntriesRow(kClass267Entries),
    ElementRow(kClass267Element),
}}});
// This full table serves the sized pass, destructor and copy; the walk alone takes the shorter
// table below.
GUEST_MEMBER_TABLE(kClass768Table, {.size = 112, .vtable = title::kClass768Vtable, .members = {{
    SlotRow(kSlot), ElementRefRow(kRef), ElementRefRow(kSecondRef), ElementRow(kClass768First),
    ElementRow(kClass768Second),
}}});
// The walk of Class768 leaves its second element out.
GUEST_MEMBER_TABLE(kClass768Walk, {.size = 112, .vtable = title::kClass768Vtable, .members = {{
    SlotRow(kSlot), ElementRefRow(kRef), ElementRefRow(kSecondRef), ElementRow(kClass768First),
}}});

// Rows for the operations written as plain functions: Class267Assign, Class192VisitMembers and
// Class267DestroyBody. They hold the same settings as the registrations that pass theirs inline.
constexpr members::AssignRow kAssign{.flags = true};
constexpr members::VisitRow kVisit{};
constexpr members::DestructorRow kDestructor{};

// The members every class opens with: the head, the slot and the ElementRef.
void BuildLead(Guest& g, u32 op, u32 owner, u32 vtable) {
  BuildOpHead(g, op, owner, vtable);
  BuildOpSlot(g, op, kSlot);
  BuildOpElementRef(g, op, kRef);
}

// An empty entry array owned by the op, then four null entries.
void BuildEntries(Guest& g, u32 op, u32 at) {
  // The array record is two words, the data address and the owner. Both are set before the resize
  // because the op's memory may hold anything at this point, and a zero data address is what marks
  // the array as absent.
  g.Write<u32>(op + at, 0);
  g.Write<u32>(op + at + 4, op);
  g.Call(guest::core::routine::ResizeOwnedPtrArray, Ptr<guest::core::OwnedPtrArray>(op + at), kEntryCount);
}

// The address of entry `index` of the array at `at`, or 0 outside the
// array's count (or with no array).
u32 EntryAt(Guest& g, u32 op, u32 at, s32 index) {
  // The data address points at the first entry and the count sits in the word before it, so the
  // zero test must come before that read. With data at 0x1000 and a count of 4, index 2 gives
  // 0x1008, while index 4 or -1 gives 0. The result is the entry's address, not its content: a
  // null entry inside the range still yields a nonzero address, which lets the setters fill it.
  const u32 data = g.Read<u32>(op + at);
  if (data == 0 || index < 0 || index >= g.Read<s32>(data - 4)) return 0;
  return data + 4 * static_cast<u32>(index);
}

}  // namespace

// ---------------------------------------------------------------------------
// Class192

u32 Class192Construct(Guest& g, u32 op, u32 owner) {
  BuildLead(g, op, owner, title::kClass192Vtable);
  // An element with nothing in it is not zero: it holds the op's own address combined with the
  // unset tag, so code reading this word has to test for the tag before using it as an element.
  g.Write<u32>(op + kClass192Element, op | members::kUnsetTag);
  g.Write<u32>(op + kClass192Word, 0);
  BuildEntries(g, op, kClass192Entries);
  return op;
}
GUEST_FUNCTION(0x821E1450, Class192Construct);

// The step kinds mirror the calls in Class192Load: kArray beside PointerArray, kDirect beside
// OwnedRef and kTrace beside ReadStored. Only the version 8 form is described, so the obsolete
// word has no step.
GUEST_MEMBER_SIZED_PASS(0x821E15B0, kClass192Table, {.version = 8, .base = kOpSizedBase,
                                                     .steps = {{{kSlot, members::Sized::kRecord},
                                                                {kRef, members::Sized::kRecord},
                                                                {kClass192Entries, members::Sized::kArray},
                                                                {kClass192Element, members::Sized::kDirect},
                                                                {kClass192Word, members::Sized::kTrace}}}});

// Versions 6 to 8. Versions 6 and 7 carry an obsolete word after the
// element; version 6 stores the word at +92 as a bool (set: 2).
u32 Class192Load(Guest& g, u32 op, u32 stream, u32 heap) {
  members::VersionedLoad load(g, op, stream, OpLoadFrame(8, 6, 8), heap);
  // A refused version reads no members, leaving the op as it was, but still goes through Close,
  // whose result is returned.
  if (load.accepted()) {
    const u32 version = load.version();
    load.SubObject(kSlot);
    load.SubObject(kRef);
    load.PointerArray(kClass192Entries);
    load.OwnedRef(kClass192Element);
    // After the element, version 6 has the obsolete word and then a bool, version 7 the obsolete
    // word and then the full word, and version 8 the full word alone. Skipping is needed to keep
    // the following read aligned with the stream.
    if (version <= 7) load.SkipU32();
    if (version >= 7) {
      ReadStored(g, load, op + kClass192Word);
    } else {
      // The bool reader writes to a guest address, so the byte needs room in a guest frame.
      // Clearing it first makes the result 0 if the reader stores nothing.
      GuestFrame scratch(g, 8);
      g.Write<u8>(scratch.Locals(), 0);
      g.Call(guest::core::routine::ChunkReaderReadBool, load.reader(), scratch.Locals());
      g.Write<u32>(op + kClass192Word, g.Read<u8>(scratch.Locals()) != 0 ? 2u : 0u);
    }
    // The stored array brings its own count, so it is brought back to four here; otherwise a
    // shorter array would make the setter ignore the higher indices.
    g.Call(guest::core::routine::ResizeOwnedPtrArray, Ptr<guest::core::OwnedPtrArray>(op + kClass192Entries), kEntryCount);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821E1668, Class192Load);

// Stores the element into entry `index`; the old entry is not released. An
// index outside the array's count stores nothing.
void Class192SetElement(Guest& g, u32 op, s32 index, u32 element) {
  // A caller that needs the old entry must take it beforehand. Nothing reports a refused index, so
  // the caller cannot tell from this call whether the op now holds the element.
  if (const u32 at = EntryAt(g, op, kClass192Entries, index)) g.Write<u32>(at, element);
}
GUEST_FUNCTION(0x821E17F0, Class192SetElement);

GUEST_MEMBER_DESTRUCTOR(0x821E1A88, kClass192Table, {});
GUEST_MEMBER_ASSIGN(0x821E1AF0, kClass192Table, {.flags = true});

u32 Class192Delete(Guest& g, u32 op, u32 flags) {
  // The destroy body is reached through its guest routine, with the lambda giving it the signature
  // DestroyThenFree expects. Class267Delete passes its host function directly instead.
  return ops::DestroyThenFree(g, op, flags, [](Guest& g, u32 op) { g.Call(routine::Class192DestroyBody, op); });
}
GUEST_FUNCTION(0x821E1B78, Class192Delete);

void Class192VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  members::VisitMembers<kClass192Table, kVisit>(g, op, mask, parent, callback, user, extra);
}

// ---------------------------------------------------------------------------
// Class267

u32 Class267Construct(Guest& g, u32 op, u32 owner) {
  BuildLead(g, op, owner, title::kClass267Vtable);
  // BuildLead stops at the first ElementRef, so the second one, the element and the array are set
  // up here before the op is usable.
  BuildOpElementRef(g, op, kSecondRef);
  g.Write<u32>(op + kClass267Element, op | members::kUnsetTag);
  BuildEntries(g, op, kClass267Entries);
  return op;
}
GUEST_FUNCTION(0x821E1BC8, Class267Construct);

GUEST_MEMBER_SIZED_PASS(0x821E1CD0, kClass267Table, {.version = 3, .base = kOpSizedBase,
                                                     .steps = {{{kSlot, members::Sized::kRecord},
                                                                {kRef, members::Sized::kRecord},
                                                                {kSecondRef, members::Sized::kRecord},
                                                                {kClass267Entries, members::Sized::kArray},
                                                                {kClass267Element, members::Sized::kDirect}}}});

// Version 3 only; the array ends with exactly four entries.
u32 Class267Load(Guest& g, u32 op, u32 stream, u32 heap) {
  // The three equal arguments leave one accepted version, which is why no read below depends on
  // the version.
  members::VersionedLoad load(g, op, stream, OpLoadFrame(3, 3, 3), heap);
  if (load.accepted()) {
    load.SubObject(kSlot);
    load.SubObject(kRef);
    load.SubObject(kSecondRef);
    load.PointerArray(kClass267Entries);
    load.OwnedRef(kClass267Element);
    g.Call(guest::core::routine::ResizeOwnedPtrArray, Ptr<guest::core::OwnedPtrArray>(op + kClass267Entries), kEntryCount);
  }
  return load.Close();
}

// Entry `index` as stored; 0 outside the array's count.
u32 Class267GetElement(Guest& g, u32 op, s32 index) {
  // A result of 0 has two meanings, an index outside the array or a null entry inside it, and
  // callers cannot tell them apart.
  const u32 at = EntryAt(g, op, kClass267Entries, index);
  return at != 0 ? g.Read<u32>(at) : 0;
}
GUEST_FUNCTION(0x821E1EC8, Class267GetElement);

// Stores into entry `index`, the old entry not released; nothing outside the
// array's count.
void Class267SetElement(Guest& g, u32 op, s32 index, u32 element) {
  if (const u32 at = EntryAt(g, op, kClass267Entries, index)) g.Write<u32>(at, element);
}
GUEST_FUNCTION(0x821E1ED8, Class267SetElement);

GUEST_MEMBER_VISIT(0x821E1EE8, kClass267Table, {});

void Class267DestroyBody(Guest& g, u32 op) { members::DestroyMembers<kClass267Table, kDestructor>(g, op); }
u32 Class267Delete(Guest& g, u32 op, u32 flags) { return ops::DestroyThenFree(g, op, flags, Class267DestroyBody); }
u32 Class267Assign(Guest& g, u32 op, u32 source) { return members::Assign<kClass267Table, kAssign>(g, op, source); }

// ---------------------------------------------------------------------------
// Class768

u32 Class768Construct(Guest& g, u32 op, u32 owner) {
  // No entry array here: the space from +104 holds two separate element words, each starting out
  // tagged as unset.
  BuildLead(g, op, owner, title::kClass768Vtable);
  BuildOpElementRef(g, op, kSecondRef);
  g.Write<u32>(op + kClass768First, op | members::kUnsetTag);
  g.Write<u32>(op + kClass768Second, op | members::kUnsetTag);
  return op;
}
GUEST_FUNCTION(0x821E2338, Class768Construct);

// The steps follow the stream's order, not the table's: the second ElementRef lies at +80, before
// both elements, but is stored last, as in Class768Load.
GUEST_MEMBER_SIZED_PASS(0x821E2408, kClass768Table, {.version = 3, .base = kOpSizedBase,
                                                     .steps = {{{kSlot, members::Sized::kRecord},
                                                                {kRef, members::Sized::kRecord},
                                                                {kClass768First, members::Sized::kMember},
                                                                {kClass768Second, members::Sized::kMember},
                                                                {kSecondRef, members::Sized::kRecord}}}});

// Versions 1 to 3: the second element from version 2, the second
// ElementRef from version 3.
u32 Class768Load(Guest& g, u32 op, u32 stream, u32 heap) {
  members::VersionedLoad load(g, op, stream, OpLoadFrame(3, 1, 3), heap);
  if (load.accepted()) {
    load.SubObject(kSlot);
    load.SubObject(kRef);
    load.MemberChunk(kClass768First);
    // Later versions only append. A version 1 stream ends after the first element, so the second
    // element and second ElementRef keep what they held before; in a newly constructed op, that is
    // their unset state.
    if (load.version() >= 2) load.MemberChunk(kClass768Second);
    if (load.version() >= 3) load.SubObject(kSecondRef);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821E24C0, Class768Load);

// Visitors never see the second element at +108, yet the destructor and copy below use the full
// table and do handle it.
GUEST_MEMBER_VISIT(0x821E25F8, kClass768Walk, {});
GUEST_MEMBER_DESTRUCTOR(0x821E2840, kClass768Table, {});
GUEST_MEMBER_ASSIGN(0x821E28B8, kClass768Table, {.flags = true});

u32 Class768Delete(Guest& g, u32 op, u32 flags) {
  return ops::DestroyThenFree(g, op, flags, [](Guest& g, u32 op) { g.Call(routine::Class768DestroyBody, op); });
}
GUEST_FUNCTION(0x821E2948, Class768Delete);

}  // namespace corvale::guest::script::oplike
