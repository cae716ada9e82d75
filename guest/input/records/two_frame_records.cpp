// Versioned Loads and sized forms of the named two-frame records and their
// three subclasses, as load tables. Old chunks of the subclasses carry fewer
// components (versions 1 and 2), one value for a pair of vectors or floats
// (version 3), and an angle in the older unit (versions 1 to 3).
#include "guest/kit/classes.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::input::records {
namespace {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

constexpr FieldKind kRaw12 = FieldKind::kRaw12;
constexpr FieldKind kStep = FieldKind::kStep;

// The f32 at `Offset` read in the older unit: scaled to the current one.
template <u32 Offset>
void RescaleOldAngle(Guest& g, u32 object, u32, u32, u32, u32) {
  g.Write<float>(object + Offset, g.Read<float>(object + Offset) * g.Read<float>(guest::input::title::kOldAngleScale));
}

// Version 3 holds two values a and b; each goes to the words at the offsets
// listed for it (for vectors, the three components of each).
template <u32 A0, u32 A1, u32 B0, u32 B1, u32 Width>
void SplatPairs(Guest& g, u32 object, u32, u32, u32 reader, u32) {
  GuestFrame frame(g, 8);
  const u32 values = frame.Locals();
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, values);
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, values + 4);
  const u32 a = g.Read<u32>(values), b = g.Read<u32>(values + 4);
  for (u32 i = 0; i < Width; i += 4) {
    for (const u32 at : {A0, A1}) g.Write<u32>(object + at + i, a);
    for (const u32 at : {B0, B1}) g.Write<u32>(object + at + i, b);
  }
}

constexpr LoadField kTwoFrameRecordFields[] = {
    {.offset = 8, .kind = FieldKind::kName}, {.offset = 48}, {.offset = 52},
    {.offset = 64, .kind = FieldKind::kPlacement}, {.offset = 128, .kind = FieldKind::kPlacement}, {.offset = 192},
};
constexpr LoadTableRow kTwoFrameRecord{.fields = kTwoFrameRecordFields};

constexpr LoadField kTwoFrameRecordAFields[] = {
    // Versions 1 and 2: x then y of the first two vectors, version 2 their z.
    {.offset = 208, .last = 2}, {.offset = 224, .last = 2}, {.offset = 212, .last = 2}, {.offset = 228, .last = 2},
    {.offset = 216, .first = 2, .last = 2}, {.offset = 232, .first = 2, .last = 2},
    {.offset = 208, .kind = kRaw12, .first = 3}, {.offset = 224, .kind = kRaw12, .first = 3},
    {.offset = 272, .kind = kRaw12, .first = 3}, {.offset = 288, .kind = kRaw12, .first = 3},
    {.offset = 0, .kind = kStep, .first = 3, .last = 3, .step = SplatPairs<304, 320, 336, 352, 12>},
    {.offset = 304, .kind = kRaw12, .first = 4}, {.offset = 320, .kind = kRaw12, .first = 4},
    {.offset = 336, .kind = kRaw12, .first = 4}, {.offset = 352, .kind = kRaw12, .first = 4},
    {.offset = 240, .kind = kRaw12, .first = 4}, {.offset = 256, .kind = kRaw12, .first = 4},
    {.offset = 372},
    {.offset = 0, .kind = kStep, .last = 3, .step = RescaleOldAngle<372>},
    {.offset = 368, .first = 2},
};
constexpr LoadTableRow kTwoFrameRecordA{.version = 4,
                                       .first = 1,
                                       .last = 4,
                                       .base_load = AddressOf(guest::input::routine::TwoFrameRecordLoad),
                                       .base_sized = AddressOf(guest::input::routine::TwoFrameRecordLoadSized),
                                       .fields = kTwoFrameRecordAFields};

constexpr LoadField kTwoFrameRecordBFields[] = {
    {.offset = 208}, {.offset = 212},
    {.offset = 224, .first = 3}, {.offset = 228, .first = 3},
    {.offset = 0, .kind = kStep, .first = 3, .last = 3, .step = SplatPairs<232, 236, 240, 244, 4>},
    {.offset = 232, .first = 4}, {.offset = 236, .first = 4}, {.offset = 240, .first = 4},
    {.offset = 244, .first = 4}, {.offset = 216, .first = 4}, {.offset = 220, .first = 4},
    {.offset = 252},
    {.offset = 0, .kind = kStep, .last = 3, .step = RescaleOldAngle<252>},
    {.offset = 248, .first = 2},
};
constexpr LoadTableRow kTwoFrameRecordB{.version = 4,
                                       .first = 1,
                                       .last = 4,
                                       .base_load = AddressOf(guest::input::routine::TwoFrameRecordLoad),
                                       .base_sized = AddressOf(guest::input::routine::TwoFrameRecordLoadSized),
                                       .fields = kTwoFrameRecordBFields};

constexpr LoadTableRow kTwoFrameRecordC{.base_load = AddressOf(guest::input::routine::TwoFrameRecordLoad), .base_sized = AddressOf(guest::input::routine::TwoFrameRecordLoadSized)};

}  // namespace

GUEST_VERSIONED_LOAD(0x821175F8, kTwoFrameRecord);
GUEST_SIZED_LOAD(0x82117570, kTwoFrameRecord);
GUEST_VERSIONED_LOAD(0x821177D8, kTwoFrameRecordA);
GUEST_SIZED_LOAD(0x821176C8, kTwoFrameRecordA);
GUEST_VERSIONED_LOAD(0x82117B88, kTwoFrameRecordB);
GUEST_SIZED_LOAD(0x82117AA0, kTwoFrameRecordB);
GUEST_VERSIONED_LOAD(0x82117DD0, kTwoFrameRecordC);
GUEST_SIZED_LOAD(0x82117D78, kTwoFrameRecordC);

}  // namespace corvale::guest::input::records
