#pragma once

// A pool of 32-byte records kept in a block right after its header: records
// are handed out in block order while never-used ones remain, then from the
// free list (a freed record's +0 holds the next free one).

#include "guest/kit/kit.h"

namespace corvale::guest::world {

// The pool's header; the block starts right after it.
struct RecordPoolHeader {
  be<u32> block;
  be<u32> free_head;
  be<u32> capacity;
  be<u32> next_unused;
  be<u32> live;
  u8 pad20[12];
};
GUEST_SIZE(RecordPoolHeader, 32);
GUEST_OFFSET(RecordPoolHeader, block, 0);
GUEST_OFFSET(RecordPoolHeader, free_head, 4);
GUEST_OFFSET(RecordPoolHeader, capacity, 8);
GUEST_OFFSET(RecordPoolHeader, next_unused, 12);
GUEST_OFFSET(RecordPoolHeader, live, 16);

namespace record_pool {
inline constexpr u32 kRecordSize = 32;
// The block holds this many records, which fills a path funnel up to its
// corner count.
inline constexpr u32 kDefaultCapacity = 256;
}  // namespace record_pool

// Sets up an empty pool whose block follows its header.
inline void PoolInit(Guest& g, u32 pool) {
  auto& p = g.At<RecordPoolHeader>(pool);
  p.block = pool + u32{sizeof(RecordPoolHeader)};
  p.free_head = 0;
  p.capacity = record_pool::kDefaultCapacity;
  p.next_unused = 0;
  p.live = 0;
}

// The next never-used record, else the free-list head, else 0.
inline u32 PoolTakeRecord(Guest& g, u32 pool) {
  auto& p = g.At<RecordPoolHeader>(pool);
  const u32 index = p.next_unused;
  u32 record = 0;
  if (index < p.capacity) {
    record = p.block + record_pool::kRecordSize * index;
    p.next_unused = index + 1;
  } else {
    record = p.free_head;
    if (record == 0) return 0;
    p.free_head = g.Read<u32>(record);
  }
  p.live = p.live + 1;
  return record;
}

inline void PoolFreeRecord(Guest& g, u32 pool, u32 record) {
  auto& p = g.At<RecordPoolHeader>(pool);
  g.Write<u32>(record, p.free_head);
  p.free_head = record;
  p.live = p.live - 1;
}

}  // namespace corvale::guest::world
