// The block stream: files read in 32 KB blocks into two physical buffers,
// one consumed while the next block is read into the other, in five stream
// slots under one global stream lock. Also the stream handle's seek, close
// and id list, the file-exists test and directory creation.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/platform/platform_calls.h"
#include "guest/core/stream_internal.h"
#include "guest/core/text.h"
#include "guest/core/threads.h"
#include "guest/core/title_data.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"

namespace corvale::guest::core {

namespace {

// Added to a stream's guest address, this gives the address of its overlapped record, which the
// file calls need as a guest pointer and not as a host reference.
constexpr u32 kOverlappedOffset = offsetof(BlockStream, overlapped);

// How often this host thread holds the stream lock, and whether it gave the
// lock up to park.
struct StreamLockDepth {
  // Entries into the critical section that this thread has not left yet. ParkAfterReadFailure
  // leaves the section exactly this many times.
  u32 depth = 0;
  bool parked = false;
};
thread_local StreamLockDepth t_stream_lock;

// The index is not checked: callers keep it below kStreamSlotCount.
Ptr<StreamSlot> Slot(u32 index) { return Ptr<StreamSlot>(guest::core::title::kStreamSlots + index * sizeof(StreamSlot)); }

// Bytes of a heap block from `pointer` to the block's end, when the block
// lies in a binned arena (the only kind whose blocks record their size);
// otherwise 0, for unknown.
u32 BinnedBytesFrom(Guest& g, u32 pointer) {
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, pointer);
  if (heap == 0) return 0;
  const u32 arena = g.At<Heap>(heap).arena;
  if (arena == 0 || g.Read<u32>(arena) != guest::core::title::kBinnedArenaVtable) return 0;
  const u32 block = BlockOfUserPointer(g, pointer);
  // The user area runs from block + 8 for the block's size, into the next
  // block's first word.
  const u64 end = u64{block} + 8 + g.At<Block>(block).Size();
  // With a block at 0x1000 whose Size() is 0x40, the end is 0x1048, so a pointer of 0x1010 has
  // 0x38 (56) bytes left. The end is a 64-bit sum, so a block near the top of the address space
  // cannot wrap it below the pointer.
  return end > pointer ? static_cast<u32>(end - pointer) : 0;
}

// Works in place up to the zero byte, so the text must be terminated; its length does not change.
void ToBackslashes(Guest& g, u32 text) {
  for (u8 c; (c = g.Read<u8>(text)) != 0; ++text) {
    if (c == '/') g.Write<u8>(text, '\\');
  }
}

// Returns the slot's address, or 0 when no slot is free or the open fails. The lock is held across
// both steps because StreamSlot_Acquire does not mark the slot as taken: the slot stays free until
// Open stores a valid file handle, and another thread could otherwise pick the same one.
u32 FileOpenBody(Guest& g, u32 format, u32 list) {
  StreamLockHold hold(g);
  GuestFrame frame(g, kStreamPathRoom);
  const u32 path = frame.Locals();
  FormatInto256(g, path, format, list);
  ToBackslashes(g, path);
  const u32 slot = StreamSlot_Acquire(g, path);
  if (slot == 0) return 0;
  // The slot's address serves as the stream's address, which relies on the stream being the first
  // member of StreamSlot.
  if (BlockStream::Open(g, Ptr<BlockStream>(slot), path)) return slot;
  StreamSlot& s = g.At<StreamSlot>(slot);
  // A failed Open leaves the file handle invalid, so the slot already counts as free; what remains
  // is to clear the path that StreamSlot_Acquire copied in.
  s.path[0] = 0;
  s.spare[0] = 0;
  s.spare[1] = 0;
  return 0;
}

// Touches no stream slot and so needs no stream lock. Attributes exist for directories too, so the
// path of a directory also gives 1.
u32 FileExistsBody(Guest& g, u32 format, u32 list) {
  GuestFrame frame(g, kStreamPathRoom);
  const u32 path = frame.Locals();
  FormatInto256(g, path, format, list);
  ToBackslashes(g, path);
  return g.Call(guest::console::routine::GetFileAttributes, path) != platform::kNoAttributes ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The stream lock

// The guard word is claimed with an atomic exchange: the first caller marks
// it busy, creates the section and then marks it ready; a caller that finds
// it busy waits until it is ready.
u32 StreamLock_Get(Guest& g) {
  // The guard word is kept in guest byte order. Swapping the constants lets the host test and
  // change the guest's bits 1 and 2 directly on the raw word.
  constexpr u32 kReady = std::byteswap(u32{1});
  constexpr u32 kBusy = std::byteswap(u32{2});
  std::atomic_ref<u32> guard(*reinterpret_cast<u32*>(g.Host(guest::core::title::kStreamLockGuard)));
  u32 seen = guard.load(std::memory_order_acquire);
  while (!(seen & kReady)) {
    if (!(seen & kBusy)) {
      // The weak exchange may fail without a real change of the word; it then reloads `seen`, and
      // the loop decides again from the fresh value.
      if (guard.compare_exchange_weak(seen, seen | kBusy, std::memory_order_acq_rel)) {
        g.Call(guest::platform::routine::RtlInitializeCriticalSection, guest::core::title::kStreamLock);
        // Flips both bits in one step: a word of 2 (busy) becomes 1 (ready), with no moment at
        // which neither is set. The release order pairs with the acquire loads, so a thread that
        // sees ready also sees the initialized section.
        guard.fetch_xor(kBusy | kReady, std::memory_order_release);
        break;
      }
      continue;
    }
    g.Call(guest::console::routine::Sleep, 0u);
    seen = guard.load(std::memory_order_acquire);
  }
  return guest::core::title::kStreamLock;
}
GUEST_FUNCTION(0x82096AA0, StreamLock_Get);

StreamLockHold::StreamLockHold(Guest& g) : g_(g), section_(StreamLock_Get(g)) {
  // A thread holding nothing is not parked (only a test host thread comes
  // back from a park).
  if (t_stream_lock.depth == 0) t_stream_lock.parked = false;
  g_.Call(guest::platform::routine::RtlEnterCriticalSection, section_);
  // Raised only once the section is entered, so it counts real entries. The section may be entered
  // again by the thread that owns it, and each entry needs its own leave.
  ++t_stream_lock.depth;
}

StreamLockHold::~StreamLockHold() {
  // ParkAfterReadFailure has already left the section for every hold on this thread; leaving once
  // more would release an entry the thread does not have.
  if (t_stream_lock.parked) return;
  --t_stream_lock.depth;
  g_.Call(guest::platform::routine::RtlLeaveCriticalSection, section_);
}

// Records the failure, gives up the stream lock so that other threads can use it, and then yields
// in a loop without an exit. The reading code therefore has no error path of its own after this
// call.
void ParkAfterReadFailure(Guest& g) {
  g.Write<u8>(guest::core::title::kReadFailure, 1);
  for (; t_stream_lock.depth > 0; --t_stream_lock.depth) {
    g.Call(guest::platform::routine::RtlLeaveCriticalSection, guest::core::title::kStreamLock);
  }
  t_stream_lock.parked = true;
  for (;;) g.Call(guest::core::routine::YieldAtLowPriority);
}

// ---------------------------------------------------------------------------
// Opening

void FileOpen(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  // The 1 counts the named arguments: the format is in r3, and the variable ones follow it.
  const u32 list = SpillVariadicArguments(ctx, base, 1);
  const u32 result = FileOpenBody(g, ctx.r3.u32, list);
  ctx.r3.u64 = result;
}
GUEST_FUNCTION(0x82098860, FileOpen);

// Takes the lowest slot whose file handle is invalid and copies the path into it. Call it under
// the stream lock and store a handle before releasing the lock, since nothing else reserves the
// slot.
u32 StreamSlot_Acquire(Guest& g, u32 path) {
  for (u32 i = 0; i < kStreamSlotCount; ++i) {
    const Ptr<StreamSlot> slot = Slot(i);
    if (g[slot].stream.file != platform::kInvalidHandle) continue;
    StrCopyBounded(g, slot.address + offsetof(StreamSlot, path), path, kStreamPathRoom);
    return slot.address;
  }
  return 0;
}
GUEST_FUNCTION(0x82093710, StreamSlot_Acquire);

// A buffer that cannot be allocated fails the open: what was taken is given
// back and the slot stays free.
u32 BlockStream::Open(Guest& g, Ptr<BlockStream> stream, u32 path) {
  // An unbuffered file takes reads only with sector-aligned offsets, lengths and addresses. This
  // is why the stream reads whole blocks at multiples of the block size into aligned physical
  // buffers.
  const u32 file = g.Call(guest::console::routine::CreateFile, path, platform::kGenericRead, 0u, 0u, platform::kOpenExisting,
                               platform::kOverlappedUnbuffered, 0u);
  g[stream].file = file;
  if (file == platform::kInvalidHandle) return 0;
  Overlapped& overlapped = g[stream].overlapped;
  overlapped.status = 0;
  overlapped.transferred = 0;
  overlapped.offset_low = 0;
  overlapped.offset_high = 0;
  // The event resets itself when a wait returns and starts unsignalled. One StartRead therefore
  // pays for exactly one WaitPending, and this pairing must hold throughout the stream's life.
  overlapped.event = g.Call(guest::console::routine::CreateEvent, 0u, 0u, 0u, 0u);
  for (u32 i = 0; i < 2; ++i) {
    g[stream].buffer[i] = g.Call(guest::console::routine::PhysicalAlloc, kStreamBlockSize, 0xFFFFFFFFu,
                                      kStreamBufferAlignment, platform::kProtectReadWrite);
  }
  if (g[stream].buffer[0] == 0 || g[stream].buffer[1] == 0) {
    for (u32 i = 0; i < 2; ++i) {
      if (g[stream].buffer[i] != 0) g.Call(guest::console::routine::PhysicalFree, g[stream].buffer[i].value());
      g[stream].buffer[i] = 0;
    }
    g.Call(guest::console::routine::CloseHandle, g[stream].overlapped.event.value());
    g.Call(guest::console::routine::CloseHandle, file);
    g[stream].overlapped.event = 0;
    g[stream].file = platform::kInvalidHandle;
    return 0;
  }
  // The size must be set before Restart, because StartRead compares block positions with it.
  g[stream].file_size = g.Call(guest::console::routine::GetFileSize, file, 0u);
  // No read has been issued on the new event, so asking Restart to wait first would block forever.
  Restart(g, stream, 0, false);
  return 1;
}
GUEST_FUNCTION(0x82098768, BlockStream::Open);

// ---------------------------------------------------------------------------
// Reading

void BlockStream::Restart(Guest& g, Ptr<BlockStream> stream, u32 position, bool wait) {
  // The outstanding read must finish before its buffer and the shared overlapped record are used
  // again.
  if (wait) WaitPending(g, stream);
  // Position 100000 gives block 98304 and offset 1696, with 131072 as the position of the second
  // buffer.
  const u32 block = position & ~kStreamBlockMask;
  BlockStream& s = g[stream];
  s.position[0] = block;
  s.current = 0;
  s.offset = position - block;
  s.position[1] = block + kStreamBlockSize;
  StartRead(g, stream, 0);
  // Buffer 0 is ready for use on return, while the read into buffer 1 is left outstanding. Read
  // and seek rely on finding the stream in this state.
  WaitPending(g, stream);
  StartRead(g, stream, 1);
}
GUEST_FUNCTION(0x82096958, BlockStream::Restart);

// Issues one block read or, for a block starting at or past the end of the file, just signals the
// event. For a file of 40000 bytes, blocks 0 and 32768 are read and block 65536 only sets the
// event.
void BlockStream::StartRead(Guest& g, Ptr<BlockStream> stream, u32 index) {
  BlockStream& s = g[stream];
  if (s.position[index] < s.file_size) {
    s.overlapped.offset_low = s.position[index].value();
    const u32 done = g.Call(guest::console::routine::ReadFile, s.file.value(), s.buffer[index].value(), kStreamBlockSize,
                                 0u, stream.address + kOverlappedOffset);
    s.last_issued = index;
    const u32 error = g.Call(guest::console::routine::GetLastError);
    // A zero result with the pending error is the normal start of an asynchronous read; any other
    // error parks the thread.
    if (done == 0 && error != platform::kErrorIoPending) ParkAfterReadFailure(g);
    return;
  }
  // Stands in for the completion of a read, so that the next WaitPending returns instead of
  // waiting for a read that was not issued.
  g.Call(guest::console::routine::SetEvent, s.overlapped.event.value());
}
GUEST_FUNCTION(0x820933F8, BlockStream::StartRead);

// Consumes the signal of the last StartRead; a second call without a StartRead between them would
// not return.
void BlockStream::WaitPending(Guest& g, Ptr<BlockStream> stream) {
  BlockStream& s = g[stream];
  g.Call(guest::console::routine::WaitForSingleObject, s.overlapped.event.value(), platform::kInfinite);
  const u32 done =
      g.Call(guest::console::routine::GetOverlappedResult, s.file.value(), stream.address + kOverlappedOffset, 0u, 0u);
  // Reaching the end of the file is accepted here because Stream_CopyOut limits itself by the file
  // size.
  if (done == 0 && g.Call(guest::console::routine::GetLastError) != platform::kErrorHandleEof) ParkAfterReadFailure(g);
}
GUEST_FUNCTION(0x820934A0, BlockStream::WaitPending);

// Waits for the block read ahead, makes it current and reuses the consumed buffer for the block
// after it. With buffer 0 at 0 and buffer 1 at 32768, buffer 1 becomes current and buffer 0 is
// refilled from 65536. The caller must be done with the old buffer.
void BlockStream::NextBuffer(Guest& g, Ptr<BlockStream> stream) {
  WaitPending(g, stream);
  BlockStream& s = g[stream];
  s.offset = 0;
  const u32 current = 1 - s.current;
  s.current = current;
  s.position[1 - current] = s.position[current] + kStreamBlockSize;
  StartRead(g, stream, 1 - current);
}
GUEST_FUNCTION(0x82093518, BlockStream::NextBuffer);

// Only bytes that lie in the file are copied; the rest of the destination is
// cleared and the read position stops at the end of the file.
s32 Stream_CopyOut(Guest& g, Ptr<BlockStream> stream, u32 destination, s32 length) {
  if (length <= 0) return 0;
  BlockStream& s = g[stream];
  // Added in 64 bits so that the sum cannot wrap; a position at or past the end leaves nothing to
  // copy.
  const u64 position = u64{s.position[s.current]} + s.offset;
  const u64 in_file = position < s.file_size ? s.file_size - position : 0;
  const u32 wanted = static_cast<u32>(length);
  const u32 available = static_cast<u32>(std::min<u64>(wanted, in_file));
  u32 left = available;
  u32 out = destination;
  while (left > 0) {
    // At offset 32000 a copy of 1000 bytes takes 768 from this buffer, then 232 from the next.
    const u32 n = std::min(left, kStreamBlockSize - s.offset);
    std::memmove(g.Host(out), g.Host(s.buffer[s.current] + s.offset), n);
    out += n;
    left -= n;
    s.offset = s.offset + n;
    // The switch happens as soon as a block is used up, even when nothing is left to copy. This
    // keeps the offset below the block size between calls; at the full size, `n` would be 0 and
    // the loop would not advance.
    if (s.offset == kStreamBlockSize) BlockStream::NextBuffer(g, stream);
  }
  if (available < wanted) std::memset(g.Host(destination + available), 0, wanted - available);
  return static_cast<s32>(available);
}
GUEST_FUNCTION(0x82093598, Stream_CopyOut);

// The result is the number of bytes read from the file: short at its end.
s32 BlockStream::Read(Guest& g, Ptr<BlockStream> stream, u32 destination, s32 length) {
  if (length == 0) return 0;
  StreamLockHold hold(g);
  const s32 copied = Stream_CopyOut(g, stream, destination, length);
  // A negative length copies nothing and is handed back unchanged.
  return length < 0 ? length : copied;
}
GUEST_FUNCTION(0x82096B98, BlockStream::Read);

// ---------------------------------------------------------------------------
// Position

void BlockStream::SeekUnlocked(Guest& g, Ptr<BlockStream> stream, u32 position) {
  BlockStream& s = g[stream];
  const u32 p = s.position[s.current];
  // The first comparison keeps the unsigned subtraction from wrapping. Inside the current block no
  // read is needed, even when moving backwards.
  if (p <= position && position - p < kStreamBlockSize) {
    s.offset = position - p;
    return;
  }
  const u32 q = s.position[1 - s.current];
  // With the read-ahead block at 65536, position 70000 needs one NextBuffer and then offset 4464.
  // NextBuffer flips `current`, so the block position is read again afterwards.
  if (q <= position && position - q < kStreamBlockSize) {
    NextBuffer(g, stream);
    s.offset = position - s.position[s.current];
    return;
  }
  // Anywhere else both buffers are reloaded. The wait is needed because one read is still
  // outstanding.
  Restart(g, stream, position, true);
}
GUEST_FUNCTION(0x820969E0, BlockStream::SeekUnlocked);

void Stream_Seek(Guest& g, Ptr<BlockStream> stream, u32 position) {
  StreamLockHold hold(g);
  BlockStream::SeekUnlocked(g, stream, position);
}
GUEST_FUNCTION(0x82096BF0, Stream_Seek);

u32 Stream_Tell(Guest& g, Ptr<BlockStream> stream) {
  StreamLockHold hold(g);
  const BlockStream& s = g[stream];
  return s.position[s.current] + s.offset;
}
GUEST_FUNCTION(0x82096C40, Stream_Tell);

// ---------------------------------------------------------------------------
// Closing

// A slot that is not open has nothing to release.
void BlockStream::Close(Guest& g, Ptr<BlockStream> stream) {
  BlockStream& s = g[stream];
  if (s.file == platform::kInvalidHandle) return;
  // The final 1 waits for the outstanding read to complete: until then the device may write into a
  // buffer that is about to be freed.
  g.Call(guest::console::routine::GetOverlappedResult, s.file.value(), stream.address + kOverlappedOffset, 0u, 1u);
  g.Call(guest::console::routine::CloseHandle, s.file.value());
  g.Call(guest::console::routine::CloseHandle, s.overlapped.event.value());
  // Marks the slot as free for StreamSlot_Acquire.
  s.file = platform::kInvalidHandle;
  g.Call(guest::console::routine::PhysicalFree, s.buffer[0].value());
  g.Call(guest::console::routine::PhysicalFree, s.buffer[1].value());
}
GUEST_FUNCTION(0x820968E8, BlockStream::Close);

void BlockStream::CloseLocked(Guest& g, Ptr<BlockStream> stream) {
  StreamLockHold hold(g);
  Close(g, stream);
}
GUEST_FUNCTION(0x82096B58, BlockStream::CloseLocked);

// Nothing is closed or freed here, so no slot may be open. The handle is set after the clearing
// because zero does not mark a free slot.
void ResetStreamSlots(Guest& g) {
  for (u32 i = 0; i < kStreamSlotCount; ++i) {
    std::memset(g.Host(Slot(i).address), 0, sizeof(StreamSlot));
    g[Slot(i)].stream.file_size = 0xFFFFFFFF;
    g[Slot(i)].stream.file = platform::kInvalidHandle;
  }
}

void CloseStreamSlotsAtExit(Guest& g) {
  for (u32 i = kStreamSlotCount; i > 0; --i) {
    StreamSlot& slot = g[Slot(i - 1)];
    slot.path[0] = 0;
    slot.spare[0] = 0;
    slot.spare[1] = 0;
    // Close returns at once for a slot that is not open, so all slots can be passed to it.
    BlockStream::Close(g, Ptr<BlockStream>(Slot(i - 1).address));
  }
}

// ---------------------------------------------------------------------------
// Stream handle

void StreamHandle::Seek(Guest& g, Ptr<StreamHandle> handle, u32 position) {
  Stream_Seek(g, Ptr<BlockStream>(g[handle].stream), position);
}
GUEST_FUNCTION(0x82097AA0, StreamHandle::Seek);

void StreamHandle::Close(Guest& g, Ptr<StreamHandle> handle, bool read_trailer) {
  const Ptr<BlockStream> stream(g[handle].stream);
  // The stream address is zeroed below, so a second Close does nothing and the id list is not
  // freed twice.
  if (stream.address == 0) return;
  if ((g[handle].flags & kArchiveHasTrailer) && read_trailer) {
    GuestFrame frame(g, 8);
    StreamLockHold hold(g);
    // The four trailer bytes go into a temporary frame and are dropped; the read only moves the
    // stream on.
    Stream_CopyOut(g, stream, frame.Locals(), 4);
  }
  {
    StreamLockHold hold(g);
    BlockStream::Close(g, stream);
  }
  // ChunkReader::End tests this word of the handle and does nothing once it is zero. The list is
  // freed after the stream lock has been released.
  g[handle].stream = 0;
  g.Call(guest::core::routine::FreeToOwningHeap, g[handle].id_list.value());
  g[handle].id_list = 0;
}
GUEST_FUNCTION(0x820979F0, StreamHandle::Close);

// A list in a binned heap block takes no more entries than its block holds.
u32 StreamHandle::AddUniqueId(Guest& g, Ptr<StreamHandle> handle, u32 value) {
  const u32 list = g[handle].id_list;
  if (list == 0) return 0;
  const u32 count = g[handle].id_count;
  for (u32 i = 0; i < count; ++i) {
    if (g.Read<u32>(list + 4 * i) == value) return 0;
  }
  // A block with 40 bytes from the list onward holds 10 ids: with a count of 10 the next id is
  // refused, and the result is 0 as for a duplicate.
  if (const u32 bytes = BinnedBytesFrom(g, list); bytes != 0 && count >= bytes / 4) return 0;
  g.Write<u32>(list + 4 * count, value);
  g[handle].id_count = count + 1;
  return 1;
}
GUEST_FUNCTION(0x82091180, StreamHandle::AddUniqueId);

// ---------------------------------------------------------------------------
// File system

void FileExists(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const u32 list = SpillVariadicArguments(ctx, base, 1);
  const u32 result = FileExistsBody(g, ctx.r3.u32, list);
  ctx.r3.u64 = result;
}
GUEST_FUNCTION(0x82093790, FileExists);

// Creates each directory along the path by growing a copy one character at a time. For "a/b/c.txt"
// it makes "a/" and then "a/b/"; the last part has no separator after it and is not created, so a
// file's path can be passed. The results are ignored, so a directory that already exists does not
// stop the walk.
void CreateDirectoryPath(Guest& g, u32 path) {
  GuestFrame frame(g, kStreamPathRoom);
  const u32 buffer = frame.Locals();
  g.Write<u8>(buffer, 0);
  // The last index is kStreamPathRoom - 2, which leaves room for the zero written at i + 1.
  for (u32 i = 0; i < kStreamPathRoom - 1; ++i) {
    const u8 c = g.Read<u8>(path + i);
    if (c == 0) break;
    g.Write<u8>(buffer + i, c);
    g.Write<u8>(buffer + i + 1, 0);
    if (c == '\\' || c == '/') g.Call(guest::console::routine::MakeDirectory, buffer);
  }
}
GUEST_FUNCTION(0x82093640, CreateDirectoryPath);

}  // namespace corvale::guest::core
