// The arena base (record, region, lock, pointer test) and the binned arena:
// a fixed region carved into blocks, free blocks filed in 96 size bins.
#include "guest/core/memory_internal.h"
#include "guest/core/memory.h"
#include "guest/platform/platform_calls.h"
#include "guest/core/title_data.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/platform/routines.h"

namespace corvale::guest::core {

qel::log::LogCategory g_memory_log("guest.memory", "The title's arenas, heaps, heap scopes and counted arrays");

namespace {

constexpr u32 kBlockUserOffset = 8;

// Rounds up to a multiple of any alignment, not only powers of two, in 32-bit
// unsigned arithmetic as the title does.
u32 RoundUp(u32 value, u32 alignment) { return alignment * ((value + alignment - 1) / alignment); }

// Request sizes are computed wide, so that a request near 4 GiB is refused
// instead of wrapping into a small block.
constexpr u64 kAddressSpace = u64{1} << 32;

void SetBinBit(BinnedArena& arena, u32 bin) { arena.bitmap[bin >> 5] |= 1u << (bin & 31); }
void ClearBinBit(BinnedArena& arena, u32 bin) { arena.bitmap[bin >> 5] &= ~(1u << (bin & 31)); }

}  // namespace

// ---------------------------------------------------------------------------
// HeapArena

void HeapArena::Construct(Guest& g, Ptr<HeapArena> arena_ptr, u32 name, u32 flags, float factor) {
  HeapArena& arena = g[arena_ptr];
  arena.vtable = guest::core::title::kHeapArenaVtable;
  arena.size = 0;
  arena.capacity = 0;
  arena.base = 0;
  arena.flags = flags;
  arena.name = name;
  arena.factor = factor;
  g.Call(guest::platform::routine::RtlInitializeCriticalSection, arena_ptr.address + static_cast<u32>(offsetof(HeapArena, lock)));
}
GUEST_FUNCTION(0x82091D38, HeapArena::Construct);

void HeapArena::Destroy(Guest& g, Ptr<HeapArena> arena) { g[arena].vtable = guest::core::title::kHeapArenaVtable; }
GUEST_FUNCTION(0x82091D98, HeapArena::Destroy);

void HeapArena::CreateRegion(Guest& g, Ptr<HeapArena> arena_ptr, u32 requested_size, u32 region) {
  {
    auto hold = HoldArena(g, arena_ptr.address);
    HeapArena& arena = g[arena_ptr];
    const u32 size = requested_size & ~0xFFu;
    // Single-precision product, truncated toward zero (and kept inside the
    // address space).
    const float product = static_cast<float>(size) * arena.factor;
    u32 capacity = 0;
    if (product >= 4294967296.0f) {
      capacity = 0xFFFFFFE0u;
    } else if (product > 0.0f) {
      capacity = static_cast<u32>(product) & ~31u;
    }
    arena.capacity = capacity;
    u32 base = 0;
    if (region == 0) {
      if (capacity != 0) {
        const u32 protection = (arena.flags & kArenaWriteCombined) ? platform::kProtectReadWriteCombined
                                                                   : platform::kProtectReadWrite;
        base = g.Call(guest::console::routine::PhysicalAlloc, capacity, 0xFFFFFFFFu, 128u, protection);
        if (base == 0) {
          QEL_LOG(g_memory_log, qel::log::kError, "guest.memory: no physical memory for an arena of {} bytes", capacity);
        }
      }
    } else {
      arena.flags |= kArenaExternalMemory;
      base = region;
    }
    arena.base = base;
    arena.size = size;
  }
  g.CallVirtual(arena_ptr.address, kArenaSlotReset);
}
GUEST_FUNCTION(0x82095490, HeapArena::CreateRegion);

// The region is taken away before the Reset, so that the Reset leaves the
// arena without blocks: nothing may be handed out of a region that went back.
void HeapArena::Release(Guest& g, Ptr<HeapArena> arena_ptr) {
  u32 region;
  {
    auto hold = HoldArena(g, arena_ptr.address);
    HeapArena& arena = g[arena_ptr];
    region = arena.base;
    arena.base = 0;
    arena.capacity = 0;
  }
  g.CallVirtual(arena_ptr.address, kArenaSlotReset);
  auto hold = HoldArena(g, arena_ptr.address);
  HeapArena& arena = g[arena_ptr];
  if (!(arena.flags & kArenaExternalMemory) && region != 0) g.Call(guest::console::routine::PhysicalFree, region);
  arena.size = 0;
}
GUEST_FUNCTION(0x82095560, HeapArena::Release);

bool HeapArena::ContainsPointer(Guest& g, Ptr<HeapArena> arena_ptr, u32 pointer) {
  auto hold = HoldArena(g, arena_ptr.address);
  const HeapArena& arena = g[arena_ptr];
  if (arena.flags & kArenaDetached) return false;
  return pointer >= arena.base && u64{pointer} < u64{arena.base} + arena.capacity;
}
GUEST_FUNCTION(0x820900B8, HeapArena::ContainsPointer);

// Returns 0, so that a push of a scope on an arena kind without scopes reports
// no previous scope.
u32 HeapArena::NoOp(Guest&) { return 0; }
GUEST_FUNCTION(0x82091CC0, HeapArena::NoOp);

// ---------------------------------------------------------------------------
// BinnedArena

void BinnedArena::Construct(Guest& g, Ptr<BinnedArena> arena_ptr, u32 name, u32 size, u32 flags, u32 region) {
  g.Call(guest::core::routine::HeapArenaConstruct, arena_ptr, name, flags, g.Read<float>(guest::core::title::kBinnedArenaFactor));
  BinnedArena& arena = g[arena_ptr];
  arena.common.vtable = guest::core::title::kBinnedArenaVtable;
  arena.in_use = 0;
  arena.last_block = 0;
  for (auto& bin : arena.bins) bin = 0;
  // The bitmap is cleared too, so that an arena without a region has no bin
  // that claims to hold blocks.
  for (auto& word : arena.bitmap) word = 0;
  arena.scope = 0;
  arena.scope_owner = kNoScopeOwner;
  if (size != 0) g.Call(guest::core::routine::HeapArenaCreateRegion, arena_ptr, size, region);
}
GUEST_FUNCTION(0x82095698, BinnedArena::Construct);

void BinnedArena::Reset(Guest& g, Ptr<BinnedArena> arena_ptr) {
  auto hold = HoldArena(g, arena_ptr.address);
  BinnedArena& arena = g[arena_ptr];
  if (arena.common.size == 0) return;
  for (auto& bin : arena.bins) bin = 0;
  for (auto& word : arena.bitmap) word = 0;
  arena.in_use = 0;
  arena.last_block = 0;
  arena.scope = 0;
  arena.scope_owner = kNoScopeOwner;
  arena.common.flags &= ~kArenaDetached;
  const u32 base = arena.common.base;
  const u32 capacity = arena.common.capacity;
  // A region too small for one block and the end sentinel stays empty.
  if (base == 0 || capacity < 16) return;
  // One free block at base - 4 (its header is the region's first word) and
  // the end sentinel, whose header is the region's last word.
  const u32 size = (capacity - 8) & ~3u;
  Block& block = g.At<Block>(base - 4);
  block.header = size << 1;
  Block& sentinel = g.At<Block>(base + capacity - 8);
  sentinel.previous_size = size;
  sentinel.header = kBlockPreviousFree;
  g.Call(guest::core::routine::Heap_InsertFree, arena_ptr, Ptr<Block>(base - 4));
}
GUEST_FUNCTION(0x82092180, BinnedArena::Reset);

u32 BinnedArena::Alloc(Guest& g, Ptr<BinnedArena> arena_ptr, u32 size, s32 alignment, u32 source_file, s32 line) {
  const u32 align = alignment <= 4 ? 4u : static_cast<u32>(alignment);
  if (size == 0) return 0;
  auto hold = HoldArena(g, arena_ptr.address);
  const u64 wide_need = u64{align} + ((u64{size} + 3) & ~u64{3}) - 4;
  if (wide_need >= kAddressSpace - 8) {
    QEL_LOG(g_memory_log, qel::log::kWarning, "guest.memory: refused a request of {} bytes aligned to {}", size, align);
    return 0;
  }
  const u32 need = static_cast<u32>(wide_need);

  if (const u32 scope_ptr = g.Call(guest::core::routine::Heap_CurrentScope, arena_ptr)) {
    HeapScope& scope = g.At<HeapScope>(scope_ptr);
    if (scope.suspend == 0) {
      if (!scope.active) {
        // A measuring scope counts what a later active scope must reserve.
        scope.used += need;
      } else if (scope.block != 0) {
        const u32 p = RoundUp(scope.block + scope.used, align);
        // The block's own range, as Heap_ScopeContains sees it.
        const u32 block = BlockOfUserPointer(g, scope.block);
        const u64 block_end = u64{block} + g.At<Block>(block).Size() + 4;
        if (p >= scope.block && u64{p} + ((u64{size} + 3) & ~u64{3}) <= block_end) {
          scope.used += need;
          return p;
        }
        // The scope's block is used up: the request is served by the arena
        // rather than carved past the block's end.
        QEL_LOG(g_memory_log, qel::log::kWarning,
                "guest.memory: scope block {:08X} has no room for {} bytes; allocating from the arena",
                scope.block.value(), size);
      }
      // An active scope whose reservation failed has no block to carve from.
    }
  }
  return g.Call(guest::core::routine::Heap_Alloc, arena_ptr, need, static_cast<s32>(align), source_file, line);
}
GUEST_FUNCTION(0x82098160, BinnedArena::Alloc);

void BinnedArena::Free(Guest& g, Ptr<BinnedArena> arena_ptr, u32 pointer) {
  if (pointer == 0) return;
  auto hold = HoldArena(g, arena_ptr.address);
  const u32 scope_ptr = g.Call(guest::core::routine::Heap_CurrentScope, arena_ptr);
  if (scope_ptr != 0 && g.At<HeapScope>(scope_ptr).active &&
      g.Call(guest::core::routine::Heap_ScopeContains, scope_ptr, pointer)) {
    return;
  }
  g.Call(guest::core::routine::Heap_FreeBlock, arena_ptr, pointer);
}
GUEST_FUNCTION(0x820925A0, BinnedArena::Free);

u32 BinnedArena::BytesInUse(Guest& g, Ptr<BinnedArena> arena) { return g[arena].in_use; }
GUEST_FUNCTION(0x82095718, BinnedArena::BytesInUse);

// ---------------------------------------------------------------------------
// Blocks and bins

u32 Heap_BinIndex(Guest& g, Ptr<Block> block) {
  const u32 s = g[block].Size();
  if (s <= 256) return (s >> 3) - 1;
  if (s <= 4352) return ((s - 256) >> 7) + 31;
  if (s <= 12544) return ((s - 4352) >> 9) + 63;
  if (s <= 45312) return ((s - 12544) >> 11) + 79;
  return kLastBin;
}
GUEST_FUNCTION(0x82091F20, Heap_BinIndex);

u32 Heap_RequestBin(Guest&, u32 r) {
  const u32 n = r - 1;
  if (n <= 256) return n >> 3;
  if (n <= 4352) return ((r - 257) >> 7) + 32;
  if (n <= 12544) return ((r - 4353) >> 9) + 64;
  if (n <= 45312) return ((r - 12545) >> 11) + 80;
  return kLastBin;
}
GUEST_FUNCTION(0x82091F90, Heap_RequestBin);

void Heap_InsertFree(Guest& g, Ptr<BinnedArena> arena_ptr, Ptr<Block> block_ptr) {
  const u32 bin = g.Call(guest::core::routine::Heap_BinIndex, block_ptr);
  BinnedArena& arena = g[arena_ptr];
  Block& block = g[block_ptr];
  const u32 size = block.Size();
  SetBinBit(arena, bin);
  if (bin >= 32 && arena.bins[bin] != 0) {
    // Large bins are sorted by increasing size; a block goes before the
    // first one at least as large.
    u32 previous = 0;
    u32 current = arena.bins[bin];
    while (current != 0 && g.At<Block>(current).Size() < size) {
      previous = current;
      current = g.At<Block>(current).next;
    }
    block.next = current;
    if (previous != 0) {
      g.At<Block>(previous).next = block_ptr.address;
    } else {
      arena.bins[bin] = block_ptr.address;
    }
  } else {
    block.next = arena.bins[bin];
    arena.bins[bin] = block_ptr.address;
  }
  block.header = (block.header & ~kBlockPadded) | kBlockFree;
  Block& following = g.At<Block>(block_ptr.address + size + 4);
  following.previous_size = size;
  following.header |= kBlockPreviousFree;
}
GUEST_FUNCTION(0x82091FF8, Heap_InsertFree);

void Heap_UnlinkFree(Guest& g, Ptr<BinnedArena> arena_ptr, Ptr<Block> block, u32 bin) {
  BinnedArena& arena = g[arena_ptr];
  u32 previous = 0;
  u32 current = arena.bins[bin];
  while (current != 0 && current != block.address) {
    previous = current;
    current = g.At<Block>(current).next;
  }
  // A block that is not in the bin's list (damaged heap data): the walk ends
  // at the list's end rather than following link 0, and nothing is unlinked.
  if (current == 0) return;
  const u32 next = g[block].next;
  if (previous != 0) {
    g.At<Block>(previous).next = next;
  } else {
    arena.bins[bin] = next;
  }
  if (arena.bins[bin] == 0) ClearBinBit(arena, bin);
}
GUEST_FUNCTION(0x82092110, Heap_UnlinkFree);

bool Heap_FindBinFrom(Guest& g, Ptr<BinnedArena> arena_ptr, u32 start, u32 out_bin) {
  g.Write<u32>(out_bin, start);
  if (start <= kLastBin && g[arena_ptr].bins[start] != 0) return true;
  if (start >= kLastBin) return false;
  const u32 first = start + 1;
  for (u32 word = first >> 5; word < 3; ++word) {
    const u32 bit = word == (first >> 5) ? first & 31 : 0;
    const u32 bits = g[arena_ptr].bitmap[word];
    if (bits >= (1u << bit)) {
      g.Write<u32>(out_bin, 32 * word + g.Call(guest::core::routine::LowestSetBitFrom, bits, bit));
      return true;
    }
  }
  return false;
}
GUEST_FUNCTION(0x82092288, Heap_FindBinFrom);

// A binary search over the word: exact for a word that has a set bit at or
// above k while bit k - 1 is clear, which is how Heap_FindBinFrom asks.
u32 LowestSetBitFrom(Guest&, u32 x, u32 k) {
  const u32 t = k < 32 ? 1u << k : 0;
  const u32 a = t > (x & 0xFFFFu) ? 16 : 0;
  const u32 b = t > (x & (0xFFu << a)) ? 8 : 0;
  const u32 c = t > (x & (0xFu << (a + b))) ? 4 : 0;
  const u32 d = t > (x & (0x3u << (a + b + c))) ? 2 : 0;
  const u32 n = a + b + c + d;
  return (x >> n) & 1 ? n : n + 1;
}
GUEST_FUNCTION(0x82090050, LowestSetBitFrom);

void Heap_AlignUser(Guest& g, Ptr<Block> block_ptr, u32 alignment) {
  const u32 unpadded = block_ptr.address + kBlockUserOffset;
  const u32 user = RoundUp(unpadded, alignment);
  const u32 padding = user - unpadded;
  Block& block = g[block_ptr];
  if (padding == 0) {
    block.header &= ~kBlockPadded;
    return;
  }
  block.header |= kBlockPadded;
  g.Write<u32>(unpadded, padding * 2 + 1);
  g.Write<u32>(user - 4, padding * 2 + 1);
}
GUEST_FUNCTION(0x82091EC8, Heap_AlignUser);

u32 Heap_Alloc(Guest& g, Ptr<BinnedArena> arena_ptr, u32 size, s32 alignment, u32, s32) {
  const u32 align = alignment <= 4 ? 4u : static_cast<u32>(alignment);
  if (size > 0xFFFFFFF0u) return 0;
  const u32 r = (size + 7) & ~7u;
  const u32 request_bin = g.Call(guest::core::routine::Heap_RequestBin, r);
  BinnedArena& arena = g[arena_ptr];

  u32 taken = 0;
  u32 bin = request_bin;
  if (request_bin < 32 && arena.bins[request_bin] != 0) {
    // Exact small bin: its head.
    taken = arena.bins[request_bin];
  } else {
    // The block right after the previous allocation, when it is free and fits.
    const u32 last = arena.last_block;
    if (last != 0 && g.At<Block>(last).Size() != 0) {
      const u32 neighbour = last + g.At<Block>(last).Size() + 4;
      const Block& n = g.At<Block>(neighbour);
      if ((n.header & kBlockFree) && n.Size() >= r) {
        taken = neighbour;
        bin = g.Call(guest::core::routine::Heap_BinIndex, Ptr<Block>(neighbour));
      }
    }
    if (taken == 0) {
      if (arena.bins[request_bin] == 0) {
        GuestFrame frame(g, 4);
        if (!g.Call(guest::core::routine::Heap_FindBinFrom, arena_ptr, request_bin + 1, frame.Locals())) return 0;
        bin = g.Read<u32>(frame.Locals());
      }
      for (u32 current = arena.bins[bin]; current != 0; current = g.At<Block>(current).next) {
        if (g.At<Block>(current).Size() >= r) {
          taken = current;
          break;
        }
      }
      if (taken == 0) return 0;
    }
  }

  g.Call(guest::core::routine::Heap_UnlinkFree, arena_ptr, Ptr<Block>(taken), bin);
  Block& block = g.At<Block>(taken);
  const u32 block_size = block.Size();
  if (block_size >= r + 12) {
    block.SetSize(r);
    const u32 rest = taken + r + 4;
    g.At<Block>(rest).header = (block_size - r - 4) << 1;
    g.Call(guest::core::routine::Heap_InsertFree, arena_ptr, Ptr<Block>(rest));
  }
  block.header &= ~kBlockFree;
  g.At<Block>(taken + block.Size() + 4).header &= ~kBlockPreviousFree;
  g.Call(guest::core::routine::Heap_AlignUser, Ptr<Block>(taken), align);

  arena.last_block = taken;
  arena.in_use += r + 4;
  const u32 unpadded = taken + kBlockUserOffset;
  return (block.header & kBlockPadded) ? unpadded + (g.Read<u32>(unpadded) >> 1) : unpadded;
}
GUEST_FUNCTION(0x82095720, Heap_Alloc);

void Heap_FreeBlock(Guest& g, Ptr<BinnedArena> arena_ptr, u32 user) {
  u32 block = BlockOfUserPointer(g, user);
  BinnedArena& arena = g[arena_ptr];
  arena.last_block = 0;
  const u32 size = g.At<Block>(block).Size();
  arena.in_use -= size + 4;
  if (size != 0) {
    const u32 following = block + size + 4;
    if (g.At<Block>(following).header & kBlockFree) {
      g.Call(guest::core::routine::Heap_MergeNext, arena_ptr, Ptr<Block>(block), Ptr<Block>(following));
    }
  }
  const Block& b = g.At<Block>(block);
  if (b.header & kBlockPreviousFree) {
    const u32 previous = block - b.previous_size - 4;
    if (previous != 0) {
      g.Call(guest::core::routine::Heap_MergeIntoPrev, arena_ptr, Ptr<Block>(previous), Ptr<Block>(block));
      block = previous;
    }
  }
  g.Call(guest::core::routine::Heap_InsertFree, arena_ptr, Ptr<Block>(block));
}
GUEST_FUNCTION(0x82092458, Heap_FreeBlock);

void Heap_MergeNext(Guest& g, Ptr<BinnedArena> arena, Ptr<Block> block, Ptr<Block> following) {
  const u32 bin = g.Call(guest::core::routine::Heap_BinIndex, following);
  g.Call(guest::core::routine::Heap_UnlinkFree, arena, following, bin);
  g[block].SetSize(g[block].Size() + g[following].Size() + 4);
}
GUEST_FUNCTION(0x82092398, Heap_MergeNext);

void Heap_MergeIntoPrev(Guest& g, Ptr<BinnedArena> arena, Ptr<Block> previous, Ptr<Block> block) {
  const u32 bin = g.Call(guest::core::routine::Heap_BinIndex, previous);
  g.Call(guest::core::routine::Heap_UnlinkFree, arena, previous, bin);
  g[previous].SetSize(g[previous].Size() + g[block].Size() + 4);
}
GUEST_FUNCTION(0x820923F8, Heap_MergeIntoPrev);

}  // namespace corvale::guest::core
