// Versioned Loads and sized passes of render-side classes: Class8's Load
// (the object container, and in the old version 1 three arrays that later
// versions keep in the container), the Loads of Class8's two subclasses
// that hold an array, and Class546's sized pass.
#include <algorithm>

#include "guest/kit/log_once.h"
#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/stream.h"
#include "guest/render/render_classes.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

constexpr u32 kFloats = 96;  // counted f32
constexpr u32 kBytes = 100;  // counted u8
constexpr u32 kTriples = 104;  // counted 12-byte elements

bool IsOf(Guest& g, u32 object, u32 getter) {
  return (g.Call(guest::core::routine::IsKindOf, object, g.CallAt<u32>(getter)) & 0xFF) != 0;
}

// The version-1 arrays: the floats, a temporary u32 array whose low bytes
// become the byte array, and the 12-byte elements. False when the chunk
// cannot be read: no temporary holder, or a count that ran the reading to
// the chunk's end before the next array's count.
bool LoadVersion1Arrays(Guest& g, u32 object, u32 context, u32 reader) {
  const u32 heap = g.Read<u32>(context + 40);
  const u32 holder = g.CallVirtual<u32>(heap, 4, 4u, 0u, 0u, 0xFFFFFFFFu);
  if (holder == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: no room for a temporary array holder; a version-1 chunk skipped");
    return false;
  }
  g.Write<u32>(holder, 0);
  bool whole = true;
  if (IsOf(g, object, AddressOf(guest::render::routine::Class13GetType)) || IsOf(g, object, AddressOf(guest::render::routine::Class21GetType))) {
    g.Call(guest::render::routine::LoadFloatArray, object + kFloats, reader);
    whole = core::ChunkBytesLeft(g, reader) >= 4;
    if (whole) g.Call(guest::render::routine::LoadPointerArrayRawB, holder, reader);
    whole = whole && core::ChunkBytesLeft(g, reader) >= 4;
    if (whole) {
      g.Call(guest::render::routine::LoadArray12, object + kTriples, reader);
      const u32 words = g.Read<u32>(holder);
      const u32 count = core::CountedArrayCount(g, words);
      GuestFrame frame(g, 16);
      g.Write<u8>(frame.Locals(), 0);
      g.Call(guest::render::routine::ByteArrayResize, object + kBytes, count, frame.Locals());
      // A resize that found no room leaves fewer bytes than words.
      const u32 bytes = g.Read<u32>(object + kBytes);
      const u32 n = std::min(count, core::CountedArrayCount(g, bytes));
      for (u32 i = 0; i < n; ++i) g.Write<u8>(bytes + i, static_cast<u8>(g.Read<u32>(words + 4 * i)));
    }
  }
  g.Call(guest::core::routine::FreeCountedArray, holder);
  g.Call(guest::core::routine::FreeToOwningHeap, holder);
  return whole;
}

}  // namespace

// (object, stream, context) -> 1 when the chunk's version was read, else 0
// with the stream at the chunk's end.
u32 Class8Load(Guest& g, u32 object, u32 handle, u32 context) {
  GuestFrame frame(g, classes::kChunkReaderSize);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBegin, reader, handle, 2u, u8{1});
  const u32 version = g.Read<u32>(reader + classes::kChunkReaderVersionOffset);
  bool read = (version == 1 || version == 2) &&
              (g.CallAt<u32>(AddressOf(guest::core::routine::LoadNameAndFlags), object, handle, context) & 0xFF) != 0;
  if (read && version == 1) read = LoadVersion1Arrays(g, object, context, reader);
  if (!read) {
    classes::SkipChunkToEnd(g, reader);
    return 0;
  }
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
  return 1;
}
GUEST_FUNCTION(0x821465E8, Class8Load);

// Versioned Loads of the array holders (object, stream, context) -> 1 or 0:
// the Class8 level, then the array. Version 2 lets the member record at +88
// (held in place: its table at +88, its array at +112, as the copies of
// these classes treat it) load itself through slot 5; version 1 holds the
// array inline, read into +112.
template <u32 Reader>
void LoadArrayHolderPart(Guest& g, u32 object, u32 handle, u32 context, u32 reader, u32 version) {
  if (version == 2) {
    g.CallVirtual(object + kArrayHolderMember, kVersionedLoadSlot, handle, context);
  } else {
    g.CallAt(Reader, object + kArrayHolderArray, reader);
  }
}
constexpr classes::LoadTableRow kPointerArrayHolderLoad{
    .version = 2, .first = 1, .last = 2, .base_load = AddressOf(guest::render::routine::Class8Load),
    .after_load = &LoadArrayHolderPart<AddressOf(guest::render::routine::LoadPointerArrayRaw)>};
constexpr classes::LoadTableRow kFloatArrayHolderLoad{
    .version = 2, .first = 1, .last = 2, .base_load = AddressOf(guest::render::routine::Class8Load),
    .after_load = &LoadArrayHolderPart<AddressOf(guest::render::routine::LoadFloatArray)>};
GUEST_VERSIONED_LOAD(0x82151868, kPointerArrayHolderLoad);
GUEST_VERSIONED_LOAD(0x82151928, kFloatArrayHolderLoad);

// Class546's sized pass (object, stream): the two data-less base levels, the
// 48-byte elements at +88 and the handles at +92 and +96, in one sized block.
// The visitors take the member's address and the block's reader.
void Class546VisitMembers(Guest& g, u32 object, u32 stream) {
  GuestFrame frame(g, classes::kChunkReaderSize);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, 4u);
  g.Call(guest::core::routine::ChunkReaderSkipTwoSized, object, stream);
  g.Call(guest::effects::routine::VisitArray48, object + 88, reader);
  g.Call(guest::render::routine::SerializeHandleArray, object + 92, reader);
  g.Call(guest::render::routine::SerializeHandleArray, object + 96, reader);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x82146DB8, Class546VisitMembers);

}  // namespace corvale::guest::render
