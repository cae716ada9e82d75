#pragma once

// A pool of 32-byte records kept in a block right after its header: records
// are handed out in block order while never-used ones remain, then from the
// free list (a freed record's +0 holds the next free one).

#include "guest/kit/kit.h"

namespace corvale::guest::world {

namespace record_pool {
inline constexpr u32 kBlock = 0;
inline constexpr u32 kFreeHead = 4;
inline constexpr u32 kCapacity = 8;
inline constexpr u32 kNextUnused = 12;
inline constexpr u32 kLive = 16;
inline constexpr u32 kRecordSize = 32;
// The block starts 32 bytes after the header and holds this many records,
// which fills a path funnel up to its corner count.
inline constexpr u32 kBlockOffset = 32;
inline constexpr u32 kDefaultCapacity = 256;
}  // namespace record_pool

// Sets up an empty pool whose block follows its header.
inline void PoolInit(Guest& g, u32 pool) {
  using namespace record_pool;
  g.Write<u32>(pool + kBlock, pool + kBlockOffset);
  g.Write<u32>(pool + kFreeHead, 0);
  g.Write<u32>(pool + kCapacity, kDefaultCapacity);
  g.Write<u32>(pool + kNextUnused, 0);
  g.Write<u32>(pool + kLive, 0);
}

// The next never-used record, else the free-list head, else 0.
inline u32 PoolTakeRecord(Guest& g, u32 pool) {
  using namespace record_pool;
  const u32 index = g.Read<u32>(pool + kNextUnused);
  u32 record = 0;
  if (index < g.Read<u32>(pool + kCapacity)) {
    record = g.Read<u32>(pool + kBlock) + kRecordSize * index;
    g.Write<u32>(pool + kNextUnused, index + 1);
  } else {
    record = g.Read<u32>(pool + kFreeHead);
    if (record == 0) return 0;
    g.Write<u32>(pool + kFreeHead, g.Read<u32>(record));
  }
  g.Write<u32>(pool + kLive, g.Read<u32>(pool + kLive) + 1);
  return record;
}

inline void PoolFreeRecord(Guest& g, u32 pool, u32 record) {
  using namespace record_pool;
  g.Write<u32>(record, g.Read<u32>(pool + kFreeHead));
  g.Write<u32>(pool + kFreeHead, record);
  g.Write<u32>(pool + kLive, g.Read<u32>(pool + kLive) - 1);
}

}  // namespace corvale::guest::world
