// Class44: float settings, flags, a handle and a handle array, three owned
// object arrays, an owned object, records of 40 bytes and a u16 array. Its
// constructor, copy, deleting destructor, sized Load and versioned Load
// (versions 20 to 29).
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/definition_classes.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/routines.h"

namespace corvale::guest::effects {

namespace {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;
using definitions::Default;
using members::Kind;

inline constexpr u32 kVtable = guest::input::title::kClass44Vtable;
inline constexpr u32 kOwnedArrays[] = {128, 136, 144};
inline constexpr u32 kOwned = 152;
inline constexpr u32 kVersion = 29;

constexpr Default kDefaults[] = {
    {88, 4, guest::render::title::kDefaultFarDepth, true}, {92, 4, 0}, {96, 4, 0},
    {100, 4, guest::render::title::kDefaultFarDepth, true}, {104, 4, guest::core::title::kFloatZero, true},
    {108, 4, guest::core::title::kSmoothStepC3, true}, {112, 4, 0},
    {116, 1, 0}, {117, 1, 0}, {118, 1, 0}, {119, 1, 0}, {120, 1, 1},
    {124, 4, guest::core::title::kFloatMinusOne, true},
    {128, 4, 0}, {136, 4, 0}, {144, 4, 0}, {kOwned, 4, 0}, {156, 4, 0}, {160, 4, 0},
    {164, 4, guest::core::title::kFloatOne, true},
};

constexpr u32 kFree = AddressOf(guest::core::routine::FreeCountedArray);

// The copy's members. The owned object at +152 is not among them: a copy
// that shared it would leave two owners that both delete it, so the
// destination keeps its own.
GUEST_MEMBER_TABLE(kClass44Table, {.size = 168, .vtable = kVtable, .head = 88, .members = {{
    {88, Kind::kF32},
    {92, Kind::kU32},
    {96, Kind::kCountedArray, 4, 0, AddressOf(guest::script::routine::PointerArrayAssign), kFree},
    {100, Kind::kF32},
    {104, Kind::kF32},
    {108, Kind::kF32},
    {112, Kind::kU32},
    {116, Kind::kU8},
    {117, Kind::kU8},
    {118, Kind::kU8},
    {119, Kind::kU8},
    {120, Kind::kU8},
    {124, Kind::kF32},
    {128, Kind::kOwnedPtrArray},
    {136, Kind::kOwnedPtrArray},
    {144, Kind::kOwnedPtrArray},
    {156, Kind::kCountedArray, 40, 0, AddressOf(guest::input::routine::RawArray40Assign), kFree},
    {160, Kind::kCountedArray, 2, 0, AddressOf(guest::input::routine::U16ArrayAssign), kFree},
    {164, Kind::kF32},
}}});

// The owned object: made from its record in the chunk, in the load's heap,
// owned by the object; the slot starts with the object it holds.
void CreateOwnedObject(Guest& g, u32 object, u32, u32 context, u32 reader, u32) {
  g.Call(guest::core::routine::CreateAndLoadObject, reader, context, object, object + kOwned);
}

// Versions before 22 read the flag at +117 and then clear it and +116.
void ClearOldFlags(Guest& g, u32 object, u32, u32, u32, u32) {
  g.Write<u8>(object + 116, 0);
  g.Write<u8>(object + 117, 0);
}

constexpr u32 kOwnedArrayLoad = AddressOf(guest::core::routine::LoadOwnedPtrArray);

constexpr LoadField kClass44Fields[] = {
    {.offset = 92, .kind = FieldKind::kObjectRef},
    {.offset = 96, .kind = FieldKind::kMemberReader, .routine = AddressOf(guest::render::routine::ReadRawArrayA)},
    {.offset = 116, .kind = FieldKind::kBool},
    {.offset = 100, .last = 26},
    {.offset = 112},
    {.offset = 128, .kind = FieldKind::kMemberReader, .routine = kOwnedArrayLoad},
    {.offset = 156, .kind = FieldKind::kMemberReader, .routine = AddressOf(guest::render::routine::LoadRecord40Array)},
    {.kind = FieldKind::kDiscardBytes, .last = 21, .bytes = 1},
    {.offset = 104},
    {.offset = 144, .kind = FieldKind::kMemberReader, .routine = kOwnedArrayLoad},
    {.offset = 108, .last = 26},
    {.offset = kOwned, .kind = FieldKind::kStep, .step = CreateOwnedObject},
    {.offset = 118, .kind = FieldKind::kBool},
    {.offset = 117, .kind = FieldKind::kBool, .first = 21},
    {.kind = FieldKind::kStep, .last = 21, .step = ClearOldFlags},
    {.offset = 119, .kind = FieldKind::kBool, .first = 23},
    {.offset = 120, .kind = FieldKind::kBool, .first = 24},
    {.offset = 124, .first = 25},
    {.offset = 164, .first = 26},
    {.offset = 164, .kind = FieldKind::kTitleWord, .last = 27, .routine = guest::core::title::kFloatOne},
    {.offset = 136, .kind = FieldKind::kMemberReader, .first = 29, .routine = kOwnedArrayLoad},
};
constexpr LoadTableRow kClass44Level{.version = kVersion,
                                     .first = 20,
                                     .last = 29,
                                     .base_load = AddressOf(guest::render::routine::LoadVersion2WithScalar),
                                     .fields = kClass44Fields,
                                     .after_load = classes::BindAfterLoad<0>};

}  // namespace

// Class44::Class44 (memory) -> the object: the managed-object base, the
// defaults, and the three owned arrays owned by the object.
u32 Class44Construct(Guest& g, u32 object) {
  definitions::ConstructManaged<kVtable, kDefaults>(g, object);
  for (const u32 at : kOwnedArrays) g.Write<u32>(object + at + 4, object);
  return object;
}
GUEST_FUNCTION(0x82126FC8, Class44Construct);

GUEST_MEMBER_ASSIGN(0x82127090, kClass44Table, {.base = AddressOf(guest::core::routine::ManagedObjectCopyFrom)});
GUEST_DELETING_DESTRUCTOR(0x82127188, {.destructor = AddressOf(guest::input::routine::Class44Destroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});
GUEST_VERSIONED_LOAD(0x8213C718, kClass44Level);

// Class44::LoadSized (object, handle): one sized block of the newest
// version around the base level's sized form and the members in the order
// of the version-29 chunk: handles to their targets, owned arrays and the
// owned object to their own sized forms, everything else to the trace hook.
// Reads nothing.
void Class44LoadSized(Guest& g, u32 object, u32 handle) {
  GuestFrame frame(g, classes::kChunkReaderSize);
  const u32 reader = frame.Locals();
  const auto trace = [&](u32 at) { g.Call(guest::script::routine::EmptyHook, object + at, reader); };
  const auto owned_array = [&](u32 at) { g.Call(guest::core::routine::LoadPolymorphicArray, object + at, reader); };
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, handle, kVersion);
  g.Call(guest::render::routine::LoadSizedWithScalar, object, handle);
  g.Call(guest::core::routine::SerializeHandleTarget, object + 92, reader);
  g.Call(guest::render::routine::SerializeHandleArray, object + 96, reader);
  trace(116), trace(112);
  owned_array(128);
  trace(156);  // the 40-byte records: element by element to the trace hook, which does nothing
  trace(104);
  owned_array(144);
  g.Call(guest::core::routine::LoadPolymorphicObject, reader, g.Read<u32>(object + kOwned));
  for (const u32 at : {118u, 117u, 119u, 120u, 124u, 164u}) trace(at);
  owned_array(136);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x8212E238, Class44LoadSized);

}  // namespace corvale::guest::effects
