// Standard routines of render-side classes, fourth group (the second stretch
// of the renderer's class code): type getters, creators, type thunks,
// assignments from another object, member copies, deleting destructors, type
// words, Class546's member visit and the draw-variant switch.
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/render/render_classes.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

using classes::CopyCall;
using classes::CopyWord;
using classes::kTypeWordA;
using classes::kTypeWordB;

// Type getters. Flags and extra words of 0 take the parent's.
GUEST_TYPE_GETTER(0x82143990, {.cache = 0x824523A0, .parent = AddressOf(guest::render::routine::Class8GetType), .id = 21, .flags = 5,  // Class21
                               .creator = 0x82143928, .name = 0x82007EC8, .sort = 0x82007EA8,
                               .word_a = 0x82007EBC, .word_b = 0x82007EA4});
GUEST_TYPE_GETTER(0x82143C50, {.cache = 0x824B8D50, .parent = AddressOf(guest::objects::routine::Class26GetType), .id = 0xC2692D74,
                               .creator = 0x82143BE8, .name = 0x82007EE8, .sort = 0x82007EDC});
GUEST_TYPE_GETTER(0x82143E40, {.cache = 0x8244FC6C, .parent = AddressOf(guest::objects::routine::Class26GetType), .id = 791,  // Class791
                               .creator = 0x82143DD8, .name = 0x82007EF4, .sort = 0x820044CC});
GUEST_TYPE_GETTER(0x82144CE0, {.cache = 0x824B873C, .parent = AddressOf(guest::objects::routine::Class22GetType), .id = 441,  // Class441
                               .creator = 0x82144C60, .name = 0x82007F14, .sort = 0x82007F00});
GUEST_TYPE_GETTER(0x82144E08, {.cache = 0x824BAA48, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 97, .flags = 5,
                               .creator = 0x82144DA0, .name = 0x82007F4C, .sort = 0x82007F2C,  // Class97
                               .word_a = 0x82007F3C, .word_b = 0x82007F28});
GUEST_TYPE_GETTER(0x821452C8, {.cache = 0x824B7B98, .parent = AddressOf(guest::objects::routine::Class22GetType), .id = 409, .flags = 2,
                               .creator = 0x82145260, .name = 0x82007F6C, .sort = 0x82007F5C});  // Class409
GUEST_TYPE_GETTER(0x82145448, {.cache = 0x8244EA1C, .parent = AddressOf(guest::objects::routine::Class23GetType), .id = 45,  // Class45
                               .creator = 0x821453E0, .name = 0x82007F8C, .sort = 0x82007F7C});
GUEST_TYPE_GETTER(0x82145588, {.cache = 0x824B96D4, .parent = AddressOf(guest::world::routine::Class14GetType), .id = 20,  // Class20
                               .creator = 0x82145520, .name = 0x82007FA8, .sort = 0x82007F9C});
GUEST_TYPE_GETTER(0x82146EC0, {.cache = 0x824B8F5C, .parent = AddressOf(guest::objects::routine::Class23GetType), .id = 601,  // Class601
                               .creator = 0x82146E38, .name = 0x82007FE8, .sort = 0x82007FD8});
GUEST_TYPE_GETTER(0x821473F0, {.cache = 0x824BD5AC, .parent = AddressOf(guest::objects::routine::Class90GetType), .id = 745,  // Class745
                               .creator = 0x82147370, .name = 0x82008004, .sort = 0x82007FF8});
GUEST_TYPE_GETTER(0x821486C8, {.cache = 0x8244FC40, .parent = AddressOf(guest::effects::routine::Class563GetType), .id = 0x1363F5B0,
                               .creator = 0x82148660, .name = 0x8200802C, .sort = 0x82008010});

// Creators (context, owner) -> the object, or 0 when the allocation fails.
GUEST_STORING_CREATOR(0x82143BE8, {.size = 272, .constructor = 0x82137FD0, .constructor_result = true});  // ClassC2692D74
GUEST_STORING_CREATOR(0x82144C60, {.size = 256, .constructor = AddressOf(guest::render::routine::SpatialNodeConstruct),  // Class441
                                   .vtable = guest::render::title::kClass441Vtable});
GUEST_CREATOR(0x82144DA0, {.size = 368, .alignment = 16, .constructor = 0x82136220});  // Class97
GUEST_CREATOR(0x82145260, {.size = 272, .alignment = 16, .constructor = 0x82136BE0});  // Class409
GUEST_CREATOR(0x821453E0, {.size = 528, .alignment = 16, .constructor = 0x8213B550});  // Class45
GUEST_CREATOR(0x82145520, {.size = 432, .alignment = 16, .constructor = 0x8213EE28});  // Class20
GUEST_CREATOR(0x82146C88, {.size = 112, .alignment = 4, .constructor = 0x821379E8});   // Class546
GUEST_STORING_CREATOR(0x82146E38, {.size = 416, .constructor = AddressOf(guest::render::routine::LinkedNodeConstruct),  // Class601
                                   .vtable = guest::render::title::kClass601Vtable, .words = {{400, 0}}});
GUEST_CREATOR(0x82148660, {.size = 2096, .alignment = 16, .constructor = 0x8213AAF8});  // Class1363F5B0

