// The CoreAux companions tied to a related class: each 16-byte object is
// {table, value, flag byte, 0}, and the class registers under CoreAux with
// flags 0x10 exactly when bit 0 of the related class's flags is set. Their
// getters, creators (16 bytes; the constructor with (object, value, 0)),
// constructors and type-flag virtuals.
#include "guest/render/render_classes.h"
#include "guest/input/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::render {

namespace wr = guest::world::routine;

GUEST_COMPANION_TYPE_GETTER(0x8210C780, {.cache = 0x82450C58, .element = AddressOf(guest::render::routine::Class8GetType), .id = 9,
                                         .creator = 0x8210C718, .name = 0x8200574C});  // Class9
GUEST_COMPANION_TYPE_GETTER(0x8210C860, {.cache = 0x824BD2C8, .element = 0x820B3DB8, .id = 11, .creator = 0x8210C7F8,
                                         .name = 0x82005760});  // Class11
GUEST_COMPANION_TYPE_GETTER(0x8210C9E0, {.cache = 0x824BAA38, .element = 0x820B4BC8, .id = 31, .creator = 0x8210C978,
                                         .name = 0x820057B4});  // Class31
GUEST_COMPANION_TYPE_GETTER(0x8210CAC0, {.cache = 0x824BD328, .element = 0x820B55D8, .id = 39, .creator = 0x8210CA58,
                                         .name = 0x820057C8});  // Class39
GUEST_COMPANION_TYPE_GETTER(0x8210CC40, {.cache = 0x8244DFBC, .element = 0x820B77A0, .id = 62, .creator = 0x8210CBD8,
                                         .name = 0x8200581C});  // Class62
GUEST_COMPANION_TYPE_GETTER(0x8210CFA0, {.cache = 0x8244EA0C, .element = 0x820B4E80, .id = 623, .creator = 0x8210CF38,
                                         .name = 0x8200594C});  // Class623
GUEST_COMPANION_TYPE_GETTER(0x8210D1C0, {.cache = 0x82451DA0, .element = 0x820B5650, .id = 784, .creator = 0x8210D158,
                                         .name = 0x820059EC});  // Class784
GUEST_COMPANION_TYPE_GETTER(0x8210D2A0, {.cache = 0x8245092C, .element = AddressOf(guest::render::routine::Class792GetType),
                                         .id = 793, .creator = 0x8210D238, .name = 0x820059FC});  // Class793

#define CORE_AUX_CREATOR(at, ctor) \
  GUEST_CREATOR(at, {.size = classes::kHolderSize, .alignment = 4, .constructor = ctor, .zero_args = 1})
// A companion whose table is not known (guest/world/title_data.h): its
// creator makes nothing until it is.
#define CORE_AUX_CREATOR_ASKING(at, ctor, own_table, class_name)                                               \
  GUEST_CREATOR(at, {.size = classes::kHolderSize, .alignment = 4, .constructor = ctor, .zero_args = 1, \
                     .table = {own_table, class_name}})
CORE_AUX_CREATOR(0x8210C718, 0x820E8400);  // Class9
CORE_AUX_CREATOR_ASKING(0x8210C7F8, 0x820E84A0, guest::world::title::kClass11Vtable, "Class11");
CORE_AUX_CREATOR(0x8210C978, 0x820E8540);  // Class31
CORE_AUX_CREATOR_ASKING(0x8210CA58, 0x820E85E0, guest::world::title::kClass39Vtable, "Class39");
CORE_AUX_CREATOR(0x8210CBD8, 0x820E8680);  // Class62
CORE_AUX_CREATOR(0x8210CF38, 0x820E8720);  // Class623
CORE_AUX_CREATOR_ASKING(0x8210D158, 0x820E87C0, guest::world::title::kClass784Vtable, "Class784");
CORE_AUX_CREATOR_ASKING(0x8210D238, 0x820E8860, guest::world::title::kClass793Vtable, "Class793");
#undef CORE_AUX_CREATOR_ASKING
#undef CORE_AUX_CREATOR

// Constructors (object, value, u8 override) and type-flag virtuals (object).
#define CORE_AUX(ctor, flag, table, related)                                  \
  GUEST_HOLDER_CONSTRUCTOR(ctor, {.vtable = table, .partner = related}); \
  GUEST_TYPE_FLAG(flag, related)
CORE_AUX(0x8210C8D8, 0x8210C950, 0x82005770, AddressOf(wr::Class14GetType));   // Class15: Class14
CORE_AUX(0x8210CB38, 0x8210CBB0, 0x820057D8, AddressOf(wr::Class763GetType));  // Class770: Class763
CORE_AUX(0x8210CCB8, 0x8210CD30, 0x82005830, AddressOf(guest::input::routine::Class67GetType));  // Class68: Class67
CORE_AUX(0x8210CD58, 0x8210CDD0, 0x82005878, AddressOf(guest::input::routine::Class442GetType));                      // Class474: Class442
CORE_AUX(0x8210CDF8, 0x8210CE70, 0x820058C0, AddressOf(guest::world::routine::Class542GetType));                      // Class543: Class542
CORE_AUX(0x8210CE98, 0x8210CF10, 0x82005908, AddressOf(wr::Class696GetType));  // Class697: Class696
CORE_AUX(0x8210D018, 0x8210D090, 0x82005960, AddressOf(wr::Class636GetType));  // Class630: Class636
CORE_AUX(0x8210D0B8, 0x8210D130, 0x820059A8, AddressOf(wr::Class777GetType));  // Class775: Class777
CORE_AUX(0x8210D318, 0x8210D390, 0x82005A18, AddressOf(wr::Class794GetType));  // Class795: Class794
CORE_AUX(0x8210D3B8, 0x8210D430, 0x82005A60, AddressOf(wr::Class74GetType));   // Class75: Class74
#undef CORE_AUX

}  // namespace corvale::guest::render
