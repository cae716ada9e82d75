// The address-range allocator's blocks through the block pool's allocation:
// first fit from the rover, an aligned block keeping its lead inside it, an
// exact fit taking no record, and a freed block merging back with its free
// neighbours.
#include <gtest/gtest.h>

#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/platform/block_allocator.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

class BlockAllocatorTest : public guest::testing::GuestTest {
 protected:
  // An allocator over [base, base + size) as its initialisation leaves it:
  // one free block in the first record, its own neighbour both ways.
  u32 Allocator(u32 base, u32 size, u32 alignment) {
    const u32 a = env.Alloc(sizeof(platform::BlockAllocator));
    platform::BlockAllocatorInit(g, a, base, size, alignment);
    return a;
  }
  u32 Alloc(u32 a, u32 size, u32 alignment) {
    return env.Call<u32>(AddressOf(guest::render::routine::BlockPoolAlloc), a, size, alignment);
  }
  u32 Used(u32 a) { return g.Read<u32>(a + offsetof(platform::BlockAllocator, used)); }

  // The ring from the head: {address, size, free}.
  std::vector<std::vector<u32>> Ring(u32 a) {
    std::vector<std::vector<u32>> out;
    const u32 head = g.Read<u32>(a + offsetof(platform::BlockAllocator, head));
    u32 b = head;
    do {
      const u32 s = g.Read<u32>(b + offsetof(platform::BlockRecord, size_state));
      out.push_back({g.Read<u32>(b + offsetof(platform::BlockRecord, address)), s >> 1, s & 1});
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(b + offsetof(platform::BlockRecord, higher)) + offsetof(platform::BlockRecord, lower)), b) << "links agree";
      b = g.Read<u32>(b + offsetof(platform::BlockRecord, higher));
    } while (b != head && out.size() < 16);
    return out;
  }
};

TEST_F(BlockAllocatorTest, FirstFitSplitsTheFreeBlockAndAnAlignedBlockKeepsItsLead) {
  const u32 a = Allocator(0x1000, 1000, 16);
  EXPECT_EQ(Alloc(a, 0, 0), 0u);
  const u32 first = Alloc(a, 100, 0);
  EXPECT_EQ(g.Read<u32>(first + offsetof(platform::BlockRecord, address)), 0x1000u);
  EXPECT_EQ(Ring(a), (std::vector<std::vector<u32>>{{0x1000, 100, 0}, {0x1064, 900, 1}}));
  // Aligned to 256: the block starts where the free one did and holds the
  // lead up to 0x1100 and the 50 bytes; its alignment is in its record.
  const u32 second = Alloc(a, 50, 256);
  EXPECT_EQ(g.Read<u32>(second + 4), 256u);
  EXPECT_EQ(Ring(a), (std::vector<std::vector<u32>>{{0x1000, 100, 0}, {0x1064, 206, 0}, {0x1132, 694, 1}}));
  EXPECT_EQ(Used(a), 150u) << "the sizes asked for";
  EXPECT_EQ(Alloc(a, 695, 1), 0u) << "no free block holds it";
  const u32 third = Alloc(a, 694, 1);
  EXPECT_EQ(g.Read<u32>(third + offsetof(platform::BlockRecord, address)), 0x1132u);
  EXPECT_EQ(Ring(a).back(), (std::vector<u32>{0x1132, 694, 0})) << "an exact fit takes no record";
}

TEST_F(BlockAllocatorTest, AFreedBlockMergesBackWithItsFreeNeighbours) {
  const u32 a = Allocator(0x1008, 200, 1);
  const u32 block = Alloc(a, 16, 16);
  EXPECT_EQ(Ring(a), (std::vector<std::vector<u32>>{{0x1008, 24, 0}, {0x1020, 176, 1}}));
  const u32 next = Alloc(a, 32, 0);
  EXPECT_EQ(Ring(a), (std::vector<std::vector<u32>>{{0x1008, 24, 0}, {0x1020, 32, 0}, {0x1040, 144, 1}}));
  platform::BlockAllocatorFree(g, a, next);
  EXPECT_EQ(Ring(a), (std::vector<std::vector<u32>>{{0x1008, 24, 0}, {0x1020, 176, 1}}));
  platform::BlockAllocatorFree(g, a, block);
  EXPECT_EQ(Ring(a), (std::vector<std::vector<u32>>{{0x1008, 200, 1}}));
  EXPECT_EQ(Alloc(a, 200, 0), block) << "the whole range again, in the merged block";
}

}  // namespace
}  // namespace corvale::guest::render
