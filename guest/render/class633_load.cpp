// Class633's versioned Load: about a hundred owned object references, a
// float array and an array of owned objects, in a stream order that is not
// the order of the fields (the table below), with the versions each field
// appeared in and the records older versions carried and that are dropped.
#include <algorithm>

#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/stream.h"
#include "guest/kit/array_readers.h"
#include "guest/kit/classes.h"
#include "guest/kit/log_once.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

enum class Step : u8 {
  kRef,             // an object record into the field
  kRefs,            // `count` records into consecutive fields
  kObjectList,      // the base's object list
  kFloatArray,      // the float array at the field
  kRecordArray,     // a count, then one record per element of the field's array
  kDroppedRecords,  // two records read into the load heap and not kept
  kLists,           // N, then N records into each of the two three-slot lists
};

struct StreamItem {
  Step step;
  u32 offset = 0;
  u32 first = 47;  // the versions that hold it
  u32 last = 65;
  u32 count = 1;
};

constexpr StreamItem kStreamOrder[] = {
    {Step::kObjectList},
    {Step::kFloatArray, 104},
    {Step::kRef, 100},
    {Step::kRecordArray, 108},
    {Step::kRef, 116},
    {Step::kRef, 124},
    {Step::kRef, 120, 57},
    {Step::kRef, 128, 57},
    {Step::kRef, 132},
    {Step::kRef, 136, 50},
    {Step::kRef, 140, 52},
    {Step::kRefs, 144, 47, 65, 22},
    {Step::kRef, 232, 63},
    {Step::kRef, 448},
    {Step::kRef, 252},
    {Step::kRef, 256, 53},
    {Step::kRef, 236},
    {Step::kRef, 240, 54},
    {Step::kRef, 244, 55},
    {Step::kRefs, 260, 47, 65, 6},
    {Step::kRefs, 296, 47, 65, 5},
    {Step::kRef, 316},
    {Step::kRef, 320, 51},
    {Step::kRefs, 324, 47, 65, 6},
    {Step::kRefs, 348, 61, 65, 6},
    {Step::kRefs, 372, 47, 65, 17},
    {Step::kRef, 452},
    {Step::kRef, 456},
    {Step::kRef, 288},
    {Step::kRef, 284, 64},
    {Step::kRef, 292, 65},
    {Step::kRef, 248},
    {Step::kRef, 464},
    {Step::kRef, 468},
    {Step::kRef, 472, 48},
    {Step::kRef, 476, 49},
    {Step::kRef, 440, 56},
    {Step::kDroppedRecords, 0, 56, 57},
    {Step::kRef, 444, 59},
    {Step::kRef, 112, 60},
    {Step::kLists, 480, 62},
    {Step::kRef, 504, 62},
    {Step::kRef, 508, 62},
};

inline constexpr u32 kListB = 492;
inline constexpr u32 kListSlots = 3;

void ReadRef(Guest& g, u32 field, u32 reader) { g.Call(guest::core::routine::ReadObjectInOwnerHeap, field, reader); }

// The two lists: false when N is above their three slots (nothing read).
bool ReadLists(Guest& g, u32 object, u32 reader, u32 scratch) {
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, scratch);
  const s32 n = g.Read<s32>(scratch);
  if (n > static_cast<s32>(kListSlots)) {
    GUEST_LOG_ONCE(kWarning, "corvale: a Class633 chunk lists {} records in lists of three; the chunk is skipped", n);
    return false;
  }
  for (s32 i = 0; i < n; ++i) ReadRef(g, object + 480 + 4 * static_cast<u32>(i), reader);
  for (s32 i = 0; i < n; ++i) ReadRef(g, object + kListB + 4 * static_cast<u32>(i), reader);
  return true;
}

inline constexpr u32 kAfterLoadSlot = 6;

}  // namespace

// ReadRawArrayA (member, chunk reader): a count, the array resized to it
// with 0 elements, then one object record per element. A count the rest of
// the file cannot hold (a record takes at least a word) is refused: the
// array is emptied and the stream moves to the file's end.
GUEST_ARRAY_READER(0x82123918, {.stride = 4,
                                .resize = AddressOf(guest::world::routine::PointerArraySetCountAt),
                                .element_reader = AddressOf(guest::core::routine::ReadObjectInOwnerHeap),
                                .least_bytes = 4});

// Class633::Load (object, handle, load heap) -> 1 loaded, 0 skipped.
u32 Class633Load(Guest& g, u32 object, u32 handle, u32 heap) {
  GuestFrame frame(g, classes::kChunkReaderSize + 16);
  const u32 reader = frame.Locals(), scratch = reader + classes::kChunkReaderSize;
  g.Call(guest::core::routine::ChunkReaderBegin, Ptr<core::ChunkReader>(reader), Ptr<core::StreamHandle>(handle), 65u, u8{1});
  const u32 version = g.Read<u32>(reader + classes::kChunkReaderVersionOffset);
  if (version < 47 || version > 65 || (g.Call(guest::core::routine::LoadVersion1Container, object, handle) & 0xFF) == 0) {
    classes::SkipChunkToEnd(g, reader);
    return 0;
  }
  for (const StreamItem& item : kStreamOrder) {
    if (version < item.first || version > item.last) continue;
    const u32 field = object + item.offset;
    switch (item.step) {
      case Step::kRef:
        ReadRef(g, field, reader);
        break;
      case Step::kRefs:
        for (u32 i = 0; i < item.count; ++i) ReadRef(g, field + 4 * i, reader);
        break;
      case Step::kObjectList:
        g.Call(guest::core::routine::LoadObjectList, object, reader, heap);
        break;
      case Step::kFloatArray:
        g.Call(guest::render::routine::LoadFloatArray, field, reader);
        break;
      case Step::kRecordArray:
        g.Call(guest::render::routine::ReadRawArrayA, field, reader);
        break;
      case Step::kDroppedRecords:
        for (int i = 0; i < 2; ++i) g.Call(guest::core::routine::ReadObjectFromHeap, reader, heap);
        break;
      case Step::kLists:
        if (!ReadLists(g, object, reader, scratch)) {
          classes::SkipChunkToEnd(g, reader);
          return 0;
        }
        break;
    }
  }
  g.CallVirtual(object, kAfterLoadSlot, heap, 0u);
  g.Call(guest::core::routine::ChunkReaderEnd, Ptr<core::ChunkReader>(reader));
  return 1;
}
GUEST_FUNCTION(0x8213F918, Class633Load);

}  // namespace corvale::guest::render
