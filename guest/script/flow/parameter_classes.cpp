// The parameter records of the script command handlers (the Class132
// family): constructors, deleting destructors, copy-assignments and member
// visits, their registration, and the virtual methods that resolve a
// parameter's target and forward to it. Also the two registered classes of
// the Class6B1A8F96 family that sit beside them.
#include "guest/core/memory.h"
#include "guest/kit/classes.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/members.h"
#include "guest/script/flow/flow.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

namespace members = ::corvale::guest::members;
using members::Kind;

constexpr u32 kObjectFree = AddressOf(guest::objects::routine::ObjectFree);

u32 TitleWord(const Guest& g, u32 at) { return g.Read<u32>(at); }

// ---------------------------------------------------------------------------
// Constructors (memory, owner) -> memory; each runs the base part's
// constructor with the owner first and then stores its table.

u32 ConstructClass133(Guest& g, u32 memory, u32 owner) {
  g.Call(guest::script::routine::CompositeRecordConstruct, memory, owner);
  g.Write<u32>(memory, 0x82017588);
  g.Write<u32>(memory + 192, TitleWord(g, guest::core::title::kFloatZero));
  g.Write<u32>(memory + 196, TitleWord(g, guest::core::title::kFloatZero));
  return memory;
}

// Starts out borrowing itself at +212: destroying a fresh record deletes
// nothing through it.
u32 ConstructClass134(Guest& g, u32 memory, u32 owner) {
  g.Call(guest::script::routine::ConstructClass133, memory, owner);
  g.Write<u32>(memory, 0x82017E90);
  g.Write<u32>(memory + 208, 0);
  g.Write<u32>(memory + 212, memory | kOwnedTag);
  return memory;
}

u32 ConstructClass513(Guest& g, u32 memory, u32 owner) {
  g.Call(guest::script::routine::CompositeRecordConstruct, memory, owner);
  g.Write<u32>(memory, 0x82017F48);
  g.Write<u32>(memory + 192, 0);
  g.Write<u32>(memory + 196, 0);
  g.Write<u32>(memory + 200, TitleWord(g, guest::script::title::kClass513Default));
  g.Write<u32>(memory + 204, TitleWord(g, guest::script::title::kClass513Default));
  return memory;
}

// +196/+200 is an owned-pointer array whose owner word names the record.
u32 ConstructClass6111CCDB(Guest& g, u32 memory, u32 owner) {
  g.Call(guest::script::routine::CompositeRecordConstruct, memory, owner);
  g.Write<u32>(memory, 0x82017F90);
  g.Write<u32>(memory + 192, 0);
  g.Write<u32>(memory + 196, 0);
  g.Write<u32>(memory + 200, memory);
  return memory;
}

u32 ConstructClass512(Guest& g, u32 memory, u32 owner) {
  g.Call(guest::script::routine::CompositeRecordConstruct, memory, owner);
  g.Write<u32>(memory, 0x82017FD8);
  g.Write<u16>(memory + 192, 0);
  g.Write<u8>(memory + 194, 4);
  g.Write<u32>(memory + 196, 0);
  g.Write<u32>(memory + 200, 0);
  g.Write<u32>(memory + 204, 0);
  g.Write<u16>(memory + 208, 0);
  g.Write<u8>(memory + 210, 0);
  g.Write<u8>(memory + 211, 0);
  g.Write<u32>(memory + 212, 0);
  g.Write<u32>(memory + 216, 0);
  for (u32 at = 220; at <= 232; at += 4) g.Write<u32>(memory + at, TitleWord(g, guest::core::title::kFloatZero));
  return memory;
}

// (this, context): a Class133 record with six default floats and a handle.
u32 ConstructHandleParam(Guest& g, u32 self, u32 context) {
  g.CallAt(AddressOf(guest::script::routine::ConstructClass133), self, context);
  g.Write<u32>(self, 0x820180B8);
  g.Write<u32>(self + 208, 0);
  for (u32 at = 212; at <= 232; at += 4) g.Write<u32>(self + at, TitleWord(g, guest::core::title::kFloatZero));
  g.Write<u32>(self + 236, 0);
  return self;
}

