// Registration rows of the renderable classes that the other row files do not
// make: the getters of Class651, Class798, Class16, Class633, Class761,
// Class59, Class77, Class44, Class64, ClassD7E6D82A, Class69 and the Class47
// companion, their creators, casts, type virtuals, assign thunks and
// type-word accessors; and the companion classes' members: constructors,
// target-flag queries, copies and deleting destructors, with the two record
// copy constructors and the slot arrays' resize and assign; and the copy and
// destroy virtuals of Class727, Class563 and Class1363F5B0.
#include "guest/render/render_classes.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/counted_array.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/input/title_data.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

using classes::CopyByte;
using classes::CopyCall;
using classes::CopyWord;
using classes::kTypeWordA;
using classes::kTypeWordB;

namespace {

constexpr u32 kRootObject = AddressOf(guest::core::routine::RootObjectGetType);
constexpr u32 kSharedBase = AddressOf(guest::core::routine::SharedBaseGetType);
constexpr u32 kObjectFree = AddressOf(guest::objects::routine::ObjectFree);

void ReturnAtOnce(PPCContext&, u8*) {}

}  // namespace

// ---------------------------------------------------------------------------
// Lazy type getters.

GUEST_TYPE_GETTER(0x82134BC8, {.cache = 0x824BD314, .parent = kRootObject, .id = 651, .creator = 0x82134B60,
                               .name = 0x82006A40, .sort = 0x82006A30});  // Class651
GUEST_TYPE_GETTER(0x82134CA0, {.cache = 0x824B4BF8, .parent = 0x82134BC8, .id = 798, .creator = 0x82134C38,
                               .name = 0x82006A64, .sort = 0x82006A4C});  // Class798
GUEST_TYPE_GETTER(0x821350D8, {.cache = 0x824B86FC, .parent = kSharedBase, .id = 16, .flags = 5, .creator = 0x82135070,
                               .name = 0x82006B9C, .sort = 0x82006B84, .word_a = 0x82006B90, .word_b = 0x82006B80});  // Class16
GUEST_TYPE_GETTER(0x821352B8, {.cache = 0x82452394, .parent = AddressOf(guest::core::routine::CoreClassBGetType), .id = 633,
                               .flags = 1, .creator = 0x82135250, .name = 0x82006C04, .sort = 0x82006BE4,
                               .word_a = 0x82006BF4, .word_b = 0x82006BDC});  // Class633
GUEST_TYPE_GETTER(0x82136578, {.cache = 0x824BACBC, .parent = kRootObject, .id = 761, .creator = 0x82136510,
                               .name = 0x82006DF8, .sort = 0x82006DE0});  // Class761
GUEST_TYPE_GETTER(0x82136670, {.cache = 0x8244FC58, .parent = kSharedBase, .id = 59, .flags = 5, .creator = 0x821365E8,
                               .name = 0x82006E34, .sort = 0x82006E0C, .word_a = 0x82006E20, .word_b = 0x82006C28});  // Class59
GUEST_TYPE_GETTER(0x82136790, {.cache = 0x824B4BD4, .parent = 0x820B77A0, .id = 77, .creator = 0x82136728,
                               .name = 0x82006E54, .sort = 0x82006E48});  // Class77
GUEST_TYPE_GETTER(0x82136A98, {.cache = 0x82450920, .parent = 0x820B4C40, .id = 44, .creator = 0x82136A30,
                               .name = 0x82006EC0, .sort = 0x82006EA8});  // Class44
GUEST_TYPE_GETTER(0x82136D98, {.cache = 0x824BD334, .parent = kSharedBase, .id = 64, .flags = 5, .creator = 0x82136D30,
                               .name = 0x82006F7C, .sort = 0x82006F6C, .word_a = 0x82006F74, .word_b = 0x82006F68});  // Class64
