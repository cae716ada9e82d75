// Copies, the saved-state restore, deleting destructors, creators and two
// small virtuals of the effect-definition classes.
#include <array>

#include "guest/kit/kit.h"
#include "guest/kit/classes.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/objects/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {

namespace ir = guest::input::routine;

using classes::CopyCall;
using classes::CopyWord;

// Class761 (destination, source) -> destination: the byte at +8, the words at
// +12 and +16, the pair list at +20, then the three floats.
u32 Class761Assign(Guest& g, u32 destination, u32 source) {
  g.Write<u8>(destination + 8, g.Read<u8>(source + 8));
  g.Write<u32>(destination + 12, g.Read<u32>(source + 12));
  g.Write<u32>(destination + 16, g.Read<u32>(source + 16));
  g.Call(ir::PairArrayAssign, destination + 20, source + 20);
  for (const u32 offset : {24u, 28u, 32u}) g.Write<u32>(destination + offset, g.Read<u32>(source + offset));
  return destination;
}
GUEST_FUNCTION(0x8212CFD8, Class761Assign);

// ClassA16918A3: its cast, slot-0 type virtual and copy from any object (the
// base part, then the float at +28; a source of another class copies
// nothing).
GUEST_CHECKED_CAST(0x82123668, 0x82116378);
GUEST_TYPE_VIRTUAL(0x8212C8B8, 0x82116378);
GUEST_COPY_FROM(0x8212C868, {.cast = 0x82123668,
                             .steps = {CopyCall(AddressOf(guest::world::routine::Class559CopyMembers)), CopyWord(28)}});

// The saved-state node's restore (node): the spatial node's restore from its
// saved copies, then the five current words from their initial copies.
void RestoreSavedStateNode(Guest& g, u32 node) {
  g.Call(ir::SpatialNodeCommit, node);
  static constexpr std::array<std::array<u32, 2>, 5> kPairs{{{272, 280}, {256, 284}, {260, 288}, {264, 292}, {268, 296}}};
  for (const auto& [current, initial] : kPairs) g.Write<u32>(node + current, g.Read<u32>(node + initial));
}
GUEST_FUNCTION(0x8212D810, RestoreSavedStateNode);

// Deleting destructors (object, flags): the body, then ObjectFree on bit 0.
// Class24 has a second deleting destructor of its own, bound with its
// references; this is the one of its slot 9 table here.
GUEST_DELETING_DESTRUCTOR(0x82129290, {.destructor = AddressOf(ir::OwnedHolderDestroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});  // Class24
GUEST_DELETING_DESTRUCTOR(0x82129350, {.destructor = AddressOf(ir::ArrayHolderDestroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});  // Class797
GUEST_DELETING_DESTRUCTOR(0x8212A640, {.destructor = AddressOf(ir::Destroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});  // Class776
GUEST_DELETING_DESTRUCTOR(0x8212E050, {.destructor = AddressOf(ir::PartRecordDestroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});  // Class82A6432D

// Creators (heap, owner).
GUEST_CREATOR(0x8212B140, {.size = 132, .alignment = 4, .constructor = AddressOf(ir::Class744Construct)});  // Class744
GUEST_STORING_CREATOR(0x8212C8C0, {.size = 224, .constructor = AddressOf(guest::objects::routine::Class551Construct),
                                   .vtable = guest::input::title::kClass727Vtable,
                                   .words = {{208, 0}}});  // Class727

// Class563's destructor body (object): its table, the object list at +48
// freed with its objects, then the root table.
void Class563DestroyBody(Guest& g, u32 object) {
  static constexpr u32 kList = 48;
  g.Write<u32>(object, guest::input::title::kVtable_82005F48);
  if (const u32 list = g.Read<u32>(object + kList); list != 0) {
    g.Call(guest::world::routine::FreeObjectArray, list);
    g.Call(guest::core::routine::FreeToOwningHeap, list);
    g.Write<u32>(object + kList, 0);
  }
  g.Write<u32>(object, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x8212CAC8, Class563DestroyBody);

// Class569: its cast, slot-0 type virtual and assignment from any object (the
// pointer array +8 cloned, then +16, +20, +24; another class copies nothing).
GUEST_CHECKED_CAST(0x82123618, AddressOf(ir::Class569GetType));
GUEST_TYPE_VIRTUAL(0x8212C3F0, AddressOf(ir::Class569GetType));
GUEST_COPY_FROM(0x8212C3B0, {.cast = 0x82123618,
                             .steps = {CopyCall(AddressOf(guest::world::routine::Class559CopyMembers))}});

// Deleting destructors of Class773 and Class738.
GUEST_DELETING_DESTRUCTOR(0x8212A3D8, {.destructor = AddressOf(ir::Class773Destroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});
GUEST_DELETING_DESTRUCTOR(0x8212CDA8, {.destructor = AddressOf(ir::Class738Destroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});

// Class46's describe-text virtual: word +24 of its descriptor.
GUEST_TYPE_WORD(0x8212D4A0, AddressOf(guest::effects::routine::Class46GetType), classes::kTypeWordB);

}  // namespace corvale::guest::effects