// (this, context): a Class512 record with half the title's tick count
// (rounded toward zero, as C++ division does).
u32 ConstructHalfTickParam(Guest& g, u32 self, u32 context) {
  g.CallAt(AddressOf(guest::script::routine::ConstructClass512), self, context);
  g.Write<u32>(self, 0x820181A8);
  g.Write<u32>(self + 240, 0);
  g.Write<s32>(self + 244, g.Read<s32>(guest::script::title::kTickCount) / 2);
  return self;
}

u32 ConstructTickRateParam(Guest& g, u32 self, u32 context) {
  g.CallAt(AddressOf(guest::script::routine::ConstructClass512), self, context);
  g.Write<u32>(self, 0x82018208);
  g.Write<u32>(self + 244, TitleWord(g, guest::core::title::kTimebaseFrequency));
  g.Write<u32>(self + 248, 32);
  g.Write<u32>(self + 252, TitleWord(g, guest::script::title::kPeriodA));
  g.Write<u32>(self + 256, TitleWord(g, guest::core::title::kPeriodB));
  return self;
}

// ---------------------------------------------------------------------------
// Deleting destructors (record, flags) -> record: the class's own members
// released (routine on record + offset, in order), the base part destroyed,
// the record freed when bit 0 of the flags is set.

struct Release {
  u32 routine = 0;
  u32 offset = 0;
};

template <Release First, Release Second = Release{}>
u32 DestroyRecord(Guest& g, u32 record, u32 flags) {
  g.CallAt(First.routine, record + First.offset);
  if constexpr (Second.routine != 0) g.CallAt(Second.routine, record + Second.offset);
  g.Call(guest::script::routine::ElementWithArrayDestroy, record);
  if (flags & 1) g.CallAt(kObjectFree, record);
  return record;
}

// ---------------------------------------------------------------------------
// Member tables of the assignments and visits (the base part before +192).

GUEST_MEMBER_TABLE(kClass134Table, {.size = 224, .alignment = 16, .vtable = 0x82017E90, .head = kClass132Size,
                                    .members = {{{192, Kind::kF32}, {196, Kind::kF32}, {208, Kind::kU32},
                                                 {212, Kind::kElementSlot}}}});
GUEST_MEMBER_TABLE(kClass513Table, {.size = 208, .alignment = 16, .vtable = 0x82017F48, .head = kClass132Size,
                                    .members = {{{192, Kind::kU32}, {196, Kind::kHandle}, {200, Kind::kF32},
                                                 {204, Kind::kF32}}}});
// The array's owner word (+200) stays with each record: the array copy
// keeps the destination's.
GUEST_MEMBER_TABLE(kClass6111CCDBTable, {.size = 208, .alignment = 16, .vtable = 0x82017F90, .head = kClass132Size,
                                         .members = {{{192, Kind::kHandle}, {196, Kind::kOwnedPtrArray}}}});
GUEST_MEMBER_TABLE(kClass512Table,
                   {.size = 240, .alignment = 16, .vtable = 0x82017FD8, .head = kClass132Size,
                    .members = {{{192, Kind::kU16},
                                 {194, Kind::kU8},
                                 {196, Kind::kHandle},
                                 {200, Kind::kHandle},
                                 {204, Kind::kU32},
                                 {208, Kind::kU16},
                                 {210, Kind::kU8},
                                 {211, Kind::kU8},
                                 {212, Kind::kCountedArray, 4, 0, AddressOf(guest::script::routine::PointerArrayAssign)},
                                 {216, Kind::kCountedArray, 4, 0, AddressOf(guest::script::routine::PointerArrayAssign)},
                                 {220, Kind::kF32},
                                 {224, Kind::kF32},
                                 {228, Kind::kF32},
                                 {232, Kind::kF32}}}});
GUEST_MEMBER_TABLE(kHandleParamTable,
                   {.size = 240, .alignment = 16, .vtable = 0x820180B8, .head = kClass132Size,
                    .members = {{{192, Kind::kF32},
                                 {196, Kind::kF32},
                                 {208, Kind::kU32},
                                 {212, Kind::kF32},
                                 {216, Kind::kF32},
                                 {220, Kind::kF32},
                                 {224, Kind::kF32},
                                 {228, Kind::kF32},
                                 {232, Kind::kF32},
                                 {236, Kind::kHandle}}}});
// The members past the Class512 part, for both derived records.
GUEST_MEMBER_TABLE(kWideParamTable, {.size = 272, .alignment = 16, .vtable = 0x82018208, .head = 240,
                                     .members = {{{240, Kind::kHandle},
                                                  {244, Kind::kU32},
                                                  {248, Kind::kU32},
                                                  {252, Kind::kF32},
                                                  {256, Kind::kF32}}}});

