// Copy, type and accessor virtuals of the module's shape, value, link and
// parameter classes; the two link classes registered here; a few deleting
// destructors and destructor bodies. Every copy goes through the kit's
// copy row: a source that the class's checked cast refuses copies nothing.
#include <cmath>

#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/classes.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/references.h"
#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::records {
namespace {

using classes::CopyByte;
using classes::CopyCall;
using classes::CopyStep;
using classes::CopyVector;
using classes::CopyWord;
using classes::RegisterById;

constexpr u32 kManagedObjectCopyFrom = AddressOf(guest::core::routine::ManagedObjectCopyFrom);
constexpr u32 kManagedObjectDestroy = AddressOf(guest::core::routine::ManagedObjectDestroy);
constexpr u32 kFreeCountedArray = AddressOf(guest::core::routine::FreeCountedArray);
constexpr u32 kObjectFree = AddressOf(guest::objects::routine::ObjectFree);

// ---------------------------------------------------------------------------
// Shape and value classes.

// The shape classes whose getters sit at no known address register by id
// under the shape base (the registration answers the record already made
// under that id); their creators are not known here.
template <u32 Id>
u32 ShapeClassType(Guest& g) {
  return RegisterById(g, AddressOf(guest::objects::routine::Class551GetType), Id, 0);
}

}  // namespace

GUEST_COPY_FROM(0x82112540, {.cast = 0x8210AC68,  // Class443 (no base part)
                             .steps = {CopyWord(8), CopyByte(12), CopyVector(16), CopyWord(32), CopyWord(36),
                                       CopyWord(40)}});
GUEST_TYPE_VIRTUAL(0x821125A8, AddressOf(guest::input::routine::Class443GetType));
GUEST_COPY_FROM(0x821125B0, {.cast = 0x8210ACB8, .steps = {CopyCall(AddressOf(guest::objects::routine::MixedTripleRecordCopyFrom))}});  // Class442
GUEST_TYPE_VIRTUAL(0x821125F0, AddressOf(guest::input::routine::Class442GetType));
GUEST_COPY_FROM(0x82113DF0, {.cast = 0x8210B200,  // Class553
                             .steps = {CopyCall(AddressOf(guest::objects::routine::Class551CopyFrom)), CopyVector(208)}});
GUEST_COPY_FROM(0x82113F58, {.cast = 0x8210B250,  // Class554
                             .steps = {CopyCall(AddressOf(guest::objects::routine::Class551CopyFrom)), CopyWord(208), CopyWord(212)}});
GUEST_COPY_FROM(0x821141D8, {.cast = 0x8210B2A0, .steps = {CopyCall(AddressOf(guest::world::routine::CompoundShapeCopyFrom))}});  // Class557
GUEST_COPY_FROM(0x82114220, {.cast = 0x8210B2F0, .steps = {CopyCall(AddressOf(guest::input::routine::Class475Assign))}});  // Class475
GUEST_COPY_FROM(0x82114D30, {.cast = 0x8210B340, .steps = {CopyCall(AddressOf(guest::input::routine::Class555Assign))}});  // Class555
GUEST_FUNCTION(0x82113E48, ShapeClassType<553>);
GUEST_FUNCTION(0x82113FB0, ShapeClassType<554>);
GUEST_FUNCTION(0x82114218, ShapeClassType<557>);
GUEST_FUNCTION(0x82114260, ShapeClassType<475>);
GUEST_FUNCTION(0x82114D70, ShapeClassType<555>);

namespace {

// (object): Class126 registered first, then the word at +20 / +24.
template <u32 Offset>
u32 Class126RefWord(Guest& g, u32 object) {
  g.Call(guest::render::routine::Class126GetType);
  return g.Read<u32>(object + Offset);
}

void EmptyVirtual(Guest&) {}

}  // namespace

GUEST_FUNCTION(0x82114588, Class126RefWord<20>);
GUEST_FUNCTION(0x821145B0, Class126RefWord<24>);
GUEST_FUNCTION(0x82112794, EmptyVirtual);

// ---------------------------------------------------------------------------
// Link classes: Class569 and ClassA16918A3, built in their creators as a
// node linked to itself with a count of 1.

