#pragma once

#include <cstddef>

#include "guest/kit/classes.h"
#include "guest/kit/log_once.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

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
inline constexpr auto Class746DynamicCast = &classes::DynamicCast<AddressOf(guest::world::routine::Class746GetType)>;
inline constexpr auto Class782DynamicCast = &classes::DynamicCast<AddressOf(guest::render::routine::Class782GetType)>;
inline constexpr auto Class196DynamicCast = &classes::DynamicCast<AddressOf(guest::world::routine::Class196GetType)>;
inline constexpr auto Class600DynamicCast = &classes::DynamicCast<AddressOf(guest::render::routine::Class600GetType)>;
inline constexpr auto Class552DynamicCast = &classes::DynamicCast<AddressOf(guest::world::routine::Class552GetType)>;

// Typed copies; a source the cast refuses copies nothing.
CLASS_ROUTINE(Class618CopyFrom, CopyFrom, CopyRow, {.steps = {CopyVector(16)}, .host_cast = Class618DynamicCast});
CLASS_ROUTINE(Class619CopyFrom, CopyFrom, CopyRow, {.cast = 0x820E60C0, .steps = {CopyVector(16)}});
CLASS_ROUTINE(Class749CopyFrom, CopyFrom, CopyRow,
              {.steps = {CopyWord(8), CopyWord(12), CopyWord(16), CopyWord(20), CopyWord(24)},
               .host_cast = Class749DynamicCast});
CLASS_ROUTINE(Class603CopyFrom, CopyFrom, CopyRow,
              {.cast = 0x820E6200, .steps = {CopyWord(8), CopyWord(12), CopyWord(16)}});
// Class622 has the small record B layout: its copy is that record's.
CLASS_ROUTINE(Class622CopyFrom, CopyFrom, CopyRow,
              {.cast = 0x820E61B0, .steps = {classes::CopyCall(AddressOf(guest::objects::routine::SmallRecordBCopyFrom))}});
// Class782's value copy is the float block copy that follows its getter: it
// takes the managed object's part and ten of the twelve members (+88..+124),
// as the copy counts them; +128 and +132 keep their values.
CLASS_ROUTINE(Class782CopyFrom, CopyFrom, CopyRow,
              {.steps = {classes::CopyCall(AddressOf(guest::render::routine::CopyFloatBlock))}, .host_cast = Class782DynamicCast});

// Type-flag tests: bit 0 of the class's flags.
inline constexpr auto Class76IsFlagged = &classes::TypeFlag<0x820B77A0>;
inline constexpr auto Class792IsFlagged = &classes::TypeFlag<AddressOf(guest::render::routine::Class792GetType)>;
inline constexpr auto Class38IsFlagged = &classes::TypeFlag<0x820B55D8>;
inline constexpr auto Class781IsFlagged = &classes::TypeFlag<0x820B5650>;

// Type slots: continue in the getter.
inline constexpr auto Class619TypeVirtual = &classes::TypeVirtual<0x820B44E8>;
inline constexpr auto Class621TypeVirtual = &classes::TypeVirtual<0x820B48D0>;
inline constexpr auto Class91TypeVirtual = &classes::TypeVirtual<0x820B4CB0>;
inline constexpr auto Class603TypeVirtual = &classes::TypeVirtual<0x820B5180>;
inline constexpr auto Class627TypeVirtual = &classes::TypeVirtual<0x820D9CB0>;
inline constexpr auto Class34TypeVirtual = &classes::TypeVirtual<0x820B4C40>;
inline constexpr auto Class38TypeVirtual = &classes::TypeVirtual<0x820B55D8>;
inline constexpr auto Class783TypeVirtual = &classes::TypeVirtual<AddressOf(guest::render::routine::Class783GetType)>;

// Extra-word accessors.
inline constexpr auto Class636TypeWordA = &classes::TypeWord<AddressOf(guest::world::routine::Class636GetType), classes::kTypeWordA>;
inline constexpr auto Class74TypeWordA = &classes::TypeWord<AddressOf(guest::world::routine::Class74GetType), classes::kTypeWordA>;
inline constexpr auto Class74TypeWordB = &classes::TypeWord<AddressOf(guest::world::routine::Class74GetType), classes::kTypeWordB>;
inline constexpr auto Class14TypeWordB = &classes::TypeWord<AddressOf(guest::world::routine::Class14GetType), classes::kTypeWordB>;
inline constexpr auto Class794TypeWordB = &classes::TypeWord<AddressOf(guest::world::routine::Class794GetType), classes::kTypeWordB>;

CLASS_ROUTINE(PlainObjectDeletingDestructor, DeletingDestructorWithBodies, BodyDestructorRow,
              {.vtable = guest::core::title::kRootVtable_820029B4, .free = AddressOf(guest::core::routine::FreeToOwningHeap)});

// (object, source): the managed-object name block and the words +88..+116
// of the source; a source of 0 copies nothing (logged once).
void CopyValueFields(Guest& g, u32 object, u32 source);
// (this, other): CopyValueFields with the cast other, 0 included.
void Class627CopyFrom(Guest& g, u32 object, u32 other);
void Class746CopyFrom(Guest& g, u32 object, u32 other);

// (heap): clears the pending flag (bit 0) of every entry of the pending ring
// whose object (handle at +252) lives in the heap's arena. The entries are
// collected first, as clearing the flag takes an entry out of the ring.
void UnflagArenaEntries(Guest& g, u32 heap);

// Type getters.
u32 Class779GetType(Guest& g);
// Class779's creator (heap, owner): 16 bytes, its table, the owner, +8 = 0
// and +12 = -1; it allocates nothing and answers no object while the table
// (title_data.h) is not known.
u32 Class779Create(Guest& g, u32 heap, u32 owner);
// Class766's construction (object, owner), which its creator (0x820EC5F0)
// runs once the class's table is known.
void Class766Construct(Guest& g, u32 object, u32 owner);
// Calls Class779's getter once, for the static initialisers.
void RegisterUnboundWorldClasses(Guest& g);

}  // namespace corvale::guest::world
