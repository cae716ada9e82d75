// Copies of render-side classes: assignments from another object through
// the class's member copy, inline member copies, the render node's float
// assignment and Class540's member copy.
#include "guest/render/render_classes.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::render {

using classes::CopyByte;
using classes::CopyCall;
using classes::CopyStep;
using classes::CopyVector;
using classes::CopyWord;


// Assignments from another object (this, other) -> this, through the class's
// member copy with the cast other.
GUEST_COPY_FROM(0x82143A08, {.cast = 0x82142038, .steps = {CopyCall(0x82132F48)}});  // Class16
GUEST_COPY_FROM(0x82143AA8, {.cast = 0x821420D8, .steps = {CopyCall(0x82135330)}});  // Class633
GUEST_COPY_FROM(0x82145338, {.cast = 0x82142268, .steps = {CopyCall(0x8212CFD8)}});  // Class761
GUEST_COPY_FROM(0x821454C8, {.cast = 0x82142308, .steps = {CopyCall(AddressOf(guest::effects::routine::Class77CopyFrom))}});  // Class77
GUEST_COPY_FROM(0x821455F8, {.cast = 0x821423A8, .steps = {CopyCall(0x82126F00)}});  // Class69
GUEST_COPY_FROM(0x82146838, {.cast = 0x82142538, .steps = {CopyCall(0x82128CB8)}});  // Class24
GUEST_COPY_FROM(0x82143AF0, {.cast = 0x82142128, .steps = {CopyCall(AddressOf(guest::effects::routine::CopyArrayRecord))}});
GUEST_COPY_FROM(0x82143CC8, {.cast = 0x82142218, .steps = {CopyCall(AddressOf(guest::effects::routine::CopyLoadableMembers))}});
GUEST_COPY_FROM(0x82145640, {.cast = 0x821423F8, .steps = {CopyCall(AddressOf(guest::effects::routine::Class44CopyMembers))}});
GUEST_COPY_FROM(0x82145688, {.cast = 0x82142448, .steps = {CopyCall(AddressOf(guest::effects::routine::Class556CopyMembers))}});
GUEST_COPY_FROM(0x82145EF8, {.cast = 0x82142498, .steps = {CopyCall(AddressOf(guest::effects::routine::Class64CopyMembers))}});
GUEST_COPY_FROM(0x82145F40,
                {.cast = 0x821424E8, .steps = {CopyCall(AddressOf(guest::effects::routine::ClassD7E6D82ACopyMembers))}});

// Copy-from virtuals (this, source) -> this: the cast source's members. A
// source of another class copies nothing.
GUEST_COPY_FROM(0x821517E0, {.cast = 0x8214F828, .steps = {CopyCall(AddressOf(guest::render::routine::SpatialNodeCopyMembers))}});  // Class441
GUEST_COPY_FROM(0x82151828, {.cast = 0x8214F878, .steps = {CopyCall(0x82136288)}});                  // Class97
GUEST_COPY_FROM(0x821519E8, {.cast = 0x8214F8C8, .steps = {CopyCall(0x82136C60)}});                  // Class409
GUEST_COPY_FROM(0x82151A30, {.cast = AddressOf(guest::script::routine::Class45DynamicCast), .steps = {CopyCall(0x8213C0C8)}});  // Class45
GUEST_COPY_FROM(0x82151C60, {.cast = 0x8214F968, .steps = {CopyCall(0x82137EC8)}});                  // Class546
GUEST_COPY_FROM(0x82151D30, {.cast = 0x8214F9B8, .steps = {CopyCall(AddressOf(guest::render::routine::LinkedSpatialNodeCopyFrom)), CopyWord(400)}});  // Class601

// Inline copies: the managed-object part, then the counted array at +88.
GUEST_COPY_FROM(0x82143B38, {.cast = 0x82142178,  // Class5245EFE1
                             .steps = {CopyCall(AddressOf(guest::core::routine::ManagedObjectCopyFrom)),
                                       CopyCall(AddressOf(guest::effects::routine::PairArrayAssignB), 88)}});
