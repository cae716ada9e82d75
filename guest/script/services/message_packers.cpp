// The packing bodies of the small message objects: the fields they write into
// a bit stream, in order, through the core's bit-stream writers.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

using core::BitStream;

Ptr<BitStream> Stream(u32 stream) { return Ptr<BitStream>(stream); }

void WriteRef(Guest& g, u32 handle_at, u32 stream) {
  g.Call(guest::core::routine::BitStreamWriteObjectRef, handle_at, Stream(stream));
}
void WriteSigned(Guest& g, u32 stream, s32 value, s32 width) {
  g.Call(guest::core::routine::BitStreamWriteS32, Stream(stream), value, width, u8{1});
}
void PutBit(Guest& g, u32 stream, u8 bit) { g.Call(guest::core::routine::BitStreamPutBit, Stream(stream), bit); }

// An object's network id: its words +48 and +52 combined.
u32 NetworkId(const Guest& g, u32 object) { return g.Read<u32>(object + 48) ^ g.Read<u32>(object + 52); }

}  // namespace

void PackRefAndText(Guest& g, u32 message, u32 stream) {
  WriteSigned(g, stream, g.Read<s32>(message + 4), 5);
  WriteSigned(g, stream, g.Read<s32>(message + 8), 5);
  WriteRef(g, message + 12, stream);
  g.Call(guest::core::routine::BitStreamWriteString, Stream(stream), message + 16);
}
GUEST_FUNCTION(0x821A1628, PackRefAndText);

// The linked object's reference (its handle word at +88) and its network id.
// A handle that no longer resolves sends a reference and an id of 0.
void PackLinkedObjectIds(Guest& g, u32 message, u32 stream) {
  const u32 object = core::ResolveHandle(g, g.Read<u32>(message + 4));
  GuestFrame frame(g, 16);
  g.Write<u32>(frame.Locals(), 0);
  WriteRef(g, object != 0 ? object + 88 : frame.Locals(), stream);
  g.Write<u32>(frame.Locals(), object != 0 ? NetworkId(g, object) : 0);
  g.Call(guest::core::routine::WriteBitU32, frame.Locals(), stream);
}
GUEST_FUNCTION(0x821A1948, PackLinkedObjectIds);

void PackRefPairAndBlock(Guest& g, u32 message, u32 stream) {
  WriteRef(g, message + 4, stream);
  WriteRef(g, message + 12, stream);
  WriteSigned(g, stream, g.Read<s16>(message + 16), 9);
  PutBit(g, stream, g.Read<u8>(message + 18));
  const u8 no_block = g.Read<u8>(message + 19);
  PutBit(g, stream, no_block);
  if (no_block == 0) g.Call(guest::core::routine::BitStreamWriteBytes, Stream(stream), 64, message + 32);
}
GUEST_FUNCTION(0x821A1C78, PackRefPairAndBlock);

void PackNameAndRefs(Guest& g, u32 message, u32 stream) {
  g.Call(guest::core::routine::BitStreamWriteString, Stream(stream), message + 4);
  PutBit(g, stream, g.Read<u8>(message + 44));
  WriteRef(g, message + 48, stream);
  WriteRef(g, message + 52, stream);
  g.Call(guest::core::routine::BitStreamWriteFloat, Stream(stream), g.Read<float>(message + 56), u8{1});
}
GUEST_FUNCTION(0x821A2628, PackNameAndRefs);

}  // namespace corvale::guest::script
