// Class356's versioned load and copy, the member copies of Class135's and
// Class363's records, and the member visitor of a base level with a handle
// record at +12.
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/managed/routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

void CopyWord(Guest& g, u32 destination, u32 source, u32 offset) { g.Write<u32>(destination + offset, g.Read<u32>(source + offset)); }
void CopyByte(Guest& g, u32 destination, u32 source, u32 offset) { g.Write<u8>(destination + offset, g.Read<u8>(source + offset)); }

}  // namespace

// Versions 5 to 9 (heap used only by 5 and 6): the byte array, a raw word,
// the embedded RefRecordD through its own load, the object at +44 (read and
// dropped before version 7), the object-and-word pair at +48, the object at
// +56, the handle at +60, the owned member at +68 and one to three booleans.
// The rest of a version-5 chunk is passed over.
u32 Class356Load(Guest& g, u32 object, u32 stream, u32 heap) {
  Chunk chunk(g, stream, 9);
  const u32 version = chunk.version();
  if (version < 5 || version > 9) return chunk.Refuse();
  const u32 reader = chunk.reader();
  g.Call(guest::render::routine::LoadByteArray, object + 8, reader);
  chunk.Raw(object + 12);
  g.CallVirtual<u32>(object + 16, kSlotLoad, chunk.handle(), g.Call(guest::core::routine::FindHeapForPointer, object + 16));
  if (version < 7) {
    g.Call(guest::core::routine::ReadObjectFromHeap, reader, heap);
  } else {
    g.Call(guest::core::routine::ReadObjectInOwnerHeap, object + 44, reader);
  }
  g.Call(guest::script::routine::ReadObjectRefAndU32, reader, object + 48);
  g.Call(guest::core::routine::ReadObjectInOwnerHeap, object + 56, reader);
  g.Call(guest::world::routine::ObjectHandleLoad, Ptr<core::HandleRef>(object + 60), reader);
  g.Call(guest::script::routine::LoadVersionedMemberChunk, object + 68, reader);
  chunk.Bool(object + 72);
  if (version >= 8) chunk.Bool(object + 73);
  if (version >= 9) chunk.Bool(object + 74);
  if (version == 5) classes::SkipChunkToEnd(g, reader);
  return version == 5 ? 1 : chunk.Accept();
}
GUEST_FUNCTION(0x82204F50, Class356Load);

u32 Class356CopyFrom(Guest& g, u32 destination, u32 source) {
  g.Call(guest::render::routine::ByteArrayAssign, destination + 8, source + 8);
  CopyWord(g, destination, source, 12);
  g.Call(guest::script::routine::RefRecordDAssign, destination + 16, source + 16);
  for (const u32 offset : {44u, 48u, 52u, 56u, 60u, 64u}) CopyWord(g, destination, source, offset);
  g.Call(guest::objects::routine::OwnedPtrAssign, destination + 68, source + 68);
  for (const u32 offset : {72u, 73u, 74u}) CopyByte(g, destination, source, offset);
  return destination;
}
GUEST_FUNCTION(0x82203500, Class356CopyFrom);

u32 CopyRecordWithU16Arrays(Guest& g, u32 destination, u32 source) {
  for (const u32 offset : {8u, 12u, 16u, 20u}) CopyWord(g, destination, source, offset);
  g.Call(guest::input::routine::U16ArrayAssign, destination + 24, source + 24);
  g.Call(guest::input::routine::U16ArrayAssign, destination + 28, source + 28);
  CopyWord(g, destination, source, 32);
  return destination;
}
GUEST_FUNCTION(0x82202F60, CopyRecordWithU16Arrays);

u32 CopyManagedRecordWithBlock(Guest& g, u32 destination, u32 source) {
  g.Call(guest::effects::routine::CopyManagedObjectWithArray, destination, source);
  g.Call(guest::script::managed::routine::Class355Assign, destination + 100, source + 100);
  CopyWord(g, destination, source, 248);
  for (const u32 offset : {252u, 253u, 254u}) CopyByte(g, destination, source, offset);
  CopyWord(g, destination, source, 256);
  return destination;
}
GUEST_FUNCTION(0x82203770, CopyManagedRecordWithBlock);

// The base level's visit (the one-child unary element's, VisitOwnedChild),
// then the handle record at +12 (its handle word at +16) with the object as
// parent.
void VisitBaseAndHandleAt12(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  g.Call(guest::script::routine::VisitOwnedChild, object, mask, parent, callback, user, extra);
  g.Call(guest::script::routine::VisitHandleMember, object + 12, mask, object, callback, user, extra);
}
GUEST_FUNCTION(0x822005C0, VisitBaseAndHandleAt12);

}  // namespace corvale::guest::script
