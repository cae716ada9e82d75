// The four audio stream workers: a request becomes the running stream on the
// game thread (Start); each pass on the worker's own thread reads the next
// 32 KiB block of the stream file into the ring of five buffers (Service).
#include <algorithm>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/core/text.h"
#include "guest/core/threads.h"
#include "guest/platform/audio.h"
#include "runtime/base/log.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform {

namespace {
using W = StreamWorker;
constexpr u32 kWakeSlot = 1;
constexpr u32 kFileClose = AddressOf(guest::core::routine::BlockStreamClose);  // (stream)

// The index is not checked and must be below kBufferCount; the same index selects the buffer's
// size word.
u32 Buffer(Guest& g, u32 worker, u32 index) { return g.Read<u32>(worker + W::kBuffers + 4 * index); }
u32 SizeWord(u32 worker, u32 index) { return worker + W::kBufferSizes + 4 * index; }

void Read(Guest& g, u32 file, u32 destination, u32 length) {
  g.Call(guest::core::routine::BlockStreamRead, file, destination, length);
}
}  // namespace

// The base constructor runs first and the vtable is written after it, so the worker ends up with
// its own. A next index of -1 means that no start buffer has been chosen yet; Start replaces it.
void StreamWorker::Construct(Guest& g, u32 worker) {
  g.Call(guest::core::routine::WorkerThreadConstruct, worker, 0u, 1u, 0u, 0u, 0u);
  g.Write<u32>(worker, guest::platform::title::kStreamWorkerVtable);
  g.CallAt(AddressOf(guest::core::routine::StrFormat), worker + kRequestName, guest::core::title::kEmptyText);
  g.CallAt(AddressOf(guest::core::routine::StrFormat), worker + kName, guest::core::title::kEmptyText);
  g.Write<u8>(worker + kRequestLoop, 0);
  g.Write<u32>(worker + kRequestStart, 0);
  g.Write<u32>(worker + kFile, 0);
  g.Write<u32>(worker + kDataSize, 0);
  g.Write<u32>(worker + kDataOffset, 0);
  g.Write<u32>(worker + kBlocksFilled, 0);
  for (u32 flag : {kBufferReady, kRequestPending, kError, kLoop}) g.Write<u8>(worker + flag, 0);
  g.Write<u32>(worker + kStart, 0);
  g.Write<u32>(worker + kVoiceRecord, 0);
  g.Write<u32>(worker + kFillIndex, 0);
  g.Write<s32>(worker + kNextIndex, -1);
  g.Write<u32>(worker + kPlayIndex, 0);
}

// The heap's name is the title's empty text.
void StreamSet::Construct(Guest& g, u32 set) {
  for (u32 k = 0; k < kStreamWorkerCount; ++k) StreamWorker::Construct(g, set + StreamWorker::kSize * k);
  g.Call(guest::core::routine::HeapConstructDefault, set + StreamSetLayout::kHeap, guest::core::title::kEmptyText,
         StreamSetLayout::kHeapSize, 1u);
  g.Write<u32>(set + StreamSetLayout::kBufferBlock, 0);
}

