// Standard routines of render-side classes: checked casts, the companion
// classes' getters and creators, type thunks, copies, the small member
// classes' constructors and a type-flag query.
#include "guest/render/render_classes.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

using classes::CopyCall;
using classes::CopyWord;

// Checked casts: (object) -> the object when it is of the class, else 0.
GUEST_CHECKED_CAST(0x8214F648, 0x821436D0);  // Class4EB3AE7D
// The first number is the cast's own address and the second the getter of the class it tests for.
// Copy rows refer to casts by that first address: Class13's copy at 0x82150C20 names 0x8214F698.
// Changing the getter here therefore also changes which sources that copy accepts.
GUEST_CHECKED_CAST(0x8214F698, AddressOf(guest::render::routine::Class13GetType));  // Class13
GUEST_CHECKED_CAST(0x8214F738, AddressOf(guest::render::routine::Class21GetType));  // Class21
GUEST_CHECKED_CAST(0x8214F788, 0x82143C50);  // ClassC2692D74
GUEST_CHECKED_CAST(0x8214F7D8, 0x82143E40);  // Class791
GUEST_CHECKED_CAST(0x8214F828, 0x82144CE0);  // Class441
GUEST_CHECKED_CAST(0x8214F878, AddressOf(guest::render::routine::Class97GetType));   // Class97
GUEST_CHECKED_CAST(0x8214F8C8, 0x821452C8);  // Class409
GUEST_CHECKED_CAST(0x8214F918, 0x82145588);  // Class20
GUEST_CHECKED_CAST(0x8214F968, AddressOf(guest::render::routine::Class546GetType));  // Class546
// Class601's copy at 0x82151D30 relies on this test before it copies the word at +400, which lies
// past the linked-spatial-node members. A looser test would let it read that word from an object
// that may not have it.
GUEST_CHECKED_CAST(0x8214F9B8, AddressOf(guest::render::routine::Class601GetType));  // Class601
GUEST_CHECKED_CAST(0x8214FA58, 0x8214AA10);  // Class468
GUEST_CHECKED_CAST(0x8214FAA8, AddressOf(guest::render::routine::Class52GetType));  // Class52
// Class628 and Class747 are both created as 704 bytes through Class90Construct and differ there
// only in the table written, so size and base cannot tell them apart. The getter named in each
// cast row is what does.
GUEST_CHECKED_CAST(0x8214FAF8, 0x8214B4C0);  // Class628
GUEST_CHECKED_CAST(0x8214FB48, AddressOf(guest::render::routine::Class48GetType));  // Class48
GUEST_CHECKED_CAST(0x8214FB98, AddressOf(guest::render::routine::Class632GetType));  // Class632
GUEST_CHECKED_CAST(0x8214FC38, 0x8214D2B8);  // Class747

// Companion classes: registered under CoreAux, flags 0x10 when the partner's
// descriptor has bit 0 set.
GUEST_COMPANION_TYPE_GETTER(0x82150100, {.cache = guest::render::title::kClass17Type, .element = 0x821350D8, .id = 17,
                                         .creator = 0x82150098, .name = guest::render::title::kClass17Name});
// Three links must agree in a companion row: .element is the getter of the partner class, .id is
// the number in the class's own name, and .creator is the address of a creator row. Here
// 0x82150178 is the Class25 creator below. In these rows the creator sits 0x68 bytes before its
// getter, as 0x821501E0 - 0x82150178 shows, which is a quick check on a new entry.
GUEST_COMPANION_TYPE_GETTER(0x821501E0, {.cache = guest::render::title::kClass25Type, .element = AddressOf(guest::render::routine::Class24GetType), .id = 25,
                                         .creator = 0x82150178, .name = guest::render::title::kClass25Name});
// This creator, like those of Class1CCC5042 and Class787, is a plain GUEST_CREATOR row in
// class_creator_rows.cpp, not one of the COMPANION_CREATOR rows below. It asks for the same 16
// bytes at alignment 4.
GUEST_COMPANION_TYPE_GETTER(0x821502C0, {.cache = guest::render::title::kClass40Type, .element = 0x821351D8, .id = 40,
                                         .creator = 0x82150258, .name = guest::render::title::kClass40Name});
GUEST_COMPANION_TYPE_GETTER(0x821503E8, {.cache = guest::render::title::kClass811B48D6Type, .element = 0x821358C0,
                                         .id = 0x811B48D6, .creator = 0x82150380, .name = guest::render::title::kClass811B48D6Name});
GUEST_COMPANION_TYPE_GETTER(0x821504C8, {.cache = guest::render::title::kClass60Type, .element = 0x82136670, .id = 60,
                                         .creator = 0x82150460, .name = guest::render::title::kClass60Name});
GUEST_COMPANION_TYPE_GETTER(0x821505A8, {.cache = guest::render::title::kClass65Type, .element = 0x82136D98, .id = 65,
                                         .creator = 0x82150540, .name = guest::render::title::kClass65Name});
GUEST_COMPANION_TYPE_GETTER(0x82150688, {.cache = guest::render::title::kClass1CCC5042Type, .element = AddressOf(guest::render::routine::ClassD7E6D82AGetType),
                                         .id = 0x1CCC5042, .creator = 0x82150620, .name = guest::render::title::kClass1CCC5042Name});