namespace {

// Allocates `size` bytes (alignment 4) in the heap's arena and fills the link
// part; 0 when the arena gives nothing.
u32 CreateLinkObject(Guest& g, u32 heap, u32 owner, u32 size, u32 vtable) {
  const u32 arena = g.Read<u32>(heap + classes::kHeapArenaOffset);
  const u32 object = g.CallVirtual<u32>(arena, classes::kArenaAllocSlot, size, 4u, 0u, 0u);
  if (object == 0) return 0;
  g.Write<u32>(object, vtable);
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(object + 8, 0);
  g.Write<u32>(object + 12, object);
  g.Write<u32>(object + 16, 1);
  g.Write<u32>(object + 20, 0);
  g.Write<u32>(object + 24, 0);
  return object;
}

u32 Class569Create(Guest& g, u32 heap, u32 owner) { return CreateLinkObject(g, heap, owner, 28, guest::input::title::kClass569Vtable); }

u32 ClassA16918A3Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = CreateLinkObject(g, heap, owner, 32, guest::input::title::kClassA16918A3Vtable);
  if (object != 0) g.Write<u32>(object + 28, g.Read<u32>(guest::core::title::kFloatOne));
  return object;
}

}  // namespace

GUEST_FUNCTION(0x82115A68, Class569Create);
GUEST_FUNCTION(0x821162E0, ClassA16918A3Create);
GUEST_TYPE_GETTER(0x82115AF0, {.cache = 0x8244DFB4, .parent = AddressOf(guest::objects::routine::Class559GetType), .id = 569, .flags = 2,
                               .creator = 0x82115A68, .name = 0x82005E38, .sort = 0x82005E1C});
GUEST_DECLARE_GETTER(0x820F94E0);  // Class561
GUEST_TYPE_GETTER(0x82116378, {.cache = 0x8244EA3C, .parent = 0x820F94E0, .id = 0xA16918A3,
                               .creator = 0x821162E0, .name = 0x82005F20, .sort = 0x82005EFC});

GUEST_COPY_FROM(0x82115998, {.cast = 0x8210B390,  // Class570: the four flag bytes move as one word
                             .steps = {CopyWord(8), CopyWord(12), CopyWord(16), CopyWord(20), CopyWord(24),
                                       CopyWord(28)}});
GUEST_COPY_FROM(0x82115A18, {.cast = 0x8210B3E0,  // Class613: the 40-byte block at +8
                             .steps = {CopyVector(8), CopyVector(24), CopyWord(40), CopyWord(44)}});
GUEST_COPY_FROM(0x821160A8, {.cast = 0x8210B430, .steps = {CopyCall(AddressOf(guest::world::routine::Class559CopyMembers)), CopyWord(28)}});  // Class561
GUEST_COPY_FROM(0x82116278, {.cast = AddressOf(guest::render::routine::ClassAE393073DynamicCast),
                             .steps = {CopyVector(8), CopyVector(24), CopyWord(40), CopyWord(44), CopyWord(48),
                                       CopyWord(52)}});
GUEST_DECLARE_GETTER(0x820F88F0);  // Class570
GUEST_DECLARE_GETTER(0x820F89E0);  // Class613
GUEST_DECLARE_GETTER(0x820F9778);  // ClassAE393073
GUEST_TYPE_VIRTUAL(0x82115A10, 0x820F88F0);
GUEST_TYPE_VIRTUAL(0x82115A60, 0x820F89E0);
GUEST_TYPE_VIRTUAL(0x821160F8, 0x820F94E0);
GUEST_TYPE_VIRTUAL(0x821162D8, 0x820F9778);

