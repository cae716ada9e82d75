// Loads of two small records (Class769, Class761) and Class406's sized form,
// as load tables.
#include "guest/core/stream.h"
#include "guest/kit/classes.h"
#include "guest/core/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::records {
namespace {

using classes::FieldKind;
using classes::LoadField;
using classes::LoadTableRow;

// The object reference at +20 and the word stored with it.
void ReadReferenceAndWord(Guest& g, u32 object, u32, u32, u32 reader, u32) {
  g.Call(guest::script::routine::ReadObjectRefAndU32, reader, object + 20);
}

constexpr LoadField kClass769Fields[] = {
    {.offset = 8, .kind = FieldKind::kRaw1}, {.offset = 12}, {.offset = 16},
    {.offset = 20, .kind = FieldKind::kStep, .step = ReadReferenceAndWord},
    {.offset = 20, .kind = FieldKind::kObjectRef, .sized_only = true}, {.offset = 24, .sized_only = true},
};
constexpr LoadTableRow kClass769{.fields = kClass769Fields};

// The array at +20 goes to the 8-byte arrays' visitor, which hands each
// record's two bytes and float to the trace hook.
constexpr LoadField kClass761Fields[] = {
    {.offset = 12, .kind = FieldKind::kHandle}, {.offset = 16}, {.offset = 8, .kind = FieldKind::kRaw1},
    {.offset = 20, .kind = FieldKind::kSizedVisit, .routine = AddressOf(guest::world::routine::VisitArray8)},
    {.offset = 32}, {.offset = 24, .kind = FieldKind::kRaw8},
};
constexpr LoadTableRow kClass761{.version = 2, .fields = kClass761Fields};

constexpr FieldKind kArray = FieldKind::kObjectArray;
constexpr LoadField kClass406Fields[] = {
    {.offset = 88, .kind = kArray},  {.offset = 96, .kind = kArray},  {.offset = 152, .kind = FieldKind::kRaw1},
    {.offset = 154, .kind = FieldKind::kRaw2}, {.offset = 104, .kind = kArray}, {.offset = 112, .kind = kArray},
    {.offset = 120, .kind = kArray}, {.offset = 128, .kind = kArray}, {.offset = 136, .kind = kArray},
    {.offset = 144, .kind = FieldKind::kHandle}, {.offset = 148},
};
constexpr LoadTableRow kClass406{.version = 6, .base_sized = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized), .fields = kClass406Fields};

}  // namespace

GUEST_VERSIONED_LOAD(0x821185F0, kClass769);
GUEST_SIZED_LOAD(0x82118578, kClass769);
GUEST_SIZED_LOAD(0x82117EA0, kClass761);
GUEST_SIZED_LOAD(0x82117F78, kClass406);

}  // namespace corvale::guest::input::records
