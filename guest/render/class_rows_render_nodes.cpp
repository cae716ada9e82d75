// Standard routines of render-side classes: the Class59818DD0 and Class60448585
// getters and creators, Class433's creator, type thunks, checked casts, the
// small classes' copies, the render classes' copies and deleting destructors.
#include "guest/render/render_classes.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/input/routines.h"

namespace corvale::guest::render {

using classes::CopyByte;
using classes::CopyCall;
using classes::CopyRow;
using classes::CopyWord;

GUEST_TYPE_GETTER(0x821547C8, {.cache = guest::render::title::kClass59818DD0Type, .parent = AddressOf(guest::objects::routine::Class90GetType),
                               .id = 0x59818DD0, .creator = 0x82154760, .name = guest::render::title::kClass59818DD0Name,
                               .sort = guest::render::title::kClass59818DD0Sort});
GUEST_TYPE_GETTER(0x821548B0, {.cache = guest::render::title::kClass60448585Type, .parent = AddressOf(guest::objects::routine::Class90GetType),
                               .id = 0x60448585, .creator = 0x82154848, .name = guest::render::title::kClass60448585Name,
                               .sort = guest::render::title::kClass60448585Sort});

// Creators (context, owner) -> the constructor's result, or 0.
GUEST_STORING_CREATOR(0x82154760, {.size = 720, .constructor = AddressOf(guest::render::routine::Class59818DD0Construct),
                                   .constructor_result = true});
GUEST_STORING_CREATOR(0x82154848, {.size = 720, .constructor = 0x821495C8, .constructor_result = true});
GUEST_STORING_CREATOR(0x821581D8, {.size = classes::kHolderSize, .alignment = 4, .constructor = 0x821507E0,  // Class433
                                   .zero_args = 1, .constructor_result = true});

// Type thunks: each continues in the routine named, registers unchanged.
GUEST_TYPE_VIRTUAL(0x82154840, AddressOf(guest::render::routine::Class59818DD0GetType));
GUEST_TYPE_VIRTUAL(0x82154B58, AddressOf(guest::render::routine::Class52GetType));  // Class52
GUEST_TYPE_VIRTUAL(0x821558A8, 0x8214B4C0);  // Class628
GUEST_TYPE_VIRTUAL(0x821559A8, AddressOf(guest::render::routine::Class48GetType));  // Class48
GUEST_TYPE_VIRTUAL(0x82155E58, 0x8214D2B8);  // Class747
GUEST_TYPE_VIRTUAL(0x82157FD8, AddressOf(guest::render::routine::Class17GetType));
GUEST_TYPE_VIRTUAL(0x82158020, AddressOf(guest::render::routine::Class25GetType));
GUEST_TYPE_VIRTUAL(0x82158068, AddressOf(guest::render::routine::Class40GetType));
GUEST_TYPE_VIRTUAL(0x821580B0, AddressOf(guest::render::routine::Class811B48D6GetType));
GUEST_TYPE_VIRTUAL(0x821580F8, AddressOf(guest::render::routine::Class60GetType));
GUEST_TYPE_VIRTUAL(0x82158140, AddressOf(guest::render::routine::Class65GetType));
GUEST_TYPE_VIRTUAL(0x82158188, AddressOf(guest::render::routine::Class1CCC5042GetType));
GUEST_TYPE_VIRTUAL(0x821581D0, AddressOf(guest::render::routine::Class70GetType));

// A vtable entry that continues in Class1363F5B0::ReleaseElements (inherited
// unchanged), registers passed on as they are.
void ContinueInReleaseElements(PPCContext& ctx, u8* base) { CallAddress(ctx, base, AddressOf(guest::render::routine::Class1363F5B0ReleaseElements)); }
GUEST_FUNCTION(0x82154758, ContinueInReleaseElements);

// Checked casts.
GUEST_CHECKED_CAST(0x821570D8, AddressOf(guest::render::routine::Class17GetType));
GUEST_CHECKED_CAST(0x82157128, AddressOf(guest::render::routine::Class25GetType));
GUEST_CHECKED_CAST(0x82157178, AddressOf(guest::render::routine::Class40GetType));
GUEST_CHECKED_CAST(0x821571C8, AddressOf(guest::render::routine::Class811B48D6GetType));
GUEST_CHECKED_CAST(0x82157218, AddressOf(guest::render::routine::Class60GetType));
GUEST_CHECKED_CAST(0x82157268, AddressOf(guest::render::routine::Class65GetType));
GUEST_CHECKED_CAST(0x821572B8, AddressOf(guest::render::routine::Class1CCC5042GetType));
GUEST_CHECKED_CAST(0x82157308, AddressOf(guest::render::routine::Class70GetType));
GUEST_CHECKED_CAST(0x82157358, AddressOf(guest::render::routine::Class759GetType));
GUEST_CHECKED_CAST(0x821573A8, AddressOf(guest::render::routine::Class778GetType));
GUEST_CHECKED_CAST(0x821573F8, AddressOf(guest::render::routine::Class787GetType));
GUEST_CHECKED_CAST(0x82157448, AddressOf(guest::render::routine::Class29GetType));  // Class29
GUEST_CHECKED_CAST(0x82157E80, AddressOf(guest::render::routine::Class59818DD0GetType));
GUEST_CHECKED_CAST(0x82157ED0, AddressOf(guest::render::routine::Class60448585GetType));

// Copies of the small classes (this, source): the byte at +8 and the word at
// +12 of the cast source; r3 is left holding the cast source, as the title's
// code leaves it.
template <const CopyRow& Row>
u32 SmallClassCopyFrom(Guest& g, u32 object, u32 source) {
  return classes::CastAndCopy(g, Row, object, source);
}
#define SMALL_CLASS_COPY(at, by)                                                                   \
  static constexpr CopyRow small_copy_##at{.cast = by, .steps = {CopyByte(8), CopyWord(12)}}; \
  GUEST_FUNCTION(at, SmallClassCopyFrom<small_copy_##at>)
SMALL_CLASS_COPY(0x82157F98, 0x821570D8);  // Class17
SMALL_CLASS_COPY(0x82158028, 0x82157178);  // Class40
SMALL_CLASS_COPY(0x82158070, 0x821571C8);  // Class811B48D6
SMALL_CLASS_COPY(0x821580B8, 0x82157218);  // Class60
SMALL_CLASS_COPY(0x82158100, 0x82157268);  // Class65
SMALL_CLASS_COPY(0x82158148, 0x821572B8);  // Class1CCC5042
SMALL_CLASS_COPY(0x82158190, 0x82157308);  // Class70
#undef SMALL_CLASS_COPY

// Copies of the render classes (this, source) -> this.
GUEST_COPY_FROM(0x82154AD8, {.cast = 0x8214FA58, .steps = {CopyCall(0x8213CAA8)}});                    // Class468
GUEST_COPY_FROM(0x82154B18, {.cast = 0x8214FAA8, .steps = {CopyCall(AddressOf(guest::render::routine::Class52CopyFrom))}});                    // Class52
GUEST_COPY_FROM(0x82155868, {.cast = 0x8214FAF8, .steps = {CopyCall(AddressOf(guest::render::routine::Class90CopyFrom))}});  // Class628
GUEST_COPY_FROM(0x82155968, {.cast = 0x8214FB48, .steps = {CopyCall(0x8213E8C8)}});                    // Class48
GUEST_COPY_FROM(0x821559B0, {.cast = 0x8214FB98, .steps = {CopyCall(0x8213EC30)}});                    // Class632
GUEST_COPY_FROM(0x82155AC8, {.cast = 0x8214FBE8, .steps = {CopyCall(0x8213ED10)}});                    // Class60D6C773
GUEST_COPY_FROM(0x82155E18, {.cast = 0x8214FC38, .steps = {CopyCall(AddressOf(guest::render::routine::Class90CopyFrom))}});  // Class747

// Deleting destructors (this, flags) -> this.
GUEST_DELETING_DESTRUCTOR(0x82155C48, {.destructor = 0x8214C8D0, .free = address::kObjectFree});  // Class20
GUEST_DELETING_DESTRUCTOR(0x82155C98, {.destructor = 0x8214CB58, .free = address::kObjectFree});  // Class29
GUEST_BODY_DESTRUCTOR(0x82154928, {.vtable = guest::render::title::kClass90FamilyVtable,
                                   .bodies = {AddressOf(guest::input::routine::PartModelReleasePartBuffers), AddressOf(guest::render::routine::LinkedSpatialNodeDestroyBody)}});

}  // namespace corvale::guest::render
