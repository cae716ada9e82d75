// Loaders of small classes and records: four versioned loads, the byte
// triple record of an array loader and a base class's sized members.
#include <algorithm>

#include "guest/core/routines.h"
#include "guest/objects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

constexpr u32 kPairs = 8;
constexpr u32 kPairRoom = 2;  // +8..+23: the word at +24 follows them

}  // namespace

// Versions 5 and 6 over the object container's base part: the owned array,
// two flags (version 5 carries a third, dropped), two references with their
// words and the embedded object at +116.
u32 LoadVersion6Element(Guest& g, u32 object, u32 stream, u32 heap) {
  members::VersionedLoad load(g, object, stream, {.version = 6, .first = 5, .last = 6,
                                                  .base = AddressOf(guest::core::routine::LoadNameAndFlags)}, heap);
  if (load.accepted()) {
    load.PointerArray(88);
    load.Bool(96);
    load.Bool(97);
    if (load.version() == 5) {
      GuestFrame scratch(g, 8);
      g.Call(guest::core::routine::ChunkReaderReadBool, load.reader(), scratch.Locals());
    }
    g.Call(guest::script::routine::ReadObjectRefAndU32, load.reader(), object + 100);
    g.Call(guest::script::routine::ReadObjectRefAndU32, load.reader(), object + 108);
    load.SubObject(116);
  }
  return load.Close();
}
GUEST_FUNCTION(0x8219CA68, LoadVersion6Element);

// (record, stream handle): three bytes and an object reference; any version.
void ReadByteTripleRecord(Guest& g, u32 record, u32 handle) {
  Chunk chunk(g, handle, 2);
  for (u32 i = 0; i < 3; ++i) chunk.Raw(record + i, 1);
  g.Call(guest::core::routine::ReadObjectInOwnerHeap, record + 4, chunk.reader());
  chunk.Accept();
}
GUEST_FUNCTION(0x8219D400, ReadByteTripleRecord);

// Version 2: the child member's level, the object record at +12 and the
// owned reference at +20.
u32 LoadVersion2RefPair(Guest& g, u32 object, u32 stream, u32) {
  Chunk chunk(g, stream, 2);
  if (!chunk.Takes(2, 2, [&] { return g.Call(guest::script::routine::LoadVersionedChildMember, object, stream); })) {
    return chunk.Refuse();
  }
  g.Call(guest::script::routine::LoadChunkWithObjectRecord, object + 12, chunk.reader());
  g.Call(guest::core::routine::InstantiateOwnedRef, object + 20, chunk.reader());
  return chunk.Accept();
}
GUEST_FUNCTION(0x8219D5D8, LoadVersion2RefPair);

// Version 2: the word at +24, then a count and that many pairs from +8. The
// object holds two pairs: the pairs past them are not stored (they would
// fall on +24 and beyond), the stream steps to the chunk's end instead.
u32 LoadVersion2PairList(Guest& g, u32 object, u32 stream, u32) {
  Chunk chunk(g, stream, 2);
  if (chunk.version() != 2) return chunk.Refuse();
  chunk.Raw(object + 24);
  GuestFrame scratch(g, 8);
  chunk.Raw(scratch.Locals());
  const s32 count = static_cast<s32>(g.Read<u32>(scratch.Locals()));
  const u32 stored = count <= 0 ? 0 : std::min(static_cast<u32>(count), kPairRoom);
  for (u32 i = 0; i < stored; ++i) {
    g.Call(guest::core::routine::ChunkReaderReadU32PairForward, object + kPairs + 8 * i, chunk.reader());
  }
  if (count > static_cast<s32>(kPairRoom)) {
    GUEST_LOG_ONCE(kWarning, "corvale: a pair list of {} pairs keeps its first {}", count, kPairRoom);
    chunk.Refuse();
    return 1;
  }
  return chunk.Accept();
}
GUEST_FUNCTION(0x821A3B38, LoadVersion2PairList);

// Version 1: the name, the word at +76 and the embedded object at +48.
u32 LoadVersion1NamedEmbedded(Guest& g, u32 object, u32 stream, u32 heap) {
  members::VersionedLoad load(g, object, stream, {.version = 1, .first = 1, .last = 1,
                                                  .base = AddressOf(guest::core::routine::LoadNameChunk)}, heap);
  if (load.accepted()) {
    g.Call(guest::core::routine::BlockStreamRead, Ptr<core::BlockStream>(g.Read<u32>(stream)), object + 76, 4);
    load.SubObject(48);
  }
  return load.Close();
}
GUEST_FUNCTION(0x821A4898, LoadVersion1NamedEmbedded);

// Sized form (the managed-array owner's, ManagedArrayOwner::LoadSized):
// three data-less base levels, the handle targets at +116 and +108 around
// the child rings at +96, the array at +120 and the owned object at +112
// through its own sized load.
void LoadSizedRefMembers(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 11);
  g.Call(guest::objects::routine::SkipThreeSized, object, stream);
  g.Call(guest::core::routine::SerializeHandleTarget, object + 116, block.reader());
  g.Call(guest::core::routine::SerializeChildRings, object, block.reader());
  g.Call(guest::core::routine::SerializeHandleTarget, object + 108, block.reader());
  g.Call(guest::core::routine::LoadPolymorphicArray, object + 120, block.reader());
  if (const u32 owned = g.Read<u32>(object + 112)) g.CallVirtual(owned, members::kSlotLoadSized, stream);
  block.Close();
}
GUEST_FUNCTION(0x821A4088, LoadSizedRefMembers);

}  // namespace corvale::guest::script
