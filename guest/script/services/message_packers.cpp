// The packing bodies of the small message objects: the fields they write into
// a bit stream, in order, through the core's bit-stream writers.
#include <cstring>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/services/session_messages.h"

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

// The reference at +8 and the kind at +4 (two bits); kind 0 adds the point
// at +64 and the matrix's three angles (+16), kind 1 a reference, two values
// and a bit. Other kinds send nothing more.
void PackTransformOrRef(Guest& g, u32 message, u32 stream) {
  WriteRef(g, message + 8, stream);
  const u32 kind = g.Read<u32>(message + 4);
  g.Call(guest::core::routine::BitStreamWriteU32, Stream(stream), kind, 2, u8{1});
  if (kind == 0) {
    GuestFrame frame(g, 16);
    const u32 angles = frame.Locals();
    g.Call(guest::render::routine::MatrixToAngleVector, message + 16, angles);
    for (u32 i = 0; i < 3; ++i) {
      g.Call(guest::core::routine::BitStreamWriteFixed, Stream(stream), g.Read<float>(message + 64 + 4 * i), 14, 11, u8{0});
    }
    for (u32 i = 0; i < 3; ++i) {
      g.Call(guest::core::routine::BitStreamWriteFixed, Stream(stream), g.Read<float>(angles + 4 * i), 9, 2, u8{1});
    }
  } else if (kind == 1) {
    WriteRef(g, message + 80, stream);
    WriteSigned(g, stream, g.Read<s32>(message + 84), 10);
    g.Call(guest::core::routine::WriteBitS32, message + 88, stream);
    PutBit(g, stream, g.Read<u8>(message + 92));
  }
}
GUEST_FUNCTION(0x821A17E0, PackTransformOrRef);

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

// (message, stream, two ignored words, receiver's registry id): the object's
// network id, a random bit and the object's flag bit (with its linked
// reference when set); then the object's slot 18 gets the event. A handle
// that no longer resolves sends id 0 and flag bit 0 and notifies nobody.
void PackIdAndNotifyObject(Guest& g, u32 message, u32 stream, u32, u32, u32 receiver) {
  constexpr u32 kNotifyEvent = 0x01020000;
  constexpr u32 kNotifySlot = 18;
  const u32 object = core::ResolveHandle(g, g.Read<u32>(message + 4));
  GuestFrame frame(g, 16 + sizeof(MessageEvent));
  const u32 id = frame.Locals();
  g.Write<u32>(id, object != 0 ? NetworkId(g, object) : 0);
  g.Call(guest::core::routine::WriteBitU32, id, stream);
  const u8 random = static_cast<u8>(g.Call(guest::core::routine::RandomInt) & 1);
  PutBit(g, stream, random);
  const bool linked = object != 0 && (g.Read<u32>(object + 140) & 0x80) != 0;
  PutBit(g, stream, linked ? 1 : 0);
  if (linked) WriteRef(g, object + 88, stream);
  const u32 event = id + 16;
  MessageEvent& e = g.At(Ptr<MessageEvent>(event));
  std::memset(&e, 0, sizeof e);
  e.code = kNotifyEvent;
  e.minus_one = -1;
  g.Call(guest::script::routine::LookupTypedRegistryIntoRecord, event, stream, receiver, u8{0}, random);
  if (object != 0) g.CallVirtual(object, kNotifySlot, event);
}
GUEST_FUNCTION(0x821A1D08, PackIdAndNotifyObject);

void PackNameAndRefs(Guest& g, u32 message, u32 stream) {
  g.Call(guest::core::routine::BitStreamWriteString, Stream(stream), message + 4);
  PutBit(g, stream, g.Read<u8>(message + 44));
  WriteRef(g, message + 48, stream);
  WriteRef(g, message + 52, stream);
  g.Call(guest::core::routine::BitStreamWriteFloat, Stream(stream), g.Read<float>(message + 56), u8{1});
}
GUEST_FUNCTION(0x821A2628, PackNameAndRefs);

}  // namespace corvale::guest::script
