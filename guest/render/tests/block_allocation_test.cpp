#include <gtest/gtest.h>

#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/platform/platform_calls.h"
#include "guest/render/block_allocation.h"

namespace corvale::guest::render {
namespace {

namespace ba = block_allocator;

class BlockAllocatorTest : public guest::testing::GuestTest {
 protected:
  // An allocator over [base, base + size) as its initialisation leaves it:
  // one free block in the first record, its own neighbour both ways.
  u32 Allocator(u32 base, u32 size, u32 alignment) {
    const u32 a = env.Alloc(sizeof(platform::BlockAllocator));
    platform::BlockAllocatorInit(g, a, base, size, alignment);
    return a;
  }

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

TEST_F(BlockAllocatorTest, FirstFitSplitsTheFreeBlock) {
  const u32 a = Allocator(0x1000, 1000, 16);
  EXPECT_EQ(BlockAllocatorAlloc(g, a, 0, 0), 0u);
  const u32 first = BlockAllocatorAlloc(g, a, 100, 0);
  EXPECT_EQ(g.Read<u32>(first + offsetof(platform::BlockRecord, address)), 0x1000u);
  EXPECT_EQ(Ring(a), (std::vector<std::vector<u32>>{{0x1000, 100, 0}, {0x1064, 900, 1}}));
  const u32 second = BlockAllocatorAlloc(g, a, 50, 256);
  EXPECT_EQ(g.Read<u32>(second + offsetof(platform::BlockRecord, address)), 0x1100u);
  EXPECT_EQ(Ring(a), (std::vector<std::vector<u32>>{{0x1000, 100, 0}, {0x1064, 156, 1}, {0x1100, 50, 0},
                                                    {0x1132, 694, 1}}));
  EXPECT_EQ(g.Read<u32>(a + offsetof(platform::BlockAllocator, used)), 150u);
  EXPECT_EQ(BlockAllocatorAlloc(g, a, 695, 1), 0u) << "no free block holds it";
  const u32 third = BlockAllocatorAlloc(g, a, 694, 1);
  EXPECT_EQ(g.Read<u32>(third + offsetof(platform::BlockRecord, address)), 0x1132u);
  EXPECT_EQ(Ring(a).back(), (std::vector<u32>{0x1132, 694, 0})) << "an exact fit takes no record";
}

TEST_F(BlockAllocatorTest, AnAlignedHeadBlockGivesItsLeadToANewHead) {
  const u32 a = Allocator(0x1008, 200, 1);
  const u32 block = BlockAllocatorAlloc(g, a, 16, 16);
  EXPECT_EQ(g.Read<u32>(block + offsetof(platform::BlockRecord, address)), 0x1010u);
  EXPECT_EQ(Ring(a), (std::vector<std::vector<u32>>{{0x1008, 8, 1}, {0x1010, 16, 0}, {0x1020, 176, 1}}));
}

}  // namespace
}  // namespace corvale::guest::render
