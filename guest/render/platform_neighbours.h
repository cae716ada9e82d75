#pragma once

#include "guest/kit/kit.h"
#include "guest/platform/block_allocator.h"

// Least forms of two render-side routines that the platform front end
// calls: the block allocator's allocation and the release of the audio slot
// table. Neither has a guest address here.
namespace corvale::guest::render {

// (allocator, size, alignment) -> the block record, or 0 for size 0 or when
// no free block holds the size at the alignment. First fit in address order;
// the part of the block before the aligned start and the part after the size
// become free blocks of their own while the record pool has room (else they
// stay with the block). Alignment 0 takes the allocator's default.
u32 BlockAllocatorAlloc(Guest& g, u32 allocator, u32 size, u32 alignment);
// Frees the audio slot table and clears its word.
void AudioSlotsRelease(Guest& g);

namespace block_allocator = platform::block_allocator;

}  // namespace corvale::guest::render
