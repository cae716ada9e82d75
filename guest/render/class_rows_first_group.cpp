// Standard routines of render-side classes, first group: assignments from
// another object, inline copies, type thunks, a creator, extra-word getters,
// an argument cast and Class546's type getter.
#include "guest/effects/member_copies.h"
#include "guest/render/render_classes.h"
#include "guest/script/pointer_array.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

using classes::CopyCall;
using classes::CopyHost;
using classes::kTypeWordB;

u32 RegisterUncached(Guest& g, u32 parent_getter, u32 name, u32 id, u32 creator, u32 flags) {
  const u32 parent = g.CallAt<u32>(parent_getter);
  return g.Call(guest::core::routine::RegisterType, name, 0u, id, parent, creator, 0u, 0u, flags);
}

u32 Class546GetType(Guest& g) {
  return RegisterUncached(g, AddressOf(guest::core::routine::SharedBaseGetType), guest::render::title::kClass546Name, 546, 0x82146C88, 3);
}
GUEST_FUNCTION(0x82146CF0, Class546GetType);

// Class69's type thunk continues in its getter, which has no guest address.
void Class69TypeVirtual(PPCContext& ctx, u8* base) { RunBody<Class69GetType>(ctx, base); }
GUEST_FUNCTION(0x82145638, Class69TypeVirtual);

// Assignments from another object: (this, other) -> this, through the class's
// member copy with the cast other.
GUEST_COPY_FROM(0x82143AF0, {.cast = 0x82142128, .steps = {CopyCall(AddressOf(guest::effects::routine::Class602CopyMembers))}});
GUEST_COPY_FROM(0x82143CC8, {.cast = 0x82142218, .steps = {CopyCall(AddressOf(guest::effects::routine::Class776CopyMembers))}});
GUEST_COPY_FROM(0x82145640, {.cast = 0x821423F8, .steps = {CopyCall(AddressOf(guest::effects::routine::Class44CopyMembers))}});
GUEST_COPY_FROM(0x82145688, {.cast = 0x82142448, .steps = {CopyCall(AddressOf(guest::effects::routine::Class556CopyMembers))}});
GUEST_COPY_FROM(0x82145EF8, {.cast = 0x82142498, .steps = {CopyCall(AddressOf(guest::effects::routine::Class64CopyMembers))}});
GUEST_COPY_FROM(0x82145F40,
                {.cast = 0x821424E8, .steps = {CopyCall(AddressOf(guest::effects::routine::ClassD7E6D82ACopyMembers))}});

// Inline copies: the managed-object part, then the counted array at +88.
GUEST_COPY_FROM(0x82143B38, {.cast = 0x82142178,  // Class5245EFE1
                             .steps = {CopyCall(AddressOf(guest::core::routine::ManagedObjectCopyFrom)),
                                       CopyHost(&effects::PairArrayAssignB, 88)}});
GUEST_COPY_FROM(0x82145380, {.cast = 0x821422B8,  // Class59
                             .steps = {CopyCall(AddressOf(guest::core::routine::ManagedObjectCopyFrom)),
                                       CopyHost(&script::PointerArrayAssign, 88)}});

GUEST_TYPE_VIRTUAL(0x82143D08, 0x82135B88);  // Class776
GUEST_TYPE_VIRTUAL(0x82145518, 0x82136868);  // Class757

GUEST_CREATOR(0x82143DD8, {.size = 304, .alignment = 16, .constructor = 0x8213E098});  // Class791
GUEST_STORING_CREATOR(0x82147370, {.size = 704, .constructor = AddressOf(guest::render::routine::Class90Construct),  // Class745
                                   .vtable = guest::render::title::kClass745Vtable});

GUEST_TYPE_WORD(0x82144F10, AddressOf(guest::render::routine::Class97GetType), kTypeWordB);   // Class97
GUEST_TYPE_WORD(0x82146D68, AddressOf(guest::render::routine::Class546GetType), kTypeWordB);  // Class546

GUEST_ARGUMENT_CAST(0x82145510, 0x82142358);  // Class757

}  // namespace corvale::guest::render
