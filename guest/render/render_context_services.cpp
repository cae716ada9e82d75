// The least that the platform front end asks of the spatial-node and
// render-context area beyond what other files of this folder hold: the type
// getters it names (with the parent and creator their registrations name).
#include "guest/core/objects.h"
#include "guest/kit/classes.h"
#include "guest/core/routines.h"
#include "guest/objects/routines.h"

// Class10 (abstract), Class622 (a SmallRecordB of 112 bytes), Class781
// (abstract) and Class782 under it; Class782's creator is its area's.
GUEST_TYPE_GETTER(0x820B3DB8, {.cache = 0x8244EA08, .parent = AddressOf(::corvale::guest::core::routine::SharedBaseGetType),
                               .id = 10, .flags = 5, .name = 0x82003324, .sort = 0x82003310,
                               .word_a = 0x82003318, .word_b = 0x8200330C});
GUEST_TYPE_GETTER(0x820B4E80, {.cache = 0x824B4BD8, .parent = AddressOf(::corvale::guest::core::routine::SharedBaseGetType),
                               .id = 622, .flags = 5, .creator = 0x820B4E18, .name = 0x82003640,
                               .sort = 0x82003620, .word_a = 0x82003630, .word_b = 0x8200361C});
GUEST_CREATOR(0x820B4E18, {.size = 112, .alignment = 4, .constructor = AddressOf(::corvale::guest::objects::routine::SmallRecordBConstruct)});  // SmallRecordB
GUEST_TYPE_GETTER(0x820B5650, {.cache = 0x824B4BE0, .parent = AddressOf(::corvale::guest::core::routine::SharedBaseGetType),
                               .id = 781, .flags = 5, .name = 0x82003724, .sort = 0x8200370C,
                               .word_a = 0x82003718, .word_b = 0x82003708});
GUEST_TYPE_GETTER(0x820B5730, {.cache = 0x824BD330, .parent = 0x820B5650, .id = 782, .flags = 5,
                               .creator = 0x820B56C8, .name = 0x82003744, .sort = 0x82003730,
                               .word_a = 0x82003718, .word_b = 0x82003708});
GUEST_DECLARE_NEIGHBOUR(0x820B56C8);  // Class782's creator
