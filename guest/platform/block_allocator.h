#pragma once

#include "guest/kit/kit.h"

// The address-range block allocator: books about one address range that it
// does not own, in at most 512 block records kept inside the allocator. All
// blocks of the range form a circular doubly linked ring in address order; a
// freed block merges with free neighbours. The allocation itself is the
// render side's.
namespace corvale::guest::platform {

namespace block_allocator {
inline constexpr u32 kRecords = 512;
inline constexpr u32 kRecordSize = 20;
}  // namespace block_allocator

// A block record; one of all zeros is unused.
struct BlockRecord {
  be<u32> address;
  u8 pad0[4];
  be<u32> size_state;  // size * 2, + 1 when free
  be<u32> lower;
  be<u32> higher;
};
GUEST_OFFSET(BlockRecord, address, 0);
GUEST_OFFSET(BlockRecord, size_state, 8);
GUEST_OFFSET(BlockRecord, lower, 12);
GUEST_OFFSET(BlockRecord, higher, 16);
GUEST_SIZE(BlockRecord, block_allocator::kRecordSize);

struct BlockAllocator {
  u8 pad0[32];
  BlockRecord pool[block_allocator::kRecords];
  be<u32> head;       // the first block of the ring, 0 = none
  be<u32> used;       // bytes in allocated blocks
  be<u32> total;      // the range size rounded up to the alignment
  be<u32> base;
  be<u32> alignment;  // default alignment, at least 1
};
GUEST_OFFSET(BlockAllocator, pool, 32);
GUEST_OFFSET(BlockAllocator, head, 10272);
GUEST_OFFSET(BlockAllocator, used, 10276);
GUEST_OFFSET(BlockAllocator, total, 10280);
GUEST_OFFSET(BlockAllocator, base, 10284);
GUEST_OFFSET(BlockAllocator, alignment, 10288);
GUEST_SIZE(BlockAllocator, 10292);

// One free block over [base, base + size); alignment 0 counts as 1.
void BlockAllocatorInit(Guest& g, u32 allocator, u32 base, u32 size, u32 alignment);
// Gives a block back, merging it with a free lower and a free higher
// neighbour (never across the ring's wrap-around). A null block or one of
// size 0 is ignored.
void BlockAllocatorFree(Guest& g, u32 allocator, u32 block);

}  // namespace corvale::guest::platform
