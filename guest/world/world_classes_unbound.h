#pragma once

#include "guest/kit/classes.h"

// The world classes' routines without a guest address (named host functions
// in the kit's row forms; bind them with GUEST_FUNCTION once their addresses
// are known).
namespace corvale::guest::world {

using classes::CopyVector;
using classes::CopyWord;

// Checked casts over their classes' getters.
inline constexpr auto Class749DynamicCast = &classes::DynamicCast<0x820B3EC0>;
inline constexpr auto Class618DynamicCast = &classes::DynamicCast<0x820B42F0>;
inline constexpr auto Class72DynamicCast = &classes::DynamicCast<0x820B7A48>;
inline constexpr auto Class746DynamicCast = &classes::DynamicCast<0x820DCB38>;
inline constexpr auto Class782DynamicCast = &classes::DynamicCast<0x820B5730>;

// Typed copies; a source the cast refuses copies nothing.
CLASS_ROUTINE(Class618CopyFrom, CopyFrom, CopyRow, {.steps = {CopyVector(16)}, .host_cast = Class618DynamicCast});
CLASS_ROUTINE(Class619CopyFrom, CopyFrom, CopyRow, {.cast = 0x820E60C0, .steps = {CopyVector(16)}});
CLASS_ROUTINE(Class749CopyFrom, CopyFrom, CopyRow,
              {.steps = {CopyWord(8), CopyWord(12), CopyWord(16), CopyWord(20), CopyWord(24)},
               .host_cast = Class749DynamicCast});
CLASS_ROUTINE(Class603CopyFrom, CopyFrom, CopyRow,
              {.cast = 0x820E6200, .steps = {CopyWord(8), CopyWord(12), CopyWord(16)}});

// Type-flag tests: bit 0 of the class's flags.
inline constexpr auto Class76IsFlagged = &classes::TypeFlag<0x820B77A0>;
inline constexpr auto Class792IsFlagged = &classes::TypeFlag<0x820D9740>;

// Type slots: continue in the getter.
inline constexpr auto Class619TypeVirtual = &classes::TypeVirtual<0x820B44E8>;
inline constexpr auto Class621TypeVirtual = &classes::TypeVirtual<0x820B48D0>;
inline constexpr auto Class91TypeVirtual = &classes::TypeVirtual<0x820B4CB0>;
inline constexpr auto Class603TypeVirtual = &classes::TypeVirtual<0x820B5180>;
inline constexpr auto Class627TypeVirtual = &classes::TypeVirtual<0x820D9CB0>;

// Extra-word accessors.
inline constexpr auto Class636TypeWordA = &classes::TypeWord<0x820FCA88, classes::kTypeWordA>;
inline constexpr auto Class74TypeWordA = &classes::TypeWord<0x820EB510, classes::kTypeWordA>;
inline constexpr auto Class74TypeWordB = &classes::TypeWord<0x820EB510, classes::kTypeWordB>;
inline constexpr auto Class14TypeWordB = &classes::TypeWord<0x820ED700, classes::kTypeWordB>;
inline constexpr auto Class794TypeWordB = &classes::TypeWord<0x820E9158, classes::kTypeWordB>;

// A plain object's deleting destructor: the root table, then the block back
// to its heap when bit 0 of the flags is set.
inline constexpr u32 kRootVtable = 0x820029B4;
inline constexpr u32 kFreeToOwningHeap = 0x82097000;
CLASS_ROUTINE(PlainObjectDeletingDestructor, DeletingDestructorWithBodies, BodyDestructorRow,
              {.vtable = kRootVtable, .free = kFreeToOwningHeap});

// (object, source): the managed-object name block and the words +88..+116
// of the source; a source of 0 copies nothing (logged once).
void CopyValueFields(Guest& g, u32 object, u32 source);
// (this, other): CopyValueFields with the cast other, 0 included.
void Class627CopyFrom(Guest& g, u32 object, u32 other);
void Class746CopyFrom(Guest& g, u32 object, u32 other);

// Type getters.
u32 ClassF0EC85B0GetType(Guest& g);
u32 Class779GetType(Guest& g);
u32 Class73CEB6A4GetType(Guest& g);
u32 Class313GetType(Guest& g);
u32 Class85D09245GetType(Guest& g);
// Calls the getters above once, for the static initialisers.
void RegisterUnboundWorldClasses(Guest& g);

}  // namespace corvale::guest::world
