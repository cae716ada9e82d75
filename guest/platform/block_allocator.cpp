/*
 * Keeps the books for one address range as a ring of records in guest memory. Init turns the whole
 * range into a single free block linked to itself; freeing folds free neighbours into the block
 * being freed and returns their records to the pool by zeroing them. Links are guest addresses of
 * records, and used counts only allocated bytes.
 */
#include "guest/platform/block_allocator.h"

#include <cstring>

namespace corvale::guest::platform {

namespace {
namespace ba = block_allocator;

// A free block of 0x100 bytes is stored as 0x201 and an allocated one as 0x200; the shift drops
// the state bit.
u32 SizeOf(Guest& g, u32 block) { return g.Read<u32>(block + offsetof(BlockRecord, size_state)) >> 1; }
bool IsFree(Guest& g, u32 block) { return (g.Read<u32>(block + offsetof(BlockRecord, size_state)) & 1) != 0; }

// Takes `block` out of the ring and hands its record back to the pool.
void Unlink(Guest& g, u32 allocator, u32 block) {
  // Both links are read first because the record is zeroed at the end. In a ring of two they name
  // the same block, and the two writes below leave it linked to itself.
  const u32 lower = g.Read<u32>(block + offsetof(BlockRecord, lower)), higher = g.Read<u32>(block + offsetof(BlockRecord, higher));
  // A block that is its own higher neighbour is the last one in the ring, so the head becomes 0.
  if (g.Read<u32>(allocator + offsetof(BlockAllocator, head)) == block) g.Write<u32>(allocator + offsetof(BlockAllocator, head), higher == block ? 0 : higher);
  if (lower != 0) g.Write<u32>(lower + offsetof(BlockRecord, higher), higher);
  if (higher != 0) g.Write<u32>(higher + offsetof(BlockRecord, lower), lower);
  std::memset(g.Host(block), 0, ba::kRecordSize);
}
}  // namespace

void BlockAllocatorInit(Guest& g, u32 allocator, u32 base, u32 size, u32 alignment) {
  g.Write<u32>(allocator + offsetof(BlockAllocator, base), base);
  g.Write<u32>(allocator + offsetof(BlockAllocator, used), 0);
  g.Write<u32>(allocator + offsetof(BlockAllocator, head), 0);
  const u32 a = alignment == 0 ? 1 : alignment;
  g.Write<u32>(allocator + offsetof(BlockAllocator, alignment), a);
  // Rounds up: size 100 with alignment 16 gives 16 * (115 / 16) = 112.
  g.Write<u32>(allocator + offsetof(BlockAllocator, total), a * ((size + a - 1) / a));
  std::memset(g.Host(allocator + offsetof(BlockAllocator, pool)), 0, ba::kRecords * ba::kRecordSize);
  const u32 first = allocator + offsetof(BlockAllocator, pool);
  g.Write<u32>(first + offsetof(BlockRecord, address), base);
  g.Write<u32>(first + offsetof(BlockRecord, size_state), size * 2 + 1);
  g.Write<u32>(first + offsetof(BlockRecord, lower), first);
  g.Write<u32>(first + offsetof(BlockRecord, higher), first);
  g.Write<u32>(allocator + offsetof(BlockAllocator, head), first);
}

void BlockAllocatorFree(Guest& g, u32 allocator, u32 block) {
  if (block == 0) return;
  // Taken before merging, since only this block's own bytes were counted in used.
  const u32 size = SizeOf(g, block);
  if (size == 0) return;
  // The address tests keep the ring's wrap-around (the highest block's higher
  // neighbour is the lowest) from merging the last block with the first.
  if (const u32 lower = g.Read<u32>(block + offsetof(BlockRecord, lower));
      lower != 0 && lower != block && IsFree(g, lower) && g.Read<u32>(lower + offsetof(BlockRecord, address)) < g.Read<u32>(block + offsetof(BlockRecord, address))) {
    // The merged block starts where the lower one did. Doubling the summed size leaves bit 0 clear
    // until the last line sets it. Both reads of the lower record must come before Unlink wipes
    // it.
    g.Write<u32>(block + offsetof(BlockRecord, address), g.Read<u32>(lower + offsetof(BlockRecord, address)));
    g.Write<u32>(block + offsetof(BlockRecord, size_state), (SizeOf(g, block) + SizeOf(g, lower)) * 2);
    Unlink(g, allocator, lower);
  }
  // Read after the lower merge, which may have changed this link; if the ring shrank to this block
  // alone, it now points to itself and the test stops here.
  if (const u32 higher = g.Read<u32>(block + offsetof(BlockRecord, higher));
      higher != 0 && higher != block && IsFree(g, higher) && g.Read<u32>(higher + offsetof(BlockRecord, address)) > g.Read<u32>(block + offsetof(BlockRecord, address))) {
    g.Write<u32>(block + offsetof(BlockRecord, size_state), (SizeOf(g, block) + SizeOf(g, higher)) * 2);
    Unlink(g, allocator, higher);
  }
  g.Write<u32>(allocator + offsetof(BlockAllocator, used), g.Read<u32>(allocator + offsetof(BlockAllocator, used)) - size);
  g.Write<u32>(block + offsetof(BlockRecord, size_state), g.Read<u32>(block + offsetof(BlockRecord, size_state)) | 1);
}

}  // namespace corvale::guest::platform
