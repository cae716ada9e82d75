/*
 * Runs the guest's binned arena routines on a fake platform and compares returned pointers, bins
 * and the raw words of the region with values worked out by hand. A block's address lies 4 bytes
 * before its header and 8 before its user pointer, so the first block of a region is at base - 4
 * and its user pointer at base + 4. Neighbouring blocks start one size plus 4 bytes apart. Tests
 * construct an arena, allocate and free through its virtual methods, then read the region back
 * with Blocks and Check. Where one case could disturb the next, the loop builds a new arena per
 * case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <random>
#include <vector>

#include "guest/core/memory.h"
#include "guest/platform/platform_calls.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/title_data.h"
#include "guest/core/routines.h"

namespace corvale::guest::core {
namespace {

using testing::BlockInfo;
using BinnedArenaTest = testing::HeapTest;

// The critical section lies inside the arena, so arena + kLockOffset is the address under which
// the fake platform records it being initialized, entered and left.
constexpr u32 kLockOffset = offsetof(HeapArena, lock);

// A binned arena of its own (not in a heap), constructed by the guest routine.
u32 NewArena(testing::GuestEnvironment& env, u32 size, u32 flags = 0, u32 region = 0) {
  // With region 0 the constructor asks the platform for memory, provided the size gives a capacity
  // above 0. A non-zero region is taken as the arena's memory.
  const u32 arena = env.Alloc(sizeof(BinnedArena));
  env.g().Call(guest::core::routine::BinnedArenaConstruct, arena, env.AddText("arena"), size, flags, region);
  return arena;
}

TEST_F(BinnedArenaTest, FreshArenaLayout) {
  world.SetFactors(0.75f, 1.0f);
  const u32 name = env.AddText("pool");
  // The extra bit 0x100 has to come through construction unchanged beside the two named flags.
  const u32 flags = kArenaLocking | kArenaWriteCombined | 0x100;
  const u32 arena = env.Alloc(sizeof(BinnedArena));
  // The size 0x100037 is no multiple of 256, so the arena records 0x100000 and drops the 0x37
  // before the factor is applied.
  g.Call(guest::core::routine::BinnedArenaConstruct, arena, name, 0x100037u, flags, 0u);

  const BinnedArena& a = world.Binned(arena);
  const u32 capacity = 0xC0000;  // 0x100000 * 0.75
  ASSERT_EQ(world.physical_allocations.size(), 1u);
  const testing::PhysicalAllocation& region = world.physical_allocations[0];
  EXPECT_EQ(region.size, capacity);
  EXPECT_EQ(region.highest, 0xFFFFFFFFu);
  EXPECT_EQ(region.alignment, 128u);
  EXPECT_EQ(region.protection, platform::kProtectReadWriteCombined);

  EXPECT_EQ(a.common.vtable, guest::core::title::kBinnedArenaVtable);
  EXPECT_EQ(a.common.size, 0x100000u);
  EXPECT_EQ(a.common.capacity, capacity);
  EXPECT_EQ(a.common.base, region.address);
  EXPECT_EQ(a.common.flags, flags);
  EXPECT_EQ(a.common.name, name);
  EXPECT_EQ(a.common.factor, 0.75f);
  EXPECT_EQ(a.in_use, 0u);
  EXPECT_EQ(a.last_block, 0u);
  EXPECT_EQ(a.scope, 0u);
  EXPECT_EQ(a.scope_owner, kNoScopeOwner);
  ASSERT_FALSE(world.lock_events.empty());
  EXPECT_EQ(world.lock_events[0].kind, testing::LockEvent::kInitialize);
  EXPECT_EQ(world.lock_events[0].section, arena + kLockOffset);
  EXPECT_TRUE(world.AllLeft());

  // One free block at base - 4, whose header is the region's first word, and
  // the end sentinel, whose header is the region's last word.
  const u32 base = a.common.base;
  // A header holds the size shifted left by one, with flags in the low bits that sizes in
  // multiples of 4 leave clear. The first header and the sentinel's header cost 4 bytes each, so a
  // capacity of 0xC0000 gives one free block of 0xBFFF8 bytes. The sentinel's previous-size word
  // is at the same time the last word of that block's space.
  EXPECT_EQ(g.Read<u32>(base), ((capacity - 8) << 1) | kBlockFree);
  EXPECT_EQ(g.Read<u32>(base + capacity - 8), capacity - 8) << "sentinel's previous size";
  EXPECT_EQ(g.Read<u32>(base + capacity - 4), kBlockPreviousFree) << "sentinel: size 0, not free";
  for (u32 bin = 0; bin < kBinCount; ++bin) EXPECT_EQ(a.bins[bin], bin == 95 ? base - 4 : 0u) << bin;
  EXPECT_EQ(a.bitmap[0], 0u);
  EXPECT_EQ(a.bitmap[1], 0u);
  // Bin 95 is bit 31 of word 2, as 95 >> 5 is 2 and 95 & 31 is 31.
  EXPECT_EQ(a.bitmap[2], 0x80000000u);
  EXPECT_EQ(world.Check(arena), "");
}

TEST_F(BinnedArenaTest, CapacityIsTheScaledSizeInWholeMultiplesOf32) {
  struct Case {
    u32 requested;
    float factor;
    u32 size;
    u32 capacity;
  };
  // Two roundings down follow each other: the request to a multiple of 256, then the product with
  // the factor to a multiple of 32. A request of 1000 becomes 768, the product is 691.2, and 21 *
  // 32 gives 672.
  const Case cases[] = {
      {0x10000, 1.0f, 0x10000, 0x10000},
      {1000, 0.9f, 768, 672},    // 768 * 0.9 = 691.2
      {0x1234, 0.5f, 0x1200, 0x900},
      {0xFF, 1.0f, 0, 0},        // below 256: no region at all
  };
  for (const Case& c : cases) {
    world.SetFactors(c.factor, 1.0f);
    // The world keeps appending to this list, so it is emptied here to count the requests of this
    // case's arena alone.
    world.physical_allocations.clear();
    const u32 arena = NewArena(env, c.requested);
    const HeapArena& a = world.Binned(arena).common;
    EXPECT_EQ(a.size, c.size) << c.requested;
    EXPECT_EQ(a.capacity, c.capacity) << c.requested;
    EXPECT_EQ(world.physical_allocations.size(), c.capacity ? 1u : 0u) << c.requested;
    EXPECT_EQ(a.base == 0, c.capacity == 0) << c.requested;
    EXPECT_EQ(world.Alloc(arena, 8) != 0, c.capacity != 0) << c.requested;
  }
}

TEST_F(BinnedArenaTest, RegionsGivenByTheCreatorAreKeptOnRelease) {
  const u32 region = env.Alloc(0x2000, 4096);
  const u32 given = NewArena(env, 0x2000, 0, region);
  const u32 own = NewArena(env, 0x2000);
  EXPECT_EQ(world.Binned(given).common.base, region);
  // The creator passed flags of 0, so it is the constructor that marks a given region as external.
  // Release goes by this mark when it decides whether the region goes back to the platform.
  EXPECT_TRUE(world.Binned(given).common.flags & kArenaExternalMemory);
  EXPECT_EQ(world.physical_allocations.size(), 1u) << "only the arena without a region asks for memory";
  EXPECT_EQ(world.Check(given), "");
  // The base has to be read before the release, which sets it to 0.
  const u32 own_base = world.Binned(own).common.base;

  for (const u32 arena : {given, own}) g.Call(guest::core::routine::HeapArenaRelease, arena);
  EXPECT_EQ(world.physical_frees, std::vector<u32>{own_base});
  for (const u32 arena : {given, own}) {
    const HeapArena& a = world.Binned(arena).common;
    EXPECT_EQ(a.base, 0u);
    EXPECT_EQ(a.size, 0u);
    EXPECT_EQ(a.capacity, 0u);
    EXPECT_EQ(world.Alloc(arena, 8), 0u) << "an arena without a region has no blocks";
  }
  EXPECT_TRUE(world.Binned(given).common.flags & kArenaExternalMemory) << "flags keep their values";
}

TEST_F(BinnedArenaTest, FailedPhysicalAllocationLeavesAnEmptyArena) {
  world.fail_physical_alloc = true;
  const u32 arena = NewArena(env, 0x4000);
  EXPECT_EQ(world.Binned(arena).common.base, 0u);
  // The capacity keeps its computed value when the platform gives no memory. It is base, not
  // capacity, that tells whether an arena has a region.
  EXPECT_EQ(world.Binned(arena).common.capacity, 0x4000u);
  EXPECT_EQ(world.Alloc(arena, 8), 0u);
}

TEST_F(BinnedArenaTest, ContainsPointerCoversTheCapacityUnlessDetached) {
  const u32 arena = NewArena(env, 0x1000, kArenaLocking);
  const u32 base = world.Binned(arena).common.base;
  const u32 capacity = world.Binned(arena).common.capacity;
  // The range is half open: base + capacity - 1 is the last address inside, base + capacity the
  // first one outside.
  const struct {
    u32 pointer;
    bool inside;
  } cases[] = {{base, true}, {base + capacity - 1, true}, {base + capacity, false}, {base - 1, false}, {0, false}};
  for (const auto& c : cases) EXPECT_EQ(g.CallAt<bool>(AddressOf(guest::core::routine::HeapArenaContainsPointer), arena, c.pointer), c.inside) << c.pointer;

  world.Binned(arena).common.flags |= kArenaDetached;
  EXPECT_FALSE(g.CallAt<bool>(AddressOf(guest::core::routine::HeapArenaContainsPointer), arena, base));
  g.CallVirtual(arena, kArenaSlotReset);
  EXPECT_FALSE(world.Binned(arena).common.flags & kArenaDetached) << "Reset clears the detached flag";
  EXPECT_TRUE(g.CallAt<bool>(AddressOf(guest::core::routine::HeapArenaContainsPointer), arena, base));
  // The five cases and the two calls around Reset make seven tests. The bound is a minimum because
  // other operations on the arena may enter the section too.
  EXPECT_GE(world.Enters(arena + kLockOffset), 7u) << "each test holds the arena's lock";
  EXPECT_TRUE(world.AllLeft());
}

TEST_F(BinnedArenaTest, BinOfEachBlockSize) {
  const u32 block = env.Alloc(sizeof(Block));
  // Sizes stand on both sides of the bin boundaries: 380 still belongs to bin 31 and 384 opens bin
  // 32, 45308 belongs to bin 94 and 45312 opens bin 95. Bins get wider as sizes grow, from 8 and
  // 12 sharing bin 0 to 4352 and 4860 sharing bin 63. The last bin takes a block of 1 MB as well.
  const struct {
    u32 size;
    u32 bin;
  } cases[] = {{8, 0},       {12, 0},      {16, 1},      {256, 31},    {260, 31},    {380, 31},
               {384, 32},    {508, 32},    {512, 33},    {4348, 62},   {4352, 63},   {4860, 63},
               {4864, 64},   {12540, 78},  {12544, 79},  {45308, 94},  {45312, 95},  {1u << 20, 95}};
  for (const auto& c : cases) {
    // The bin follows from the size in the header, so a loose block outside an arena is enough.
    g.At<Block>(block).header = (c.size << 1) | kBlockFree;
    EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::core::routine::Heap_BinIndex), block), c.bin) << c.size;
  }
}

// Every request goes to the lowest bin all of whose blocks hold it; past the
// last boundary that is bin 95, whose blocks must be checked one by one.
TEST_F(BinnedArenaTest, RequestBinIsTheLowestBinWhoseBlocksAllFit) {
  const u32 block = env.Alloc(sizeof(Block));
  std::map<u32, u32> smallest;  // bin -> smallest block size in it
  u32 previous_bin = 0;
  for (u32 size = 8; size <= 50000; size += 4) {
    g.At<Block>(block).header = size << 1;
    const u32 bin = g.Call(guest::core::routine::Heap_BinIndex, block);
    ASSERT_GE(bin, previous_bin) << "bins grow with the size, at " << size;
    previous_bin = bin;
    // emplace leaves an existing entry as it is. Since the sizes rise, the first size seen in a
    // bin stays recorded as its smallest.
    smallest.emplace(bin, size);
  }
  ASSERT_EQ(smallest.size(), kBinCount);
  // Requests rise in steps of 8, the unit to which the arena rounds them. A request of 264 is
  // expected at bin 32, whose smallest block is 384, although bin 31 can hold blocks of 264 to 380
  // that would fit. From 45320 on no bin's smallest block reaches the request, and the preset last
  // bin stands.
  for (u32 r = 8; r <= 50000; r += 8) {
    u32 expected = kLastBin;
    for (const auto& [bin, min_size] : smallest) {
      if (min_size >= r) {
        expected = std::min(bin, kLastBin);
        break;
      }
    }
    ASSERT_EQ(g.CallAt<u32>(AddressOf(guest::core::routine::Heap_RequestBin), r), expected) << "request " << r;
  }
}

TEST_F(BinnedArenaTest, LowestSetBitFrom) {
  // A word of 0 gives 31, the same as a word with just bit 31 set, so the result alone does not
  // show whether a bit was found. In 0xF0F00000 the bits 20 to 23 and 28 to 31 are set: the search
  // from 22 answers 22, but from 21, which is odd and has bit 20 set below it, it answers 20.
  const struct {
    u32 word;
    u32 bit;
    u32 result;
  } cases[] = {
      {0x00010000, 3, 16}, {0x80000000, 5, 31},  {0, 0, 31},           {0x6, 1, 1},
      {0x00000100, 8, 8},  {0xF0F00000, 22, 22}, {0xF0000000, 24, 28}, {0x1, 0, 0},
      // With bit k - 1 set and k odd the search may stop one bit early.
      {0x3, 1, 0},         {0xF0F00000, 21, 20},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::core::routine::LowestSetBitFrom), c.word, c.bit), c.result) << std::hex << c.word << " from " << std::dec
                                                                         << c.bit;
  }
  // Exact whenever the word has a set bit at or above k and bit k - 1 is
  // clear, which is how the bin search asks.
  std::mt19937 random(99);
  for (int i = 0; i < 20000; ++i) {
    // Combining two draws with AND leaves about a quarter of the bits set, which gives longer gaps
    // for the search to cross.
    const u32 word = static_cast<u32>(random() & random());
    const u32 bit = random() % 32;
    // Draws outside the exact range are skipped. The check for bit > 0 has to come first, because
    // bit - 1 would wrap for bit 0 and make the shift undefined.
    if (word >> bit == 0 || (bit > 0 && (word >> (bit - 1)) & 1)) continue;
    ASSERT_EQ(g.CallAt<u32>(AddressOf(guest::core::routine::LowestSetBitFrom), word, bit), bit + std::countr_zero(word >> bit))
        << std::hex << word << " from " << std::dec << bit;
  }
}

TEST_F(BinnedArenaTest, FindBinFromSearchesTheBitmapAboveTheStart) {
  // An arena of size 0 gets no region, so its bins and bitmap can be filled by hand without real
  // blocks behind them.
  const u32 arena = NewArena(env, 0);
  const u32 out = env.Alloc(4);
  // Bin 32 searched from 31 crosses from the first bitmap word into the second, and bin 63 from 1
  // sits in the top bit of its word. When nothing is found the out word holds the start again. A
  // start of 96, one past the last bin, is accepted and finds nothing.
  const struct {
    std::vector<u32> filled;
    u32 start;
    bool found;
    u32 bin;
  } cases[] = {
      {{5}, 5, true, 5},        {{40}, 5, true, 40},   {{31, 32}, 31, true, 31}, {{32}, 31, true, 32},
      {{70, 95}, 64, true, 70}, {{95}, 94, true, 95},  {{95}, 95, true, 95},     {{10}, 95, false, 95},
      {{10}, 11, false, 11},    {{}, 96, false, 96},   {{0, 63}, 1, true, 63},
  };
  for (const auto& c : cases) {
    BinnedArena& a = world.Binned(arena);
    for (u32 bin = 0; bin < kBinCount; ++bin) a.bins[bin] = 0;
    for (auto& word : a.bitmap) word = 0;
    for (const u32 bin : c.filled) {
      a.bins[bin] = 0x1000;  // any non-zero head
      a.bitmap[bin >> 5] |= 1u << (bin & 31);
    }
    EXPECT_EQ(g.CallAt<bool>(AddressOf(guest::core::routine::Heap_FindBinFrom), arena, c.start, out), c.found) << "start " << c.start;
    EXPECT_EQ(g.Read<u32>(out), c.bin) << "start " << c.start;
  }
}

TEST_F(BinnedArenaTest, FirstAllocationsSplitTheFreeBlockInOrder) {
  const u32 arena = NewArena(env, 0x10000);
  const u32 base = world.Binned(arena).common.base;
  const u32 capacity = world.Binned(arena).common.capacity;

  // The block costs its 8 bytes plus a 4-byte header, which makes in_use 12 and puts the next user
  // pointer at base + 4 + 12. last_block holds the block's address, 8 below the pointer handed
  // out.
  EXPECT_EQ(world.Alloc(arena, 8), base + 4);
  EXPECT_EQ(world.Binned(arena).last_block, base - 4);
  EXPECT_EQ(world.Binned(arena).in_use, 12u);
  EXPECT_EQ(g.CallAt<u32>(AddressOf(guest::core::routine::BinnedArenaBytesInUse), arena), 12u);
  // A request of 1 byte is rounded to 8; one of 257 bytes to 264.
  EXPECT_EQ(world.Alloc(arena, 1), base + 16);
  EXPECT_EQ(world.Alloc(arena, 257), base + 28);
  const std::vector<BlockInfo> blocks = world.Blocks(arena);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].size, 8u);
  EXPECT_EQ(blocks[1].size, 8u);
  EXPECT_EQ(blocks[2].size, 264u);
  EXPECT_TRUE(blocks[3].free);
  // The 8 covers the first header and the sentinel, the 3 * 4 the headers that the three splits
  // added. With a capacity of 65536 this leaves 65236 bytes.
  EXPECT_EQ(blocks[3].size, capacity - 8 - 3 * 4 - 8 - 8 - 264);
  EXPECT_EQ(world.Check(arena), "");
}

TEST_F(BinnedArenaTest, BlocksWithFewerThanTwelveSpareBytesAreHandedOutWhole) {
  struct Case {
    u32 first;     // the free block is made from these neighbouring allocations
    u32 second;    // (0: one allocation only)
    u32 request;
    u32 taken;     // size of the block handed out
    u32 remainder; // size of the free rest after it, 0 for none
  };
  // Freed neighbours of 16 and 8 bytes merge into 16 + 4 + 8 = 28. A rest split off needs a header
  // of 4 and a block of at least 8, so 12 spare bytes are the least that is worth a split. In the
  // last case 28 - 8 leaves 20 spare bytes, which become a header and a free block of 16.
  const Case cases[] = {
      {16, 8, 16, 16, 8},  // free 28 = 16 + 12 spare: split
      {24, 0, 16, 24, 0},  // free 24 = 16 + 8 spare: whole
      {16, 8, 20, 28, 0},  // rounded to 24; free 28 has 4 spare: whole
      {16, 8, 8, 8, 16},
  };
  for (const Case& c : cases) {
    const u32 arena = NewArena(env, 0x1000);
    const u32 a = world.Alloc(arena, c.first);
    const u32 b = c.second ? world.Alloc(arena, c.second) : 0;
    world.Alloc(arena, 8);  // keeps the free block apart from the rest
    world.Free(arena, a);
    if (b) world.Free(arena, b);
    EXPECT_EQ(world.Alloc(arena, c.request), a) << c.request;
    const std::vector<BlockInfo> blocks = world.Blocks(arena);
    EXPECT_EQ(blocks[0].size, c.taken) << c.request;
    EXPECT_FALSE(blocks[0].free);
    if (c.remainder) {
      EXPECT_TRUE(blocks[1].free) << c.request;
      EXPECT_EQ(blocks[1].size, c.remainder) << c.request;
    } else {
      EXPECT_FALSE(blocks[1].free) << c.request;
    }
    EXPECT_EQ(world.Check(arena), "") << c.request;
  }
}

TEST_F(BinnedArenaTest, AlignmentPadsTheUserPointer) {
  // Alignments up to 4, negative ones included, count as 4. The values 24 and 100 show that the
  // alignment need not be a power of two, so the checks use the remainder and not a mask.
  for (const s32 alignment : {-8, 0, 1, 4, 8, 16, 24, 100, 128, 4096}) {
    const u32 arena = NewArena(env, 0x4000);
    const u32 base = world.Binned(arena).common.base;  // page-aligned: the first user pointer is base + 4
    const u32 user = world.Alloc(arena, 8, alignment);
    const u32 effective = alignment <= 4 ? 4 : alignment;
    ASSERT_NE(user, 0u) << alignment;
    EXPECT_EQ(user % effective, 0u) << alignment;
    const u32 padding = user - (base + 4);
    EXPECT_LT(padding, effective) << alignment;
    const Block& block = g.At<Block>(base - 4);
    EXPECT_EQ((block.header & kBlockPadded) != 0, padding != 0) << alignment;
    // Twice the padding plus one is stored at both ends of the gap. The word just below the user
    // pointer is the block's header when there is no padding, and this padding word otherwise.
    // With a padding of 4 both ends are the same word.
    if (padding) {
      EXPECT_EQ(g.Read<u32>(base + 4), padding * 2 + 1) << alignment;
      EXPECT_EQ(g.Read<u32>(user - 4), padding * 2 + 1) << alignment;
    }
    EXPECT_LE(user + 8, base + 4 + block.Size()) << "the request fits behind the padding, " << alignment;
    // Free gets the padded pointer and has to find the block at base - 4 from it. One free block
    // of the full size afterwards shows that the padding came back as well.
    world.Free(arena, user);
    const std::vector<BlockInfo> blocks = world.Blocks(arena);
    ASSERT_EQ(blocks.size(), 1u) << alignment;
    EXPECT_EQ(blocks[0].size, world.Binned(arena).common.capacity - 8) << alignment;
    EXPECT_EQ(world.Check(arena), "") << alignment;
  }
  // The case of the title: padding 12 before a 16-byte aligned pointer.
  const u32 arena = NewArena(env, 0x4000);
  const u32 base = world.Binned(arena).common.base;
  EXPECT_EQ(world.Alloc(arena, 8, 16), base + 16);
  // The word holds 12 * 2 + 1 = 25.
  EXPECT_EQ(g.Read<u32>(base + 12), 25u);
}

TEST_F(BinnedArenaTest, FreeingNeighboursMergesThem) {
  struct Case {
    std::vector<int> order;  // indices of the five blocks to free
    u32 merged_from;         // index of the block that starts the merged free block
    u32 merged_size;
  };
  const u32 sizes[] = {16, 24, 32, 40, 8};
  // A merge wins back the header between two blocks, so 24 and 32 become 60. When blocks 1 and 3
  // are already free, freeing block 2 joins it on both sides and wins two headers: 24 + 32 + 40 +
  // 8 = 104.
  const Case cases[] = {
      {{1, 2}, 1, 24 + 32 + 4},
      {{2, 1}, 1, 24 + 32 + 4},
      {{1, 3, 2}, 1, 24 + 32 + 40 + 8},
      {{3, 1, 2}, 1, 24 + 32 + 40 + 8},
  };
  for (const Case& c : cases) {
    const u32 arena = NewArena(env, 0x1000);
    std::vector<u32> users;
    for (const u32 size : sizes) users.push_back(world.Alloc(arena, size));
    for (const int i : c.order) world.Free(arena, users[i]);
    const std::vector<BlockInfo> blocks = world.Blocks(arena);
    // The search runs in address order and so meets the merged block before the free rest at the
    // end of the region. Block 4 stays allocated in these cases, which guarantees an entry after
    // the merged one.
    const auto merged = std::find_if(blocks.begin(), blocks.end(), [](const BlockInfo& b) { return b.free; });
    ASSERT_NE(merged, blocks.end());
    EXPECT_EQ(merged->address, users[c.merged_from] - 8);
    EXPECT_EQ(merged->size, c.merged_size);
    EXPECT_FALSE((merged + 1)->free) << "the merged block sits between allocated ones";
    EXPECT_EQ(world.Check(arena), "");
  }
  for (const std::vector<int>& order :
       {std::vector<int>{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {2, 0, 4, 1, 3}, {1, 3, 0, 4, 2}}) {
    const u32 arena = NewArena(env, 0x1000);
    std::vector<u32> users;
    for (const u32 size : sizes) users.push_back(world.Alloc(arena, size));
    for (const int i : order) world.Free(arena, users[i]);
    const std::vector<BlockInfo> blocks = world.Blocks(arena);
    ASSERT_EQ(blocks.size(), 1u) << "freeing everything restores the fresh block";
    EXPECT_EQ(blocks[0].size, world.Binned(arena).common.capacity - 8);
    EXPECT_EQ(world.Binned(arena).in_use, 0u);
    EXPECT_EQ(world.Binned(arena).last_block, 0u);
    EXPECT_EQ(world.Check(arena), "");
  }
}

TEST_F(BinnedArenaTest, LargeBinsAreSortedAndSmallBinsLastInFirstOut) {
  const u32 arena = NewArena(env, 0x4000);
  // The 8-byte blocks in between stay allocated, so the freed blocks cannot merge and keep their
  // sizes. Those of 400 to 496 bytes fall into bin 32, those of 16 into bin 1.
  const u32 x1 = world.Alloc(arena, 496);
  world.Alloc(arena, 8);
  const u32 x2 = world.Alloc(arena, 400);
  world.Alloc(arena, 8);
  const u32 x3 = world.Alloc(arena, 448);
  world.Alloc(arena, 8);
  const u32 x4 = world.Alloc(arena, 448);
  world.Alloc(arena, 8);
  const u32 s1 = world.Alloc(arena, 16);
  world.Alloc(arena, 8);
  const u32 s2 = world.Alloc(arena, 16);
  world.Alloc(arena, 8);
  for (const u32 p : {x1, x2, x3, x4, s1, s2}) world.Free(arena, p);

  std::vector<u32> bin32;
  // The list links block addresses, and adding 8 turns them into the user pointers to compare
  // with.
  for (u32 b = world.Binned(arena).bins[32]; b != 0; b = g.At<Block>(b).next) bin32.push_back(b + 8);
  EXPECT_EQ(bin32, (std::vector<u32>{x2, x4, x3, x1})) << "by size; an equal size goes first";
  EXPECT_EQ(world.Binned(arena).bins[1], s2 - 8) << "the last freed small block is the head";

  EXPECT_EQ(world.Alloc(arena, 16), s2);
  EXPECT_EQ(world.Alloc(arena, 16), s1);
  // A request of bin 32 takes the smallest block of the bin that fits.
  EXPECT_EQ(world.Alloc(arena, 384), x2);
  EXPECT_EQ(world.Check(arena), "");
}

TEST_F(BinnedArenaTest, NextAllocationTakesTheFreeBlockRightAfterThePrevious) {
  const u32 arena = NewArena(env, 0x4000);
  const u32 spare = world.Alloc(arena, 400);
  world.Alloc(arena, 8);
  world.Free(arena, spare);  // a fitting block in bin 32
  // The spare block of 400 is too small for 600, so p is cut from the free rest, which then begins
  // right behind p.
  const u32 p = world.Alloc(arena, 600);
  // The request's bin holds a fitting block, yet the block after p comes first.
  EXPECT_EQ(world.Alloc(arena, 384), p + 604);
  // Likewise when the small bin of the request is empty.
  EXPECT_EQ(world.Alloc(arena, 8), p + 604 + 388);
  EXPECT_TRUE(g.At<Block>(spare - 8).header & kBlockFree) << "the spare block is still free";
  EXPECT_EQ(world.Check(arena), "");
}

TEST_F(BinnedArenaTest, ExhaustionReturnsZeroAndChangesNothing) {
  const u32 arena = NewArena(env, 0x10000);
  const u32 capacity = world.Binned(arena).common.capacity;
  // The capacity itself is 8 bytes more than the fresh block holds. The largest values would wrap
  // if simply rounded up: 0xFFFFFFFF + 3 is 2 in 32 bits, which cut to a multiple of 4 is 0 and
  // would look like a tiny request.
  for (const u32 size : {0u, capacity, 0x7FFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
    EXPECT_EQ(world.Alloc(arena, size), 0u) << size;
    EXPECT_EQ(world.Blocks(arena).size(), 1u) << size;
  }
  // Bin 95 empty: a request of that bin fails while smaller blocks remain.
  ASSERT_NE(world.Alloc(arena, 50000), 0u);
  ASSERT_EQ(world.Binned(arena).bins[95], 0u);
  EXPECT_EQ(world.Alloc(arena, 46000), 0u);

  // Filling the region: every block lies inside it, none overlap, and freeing
  // them all gives the fresh block back.
  const u32 filled = NewArena(env, 0x2000);
  const u32 base = world.Binned(filled).common.base;
  std::vector<u32> users;
  while (const u32 p = world.Alloc(filled, 100)) users.push_back(p);
  // A request of 100 is rounded to 104 and takes 108 bytes with its header, so up to 75 fit into
  // this region. The bound of 60 leaves some slack.
  ASSERT_GT(users.size(), 60u);
  for (size_t i = 0; i < users.size(); ++i) {
    EXPECT_GE(users[i], base);
    EXPECT_LE(users[i] + 100, base + world.Binned(filled).common.capacity - 8);
    if (i) {
      EXPECT_GE(users[i], users[i - 1] + 100);
    }
  }
  EXPECT_EQ(world.Check(filled), "");
  for (const u32 p : users) world.Free(filled, p);
  EXPECT_EQ(world.Blocks(filled).size(), 1u);
}

TEST_F(BinnedArenaTest, LockedArenasHoldTheirSectionForEachOperation) {
  const u32 locked = NewArena(env, 0x1000, kArenaLocking);
  const u32 plain = NewArena(env, 0x1000);
  for (const u32 arena : {locked, plain}) {
    // Clearing drops the events of construction, so the counts below cover just the three calls
    // that follow.
    world.lock_events.clear();
    const u32 p = world.Alloc(arena, 32);
    world.Free(arena, p);
    world.Alloc(arena, 0);
    // Three calls make two entries, because the request for 0 bytes is turned away without
    // entering the section.
    EXPECT_EQ(world.Enters(arena + kLockOffset), arena == locked ? 2u : 0u);
    EXPECT_TRUE(world.AllLeft());
  }
}

// A long run of random allocations and frees of random sizes and alignments:
// the region stays consistent after every step, no block overlaps another,
// and what was written into a block is still there when it is freed.
TEST_F(BinnedArenaTest, RandomWorkloadKeepsTheArenaConsistent) {
  const u32 arena = NewArena(env, 0x40000);
  std::mt19937 random(1234);
  struct Live {
    u32 user;
    u32 size;
    u8 fill;
  };
  std::vector<Live> live;
  auto overlaps = [&](u32 user, u32 size) {
    return std::any_of(live.begin(), live.end(),
                       [&](const Live& l) { return user < l.user + l.size && l.user < user + size; });
  };
  const s32 alignments[] = {0, 4, 8, 16, 16, 32, 128};
  for (int step = 0; step < 3000; ++step) {
    // Allocating in 55 of 100 steps lets the live blocks pile up. A quarter of the requests range
    // up to 20000 bytes and the others up to 300, so small and large bins are both used.
    if (live.empty() || random() % 100 < 55) {
      const u32 size = random() % 4 == 0 ? 1 + random() % 20000 : 1 + random() % 300;
      const s32 alignment = alignments[random() % std::size(alignments)];
      const u32 user = world.Alloc(arena, size, alignment);
      if (user == 0) {
        // Only a request that no block of its bin or above can hold fails.
        const u32 need = (alignment <= 4 ? 4 : alignment) + ((size + 3) & ~3u) - 4;
        const u32 r = (need + 7) & ~7u;
        const u32 request_bin = g.Call(guest::core::routine::Heap_RequestBin, r);
        for (const BlockInfo& b : world.Blocks(arena)) {
          if (!b.free) continue;
          // A block that fits may still be passed over when its bin lies below the request's: a
          // free block of 264 is in bin 31, while a request of 264 starts at bin 32.
          ASSERT_TRUE(b.size < r || g.CallAt<u32>(AddressOf(guest::core::routine::Heap_BinIndex), b.address) < request_bin)
              << "step " << step << ": a block of " << b.size << " was free for a request of " << r;
        }
        continue;
      }
      ASSERT_EQ(user % (alignment <= 4 ? 4 : alignment), 0u) << step;
      ASSERT_FALSE(overlaps(user, size)) << "step " << step;
      const u8 fill = static_cast<u8>(step);
      std::memset(base + user, fill, size);
      live.push_back({user, size, fill});
    } else {
      const size_t i = random() % live.size();
      const Live l = live[i];
      // The bytes have to be compared before the free, since the allocator keeps its list links in
      // the space of a free block.
      for (u32 k = 0; k < l.size; ++k) ASSERT_EQ(base[l.user + k], l.fill) << "step " << step << " byte " << k;
      world.Free(arena, l.user);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
    }
    ASSERT_EQ(world.Check(arena), "") << "step " << step;
  }
  for (const Live& l : live) world.Free(arena, l.user);
  EXPECT_EQ(world.Blocks(arena).size(), 1u);
  EXPECT_EQ(world.Check(arena), "");
}

}  // namespace
}  // namespace corvale::guest::core
