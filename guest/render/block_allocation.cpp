/*
 * Carves an allocation out of a ring of block records linked by address, splitting the chosen free
 * block into up to three. Each split takes an all-zero record from the allocator's fixed pool and
 * links it beside the block, so ring and pool share the same storage. A record packs its size and
 * free state in one word: size times two, plus 1 while free.
 */
#include "guest/render/block_allocation.h"

#include "guest/platform/platform_calls.h"

namespace corvale::guest::render {

namespace {
namespace ba = block_allocator;

u32 SizeOf(Guest& g, u32 block) { return g.Read<u32>(block + offsetof(platform::BlockRecord, size_state)) >> 1; }
bool IsFree(Guest& g, u32 block) { return (g.Read<u32>(block + offsetof(platform::BlockRecord, size_state)) & 1) != 0; }

// A record of the pool whose words are all 0, or 0 when none is left.
u32 FreeRecord(Guest& g, u32 allocator) {
  // A record in use is never all zero, since its size word holds a nonzero size or the free bit. A
  // record must therefore be filled before the next search, or it would be handed out twice.
  for (u32 i = 0; i < ba::kRecords; ++i) {
    const u32 record = allocator + offsetof(platform::BlockAllocator, pool) + ba::kRecordSize * i;
    bool empty = true;
    for (u32 w = 0; w < ba::kRecordSize && empty; w += 4) empty = g.Read<u32>(record + w) == 0;
    if (empty) return record;
  }
  return 0;
}

// Puts a free block of `size` bytes at `address` into the ring after `block`.
void InsertAfter(Guest& g, u32 block, u32 fresh, u32 address, u32 size) {
  // Read before the links change. In a ring of one block this is the block itself, which then gets
  // the new record as both neighbours.
  const u32 higher = g.Read<u32>(block + offsetof(platform::BlockRecord, higher));
  g.Write<u32>(fresh + offsetof(platform::BlockRecord, address), address);
  g.Write<u32>(fresh + offsetof(platform::BlockRecord, size_state), size * 2 + 1);
  g.Write<u32>(fresh + offsetof(platform::BlockRecord, lower), block);
  g.Write<u32>(fresh + offsetof(platform::BlockRecord, higher), higher);
  g.Write<u32>(higher + offsetof(platform::BlockRecord, lower), fresh);
  g.Write<u32>(block + offsetof(platform::BlockRecord, higher), fresh);
}
}  // namespace

u32 BlockAllocatorAlloc(Guest& g, u32 allocator, u32 size, u32 alignment) {
  if (size == 0) return 0;
  if (alignment == 0) alignment = g.Read<u32>(allocator + offsetof(platform::BlockAllocator, alignment));
  // Keeps the division below from dividing by zero when the default is 0 too.
  if (alignment == 0) alignment = 1;
  const u32 head = g.Read<u32>(allocator + offsetof(platform::BlockAllocator, head));
  if (head == 0) return 0;
  u32 block = head;
  do {
    const u32 address = g.Read<u32>(block + offsetof(platform::BlockRecord, address));
    const u32 block_size = SizeOf(g, block);
    // 64-bit, so rounding up near the top of the address range cannot wrap. Address 100 at
    // alignment 64 gives start 128 and lead 28.
    const u64 start = (u64{address} + alignment - 1) / alignment * alignment;
    const u64 lead = start - address;
    if (IsFree(g, block) && lead + size <= block_size) {
      if (lead != 0) {
        if (const u32 front = FreeRecord(g, allocator); front != 0) {
          // The block keeps the aligned part; the lead becomes a free block below it.
          const u32 lower = g.Read<u32>(block + offsetof(platform::BlockRecord, lower));
          InsertAfter(g, lower, front, address, static_cast<u32>(lead));
          // The head stays on the lowest address, where the walk starts and ends.
          if (block == head) g.Write<u32>(allocator + offsetof(platform::BlockAllocator, head), front);
          g.Write<u32>(block + offsetof(platform::BlockRecord, address), static_cast<u32>(start));
          g.Write<u32>(block + offsetof(platform::BlockRecord, size_state), (block_size - static_cast<u32>(lead)) * 2 + 1);
        }
      }
      const u32 kept_start = g.Read<u32>(block + offsetof(platform::BlockRecord, address));
      const u32 kept_size = SizeOf(g, block);
      // Without a front record the block still begins at its old address, so the lead counts as
      // used: for size 50 above, 78 instead of 50. The tail starts at 178 either way.
      const u32 used = kept_start == start ? size : static_cast<u32>(lead) + size;
      if (kept_size > used) {
        if (const u32 tail = FreeRecord(g, allocator); tail != 0) {
          InsertAfter(g, block, tail, kept_start + used, kept_size - used);
          g.Write<u32>(block + offsetof(platform::BlockRecord, size_state), used * 2 + 1);
        }
      }
      // Counts the requested size only, not a lead or tail left in the block.
      g.Write<u32>(allocator + offsetof(platform::BlockAllocator, used), g.Read<u32>(allocator + offsetof(platform::BlockAllocator, used)) + size);
      g.Write<u32>(block + offsetof(platform::BlockRecord, size_state), g.Read<u32>(block + offsetof(platform::BlockRecord, size_state)) & ~1u);
      return block;
    }
    block = g.Read<u32>(block + offsetof(platform::BlockRecord, higher));
  } while (block != head && block != 0);
  return 0;
}

}  // namespace corvale::guest::render