namespace {

template <u32 Offset>
u32 GetWord(Guest& g, u32 object) {
  return g.Read<u32>(object + Offset);
}

template <u32 Offset>
float GetFloat(Guest& g, u32 object) {
  return g.Read<float>(object + Offset);
}

// Not above the title's zero (NaN included) stores the zero; not below the
// high bound stores the bound.
void SetFloat28Clamped(Guest& g, u32 object, float value) {
  const float lo = g.Read<float>(guest::core::title::kFloatZero);
  const float hi = g.Read<float>(guest::core::title::kLogScale);
  float stored = value;
  if (!(value > lo)) {
    stored = lo;
  } else if (!(value < hi)) {
    stored = hi;
  }
  g.Write<float>(object + 28, stored);
}

// The u32 array held by the object at +48: its data address, 0 when none.
u32 ListData(Guest& g, u32 object) { return g.Read<u32>(g.Read<u32>(object + 48)); }

// The whole word before the data (0 without data).
u32 GetListCount(Guest& g, u32 object) {
  const u32 data = ListData(g, object);
  return data != 0 ? g.Read<u32>(data - 4) : 0;
}

// Element i, or 0 when i lies outside the array's count.
u32 GetListItem(Guest& g, u32 object, u32 index) {
  const u32 data = ListData(g, object);
  if (index >= core::CountedArrayCount(g, data)) return 0;
  return g.Read<u32>(data + 4 * index);
}

}  // namespace

GUEST_FUNCTION(0x82116978, GetWord<40>);
GUEST_FUNCTION(0x82116A30, GetWord<24>);
GUEST_FUNCTION(0x82116A38, GetFloat<28>);
GUEST_FUNCTION(0x82116A40, GetFloat<20>);
GUEST_FUNCTION(0x82116A90, SetFloat28Clamped);
GUEST_FUNCTION(0x82116A48, GetListCount);
GUEST_FUNCTION(0x82116A68, GetListItem);

// ---------------------------------------------------------------------------
// Small record and parameter classes.

GUEST_COPY_FROM(0x821186A8, {.cast = 0x8210B4D0, .steps = {CopyCall(0x820D3158)}});  // Class76090933
GUEST_TYPE_VIRTUAL(0x821186E8, AddressOf(guest::world::routine::Class76090933GetType));
GUEST_COPY_FROM(0x821186F0, {.cast = 0x8210B520, .steps = {CopyCall(AddressOf(guest::platform::routine::Class642CopyFrom))}});  // Class642
GUEST_TYPE_VIRTUAL(0x82118730, AddressOf(guest::world::routine::Class642GetType));
GUEST_COPY_FROM(0x82118738, {.cast = 0x8210B570, .steps = {CopyCall(AddressOf(guest::objects::routine::SmallRecordACopyFrom)), CopyByte(112)}});  // Class12
GUEST_TYPE_VIRTUAL(0x82118788, AddressOf(guest::world::routine::Class12GetType));
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::world::routine::Class4240F7C5GetType));  // Class4240F7C5 (written by hand)
GUEST_COPY_FROM(0x82118790, {.cast = 0x8210B5C0, .steps = {CopyCall(0x820D33A8)}});  // Class4240F7C5
GUEST_TYPE_VIRTUAL(0x821187D0, AddressOf(guest::world::routine::Class4240F7C5GetType));
GUEST_COPY_FROM(0x82118AD0, {.cast = 0x8210B610, .steps = {CopyCall(0x820D81D0)}});  // Class636
GUEST_TYPE_VIRTUAL(0x82118B10, AddressOf(guest::world::routine::Class636GetType));
GUEST_COPY_FROM(0x8211A140, {.cast = 0x8210B660, .steps = {CopyCall(0x820D65D8)}});  // Class467
GUEST_TYPE_VIRTUAL(0x8211A180, AddressOf(guest::world::routine::Class467GetType));

GUEST_DECLARE_NEIGHBOUR(0x820FB378);  // Class406's destructor body
GUEST_DELETING_DESTRUCTOR(0x82117F28, {.destructor = 0x820FB378, .free = kObjectFree});  // Class406
GUEST_TYPE_WORD(0x82117E50, 0x8210FD10, classes::kTypeWordA);
GUEST_TYPE_WORD(0x82117E78, 0x8210FD10, classes::kTypeWordB);

GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::world::routine::Class53GetType));  // Class53 (not translated: registers nothing)
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::world::routine::Class73CEB6A4GetType));  // Class73CEB6A4
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::world::routine::Class49GetType));  // Class49
GUEST_COPY_FROM(0x8211A280, {.cast = 0x8210B6B0, .steps = {CopyCall(0x820D6CD0)}});  // Class53
GUEST_TYPE_VIRTUAL(0x8211A2C0, AddressOf(guest::world::routine::Class53GetType));
GUEST_COPY_FROM(0x8211A478, {.cast = 0x8210B700, .steps = {CopyCall(AddressOf(guest::platform::routine::Class640CopyFrom))}});  // Class640
GUEST_TYPE_VIRTUAL(0x8211A4B8, AddressOf(guest::world::routine::Class640GetType));
GUEST_COPY_FROM(0x8211ACC8, {.cast = 0x8210B750, .steps = {CopyCall(0x820DBEC8)}});  // Class631
GUEST_TYPE_VIRTUAL(0x8211AD08, AddressOf(guest::world::routine::Class631GetType));
GUEST_COPY_FROM(0x8211AD10, {.cast = 0x8210B7A0, .steps = {CopyCall(0x820DC5D8)}});  // Class73CEB6A4
GUEST_TYPE_VIRTUAL(0x8211AD50, AddressOf(guest::world::routine::Class73CEB6A4GetType));
GUEST_COPY_FROM(0x8211B830, {.cast = 0x8210B7F0, .steps = {CopyCall(0x820DB6E0)}});  // Class49
GUEST_TYPE_VIRTUAL(0x8211B870, AddressOf(guest::world::routine::Class49GetType));
GUEST_DELETING_DESTRUCTOR(0x8211AD58, {.destructor = 0x820FFBC8, .free = kObjectFree});  // Class636

namespace {

// Class757's destructor body: children visited, the owned pool object
// deleted inside the holding heap's arena bracket, then the pointer array
// and the counted array released and the managed base destroyed.
void Class757Destroy(Guest& g, u32 object) {
  g.Write<u32>(object, guest::input::title::kClass757Vtable);
  g.Call(guest::core::routine::DeleteChildObjects, object);
  GuestFrame frame(g, 16);
  const u32 guard = frame.Locals();
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, object);
  g.Call(guest::core::routine::ScopeSuspendGuardConstruct, guard, heap);
  const u32 pool = g.Read<u32>(object + 108);
  if (pool != 0) {
    g.CallVirtual(pool, 0, 1u);
    g.Write<u32>(object + 108, 0);
  }
  g.Call(guest::core::routine::ScopeSuspendGuardDestroy, guard);
  g.Call(guest::core::routine::DeleteOwnedPtrArray, object + 100);
  g.CallAt(kFreeCountedArray, object + 96);
  g.CallAt(kManagedObjectDestroy, object);
}

void Class744Destroy(Guest& g, u32 object) {
  g.Write<u32>(object, guest::input::title::kClass744Vtable);
  g.CallAt(kFreeCountedArray, object + 120);
  g.Write<u32>(object, guest::core::title::kRootClassAVtable);
  g.CallAt(kManagedObjectDestroy, object);
}

// (object, source already cast): the managed part, then every own member in
// offset order; the float array becomes the object's own copy.
constexpr CopyStep kClass744Members[] = {
    CopyCall(kManagedObjectCopyFrom),
    CopyWord(88), CopyWord(92), CopyWord(96), CopyWord(100), CopyByte(104), CopyWord(108), CopyWord(112),
    CopyWord(116), CopyCall(AddressOf(guest::input::routine::FloatArrayAssign), 120), CopyWord(124), CopyWord(128),
};
void Class744CopyMembers(Guest& g, u32 object, u32 source) {
  classes::RunCopySteps(g, kClass744Members, object, source);
}

}  // namespace

GUEST_FUNCTION(0x8211ADA8, Class757Destroy);
GUEST_FUNCTION(0x8211C6B8, Class744Destroy);
GUEST_DELETING_DESTRUCTOR(0x8211C7A0, {.destructor = 0x8211C6B8, .free = kObjectFree});  // Class744
GUEST_FUNCTION(0x8211C708, Class744CopyMembers);