GUEST_TYPE_GETTER(0x82136E78, {.cache = 0x824523C4, .parent = kSharedBase, .id = 0xD7E6D82A, .flags = 5, .creator = 0x82136E10,
                               .name = 0x82006FA0, .sort = 0x82006F94, .word_a = 0x82006F88, .word_b = 0x82006F84});  // ClassD7E6D82A
GUEST_TYPE_GETTER(0x821369B8, {.cache = 0x824B4C00, .parent = kSharedBase, .id = 69, .flags = 5, .creator = 0x82136928,
                               .name = 0x82006EA0, .sort = 0x820031C8, .word_a = 0x82006E98, .word_b = 0x82006E94});  // Class69
GUEST_COMPANION_TYPE_GETTER(0x82142F58, {.cache = 0x824B8D4C, .element = AddressOf(guest::effects::routine::Class46GetType), .id = 47, .creator = 0x82142EF0,
                                         .name = 0x82007C04});  // Class47

// ---------------------------------------------------------------------------
// Creators (heap, owner) -> the object, or 0 when the allocation fails.

GUEST_CREATOR(0x82135070, {.size = 172, .alignment = 4, .constructor = 0x82132878});  // Class16
GUEST_CREATOR(0x82135250, {.size = 528, .alignment = 4, .constructor = 0x82131D70});  // Class633
GUEST_CREATOR(0x82136510, {.size = 36, .alignment = 4, .constructor = 0x8212CDF8});   // Class761
GUEST_CREATOR(0x82136728, {.size = 112, .alignment = 4, .constructor = 0x8212ABD0});  // Class77
GUEST_CREATOR(0x82136D30, {.size = 116, .alignment = 4, .constructor = 0x82127DE0});  // Class64
GUEST_CREATOR(0x82143928, {.size = 116, .alignment = 4,
                           .constructor = AddressOf(guest::render::routine::ArrayTripleHolderConstruct)});  // Class21
GUEST_CREATOR(0x82142EF0, {.size = 16, .alignment = 4, .constructor = 0x82134678, .zero_args = 1});  // Class47
// Class173F005E's 24 bytes take the fields that the small-object constructor
// stores ({0x82005C00, owner, 0, 0, 0, byte 0}), so it builds them.
GUEST_CREATOR(0x82134D10, {.size = 24, .alignment = 4,
                           .constructor = AddressOf(guest::effects::routine::ConstructSmallObjectB)});  // Class173F005E
GUEST_STORING_CREATOR(0x82135150, {.size = 92, .alignment = 4, .constructor = AddressOf(guest::core::routine::ManagedObjectConstruct),
                                   .vtable = 0x82006508, .words = {{88, 0}}});  // Class35
GUEST_STORING_CREATOR(0x821365E8, {.size = 92, .alignment = 4, .constructor = AddressOf(guest::core::routine::ManagedObjectConstruct),
                                   .vtable = 0x82006608});  // Class59
GUEST_STORING_CREATOR(0x82136928, {.size = 100, .alignment = 4, .constructor = AddressOf(guest::core::routine::ManagedObjectConstruct),
                                   .vtable = 0x820066A0});  // Class69

// Class797 (heap, owner): 16 bytes {table, owner, 0, 0}.
u32 Class797Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = CreateWithTable(g, heap, owner, 16, 4, guest::input::title::kArrayHolderVtable);
  if (object == 0) return 0;
  g.Write<u32>(object + 8, 0);
  g.Write<u32>(object + 12, 0);
  return object;
}
GUEST_FUNCTION(0x821359A8, Class797Create);

