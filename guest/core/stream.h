#pragma once

#include "guest/kit/kit.h"

// File reading: the double-buffered block stream in five stream slots under
// one global stream lock, the per-archive stream handle, file tests and
// directory creation, and the chunk reader over the title's archives.
namespace corvale::guest::core {

// ---------------------------------------------------------------------------
// Block stream

inline constexpr u32 kStreamBlockSize = 0x8000;
inline constexpr u32 kStreamBlockMask = kStreamBlockSize - 1;
inline constexpr u32 kStreamSlotCount = 5;
inline constexpr u32 kStreamPathRoom = 256;
inline constexpr u32 kStreamBufferAlignment = 4096;

// The platform's overlapped-read record.
struct Overlapped {
  be<u32> status;
  be<u32> transferred;
  be<u32> offset_low;
  be<u32> offset_high;
  be<u32> event;
};
GUEST_SIZE(Overlapped, 20);

// A file read in 32 KB blocks into two physical buffers: one is consumed
// while the next block is read into the other.
struct BlockStream {
  be<u32> buffer[2];
  be<u32> last_issued;  // buffer whose read was issued last
  be<u32> current;      // buffer being consumed
  be<u32> offset;       // read position inside the current buffer
  be<u32> position[2];  // file position of each buffer's block
  be<u32> file_size;    // 0xFFFFFFFF before the slot is first opened
  be<u32> file;         // 0xFFFFFFFF while the slot is free
  Overlapped overlapped;

  static u32 Open(Guest& g, Ptr<BlockStream> stream, u32 path);
  static s32 Read(Guest& g, Ptr<BlockStream> stream, u32 destination, s32 length);
  static void SeekUnlocked(Guest& g, Ptr<BlockStream> stream, u32 position);
  static void CloseLocked(Guest& g, Ptr<BlockStream> stream);
  static void Close(Guest& g, Ptr<BlockStream> stream);
  static void Restart(Guest& g, Ptr<BlockStream> stream, u32 position, bool wait);
  static void StartRead(Guest& g, Ptr<BlockStream> stream, u32 index);
  static void WaitPending(Guest& g, Ptr<BlockStream> stream);
  static void NextBuffer(Guest& g, Ptr<BlockStream> stream);
};
GUEST_SIZE(BlockStream, 56);
GUEST_OFFSET(BlockStream, buffer, 0);
GUEST_OFFSET(BlockStream, last_issued, 8);
GUEST_OFFSET(BlockStream, current, 12);
GUEST_OFFSET(BlockStream, offset, 16);
GUEST_OFFSET(BlockStream, position, 20);
GUEST_OFFSET(BlockStream, file_size, 28);
GUEST_OFFSET(BlockStream, file, 32);
GUEST_OFFSET(BlockStream, overlapped, 36);

// One of the five stream slots.
struct StreamSlot {
  BlockStream stream;
  char path[kStreamPathRoom];
  be<u32> spare[2];
};
GUEST_SIZE(StreamSlot, 320);
GUEST_OFFSET(StreamSlot, path, 56);
GUEST_OFFSET(StreamSlot, spare, 312);

// The stream of one open archive, as every Load operation receives it.
struct StreamHandle {
  be<u32> stream;  // the open stream slot, 0 when closed
  be<u32> flags;
  char path[kStreamPathRoom];
  be<u32> id_count;
  be<u32> id_list;  // heap block of u32 entries, 0 = none

  static void Seek(Guest& g, Ptr<StreamHandle> handle, u32 position);
  static void Close(Guest& g, Ptr<StreamHandle> handle, bool read_trailer);
  static u32 AddUniqueId(Guest& g, Ptr<StreamHandle> handle, u32 value);
};
GUEST_SIZE(StreamHandle, 272);
GUEST_OFFSET(StreamHandle, flags, 4);
GUEST_OFFSET(StreamHandle, path, 8);
GUEST_OFFSET(StreamHandle, id_count, 264);
GUEST_OFFSET(StreamHandle, id_list, 268);

inline constexpr u32 kArchiveHasTrailer = 0x1;  // StreamHandle flags: the header was accepted
inline constexpr u32 kArchiveSecondKind = 0x2;

// FileOpen (format, arguments...) -> stream slot or 0. A raw body: the host
// override at its address calls it with the guest call's registers.
void FileOpen(PPCContext& ctx, u8* base);
// FileExists (format, arguments...) -> 1 or 0.
void FileExists(PPCContext& ctx, u8* base);
u32 StreamSlot_Acquire(Guest& g, u32 path);
// Copies out of the stream (the caller holds the stream lock); the result is
// the number of bytes that came from the file.
s32 Stream_CopyOut(Guest& g, Ptr<BlockStream> stream, u32 destination, s32 length);
void Stream_Seek(Guest& g, Ptr<BlockStream> stream, u32 position);
u32 Stream_Tell(Guest& g, Ptr<BlockStream> stream);
u32 StreamLock_Get(Guest& g);
void CreateDirectoryPath(Guest& g, u32 path);

// Start-up and exit handling of the stream table (no guest addresses of
// their own here): every slot reset to free; open slots closed last to first.
void ResetStreamSlots(Guest& g);
void CloseStreamSlotsAtExit(Guest& g);

// ---------------------------------------------------------------------------
// Chunk reader

// Reads one chunk of an archive; lives on the caller's stack.
struct ChunkReader {
  be<u32> handle;   // the StreamHandle
  be<u32> end;      // versioned: position of the trailing word; sized: the mark
  be<u32> size;     // versioned: payload size
  be<u32> version;  // versioned: the chunk's version
  u8 flag;
  u8 pad[3];

  static void Begin(Guest& g, Ptr<ChunkReader> reader, Ptr<StreamHandle> handle, u32 expected, u8 flag);
  static void End(Guest& g, Ptr<ChunkReader> reader);
  static void BeginSized(Guest& g, Ptr<ChunkReader> reader, Ptr<StreamHandle> handle, u32 version);
  static void EndSized(Guest& g, Ptr<ChunkReader> reader);
  static void SkipTwoSized(Guest& g, u32 object, Ptr<StreamHandle> handle);
  static void ReadU16(Guest& g, u32 reader, u32 destination);
  static void ReadU8(Guest& g, u32 reader, u32 destination);
  static void ReadBool(Guest& g, u32 reader, u32 destination);
  static void ReadU32Pair(Guest& g, u32 reader, u32 destination);
  static void ReadU32PairForward(Guest& g, u32 destination, u32 reader);
  // (text, reader, room): a u32 length, then the text's bytes, terminated;
  // at most room - 1 bytes are kept.
  static void ReadString(Guest& g, u32 text, u32 reader, u32 room);
};

// The bytes left in the chunk open on `reader` (its end word, or the file's
// end when that lies before it), 0 past the end.
u32 ChunkBytesLeft(Guest& g, u32 reader);
GUEST_SIZE(ChunkReader, 20);
GUEST_OFFSET(ChunkReader, end, 4);
GUEST_OFFSET(ChunkReader, size, 8);
GUEST_OFFSET(ChunkReader, version, 12);
GUEST_OFFSET(ChunkReader, flag, 16);

void ChunkReader_ReadU32(Guest& g, u32 reader, u32 destination);

}  // namespace corvale::guest::core
