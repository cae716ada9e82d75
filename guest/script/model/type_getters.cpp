// The lazy type getters of the script roots (ScriptElement, ScriptOp,
// ScriptNode, ScriptNodeB and the separate unary root ScriptUnaryNode with
// ScriptUnaryNodeB) and of the structural family bases.
#include "guest/core/objects.h"
#include "guest/kit/classes.h"
#include "guest/script/model/model.h"
#include "guest/core/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {


// Class652's creator belongs to the part of the script block not translated yet.
GUEST_DECLARE_NEIGHBOUR(AddressOf(guest::script::routine::Class652Create));

// The cache word is guest memory that belongs to this one type. No two rows here share one, and a
// new row must keep to that, or two classes would answer with the same type.
GUEST_TYPE_GETTER(0x821677A8, {.cache = 0x824FE4CC, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 106,
                               .name = 0x82008C5C, .sort = 0x82008C50});  // ScriptElement
// The parent is given as the address of another getter, not as a type, so the order of the rows in
// this file carries no meaning.
GUEST_TYPE_GETTER(0x82169338, {.cache = 0x824FE5FC, .parent = AddressOf(guest::script::routine::ScriptElementGetType), .id = 107,
                               .name = 0x8200906C, .sort = 0x82009064});  // ScriptOp
// This is the only row here that sets flags. ScriptNodeB below has this type as its parent but
// names no flags of its own, so a change to the 128 here does not alter that row.
GUEST_TYPE_GETTER(0x82168310, {.cache = 0x824FA770, .parent = AddressOf(guest::script::routine::ScriptElementGetType), .id = 108, .flags = 128,
                               .name = 0x82008D6C, .sort = 0x82008D64});  // ScriptNode
GUEST_TYPE_GETTER(0x82168380, {.cache = 0x824FA758, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 109,
                               .name = 0x82008D7C, .sort = 0x82008D74});  // ScriptNodeB
// The parent is the root object and not ScriptElement. Going up from ScriptUnaryNodeB gives 369,
// 368, then the root, and never 106, so code that expects a ScriptElement must not take unary
// nodes for one.
GUEST_TYPE_GETTER(0x82168B48, {.cache = 0x824FA454, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 368,
                               .name = 0x82008FC8, .sort = 0x82008FB8});  // ScriptUnaryNode
GUEST_TYPE_GETTER(0x82168C20, {.cache = 0x824FA850, .parent = AddressOf(guest::script::routine::ScriptUnaryNodeGetType), .id = 369,
                               .name = 0x82008FE8, .sort = 0x82008FD8});  // ScriptUnaryNodeB
// The chain upwards is 591, 107, 106, root, which makes this class both a ScriptOp and a
// ScriptElement.
GUEST_TYPE_GETTER(0x8216CB08, {.cache = 0x824FE7EC, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 591,
                               .name = 0x820095D8, .sort = 0x820095CC});  // Class591
GUEST_TYPE_GETTER(0x8216CD20, {.cache = 0x824FE3FC, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 343,
                               .name = 0x820096C4, .sort = 0x820096A8});  // Class343
// Some ids are full 32-bit values, not small numbers like 106, so an id cannot serve as an index
// into a compact table.
GUEST_TYPE_GETTER(0x82167998, {.cache = 0x824FDA28, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 0x1EC64893,
                               .name = 0x82008C84, .sort = 0x82008C70});  // BaseClassA
GUEST_TYPE_GETTER(0x821683F0, {.cache = 0x824FE5C8, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 305,
                               .name = 0x82008D9C, .sort = 0x82008D88});  // FamilyF6Base
GUEST_TYPE_GETTER(0x8216CCB0, {.cache = 0x824FE7E4, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 260,
                               .name = 0x82009684, .sort = 0x82009660});  // FamilyF7Base
GUEST_TYPE_GETTER(0x82167BD0, {.cache = 0x824FA6D8, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 0x54AF7055,
                               .name = 0x82008CF4, .sort = 0x82008CDC});  // FamilyF9Base
GUEST_TYPE_GETTER(0x82168200, {.cache = 0x824FE434, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 154,
                               .name = 0x82008D48, .sort = 0x82008D2C});  // FamilyF10Base
GUEST_TYPE_GETTER(0x8216C7E0, {.cache = 0x824FA6FC, .parent = AddressOf(guest::script::routine::FamilyF10BaseGetType), .id = 184,
                               .name = 0x820094F8, .sort = 0x820094D8});  // Class184
// The chain is 571, 184, 154, root. A new parent for Class184 would therefore move this class as
// well.
GUEST_TYPE_GETTER(0x8216C850, {.cache = 0x824FE5EC, .parent = AddressOf(guest::script::routine::Class184GetType), .id = 571,
                               .name = 0x82009534, .sort = 0x82009518});  // Class571
GUEST_TYPE_GETTER(0x82169040, {.cache = 0x824FE290, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 577,
                               .name = 0x82009004, .sort = 0x82008FF8});  // FamilyF13Base
// This id has its top bit set. It has to stay unsigned, since a signed 32-bit copy would be
// negative and sort before the small ids.
GUEST_TYPE_GETTER(0x82167AF0, {.cache = 0x824FE384, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 0x8065089C,
                               .name = 0x82008CAC, .sort = 0x82008C98});  // Class8065089C
// Only this row names a creator; the others here register their types without one. Its cache word
// also lies well away from the 0x824Fxxxx words of the other rows, so the caches cannot be treated
// as one block.
GUEST_TYPE_GETTER(0x82167CA8, {.cache = 0x825E6598, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 652,
                               .creator = AddressOf(guest::script::routine::Class652Create), .name = 0x82008D1C, .sort = 0x82008D0C});  // Class652

}  // namespace corvale::guest::script
