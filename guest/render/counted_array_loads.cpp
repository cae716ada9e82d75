// Least forms of the render objects' counted-array routines that the class
// loads and copies of this area call: the array loaders (a count, then the
// raw elements), the byte array's resize and assignment, and the spatial
// node's flag change. They do what their callers rely on; the render objects'
// and spatial nodes' own translation replaces them.
//
// A loader refuses a count that the rest of its chunk cannot hold: the member
// stays as it was and the stream moves to the chunk's end, so a damaged count
// neither allocates a huge array nor reads past the chunk.
#include <algorithm>
#include <cstring>

#include "guest/kit/log_once.h"
#include "guest/core/memory.h"
#include "guest/core/stream.h"
#include "guest/render/render_classes.h"
#include "runtime/base/log.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::render {

namespace {

qel::log::LogCategory g_log("guest.render.arrays", "Render-side counted arrays");

u32 StreamOf(Guest& g, u32 reader) { return g.Read<u32>(g.Read<u32>(reader)); }

// The chunk's end word, or the file's end when the word lies past it.
u32 ChunkEnd(Guest& g, u32 reader) {
  return std::min(g.Read<u32>(reader + 4), g.At<core::BlockStream>(StreamOf(g, reader)).file_size.value());
}

// A plain counted array of `count` elements in the heap that holds `member`.
u32 NewPlainArray(Guest& g, u32 member, u32 count, u32 element) {
  return core::AllocateCountedArray(g, member, static_cast<s32>(count), {element, false, 4, false});
}

}  // namespace

u32 ChunkBytesLeft(Guest& g, u32 reader) {
  const u32 here = g.Call(guest::core::routine::Stream_Tell, StreamOf(g, reader));
  const u32 end = ChunkEnd(g, reader);
  return end > here ? end - here : 0;
}

namespace {

// Reads a count and that many raw elements into the array held at `member`;
// false when the count was refused or no array could be had.
bool LoadRawArray(Guest& g, u32 member, u32 reader, u32 element) {
  GuestFrame frame(g, 16);
  const u32 word = frame.Locals();
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, word);
  const u32 count = g.Read<u32>(word);
  if (u64{count} * element > ChunkBytesLeft(g, reader)) {
    GUEST_LOG_ONCE(kWarning, "corvale: an array count of {} for {:08X} does not fit its chunk; skipped", count, member);
    g.Call(guest::core::routine::Stream_Seek, StreamOf(g, reader), ChunkEnd(g, reader));
    return false;
  }
  u32 data = 0;
  if (count != 0) {
    data = NewPlainArray(g, member, count, element);
    if (data == 0) return false;
  }
  g.Call(guest::core::routine::FreeCountedArray, member);
  g.Write<u32>(member, data);
  if (count != 0) g.Call(guest::core::routine::BlockStreamRead, StreamOf(g, reader), data, count * element);
  return true;
}

}  // namespace

void LoadFloatArray(Guest& g, u32 member, u32 reader) { LoadRawArray(g, member, reader, 4); }
GUEST_FUNCTION(0x8210BAB8, LoadFloatArray);

void LoadArray12(Guest& g, u32 member, u32 reader) { LoadRawArray(g, member, reader, 12); }
GUEST_FUNCTION(0x8210BBC0, LoadArray12);

void LoadPointerArrayRaw(Guest& g, u32 member, u32 reader) { LoadRawArray(g, member, reader, 4); }
GUEST_FUNCTION(0x8210BD80, LoadPointerArrayRaw);

void LoadPointerArrayRawB(Guest& g, u32 member, u32 reader) { LoadRawArray(g, member, reader, 4); }
GUEST_FUNCTION(0x8210BE78, LoadPointerArrayRawB);

// (member, count, address of the fill byte): the old bytes kept, new ones
// filled. When no new array can be had the member stays as it was (logged).
void ByteArrayResize(Guest& g, u32 member, s32 count, u32 fill) {
  const u32 old = g.Read<u32>(member);
  const u32 had = core::CountedArrayCount(g, old);
  const u32 wanted = count > 0 ? static_cast<u32>(count) : 0;
  if (wanted == had) return;
  u32 data = 0;
  if (wanted != 0) {
    data = NewPlainArray(g, member, wanted, 1);
    if (data == 0) {
      QEL_LOG(g_log, qel::log::kWarning, "corvale: no room for a byte array of {} at {:08X}; kept", wanted, member);
      return;
    }
    const u32 kept = std::min(had, wanted);
    if (kept != 0) std::memmove(g.Host(data), g.Host(old), kept);
    std::memset(g.Host(data + kept), g.Read<u8>(fill), wanted - kept);
  }
  g.Call(guest::core::routine::FreeCountedArray, member);
  g.Write<u32>(member, data);
}
GUEST_FUNCTION(0x821072C8, ByteArrayResize);

GUEST_FUNCTION(0x82107380, ByteArrayAssign);

// (object, bits to set, bits to clear) on the node's u16 flags at +200.
void SpatialNodeChangeFlags(Guest& g, u32 object, u32 set, u32 clear) {
  const u16 flags = g.Read<u16>(object + 200);
  g.Write<u16>(object + 200, static_cast<u16>((flags | set) & ~clear));
}
GUEST_FUNCTION(0x820D63B8, SpatialNodeChangeFlags);

}  // namespace corvale::guest::render