// The two 28-byte key classes (heap, owner): {table, owner, words +8, +12,
// +16, +24 and the byte +20 cleared}.
template <u32 Vtable>
u32 KeyClassCreate(Guest& g, u32 heap, u32 owner) {
  const u32 object = CreateWithTable(g, heap, owner, 28, 4, Vtable);
  if (object == 0) return 0;
  for (const u32 offset : {8u, 12u, 16u, 24u}) g.Write<u32>(object + offset, 0);
  g.Write<u8>(object + 20, 0);
  return object;
}
GUEST_FUNCTION(0x82143648, KeyClassCreate<guest::render::title::kClass13MemberVtable>);  // Class4EB3AE7D
GUEST_FUNCTION(0x82143828, KeyClassCreate<guest::render::title::kArrayTripleVtable>);  // ClassE4F242B6

// ---------------------------------------------------------------------------
// Checked casts and slot-0 type virtuals.

GUEST_CHECKED_CAST(0x82141EA8, 0x82134780);  // Class764
GUEST_CHECKED_CAST(0x82141EF8, 0x821348A8);  // Class58
GUEST_CHECKED_CAST(0x82141F48, 0x82134BC8);   // Class651
GUEST_CHECKED_CAST(0x82141FE8, 0x82134D90);  // Class173F005E
GUEST_CHECKED_CAST(0x82134340, AddressOf(guest::effects::routine::Class46GetType));    // Class46
GUEST_CHECKED_CAST(0x821343E0, 0x821269A8);  // Class82A6432D

GUEST_TYPE_VIRTUAL(0x82135B18, AddressOf(guest::effects::routine::Class773GetType));  // Class773
GUEST_TYPE_VIRTUAL(0x82136508, AddressOf(guest::effects::routine::Class46GetType));                                            // Class46
GUEST_TYPE_VIRTUAL(0x82137270, AddressOf(guest::render::routine::ClassD7E6D82AGetType));                                          // ClassD7E6D82A
GUEST_TYPE_VIRTUAL(0x82139130, 0x8212B8E0);                                          // Class558
GUEST_TYPE_VIRTUAL(0x8213AAF0, AddressOf(guest::effects::routine::Class727GetType));  // Class727
GUEST_TYPE_VIRTUAL(0x8213E040, AddressOf(guest::objects::routine::Class90GetType));   // Class90
GUEST_TYPE_VIRTUAL(0x821430F8, 0x821348A8);                                          // Class58
GUEST_TYPE_VIRTUAL(0x821435A0, 0x82134BC8);                                           // Class651

// ---------------------------------------------------------------------------
// Assign thunks (destination, source): the cast source to the class's copy;
// a source the cast refuses copies nothing.

GUEST_COPY_FROM(0x82135AD8, {.cast = 0x821342F0, .steps = {CopyCall(0x82112A58)}});  // Class773
GUEST_COPY_FROM(0x821364C8, {.cast = 0x82134340, .steps = {CopyCall(0x82126520)}});  // Class46
GUEST_COPY_FROM(0x821366E8, {.cast = AddressOf(guest::effects::routine::Class738DynamicCast), .steps = {CopyCall(0x82117320)}});  // Class738
GUEST_COPY_FROM(0x821368E0, {.cast = 0x821343E0, .steps = {CopyCall(0x82126A20)}});  // Class82A6432D
GUEST_COPY_FROM(0x821390F0, {.cast = AddressOf(guest::input::routine::Class558Cast), .steps = {CopyCall(AddressOf(guest::input::routine::Class558Assign))}});  // Class558

// ---------------------------------------------------------------------------
// Type-word accessors: +20 first, +24 second extra word; the object is not read.

