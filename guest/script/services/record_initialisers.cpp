// Initialisers of the large parameter records that script classes fill from
// their archives: the float record with its sub-record (and its copy), the
// matrix parameter record and the table record. Every field the records
// define is written; the fourth lanes of their 16-byte vectors are not
// fields, and keep what they held.
#include "guest/script/model/model.h"
#include "guest/script/services/services.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

// The title's constants that supply the defaults.
inline constexpr u32 kConstantA = guest::core::title::kFloatZero;
inline constexpr u32 kConstantB = guest::core::title::kFloatOne;

// A field of a record and where its default comes from.
struct Field {
  u32 offset;
  u8 width;     // 1, 2 or 4 bytes
  u32 value;    // the default itself, or the title address of an f32 constant
  bool title;   // value names a title constant
};

constexpr Field Zero(u32 offset, u8 width = 4) { return {offset, width, 0, false}; }
constexpr Field Word(u32 offset, u32 value) { return {offset, 4, value, false}; }
constexpr Field Constant(u32 offset, u32 address) { return {offset, 4, address, true}; }

// Calls `f` for `count` consecutive f32 fields from `offset`, all `address`.
template <class F>
void Floats(F&& f, u32 offset, u32 count, u32 address) {
  for (u32 i = 0; i < count; ++i) f(Constant(offset + 4 * i, address));
}

// The 64-byte vector block: four vectors whose first three lanes are fields.
template <class F>
void VectorBlock(F&& f, u32 at) {
  Floats(f, at, 3, kConstantA);
  Floats(f, at + 16, 3, kConstantA);
  Floats(f, at + 32, 3, kConstantA);
  Floats(f, at + 48, 2, kConstantB);
  f(Constant(at + 56, guest::core::title::kFlatDamping));
}

template <class F>
void SubRecordFields(F&& f, u32 at) {
  f(Zero(at + 0));
  f(Word(at + 4, 0xFFFFFFFF));
  for (u32 b = 8; b <= 10; ++b) f(Zero(at + b, 1));
  Floats(f, at + 12, 3, kConstantA);
  Floats(f, at + 24, 2, kConstantB);
  f(Constant(at + 32, guest::core::title::kFlatDamping));
  Floats(f, at + 36, 3, kConstantA);
  Floats(f, at + 48, 2, kConstantB);
  f(Constant(at + 56, guest::core::title::kFlatDamping));
  f(Constant(at + 60, guest::core::title::kShapeParameterC));
  Floats(f, at + 64, 2, kConstantA);
  Floats(f, at + 72, 3, kConstantA);
  Floats(f, at + 84, 2, kConstantB);
  f(Constant(at + 92, guest::core::title::kFlatDamping));
  for (const u32 block : {96u, 160u, 224u, 288u}) VectorBlock(f, at + block);
  Floats(f, at + 352, 3, kConstantA);
}

// The fields of the float record outside its sub-record at +160.
template <class F>
void HeadFields(F&& f) {
  f(Zero(0));
  f(Zero(4, 1));
  f(Zero(5, 1));
  for (const u32 group : {16u, 32u, 48u, 64u}) Floats(f, group, 3, kConstantA);
  f(Zero(80));
  f(Zero(84));
  VectorBlock(f, 96);
}

template <class F>
void TailFields(F&& f) {
  for (const u32 group : {528u, 544u, 560u}) Floats(f, group, 3, kConstantA);
}

// Writes a field's default into the record at `record`.
auto Defaults(Guest& g, u32 record) {
  return [&g, record](const Field& field) {
    const u32 at = record + field.offset;
    const u32 value = field.title ? g.Read<u32>(field.value) : field.value;
    switch (field.width) {
      case 1: g.Write<u8>(at, static_cast<u8>(value)); break;
      case 2: g.Write<u16>(at, static_cast<u16>(value)); break;
      default: g.Write<u32>(at, value); break;
    }
  };
}

// Copies a field from `source` to `destination`.
auto Copies(Guest& g, u32 destination, u32 source) {
  return [&g, destination, source](const Field& field) {
    for (u32 b = 0; b < field.width; ++b) {
      g.Write<u8>(destination + field.offset + b, g.Read<u8>(source + field.offset + b));
    }
  };
}

}  // namespace

void InitFloatSubRecord(Guest& g, u32 record) { SubRecordFields(Defaults(g, record), 0); }
GUEST_FUNCTION(0x82170E80, InitFloatSubRecord);

void InitFloatRecordWithSub(Guest& g, u32 record) {
  HeadFields(Defaults(g, record));
  g.Call(guest::script::routine::InitFloatSubRecord, record + kFloatSubRecordOffset);
  TailFields(Defaults(g, record));
}
GUEST_FUNCTION(0x82172358, InitFloatRecordWithSub);

// The record copy: every field of the record and its sub-record.
void FloatRecordWithSubAssign(Guest& g, u32 destination, u32 source) {
  const auto copy = Copies(g, destination, source);
  HeadFields(copy);
  SubRecordFields(copy, kFloatSubRecordOffset);
  TailFields(copy);
}
GUEST_FUNCTION(0x821710C8, FloatRecordWithSubAssign);

// A default record over the destination, then the two vectors and +0 = 1.
void ResetFloatRecordWithVectors(Guest& g, u32, u32 destination, u32 a, u32 b) {
  GuestFrame frame(g, kFloatRecordWithSubSize);
  const u32 local = frame.Locals();
  g.Call(guest::script::routine::InitFloatRecordWithSub, local);
  g.Call(guest::script::routine::FloatRecordWithSubAssign, destination, local);
  for (u32 i = 0; i < 16; i += 4) {
    g.Write<u32>(destination + 16 + i, g.Read<u32>(a + i));
    g.Write<u32>(destination + 32 + i, g.Read<u32>(b + i));
  }
  g.Write<u32>(destination, 1);
}
GUEST_FUNCTION(0x82172A60, ResetFloatRecordWithVectors);

// The matrix at +80 is the static matrix of the constant vectors, written
// there by their routine.
void InitMatrixParamRecord(Guest& g, u32 record) {
  const auto set = Defaults(g, record);
  for (const Field& field : {Zero(0), Zero(4), Word(8, 7), Word(12, 0xFFFFFFFF), Word(16, 0xFF000000),
                             Constant(20, guest::core::title::kMatrixScale), Zero(24), Zero(28), Zero(32), Word(36, 0xFFFFFFFF),
                             Zero(40)}) {
    set(field);
  }
  Floats(set, 44, 6, kConstantA);
  set(Zero(68));
  for (const u32 half : {72u, 74u, 76u, 78u}) set(Zero(half, 2));
  g.Call(guest::render::routine::GetVmxConstants, record + 80);
  Floats(set, 144, 4, kConstantB);
  set(Field{160, 2, 42, false});
}
GUEST_FUNCTION(0x82173360, InitMatrixParamRecord);

// Zeroes every field: all bytes but the padding at +3, +6 and +7.
void ClearTableRecord(Guest& g, u32 record) {
  for (u32 b = 0; b < kTableRecordSize; ++b) {
    if (b != 3 && b != 6 && b != 7) g.Write<u8>(record + b, 0);
  }
}
GUEST_FUNCTION(0x82171938, ClearTableRecord);

}  // namespace corvale::guest::script
