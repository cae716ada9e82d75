// Class8's versioned Load: the object container, and in the old version 1
// three arrays that later versions keep in the container.
#include <algorithm>

#include "guest/kit/log_once.h"
#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/stream.h"
#include "guest/render/render_classes.h"
#include "guest/core/routines.h"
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
    whole = ChunkBytesLeft(g, reader) >= 4;
    if (whole) g.Call(guest::render::routine::LoadPointerArrayRawB, holder, reader);
    whole = whole && ChunkBytesLeft(g, reader) >= 4;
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

}  // namespace corvale::guest::render