// Does nothing without a pending request. A request with an empty name is just cleared, and the
// running stream goes on untouched.
void StreamWorker::Start(Guest& g, u32 worker) {
  if (g.Read<u8>(worker + kRequestPending) == 0) return;
  if (g.Call(guest::core::routine::StrLen, worker + kRequestName) == 0) {
    g.Write<u8>(worker + kRequestPending, 0);
    return;
  }
  // Zeroing the file word is what makes the next Service pass open the new stream, since Service
  // opens a file when it finds none.
  if (const u32 file = g.Read<u32>(worker + kFile); file != 0) {
    g.CallAt(kFileClose, file);
    g.Write<u32>(worker + kFile, 0);
  }
  g.Write<u8>(worker + kLoop, g.Read<u8>(worker + kRequestLoop));
  g.Write<u32>(worker + kStart, g.Read<u32>(worker + kRequestStart));
  // Copies the name a word at a time, which needs kTextSize to be a multiple of 4. The pending
  // flag is cleared after the requested values have been copied.
  for (u32 i = 0; i < kTextSize; i += 4) g.Write<u32>(worker + kName + i, g.Read<u32>(worker + kRequestName + i));
  // Filling begins one buffer past the one being played, so the new data does not overwrite it.
  // With five buffers, play index 2 gives 3 and play index 4 wraps to 0.
  const u32 next = g.Read<u32>(worker + kPlayIndex) + 1;
  g.Write<u32>(worker + kNextIndex, next >= kBufferCount ? 0 : next);
  g.Write<u8>(worker + kRequestPending, 0);
  g.Write<u8>(worker + kBufferReady, 0);
  g.Write<u8>(worker + kEndFlag, 0);
  g.Write<u32>(worker + kBlocksFilled, 0);
  g.Write<u32>(worker + kEndBuffer, 0);
  // A busy worker is not woken and its fill index is left alone; the chosen start buffer then
  // stays in kNextIndex.
  if ((g.Read<u32>(worker + kFlags) & kBusy) == 0) {
    g.Write<u8>(worker + kBufferReady, 0);
    g.Write<u32>(worker + kFillIndex, g.Read<u32>(worker + kNextIndex));
    g.CallVirtual(worker, kWakeSlot);
  }
}
GUEST_FUNCTION(0x820DFA80, StreamWorker::Start);

namespace {

// Opens the running stream's file, reads its header, format and seek table,
// and seeks to the block that holds the start position. False (error set)
// when the file is not there.
bool OpenStream(Guest& g, u32 worker) {
  constexpr u32 kPathRoom = 256;
  GuestFrame frame(g, W::kSeekTableRoom + kPathRoom + 16);
  const u32 table = frame.Locals();
  const u32 path = table + W::kSeekTableRoom;
  const u32 word = path + kPathRoom;
  // The call's answer is in the low byte of the result, so the upper bits are masked off before
  // the test.
  if ((g.Call(guest::core::routine::FindLocalisedFile, guest::platform::title::kStreamFileFormat, worker + W::kName, path, 1u, 0u, 0u) & 0xFF) ==
      0) {
    g.Write<u8>(worker + W::kError, 1);
    return false;
  }
  const u32 file = g.CallAt<u32>(AddressOf(guest::core::routine::FileOpen), path, 0u);
  if (file == 0) {
    g.Write<u8>(worker + W::kError, 1);
    return false;
  }
  g.Write<u32>(worker + W::kFile, file);
  // The file is read strictly in order: one word whose value is not used, the wave format, the
  // size of the seek table in bytes, the table, the data size, then the data itself. `word` is
  // reused for the table size.
  Read(g, file, word, 4);
  Read(g, file, worker + W::kFormat, WaveFormat::kSize);
  Read(g, file, word, 4);
  const u32 table_size = g.Read<u32>(word);
  // The table is read as far as the frame's room holds; the rest is skipped.
  const u32 kept = std::min(table_size, W::kSeekTableRoom);
  Read(g, file, table, kept);
  if (kept < table_size) {
    QEL_LOG(qel::log::Core(), qel::log::kError,
            "corvale: stream \"{}\" has a seek table of {} bytes; the first {} are used",
            reinterpret_cast<const char*>(g.Host(worker + W::kName)), table_size, kept);
    // The unread part of the table must be passed over, or the data size below would be taken from
    // the middle of the table.
    const u32 at = g.Call(guest::core::routine::Stream_Tell, file);
    g.Call(guest::core::routine::Stream_Seek, file, at + (table_size - kept));
  }
  Read(g, file, worker + W::kDataSize, 4);
  // Data offsets count from here. The position is stored because Service returns to it when a
  // stream loops.
  const u32 data_start = g.Call(guest::core::routine::Stream_Tell, file);
  g.Write<u32>(worker + W::kDataStart, data_start);

  const u32 format = worker + W::kFormat;
  EnterScalarFloatMode(g.ctx);
  const float rate_scale = g.Read<float>(guest::core::title::kTickScale) * static_cast<float>(g.Read<u32>(format + WaveFormat::kSampleRate));
  const float first = rate_scale * static_cast<float>(g.Read<u32>(worker + W::kStart));
  u32 s = static_cast<u32>(ConvertToDoublewordTruncated(first));
  // A stream of 0 encoded samples starts at its first block.
  const u32 total = g.Read<u32>(format + WaveFormat::kTotalSamples);
  // A start past the end wraps around: sample 100000 of a stream with 48000 samples becomes 4000.
  s = total != 0 ? s % total : 0;
  u32 block = 0, start_offset = 0;
  // Each table entry is the sample count up to the end of its block. With entries 1000, 2500 and
  // 4000, sample 3000 lies in block 2 at a start offset of 500. If no entry lies above the sample,
  // as with an empty table, both values stay 0 and the stream begins at its first block.
  for (u32 i = 0, previous = 0; i < kept / 4; ++i) {
    const u32 end = g.Read<u32>(table + 4 * i);
    if (s < end) {
      block = i;
      start_offset = s - previous;
      break;
    }
    previous = end;
  }
  g.Write<u32>(worker + W::kStartOffset, start_offset);
  // Blocks have a fixed size in bytes, so the block number alone gives the file position; the
  // samples to skip inside the block are left in kStartOffset.
  const u32 offset = block * g.Read<u32>(format + WaveFormat::kBytesPerBlock);
  g.Write<u32>(worker + W::kDataOffset, offset);
  g.Call(guest::core::routine::Stream_Seek, file, data_start + offset);
  return true;
}

}  // namespace

