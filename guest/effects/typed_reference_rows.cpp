// Class540 and the 16-byte typed references of its family (Class541, Class547,
// Class433): getters, creators, the reference constructor, checked casts, type
// thunks and copies; the reference-value copies of Class759, Class778 and
// Class787; Class540's type-word virtuals and deleting destructor, the copies
// of Class29, Class5981A6D0 and Class540; Class28's getter, cast, thunk and
// constructor; Class16Slot's teardown.
#include "guest/core/routines.h"
#include "guest/effects/records.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/objects/routines.h"
#include "guest/platform/title_data.h"
#include "guest/render/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {

using classes::CopyByte;
using classes::CopyCall;
using classes::CopyWord;

// Getters. Class540 is a SharedBase class; the references register under
// CoreAux with flags 0x10 when their target's descriptor has bit 0 set.
GUEST_TYPE_GETTER(0x821584D8, {.cache = guest::effects::title::kClass540Type, .parent = AddressOf(guest::core::routine::SharedBaseGetType),
                               .id = 540, .flags = 3, .creator = 0x82158470, .name = guest::effects::title::kClass540Name,
                               .sort = guest::effects::title::kClass540Sort, .word_a = guest::effects::title::kClass540WordA,
                               .word_b = guest::effects::title::kClass540WordB});
GUEST_COMPANION_TYPE_GETTER(0x8215C3A8, {.cache = guest::effects::title::kClass541Type, .element = AddressOf(guest::effects::routine::Class540GetType),
                                         .id = 541, .creator = 0x8215C340, .name = guest::effects::title::kClass541Name});
GUEST_COMPANION_TYPE_GETTER(0x82158320, {.cache = guest::effects::title::kClass547Type, .element = AddressOf(guest::render::routine::Class546GetType),
                                         .id = 547, .creator = 0x821582B8, .name = guest::effects::title::kClass547Name});
GUEST_COMPANION_TYPE_GETTER(0x82158240, {.cache = guest::effects::title::kClass433Type, .element = AddressOf(guest::render::routine::Class97GetType),
                                         .id = 433, .creator = 0x821581D8, .name = guest::effects::title::kClass433Name});
GUEST_TYPE_GETTER(0x8215B468, {.cache = guest::effects::title::kClass28Type, .parent = AddressOf(guest::world::routine::Class14GetType),
                               .id = 28, .creator = 0x8215B400, .name = guest::effects::title::kClass28Name,
                               .sort = guest::effects::title::kClass28Sort});

// Creators (heap, target) -> the new object, or 0 when the heap's arena
// yields nothing (no constructor runs then). Class433's is with the render
// node rows.
GUEST_STORING_CREATOR(0x82158470, {.size = 320, .alignment = 16, .constructor = AddressOf(guest::render::routine::Class540Construct),
                                   .constructor_result = true});
GUEST_STORING_CREATOR(0x8215B400, {.size = 464, .alignment = 16, .constructor = 0x82159C58,  // Class28
                                   .constructor_result = true});
GUEST_STORING_CREATOR(0x8215C340, {.size = classes::kHolderSize, .alignment = 4, .constructor = 0x8215B2D8,  // Class541
                                   .zero_args = 1, .constructor_result = true});
GUEST_STORING_CREATOR(0x821582B8, {.size = classes::kHolderSize, .alignment = 4, .constructor = 0x82150880,  // Class547
                                   .zero_args = 1, .constructor_result = true});

// Class541's constructor (memory, target, flag) -> memory.
GUEST_HOLDER_CONSTRUCTOR(0x8215B2D8, {.vtable = guest::effects::title::kClass541Vtable, .partner = AddressOf(guest::effects::routine::Class540GetType)});

// Checked casts: (object) -> the object when it is of the class, else 0.
GUEST_CHECKED_CAST(0x8215B240, AddressOf(guest::effects::routine::Class540GetType));
GUEST_CHECKED_CAST(0x82161818, AddressOf(guest::effects::routine::Class541GetType));
GUEST_CHECKED_CAST(0x8215B1F0, AddressOf(guest::effects::routine::Class547GetType));
GUEST_CHECKED_CAST(0x8215B1A0, AddressOf(guest::effects::routine::Class433GetType));
GUEST_CHECKED_CAST(0x8215C2F0, AddressOf(guest::effects::routine::Class28GetType));

// Type thunks (slot 0): each continues in its class's getter.
GUEST_TYPE_VIRTUAL(0x821583D8, AddressOf(guest::render::routine::Class759GetType));
GUEST_TYPE_VIRTUAL(0x82158420, AddressOf(guest::render::routine::Class778GetType));
GUEST_TYPE_VIRTUAL(0x82158468, AddressOf(guest::render::routine::Class787GetType));
GUEST_TYPE_VIRTUAL(0x82158F50, AddressOf(guest::effects::routine::Class540GetType));
GUEST_TYPE_VIRTUAL(0x82159B40, AddressOf(guest::render::routine::Class60448585GetType));
GUEST_TYPE_VIRTUAL(0x8215B2D0, AddressOf(guest::effects::routine::Class433GetType));
GUEST_TYPE_VIRTUAL(0x8215B3B8, AddressOf(guest::effects::routine::Class547GetType));
GUEST_TYPE_VIRTUAL(0x8215C460, AddressOf(guest::effects::routine::Class28GetType));
GUEST_TYPE_VIRTUAL(0x82161A60, AddressOf(guest::effects::routine::Class541GetType));

