// The reference group (Class64): a word, a counted array of object handles,
// three floats and arrays of 14- and 24-byte records. Its constructor, copy
// (with the two record-array assignments), deleting destructor, versioned
// Load (versions 5 to 9) and member visit.
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/definition_classes.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/input/arrays.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {

namespace {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;
using definitions::Default;
using input::arrays::AssignShape;
using members::Kind;

inline constexpr u32 kReferences = 92, kRecords14 = 108, kRecords24 = 112;
constexpr u32 kFree = AddressOf(guest::core::routine::FreeCountedArray);

constexpr AssignShape kArray14{14, 14, AddressOf(guest::world::routine::AllocateArray14), kFree};
constexpr AssignShape kArray24{24, 24, AddressOf(guest::core::routine::AllocateArray24), kFree};

constexpr Default kDefaults[] = {
    {88, 4, 0}, {kReferences, 4, 0},
    {96, 4, guest::core::title::kPeriodB, true}, {100, 4, guest::core::title::kPeriodB, true},
    {104, 4, guest::core::title::kFloatZero, true}, {kRecords14, 4, 0}, {kRecords24, 4, 0},
};

GUEST_MEMBER_TABLE(kClass64Table, {.size = 116, .vtable = guest::effects::title::kClass64Vtable, .head = 88, .members = {{
    {88, Kind::kU32},
    {kReferences, Kind::kCountedArray, 4, 0, AddressOf(guest::script::routine::PointerArrayAssign), kFree},
    {96, Kind::kF32},
    {100, Kind::kF32},
    {104, Kind::kF32},
    {kRecords14, Kind::kCountedArray, 14, 0, AddressOf(guest::effects::routine::Array14Assign), kFree},
    {kRecords24, Kind::kCountedArray, 24, 0, AddressOf(guest::effects::routine::Array24Assign), kFree},
}}});

// Versions before 8 hold one reference and no count: the array is made to
// hold exactly one element (the old first element kept, 0 when there was
// none) and the reference is read into it. When no one-element array can be
// had the reference is still read, into a frame word, and dropped, so the
// stream stays in step with the chunk.
void ReadSingleReference(Guest& g, u32 object, u32, u32, u32 reader, u32) {
  const u32 slot = object + kReferences;
  u32 data = g.Read<u32>(slot);
  if (CountedArrayCount(g, data) != 1) {
    const u32 fresh = g.Call(guest::script::routine::NewPointerArray, slot, 1);
    if (fresh == 0) {
      GuestFrame frame(g, 8);
      g.Call(guest::core::routine::ReadObjectInOwnerHeap, frame.Locals(), reader);
      return;
    }
    g.Write<u32>(fresh, CountedArrayCount(g, data) != 0 ? g.Read<u32>(data) : 0u);
    g.Call(guest::core::routine::FreeCountedArray, slot);
    g.Write<u32>(slot, fresh);
    data = fresh;
  }
  g.Call(guest::core::routine::ReadObjectInOwnerHeap, data, reader);
}

constexpr LoadField kClass64Fields[] = {
    {.kind = FieldKind::kStep, .first = 5, .last = 7, .step = ReadSingleReference},
    {.offset = kReferences, .kind = FieldKind::kMemberReader, .first = 8, .routine = AddressOf(guest::render::routine::ReadRawArrayA)},
    {.kind = FieldKind::kDiscardWord, .first = 0, .last = 8},
    {.offset = 96},
    {.offset = 100},
    {.offset = 88},
    {.offset = 104},
    {.offset = kRecords14, .kind = FieldKind::kMemberReader, .first = 8, .routine = AddressOf(guest::render::routine::LoadRecord14Array)},
};
constexpr LoadTableRow kClass64Level{.version = 9,
                                     .first = 5,
                                     .last = 9,
                                     .base_load = AddressOf(guest::core::routine::LoadNameAndFlags),
                                     .fields = kClass64Fields,
                                     .after_load = classes::BindAfterLoad<0>};

}  // namespace

// Equal counts copy the records in place; otherwise the destination is
// freed and a new array of the source's count made in its heap.
u32 Array14Assign(Guest& g, u32 destination, u32 source) {
  return input::arrays::AssignCountedArray(g, destination, source, kArray14);
}
GUEST_FUNCTION(0x82127FE8, Array14Assign);
u32 Array24Assign(Guest& g, u32 destination, u32 source) {
  return input::arrays::AssignCountedArray(g, destination, source, kArray24);
}
GUEST_FUNCTION(0x82128118, Array24Assign);

GUEST_FUNCTION(0x82127DE0, (definitions::ConstructManaged<guest::effects::title::kClass64Vtable, kDefaults>));
GUEST_MEMBER_ASSIGN(0x821282B0, kClass64Table, {.base = AddressOf(guest::core::routine::ManagedObjectCopyFrom)});
GUEST_FUNCTION(0x82128330, (definitions::DeleteManaged<kRecords24, kRecords14, kReferences>));
GUEST_VERSIONED_LOAD(0x82128398, kClass64Level);

// (object, mask, parent, callback, user, extra): the object, then every
// live reference.
void Class64VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  definitions::VisitHandleLists(g, object, mask, parent, callback, user, extra, {kReferences});
}
GUEST_FUNCTION(0x82127E50, Class64VisitMembers);

}  // namespace corvale::guest::effects
