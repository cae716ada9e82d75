// Versioned and sized loads of the renderable links, Class24 and
// Class5245EFE1, the container record and loadable value, the limited
// vector's raw read, and type words and empty methods of the same range.
// Each versioned load accepts one version; any other chunk, or a failing
// base level, is skipped to its end with the object's fields as they were.
#include "guest/render/render_classes.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/fp.h"
#include "guest/render/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::render {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

namespace {

constexpr u32 kLoadObjectContainer = AddressOf(guest::core::routine::LoadNameAndFlags);

// After the fields: the object's slot 6 with (stream, 0).
void AfterLoadWithStream(Guest& g, u32 object, u32 handle, u32, u32, u32) { g.CallVirtual(object, 6, handle, 0u); }

// RenderLinkC's members in the sized block.
void RenderLinkCSizedMembers(Guest& g, u32 object, u32, u32 reader) { g.Call(guest::effects::routine::TraceTriangleList, object, reader); }

void ReturnAtOnce(PPCContext&, u8*) {}

}  // namespace

// RenderLinkA: its members' loader is the whole body.
constexpr LoadTableRow kRenderLinkALoad{.base_load = 0x821333F0};
GUEST_VERSIONED_LOAD(0x82136448, kRenderLinkALoad);
QEL_GUEST_REFERENCE(0x82136448, kRoutine, 0x821333F0, "base Load");

constexpr LoadTableRow kRenderLinkCSized{.after_sized = &RenderLinkCSizedMembers};
GUEST_SIZED_LOAD(0x821373F8, kRenderLinkCSized);

constexpr LoadField kClass24Fields[] = {{.offset = 88, .kind = FieldKind::kMemberReader, .routine = 0x82123988},
                                        {.offset = 92, .kind = FieldKind::kRaw4}};
constexpr LoadTableRow kClass24Load{.base_load = kLoadObjectContainer, .fields = kClass24Fields, .after_load = &AfterLoadWithStream};
GUEST_VERSIONED_LOAD(0x82137928, kClass24Load);
QEL_GUEST_REFERENCE(0x82137928, kRoutine, kLoadObjectContainer, "base Load");

constexpr LoadField kRenderLinkBFields[] = {
    {.offset = 104, .kind = FieldKind::kRaw1},
    {.offset = 105, .kind = FieldKind::kRaw1},
    {.offset = 108, .kind = FieldKind::kMemberReader, .routine = AddressOf(guest::render::routine::ReadRawArrayA)}};
constexpr LoadTableRow kRenderLinkBLoad{.base_load = AddressOf(guest::render::routine::LoadTwoWordPairsV1), .fields = kRenderLinkBFields, .after_load = &AfterLoadWithStream};
GUEST_VERSIONED_LOAD(0x82138C70, kRenderLinkBLoad);
QEL_GUEST_REFERENCE(0x82138C70, kRoutine, AddressOf(guest::render::routine::LoadTwoWordPairsV1), "base Load");

constexpr LoadField kClass5245EFE1Fields[] = {{.offset = 88, .kind = FieldKind::kMemberReader, .routine = AddressOf(guest::effects::routine::ReadRawArrayC)}};
constexpr LoadTableRow kClass5245EFE1Load{.base_load = kLoadObjectContainer, .fields = kClass5245EFE1Fields};
GUEST_VERSIONED_LOAD(0x82138DD8, kClass5245EFE1Load);
QEL_GUEST_REFERENCE(0x82138DD8, kRoutine, kLoadObjectContainer, "base Load");

// The loadable value: version 2 over its base's own chunk. The sized block
// is opened with the same version; the description names none.
constexpr LoadTableRow kLoadableValue{.version = 2, .first = 2, .last = 2, .base_load = AddressOf(guest::render::routine::Class38Load), .base_sized = AddressOf(guest::render::routine::Class38LoadSized)};
GUEST_VERSIONED_LOAD(0x820BE660, kLoadableValue);
GUEST_SIZED_LOAD(0x820BE608, kLoadableValue);
QEL_GUEST_REFERENCE(0x820BE660, kRoutine, AddressOf(guest::render::routine::Class38Load), "base Load");
QEL_GUEST_REFERENCE(0x820BE608, kRoutine, AddressOf(guest::render::routine::Class38LoadSized), "base sized Load");

// LimitedVector::Read (record, reader): three f32 into +0, then +16 and +20
// straight from the block stream; a +16 outside the limits (strictly below
// the lower or above the upper) becomes the title's zero. +12 is not read.
void LimitedVectorRead(Guest& g, u32 record, u32 reader) {
  const u32 stream = g.Read<u32>(g.Read<u32>(reader));
  g.Call(guest::core::routine::BlockStreamRead, stream, record, 12);
  g.Call(guest::core::routine::BlockStreamRead, stream, record + 16, 4);
  g.Call(guest::core::routine::BlockStreamRead, stream, record + 20, 4);
  EnterScalarFloatMode(g.ctx);
  const float v = g.Read<float>(record + 16);
  if (v < g.Read<float>(guest::core::title::kMathConstHeadingThreshold) || v > g.Read<float>(guest::script::title::kHeadingWrapHigh)) {
    g.Write<u32>(record + 16, g.Read<u32>(guest::core::title::kFloatZero));
  }
}
GUEST_FUNCTION(0x820BACE0, LimitedVectorRead);

GUEST_TYPE_WORD(0x820BE348, 0x820B55D8, classes::kTypeWordB);  // Class38
GUEST_TYPE_WORD(0x820BEB18, 0x820B77A0, classes::kTypeWordA);  // Class76
GUEST_TYPE_WORD(0x820BEB40, 0x820B77A0, classes::kTypeWordB);  // Class76
GUEST_TYPE_VIRTUAL(0x820BE790, 0x820B5650);                    // Class781

GUEST_FUNCTION(0x820BA2A8, ReturnAtOnce);
GUEST_FUNCTION(0x820BAE2C, ReturnAtOnce);

}  // namespace corvale::guest::render
