// The scalar and word levels of the float-parameter classes (their versioned
// Loads and sized forms, which the world's loadable classes run as their
// base), Class76's sized level, the reader of two vectors and Class600's
// getter.
#include <atomic>

#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/kit/classes.h"
#include "guest/objects/objects.h"
#include "guest/core/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

// The scalar level: an object container and one f32 at +88, chunk version 2.
// Its sized form skips the three data-less levels below it.
constexpr LoadField kScalarFields[] = {{.offset = 88}};
constexpr LoadTableRow kScalarLevel{.version = 2,
                                    .first = 2,
                                    .last = 2,
                                    .base_load = AddressOf(guest::core::routine::LoadNameAndFlags),
                                    .base_sized = AddressOf(guest::objects::routine::SkipThreeSized),
                                    .fields = kScalarFields};

// The word level over it: versions 1-22; only version 22 holds the word at
// +92, older chunks are passed over to their end.
constexpr LoadField kWordFields[] = {
    {.offset = 0, .kind = FieldKind::kStep, .first = 1, .last = 21, .step = classes::PassOverRestOfChunk},
    {.offset = 92, .first = 22},
};
constexpr LoadTableRow kWordLevel{.version = 22,
                                  .first = 1,
                                  .last = 22,
                                  .base_load = AddressOf(guest::render::routine::LoadVersion2WithScalar),
                                  .base_sized = AddressOf(guest::render::routine::LoadSizedWithScalar),
                                  .fields = kWordFields};

// Class76's sized form, which its subclasses' sized forms open with: the
// two data-less levels, then its two float pairs to the trace hook.
constexpr LoadField kClass76Fields[] = {{.offset = 88, .kind = FieldKind::kRaw8},
                                        {.offset = 96, .kind = FieldKind::kRaw8}};
constexpr LoadTableRow kClass76Level{
    .version = 1, .base_sized = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized), .fields = kClass76Fields};

}  // namespace

GUEST_SIZED_LOAD(0x820BEB68, kClass76Level);
GUEST_VERSIONED_LOAD(0x820D3868, kScalarLevel);
GUEST_SIZED_LOAD(0x820D3808, kScalarLevel);
GUEST_VERSIONED_LOAD(0x820D8690, kWordLevel);
GUEST_SIZED_LOAD(0x820D8630, kWordLevel);

// ReadTwoVec3 (record, handle): two 12-byte vectors into +0 and +16, raw
// big-endian bytes from the handle's stream.
void ReadTwoVec3(Guest& g, u32 record, u32 handle) {
  const u32 stream = g.Read<u32>(handle);
  g.Call(guest::core::routine::BlockStreamRead, stream, record, 12u);
  g.Call(guest::core::routine::BlockStreamRead, stream, record + 16, 12u);
}
GUEST_FUNCTION(0x820B35D8, ReadTwoVec3);

// A getter of a controller-element class's spatial base.
GUEST_TYPE_GETTER(0x820BB8B0, {.cache = 0x824BD2A4, .parent = 0x820B4C40, .id = 600, .creator = 0x820BB848,  // Class600, under Class34
                               .name = 0x820039D0, .sort = 0x820039B8});

}  // namespace corvale::guest::render