// The handle members of the derived records, visited after their base
// part. Visits take (record, mask, parent, callback, user, extra) and call
// the callback with (record, member, user), as every slot 11 of the family.
GUEST_MEMBER_TABLE(kHandleAt236Table, {.size = 240, .alignment = 16, .head = 236, .members = {{{236, Kind::kHandle}}}});
GUEST_MEMBER_TABLE(kHandleAt240Table, {.size = 272, .alignment = 16, .head = 240, .members = {{{240, Kind::kHandle}}}});

// Class512's visit: the handles at +200 and +196, then every live handle of
// the array at +216 (count in the low 30 bits of the word before the data).
// The word array at +212 holds no objects.
void VisitClass512(Guest& g, u32 record, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  g.Call(guest::script::routine::ElementDefinitionVisitMembers, record, mask, parent, callback, user, extra);
  const members::VisitCall c{mask, callback, user, extra};
  for (const u32 at : {200u, 196u}) {
    if (const u32 target = members::LiveHandleTarget(g, g.Read<u32>(record + at))) {
      members::VisitTarget(g, record, target, c);
    }
  }
  const u32 data = g.Read<u32>(record + 216);
  const u32 count = core::CountedArrayCount(g, data);
  for (u32 i = 0; i < count; ++i) {
    if (const u32 target = members::LiveHandleTarget(g, g.Read<u32>(data + 4 * i))) {
      members::VisitTarget(g, record, target, c);
    }
  }
}

}  // namespace

GUEST_FUNCTION(0x82242A48, ConstructClass133);
GUEST_FUNCTION(0x82242A98, ConstructClass134);
GUEST_FUNCTION(0x82242D68, ConstructClass513);
GUEST_FUNCTION(0x82243048, ConstructClass6111CCDB);
GUEST_FUNCTION(0x82243348, ConstructClass512);
GUEST_FUNCTION(0x82248258, ConstructHandleParam);
GUEST_FUNCTION(0x822485C0, ConstructHalfTickParam);
GUEST_FUNCTION(0x822489A0, ConstructTickRateParam);

GUEST_FUNCTION(0x82242BC8, (DestroyRecord<Release{AddressOf(guest::core::routine::OwnedPtrReset), 212}>));
GUEST_FUNCTION(0x822432A0, (DestroyRecord<Release{AddressOf(guest::core::routine::DeleteOwnedPtrArray), 196}>));
GUEST_FUNCTION(0x82248A08, (DestroyRecord<Release{AddressOf(guest::core::routine::FreeCountedArray), 216},
                                          Release{AddressOf(guest::core::routine::FreeCountedArray), 212}>));

GUEST_MEMBER_ASSIGN(0x82242C20, kClass134Table, {.base = AddressOf(guest::script::routine::CompositeRecordAssign)});
GUEST_MEMBER_ASSIGN(0x82242F10, kClass513Table, {.base = AddressOf(guest::script::routine::CompositeRecordAssign)});
GUEST_MEMBER_ASSIGN(0x822432F8, kClass6111CCDBTable, {.base = AddressOf(guest::script::routine::CompositeRecordAssign)});
GUEST_MEMBER_ASSIGN(0x822437A0, kClass512Table, {.base = AddressOf(guest::script::routine::CompositeRecordAssign)});
GUEST_MEMBER_ASSIGN(0x82248410, kHandleParamTable, {.base = AddressOf(guest::script::routine::CompositeRecordAssign)});
GUEST_MEMBER_ASSIGN(0x82248A68, kWideParamTable, {.base = AddressOf(guest::script::routine::Class512Assign)});

// Visits: the base part's visit, then the members. A zero or stale handle
// is skipped (never visited as object 0).
GUEST_MEMBER_VISIT(0x82242AE8, kClass134Table, {.base = AddressOf(guest::script::routine::ElementDefinitionVisitMembers)});
GUEST_MEMBER_VISIT(0x82242DC0, kClass513Table, {.base = AddressOf(guest::script::routine::ElementDefinitionVisitMembers)});
GUEST_MEMBER_VISIT(0x82243098, kClass6111CCDBTable, {.base = AddressOf(guest::script::routine::ElementDefinitionVisitMembers)});
GUEST_FUNCTION(0x822433D0, VisitClass512);
GUEST_MEMBER_VISIT(0x822482C0, kHandleAt236Table, {.base = AddressOf(guest::script::routine::ElementDefinitionVisitMembers)});
GUEST_MEMBER_VISIT(0x82248618, kHandleAt240Table, {.base = AddressOf(guest::script::routine::VisitClass512)});

