// Class0B06E774 and Class283: ops with two reference slots, an ElementRef,
// a word, a target handle and a text; Class0B06E774 also owns one element.
// Construction, both archive forms, walks, destruction and copies.
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/script/model/model.h"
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

// Both classes share these offsets up to the text, which fills 132 to 172. Class283 ends there at
// 172 bytes; Class0B06E774 goes on with the element word at +172 and ends at 176. A shared routine
// must not touch kElement unless it knows which class it was given.
constexpr u32 kSlot = 12, kRef = 56, kWord = 80, kHandle = 84, kSecondSlot = 88, kName = 132, kElement = 172;

// Rows used by both tables below, so the common record members cannot drift apart between the
// classes.
constexpr members::Member kSlotRow = SlotRow(kSlot);
constexpr members::Member kRefRow = ElementRefRow(kRef);
constexpr members::Member kSecondSlotRow = SlotRow(kSecondSlot);

GUEST_MEMBER_TABLE(kClass283Table, {.size = 172, .vtable = title::kClass283Vtable, .members = {{
    kSlotRow, kRefRow,
    {.offset = kWord, .kind = members::Kind::kU32},
    {.offset = kHandle, .kind = members::Kind::kHandle},
    kSecondSlotRow,
    {.offset = kName, .kind = members::Kind::kNameBlock},
}}});
// Same rows as Class283's table plus the element. Keep the two in step, since BuildShared and
// LoadShared treat the common part as one layout.
GUEST_MEMBER_TABLE(kClass0B06E774Table, {.size = 176, .vtable = title::kClass0B06E774Vtable, .members = {{
    kSlotRow, kRefRow,
    {.offset = kWord, .kind = members::Kind::kU32},
    {.offset = kHandle, .kind = members::Kind::kHandle},
    kSecondSlotRow,
    {.offset = kName, .kind = members::Kind::kNameBlock},
    {.offset = kElement, .kind = members::Kind::kElementSlot},
}}});
constexpr members::VisitRow kVisit{};
constexpr members::DestructorRow kDestructor{};
constexpr members::AssignRow kAssign{.flags = true};

// Both classes' members up to the text. The word at +80 is cleared so that a
// copy made before the first load carries no stale heap bytes.
void BuildShared(Guest& g, u32 op, u32 owner, u32 vtable) {
  // The vtable is the only thing that differs between the classes here. The element at +172 is
  // left to Class0B06E774Construct, because in a Class283 that address is already past the object.
  BuildOpHead(g, op, owner, vtable);
  BuildOpSlot(g, op, kSlot);
  BuildEmptyElementRef(g, op + kRef, op, guest::script::title::kElementRefVtable);
  g.Write<u32>(op + kWord, 0);
  g.Write<u32>(op + kHandle, 0);
  BuildOpSlot(g, op, kSecondSlot);
  // A zero first byte makes the text empty; the remaining characters are left unwritten. The two
  // halfwords at the end of the block, at +168 and +170, are cleared as well.
  g.Write<u8>(op + kName, 0);
  g.Write<u16>(op + kName + 36, 0);
  g.Write<u16>(op + kName + 38, 0);
}

// The versioned members shared by both classes; Class0B06E774 adds its
// element.
void LoadShared(Guest& g, members::VersionedLoad& load, u32 op, bool element) {
  // The calls follow the stream's order and must run only on an accepted load. The element comes
  // last, so the two classes' streams agree up to that point. The flag must match the class:
  // passing true for a Class283 would write beyond its 172 bytes.
  load.SubObject(kSlot);
  load.SubObject(kRef);
  ReadStored(g, load, op + kWord);
  load.ObjectRecord(kHandle);
  load.SubObject(kSecondSlot);
  // The text is read by a routine of its own, which takes the destination address and the chunk
  // reader directly.
  g.Call(guest::core::routine::ObjectNameReadFromChunk, op + kName, load.reader());
  if (element) load.MemberChunk(kElement);
}

// Gives a frame that accepts exactly one version: Frame(2) is OpLoadFrame(2, 2, 2), so a version 1
// stream is refused.
constexpr members::LoadFrame Frame(u32 version) { return OpLoadFrame(version, version, version); }

}  // namespace

// ---------------------------------------------------------------------------
// Class0B06E774