GUEST_COMPANION_TYPE_GETTER(0x82150988, {.cache = guest::render::title::kClass759Type, .element = 0x82136868, .id = 759,
                                         .creator = 0x82150920, .name = guest::render::title::kClass759Name});
// The partner getter has no class number in its name; class_row_references.cpp lists it as
// Class776's.
GUEST_COMPANION_TYPE_GETTER(0x82150A68, {.cache = guest::render::title::kClass778Type, .element = AddressOf(guest::input::routine::GetType), .id = 778,
                                         .creator = 0x82150A00, .name = guest::render::title::kClass778Name});
GUEST_COMPANION_TYPE_GETTER(0x82150B48, {.cache = guest::render::title::kClass787Type, .element = 0x821352B8, .id = 787,
                                         .creator = 0x82150AE0, .name = guest::render::title::kClass787Name});

// Creators (context, owner) -> the constructor's result, or 0 when the
// 16-byte block cannot be had.
#define COMPANION_CREATOR(at, ctor)                                                               \
  GUEST_STORING_CREATOR(at, {.size = classes::kHolderSize, .alignment = 4, .constructor = ctor, .zero_args = 1, \
                             .constructor_result = true})
// The addresses on the left are the .creator values of the getters above, so the two must change
// together. The macro fixes size, alignment and the one extra zero argument for all seven rows,
// leaving only the constructor to vary.
COMPANION_CREATOR(0x82150098, 0x82142CC0);  // Class17
COMPANION_CREATOR(0x82150178, 0x82142D60);  // Class25
COMPANION_CREATOR(0x82150380, 0x82143018);  // Class811B48D6
COMPANION_CREATOR(0x82150460, 0x82143100);  // Class60
COMPANION_CREATOR(0x82150540, 0x821431A0);  // Class65
COMPANION_CREATOR(0x82150920, 0x82143380);  // Class759
COMPANION_CREATOR(0x82150A00, 0x82143420);  // Class778
#undef COMPANION_CREATOR

// Type thunks: each continues in its class's getter.
GUEST_TYPE_VIRTUAL(0x82150378, 0x82142F58);  // Class47
// The getter is the one the cast at 0x8214F648 tests with, so the type an object reports and the
// type the cast accepts stay the same. The thunks for Class13, Class21, ClassC2692D74 and Class791
// match their cast rows in the same way.
GUEST_TYPE_VIRTUAL(0x82150C18, 0x821436D0);  // Class4EB3AE7D
GUEST_TYPE_VIRTUAL(0x82150C88, AddressOf(guest::render::routine::Class13GetType));  // Class13
GUEST_TYPE_VIRTUAL(0x82150CE8, 0x821438B0);  // ClassE4F242B6
GUEST_TYPE_VIRTUAL(0x82150D58, AddressOf(guest::render::routine::Class21GetType));  // Class21
GUEST_TYPE_VIRTUAL(0x82150E20, 0x82143C50);  // ClassC2692D74
GUEST_TYPE_VIRTUAL(0x82150E68, 0x82143E40);  // Class791

// Copies (this, source) -> this.
GUEST_COPY_FROM(0x82150BC0, {.cast = 0x8214F648,  // Class4EB3AE7D
                             .steps = {CopyCall(AddressOf(guest::effects::routine::KeyTimelineAssign)), CopyCall(AddressOf(guest::input::routine::FloatArrayAssign), 24)}});
// Class13 holds the same pair that Class4EB3AE7D's copy handles, moved up by 88 bytes behind the
// managed-object base: the timeline goes from 0 to 88 and the float array from 24 to 88 + 24 =
// 112. If the pair's layout changes, both rows have to follow.
GUEST_COPY_FROM(0x82150C20, {.cast = 0x8214F698,  // Class13
                             .steps = {CopyCall(AddressOf(guest::core::routine::ManagedObjectCopyFrom)), CopyCall(AddressOf(guest::effects::routine::KeyTimelineAssign), 88),
                                       CopyCall(AddressOf(guest::input::routine::FloatArrayAssign), 112)}});
// The word at +256 is the first one past the spatial-node part, which is 256 bytes long in
// Class441's creator. The node copy does not stand for it, so it needs its own step.
GUEST_COPY_FROM(0x82150DD0, {.cast = 0x8214F788, .steps = {CopyCall(AddressOf(guest::render::routine::SpatialNodeCopyMembers)), CopyWord(256)}});  // ClassC2692D74
GUEST_COPY_FROM(0x82150E28, {.cast = 0x8214F7D8, .steps = {CopyCall(0x8213E418)}});                 // Class791

// Small member classes (memory, owner, flag) -> memory.
GUEST_HOLDER_CONSTRUCTOR(0x821507E0, {.vtable = guest::render::title::kClass433Vtable, .partner = AddressOf(guest::render::routine::Class97GetType)});
// The partner is the getter of Class546, a different class from the one being constructed; the
// table is Class547's own.
GUEST_HOLDER_CONSTRUCTOR(0x82150880, {.vtable = guest::render::title::kClass547Vtable, .partner = AddressOf(guest::render::routine::Class546GetType)});

// The query is tied to Class97, the same type that Class433's constructor above names as its
// partner.
GUEST_TYPE_FLAG(0x82150858, AddressOf(guest::render::routine::Class97GetType));  // Class97

}  // namespace corvale::guest::render
