// Standard routines of render-side classes, third group (those among the
// volume-pass code): casts, creators, Class70's getter, member copies and a
// type-flag query, and Class540's member copy.

#include "guest/kit/log_once.h"
#include "guest/effects/effect_stand_ins.h"
#include "guest/render/render_classes.h"
#include "guest/script/pointer_array.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

using classes::CopyByte;
using classes::CopyCall;
using classes::CopyHost;
using classes::CopyStep;
using classes::CopyVector;
using classes::CopyWord;

namespace {

// Class1363F5B0's cast belongs to the script object model and has no guest
// address yet; until it is translated it accepts nothing, so the copy that
// uses it copies nothing.
u32 Class1363F5B0DynamicCast(Guest&, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: Class1363F5B0's cast is not translated yet; its copy copies nothing");
  return 0;
}

}  // namespace

GUEST_CHECKED_CAST(0x8214F5F8, 0x82142F58);  // Class47
GUEST_CHECKED_CAST(0x8214F6E8, 0x821438B0);  // ClassE4F242B6
GUEST_CHECKED_CAST(0x8214FA08, 0x821473F0);  // Class745
GUEST_CHECKED_CAST(0x8214FBE8, 0x8214BFB0);  // Class60D6C773

// Creators (context, argument) -> the block or 0; 16 bytes, alignment 4.
GUEST_CREATOR(0x82150258, {.size = 16, .alignment = 4, .constructor = 0x82142E00, .zero_args = 1});  // Class40
GUEST_CREATOR(0x82150620, {.size = 16, .alignment = 4, .constructor = 0x82143240, .zero_args = 1});  // Class1CCC5042
GUEST_CREATOR(0x82150700, {.size = 16, .alignment = 4, .constructor = 0x821432E0, .zero_args = 1});  // Class70
GUEST_CREATOR(0x82150AE0, {.size = 16, .alignment = 4, .constructor = 0x821434C0, .zero_args = 1});  // Class787

// Class70's parent is Class69, whose getter has no guest address yet.
GUEST_PARENT_FLAG_TYPE_GETTER(0x82150768, {.cache = guest::render::title::kClass70Type, .id = 70, .creator = 0x82150700,
                                           .name = guest::render::title::kClass70Name, .host_parent = &Class69GetType});

// Member copies (destination, source).
GUEST_COPY_FROM(0x82150338, {.cast = 0x8214F5F8, .steps = {CopyByte(8), CopyWord(12)}});  // Class47
GUEST_COPY_FROM(0x82157FE0, {.cast = 0x82157128, .steps = {CopyByte(8), CopyWord(12)}});  // Class25
GUEST_COPY_FROM(0x82150C90, {.cast = 0x8214F6E8,  // ClassE4F242B6
                             .steps = {CopyCall(AddressOf(guest::effects::routine::CopyTwoFloatArrays)), CopyHost(&script::PointerArrayAssign, 24)}});
GUEST_COPY_FROM(0x82150CF0, {.cast = 0x8214F738,  // Class21
                             .steps = {CopyCall(AddressOf(guest::core::routine::ManagedObjectCopyFrom)), CopyCall(AddressOf(guest::effects::routine::CopyTwoFloatArrays), 88),
                                       CopyHost(&script::PointerArrayAssign, 112)}});
GUEST_COPY_FROM(0x82154008, {.steps = {CopyCall(0x8213ABD8)}, .host_cast = &Class1363F5B0DynamicCast});

GUEST_TYPE_FLAG(0x821508F8, AddressOf(guest::render::routine::Class546GetType));  // Class546

// Class540's member copy, reached from the class's copy entry after its cast:
// every member in this order.
namespace {
constexpr CopyStep kClass540Members[] = {
    CopyCall(AddressOf(guest::core::routine::ManagedObjectCopyFrom)),
    CopyVector(96), CopyVector(112), CopyVector(128), CopyVector(144), CopyWord(160), CopyVector(176),
    CopyVector(192), CopyWord(208), CopyWord(212),
    CopyHost(&script::PointerArrayAssign, 216), CopyCall(AddressOf(guest::render::routine::ByteArrayArrayAssign), 220),
    CopyHost(&ByteArrayAssign, 224), CopyCall(AddressOf(guest::core::routine::CloneOwnedPtrArray), 228),
    CopyHost(&script::PointerArrayAssign, 236), CopyHost(&script::PointerArrayAssign, 240),
    CopyHost(&effects::PairArrayAssignB, 244), CopyCall(AddressOf(guest::objects::routine::OwnedPtrAssign), 248),
    CopyWord(252), CopyWord(256), CopyWord(260), CopyWord(264), CopyByte(268), CopyByte(269), CopyWord(272),
    CopyByte(276), CopyWord(280), CopyWord(284), CopyWord(288), CopyWord(292), CopyWord(296), CopyWord(300),
    CopyWord(304), CopyWord(308),
};
}  // namespace

void Class540CopyMembers(Guest& g, u32 destination, u32 source) {
  classes::RunCopySteps(g, kClass540Members, destination, source);
}
GUEST_FUNCTION(0x82152740, Class540CopyMembers);

}  // namespace corvale::guest::render
