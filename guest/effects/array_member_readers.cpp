// Readers of counted-array members: one row per element type (stride,
// resize, default element, element reader), a visit of 48-byte records, and
// a record of a byte array and u16 values.
#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/kit/kit.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/array_readers.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {

using classes::DefaultField;

// 52-byte records from a default whose first byte and u16 +36 and +38 are 0.
GUEST_ARRAY_READER(0x821236B8, {.stride = 52, .resize = 0x820E71B8, .element_reader = 0x820B4A48});

GUEST_ARRAY_READER(0x82123730, {.stride = 48, .resize = AddressOf(guest::render::routine::Array48Resize), .element_reader = 0x820B4AC0});  // ReadRecordArray48
GUEST_ARRAY_READER(0x821237A8, {.stride = 8, .resize = 0x822002A0, .element_reader = AddressOf(guest::world::routine::ObjectHandleLoad),
                                .least_bytes = 4});  // ReadHandleArray
// ReadObjectRefArray of pairs: the element reader takes the reader first.
GUEST_ARRAY_READER(0x82123820, {.stride = 8, .resize = 0x822002A0, .element_reader = AddressOf(guest::script::routine::ReadObjectRefAndU32), .reader_first = true,
                                .least_bytes = 8});
GUEST_ARRAY_READER(0x82123988, {.stride = 32, .resize = AddressOf(guest::render::routine::Array32ResizeB), .element_reader = 0x820BACE0,
                                .fields = {{0, 4, guest::core::title::kFloatZero, true},
                                           {4, 4, guest::core::title::kFloatZero, true},
                                           {8, 4, guest::core::title::kFloatZero, true},
                                           {16, 4, guest::core::title::kFloatZero, true},
                                           {20, 4, guest::core::title::kFloatZero, true}}});  // ReadRecordArray32
// ReadRecordArray92: word +48 of the default is 2; the default is destroyed
// after the resize.
GUEST_ARRAY_READER(0x82123A10, {.stride = 92, .resize = 0x820E7C00, .element_reader = AddressOf(guest::platform::routine::VertexBufferObjectLoad),
                                .fields = {{48, 4, 2}}, .release_default = AddressOf(guest::platform::routine::ReleaseBlock56)});
GUEST_ARRAY_READER(0x82123E08, {.stride = 48, .resize = AddressOf(guest::render::routine::Array48Resize), .element_reader = AddressOf(guest::platform::routine::PackedParamRecordRead)});  // ReadRecordArray48B

GUEST_ARRAY_READER(0x82134570, {.stride = 48, .resize = 0x820E7288, .element_reader = 0x820F0A38});  // LoadRecordArray48
// LoadByteArrayArray: the default is a null byte-array pointer, freed again
// after the resize.
GUEST_ARRAY_READER(0x82142588, {.stride = 4, .resize = AddressOf(guest::render::routine::ByteArrayListResize), .element_reader = AddressOf(guest::render::routine::LoadByteArray),
                                .release_default = AddressOf(guest::core::routine::FreeCountedArray), .least_bytes = 4});
GUEST_ARRAY_READER(0x82142600, {.stride = 128, .resize = 0x820E7518, .element_reader = AddressOf(guest::input::routine::ReadBoneRecord)});  // LoadRecordArray128
GUEST_ARRAY_READER(0x82142678, {.stride = 64, .resize = AddressOf(guest::world::routine::ResizeArray64), .element_reader = AddressOf(guest::world::routine::PlacementReadPosition),
                                .least_bytes = 48});  // LoadPlacementArray64
GUEST_ARRAY_READER(0x821426E0, {.stride = 160, .resize = AddressOf(guest::world::routine::ResizeArray160), .element_reader = AddressOf(guest::input::routine::ReadLocatorRecord)});  // LoadRecordArray160
GUEST_ARRAY_READER(0x82142758, {.stride = 240, .resize = AddressOf(guest::world::routine::ResizeArray240), .element_reader = AddressOf(guest::input::routine::ReadItemRecord)});  // LoadRecordArray240

// (array member, visitor context): the trace hook gets the data and count,
// then each 48-byte record its element visit.
void VisitRecordArray48(Guest& g, u32 member, u32 context) {
  const u32 data = g.Read<u32>(member);
  const u32 count = core::CountedArrayCount(g, data);
  g.Call(guest::script::routine::EmptyHook, data, count);
  for (u32 i = 0; i < count; ++i) g.Call(guest::input::routine::VisitElement48, data + 48 * i, context);
}
GUEST_FUNCTION(0x82123898, VisitRecordArray48);

// (record, reader): a byte array into +0, a u16 into +4, a u16 array into +8.
void ReadByteArrayAndU16s(Guest& g, u32 record, u32 reader) {
  g.Call(guest::render::routine::LoadByteArray, record, reader);
  g.Call(guest::core::routine::ChunkReaderReadU16, reader, record + 4);
  g.Call(guest::script::routine::ChunkReaderReadU16Array, record + 8, reader);
}
GUEST_FUNCTION(0x82124D78, ReadByteArrayAndU16s);

}  // namespace corvale::guest::effects