GUEST_COPY_FROM(0x82145380, {.cast = 0x821422B8,  // Class59
                             .steps = {CopyCall(AddressOf(guest::core::routine::ManagedObjectCopyFrom)),
                                       CopyCall(AddressOf(guest::script::routine::PointerArrayAssign), 88)}});

// Inline member copies (this, source) -> this.
GUEST_COPY_FROM(0x82143A50, {.cast = 0x82142088,  // Class35
                             .steps = {CopyCall(AddressOf(guest::core::routine::ManagedObjectCopyFrom)),
                                       CopyCall(AddressOf(guest::script::routine::PointerArrayAssign), 88)}});
GUEST_COPY_FROM(0x82143B90, {.cast = 0x821421C8,  // Class797
                             .steps = {CopyCall(AddressOf(guest::script::routine::PointerArrayAssign), 8), CopyWord(12)}});

// Member copies (destination, source).
GUEST_COPY_FROM(0x82150338, {.cast = 0x8214F5F8, .steps = {CopyByte(8), CopyWord(12)}});  // Class47
GUEST_COPY_FROM(0x82157FE0, {.cast = 0x82157128, .steps = {CopyByte(8), CopyWord(12)}});  // Class25
GUEST_COPY_FROM(0x82150C90, {.cast = 0x8214F6E8,  // ClassE4F242B6
                             .steps = {CopyCall(AddressOf(guest::effects::routine::KeyTimelineAssign)), CopyCall(AddressOf(guest::script::routine::PointerArrayAssign), 24)}});
GUEST_COPY_FROM(0x82150CF0, {.cast = 0x8214F738,  // Class21
                             .steps = {CopyCall(AddressOf(guest::core::routine::ManagedObjectCopyFrom)), CopyCall(AddressOf(guest::effects::routine::KeyTimelineAssign), 88),
                                       CopyCall(AddressOf(guest::script::routine::PointerArrayAssign), 112)}});
GUEST_COPY_FROM(0x82154008, {.cast = AddressOf(guest::script::routine::Class1363F5B0DynamicCast), .steps = {CopyCall(0x8213ABD8)}});

// (target, source) -> target: the base assignment, then the floats at +704,
// +708 and +712 copied as they stand.
u32 AssignRenderNodeFloats(Guest& g, u32 target, u32 source) {
  g.Call(guest::render::routine::Class90CopyFrom, target, source);
  for (const u32 offset : {704u, 708u, 712u}) g.Write<u32>(target + offset, g.Read<u32>(source + offset));
  return target;
}
GUEST_FUNCTION(0x82149620, AssignRenderNodeFloats);

// Class540's member copy, reached from the class's copy entry after its cast:
// every member in this order.
namespace {
constexpr CopyStep kClass540Members[] = {
    CopyCall(AddressOf(guest::core::routine::ManagedObjectCopyFrom)),
    CopyVector(96), CopyVector(112), CopyVector(128), CopyVector(144), CopyWord(160), CopyVector(176),
    CopyVector(192), CopyWord(208), CopyWord(212),
    CopyCall(AddressOf(guest::script::routine::PointerArrayAssign), 216), CopyCall(AddressOf(guest::render::routine::ByteArrayArrayAssign), 220),
    CopyCall(AddressOf(guest::render::routine::ByteArrayAssign), 224), CopyCall(AddressOf(guest::core::routine::CloneOwnedPtrArray), 228),
    CopyCall(AddressOf(guest::script::routine::PointerArrayAssign), 236), CopyCall(AddressOf(guest::script::routine::PointerArrayAssign), 240),
    CopyCall(AddressOf(guest::effects::routine::PairArrayAssignB), 244), CopyCall(AddressOf(guest::objects::routine::OwnedPtrAssign), 248),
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