// A data offset past the data size reads nothing (the end of the data).
void StreamWorker::Service(Guest& g, u32 worker) {
  // If the file cannot be opened the pass ends here, with no buffer filled and the ready flag
  // unchanged.
  if (g.Read<u32>(worker + kFile) == 0 && !OpenStream(g, worker)) return;
  const u32 file = g.Read<u32>(worker + kFile);
  const u32 fill = g.Read<u32>(worker + kFillIndex);
  const u32 buffer = Buffer(g, worker, fill);
  const u32 size = g.Read<u32>(worker + kDataSize);
  const u32 offset = g.Read<u32>(worker + kDataOffset);
  // With a data size of 100000 and an offset of 98304, 1696 bytes remain and become the chunk.
  const u32 chunk = std::min(offset <= size ? size - offset : 0u, kBufferBytes);
  Read(g, file, buffer, chunk);
  g.Write<u32>(worker + kDataOffset, offset + chunk);
  g.Write<u32>(SizeWord(worker, fill), chunk);
  // A short chunk marks the end of the data. When the data ends exactly on a buffer boundary, the
  // end is noticed one pass later, with a chunk of 0. Without looping the file is then closed and
  // this buffer is recorded as the last.
  if (chunk != kBufferBytes) {
    if (g.Read<u8>(worker + kLoop) == 0) {
      g.CallAt(kFileClose, file);
      g.Write<u32>(worker + kFile, 0);
      g.Write<u32>(worker + kEndBuffer, buffer);
    } else {
      g.Call(guest::core::routine::Stream_Seek, file, g.Read<u32>(worker + kDataStart));
      // A looping stream fills the rest of the buffer from the start of the data, in whole units
      // of 2048 bytes. After a chunk of 1696 the room is 31072, of which 30720 are read, so the
      // buffer's size becomes 32416 and the next pass continues at offset 30720.
      const u32 room = kBufferBytes - chunk;
      const u32 rounded = room & ~2047u;
      g.Write<u32>(SizeWord(worker, fill), chunk + rounded);
      if (room >= 2048) {
        Read(g, file, buffer + chunk, rounded);
        g.Write<u32>(worker + kDataOffset, rounded);
      } else {
        // Less than one unit of room is left, so nothing more is read; the file already stands at
        // the start of the data, which matches offset 0.
        g.Write<u32>(worker + kDataOffset, 0);
      }
    }
  }
  g.Write<u32>(worker + kBlocksFilled, g.Read<u32>(worker + kBlocksFilled) + 1);
  // Set last, after the buffer's data, its size and the block count have been written. The fill
  // index is not advanced here.
  g.Write<u8>(worker + kBufferReady, 1);
}

}  // namespace corvale::guest::platform
