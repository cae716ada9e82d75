// Standard routines of render-side classes, second group: Class632's getter,
// Class468's type virtual, the Class48 and Class747 creators, the
// Class59818DD0 constructor, the render-node assignment, three deleting
// destructors and the two argument-shifting entries of the collision code.
#include "guest/render/render_classes.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

GUEST_TYPE_GETTER(0x8214B828, {.cache = guest::render::title::kClass632Type, .parent = AddressOf(guest::objects::routine::Class90GetType), .id = 632,
                               .creator = 0x8214B7A8, .name = guest::render::title::kClass632Name, .sort = guest::render::title::kClass632Sort});
GUEST_TYPE_VIRTUAL(0x8214AAD8, 0x8214AA10);  // Class468

// Creators (owner, argument) -> object or 0.
GUEST_CREATOR(0x8214B680, {.size = 560, .alignment = 16, .constructor = AddressOf(guest::render::routine::Class48Construct)});
GUEST_STORING_CREATOR(0x8214D238, {.size = 704, .constructor = AddressOf(guest::render::routine::Class90Construct),  // Class747
                                   .vtable = guest::render::title::kClass747Vtable});

u32 ConstructInClass90Family(Guest& g, u32 object, u32 owner, u32 vtable) {
  g.Call(guest::render::routine::Class90Construct, object, owner);
  g.Write<u32>(object, vtable);
  return object;
}

// (object, owner) -> object: the family's base part, its own table and the
// default float at +704.
u32 Class59818DD0Construct(Guest& g, u32 object, u32 owner) {
  ConstructInClass90Family(g, object, owner, guest::render::title::kClass59818DD0Vtable);
  g.Write<u32>(object + 704, g.Read<u32>(guest::core::title::kFloatOne));
  return object;
}
GUEST_FUNCTION(0x82149580, Class59818DD0Construct);

// (target, source) -> target: the base assignment, then the floats at +704,
// +708 and +712 copied as they stand.
u32 AssignRenderNodeFloats(Guest& g, u32 target, u32 source) {
  g.Call(guest::render::routine::Class90CopyMembers, target, source);
  for (const u32 offset : {704u, 708u, 712u}) g.Write<u32>(target + offset, g.Read<u32>(source + offset));
  return target;
}
GUEST_FUNCTION(0x82149620, AssignRenderNodeFloats);

// Deleting destructors (object, flags) -> object.
GUEST_BODY_DESTRUCTOR(0x8214AA80, {.vtable = guest::render::title::kClass468Vtable,  // Class468
                                   .bodies = {AddressOf(guest::render::routine::LinkedSpatialNodeDestroyBody)}});
GUEST_DELETING_DESTRUCTOR(0x8214ABB8, {.destructor = 0x8213D338, .free = address::kObjectFree});  // Class52
GUEST_DELETING_DESTRUCTOR(0x8214B758, {.destructor = 0x8213E918, .free = address::kObjectFree});  // Class48

// Entries that drop arguments and continue in a shape test.
GUEST_SHIFTING_FORWARDER(0x82148B50, {.target = 0x82148138, .to = 3, .from = 5, .count = 3});  // ForwardShiftedArgsA
GUEST_SHIFTING_FORWARDER(0x82148B60, {.target = 0x821482E8, .to = 3, .from = 4, .count = 4});  // ForwardShiftedArgsB

}  // namespace corvale::guest::render