// Type thunks.
GUEST_TYPE_VIRTUAL(0x82143A48, 0x821350D8);  // Class16
GUEST_TYPE_VIRTUAL(0x82143AE8, 0x821352B8);  // Class633
GUEST_TYPE_VIRTUAL(0x82143B30, 0x821357C8);  // Class602
GUEST_TYPE_VIRTUAL(0x82143BE0, 0x82135A20);  // Class797
GUEST_TYPE_VIRTUAL(0x82144EE0, AddressOf(guest::render::routine::Class97GetType));
GUEST_TYPE_VIRTUAL(0x82145378, 0x82136578);  // Class761
GUEST_TYPE_VIRTUAL(0x821453D8, 0x82136670);  // Class59
GUEST_TYPE_VIRTUAL(0x82145508, 0x82136790);  // Class77
GUEST_TYPE_VIRTUAL(0x82145680, 0x82136A98);  // Class44
GUEST_TYPE_VIRTUAL(0x821456C8, 0x82136B70);  // Class556
GUEST_TYPE_VIRTUAL(0x82145F38, 0x82136D98);  // Class64

// Assignments from another object (this, other) -> this, through the class's
// member copy with the cast other.
GUEST_COPY_FROM(0x82143A08, {.cast = 0x82142038, .steps = {CopyCall(0x82132F48)}});  // Class16
GUEST_COPY_FROM(0x82143AA8, {.cast = 0x821420D8, .steps = {CopyCall(0x82135330)}});  // Class633
GUEST_COPY_FROM(0x82145338, {.cast = 0x82142268, .steps = {CopyCall(0x8212CFD8)}});  // Class761
GUEST_COPY_FROM(0x821454C8, {.cast = 0x82142308, .steps = {CopyCall(0x8212ADC8)}});  // Class77
GUEST_COPY_FROM(0x821455F8, {.cast = 0x821423A8, .steps = {CopyCall(0x82126F00)}});  // Class69
GUEST_COPY_FROM(0x82146838, {.cast = 0x82142538, .steps = {CopyCall(0x82128CB8)}});  // Class24

// Inline member copies (this, source) -> this.
GUEST_COPY_FROM(0x82143A50, {.cast = 0x82142088,  // Class35
                             .steps = {CopyCall(AddressOf(guest::core::routine::ManagedObjectCopyFrom)),
                                       CopyCall(AddressOf(guest::script::routine::PointerArrayAssign), 88)}});
GUEST_COPY_FROM(0x82143B90, {.cast = 0x821421C8,  // Class797
                             .steps = {CopyCall(AddressOf(guest::script::routine::PointerArrayAssign), 8), CopyWord(12)}});

// Deleting destructors (object, flags) -> object.
GUEST_DELETING_DESTRUCTOR(0x82144D50, {.destructor = AddressOf(guest::effects::routine::SpatialNodeDestroyBody), .free = address::kObjectFree});
GUEST_DELETING_DESTRUCTOR(0x821456D0, {.destructor = 0x82136CB0, .free = address::kObjectFree});
GUEST_BODY_DESTRUCTOR(0x82146F30, {.vtable = guest::render::title::kSpatialNodeMidVtable, .bodies = {AddressOf(guest::effects::routine::SpatialNodeDestroyBody)}});
GUEST_DELETING_DESTRUCTOR(0x82148B78, {.destructor = 0x8213AD08, .free = address::kObjectFree});

// Class97's: the spatial-node body of its member at +112, its owned objects
// at +88, then the managed-object base.
u32 Class97DeletingDestructor(Guest& g, u32 object, u32 flags) {
  g.Call(guest::effects::routine::SpatialNodeDestroyBody, object + 112);
  g.Call(guest::core::routine::DeleteOwnedPtrArray, object + 88);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
  if (flags & 1) g.CallAt(address::kObjectFree, object);
  return object;
}
GUEST_FUNCTION(0x82144E80, Class97DeletingDestructor);

GUEST_TYPE_WORD(0x82144EE8, AddressOf(guest::render::routine::Class97GetType), kTypeWordA);   // Class97
GUEST_TYPE_WORD(0x82146D90, AddressOf(guest::render::routine::Class546GetType), kTypeWordB);  // Class546

// Class546's sized pass (object, stream): the two data-less base levels, the
// 48-byte elements at +88 and the handles at +92 and +96, in one sized block.
// The visitors take the member's address and the block's reader.
void Class546VisitMembers(Guest& g, u32 object, u32 stream) {
  GuestFrame frame(g, classes::kChunkReaderSize);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, 4u);
  g.Call(guest::core::routine::ChunkReaderSkipTwoSized, object, stream);
  g.Call(guest::effects::routine::VisitArray48, object + 88, reader);
  g.Call(guest::render::routine::SerializeHandleArray, object + 92, reader);
  g.Call(guest::render::routine::SerializeHandleArray, object + 96, reader);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x82146DB8, Class546VisitMembers);

// Every argument passed on, to the first draw variant when bit 0 of r10 is
// set, else to the second.
void DrawVariantSwitch(PPCContext& ctx, u8* base) {
  CallAddress(ctx, base, (ctx.r10.u32 & 1) != 0 ? AddressOf(guest::render::routine::DrawVariantA) : AddressOf(guest::render::routine::DrawVariantB));
}
GUEST_FUNCTION(0x821454B8, DrawVariantSwitch);

}  // namespace corvale::guest::render