GUEST_TYPE_WORD(0x82136F00, 0x82136D98, kTypeWordA);  // Class64
GUEST_TYPE_WORD(0x82137278, AddressOf(guest::render::routine::ClassD7E6D82AGetType), kTypeWordA);  // ClassD7E6D82A
GUEST_TYPE_WORD(0x82137900, AddressOf(guest::render::routine::Class24GetType), kTypeWordB);  // Class24
GUEST_TYPE_WORD(0x82138250, AddressOf(guest::render::routine::Class69GetType), kTypeWordA);  // Class69
GUEST_TYPE_WORD(0x821382C8, AddressOf(guest::input::routine::GetType), kTypeWordB);  // Class776
GUEST_TYPE_WORD(0x82138DB0, 0x821358C0, kTypeWordB);  // Class5245EFE1
GUEST_TYPE_WORD(0x8213E070, 0x82136868, kTypeWordB);  // Class757
GUEST_TYPE_WORD(0x8213FFA0, 0x821350D8, kTypeWordA);  // Class16
GUEST_TYPE_WORD(0x8213FFC8, 0x821350D8, kTypeWordB);  // Class16
GUEST_TYPE_WORD(0x8213FFF8, 0x821351D8, kTypeWordA);  // Class35
GUEST_TYPE_WORD(0x82140020, 0x821351D8, kTypeWordB);  // Class35
GUEST_TYPE_WORD(0x8213A818, 0x82136670, kTypeWordA);  // Class59

// One-instruction virtuals: one returns at once, the other continues in the
// articulated body's gravity and contact pass with the registers as they are.
GUEST_FUNCTION(0x82139184, ReturnAtOnce);
void ForwardToNeighbour(PPCContext& ctx, u8* base) {
  CallAddress(ctx, base, AddressOf(guest::world::routine::ArticulatedBodyApplyGravityAndTestContacts));
}
GUEST_FUNCTION(0x8213ABD0, ForwardToNeighbour);

// ---------------------------------------------------------------------------
// Companion classes: constructors (object, owner, force byte) -> object:
// {table, owner, owned flag, 0}, the flag 1 for a non-zero force byte or a
// target class whose flag bit 0 is clear.

GUEST_HOLDER_CONSTRUCTOR(0x82134678, {.vtable = 0x820069C8, .partner = AddressOf(guest::effects::routine::Class46GetType)});     // Class47: Class46
GUEST_HOLDER_CONSTRUCTOR(0x82142CC0, {.vtable = 0x82007B30, .partner = 0x821350D8});  // Class17: Class16
GUEST_HOLDER_CONSTRUCTOR(0x82142D60, {.vtable = 0x82007B78,
                                      .partner = AddressOf(guest::render::routine::Class24GetType)});  // Class25: Class24
GUEST_HOLDER_CONSTRUCTOR(0x82142E00, {.vtable = 0x82007BC0, .partner = 0x821351D8});  // Class40: Class35
GUEST_HOLDER_CONSTRUCTOR(0x82143100, {.vtable = 0x82007C60, .partner = 0x82136670});  // Class60: Class59
GUEST_HOLDER_CONSTRUCTOR(0x82143380, {.vtable = 0x82007D80, .partner = 0x82136868});  // Class759: Class757
GUEST_HOLDER_CONSTRUCTOR(0x82143420, {.vtable = 0x82007DC8,
                                      .partner = AddressOf(guest::input::routine::GetType)});  // Class778: Class776
GUEST_HOLDER_CONSTRUCTOR(0x821434C0, {.vtable = 0x82007E10, .partner = 0x821352B8});  // Class787: Class633

// Target-flag queries: bit 0 of the target class's flags; the object is not read.
GUEST_TYPE_FLAG(0x821346F0, AddressOf(guest::effects::routine::Class46GetType));                                             // Class47
GUEST_TYPE_FLAG(0x82142DD8, AddressOf(guest::render::routine::Class24GetType));    // Class25
GUEST_TYPE_FLAG(0x82143090, 0x821358C0);                                           // Class5245EFE1's companion
GUEST_TYPE_FLAG(0x821432B8, AddressOf(guest::render::routine::ClassD7E6D82AGetType));                                           // ClassD7E6D82A's companion
GUEST_TYPE_FLAG(0x82143358, AddressOf(guest::render::routine::Class69GetType));                                           // Class69's companion
GUEST_TYPE_FLAG(0x821433F8, 0x82136868);                                           // Class759
GUEST_TYPE_FLAG(0x82143498, AddressOf(guest::input::routine::GetType));            // Class778
GUEST_TYPE_FLAG(0x82143538, 0x821352B8);                                           // Class787

