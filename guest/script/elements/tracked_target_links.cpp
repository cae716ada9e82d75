// The target links: a loadable base holding an object handle at +8 and its
// subclasses' members from +16 on, in both chunk forms. The versioned forms
// take version 1 only and pass over any other chunk to its end; the sized
// forms read nothing and visit the objects the handle members name.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/counted_array.h"
#include "guest/script/elements/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/elements/tracked_elements.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

namespace {

constexpr u32 kLinked = 8, kRuntimeWord = 12, kMember = 16, kSecond = 20;

void LoadHandle(Guest& g, u32 at, u32 reader) { g.Call(guest::world::routine::ObjectHandleLoad, Ptr<core::HandleRef>(at), reader); }

// A subclass's chunk: version 1 with the base level loaded first, then the
// subclass's own members.
template <class Members>
u32 SubclassLoad(Guest& g, u32 object, u32 stream, u32 context, Members&& members) {
  Chunk chunk(g, stream, 1);
  if (!chunk.Takes(1, 1, [&] { return TargetLinkBaseLoad(g, object, stream, context); })) return chunk.Refuse();
  members(chunk);
  return chunk.Accept();
}

}  // namespace

u32 TargetLinkBaseLoad(Guest& g, u32 object, u32 stream, u32) {
  Chunk chunk(g, stream, 1);
  if (chunk.version() != 1) return chunk.Refuse();
  LoadHandle(g, object + kLinked, chunk.reader());
  return chunk.Accept();
}

u32 TargetLinkALoad(Guest& g, u32 object, u32 stream, u32 context) {
  return SubclassLoad(g, object, stream, context, [&](Chunk& chunk) { LoadHandle(g, object + kMember, chunk.reader()); });
}

u32 TargetLinkBLoad(Guest& g, u32 object, u32 stream, u32 context) {
  return SubclassLoad(g, object, stream, context, [&](Chunk& chunk) {
    chunk.Raw(object + kMember);
    g.Call(guest::script::routine::ReadObjectRefAndU32, chunk.reader(), object + kSecond);
  });
}

u32 TargetLinkDLoad(Guest& g, u32 object, u32 stream, u32 context) {
  return SubclassLoad(g, object, stream, context, [&](Chunk& chunk) {
    g.Call(guest::core::routine::ReadObjectInOwnerHeap, object + kMember, chunk.reader());
  });
}

void TargetLinkBaseLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::core::routine::SerializeHandleTarget, object + kLinked, block.reader());
  block.Trace(g.Read<u32>(object + kRuntimeWord));
}

void TargetLinkCLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  TargetLinkBaseLoadSized(g, object, stream);
  block.Trace(g.Read<u32>(object + kMember));
}

void TargetLinkDLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  TargetLinkBaseLoadSized(g, object, stream);
  g.Call(guest::core::routine::SerializeHandleTarget, object + kMember, block.reader());
}

void TargetLinkELoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  TargetLinkBaseLoadSized(g, object, stream);
  g.Call(guest::core::routine::SerializeHandleTarget, object + kMember, block.reader());
  block.Trace(g.Read<u32>(object + kSecond));
}

namespace {

constexpr u32 kFloatRows = 432;

// The two outputs of the target's key search for the key member: the first
// is the column, the second the row.
struct Cell {
  s32 column, row;
};
Cell FindCell(Guest& g, u32 target, u32 key) {
  GuestFrame frame(g, 8);
  g.Call(routine::ResolveHandleFromQuery, target, key, 1u, frame.Locals(), frame.Locals() + 4);
  return {g.Read<s32>(frame.Locals()), g.Read<s32>(frame.Locals() + 4)};
}

}  // namespace

float LookupKeyedFloat(Guest& g, u32 target, u32 key, u32) {
  const float neutral = g.Read<float>(guest::core::title::kFloatZero);
  const Cell cell = FindCell(g, target, key);
  // A row or column outside the table counts as no entry.
  if (cell.column < 0 || cell.row < 0) return neutral;
  const u32 rows = g.Read<u32>(target + kFloatRows);
  if (static_cast<u32>(cell.row) >= CountedArrayCount(g, rows)) return neutral;
  const u32 row = g.Read<u32>(rows + 4 * static_cast<u32>(cell.row));
  if (static_cast<u32>(cell.column) >= CountedArrayCount(g, row)) return neutral;
  return g.Read<float>(row + 4 * static_cast<u32>(cell.column));
}

float TargetLinkALookupFloat(Guest& g, u32 object, u32 target) { return LookupKeyedFloat(g, target, object + kMember, 1); }

u32 TargetLinkALookupHandle(Guest& g, u32 result, u32 object, u32 target) {
  const Cell cell = FindCell(g, target, object + kMember);
  const u32 found = g.Call(routine::LookupTwoLevelTableEntry, target, cell.row, cell.column);
  g.Write<u32>(result, found != 0 ? g.Read<u32>(found + 68) : 0);
  return result;
}

}  // namespace corvale::guest::script::elements
