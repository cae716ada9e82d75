// Standard routines of render-side classes, fifth group (the third stretch of
// the renderer's class code): the getters and creators of Class468, Class52,
// Class628 and Class632, Class60448585's constructor, a type thunk and the
// linked-node classes' deleting destructors.
#include "guest/core/memory.h"
#include "guest/render/render_classes.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

GUEST_TYPE_GETTER(0x8214AA10, {.cache = 0x824B7BB0, .parent = AddressOf(guest::objects::routine::Class23GetType), .id = 468,  // Class468
                               .creator = 0x8214A9A8, .name = 0x8200820C, .sort = 0x82008200});
GUEST_TYPE_GETTER(0x8214AB48, {.cache = 0x8244FC50, .parent = AddressOf(guest::objects::routine::Class23GetType), .id = 52,  // Class52
                               .creator = 0x8214AAE0, .name = 0x82008224, .sort = 0x82008218});
GUEST_TYPE_GETTER(0x8214D2B8, {.cache = 0x824BD300, .parent = AddressOf(guest::objects::routine::Class90GetType), .id = 747,  // Class747
                               .creator = 0x8214D238, .name = 0x82008318, .sort = 0x82008308});
GUEST_TYPE_GETTER(0x8214B4C0, {.cache = 0x8244EA00, .parent = AddressOf(guest::objects::routine::Class90GetType), .id = 628,  // Class628
                               .creator = 0x8214B440, .name = 0x8200823C, .sort = 0x82008230});
GUEST_TYPE_GETTER(0x8214B6E8, {.cache = 0x8244FC78, .parent = AddressOf(guest::objects::routine::Class23GetType), .id = 48,  // Class48
                               .creator = 0x8214B680, .name = 0x82008258, .sort = 0x82008248});

// Creators (context, owner) -> the object, or 0 when the allocation fails.
GUEST_STORING_CREATOR(0x8214A9A8, {.size = 768, .constructor = 0x8213C9E8, .constructor_result = true});  // Class468
GUEST_STORING_CREATOR(0x8214AAE0, {.size = 416, .constructor = 0x8213D288, .constructor_result = true});  // Class52
GUEST_STORING_CREATOR(0x8214B440, {.size = 704, .constructor = AddressOf(guest::render::routine::Class90Construct),  // Class628
                                   .vtable = guest::render::title::kClass628Vtable});
GUEST_STORING_CREATOR(0x8214B7A8, {.size = 960, .constructor = AddressOf(guest::render::routine::Class90Construct),  // Class632
                                   .vtable = guest::render::title::kClass632Vtable});

// (memory, owner) -> memory: the family base, the class's table, +704 and
// +708 one and +712 the title's default.
u32 Class60448585Construct(Guest& g, u32 object, u32 owner) {
  ConstructInClass90Family(g, object, owner, guest::render::title::kClass60448585Vtable);
  g.Write<u32>(object + 704, g.Read<u32>(guest::core::title::kFloatOne));
  g.Write<u32>(object + 708, g.Read<u32>(guest::core::title::kFloatOne));
  g.Write<u32>(object + 712, g.Read<u32>(guest::core::title::kLevelStep));
  return object;
}
GUEST_FUNCTION(0x821495C8, Class60448585Construct);

GUEST_TYPE_VIRTUAL(0x82149218, 0x821486C8);  // Class1363F5B0

// Deleting destructors (object, flags) -> object.
GUEST_DELETING_DESTRUCTOR(0x82149678, {.destructor = AddressOf(guest::render::routine::LinkedSpatialNodeDestroyBody),
                                       .free = AddressOf(guest::core::routine::FreeToOwningHeap)});
GUEST_DELETING_DESTRUCTOR(0x821496C8, {.destructor = 0x8213B4E8, .free = address::kObjectFree});
GUEST_DELETING_DESTRUCTOR(0x8214B3F0, {.destructor = 0x8213E490, .free = address::kObjectFree});
GUEST_BODY_DESTRUCTOR(0x8214AC08, {.vtable = guest::render::title::kClass90FamilyVtable,
                                   .bodies = {AddressOf(guest::input::routine::PartModelReleasePartBuffers), AddressOf(guest::render::routine::LinkedSpatialNodeDestroyBody)},
                                   .free = AddressOf(guest::core::routine::FreeToOwningHeap)});

}  // namespace corvale::guest::render
