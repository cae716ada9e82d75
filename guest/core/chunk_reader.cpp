// The chunk reader over the title's archives: versioned chunks (a header of
// three words and a trailing word) and sized chunks (alignment only), and the
// typed reads inside them.
#include <algorithm>

#include "guest/core/stream_internal.h"

namespace corvale::guest::core {

namespace {

Ptr<BlockStream> StreamOf(const Guest& g, u32 reader) {
  const u32 handle = g.Read<u32>(reader);
  return Ptr<BlockStream>(g.Read<u32>(handle));
}

u32 AlignUp4(u32 position) { return (position + 3) & ~3u; }

void AlignStream(Guest& g, Ptr<BlockStream> stream) { Stream_Seek(g, stream, AlignUp4(Stream_Tell(g, stream))); }

void ReadBytes(Guest& g, u32 reader, u32 destination, s32 count) {
  StreamLockHold hold(g);
  Stream_CopyOut(g, StreamOf(g, reader), destination, count);
}

}  // namespace

// The payload size is kept inside the file: an end word before the payload
// or past the end of the file (a damaged chunk) gives a payload of 0 bytes.
void ChunkReader::Begin(Guest& g, Ptr<ChunkReader> reader, Ptr<StreamHandle> handle, u32, u8 flag) {
  g[reader].handle = handle.address;
  g[reader].flag = flag;
  const Ptr<BlockStream> stream(g[handle].stream);
  AlignStream(g, stream);
  g[reader].version = 0xFFFFFFFF;
  g[reader].end = 0xFFFFFFFF;
  {
    GuestFrame frame(g, 8);
    ChunkReader_ReadU32(g, reader.address, frame.Locals());
  }
  ChunkReader_ReadU32(g, reader.address, reader.address + offsetof(ChunkReader, end));
  ChunkReader_ReadU32(g, reader.address, reader.address + offsetof(ChunkReader, version));
  const u32 position = Stream_Tell(g, stream);
  const u32 end = g[reader].end;
  const bool sound = end >= position && end <= g[stream].file_size;
  g[reader].size = sound ? end - position : 0;
}
GUEST_FUNCTION(0x82097B70, ChunkReader::Begin);

// A reader without a handle, or over a handle whose stream was closed, has
// nothing to end.
void ChunkReader::End(Guest& g, Ptr<ChunkReader> reader) {
  if (g[reader].handle == 0 || g.Read<u32>(g[reader].handle) == 0) return;
  AlignStream(g, StreamOf(g, reader.address));
  GuestFrame frame(g, 8);
  ChunkReader_ReadU32(g, reader.address, frame.Locals());
}
GUEST_FUNCTION(0x82097C08, ChunkReader::End);

void ChunkReader::BeginSized(Guest& g, Ptr<ChunkReader> reader, Ptr<StreamHandle> handle, u32) {
  g[reader].handle = handle.address;
  const Ptr<BlockStream> stream(g[handle].stream);
  const u32 aligned = AlignUp4(Stream_Tell(g, stream));
  Stream_Seek(g, stream, aligned);
  g[reader].end = aligned + 4;
}
GUEST_FUNCTION(0x82097AA8, ChunkReader::BeginSized);

void ChunkReader::EndSized(Guest& g, Ptr<ChunkReader> reader) {
  const Ptr<BlockStream> stream = StreamOf(g, reader.address);
  const u32 aligned = AlignUp4(Stream_Tell(g, stream));
  Stream_Seek(g, stream, g[reader].end);
  Stream_Seek(g, stream, aligned);
}
GUEST_FUNCTION(0x82097B08, ChunkReader::EndSized);

// A stored text longer than the room keeps its first room - 1 bytes; the
// rest is stepped over (never past the end of the file).
void ChunkReader::ReadString(Guest& g, u32 text, u32 reader, u32 room) {
  const Ptr<BlockStream> stream = StreamOf(g, reader);
  u32 length = 0;
  {
    GuestFrame frame(g, 8);
    ChunkReader_ReadU32(g, reader, frame.Locals());
    length = g.Read<u32>(frame.Locals());
  }
  const u32 here = Stream_Tell(g, stream);
  const u32 left = g[stream].file_size > here ? g[stream].file_size - here : 0;
  const u32 stored = std::min({length, room == 0 ? 0 : room - 1, left});
  if (stored > 0) ReadBytes(g, reader, text, static_cast<s32>(stored));
  if (room > 0) g.Write<u8>(text + stored, 0);
  if (length > stored) Stream_Seek(g, stream, here + std::min(length, left));
}

void ChunkReader::SkipTwoSized(Guest& g, u32, Ptr<StreamHandle> handle) {
  GuestFrame frame(g, 2 * sizeof(ChunkReader));
  const Ptr<ChunkReader> first(frame.Locals());
  const Ptr<ChunkReader> second(frame.Locals() + sizeof(ChunkReader));
  BeginSized(g, first, handle, 2);
  BeginSized(g, second, handle, 1);
  EndSized(g, second);
  EndSized(g, first);
}
GUEST_FUNCTION(0x8209A948, ChunkReader::SkipTwoSized);

void ChunkReader_ReadU32(Guest& g, u32 reader, u32 destination) { ReadBytes(g, reader, destination, 4); }
GUEST_FUNCTION(0x82097060, ChunkReader_ReadU32);

void ChunkReader::ReadU16(Guest& g, u32 reader, u32 destination) { ReadBytes(g, reader, destination, 2); }
GUEST_FUNCTION(0x820970B8, ChunkReader::ReadU16);

void ChunkReader::ReadU8(Guest& g, u32 reader, u32 destination) { ReadBytes(g, reader, destination, 1); }
GUEST_FUNCTION(0x82097110, ChunkReader::ReadU8);

void ChunkReader::ReadBool(Guest& g, u32 reader, u32 destination) {
  GuestFrame frame(g, 8);
  ReadBytes(g, reader, frame.Locals(), 1);
  g.Write<u8>(destination, g.Read<u8>(frame.Locals()) != 0 ? 1 : 0);
}
GUEST_FUNCTION(0x82097168, ChunkReader::ReadBool);

void ChunkReader::ReadU32Pair(Guest& g, u32 reader, u32 destination) {
  ReadBytes(g, reader, destination, 4);
  ReadBytes(g, reader, destination + 4, 4);
}
GUEST_FUNCTION(0x820971D8, ChunkReader::ReadU32Pair);

void ChunkReader::ReadU32PairForward(Guest& g, u32 destination, u32 reader) { ReadU32Pair(g, reader, destination); }
GUEST_FUNCTION(0x82097D58, ChunkReader::ReadU32PairForward);

}  // namespace corvale::guest::core