// Copies (this, source) -> this: the owned flag +8 and the word +12 of the
// cast source (the owner word +4 stays); a source the cast refuses (0) copies
// nothing, where the title's copies would read from address 0.
#define COMPANION_COPY(at, source_cast) GUEST_COPY_FROM(at, {.cast = source_cast, .steps = {CopyByte(8), CopyWord(12)}})
COMPANION_COPY(0x82134630, 0x82133F80);  // Class15
COMPANION_COPY(0x82134920, 0x82134020);  // Class68
COMPANION_COPY(0x82134968, 0x82134070);  // Class474
COMPANION_COPY(0x821349B0, 0x821340C0);  // Class543
COMPANION_COPY(0x82134A40, 0x82134160);  // Class630
COMPANION_COPY(0x82134A88, 0x821341B0);  // Class775
COMPANION_COPY(0x82134AD0, 0x82134200);  // Class795
COMPANION_COPY(0x82134B18, 0x82134250);  // Class75
COMPANION_COPY(0x82142FD0, 0x82141EA8);  // Class764
COMPANION_COPY(0x821430B8, 0x82141EF8);  // Class58
#undef COMPANION_COPY
GUEST_COPY_FROM(0x82143560, {.cast = 0x82141F48, .steps = {CopyCall(0x82124B80)}});  // Class651
GUEST_COPY_FROM(0x82143600, {.cast = 0x82141FE8,
                             .steps = {CopyCall(AddressOf(guest::effects::routine::KeyTimelineAssign))}});  // Class173F005E
GUEST_COPY_FROM(0x821435A8, {.cast = 0x82141F98, .steps = {CopyCall(0x82124B80), CopyWord(324)}});  // Class798

// Deleting destructors (object, flags): the base destructor, then the block
// freed on flag bit 0.
GUEST_DELETING_DESTRUCTOR(0x82131AB0, {.destructor = AddressOf(guest::input::routine::ClaimProbeDestroy), .free = kObjectFree});
GUEST_DELETING_DESTRUCTOR(0x82142E78, {.destructor = AddressOf(guest::core::routine::CoreAuxDestroy), .free = kObjectFree});

// ---------------------------------------------------------------------------
// Copy and destroy virtuals of Class727, Class563 and Class1363F5B0.

// Class727 (this, source): the shape base part, then the pointer array at
// +208; a source that is no Class727 copies nothing (the cast answers 0).
GUEST_COPY_FROM(0x8213AA98, {.cast = 0x82134520,
                             .steps = {CopyCall(AddressOf(guest::objects::routine::Class551CopyFrom)),
                                       CopyCall(AddressOf(guest::script::routine::PointerArrayAssign), 208)}});
GUEST_DELETING_DESTRUCTOR(0x8213AD50, {.destructor = AddressOf(guest::effects::routine::Class563DestroyBody),
                                       .free = kObjectFree});  // Class563, slot 9

// Class1363F5B0 (this, source) -> this: the Class563 part, then its own
// fields from +1920, field by field (the padding between them stays).
u32 Class1363F5B0CopyFrom(Guest& g, u32 object, u32 source) {
  g.Call(guest::input::routine::Class563Assign, object, source);
  auto words = [&](u32 from, u32 to) {
    for (u32 offset = from; offset < to; offset += 4) g.Write<u32>(object + offset, g.Read<u32>(source + offset));
  };
  words(1920, 1988);  // two vectors and nine floats
  words(2000, 2056);  // two vectors and six words
  g.Write<u8>(object + 2056, g.Read<u8>(source + 2056));
  g.Write<u8>(object + 2057, g.Read<u8>(source + 2057));
  words(2060, 2064);
  g.Write<u16>(object + 2064, g.Read<u16>(source + 2064));
  words(2068, 2088);  // five words
  return object;
}
GUEST_FUNCTION(0x8213ABD8, Class1363F5B0CopyFrom);

