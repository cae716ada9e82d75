#pragma once

// The bit-stream sync context and the section helpers built on it: opening a
// section (its presence bit and the per-object sync state that decides it),
// closing a written one, the vector, matrix and small record writers and
// readers, and the sync methods of a few small classes.
#include "guest/core/objects.h"
#include "guest/kit/kit.h"

namespace corvale::guest::script {

// The sync context of one pack or unpack pass.
struct BitSyncContext {
  be<u32> mode;          // bit 0 write, bit 1 read; bits 8 to 12 the section rule
  be<u32> write_stream;  // BitStream
  be<u32> read_stream;   // BitStream
  be<s32> cursor;        // write cursor just after the open section's presence bit; -1 none
  be<s32> slot;          // k: the slot of the per-object sync states
  be<u32> open_state;    // sync state of the open section, 0 none
  u8 force;              // every section is sent, its resend counter cleared
  u8 low_byte;           // the sequence check compares the low (non-zero) or high byte
  u8 pad[2];
};
GUEST_SIZE(BitSyncContext, 28);
GUEST_OFFSET(BitSyncContext, open_state, 20);
GUEST_OFFSET(BitSyncContext, force, 24);

namespace sync_mode {
inline constexpr u32 kWrite = 0x1;
inline constexpr u32 kRead = 0x2;
inline constexpr u32 kWriteTracked = 0x101;   // rate-limited, change-tracked values
inline constexpr u32 kWriteCount = 0x102;     // the section's hash byte in place of its bits
inline constexpr u32 kWriteInterval = 0x201;  // at most once in 31 stamps
inline constexpr u32 kWriteReset = 0x401;     // forgets the slot, writes nothing
inline constexpr u32 kReadStamp = 0x802;
inline constexpr u32 kReadSequence = 0x1002;
inline constexpr u32 kTimeStepSection = 0x6000;
}  // namespace sync_mode

// Takes one bit at a bit stream's cursor, as the sync readers that read
// single bits themselves do: bit (cursor & 7) of byte cursor >> 3, least
// significant first, and 0 at and past the stream's capacity (or before its
// start), so that a short stream reads zeros and never goes past its data.
// The cursor moves by one either way. (Kept here, so that the script
// libraries need no host routine of the core.)
inline u32 TakeBit(Guest& g, u32 stream) {
  core::BitStream& s = g.At<core::BitStream>(stream);
  const u32 data = s.buffer;
  const s32 capacity = s.capacity;
  const s32 cursor = s.cursor;
  s.cursor = static_cast<s32>(static_cast<u32>(cursor) + 1);
  if (cursor < 0 || (cursor >> 3) >= capacity) return 0;
  return (g.Read<u8>(data + static_cast<u32>(cursor >> 3)) >> (cursor & 7)) & 1;
}

// The reference-and-transform record on a bit stream: +0..+12 four objects
// (references to their handles, 0 for one that is no shared object), a bit
// that says whether +16 names a transform (a 4x4 matrix), then its
// translation at 14.11 bits and the three angles its rotation is rebuilt
// from at 9.2 bits (0 and 1 in two bits), and the wide text at +20 (0: an
// empty one). Its reader is ReadRefTransformRecord (routines.h), which takes
// at most 128 units of the text into its buffer.
void PackTransformRecord(Guest& g, u32 record, u32 stream);

// Byte offsets of slot k within a per-object sync state.
namespace sync_state {
inline constexpr u32 Owner() { return 0; }
inline constexpr u32 Counter(u32 k) { return 1 + k; }
inline constexpr u32 Stamp(u32 k) { return 2 + k; }
inline constexpr u32 Sequence(u32 k) { return 4 + 2 * k; }
}  // namespace sync_state

}  // namespace corvale::guest::script
