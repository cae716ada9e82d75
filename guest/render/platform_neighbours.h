#pragma once

#include "guest/kit/kit.h"

// Least form of a render-side routine that the platform front end calls: the
// block allocator's allocation. It has no guest address here.
namespace corvale::guest::render {

// (allocator, size, alignment) -> the block record, or 0 for size 0 or when
// no free block holds the size at the alignment. First fit in address order;
// the part of the block before the aligned start and the part after the size
// become free blocks of their own while the record pool has room (else they
// stay with the block). Alignment 0 takes the allocator's default.
u32 BlockAllocatorAlloc(Guest& g, u32 allocator, u32 size, u32 alignment);

namespace block_allocator {
inline constexpr u32 kPool = 32;  // 512 records of 20 bytes
inline constexpr u32 kRecords = 512;
inline constexpr u32 kRecordSize = 20;
inline constexpr u32 kHead = kPool + kRecords * kRecordSize;  // 10272
inline constexpr u32 kUsed = kHead + 4;
inline constexpr u32 kTotal = kHead + 8;
inline constexpr u32 kBase = kHead + 12;
inline constexpr u32 kAlignment = kHead + 16;
// A block record.
inline constexpr u32 kAddress = 0;
inline constexpr u32 kSizeState = 8;  // size * 2, + 1 when free
inline constexpr u32 kLower = 12;
inline constexpr u32 kHigher = 16;
}  // namespace block_allocator

}  // namespace corvale::guest::render