GUEST_DECLARE_GETTER(0x821045B8);  // Class644 (not translated: registers nothing)
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::world::routine::Class313GetType));  // Class313
GUEST_COPY_FROM(0x8211C898, {.cast = 0x8210B840, .steps = {CopyCall(AddressOf(guest::objects::routine::SmallRecordACopyFrom)), CopyByte(112)}});  // Class644
GUEST_COPY_FROM(0x8211CBA8, {.cast = 0x8210B890, .steps = {CopyCall(AddressOf(guest::objects::routine::SmallRecordACopyFrom)), CopyWord(108)}});  // Class313
GUEST_COPY_FROM(0x8211CC00, {.cast = AddressOf(guest::input::routine::Class85D09245DynamicCast),  // Class85D09245
                             .steps = {CopyCall(AddressOf(guest::objects::routine::SmallRecordACopyFrom)), CopyWord(108), CopyWord(112)}});
GUEST_COPY_FROM(0x82121260, {.cast = 0x8210B8E0, .steps = {CopyCall(AddressOf(guest::platform::routine::Class643CopyFrom))}});  // Class643
GUEST_TYPE_VIRTUAL(0x8211C8E8, 0x821045B8);
GUEST_TYPE_VIRTUAL(0x8211CBF8, AddressOf(guest::world::routine::Class313GetType));
GUEST_TYPE_VIRTUAL(0x8211CC58, AddressOf(guest::world::routine::Class85D09245GetType));
GUEST_TYPE_VIRTUAL(0x821212A0, 0x82106108);
GUEST_DELETING_DESTRUCTOR(0x821211C0, {.destructor = 0x821059F0, .free = kObjectFree});  // Class640
GUEST_DELETING_DESTRUCTOR(0x82121210, {.destructor = 0x82105D30, .free = kObjectFree});  // Class642

// The checked casts of the classes above: the object when it is of the
// class, else 0.
GUEST_CHECKED_CAST(0x8210AC68, AddressOf(guest::input::routine::Class443GetType));  // Class443
GUEST_CHECKED_CAST(0x8210ACB8, AddressOf(guest::input::routine::Class442GetType));  // Class442
GUEST_CHECKED_CAST(0x8210B4D0, AddressOf(guest::world::routine::Class76090933GetType));  // Class76090933
GUEST_CHECKED_CAST(0x8210B570, AddressOf(guest::world::routine::Class12GetType));  // Class12
GUEST_CHECKED_CAST(0x8210B5C0, AddressOf(guest::world::routine::Class4240F7C5GetType));  // Class4240F7C5
GUEST_CHECKED_CAST(0x8210B610, AddressOf(guest::world::routine::Class636GetType));  // Class636
GUEST_CHECKED_CAST(0x8210B6B0, AddressOf(guest::world::routine::Class53GetType));  // Class53
GUEST_CHECKED_CAST(0x8210B700, AddressOf(guest::world::routine::Class640GetType));  // Class640
GUEST_CHECKED_CAST(0x8210B750, AddressOf(guest::world::routine::Class631GetType));  // Class631
GUEST_CHECKED_CAST(0x8210B7A0, AddressOf(guest::world::routine::Class73CEB6A4GetType));  // Class73CEB6A4
GUEST_CHECKED_CAST(0x8210B7F0, AddressOf(guest::world::routine::Class49GetType));  // Class49
GUEST_CHECKED_CAST(0x8210B840, 0x821045B8);  // Class644
GUEST_CHECKED_CAST(0x8210B890, AddressOf(guest::world::routine::Class313GetType));  // Class313

namespace {

template <u32 Id>
u32 ShapeClassCast(Guest& g, u32 object) {
  if (object == 0) return 0;
  const u32 type = ShapeClassType<Id>(g);
  return (g.Call(guest::core::routine::IsKindOf, object, type) & 0xFF) != 0 ? object : 0;
}

}  // namespace

GUEST_FUNCTION(0x8210B200, ShapeClassCast<553>);
GUEST_FUNCTION(0x8210B250, ShapeClassCast<554>);
GUEST_FUNCTION(0x8210B2A0, ShapeClassCast<557>);
GUEST_FUNCTION(0x8210B2F0, ShapeClassCast<475>);
GUEST_FUNCTION(0x8210B340, ShapeClassCast<555>);

}  // namespace corvale::guest::input::records