// ---------------------------------------------------------------------------
// Registration of the Class6B1A8F96 family members and the parameter classes.

GUEST_TYPE_GETTER(0x822429D0, {.cache = 0x824FE23C, .parent = AddressOf(guest::script::routine::Class6B1A8F96GetType), .id = 0x7F6A2594,
                               .creator = AddressOf(guest::script::routine::Class7F6A2594Create), .name = 0x82017E7C, .sort = 0x82017E68});
GUEST_TYPE_GETTER(0x82242CE8, {.cache = 0x824FA6E8, .parent = AddressOf(guest::script::routine::Class6B1A8F96GetType), .id = 0xD908849F,
                               .creator = AddressOf(guest::script::routine::ClassD908849FCreate), .name = 0x82017EE8, .sort = 0x82017ED4});
GUEST_CREATOR(0x82242968, {.size = 528, .alignment = 16, .constructor = AddressOf(guest::script::routine::Class7F6A2594Construct),
                           .table = {guest::script::title::kClass7F6A2594Vtable, "Class7F6A2594"}});
GUEST_CREATOR(0x82242C80, {.size = 528, .alignment = 16, .constructor = AddressOf(guest::script::routine::ClassD908849FConstruct),
                           .table = {guest::script::title::kClassD908849FVtable, "ClassD908849F"}});
GUEST_TYPE_VIRTUAL(0x82242960, AddressOf(guest::script::routine::Class4FFA0C5BGetType));  // Class4FFA0C5B
GUEST_TYPE_VIRTUAL(0x82242D60, AddressOf(guest::script::routine::ClassD908849FGetType));  // ClassD908849F
GUEST_TYPE_VIRTUAL(0x822485B8, AddressOf(guest::script::routine::Class7F6A2594GetType));  // Class7F6A2594
GUEST_CHECKED_CAST(0x82245B70, AddressOf(guest::script::routine::Class7F6A2594GetType));  // Class7F6A2594
GUEST_CHECKED_CAST(0x82245BC0, AddressOf(guest::script::routine::ClassD908849FGetType));  // ClassD908849F

GUEST_TYPE_GETTER(0x82246408, {.cache = 0x824FE350, .parent = AddressOf(guest::script::routine::Class132GetType), .id = 133,
                               .creator = 0x822463A0, .name = 0x82018068, .sort = 0x8201805C});
GUEST_TYPE_GETTER(0x822464E0, {.cache = 0x824FE38C, .parent = AddressOf(guest::script::routine::Class132GetType), .id = 0x6111CCDB,
                               .creator = 0x82246478, .name = 0x82018088, .sort = 0x82018074});
GUEST_TYPE_GETTER(0x82246658, {.cache = 0x824FE440, .parent = AddressOf(guest::script::routine::Class132GetType), .id = 512,
                               .creator = 0x822465F0, .name = 0x820180A8, .sort = 0x8201809C});
GUEST_TYPE_GETTER(0x82248508, {.cache = 0x824FE36C, .parent = AddressOf(guest::script::routine::Class132GetType), .id = 513,
                               .creator = 0x822484A0, .name = 0x82018108, .sort = 0x820180FC});
GUEST_TYPE_GETTER(0x822488F0, {.cache = 0x824FE280, .parent = AddressOf(guest::script::routine::Class133GetType), .id = 134, .creator = 0x82248888,
                               .name = 0x820181F8, .sort = 0x820181EC});
GUEST_TYPE_GETTER(0x82248EE0, {.cache = 0x824FDA40, .parent = AddressOf(guest::script::routine::Class133GetType), .id = 0x617A8A92, .creator = 0x82248E60,
                               .name = 0x8201825C, .sort = 0x8201824C});
