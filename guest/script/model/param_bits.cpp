// Bit packing of handle references and of the packed part of a float
// parameter record: the write and read sides mirror each other, with nothing
// before or after the fields (no count, no version).
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

constexpr u32 kMember = offsetof(core::HandleRef, key);

}  // namespace

// The referenced object's id (0 for handle 0 or a stale one), then the
// member word, both 32 bits wide with compact coding.
void HandleRefWriteBits(Guest& g, Ptr<core::BitStream> stream, u32 reference) {
  g.Call(guest::core::routine::BitStreamWriteObjectRef, reference, stream);
  g.Call(guest::core::routine::BitStreamWriteU32, stream, g.Read<u32>(reference + kMember), 32, 1);
}
GUEST_FUNCTION(0x82201558, HandleRefWriteBits);

// The handle becomes the found object's own handle, or 0.
void HandleRefReadBits(Guest& g, Ptr<core::BitStream> stream, u32 reference) {
  g.Call(guest::core::routine::BitStreamReadObjectRef, reference, stream);
  g.Call(guest::core::routine::BitStreamReadU32, stream, reference + kMember, 32, 1);
}
GUEST_FUNCTION(0x822015B0, HandleRefReadBits);

// The four float arguments, then the two handle parameters.
void FloatParamRecordWriteBits(Guest& g, Ptr<FloatParamRecord> record, Ptr<core::BitStream> stream) {
  for (u32 i = 0; i < 4; ++i) g.Call(guest::core::routine::BitStreamWriteFloat, stream, float{g[record].params[i]}, 1);
  g.Call(guest::script::routine::HandleRefWriteBits, stream, record.address + offsetof(FloatParamRecord, value_a));
  g.Call(guest::script::routine::HandleRefWriteBits, stream, record.address + offsetof(FloatParamRecord, value_b));
}
GUEST_FUNCTION(0x822066E8, FloatParamRecordWriteBits);

// Every field first takes the default of a fresh record (the title's default
// float, empty handle parameters), so what is not transmitted never keeps the
// receiver's old values; then the packed part is read over it.
void FloatParamRecordReadBits(Guest& g, Ptr<FloatParamRecord> record, Ptr<core::BitStream> stream) {
  GuestFrame stack(g, sizeof(FloatParamRecord) + 16);
  const Ptr<FloatParamRecord> fresh(stack.Locals());
  const u32 empty = stack.Locals() + sizeof(FloatParamRecord);
  g.Write<u64>(empty, 0);
  g.Write<u64>(empty + 8, 0);
  const float c = g.Read<float>(guest::core::title::kFloatZero);
  g.Call(guest::script::routine::FloatParamRecordInit, fresh, c, c, c, c, empty, empty + 8);
  g.Call(guest::script::routine::CopyFloatList, record, fresh);
  for (u32 i = 0; i < 4; ++i) {
    g.Call(guest::core::routine::BitStreamReadFloat, stream, record.address + offsetof(FloatParamRecord, params) + 4 * i, 1);
  }
  g.Call(guest::script::routine::HandleRefReadBits, stream, record.address + offsetof(FloatParamRecord, value_a));
  g.Call(guest::script::routine::HandleRefReadBits, stream, record.address + offsetof(FloatParamRecord, value_b));
}
GUEST_FUNCTION(0x82206748, FloatParamRecordReadBits);

}  // namespace corvale::guest::script
