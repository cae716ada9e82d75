#pragma once

#include "guest/core/memory.h"
#include "guest/kit/kit.h"

// Object memory of the engine's object base: the memory pool (a heap with
// its binned arena inside the record) and the release of an object's block
// to the heap that holds it.
namespace corvale::guest::objects {

// A named heap with an embedded binned arena.
struct MemoryPool {
  core::Heap heap;
  core::BinnedArena arena;

  // MemoryPool::MemoryPool (pool, name, size, flags).
  static void Construct(Guest& g, Ptr<MemoryPool> pool, u32 name, u32 size, u32 flags);
};
GUEST_SIZE(MemoryPool, 624);
GUEST_OFFSET(MemoryPool, arena, 156);

void ObjectFree(Guest& g, u32 object);

namespace title {
inline constexpr u32 kMemoryPoolVtable = 0x82001C28;
}  // namespace title

namespace address {
inline constexpr u32 kMemoryPoolConstruct = 0x8209F440;
inline constexpr u32 kObjectFree = 0x820A8D70;
}  // namespace address

}  // namespace corvale::guest::objects
