// Records built of typed arrays: the copies of Class45 and of its first
// member record and of the four-array record, the indexed geometry record, the load of
// the GPU block record, Class38's load bodies and the member-set aggregates.
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/kit/least_forms.h"
#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

// ---------------------------------------------------------------------------
// Copies

// (destination, source): the 24-byte member record at +400 of Class45.
u32 Class45RecordCopyFrom(Guest& g, u32 destination, u32 source) {
  g.Call(guest::render::routine::Array64Assign, destination, source);
  for (const u32 at : {4u, 8u, 12u, 16u}) g.Write<u32>(destination + at, g.Read<u32>(source + at));
  g.Call(guest::render::routine::Array64AssignC, destination + 20, source + 20);
  return destination;
}
GUEST_FUNCTION(0x8213BDE8, Class45RecordCopyFrom);

// Class45::CopyFrom (destination, source) -> destination, member by member
// in this order: the linked spatial node, the member records +400 and +424,
// the words, the 288-byte element array, the two arrays of owned objects
// (each element cloned), the byte +500, the four array members and the last
// word. Words +480 and +496 are not copied.
u32 Class45CopyFrom(Guest& g, u32 destination, u32 source) {
  const auto word = [&](u32 at) { g.Write<u32>(destination + at, g.Read<u32>(source + at)); };
  const auto clone = [&](u32 at) {
    g.Call(guest::core::routine::CloneOwnedPtrArray, Ptr<core::OwnedPtrArray>(destination + at),
           Ptr<core::OwnedPtrArray>(source + at));
  };
  g.Call(guest::render::routine::LinkedSpatialNodeCopyFrom, destination, source);
  g.Call(guest::render::routine::Class45RecordCopyFrom, destination + 400, source + 400);
  g.Call(guest::render::routine::MatrixSetAssign, destination + 424, source + 424);
  word(460);
  word(464);
  g.Call(guest::render::routine::Element288ArrayAssign, destination + 468, source + 468);
  word(472);
  clone(476);
  word(484);
  word(488);
  clone(492);
  g.Write<u8>(destination + 500, g.Read<u8>(source + 500));
  g.Call(guest::render::routine::PackedArray16Assign, destination + 504, source + 504);
  g.Call(guest::render::routine::Array32Assign, destination + 508, source + 508);
  g.Call(guest::render::routine::Array112Assign, destination + 512, source + 512);
  g.Call(guest::render::routine::Array64AssignB, destination + 516, source + 516);
  word(520);
  return destination;
}
GUEST_FUNCTION(0x8213C0C8, Class45CopyFrom);

// (destination, source): a pair array, a vector-and-float array, a u16 array
// and a second vector-and-float array. The vector-and-float members take the
// copy-assign of that element kind (16 bytes an element): the one of 32-byte
// elements at the address some callers name for it would read past them.
u32 FourArrayRecordAssign(Guest& g, u32 destination, u32 source) {
  g.Call(guest::input::routine::PairArrayAssign, destination, source);
  g.Call(guest::render::routine::Array16AssignC, destination + 4, source + 4);
  g.Call(guest::input::routine::U16ArrayAssign, destination + 8, source + 8);
  g.Call(guest::render::routine::Array16AssignC, destination + 12, source + 12);
  return destination;
}
GUEST_FUNCTION(0x8213EE98, FourArrayRecordAssign);

// ---------------------------------------------------------------------------
// Indexed geometry

struct IndexedGeometry {
  be<u32> vtable;
  be<u32> owner;
  be<u32> triples;  // Array6
  be<u32> blocks;   // 16-aligned, 16-byte elements
  be<u32> vectors;  // Array16
  be<u32> indices;  // U16Array
  be<u32> word;
};
GUEST_SIZE(IndexedGeometry, 28);
GUEST_OFFSET(IndexedGeometry, triples, 8);
GUEST_OFFSET(IndexedGeometry, blocks, 12);
GUEST_OFFSET(IndexedGeometry, vectors, 16);
GUEST_OFFSET(IndexedGeometry, indices, 20);
GUEST_OFFSET(IndexedGeometry, word, 24);

// (record, vector count, vectors, index count, indices, word). A member whose
// resize failed keeps what it held and gets no copy.
void IndexedGeometrySetData(Guest& g, u32 record, s32 vector_count, u32 vectors, s32 index_count, u32 indices, u32 word) {
  GuestFrame frame(g, 16);
  const u32 fill = frame.Locals();
  std::memset(g.Host(fill), 0, 16);
  const u32 vector_member = record + offsetof(IndexedGeometry, vectors);
  const u32 index_member = record + offsetof(IndexedGeometry, indices);
  g.Call(guest::input::routine::Array16Resize, vector_member, vector_count, fill);
  g.Call(guest::input::routine::U16ArrayResize, index_member, index_count, fill);
  const u32 to_vectors = g.Read<u32>(vector_member);
  if (vector_count > 0 && core::CountedArrayCount(g, to_vectors) == static_cast<u32>(vector_count)) {
    std::memmove(g.Host(to_vectors), g.Host(vectors), 16 * static_cast<u32>(vector_count));
  }
  const u32 to_indices = g.Read<u32>(index_member);
  if (index_count > 0 && core::CountedArrayCount(g, to_indices) == static_cast<u32>(index_count)) {
    std::memmove(g.Host(to_indices), g.Host(indices), 2 * static_cast<u32>(index_count));
  }
  g.At<IndexedGeometry>(record).word = word;
}
GUEST_FUNCTION(0x8210E3A8, IndexedGeometrySetData);

// (record, stream handle): an empty sized block. The members' trace
// visitors have no body in this title, so nothing passes between the two.
void IndexedGeometryVisitSized(Guest& g, u32, u32 handle) {
  GuestFrame frame(g, sizeof(core::ChunkReader));
  const Ptr<core::ChunkReader> reader(frame.Locals());
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, Ptr<core::StreamHandle>(handle), 1u);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x8210E330, IndexedGeometryVisitSized);

void IndexedGeometryDestroyBody(Guest& g, u32 record) {
  g.At<IndexedGeometry>(record).vtable = guest::render::title::kIndexedGeometryVtable;
  g.Call(guest::core::routine::FreeCountedArray, record + offsetof(IndexedGeometry, indices));
  g.Call(guest::world::routine::FreeAlignedCountedArray, record + offsetof(IndexedGeometry, vectors));
  g.Call(guest::world::routine::FreeAlignedCountedArray, record + offsetof(IndexedGeometry, blocks));
  g.Call(guest::core::routine::FreeCountedArray, record + offsetof(IndexedGeometry, triples));
  g.At<IndexedGeometry>(record).vtable = guest::core::title::kRootVtable;
}
GUEST_FUNCTION(0x8210E040, IndexedGeometryDestroyBody);

// ---------------------------------------------------------------------------
// The GPU block record

// (record, chunk reader): the members in stream order +0, +8, +4, +12, then
// the GPU data block at +16.
void GpuBlockRecordLoad(Guest& g, u32 record, u32 reader) {
  g.Call(guest::render::routine::LoadPointerArrayRawB, record, reader);
  g.Call(guest::render::routine::LoadArray24B, record + 8, reader);
  g.Call(guest::render::routine::LoadArray4, record + 4, reader);
  g.Call(guest::render::routine::LoadArray92, record + 12, reader);
  // The data block's loader takes the stream handle the reader holds.
  g.Call(guest::platform::routine::IndexBufferResourceLoad, record + 16, g.Read<u32>(reader));
}
GUEST_FUNCTION(0x82140420, GpuBlockRecordLoad);


}  // namespace corvale::guest::render
