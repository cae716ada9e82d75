// Versioned Loads and sized forms of the shape base level (Class551), its
// small subclasses and the matrix-placement object, as load tables.
#include "guest/core/stream.h"
#include "guest/kit/classes.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::records {
namespace {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

// Describes each load as a table of fields, and the macros at the end bind a table to guest
// addresses, so control flow lives in the rows and not in hand-written functions. Rows listed here
// share base levels: the radius and plain shapes run Class551's load and sized form before their
// own fields. Table order is stream order, so moving an entry changes which bytes reach which
// member.
constexpr u32 kSkipTwoSized = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized);

constexpr FieldKind kRaw12 = FieldKind::kRaw12;

// An entry's first is the lowest chunk version that carries it. A version 2 chunk therefore goes
// through +196 and stops, while +200, +204 and +80 join at versions 3, 4 and 6.
constexpr LoadField kClass551Fields[] = {
    {.offset = 84, .kind = FieldKind::kName},
    {.offset = 124},
    {.offset = 128},
    {.offset = 16, .kind = FieldKind::kPlacement},
    {.offset = 140, .first = 2},
    {.offset = 144, .first = 2},
    {.offset = 160, .kind = kRaw12, .first = 2},
    {.offset = 176, .first = 2},
    {.offset = 180, .first = 2},
    {.offset = 184, .first = 2},
    {.offset = 192, .first = 2},
    {.offset = 196, .first = 2},
    {.offset = 200, .first = 3},
    {.offset = 204, .first = 4},
    {.offset = 80, .kind = FieldKind::kBool, .first = 6},
};
constexpr LoadTableRow kClass551{.version = 6, .first = 1, .last = 6, .fields = kClass551Fields};

// Runs as the radius shape's after_load step, when the base fields and the word at +132 are in
// place. Of the hook's arguments it passes on the object alone.
void ComputeExtents(Guest& g, u32 object, u32, u32, u32, u32) { g.Call(guest::effects::routine::ComputeFromShapeExtents, object); }

constexpr LoadField kRadiusShapeFields[] = {{.offset = 132}};
constexpr LoadTableRow kRadiusShape{.base_load = AddressOf(guest::input::routine::Class551Load),
                                    .base_sized = AddressOf(guest::input::routine::Class551LoadSized),
                                    .fields = kRadiusShapeFields,
                                    .after_load = ComputeExtents};

constexpr LoadTableRow kPlainShape{.base_load = AddressOf(guest::input::routine::Class551Load), .base_sized = AddressOf(guest::input::routine::Class551LoadSized)};

// The two words at +208 go to the trace hook as one 8-byte member.
constexpr LoadField kClass727Fields[] = {{.offset = 208, .kind = FieldKind::kRaw8}};
constexpr LoadTableRow kClass727{.base_sized = AddressOf(guest::input::routine::Class551LoadSized), .fields = kClass727Fields};

// The vector record at +160 is three floats then one (16 bytes).
constexpr LoadField kMatrixPlacementFields[] = {
    {.offset = 96, .kind = kRaw12},  {.offset = 112, .kind = kRaw12}, {.offset = 128, .kind = kRaw12},
    {.offset = 144, .kind = kRaw12}, {.offset = 160, .kind = kRaw12}, {.offset = 172},
    {.offset = 176, .kind = FieldKind::kPlacement},
    {.offset = 244}, {.offset = 240},
};
// The first four vectors start 16 bytes apart but take 12 bytes each, so the words at +108, +124,
// +140 and +156 have no entry. The word at +244 comes before the one at +240.
constexpr LoadTableRow kMatrixPlacementObject{.base_load = AddressOf(guest::core::routine::LoadNameAndFlags),
                                              .base_sized = kSkipTwoSized,
                                              .fields = kMatrixPlacementFields};

}  // namespace

GUEST_VERSIONED_LOAD(0x82116660, kClass551);
GUEST_SIZED_LOAD(0x82116568, kClass551);
GUEST_VERSIONED_LOAD(0x82117100, kRadiusShape);
GUEST_SIZED_LOAD(0x821170A0, kRadiusShape);
GUEST_VERSIONED_LOAD(0x821171F8, kPlainShape);
GUEST_SIZED_LOAD(0x821171A0, kPlainShape);
GUEST_SIZED_LOAD(0x821172C0, kClass727);
GUEST_VERSIONED_LOAD(0x82116480, kMatrixPlacementObject);
GUEST_SIZED_LOAD(0x821163F0, kMatrixPlacementObject);

}  // namespace corvale::guest::input::records
