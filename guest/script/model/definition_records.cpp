// The versioned loads of the definition records over the composite record
// and of the record with a list of 16-bit arrays.
#include "guest/script/model/definition_records.h"

#include <algorithm>

#include "guest/core/archive.h"
#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/composite_records.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

namespace cr = ::corvale::guest::core::routine;
namespace cls = ::corvale::guest::classes;

constexpr u32 kSlotAttach = 6;
// An object record takes at least its two half-word ids.
constexpr u32 kLeastRecordBytes = 4;

// One chunk of `version` holding the composite record's chunk and then what
// `fields` reads.
template <class Fields>
u32 LoadOverComposite(Guest& g, u32 record, u32 handle, u32 heap, u32 version, Fields&& fields) {
  Chunk chunk(g, handle, version);
  if (!chunk.Takes(version, version, [&] { return CompositeRecordLoad(g, record, handle, heap); })) {
    return chunk.Refuse();
  }
  fields(chunk);
  return chunk.Accept();
}

void ObjectRecord(Guest& g, const Chunk& chunk, u32 field) { g.Call(cr::ReadObjectInOwnerHeap, field, chunk.reader()); }

// The bytes the chunk still holds from the position on (its end word capped
// by the file's size).
u64 ChunkRoom(Guest& g, const Chunk& chunk) {
  const u32 stream = chunk.stream();
  const u32 here = g.Call(cr::Stream_Tell, stream);
  const u32 end = std::min<u32>(g.At<core::ChunkReader>(chunk.reader()).end, g.At<core::BlockStream>(stream).file_size);
  return end > here ? end - here : 0;
}

}  // namespace

u32 DefinitionRecordALoad(Guest& g, u32 record, u32 handle, u32 heap) {
  return LoadOverComposite(g, record, handle, heap, 8, [&](Chunk& chunk) {
    chunk.Raw(record + 192);
    ObjectRecord(g, chunk, record + 196);
    chunk.Raw(record + 200, 8);
  });
}

u32 DefinitionRecordBLoad(Guest& g, u32 record, u32 handle, u32 heap) {
  return LoadOverComposite(g, record, handle, heap, 3, [&](Chunk& chunk) {
    chunk.Raw(record + 192, 2);
    chunk.Raw(record + 194, 1);
    ObjectRecord(g, chunk, record + 196);
    g.Call(guest::script::routine::ReadObjectRefAndU32, chunk.reader(), record + 200);
    chunk.Raw(record + 208, 2);
    chunk.Raw(record + 210, 1);
    chunk.Raw(record + 211, 1);
    g.Call(guest::render::routine::LoadPointerArrayRawB, record + 212, chunk.reader());
    g.Call(guest::render::routine::ReadRawArrayA, record + 216, chunk.reader());
    chunk.Raw(record + 220, 8);
    chunk.Raw(record + 228, 8);
  });
}

u32 DefinitionRecordCLoad(Guest& g, u32 record, u32 handle, u32 heap) {
  return LoadOverComposite(g, record, handle, heap, 1, [&](Chunk& chunk) {
    ObjectRecord(g, chunk, record + 192);
    g.Call(cr::LoadOwnedPtrArray, Ptr<core::OwnedPtrArray>(record + 196), chunk.reader());
    g.CallVirtual(record, kSlotAttach, heap, 0u);
  });
}

// The legacy form's records are read one after another through one word on
// the guest stack in the heap given (the heap its slot array came from); the
// first is kept. The objects after the first stay in that heap without a
// reference. The record is stored in two forms besides: versions 2 and 4
// hold the base chunk alone.
u32 DefinitionRecordDLoad(Guest& g, u32 record, u32 handle, u32 heap) {
  Chunk chunk(g, handle, 2);
  if (chunk.version() == 3 || !chunk.Takes(1, 4, [&] { return DefinitionRecordALoad(g, record, handle, heap); })) {
    return chunk.Refuse();
  }
  if (chunk.version() != 1) return chunk.Accept();
  GuestFrame frame(g, 8);
  const u32 slot = frame.Locals();
  g.Write<u32>(slot, 0);
  chunk.Raw(slot);
  const u32 n = g.Read<u32>(slot);
  if (u64{n} * kLeastRecordBytes > ChunkRoom(g, chunk)) {
    GUEST_LOG_ONCE(kWarning, "corvale: a definition record holds a count of {} object records that its chunk cannot "
                   "hold; the chunk is passed over", n);
    return chunk.Refuse();
  }
  u32 first = 0;
  for (u32 i = 0; i < n; ++i) {
    g.Write<u32>(slot, 0);
    g.Call(cr::ReadObject, slot, chunk.reader(), heap);
    if (i == 0) first = g.Read<u32>(slot);
  }
  g.Write<u32>(record + 196, first);
  return chunk.Accept();
}

u32 TextEntryDefinitionLoad(Guest& g, u32 record, u32 handle, u32 heap) {
  Chunk chunk(g, handle, 5);
  if (!chunk.Takes(5, 5, [&] { return DefinitionRecordBLoad(g, record, handle, heap); })) return chunk.Refuse();
  chunk.Raw(record + 244);
  ObjectRecord(g, chunk, record + 240);
  return chunk.Accept();
}

u32 FloatTextDefinitionLoad(Guest& g, u32 record, u32 handle, u32 heap) {
  Chunk chunk(g, handle, 2);
  if (!chunk.Takes(1, 2, [&] { return DefinitionRecordBLoad(g, record, handle, heap); })) return chunk.Refuse();
  chunk.Raw(record + 240, 12);
  if (chunk.version() == 2) chunk.Raw(record + 252, 8);
  return chunk.Accept();
}

namespace {

using cls::FieldKind;
constexpr cls::LoadField kU16ListRecordFields[] = {
    {.offset = 8, .kind = FieldKind::kRaw4},
    {.offset = 12, .kind = FieldKind::kMemberReader, .routine = AddressOf(guest::script::routine::U16ArrayListLoad)},
};
constexpr cls::LoadTableRow kU16ListRecordLoad{.version = 3, .first = 3, .last = 3,
                                               .base_load = AddressOf(guest::objects::routine::RootObjectLoad),
                                               .fields = kU16ListRecordFields};

}  // namespace

u32 U16ListRecordLoad(Guest& g, u32 record, u32 handle, u32 heap) {
  return cls::VersionedLoad<kU16ListRecordLoad>(g, record, handle, heap);
}

}  // namespace corvale::guest::script