// Copies (this, source) -> this: a reference value takes the flag byte and
// the referenced word of the cast source and keeps its own target word; a
// source of another class copies nothing.
#define REFERENCE_COPY(at, by) GUEST_COPY_FROM(at, {.cast = by, .steps = {CopyByte(8), CopyWord(12)}})
REFERENCE_COPY(0x82158398, 0x82157358);  // Class759
REFERENCE_COPY(0x821583E0, 0x821573A8);  // Class778
REFERENCE_COPY(0x82158428, 0x821573F8);  // Class787
REFERENCE_COPY(0x8215B290, AddressOf(guest::effects::routine::Class433DynamicCast));
REFERENCE_COPY(0x8215B378, AddressOf(guest::effects::routine::Class547DynamicCast));
REFERENCE_COPY(0x82161A20, AddressOf(guest::effects::routine::Class541DynamicCast));
#undef REFERENCE_COPY
GUEST_COPY_FROM(0x82158550, {.cast = AddressOf(guest::render::routine::Class29DynamicCast), .steps = {CopyCall(AddressOf(guest::render::routine::Class29CopyMembers))}});  // Class29
GUEST_COPY_FROM(0x821599B0, {.cast = 0x82157E80,  // Class5981A6D0: its base, then the float at +704
                             .steps = {CopyCall(AddressOf(guest::render::routine::Class90CopyFrom)), CopyWord(704)}});
GUEST_COPY_FROM(0x8215B3C0, {.cast = AddressOf(guest::effects::routine::Class540DynamicCast),
                             .steps = {CopyCall(AddressOf(guest::render::routine::Class540CopyMembers))}});
GUEST_COPY_FROM(0x8215C420, {.cast = AddressOf(guest::effects::routine::Class28DynamicCast),
                             .steps = {CopyCall(AddressOf(guest::effects::routine::Class28Assign))}});

// Class540's descriptor words and Class541's target flag: virtuals over the
// registered descriptors.
GUEST_TYPE_WORD(0x82158F58, AddressOf(guest::effects::routine::Class540GetType), classes::kTypeWordA);
GUEST_TYPE_WORD(0x82158F80, AddressOf(guest::effects::routine::Class540GetType), classes::kTypeWordB);
GUEST_TYPE_FLAG(0x8215B350, AddressOf(guest::effects::routine::Class540GetType));

// Class540's deleting destructor (object, flags) -> object.
GUEST_DELETING_DESTRUCTOR(0x82158FA8, {.destructor = AddressOf(guest::render::routine::Class540DestroyBody), .free = AddressOf(guest::objects::routine::ObjectFree)});

namespace {

// Class28::Class28 (memory, owner) -> memory. The title's constructor names
// only r3; the owner in r4 reaches the managed float base unchanged, as the
// creator hands it over.
u32 Class28Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::render::routine::ManagedFloatObjectConstruct, object, owner);
  g.Write<u32>(object, guest::effects::title::kClass28Vtable);
  for (u32 i = 0; i < 5; ++i) g.Write<u16>(object + offsetof(Class28, counts) + 2 * i, 0);
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(object + offsetof(Class28, arrays) + 4 * i, 0);
  for (const u32 holder : {u32{offsetof(Class28, holder_a)}, u32{offsetof(Class28, holder_b)}}) {
    g.Write<u32>(object + holder, 0);
    g.Write<u32>(object + holder + 4, object);
  }
  g.Write<u32>(object + offsetof(Class28, value_a), g.Read<u32>(guest::script::title::kRampTicksPerUnit));
  g.Write<u32>(object + offsetof(Class28, value_b), g.Read<u32>(guest::platform::title::kMinFrequencyRatio));
  g.Write<u32>(object + offsetof(Class28, stage_table), 0);
  return object;
}

// Class16Slot::Destroy (slot): its six 28-byte parts, highest first within
// each group of three.
void Class16SlotDestroy(Guest& g, u32 slot) {
  for (const u32 at : {140u, 112u, 84u, 56u, 28u, 0u}) g.Call(guest::render::routine::ReleaseOwnedRecord, slot + at);
}

// A virtual that returns at once.
void ReturnAtOnce(Guest&) {}

}  // namespace

GUEST_FUNCTION(0x82159C58, Class28Construct);
GUEST_FUNCTION(0x8215A748, Class16SlotDestroy);
GUEST_FUNCTION(0x8215A744, ReturnAtOnce);

}  // namespace corvale::guest::effects
