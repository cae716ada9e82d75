/*
 * Lets the guest's heap routines run in a test against prepared title data and fakes that record
 * their calls. The constructor puts the tables, factors and texts in place and replaces physical
 * memory, critical sections, the thread id and exit registration. Heaps are then built and used
 * through guest calls, while Blocks and Check read the arena's memory directly and the lock
 * queries replay the recorded events. The fakes hold a pointer to this object, so it must outlive
 * every guest call that can reach them.
 */
#include "guest/core/testing/heap_world.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "guest/platform/platform_calls.h"
#include "guest/core/title_data.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"

namespace corvale::guest::core::testing {

namespace {

// The bin of a block size, computed here independently of the guest code.
u32 BinOfSize(u32 s) {
  // Bins step by 8 bytes, then 128, 512 and 2048: size 8 is bin 0, 256 is 31, 384 is 32, 4352 is
  // 63, 12544 is 79, and 45312 and above are 95. Sizes below 8 would wrap; Check rejects them
  // before it asks.
  if (s <= 256) return (s >> 3) - 1;
  if (s <= 4352) return ((s - 256) >> 7) + 31;
  if (s <= 12544) return ((s - 4352) >> 9) + 63;
  if (s <= 45312) return ((s - 12544) >> 11) + 79;
  return 95;
}

}  // namespace

std::vector<u32> Crc32Table() {
  std::vector<u32> table(256);
  for (u32 i = 0; i < 256; ++i) {
    u32 c = i;
    // The bitwise form of the reflected CRC-32. Entry 128 shifts down to 1 in seven steps and the
    // eighth turns it into 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

HeapWorld::HeapWorld(GuestEnvironment& env) : env_(env), g_(env.g()) {
  // Position decides which routine a virtual call reaches, so the entries must stay in step with
  // the kArenaSlot constants used by Alloc and Free.
  env.PutTitleVtable(guest::core::title::kBinnedArenaVtable, {0, AddressOf(guest::core::routine::BinnedArenaReset), 0, 0, AddressOf(guest::core::routine::BinnedArenaAlloc), AddressOf(guest::core::routine::BinnedArenaFree),
                                                 AddressOf(guest::core::routine::BinnedArenaPushScope), AddressOf(guest::core::routine::BinnedArenaPopScope),
                                                 AddressOf(guest::core::routine::BinnedArenaSuspendScope)});
  // The linear arena has routines of its own for reset and allocation; its free and scope slots go
  // to HeapArenaNoOp.
  env.PutTitleVtable(guest::core::title::kLinearArenaVtable, {0, AddressOf(guest::core::routine::LinearArenaReset), 0, 0, AddressOf(guest::core::routine::LinearArenaAlloc), AddressOf(guest::core::routine::HeapArenaNoOp),
                                                 AddressOf(guest::core::routine::HeapArenaNoOp), AddressOf(guest::core::routine::HeapArenaNoOp), AddressOf(guest::core::routine::HeapArenaNoOp)});
  // The base class's slots: nothing to do in any of them.
  env.PutTitleVtable(guest::core::title::kHeapArenaVtable, {0, AddressOf(guest::core::routine::HeapArenaNoOp), 0, 0, AddressOf(guest::core::routine::HeapArenaNoOp), AddressOf(guest::core::routine::HeapArenaNoOp),
                                               AddressOf(guest::core::routine::HeapArenaNoOp), AddressOf(guest::core::routine::HeapArenaNoOp), AddressOf(guest::core::routine::HeapArenaNoOp)});
  SetFactors(1.0f, 1.0f);
  env.PutTitleText(guest::core::title::kScopeSourceFile, "scope.cpp");
  env.PutTitleText(guest::core::title::kArraySourceFile, "array.h");
  env.PutTitleText(guest::core::title::kGlobalHeapName, "Global");
  const std::vector<u32> crc = Crc32Table();
  for (u32 i = 0; i < 256; ++i) env.PutTitle<u32>(guest::core::title::kNameCrcTable + 4 * i, crc[i]);

  env.FakeAt(AddressOf(guest::console::routine::PhysicalAlloc), "physical alloc").Does([this](PPCContext& ctx, u8*) {
    const PhysicalAllocation request{0, ctx.r3.u32, ctx.r4.u32, ctx.r5.u32, ctx.r6.u32};
    // A refused request returns 0 and isn't recorded, so physical_allocations lists successes
    // only.
    if (fail_physical_alloc) {
      ctx.r3.u64 = 0;
      return;
    }
    const u32 align = std::max<u32>(request.alignment, 4096);
    // Rounds up to the alignment, which must be a power of two: 0x5001 with 4096 becomes 0x6000.
    // The next address only moves forward and frees are merely recorded, so an address isn't
    // handed out again after it is freed.
    const u32 address = (physical_next_ + align - 1) & ~(align - 1);
    physical_next_ = address + request.size;
    PhysicalAllocation made = request;
    made.address = address;
    physical_allocations.push_back(made);
    ctx.r3.u64 = address;
  });
  env.FakeAt(AddressOf(guest::console::routine::PhysicalFree), "physical free").Does([this](PPCContext& ctx, u8*) {
    physical_frees.push_back(ctx.r3.u32);
  });
  // The id is read at the time of the call, so a test can change thread_id between calls to act as
  // another thread.
  env.FakeAt(AddressOf(guest::console::routine::GetCurrentThreadId), "thread id").Does([this](PPCContext& ctx, u8*) { ctx.r3.u64 = thread_id; });
  // The section fakes record and never block. A wrong lock sequence therefore doesn't hang the
  // test but shows in Depth and AllLeft.
  env.FakeAt(AddressOf(guest::platform::routine::RtlInitializeCriticalSection), "initialize section").Does([this](PPCContext& ctx, u8*) {
    lock_events.push_back({LockEvent::kInitialize, ctx.r3.u32});
  });
  env.FakeAt(AddressOf(guest::platform::routine::RtlEnterCriticalSection), "enter section").Does([this](PPCContext& ctx, u8*) {
    lock_events.push_back({LockEvent::kEnter, ctx.r3.u32});
  });
  env.FakeAt(AddressOf(guest::platform::routine::RtlLeaveCriticalSection), "leave section").Does([this](PPCContext& ctx, u8*) {
    lock_events.push_back({LockEvent::kLeave, ctx.r3.u32});
  });
  env.FakeAt(AddressOf(guest::console::routine::AtExit), "at exit").Does([this](PPCContext& ctx, u8*) { at_exit.push_back(ctx.r3.u32); });
  env.FakeAt(AddressOf(guest::console::routine::AlignedFree), "crt free").Does([this](PPCContext& ctx, u8*) { crt_frees.push_back(ctx.r3.u32); });
  // The cast succeeds, with the same address, for the objects a test has put in
  // shared_base_objects and gives 0 for the rest.
  env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast), "shared base cast").Does([this](PPCContext& ctx, u8*) {
    ctx.r3.u64 = shared_base_objects.count(ctx.r3.u32) ? ctx.r3.u32 : 0;
  });
}

void HeapWorld::SetFactors(float binned, float linear) {
  env_.PutTitle<float>(guest::core::title::kBinnedArenaFactor, binned);
  env_.PutTitle<float>(title::kLinearArenaFactor, linear);
}

// Enters minus leaves for one section: enter, enter, leave gives 1. More leaves than enters make
// it negative.
int HeapWorld::Depth(u32 section) const {
  int depth = 0;
  for (const LockEvent& e : lock_events) {
    if (e.section != section) continue;
    if (e.kind == LockEvent::kEnter) ++depth;
    if (e.kind == LockEvent::kLeave) --depth;
  }
  return depth;
}

size_t HeapWorld::Enters(u32 section) const {
  return std::count_if(lock_events.begin(), lock_events.end(),
                       [&](const LockEvent& e) { return e.kind == LockEvent::kEnter && e.section == section; });
}

bool HeapWorld::AllLeft() const {
  std::map<u32, int> depth;
  for (const LockEvent& e : lock_events) {
    if (e.kind == LockEvent::kEnter) ++depth[e.section];
    // A leave that comes before its enter fails at once, even if the totals would balance later.
    // Sections still held at the end fail in the last line.
    if (e.kind == LockEvent::kLeave && --depth[e.section] < 0) return false;
  }
  return std::all_of(depth.begin(), depth.end(), [](const auto& d) { return d.second == 0; });
}

bool HeapWorld::Listed(u32 heap) const {
  const u32 head = g_.Read<u32>(guest::core::title::kHeapListHead);
  u32 h = head;
  // The walk ends at a null link or back at the head, so it copes with open and circular lists.
  // The step limit stops it on a damaged list that loops without passing the head.
  for (u32 steps = 0; h != 0 && steps < 1000; ++steps) {
    if (h == heap) return true;
    h = g_.At<Heap>(h).next;
    if (h == head) break;
  }
  return false;
}

u32 HeapWorld::NewBinnedHeap(u32 size, u32 flags, std::string_view name) {
  // Heap and arena share one allocation, with the arena directly behind the heap.
  const u32 heap = env_.Alloc(sizeof(Heap) + sizeof(BinnedArena));
  const u32 arena = heap + sizeof(Heap);
  g_.Call(guest::core::routine::HeapConstruct, heap, arena, env_.AddText(name));
  // The arena is given the address of the heap's own name field, so the heap is constructed first.
  g_.Call(guest::core::routine::BinnedArenaConstruct, arena, heap + static_cast<u32>(offsetof(Heap, name)), size, flags, 0u);
  return heap;
}

u32 HeapWorld::NewLinearHeap(u32 size, u32 flags, std::string_view name) {
  const u32 heap = env_.Alloc(sizeof(LinearHeap));
  g_.Call(guest::core::routine::HeapConstructDefault, heap, env_.AddText(name), size, flags);
  return heap;
}

u32 HeapWorld::ArenaOf(u32 heap) const { return g_.At<Heap>(heap).arena; }

BinnedArena& HeapWorld::Binned(u32 arena) const { return g_.At<BinnedArena>(arena); }

u32 HeapWorld::Alloc(u32 arena, u32 size, s32 alignment) {
  return g_.CallVirtual<u32>(arena, kArenaSlotAlloc, size, alignment, 0u, s32{0});
}

void HeapWorld::Free(u32 arena, u32 pointer) { g_.CallVirtual(arena, kArenaSlotFree, pointer); }

std::vector<BlockInfo> HeapWorld::Blocks(u32 arena_address) const {
  const BinnedArena& arena = Binned(arena_address);
  std::vector<BlockInfo> blocks;
  const u32 end = arena.common.base + arena.common.capacity - 8;
  // A block's address is 4 bytes below its first usable byte, so the first one lies at base - 4.
  // With base 0x1000 and size 16, the next block is at 0xFFC + 16 + 4 = 0x1010.
  for (u32 b = arena.common.base - 4; b < end;) {
    const Block& block = g_.At<Block>(b);
    if (block.Size() == 0) break;
    blocks.push_back({b, block.Size(), (block.header & kBlockFree) != 0});
    b += block.Size() + 4;
  }
  return blocks;
}

// Returns an empty string for a consistent arena, otherwise a text for the first broken rule. The
// first pass walks the blocks by address and notes the free ones; the second matches them against
// the bins.
std::string HeapWorld::Check(u32 arena_address) const {
  const BinnedArena& arena = Binned(arena_address);
  const u32 base = arena.common.base;
  const u32 sentinel = base + arena.common.capacity - 8;
  std::map<u32, u32> free_blocks;  // address -> bin
  u32 b = base - 4;
  bool previous_free = false;
  u32 previous_size = 0;
  while (true) {
    // Tested before the header is read, so a bad size can't lead the walk past the arena.
    if (b > sentinel) return fmt::format("block chain runs past the sentinel at {:08X}", b);
    const Block& block = g_.At<Block>(b);
    const bool prev_flag = (block.header & kBlockPreviousFree) != 0;
    if (prev_flag != previous_free) return fmt::format("block {:08X}: previous-free flag is {}", b, prev_flag);
    // The previous size is compared only when the flag says the block before is free.
    if (prev_flag && block.previous_size != previous_size) {
      return fmt::format("block {:08X}: previous size {} instead of {}", b, block.previous_size.value(),
                         previous_size);
    }
    if (b == sentinel) {
      if (block.Size() != 0 || (block.header & kBlockFree)) return "the end sentinel is damaged";
      break;
    }
    const u32 size = block.Size();
    if (size < 8 || size % 4 != 0) return fmt::format("block {:08X}: bad size {}", b, size);
    const bool free = (block.header & kBlockFree) != 0;
    // Neighbouring free blocks must have been merged into one.
    if (free && previous_free) return fmt::format("free blocks touch at {:08X}", b);
    if (free) free_blocks[b] = BinOfSize(size);
    previous_free = free;
    previous_size = size;
    b += size + 4;
  }

  size_t filed = 0;
  for (u32 bin = 0; bin < kBinCount; ++bin) {
    // Each bitmap word covers 32 bins: bin 37 is bit 5 of word 1.
    const bool bit = (arena.bitmap[bin >> 5] >> (bin & 31)) & 1;
    const bool nonempty = arena.bins[bin] != 0;
    if (bit != nonempty) return fmt::format("bin {}: bitmap bit {} for a {} list", bin, bit, nonempty ? "filled" : "empty");
    u32 last_size = 0;
    for (u32 node = arena.bins[bin]; node != 0; node = g_.At<Block>(node).next) {
      auto found = free_blocks.find(node);
      if (found == free_blocks.end()) return fmt::format("bin {} holds {:08X}, which is not a free block", bin, node);
      if (found->second != bin) return fmt::format("block {:08X} is filed in bin {} instead of {}", node, bin, found->second);
      const u32 size = g_.At<Block>(node).Size();
      // Order by rising size is required from bin 32 up; lower bins may hold their blocks in any
      // order.
      if (bin >= 32 && size < last_size) return fmt::format("bin {} is not sorted at {:08X}", bin, node);
      last_size = size;
      // Counting across all bins ends a looping list as soon as more nodes are seen than free
      // blocks exist.
      if (++filed > free_blocks.size()) return fmt::format("bin {} list loops or files a block twice", bin);
    }
  }
  // Every filed node was a known free block in its right bin, so equal counts mean that each free
  // block is filed exactly once.
  if (filed != free_blocks.size()) return fmt::format("{} free blocks, {} filed", free_blocks.size(), filed);
  return {};
}

}  // namespace corvale::guest::core::testing
