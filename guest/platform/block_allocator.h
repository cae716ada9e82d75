#pragma once

#include "guest/kit/kit.h"

// The address-range block allocator: books about one address range that it
// does not own, in at most 512 block records kept inside the allocator. All
// blocks of the range form a circular doubly linked ring in address order; a
// freed block merges with free neighbours. The allocation itself is the
// render side's.
namespace corvale::guest::platform {

namespace block_allocator {
inline constexpr u32 kPool = 32;  // 512 records of 20 bytes; a record of all zeros is unused
inline constexpr u32 kRecords = 512;
inline constexpr u32 kRecordSize = 20;
inline constexpr u32 kHead = kPool + kRecords * kRecordSize;  // 10272: the first block of the ring, 0 = none
inline constexpr u32 kUsed = kHead + 4;                       // bytes in allocated blocks
inline constexpr u32 kTotal = kHead + 8;                      // the range size rounded up to the alignment
inline constexpr u32 kBase = kHead + 12;
inline constexpr u32 kAlignment = kHead + 16;  // default alignment, at least 1
inline constexpr u32 kSize = kHead + 20;
// A block record.
inline constexpr u32 kAddress = 0;
inline constexpr u32 kSizeState = 8;  // size * 2, + 1 when free
inline constexpr u32 kLower = 12;
inline constexpr u32 kHigher = 16;
}  // namespace block_allocator

// One free block over [base, base + size); alignment 0 counts as 1.
void BlockAllocatorInit(Guest& g, u32 allocator, u32 base, u32 size, u32 alignment);
// Gives a block back, merging it with a free lower and a free higher
// neighbour (never across the ring's wrap-around). A null block or one of
// size 0 is ignored.
void BlockAllocatorFree(Guest& g, u32 allocator, u32 block);

}  // namespace corvale::guest::platform