// ---------------------------------------------------------------------------
// Record copy constructors (this, source) -> this.

// 28 bytes: the byte +0; the list record at +4 made empty, then assigned
// from the source's; +16, +20 and +24 cleared.
u32 ListRecord28CopyConstruct(Guest& g, u32 object, u32 source) {
  g.Write<u8>(object, g.Read<u8>(source));
  g.Write<u32>(object + 4, 0);
  g.Write<u32>(object + 8, 0);
  g.Call(guest::effects::routine::CopyLinkedListRecord, object + 4, source + 4);
  for (const u32 offset : {16u, 20u, 24u}) g.Write<u32>(object + offset, 0);
  return object;
}
GUEST_FUNCTION(0x82142830, ListRecord28CopyConstruct);

// 12 bytes: the words +0 and +4, the counted array at +8 made empty and then
// assigned from the source's.
u32 ParamRecord12CopyConstruct(Guest& g, u32 object, u32 source) {
  g.Write<u32>(object, g.Read<u32>(source));
  g.Write<u32>(object + 4, g.Read<u32>(source + 4));
  g.Write<u32>(object + 8, 0);
  g.Call(guest::world::routine::AssignArray8, object + 8, source + 8);
  return object;
}
GUEST_FUNCTION(0x821345D8, ParamRecord12CopyConstruct);

// ---------------------------------------------------------------------------
// Counted arrays of 4-byte slots, each slot a member copied with the element
// assign.

namespace {

// A new array of `count` slots, slot i cleared and assigned from
// `source_of(i)`; 0 for a count of 0 or a failed allocation.
template <class SourceOf>
u32 FillNewSlots(Guest& g, u32 member, u32 count, SourceOf&& source_of) {
  const u32 data = g.Call(guest::script::routine::NewPointerArray, member, static_cast<s32>(count));
  if (data == 0) return 0;
  for (u32 i = 0; i < count; ++i) {
    g.Write<u32>(data + 4 * i, 0);
    g.Call(guest::render::routine::Array48Assign, data + 4 * i, source_of(i));
  }
  return data;
}

}  // namespace

// (member, count, prototype) -> 1, or 0 when the allocation failed for a
// non-zero count (the member keeps its old array). Existing slots keep their
// values in their new places; new ones are copies of the prototype.
u32 SlotArrayResize(Guest& g, u32 member, u32 count, u32 prototype) {
  const u32 old = g.Read<u32>(member);
  const u32 old_count = CountedArrayCount(g, old);
  if (old_count == count) return 1;
  const u32 data = FillNewSlots(g, member, count, [&](u32 i) { return i < old_count ? old + 4 * i : prototype; });
  if (data == 0 && count != 0) return 0;
  g.Call(guest::effects::routine::ReleasePointerArray, member);
  g.Write<u32>(member, data);
  return 1;
}
GUEST_FUNCTION(0x82142AC0, SlotArrayResize);

// (member, source member) -> member: slot by slot when the counts agree,
// else a new array of the source's count.
u32 SlotArrayAssign(Guest& g, u32 member, u32 source) {
  const u32 from = g.Read<u32>(source);
  const u32 count = CountedArrayCount(g, from);
  const u32 data = g.Read<u32>(member);
  if (CountedArrayCount(g, data) == count) {
    for (u32 i = 0; i < count; ++i) g.Call(guest::render::routine::Array48Assign, data + 4 * i, from + 4 * i);
    return member;
  }
  g.Call(guest::effects::routine::ReleasePointerArray, member);
  g.Write<u32>(member, FillNewSlots(g, member, count, [&](u32 i) { return from + 4 * i; }));
  return member;
}
GUEST_FUNCTION(0x82142B90, SlotArrayAssign);

}  // namespace corvale::guest::render
