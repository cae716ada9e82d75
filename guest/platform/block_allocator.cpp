#include "guest/platform/block_allocator.h"

#include <cstring>

namespace corvale::guest::platform {

namespace {
namespace ba = block_allocator;

u32 SizeOf(Guest& g, u32 block) { return g.Read<u32>(block + ba::kSizeState) >> 1; }
bool IsFree(Guest& g, u32 block) { return (g.Read<u32>(block + ba::kSizeState) & 1) != 0; }

// Takes `block` out of the ring and hands its record back to the pool.
void Unlink(Guest& g, u32 allocator, u32 block) {
  const u32 lower = g.Read<u32>(block + ba::kLower), higher = g.Read<u32>(block + ba::kHigher);
  if (g.Read<u32>(allocator + ba::kHead) == block) g.Write<u32>(allocator + ba::kHead, higher == block ? 0 : higher);
  if (lower != 0) g.Write<u32>(lower + ba::kHigher, higher);
  if (higher != 0) g.Write<u32>(higher + ba::kLower, lower);
  std::memset(g.Host(block), 0, ba::kRecordSize);
}
}  // namespace

void BlockAllocatorInit(Guest& g, u32 allocator, u32 base, u32 size, u32 alignment) {
  g.Write<u32>(allocator + ba::kBase, base);
  g.Write<u32>(allocator + ba::kUsed, 0);
  g.Write<u32>(allocator + ba::kHead, 0);
  const u32 a = alignment == 0 ? 1 : alignment;
  g.Write<u32>(allocator + ba::kAlignment, a);
  g.Write<u32>(allocator + ba::kTotal, a * ((size + a - 1) / a));
  std::memset(g.Host(allocator + ba::kPool), 0, ba::kRecords * ba::kRecordSize);
  const u32 first = allocator + ba::kPool;
  g.Write<u32>(first + ba::kAddress, base);
  g.Write<u32>(first + ba::kSizeState, size * 2 + 1);
  g.Write<u32>(first + ba::kLower, first);
  g.Write<u32>(first + ba::kHigher, first);
  g.Write<u32>(allocator + ba::kHead, first);
}

void BlockAllocatorFree(Guest& g, u32 allocator, u32 block) {
  if (block == 0) return;
  const u32 size = SizeOf(g, block);
  if (size == 0) return;
  // The address tests keep the ring's wrap-around (the highest block's higher
  // neighbour is the lowest) from merging the last block with the first.
  if (const u32 lower = g.Read<u32>(block + ba::kLower);
      lower != 0 && lower != block && IsFree(g, lower) && g.Read<u32>(lower + ba::kAddress) < g.Read<u32>(block + ba::kAddress)) {
    g.Write<u32>(block + ba::kAddress, g.Read<u32>(lower + ba::kAddress));
    g.Write<u32>(block + ba::kSizeState, (SizeOf(g, block) + SizeOf(g, lower)) * 2);
    Unlink(g, allocator, lower);
  }
  if (const u32 higher = g.Read<u32>(block + ba::kHigher);
      higher != 0 && higher != block && IsFree(g, higher) && g.Read<u32>(higher + ba::kAddress) > g.Read<u32>(block + ba::kAddress)) {
    g.Write<u32>(block + ba::kSizeState, (SizeOf(g, block) + SizeOf(g, higher)) * 2);
    Unlink(g, allocator, higher);
  }
  g.Write<u32>(allocator + ba::kUsed, g.Read<u32>(allocator + ba::kUsed) - size);
  g.Write<u32>(block + ba::kSizeState, g.Read<u32>(block + ba::kSizeState) | 1);
}

}  // namespace corvale::guest::platform