GUEST_DECLARE_TITLE_DATA(0x82017E7C);
GUEST_DECLARE_TITLE_DATA(0x82017E68);
GUEST_DECLARE_TITLE_DATA(0x82017EE8);
GUEST_DECLARE_TITLE_DATA(0x82017ED4);
GUEST_DECLARE_TITLE_DATA(0x82018068);
GUEST_DECLARE_TITLE_DATA(0x8201805C);
GUEST_DECLARE_TITLE_DATA(0x82018088);
GUEST_DECLARE_TITLE_DATA(0x82018074);
GUEST_DECLARE_TITLE_DATA(0x820180A8);
GUEST_DECLARE_TITLE_DATA(0x8201809C);
GUEST_DECLARE_TITLE_DATA(0x82018108);
GUEST_DECLARE_TITLE_DATA(0x820180FC);
GUEST_DECLARE_TITLE_DATA(0x820181F8);
GUEST_DECLARE_TITLE_DATA(0x820181EC);
GUEST_DECLARE_TITLE_DATA(0x8201825C);
GUEST_DECLARE_TITLE_DATA(0x8201824C);

GUEST_CREATOR(0x822463A0, {.size = 208, .alignment = 16, .constructor = AddressOf(guest::script::routine::ConstructClass133)});
GUEST_CREATOR(0x82246478, {.size = 208, .alignment = 16, .constructor = AddressOf(guest::script::routine::ConstructClass6111CCDB)});
GUEST_CREATOR(0x822465F0, {.size = 240, .alignment = 16, .constructor = AddressOf(guest::script::routine::ConstructClass512)});
GUEST_CREATOR(0x822484A0, {.size = 208, .alignment = 16, .constructor = AddressOf(guest::script::routine::ConstructClass513)});
GUEST_CREATOR(0x82248888, {.size = 224, .alignment = 16, .constructor = AddressOf(guest::script::routine::ConstructClass134)});
// Class617A8A92 has no constructor of its own: a Class133 with its own table.
GUEST_STORING_CREATOR(0x82248E60,
                      {.size = 208, .alignment = 16, .constructor = AddressOf(guest::script::routine::ConstructClass133), .vtable = 0x82017F00});

// An empty virtual method.
namespace {
void DoNothing(Guest&) {}
}  // namespace
GUEST_FUNCTION(0x822467D0, DoNothing);

// Typed sets (this, object): the object cast to the class, handed to the
// class's setter, which takes 0 for an object of another class.
namespace {
template <u32 Cast, u32 Setter>
u32 SetTyped(Guest& g, u32 self, u32 object) {
  return g.CallAt<u32>(Setter, self, g.CallAt<u32>(Cast, object));
}
}  // namespace
GUEST_FUNCTION(0x82246558, (SetTyped<AddressOf(guest::script::routine::Class129DynamicCast), AddressOf(guest::script::classes::routine::Class129Assign)>));  // Class129
GUEST_FUNCTION(0x822465A0, (SetTyped<AddressOf(guest::script::routine::Class4FFA0C5BDynamicCast), AddressOf(guest::script::classes::routine::FocusHostAssign)>));
GUEST_FUNCTION(0x82248578, (SetTyped<AddressOf(guest::script::routine::Class7F6A2594DynamicCast), AddressOf(guest::script::classes::routine::Class7F6A2594Assign)>));
GUEST_FUNCTION(0x82248960, (SetTyped<AddressOf(guest::script::routine::ClassD908849FDynamicCast), AddressOf(guest::script::classes::routine::ClassD908849FAssign)>));
GUEST_ARGUMENT_CAST(0x822465E0, AddressOf(guest::script::routine::GameSessionDynamicCast));  // GameSession

// ---------------------------------------------------------------------------
// Forwarding methods of the parameter records.

namespace {

constexpr u32 kParamObjectBlock = 32;
constexpr u32 kParamKeyRef = 68;
constexpr u32 kParamOwnerOffset = 304;
constexpr u32 kOwnerEntryHandle = 92;

// (this, &owner, &entry) -> bool: the parameter's object, its owner record
// (+304) and the owner's entry keyed by the value of the reference at +68.
// The entry's table object is taken at the handle's index; an empty slot
// there finds no entry.
u32 ResolveParamEntry(Guest& g, u32 self, u32 owner_out, u32 entry_out) {
  const u32 type = g.Call(guest::script::routine::Class8CCAB06DGetType);
  const u32 object = g.Call(guest::script::routine::ResolveObjectParam, self + kParamObjectBlock, type, 1u);
  if (object == 0) return 0;
  const u32 owner = g.Read<u32>(object + kParamOwnerOffset);
  g.Write<u32>(owner_out, owner);
  if (owner == 0) return 0;
  GuestFrame frame(g, 8);
  const u32 key = frame.Locals();
  g.Call(guest::script::routine::ElementRefEvaluate, self + kParamKeyRef, key);
  const u32 handle = g.Read<u32>(owner + kOwnerEntryHandle);
  const u32 table_object = g.Read<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF));
  const u32 entry = table_object != 0 ? g.Call(guest::script::routine::HasEntryWithKeyPair, table_object, key) : 0;
  g.Write<u32>(entry_out, entry);
  return entry != 0 ? 1 : 0;
}

