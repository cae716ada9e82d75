// Type rows of render-side classes: type getters (the hand-written ones
// among them), the type thunks that continue in a getter, type words and
// flags, checked casts and an argument cast.
#include "guest/render/render_classes.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"
#include "guest/input/routines.h"

namespace corvale::guest::render {

using classes::kTypeWordA;
using classes::kTypeWordB;

// Class546's getter: its cache word is not known, so it registers by id on
// every call (the registry answers the descriptor already registered), with
// its texts and extra words (title data whose addresses are not known).
GUEST_TYPE_GETTER_BY_ID(0x82146CF0, {.parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 546, .creator = 0x82146C88,
                                     .word_a = guest::render::title::kClass546TypeWordA,
                                     .word_b = guest::render::title::kClass546TypeWordB, .flags = 3,
                                     .name = guest::render::title::kClass546Name, .sort = guest::render::title::kClass546Sort});

// The second argument is the routine that control continues in, so this address answers exactly
// the descriptor Class69's getter does. Class70's row further down takes the same getter as its
// parent, which ties both to one Class69 type.
GUEST_TYPE_VIRTUAL(0x82145638, AddressOf(guest::render::routine::Class69GetType));  // Class69

// Type getters. Flags and extra words of 0 take the parent's.
GUEST_TYPE_GETTER(0x82143990, {.cache = 0x824523A0, .parent = AddressOf(guest::render::routine::Class8GetType), .id = 21, .flags = 5,  // Class21
                               .creator = 0x82143928, .name = 0x82007EC8, .sort = 0x82007EA8,
                               .word_a = 0x82007EBC, .word_b = 0x82007EA4});
GUEST_TYPE_GETTER(0x82143C50, {.cache = 0x824B8D50, .parent = AddressOf(guest::objects::routine::Class26GetType), .id = 0xC2692D74,
                               .creator = 0x82143BE8, .name = 0x82007EE8, .sort = 0x82007EDC});
// Only the sort text comes through a title-data constant here; the name beside it is a literal
// guest address. Both forms fill the same kind of field, so the constant's name says nothing about
// the class.
GUEST_TYPE_GETTER(0x82143E40, {.cache = 0x8244FC6C, .parent = AddressOf(guest::objects::routine::Class26GetType), .id = 791,  // Class791
                               .creator = 0x82143DD8, .name = 0x82007EF4, .sort = guest::render::title::kHubCompanionName});
// The parent is given as the address of a getter, not as a finished descriptor, so no registered
// parent has to exist when the row is written. The Class441 thunk below repeats this getter's
// literal address, 0x82144CE0, and the two must stay equal.
GUEST_TYPE_GETTER(0x82144CE0, {.cache = 0x824B873C, .parent = AddressOf(guest::objects::routine::Class22GetType), .id = 441,  // Class441
                               .creator = 0x82144C60, .name = 0x82007F14, .sort = 0x82007F00});
// This row supplies its own flags and both extra words, so nothing of these is taken from the
// shared base. The type word rows below read them through this getter.
GUEST_TYPE_GETTER(0x82144E08, {.cache = 0x824BAA48, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 97, .flags = 5,
                               .creator = 0x82144DA0, .name = 0x82007F4C, .sort = 0x82007F2C,  // Class97
                               .word_a = 0x82007F3C, .word_b = 0x82007F28});
// Flags of 2 are this class's own. Class441 has the same parent but names no flags, so the two
// siblings can differ in them.
GUEST_TYPE_GETTER(0x821452C8, {.cache = 0x824B7B98, .parent = AddressOf(guest::objects::routine::Class22GetType), .id = 409, .flags = 2,
                               .creator = 0x82145260, .name = 0x82007F6C, .sort = 0x82007F5C});  // Class409
GUEST_TYPE_GETTER(0x82145448, {.cache = 0x8244EA1C, .parent = AddressOf(guest::objects::routine::Class23GetType), .id = 45,  // Class45
                               .creator = 0x821453E0, .name = 0x82007F8C, .sort = 0x82007F7C});
GUEST_TYPE_GETTER(0x82145588, {.cache = 0x824B96D4, .parent = AddressOf(guest::world::routine::Class14GetType), .id = 20,  // Class20
                               .creator = 0x82145520, .name = 0x82007FA8, .sort = 0x82007F9C});
GUEST_TYPE_GETTER(0x82146EC0, {.cache = 0x824B8F5C, .parent = AddressOf(guest::objects::routine::Class23GetType), .id = 601,  // Class601
                               .creator = 0x82146E38, .name = 0x82007FE8, .sort = 0x82007FD8});
// This getter also decides a checked cast below, so a change to its id or parent affects which
// objects that cast accepts, not just the type that is reported.
GUEST_TYPE_GETTER(0x821473F0, {.cache = 0x824BD5AC, .parent = AddressOf(guest::objects::routine::Class90GetType), .id = 745,  // Class745
                               .creator = 0x82147370, .name = 0x82008004, .sort = 0x82007FF8});
// Ids are full 32-bit values: this one is written in hex and is the same number that the getter's
// routine name carries, while small ids are written in decimal.
GUEST_TYPE_GETTER(0x821486C8, {.cache = 0x8244FC40, .parent = AddressOf(guest::effects::routine::Class563GetType), .id = 0x1363F5B0,
                               .creator = 0x82148660, .name = 0x8200802C, .sort = 0x82008010});
GUEST_TYPE_GETTER(0x8214AA10, {.cache = 0x824B7BB0, .parent = AddressOf(guest::objects::routine::Class23GetType), .id = 468,  // Class468
                               .creator = 0x8214A9A8, .name = 0x8200820C, .sort = 0x82008200});
GUEST_TYPE_GETTER(0x8214AB48, {.cache = 0x8244FC50, .parent = AddressOf(guest::objects::routine::Class23GetType), .id = 52,  // Class52
                               .creator = 0x8214AAE0, .name = 0x82008224, .sort = 0x82008218});
// Rows are not sorted by address: this one at 0x8214D2B8 stands before 0x8214B4C0. Search for an
// address instead of relying on its position.
GUEST_TYPE_GETTER(0x8214D2B8, {.cache = 0x824BD300, .parent = AddressOf(guest::objects::routine::Class90GetType), .id = 747,  // Class747
                               .creator = 0x8214D238, .name = 0x82008318, .sort = 0x82008308});
GUEST_TYPE_GETTER(0x8214B4C0, {.cache = 0x8244EA00, .parent = AddressOf(guest::objects::routine::Class90GetType), .id = 628,  // Class628
                               .creator = 0x8214B440, .name = 0x8200823C, .sort = 0x82008230});
GUEST_TYPE_GETTER(0x8214B6E8, {.cache = 0x8244FC78, .parent = AddressOf(guest::objects::routine::Class23GetType), .id = 48,  // Class48
                               .creator = 0x8214B680, .name = 0x82008258, .sort = 0x82008248});
// The cache word is a named title-data address here, so a change to that constant moves the cache
// this getter uses. The creator is still a literal.
GUEST_TYPE_GETTER(0x8214B828, {.cache = guest::render::title::kClass632Type, .parent = AddressOf(guest::objects::routine::Class90GetType), .id = 632,
                               .creator = 0x8214B7A8, .name = guest::render::title::kClass632Name, .sort = guest::render::title::kClass632Sort});

// Class70: under Class69.
GUEST_PARENT_FLAG_TYPE_GETTER(0x82150768, {.cache = guest::render::title::kClass70Type,
                                           .parent = AddressOf(guest::render::routine::Class69GetType), .id = 70,
                                           .creator = 0x82150700, .name = guest::render::title::kClass70Name});

// Type thunks.
GUEST_TYPE_VIRTUAL(0x82143A48, 0x821350D8);  // Class16
GUEST_TYPE_VIRTUAL(0x82143AE8, 0x821352B8);  // Class633
GUEST_TYPE_VIRTUAL(0x82143B30, 0x821357C8);  // Class602
GUEST_TYPE_VIRTUAL(0x82143BE0, 0x82135A20);  // Class797
// Naming the getter through its routine keeps this thunk in step with it if the address changes;
// rows that give a literal target have to be edited by hand.
GUEST_TYPE_VIRTUAL(0x82144EE0, AddressOf(guest::render::routine::Class97GetType));
GUEST_TYPE_VIRTUAL(0x82145378, 0x82136578);  // Class761
GUEST_TYPE_VIRTUAL(0x821453D8, 0x82136670);  // Class59
GUEST_TYPE_VIRTUAL(0x82145508, 0x82136790);  // Class77
GUEST_TYPE_VIRTUAL(0x82145680, 0x82136A98);  // Class44
GUEST_TYPE_VIRTUAL(0x821456C8, AddressOf(guest::input::routine::Class556GetType));  // Class556
GUEST_TYPE_VIRTUAL(0x82145F38, 0x82136D98);  // Class64
// The routine name holds no class number, so the trailing note is what ties this row to Class776.
GUEST_TYPE_VIRTUAL(0x82143D08, AddressOf(guest::input::routine::GetType));  // Class776
GUEST_TYPE_VIRTUAL(0x82145518, 0x82136868);  // Class757
// The target is the address of the Class468 getter row above, so 0x8214AAD8 and 0x8214AA10 answer
// the same type.
GUEST_TYPE_VIRTUAL(0x8214AAD8, 0x8214AA10);  // Class468
GUEST_TYPE_VIRTUAL(0x82149218, AddressOf(guest::render::routine::Class1363F5B0GetType));  // Class1363F5B0
GUEST_TYPE_VIRTUAL(0x82151820, 0x82144CE0);                 // Class441
GUEST_TYPE_VIRTUAL(0x82151A28, 0x821452C8);                 // Class409
GUEST_TYPE_VIRTUAL(0x82151A70, AddressOf(guest::render::routine::Class45GetType));                 // Class45
// Class546 has no cache word, so a call through this thunk ends in a registration by id each time,
// and the registry hands back the descriptor it already holds.
GUEST_TYPE_VIRTUAL(0x82151CA0, AddressOf(guest::render::routine::Class546GetType));  // Class546
GUEST_TYPE_VIRTUAL(0x82151D80, AddressOf(guest::render::routine::Class601GetType));                 // Class601

// Type words and flags.
GUEST_TYPE_WORD(0x82144F10, AddressOf(guest::render::routine::Class97GetType), kTypeWordB);   // Class97
GUEST_TYPE_WORD(0x82146D68, AddressOf(guest::render::routine::Class546GetType), kTypeWordB);  // Class546
// Word A and word B differ only in the selector passed last. Class97's row sets .word_a to
// 0x82007F3C, so the word found here is the class's own and not the parent's.
GUEST_TYPE_WORD(0x82144EE8, AddressOf(guest::render::routine::Class97GetType), kTypeWordA);   // Class97
GUEST_TYPE_WORD(0x82146D90, AddressOf(guest::render::routine::Class546GetType), kTypeWordB);  // Class546
// Class546's row gives flags of 3, so the flag is read from a descriptor with its own flags, not
// ones taken from the shared base.
GUEST_TYPE_FLAG(0x821508F8, AddressOf(guest::render::routine::Class546GetType));  // Class546

// Checked casts: the object or 0, 0 for a null object.
GUEST_CHECKED_CAST(0x8214F5F8, 0x82142F58);  // Class47
GUEST_CHECKED_CAST(0x8214F6E8, 0x821438B0);  // ClassE4F242B6
// Class745, Class747 and Class628 are siblings under Class90. An object of type 747 is therefore
// not a Class745, and the cast answers 0 for it even though they share a parent.
GUEST_CHECKED_CAST(0x8214FA08, AddressOf(guest::render::routine::Class745GetType));  // Class745
GUEST_CHECKED_CAST(0x8214FBE8, 0x8214BFB0);  // Class60D6C773

// This row uses a different macro from the checked casts above, so their rule for a null object
// should not be assumed to hold here.
GUEST_ARGUMENT_CAST(0x82145510, 0x82142358);  // Class757

}  // namespace corvale::guest::render
