/*
 * Runs guest routines on small structures laid out by hand in guest memory and reads the results
 * back. The block pool tests build a ring of descriptors, search it, then check links, sizes and
 * rover. The sort tests build arrays of record addresses and compare addresses rather than keys
 * where the order of equal keys matters. The last tests put fakes in place of an allocator, a
 * matrix source and a volume setter, which have to be installed before the routine under test
 * runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/world/tests/world_fixture.h"
#include "guest/world/trees_and_heaps.h"
#include "guest/world/tests/category_volume_fake.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world {
namespace {

// A block pool whose descriptor ring the test lays out.
class BlockPoolTest : public guest::testing::GuestTest {
 protected:
  // The tests rely on this memory reading as zero: descriptors that Ring leaves alone must count
  // as unused, and one test expects an alignment of 0 that it never wrote.
  u32 pool = env.Alloc(10292);
  u32 Descriptor(u32 i) const { return pool + kBlockDescriptors + sizeof(BlockDescriptor) * i; }
  BlockDescriptor& D(u32 address) { return g.At<BlockDescriptor>(address); }
  // Descriptors 0..n-1 in a ring, the rover on the first.
  void Ring(std::initializer_list<std::tuple<u32, u32, bool>> blocks) {
    const u32 n = static_cast<u32>(blocks.size());
    u32 i = 0;
    for (const auto& [start, size, free] : blocks) {
      D(Descriptor(i)).start = start;
      // The size is kept doubled, with the low bit for free: 32 free bytes are stored as 65, 64
      // taken ones as 128.
      D(Descriptor(i)).size2 = size * 2 | (free ? 1 : 0);
      D(Descriptor(i)).next = Descriptor((i + 1) % n);
      // Adding n before subtracting keeps the unsigned index from wrapping at i = 0; with one
      // block both links lead back to the block itself.
      D(Descriptor(i)).previous = Descriptor((i + n - 1) % n);
      ++i;
    }
    g.Write<u32>(pool + kBlockRover, Descriptor(0));
  }
  u32 Used() {
    u32 n = 0;
    for (u32 i = 0; i < kBlockDescriptorCount; ++i) n += (D(Descriptor(i)).size2 & ~1u) != 0;
    return n;
  }
};

TEST_F(BlockPoolTest, AnExactFitTakesTheBlockWhole) {
  Ring({{0x1000, 64, false}, {0x1040, 32, true}});
  EXPECT_EQ(BlockPoolFindFreeBlock(g, pool, 32, 16), Descriptor(1));
  EXPECT_EQ(D(Descriptor(1)).alignment, 16u);
  EXPECT_EQ(Used(), 2u);
}

TEST_F(BlockPoolTest, ASplitPutsTheAlignedPartInANewDescriptorBeforeTheBlock) {
  Ring({{0x1004, 100, true}});
  // 0x1004 rounds up to 0x1010, so the taken part is 12 + 32 = 44 bytes, and the 56 left stay with
  // the old descriptor.
  const u32 taken = BlockPoolFindFreeBlock(g, pool, 32, 16);
  ASSERT_EQ(taken, Descriptor(1));
  EXPECT_EQ(D(taken).start, 0x1004u);
  EXPECT_EQ(D(taken).alignment, 16u);
  EXPECT_EQ(D(taken).size2, 44u * 2) << "12 bytes of padding in front, and its own free bit (clear)";
  EXPECT_EQ(D(Descriptor(0)).start, 0x1004u + 44);
  EXPECT_EQ(D(Descriptor(0)).size2, (100u - 44) * 2 | 1);
  EXPECT_EQ(D(taken).next, Descriptor(0));
  EXPECT_EQ(D(taken).previous, Descriptor(0));
  EXPECT_EQ(D(Descriptor(0)).previous, taken);
  EXPECT_EQ(D(Descriptor(0)).next, taken);
  EXPECT_EQ(g.Read<u32>(pool + kBlockRover), taken) << "the rover pointed at the block";
}

TEST_F(BlockPoolTest, WithEveryDescriptorInUseOnlyAnExactFitSucceeds) {
  Ring({{0x1000, 256, true}, {0x1100, 64, true}});
  // Size 1 and not free: the descriptor is in use but not linked into the ring, so no spare one
  // can be found while the walk still sees two blocks.
  for (u32 i = 2; i < kBlockDescriptorCount; ++i) D(Descriptor(i)).size2 = 2;
  EXPECT_EQ(BlockPoolFindFreeBlock(g, pool, 100, 4), 0u) << "a split needs a descriptor";
  EXPECT_EQ(D(Descriptor(0)).size2, 256u * 2 | 1);
  // The 256-byte block comes first and is large enough, but taking 64 of it needs a split; the
  // exact fit behind it is not tried.
  EXPECT_EQ(BlockPoolFindFreeBlock(g, pool, 64, 4), 0u) << "the first block that fits ends the search";
  EXPECT_EQ(BlockPoolFindFreeBlock(g, pool, 256, 4), Descriptor(0));
}

TEST_F(BlockPoolTest, AlignmentZeroIsThePoolsDefault) {
  g.Write<u32>(pool + kBlockDefaultAlignment, 64);
  Ring({{0x1010, 200, true}});
  const u32 taken = BlockPoolFindFreeBlock(g, pool, 16, 0);
  ASSERT_NE(taken, 0u);
  EXPECT_EQ(D(taken).alignment, 64u);
  EXPECT_EQ(D(taken).size2, 64u * 2) << "48 bytes of padding to 0x1040";
}

TEST_F(BlockPoolTest, DamagedRingsAndWrappingRequestsFindNothing) {
  // The ring runs into a loop that never comes back to the rover.
  Ring({{0x1000, 16, false}, {0x1010, 16, false}, {0x1020, 16, false}});
  // The walk goes 0, 1, 2, 1, 2 and so on, so stopping on a return to the rover is not enough; the
  // search needs another bound to end.
  D(Descriptor(2)).next = Descriptor(1);
  EXPECT_EQ(BlockPoolFindFreeBlock(g, pool, 8, 4), 0u);
  // An aligned start past the end of the address space.
  // In 32 bits it would wrap to 0 and "need" exactly the block's 16 bytes.
  Ring({{0xFFFFFFF4, 16, true}});
  EXPECT_EQ(BlockPoolFindFreeBlock(g, pool, 4, 0x100), 0u);
  EXPECT_EQ(D(Descriptor(0)).size2, 16u * 2 | 1);
  EXPECT_EQ(D(Descriptor(0)).alignment, 0u);
}

// ---------------------------------------------------------------------------
// Sorts

class SortTest : public guest::testing::GuestTest {
 protected:
  // The insertion sort and the merge order by the key at +8, the selection sort by the pair at +24
  // and +28, so each test sets just the fields it needs.
  u32 Record(s32 key, s32 b = 0, s32 c = 0) {
    const u32 r = env.Alloc(32);
    g.Write<s32>(r + 8, key);
    g.Write<s32>(r + 24, b);
    g.Write<s32>(r + 28, c);
    return r;
  }
  u32 Array(const std::vector<u32>& records) {
    const u32 a = env.Alloc(4 * static_cast<u32>(records.size()) + 4);
    for (u32 i = 0; i < records.size(); ++i) g.Write<u32>(a + 4 * i, records[i]);
    return a;
  }
  std::vector<u32> Read(u32 array, size_t n) {
    std::vector<u32> out;
    for (u32 i = 0; i < n; ++i) out.push_back(g.Read<u32>(array + 4 * i));
    return out;
  }
  // Null sorts before a record and equals another null, and it is never read through. The
  // addresses themselves are compared just when one of them is null.
  bool LessA(u32 p, u32 q) {
    if (p == 0 || q == 0) return p < q;
    return g.Read<s32>(p + 8) < g.Read<s32>(q + 8);
  }
};

TEST_F(SortTest, InsertionSortKeepsEqualKeysInOrder) {
  const u32 k5 = Record(5), k3 = Record(3), k3b = Record(3), k1 = Record(1);
  const u32 a = Array({k5, k3, k3b, k1});
  SortByKeyInsertion(g, a, 0, 4);
  EXPECT_EQ(Read(a, 4), (std::vector<u32>{k1, k3, k3b, k5}));
}

// Insertion-sorted runs of 6 merged pairwise give what a stable sort gives,
// null addresses first.
TEST_F(SortTest, RunsAndMergesMatchAStableSort) {
  std::mt19937 random(1327);
  for (int round = 0; round < 40; ++round) {
    const s32 n = 1 + static_cast<s32>(random() % 60);
    std::vector<u32> records;
    for (s32 i = 0; i < n; ++i) records.push_back(random() % 9 == 0 ? 0 : Record(static_cast<s32>(random() % 7) - 3));
    const u32 a = Array(records);
    constexpr s32 kRun = 6;
    for (s32 s = 0; s < n; s += kRun) SortByKeyInsertion(g, a, s, std::min(n, s + kRun));
    // With n = 13 the runs are 0-6, 6-12 and 12-13: width 6 joins the first two and leaves the
    // third alone, width 12 then merges lengths 12 and 1.
    for (s32 width = kRun; width < n; width *= 2) {
      for (s32 s = 0; s + width < n; s += 2 * width) {
        const s32 end = std::min(n, s + 2 * width);
        MergeByKeyInPlace(g, a, s, s + width, end, width, end - s - width);
      }
    }
    std::stable_sort(records.begin(), records.end(), [&](u32 p, u32 q) { return LessA(p, q); });
    ASSERT_EQ(Read(a, static_cast<size_t>(n)), records) << "round " << round;
  }
}

// The first largest of what is left goes to its back: equal keys end in an
// order of their own, and the answer is the last element's address as the
// range has shrunk to one (or as given, for a range of one or none).
TEST_F(SortTest, SelectionSortMovesTheFirstLargestToTheBack) {
  const u32 sort = AddressOf(guest::world::routine::SelectionSortRecordPointers);
  const u32 r12 = Record(0, 1, 2), r11 = Record(0, 1, 1), r09 = Record(0, 0, 9);
  const u32 a = Array({r12, r11, r09});
  // The second argument is the address of the last element, not one past it: a + 8 for three.
  EXPECT_EQ(env.Call<u32>(sort, a, a + 8), a);
  EXPECT_EQ(Read(a, 3), (std::vector<u32>{r09, r11, r12}));

  const u32 p = Record(0, 4, 4), q = Record(0, 4, 4), r = Record(0, 4, 4), low = Record(0, -1, 0);
  struct Case {
    std::vector<u32> in, out;
  };
  // Equal records show that the largest is swapped with the back: p q r becomes r q p, then r, the
  // first of the two left, swaps with q to give q r p.
  for (const Case& c : {Case{{p, q}, {q, p}}, Case{{p, q, r}, {q, r, p}}, Case{{p, low, q}, {low, q, p}}}) {
    const u32 b = Array(c.in);
    const u32 last = b + 4 * static_cast<u32>(c.in.size() - 1);
    EXPECT_EQ(env.Call<u32>(sort, b, last), b);
    EXPECT_EQ(Read(b, c.in.size()), c.out);
  }
  const u32 one = Array({q, p});
  EXPECT_EQ(env.Call<u32>(sort, one, one), one) << "a range of one element";
  EXPECT_EQ(env.Call<u32>(sort, one + 4, one), one) << "an empty range";
  EXPECT_EQ(Read(one, 2), (std::vector<u32>{q, p}));

  std::mt19937 random(7);
  std::vector<u32> records;
  for (int i = 0; i < 50; ++i) {
    records.push_back(Record(0, static_cast<s32>(random() % 5) - 2, static_cast<s32>(random() % 5) - 2));
  }
  const u32 b = Array(records);
  env.Call(AddressOf(guest::world::routine::SelectionSortRecordPointers), b, b + 4 * 49);
  // Ties end in another order than a stable sort gives, so the pairs' values are compared instead
  // of the addresses; 50 records over 25 possible pairs must contain ties.
  auto pair = [&](u32 r) { return std::pair{g.Read<s32>(r + 24), g.Read<s32>(r + 28)}; };
  std::stable_sort(records.begin(), records.end(), [&](u32 p, u32 q) { return pair(p) < pair(q); });
  std::vector<std::pair<s32, s32>> want, got;
  for (const u32 r : records) want.push_back(pair(r));
  for (const u32 r : Read(b, 50)) got.push_back(pair(r));
  EXPECT_EQ(got, want);
}

// ---------------------------------------------------------------------------
// Handle lists, state records, value records and the static matrix

using SharedRoutinesTest = guest::testing::GuestTest;

// The live objects go to the category volume of the index as its level
// modifiers (each object's gain its float at +88): the volume set is the
// first value times every live object's gain.
TEST_F(SharedRoutinesTest, LiveHandlesAreGatheredInOrderAndAtMostEight) {
  testing::WorldObjects objects(env);
  std::vector<u32> handles;
  for (u32 i = 0; i < 10; ++i) {
    const u32 handle = 0x00A00020 + i;
    const u32 object = objects.Object(handle);
    g.Write<float>(object + 88, static_cast<float>(i + 2));
    // The object's own handle no longer matches the one in the list, so this entry counts as dead
    // and its gain of 3 must not appear.
    if (i == 1) g.Write<u32>(object + 68, handle + 0x10000);  // a stale generation
    handles.push_back(handle);
  }
  const testing::CategoryVolumeFake volume(env, 4);
  const u32 list = objects.Array({handles[0], handles[1], handles[2]});
  CollectLiveHandles(g, 4, 3, list, 1.5f, 2.5f);
  EXPECT_EQ(volume.Volumes(), (std::vector<float>{1.5f * 2 * 4}));

  const u32 all = env.Alloc(40);
  for (u32 i = 0; i < 10; ++i) g.Write<u32>(all + 4 * i, handles[i]);
  CollectLiveHandles(g, 4, 10, all, 1.0f, 0.0f);
  float product = 1.0f;
  for (const float gain : {2, 4, 5, 6, 7, 8, 9, 10}) product = product * gain;
  // Volumes returns the whole history, so the first call's value is expected again. The ninth live
  // object, with gain 11, is left out of the product.
  EXPECT_EQ(volume.Volumes(), (std::vector<float>{1.5f * 2 * 4, product})) << "the first eight live objects of nine";
}

TEST_F(SharedRoutinesTest, ValueRecordsAndTheStaticMatrix) {
  bool fail = false;
  guest::testing::FakeFunction& alloc = env.AddFake("alloc").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r4.u32, 16u);
    EXPECT_EQ(c.r5.u32, 4u);
    // fail is captured by reference, so one fake serves both the call that succeeds and the one
    // that gets no memory.
    c.r3.u64 = fail ? 0 : env.Alloc(16);
  });
  const u32 table = env.Alloc(32);
  g.Write<u32>(table + 16, alloc.address());
  const u32 allocator = env.Alloc(8);
  g.Write<u32>(allocator, table);
  g.Write<u32>(guest::world::title::kValueRecordAllocator, allocator);
  const u32 value = env.Alloc(4);
  g.Write<u32>(value, 0x1234);
  // The value record is the u32 set's node, from the same allocator.
  const u32 record = env.Call<u32>(AddressOf(guest::world::routine::U32SetAllocNode), 0u, value);
  ASSERT_NE(record, 0u);
  EXPECT_EQ(g.Read<u32>(record), 0x1234u);
  fail = true;
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::world::routine::U32SetAllocNode), 0u, value), 0u);

  // Words 100 to 115 stand in for the real matrix, so the check shows that the copy reaches the
  // caller's 64 bytes.
  env.FakeAt(AddressOf(guest::world::routine::CopyLazyConstantMatrix)).Does([](PPCContext& c, u8* b) {
    for (u32 i = 0; i < 16; ++i) Guest(c, b).Write<u32>(c.r3.u32 + 4 * i, 100 + i);
  });
  const u32 matrix = env.Alloc(64);
  env.Call(AddressOf(guest::world::routine::SetConstantMatrix), matrix);
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(g.Read<u32>(matrix + 4 * i), 100 + i);
}

}  // namespace
}  // namespace corvale::guest::world
