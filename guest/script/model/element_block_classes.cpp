// Creation, construction, copy and release of the element block's classes
// that other code builds: Class165's creator, the constructors of
// Class9313D8A8 and Class266, the copy assignments of Class195 and Class266
// and the copy of a Class103 descendant.
#include "guest/core/title_data.h"
#include "guest/kit/classes.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/members.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {

namespace {

namespace cls = ::corvale::guest::classes;
using members::Kind;

constexpr u32 kOwnedRefKindFlags = 7;  // +12 of an OwnedRef that its class builds inline

u32 Unset(u32 address) { return address | members::kUnsetTag; }

// An OwnedRef at `at` held by `holder`: its element unset, kind 7, value 0.
void LayOwnedRef(Guest& g, u32 at, u32 holder, u32 vtable) {
  g.Write<u32>(at, vtable);
  g.Write<u32>(at + 4, holder);
  g.Write<u32>(at + 8, Unset(at));
  g.Write<u32>(at + 12, kOwnedRefKindFlags);
  g.Write<u32>(at + 16, 0);
}

}  // namespace

// Class165: an owned member, three words and a flag, the OwnedRef of
// Class366 at +32, three more owned members and the flag bytes.
u32 Class165Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = cls::AllocateInHeap(g, heap, 72, 4);
  if (object == 0) return 0;
  g.Write<u32>(object, guest::script::title::kClass165Vtable);
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object + 8, 0);
  g.Write<u32>(object + 12, Unset(object));
  for (u32 at = 16; at <= 24; at += 4) g.Write<u32>(object + at, 0);
  g.Write<u8>(object + 28, 1);
  LayOwnedRef(g, object + 32, object, guest::script::title::kClass366Vtable);
  g.Write<u32>(object + 52, Unset(object));
  g.Write<u8>(object + 56, 1);
  g.Write<u8>(object + 57, 0);
  g.Write<u32>(object + 60, Unset(object));
  g.Write<u32>(object + 64, Unset(object));
  g.Write<u8>(object + 68, 1);
  g.Write<u8>(object + 69, 1);
  return object;
}
GUEST_FUNCTION(0x821D8AB8, Class165Create);

// The float-pair level of the tracked elements (ClassC3E82354), (object,
// owner): the tracked element's base constructor, then the pair +304 and
// +308, each the title's default float. The level's own class table has no
// known address: the object keeps the one the base constructor writes, until
// the constructor of a class built on this level writes its own.
u32 TrackedElementBConstruct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::script::elements::routine::TrackedElementConstruct, object, owner);
  const u32 unset = g.Read<u32>(guest::core::title::kFloatZero);
  g.Write<u32>(object + 304, unset);
  g.Write<u32>(object + 308, unset);
  return object;
}
GUEST_FUNCTION(0x821D3470, TrackedElementBConstruct);
QEL_LEAST_FORM_NOTE(0x821D3470, "asked for by its creator and the constructors built on it; the element record helpers give its steps (their outline of TrackedElementB::TrackedElementB and their description on the BaseClassA subclasses, which gives ClassC3E82354's layout, constructor and copy) but not the address of its class table, so the object keeps the base's; searched by name (TrackedElementB, ClassC3E82354), by +304/+308 and the 320-byte size, by the class's getter 0x82203088, creator 0x82203020, cache word and texts in the registration tables of the script node and op classes, and by its subclasses' tables (Class9313D8A8, ClassE51B89D2, Class4FDAC398, whose own tables are given): no description gives ClassC3E82354's");

// Class9313D8A8 (object, owner): the tracked element base, then its own
// words: an unset element slot at +324 between zero words.
u32 Class9313D8A8Construct(Guest& g, u32 object, u32 owner) {
  g.Call(model::routine::TrackedElementBConstruct, object, owner);
  g.Write<u32>(object, 0x82011310);
  g.Write<u32>(object + 320, 0);
  g.Write<u32>(object + 324, Unset(object));
  for (u32 at = 328; at <= 336; at += 4) g.Write<u32>(object + at, 0);
  return object;
}
GUEST_FUNCTION(0x821D3658, Class9313D8A8Construct);

// Class266 (object, owner): the whole constructor. A RefRecordE at +12 (its
// flag bytes 1, 0, 0), the word +56, an empty ElementRef at +60 and an unset
// element slot at +84.
u32 Class266Construct(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object, 0x82011A80);
  g.Write<u32>(object + 8, 0);
  BuildRefSlotRecord(g, object + 12, object, guest::script::title::kRefSlotVtable, guest::script::title::kElementRefVtable);
  g.Write<u8>(object + 12 + offsetof(RefRecordE, flags) + 2, 0);
  g.Write<u32>(object + 56, 0);
  BuildEmptyElementRef(g, object + 60, object, guest::script::title::kElementRefVtable);
  g.Write<u32>(object + 84, Unset(object));
  return object;
}
GUEST_FUNCTION(0x821D96D8, Class266Construct);

// The copy assignments of Class195 and Class266: flag bits 0 and 1, then
// their members. The record at +12 is the RefRecordE that the constructor
// lays there, so its copy is the record's own (its OwnedRef part, then its
// ElementRef at +32), not an ElementRef copy at +20: +20 is the record's own
// element pointer, which the OwnedRef part copies, and an ElementRef there
// would overlap it.
namespace {

constexpr members::Member RefRecordEAt12() {
  return {.offset = 12, .kind = Kind::kRecord, .width = sizeof(RefRecordE), .record = kRefRecordERecord};
}
GUEST_MEMBER_TABLE(kClass195Table, {.size = 76, .members = {{
    RefRecordEAt12(),
    {.offset = 56, .kind = Kind::kU32},
    {.offset = 60, .kind = Kind::kElementSlot},
    {.offset = 64, .kind = Kind::kU32},
    {.offset = 68, .kind = Kind::kU32},
    {.offset = 72, .kind = Kind::kElementSlot},
}}});
GUEST_MEMBER_TABLE(kClass266Table, {.size = 88, .vtable = 0x82011A80, .members = {{
    RefRecordEAt12(),
    {.offset = 56, .kind = Kind::kU32},
    {.offset = 60, .kind = Kind::kRecord, .width = sizeof(ElementRef),
     .record = {.assign = AddressOf(guest::script::routine::ElementRefAssign)}},
    {.offset = 84, .kind = Kind::kElementSlot},
}}});

}  // namespace

GUEST_MEMBER_ASSIGN(0x821D94C0, kClass195Table, {.flags = true});
GUEST_MEMBER_ASSIGN(0x821D9C40, kClass266Table, {.flags = true});

// The copy of a Class103 descendant: a source that is a Class103 is copied
// by Class103's own assignment; any other source copies nothing.
GUEST_COPY_FROM(0x821D0190, {.cast = 0x821C3C00, .steps = {cls::CopyCall(0x8217C288)}});

}  // namespace corvale::guest::script
