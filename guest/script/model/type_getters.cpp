// The lazy type getters of the script roots (ScriptElement, ScriptOp,
// ScriptNode, ScriptNodeB and the separate unary root ScriptUnaryNode with
// ScriptUnaryNodeB) and of the structural family bases.
#include "guest/core/objects.h"
#include "guest/kit/classes.h"
#include "guest/script/model/model.h"

namespace corvale::guest::script {

using core::address::kRootObjectGetType;
using namespace address;

// Class652's creator belongs to the part of the script block not translated yet.
GUEST_DECLARE_NEIGHBOUR(kClass652Create);

GUEST_TYPE_GETTER(0x821677A8, {.cache = 0x824FE4CC, .parent = kRootObjectGetType, .id = 106,
                               .name = 0x82008C5C, .sort = 0x82008C50});  // ScriptElement
GUEST_TYPE_GETTER(0x82169338, {.cache = 0x824FE5FC, .parent = kScriptElementGetType, .id = 107,
                               .name = 0x8200906C, .sort = 0x82009064});  // ScriptOp
GUEST_TYPE_GETTER(0x82168310, {.cache = 0x824FA770, .parent = kScriptElementGetType, .id = 108, .flags = 128,
                               .name = 0x82008D6C, .sort = 0x82008D64});  // ScriptNode
GUEST_TYPE_GETTER(0x82168380, {.cache = 0x824FA758, .parent = kScriptNodeGetType, .id = 109,
                               .name = 0x82008D7C, .sort = 0x82008D74});  // ScriptNodeB
GUEST_TYPE_GETTER(0x82168B48, {.cache = 0x824FA454, .parent = kRootObjectGetType, .id = 368,
                               .name = 0x82008FC8, .sort = 0x82008FB8});  // ScriptUnaryNode
GUEST_TYPE_GETTER(0x82168C20, {.cache = 0x824FA850, .parent = kScriptUnaryNodeGetType, .id = 369,
                               .name = 0x82008FE8, .sort = 0x82008FD8});  // ScriptUnaryNodeB
GUEST_TYPE_GETTER(0x8216CB08, {.cache = 0x824FE7EC, .parent = kScriptOpGetType, .id = 591,
                               .name = 0x820095D8, .sort = 0x820095CC});  // Class591
GUEST_TYPE_GETTER(0x8216CD20, {.cache = 0x824FE3FC, .parent = kScriptOpGetType, .id = 343,
                               .name = 0x820096C4, .sort = 0x820096A8});  // Class343
GUEST_TYPE_GETTER(0x82167998, {.cache = 0x824FDA28, .parent = kRootObjectGetType, .id = 0x1EC64893,
                               .name = 0x82008C84, .sort = 0x82008C70});  // BaseClassA
GUEST_TYPE_GETTER(0x821683F0, {.cache = 0x824FE5C8, .parent = kRootObjectGetType, .id = 305,
                               .name = 0x82008D9C, .sort = 0x82008D88});  // FamilyF6Base
GUEST_TYPE_GETTER(0x8216CCB0, {.cache = 0x824FE7E4, .parent = kRootObjectGetType, .id = 260,
                               .name = 0x82009684, .sort = 0x82009660});  // FamilyF7Base
GUEST_TYPE_GETTER(0x82167BD0, {.cache = 0x824FA6D8, .parent = kRootObjectGetType, .id = 0x54AF7055,
                               .name = 0x82008CF4, .sort = 0x82008CDC});  // FamilyF9Base
GUEST_TYPE_GETTER(0x82168200, {.cache = 0x824FE434, .parent = kRootObjectGetType, .id = 154,
                               .name = 0x82008D48, .sort = 0x82008D2C});  // FamilyF10Base
GUEST_TYPE_GETTER(0x8216C7E0, {.cache = 0x824FA6FC, .parent = kFamilyF10BaseGetType, .id = 184,
                               .name = 0x820094F8, .sort = 0x820094D8});  // Class184
GUEST_TYPE_GETTER(0x8216C850, {.cache = 0x824FE5EC, .parent = kClass184GetType, .id = 571,
                               .name = 0x82009534, .sort = 0x82009518});  // Class571
GUEST_TYPE_GETTER(0x82169040, {.cache = 0x824FE290, .parent = kRootObjectGetType, .id = 577,
                               .name = 0x82009004, .sort = 0x82008FF8});  // FamilyF13Base
GUEST_TYPE_GETTER(0x82167AF0, {.cache = 0x824FE384, .parent = kRootObjectGetType, .id = 0x8065089C,
                               .name = 0x82008CAC, .sort = 0x82008C98});  // Class8065089C
GUEST_TYPE_GETTER(0x82167CA8, {.cache = 0x825E6598, .parent = kRootObjectGetType, .id = 652,
                               .creator = kClass652Create, .name = 0x82008D1C, .sort = 0x82008D0C});  // Class652

}  // namespace corvale::guest::script