u32 Class0B06E774Construct(Guest& g, u32 op, u32 owner) {
  BuildShared(g, op, owner, title::kClass0B06E774Vtable);
  // The element starts as the op's address with the unset tag, not as zero. BuildShared has not
  // written this word, so it would otherwise hold leftover memory.
  g.Write<u32>(op + kElement, op | members::kUnsetTag);
  return op;
}
GUEST_FUNCTION(0x821E3F08, Class0B06E774Construct);

// The text block has no step, although it has a row in the table and is read by LoadShared.
// Class283's steps omit it too.
GUEST_MEMBER_SIZED_PASS(0x821E4018, kClass0B06E774Table,
                        {.version = 1, .base = kOpSizedBase,
                         .steps = {{{kSlot, members::Sized::kRecord},
                                    {kRef, members::Sized::kRecord},
                                    {kWord, members::Sized::kTrace},
                                    {kHandle, members::Sized::kHandleTarget},
                                    {kSecondSlot, members::Sized::kRecord},
                                    {kElement, members::Sized::kMember}}}});

// Version 1 only; the stream is left at the chunk's end on both paths.
u32 Class0B06E774Load(Guest& g, u32 op, u32 stream, u32 heap) {
  members::VersionedLoad load(g, op, stream, Frame(1), heap);
  if (load.accepted()) {
    LoadShared(g, load, op, true);
    // The target position comes from the word at +4 of the chunk reader, so the seek has to happen
    // while the load is still open, before Close.
    g.Call(guest::core::routine::StreamHandleSeek, stream, g.Read<u32>(load.reader() + 4));
  }
  return load.Close();
}
GUEST_FUNCTION(0x821E40E8, Class0B06E774Load);

GUEST_MEMBER_DESTRUCTOR(0x821E4598, kClass0B06E774Table, {});

u32 Class0B06E774Delete(Guest& g, u32 op, u32 flags) {
  // Destruction goes through the guest routine named in the template argument, unlike
  // Class283Delete, which hands over its host function.
  return DeleteThrough<routine::Class0B06E774DestroyBody>(g, op, flags);
}
GUEST_FUNCTION(0x821E46B8, Class0B06E774Delete);

void Class0B06E774VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  members::VisitMembers<kClass0B06E774Table, kVisit>(g, op, mask, parent, callback, user, extra);
}

u32 Class0B06E774Assign(Guest& g, u32 op, u32 source) { return members::Assign<kClass0B06E774Table, kAssign>(g, op, source); }

// ---------------------------------------------------------------------------
// Class283

u32 Class283Construct(Guest& g, u32 op, u32 owner) {
  // Nothing follows the shared part, since the text is this class's last member.
  BuildShared(g, op, owner, title::kClass283Vtable);
  return op;
}
GUEST_FUNCTION(0x821E4708, Class283Construct);

u32 Class283Load(Guest& g, u32 op, u32 stream, u32 heap) {
  // Version numbers belong to each class separately: this version 2 stream has the same shared
  // members as version 1 of Class0B06E774, only without the element.
  members::VersionedLoad load(g, op, stream, Frame(2), heap);
  if (load.accepted()) LoadShared(g, load, op, false);
  return load.Close();
}
GUEST_FUNCTION(0x821E48D0, Class283Load);

// Named here because SizedPass takes the row as a template argument. Its version must stay equal
// to the one given to Frame in Class283Load, as both describe the same class's data.
constexpr members::SizedRow kClass283Sized{.version = 2, .base = kOpSizedBase,
                                           .steps = {{{kSlot, members::Sized::kRecord},
                                                      {kRef, members::Sized::kRecord},
                                                      {kWord, members::Sized::kTrace},
                                                      {kHandle, members::Sized::kHandleTarget},
                                                      {kSecondSlot, members::Sized::kRecord}}}};
void Class283LoadSized(Guest& g, u32 op, u32 stream) {
  members::SizedPass<kClass283Table, kClass283Sized>(g, op, stream);
}

void Class283VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  members::VisitMembers<kClass283Table, kVisit>(g, op, mask, parent, callback, user, extra);
}

u32 Class283Assign(Guest& g, u32 op, u32 source) { return members::Assign<kClass283Table, kAssign>(g, op, source); }

// Works from the table's rows and frees no memory of the op itself; Class283Delete passes it to
// DestroyThenFree together with the flags.
void Class283DestroyBody(Guest& g, u32 op) { members::DestroyMembers<kClass283Table, kDestructor>(g, op); }

u32 Class283Delete(Guest& g, u32 op, u32 flags) {
  return ops::DestroyThenFree(g, op, flags, Class283DestroyBody);
}

}  // namespace corvale::guest::script::oplike
