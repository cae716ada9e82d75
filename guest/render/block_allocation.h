#pragma once

#include "guest/kit/kit.h"
#include "guest/platform/block_allocator.h"

// Least form of a render-side routine that the platform front end calls: the
// block allocator's allocation. It has no guest address here.
namespace corvale::guest::render {

// (allocator, size, alignment) -> the block record, or 0 for size 0 or when
// no free block holds the size at the alignment. First fit in address order;
// the part of the block before the aligned start and the part after the size
// become free blocks of their own while the record pool has room (else they
// stay with the block). Alignment 0 takes the allocator's default.
u32 BlockAllocatorAlloc(Guest& g, u32 allocator, u32 size, u32 alignment);

namespace block_allocator = platform::block_allocator;

}  // namespace corvale::guest::render
