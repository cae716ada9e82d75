/*
 * Checks an allocator that describes an address range by a ring of records, one for each block,
 * linked in address order. Most tests lay out a ring by hand, free one record and read back the
 * surviving records, the head and the count of used bytes. Freeing joins a block with free
 * neighbours, but not across the point where the highest address links back to the lowest. Only
 * the bookkeeping is examined; the blocks' own addresses are plain numbers that are not read or
 * written.
 */
#include <gtest/gtest.h>

#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/platform/block_allocator.h"

namespace corvale::guest::platform {
namespace {

namespace ba = block_allocator;

class BlockAllocatorTest : public guest::testing::GuestTest {
 protected:
  u32 allocator = env.Alloc(sizeof(BlockAllocator));
  u32 Record(u32 i) const { return allocator + offsetof(BlockAllocator, pool) + ba::kRecordSize * i; }
  u32 Word(u32 record, u32 offset) { return g.Read<u32>(record + offset); }

  // Blocks {address, size, free} in ring order from record 0 on, with the
  // used bytes of the allocated ones.
  void Ring(const std::vector<std::vector<u32>>& blocks) {
    const u32 n = static_cast<u32>(blocks.size());
    u32 used = 0;
    for (u32 i = 0; i < n; ++i) {
      g.Write<u32>(Record(i) + offsetof(BlockRecord, address), blocks[i][0]);
      // Size and free flag share a word, with the flag in bit 0: a free block of 0x100 is stored
      // as 0x201, an allocated one of 0x80 as 0x100.
      g.Write<u32>(Record(i) + offsetof(BlockRecord, size_state), blocks[i][1] * 2 + blocks[i][2]);
      // Adding n before subtracting keeps the unsigned index from wrapping below zero: with three
      // blocks, record 0 gets record 2 as its lower neighbour. A single block would link to
      // itself.
      g.Write<u32>(Record(i) + offsetof(BlockRecord, lower), Record((i + n - 1) % n));
      g.Write<u32>(Record(i) + offsetof(BlockRecord, higher), Record((i + 1) % n));
      if (blocks[i][2] == 0) used += blocks[i][1];
    }
    g.Write<u32>(allocator + offsetof(BlockAllocator, head), Record(0));
    g.Write<u32>(allocator + offsetof(BlockAllocator, used), used);
  }
  // A merge gives up a record by zeroing all its words, so this tells a joined record from a live
  // one.
  bool RecordEmpty(u32 i) {
    for (u32 w = 0; w < ba::kRecordSize; w += 4) {
      if (Word(Record(i), w) != 0) return false;
    }
    return true;
  }
};

TEST_F(BlockAllocatorTest, InitRoundsTheTotalButNotTheFirstBlock) {
  g.Write<u32>(Record(7), 0xDEAD);  // a stale record is cleared
  // A leftover count that the initialisation has to reset.
  g.Write<u32>(allocator + offsetof(BlockAllocator, used), 55);
  BlockAllocatorInit(g, allocator, 0x40300000, 1000, 256);
  // 1000 rounded up to a multiple of 256 is 1024, while the first block keeps the 1000 passed in
  // and is stored as 2001.
  EXPECT_EQ(Word(allocator, offsetof(BlockAllocator, total)), 1024u);
  EXPECT_EQ(Word(allocator, offsetof(BlockAllocator, alignment)), 256u);
  EXPECT_EQ(Word(allocator, offsetof(BlockAllocator, base)), 0x40300000u);
  EXPECT_EQ(Word(allocator, offsetof(BlockAllocator, used)), 0u);
  EXPECT_EQ(Word(allocator, offsetof(BlockAllocator, head)), Record(0));
  EXPECT_EQ(Word(Record(0), offsetof(BlockRecord, address)), 0x40300000u);
  EXPECT_EQ(Word(Record(0), offsetof(BlockRecord, size_state)), 1000u * 2 + 1) << "free, the size passed in";
  EXPECT_EQ(Word(Record(0), offsetof(BlockRecord, lower)), Record(0));
  EXPECT_EQ(Word(Record(0), offsetof(BlockRecord, higher)), Record(0));
  EXPECT_TRUE(RecordEmpty(7));

  BlockAllocatorInit(g, allocator, 0x1000, 1000, 0);
  EXPECT_EQ(Word(allocator, offsetof(BlockAllocator, alignment)), 1u) << "alignment 0 counts as 1";
  EXPECT_EQ(Word(allocator, offsetof(BlockAllocator, total)), 1000u);
}

TEST_F(BlockAllocatorTest, FreeBetweenTwoFreeBlocksMergesAllThree) {
  // The blocks touch: 0x1000 + 0x100 = 0x1100 and 0x1100 + 0x80 = 0x1180. Together they hold 0x100
  // + 0x80 + 0x280 = 0x400 bytes.
  Ring({{0x1000, 0x100, 1}, {0x1100, 0x80, 0}, {0x1180, 0x280, 1}});
  BlockAllocatorFree(g, allocator, Record(1));
  EXPECT_EQ(Word(Record(1), offsetof(BlockRecord, address)), 0x1000u);
  EXPECT_EQ(Word(Record(1), offsetof(BlockRecord, size_state)), 0x400u * 2 + 1);
  // The freed record is the one that survives and takes over the lowest address. Being alone in
  // the ring, it links to itself both ways.
  EXPECT_EQ(Word(Record(1), offsetof(BlockRecord, lower)), Record(1));
  EXPECT_EQ(Word(Record(1), offsetof(BlockRecord, higher)), Record(1));
  EXPECT_EQ(Word(allocator, offsetof(BlockAllocator, head)), Record(1)) << "the head moved off the merged record";
  EXPECT_EQ(Word(allocator, offsetof(BlockAllocator, used)), 0u);
  EXPECT_TRUE(RecordEmpty(0));
  EXPECT_TRUE(RecordEmpty(2));
}

TEST_F(BlockAllocatorTest, TheRingsWrapAroundIsNeverMerged) {
  // Record 0's lower link leads to record 2, which is free but lies above it. Joining them would
  // describe a block whose bytes are not contiguous.
  Ring({{0x1000, 0x100, 0}, {0x1100, 0x100, 0}, {0x1200, 0x100, 1}});
  // The lowest block's lower neighbour is the free highest one.
  BlockAllocatorFree(g, allocator, Record(0));
  EXPECT_EQ(Word(Record(0), offsetof(BlockRecord, address)), 0x1000u);
  EXPECT_EQ(Word(Record(0), offsetof(BlockRecord, size_state)), 0x100u * 2 + 1);
  EXPECT_EQ(Word(Record(2), offsetof(BlockRecord, size_state)), 0x100u * 2 + 1) << "the highest block stays";
  EXPECT_EQ(Word(allocator, offsetof(BlockAllocator, used)), 0x100u);
  // The middle block then joins both.
  BlockAllocatorFree(g, allocator, Record(1));
  // Here both neighbours are free and adjacent in address, so the three blocks of 0x100 become one
  // of 0x300 and the used count drops from 0x100 to 0.
  EXPECT_EQ(Word(Record(1), offsetof(BlockRecord, address)), 0x1000u);
  EXPECT_EQ(Word(Record(1), offsetof(BlockRecord, size_state)), 0x300u * 2 + 1);
  EXPECT_EQ(Word(allocator, offsetof(BlockAllocator, used)), 0u);

  // The highest block's higher neighbour is the free lowest one.
  Ring({{0x1000, 0x100, 1}, {0x1100, 0x100, 0}, {0x1200, 0x100, 0}});
  // The same limit seen from the other end: record 2's higher link leads to record 0, whose
  // address is lower, so both records stay.
  BlockAllocatorFree(g, allocator, Record(2));
  EXPECT_EQ(Word(Record(2), offsetof(BlockRecord, address)), 0x1200u);
  EXPECT_EQ(Word(Record(2), offsetof(BlockRecord, size_state)), 0x100u * 2 + 1);
  EXPECT_FALSE(RecordEmpty(0));
}

TEST_F(BlockAllocatorTest, NullAndEmptyBlocksAreIgnored) {
  Ring({{0x1000, 0x100, 1}, {0x1100, 0, 0}});
  BlockAllocatorFree(g, allocator, 0);
  BlockAllocatorFree(g, allocator, Record(1));
  // The empty block is not even marked free, which would have made the word 1, and its free
  // neighbour is not joined to it.
  EXPECT_EQ(Word(Record(1), offsetof(BlockRecord, size_state)), 0u);
  EXPECT_EQ(Word(Record(0), offsetof(BlockRecord, size_state)), 0x100u * 2 + 1);
}

}  // namespace
}  // namespace corvale::guest::platform
