// The bit-stream form of a record made of a flagged vector (+32), a flag
// bit (+48), a float (+52) and a compact-coded 32-bit value (+56).
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/objects/routines.h"

namespace corvale::guest::render {

// BitStreamRecord::WriteBits (record, bit stream).
void BitStreamRecordWriteBits(Guest& g, u32 record, u32 stream) {
  const Ptr<core::BitStream> bits(stream);
  g.Call(guest::objects::routine::RampValueWrite, record + 32, stream);
  g.Call(guest::core::routine::BitStreamPutBit, bits, g.Read<u8>(record + 48));
  g.Call(guest::core::routine::BitStreamWriteFloat, bits, g.Read<float>(record + 52), u8{1});
  g.Call(guest::core::routine::BitStreamWriteS32, bits, g.Read<s32>(record + 56), s32{32}, u8{1});
}
GUEST_FUNCTION(0x820B5AC8, BitStreamRecordWriteBits);

// BitStreamRecord::ReadBits (record, bit stream): the flag bit is taken raw
// at the cursor (0 past the stream's end).
void BitStreamRecordReadBits(Guest& g, u32 record, u32 stream) {
  const Ptr<core::BitStream> bits(stream);
  g.Call(guest::objects::routine::RampValueRead, record + 32, stream);
  g.Write<u8>(record + 48, static_cast<u8>(core::ReadRawBit(g, bits)));
  g.Call(guest::core::routine::BitStreamReadFloat, bits, record + 52, u8{1});
  g.Call(guest::core::routine::BitStreamReadS32, bits, record + 56, s32{32}, u8{1});
}
GUEST_FUNCTION(0x820B5B38, BitStreamRecordReadBits);

}  // namespace corvale::guest::render
