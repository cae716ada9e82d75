// Creators and constructors of render-side classes: plain creators, the
// storing creators that write their class's table, and the constructors of
// the Class90 family's members.
#include "guest/render/render_classes.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

// Creators (context, owner) -> the object, or 0 when the allocation fails.
GUEST_STORING_CREATOR(0x82143BE8, {.size = 272, .constructor = AddressOf(guest::render::routine::FlaggedSpatialNodeConstruct), .constructor_result = true});  // ClassC2692D74
GUEST_STORING_CREATOR(0x82144C60, {.size = 256, .constructor = AddressOf(guest::render::routine::SpatialNodeConstruct),  // Class441
                                   .vtable = guest::render::title::kClass441Vtable});
GUEST_CREATOR(0x82144DA0, {.size = 368, .alignment = 16, .constructor = AddressOf(guest::render::routine::SpatialNodeHolderConstruct)});  // Class97
GUEST_CREATOR(0x82145260, {.size = 272, .alignment = 16, .constructor = AddressOf(guest::render::routine::SlotSpatialNodeConstruct)});  // Class409
GUEST_CREATOR(0x821453E0, {.size = 528, .alignment = 16, .constructor = AddressOf(guest::render::routine::Class45Construct)});  // Class45
GUEST_CREATOR(0x82145520, {.size = 432, .alignment = 16, .constructor = AddressOf(guest::render::routine::Class20Construct)});  // Class20
GUEST_CREATOR(0x82146C88, {.size = 112, .alignment = 4, .constructor = 0x821379E8});   // Class546
GUEST_STORING_CREATOR(0x82146E38, {.size = 416, .constructor = AddressOf(guest::render::routine::LinkedSpatialNodeConstruct),  // Class601
                                   .vtable = guest::render::title::kClass601Vtable, .words = {{400, 0}}});
GUEST_CREATOR(0x82148660, {.size = 2096, .alignment = 16, .constructor = AddressOf(guest::render::routine::Class1363F5B0Construct)});  // Class1363F5B0
GUEST_CREATOR(0x82143DD8, {.size = 304, .alignment = 16, .constructor = AddressOf(guest::render::routine::Class791Construct)});  // Class791
GUEST_STORING_CREATOR(0x82147370, {.size = 704, .constructor = AddressOf(guest::render::routine::Class90Construct),  // Class745
                                   .vtable = guest::render::title::kClass745Vtable});
GUEST_STORING_CREATOR(0x8214A9A8, {.size = 768, .constructor = 0x8213C9E8, .constructor_result = true});  // Class468
GUEST_STORING_CREATOR(0x8214AAE0, {.size = 416, .constructor = AddressOf(guest::render::routine::Class52Construct), .constructor_result = true});  // Class52
GUEST_STORING_CREATOR(0x8214B440, {.size = 704, .constructor = AddressOf(guest::render::routine::Class90Construct),  // Class628
                                   .vtable = guest::render::title::kClass628Vtable});
GUEST_STORING_CREATOR(0x8214B7A8, {.size = 960, .constructor = AddressOf(guest::render::routine::Class90Construct),  // Class632
                                   .vtable = guest::render::title::kClass632Vtable});
GUEST_CREATOR(0x8214B680, {.size = 560, .alignment = 16, .constructor = AddressOf(guest::render::routine::Class48Construct)});
GUEST_STORING_CREATOR(0x8214D238, {.size = 704, .constructor = AddressOf(guest::render::routine::Class90Construct),  // Class747
                                   .vtable = guest::render::title::kClass747Vtable});

// Creators (context, argument) -> the block or 0; 16 bytes, alignment 4.
GUEST_CREATOR(0x82150258, {.size = 16, .alignment = 4, .constructor = 0x82142E00, .zero_args = 1});  // Class40
GUEST_CREATOR(0x82150620, {.size = 16, .alignment = 4, .constructor = 0x82143240, .zero_args = 1});  // Class1CCC5042
GUEST_CREATOR(0x82150700, {.size = 16, .alignment = 4, .constructor = 0x821432E0, .zero_args = 1});  // Class70
GUEST_CREATOR(0x82150AE0, {.size = 16, .alignment = 4, .constructor = 0x821434C0, .zero_args = 1});  // Class787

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

}  // namespace corvale::guest::render