constexpr u32 kEntrySlotBind = 20;
constexpr u32 kEntrySlotLookup = 19;

// (this, object) -> slot 20 of the entry with (entry, owner, the object's own handle).
u32 ForwardEntryBind(Guest& g, u32 self, u32 object) {
  GuestFrame frame(g, 8);
  const u32 out = frame.Locals();
  if ((g.Call(guest::script::routine::ResolveParamEntry, self, out, out + 4) & 0xFF) == 0) return 0;
  const u32 handle = object != 0 ? g.Read<u32>(object + offsetof(WorldObject, own_handle)) : 0;
  const u32 entry = g.Read<u32>(out + 4);
  return g.CallVirtual<u32>(entry, kEntrySlotBind, g.Read<u32>(out), handle);
}

// (this, word, type) -> the live object named by the first word of slot 19's
// answer when it is of the type, else 0.
u32 ForwardEntryLookup(Guest& g, u32 self, u32 word, u32 type) {
  GuestFrame frame(g, 8);
  const u32 out = frame.Locals();
  if ((g.Call(guest::script::routine::ResolveParamEntry, self, out, out + 4) & 0xFF) == 0) return 0;
  const u32 entry = g.Read<u32>(out + 4);
  const u32 result = g.CallVirtual<u32>(entry, kEntrySlotLookup, g.Read<u32>(out), word);
  if (result == 0) return 0;
  const u32 object = LiveObject(g, g.Read<u32>(result));
  if (object == 0) return 0;
  return (g.Call(guest::core::routine::IsKindOf, object, type) & 0xFF) != 0 ? object : 0;
}

// (this, a, b) -> slot `Slot` of the parameter's target with (target, key,
// a[, b]); on failure the row's default.
enum class Failure { kZero, kTwoZeroWords, kZeroU16WhenPositive };

template <u32 Slot, bool TwoArguments, Failure OnFailure>
u32 ForwardToTarget(Guest& g, u32 self, u32 a, u32 b) {
  GuestFrame frame(g, 8);
  const u32 out = frame.Locals();
  // The resolution answers 1 for an object with a variable store even when
  // the key names no entry (entry 0): only a found entry is called.
  if ((g.Call(guest::script::routine::ResolveObjectVariable, self, out, out + 4) & 0xFF) != 0 &&
      g.Read<u32>(out + 4) != 0) {
    const u32 object = g.Read<u32>(out + 4);
    const u32 key = g.Read<u32>(out);
    if constexpr (TwoArguments) {
      return g.CallVirtual<u32>(object, Slot, key, a, b);
    } else {
      return g.CallVirtual<u32>(object, Slot, key, a);
    }
  }
  if constexpr (OnFailure == Failure::kTwoZeroWords) {
    g.Write<u32>(a, 0);
    g.Write<u32>(a + 4, 0);
  } else if constexpr (OnFailure == Failure::kZeroU16WhenPositive) {
    if (static_cast<s32>(b) > 0) g.Write<u16>(a, 0);
  }
  return 0;
}

}  // namespace

GUEST_FUNCTION(0x82248AD0, ResolveParamEntry);
GUEST_FUNCTION(0x82248C50, ForwardEntryBind);
GUEST_FUNCTION(0x82248B88, ForwardEntryLookup);
GUEST_FUNCTION(0x82248D48, (ForwardToTarget<21, false, Failure::kTwoZeroWords>));
GUEST_FUNCTION(0x82248DB0, (ForwardToTarget<24, false, Failure::kZero>));
GUEST_FUNCTION(0x82248E08, (ForwardToTarget<23, false, Failure::kZero>));
GUEST_FUNCTION(0x82248CC8, (ForwardToTarget<22, true, Failure::kZeroU16WhenPositive>));

}  // namespace corvale::guest::script::flow
