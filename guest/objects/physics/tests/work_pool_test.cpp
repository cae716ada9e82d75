/*
 * Calls the pool's guest routines and checks what they leave in guest memory at raw offsets, so a
 * layout change has to be matched here. A pair record comes from one of two ends, attaching points
 * it at up to two body records, and each object keeps its record's address at 260. Loading and
 * storing copy vectors between object and record, and the reset ends those bindings. Tests set the
 * counts directly to reach a full array without thousands of calls.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "guest/kit/testing/guest_test.h"
#include "guest/objects/physics/physics.h"
#include "guest/objects/routines.h"

namespace corvale::guest::objects::physics {
namespace {

// Pair records of 224 bytes start at 16, and 16 + 5000 * 224 = 1120016, where the body count sits.
// Bodies take 2000 * 96 bytes and end at 1312032. The links begin 16 bytes later, with their count
// in the word just before them.
constexpr u32 kPairsEnd = 1120016, kBodies = 1120032, kLinks = 1312048;

class WorkPoolTest : public guest::testing::GuestTest {
 protected:
  u32 pool = env.Alloc(sizeof(TwoEndedRecordPool));
  // 272 bytes cover the fields used here: vectors at 128 to 207, flags at 248, the record address
  // at 260. Tests rely on fresh objects reading as zero.
  u32 Object() { return env.Alloc(272); }
  void SetCounts(u32 front, u32 back) {
    g.Write<u32>(pool + 0, front);
    g.Write<u32>(pool + 4, back);
  }
  u32 Alloc(bool back) { return env.Call<u32>(AddressOf(guest::objects::routine::TwoEndedRecordPoolAlloc), pool, back); }
  // Passing 0 for b means the pair has no second object.
  bool Attach(u32 pair, u32 a, u32 b) { return env.Call<u32>(AddressOf(guest::objects::routine::TwoEndedRecordPoolAttachBodies), pool, pair, a, b) != 0; }
  u32 BodyCount() { return g.Read<u32>(pool + kPairsEnd); }
};

TEST_F(WorkPoolTest, PairRecordsComeFromBothEndsUntilTheyMeet) {
  struct Case {
    u32 front, back;
    bool from_back;
    u32 expected;  // offset in the pool, 0 for none
    u32 front_after, back_after;
  };
  // The two counts share 5000 records. With 2 and 3 taken, the front gives index 2 and the back
  // gives the fourth record from the end. At 4999/0 the back still gets the last free one; 3000 +
  // 2000 leaves nothing for either side, and the counts stay put.
  const Case cases[] = {
      {0, 0, false, 16, 1, 0},
      {0, 0, true, kPairsEnd - 224, 0, 1},
      {2, 3, false, 16 + 2 * 224, 3, 3},
      {2, 3, true, kPairsEnd - 4 * 224, 2, 4},
      {4999, 0, true, kPairsEnd - 224, 4999, 1},
      {3000, 2000, false, 0, 3000, 2000},
      {3000, 2000, true, 0, 3000, 2000},
      {0, 5000, false, 0, 0, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.front << "/" << c.back << (c.from_back ? " back" : " front"));
    SetCounts(c.front, c.back);
    g.Write<u32>(pool + 16 + 7, 0xA5A5A5A5);  // records are not cleared
    const u32 got = Alloc(c.from_back);
    EXPECT_EQ(got, c.expected == 0 ? 0 : pool + c.expected);
    EXPECT_EQ(g.Read<u32>(pool + 0), c.front_after);
    EXPECT_EQ(g.Read<u32>(pool + 4), c.back_after);
    EXPECT_EQ(g.Read<u32>(pool + 16 + 7), 0xA5A5A5A5u);
  }
}

TEST_F(WorkPoolTest, AttachBodiesBindsEachObjectOnce) {
  const u32 pair = Alloc(false), a = Object(), b = Object();
  // Junk beforehand shows that the zero checked below is really stored.
  g.Write<u32>(pair + 196, 0xDEAD);
  ASSERT_TRUE(Attach(pair, a, 0));
  const u32 ra = pool + kBodies;
  EXPECT_EQ(g.Read<u32>(pair + 192), ra);
  EXPECT_EQ(g.Read<u32>(pair + 196), 0u);  // no second object
  EXPECT_EQ(g.Read<u32>(ra + 80), a);
  EXPECT_EQ(g.Read<u32>(a + 260), ra);
  EXPECT_EQ(BodyCount(), 1u);

  // The first object gets its record again; the second takes the next one.
  const u32 pair2 = Alloc(true);
  g.Write<u8>(ra + 92, 1);
  ASSERT_TRUE(Attach(pair2, a, b));
  EXPECT_EQ(g.Read<u32>(pair2 + 192), ra);
  EXPECT_EQ(g.Read<u32>(pair2 + 196), ra + 96);
  EXPECT_EQ(g.Read<u8>(ra + 92), 1u);  // a held record is left as it is
  EXPECT_EQ(g.Read<u32>(b + 260), ra + 96);
  EXPECT_EQ(BodyCount(), 2u);
}

TEST_F(WorkPoolTest, AFullBodyArrayAnswersFalseAfterStoringZero) {
  // One record is left: a takes index 1999 and the count becomes 2000, so b is refused. The
  // failure is partial, as a stays bound and the pair keeps its record.
  g.Write<u32>(pool + kPairsEnd, 1999);
  const u32 pair = Alloc(false), a = Object(), b = Object(), c = Object();
  // The 2000th body fits; the 2001st does not.
  g.Write<u32>(pair + 196, 0xDEAD);
  EXPECT_FALSE(Attach(pair, a, b));
  EXPECT_EQ(g.Read<u32>(pair + 192), pool + kBodies + 1999 * 96);
  EXPECT_EQ(g.Read<u32>(pair + 196), 0u);
  EXPECT_EQ(g.Read<u32>(b + 260), 0u);
  EXPECT_EQ(BodyCount(), 2000u);

  g.Write<u32>(pair + 192, 0xDEAD);
  EXPECT_FALSE(Attach(pair, c, 0));
  EXPECT_EQ(g.Read<u32>(pair + 192), 0u);
  // An object that holds a record still succeeds.
  EXPECT_TRUE(Attach(pair, a, 0));
  EXPECT_EQ(BodyCount(), 2000u);
}

TEST_F(WorkPoolTest, LinksAreMadeUntilTheArrayIsFull) {
  // Stale data in the link about to be handed out: unlike a pair record, a link has its first
  // three words cleared.
  g.Write<u32>(pool + kLinks + 16 * 5 + 8, 0x12345678);
  g.Write<u32>(pool + kLinks - 4, 5);
  const u32 link = env.Call<u32>(AddressOf(guest::objects::routine::TwoEndedRecordPoolAllocLink), pool);
  ASSERT_EQ(link, pool + kLinks + 16 * 5);
  EXPECT_EQ(g.Read<u32>(link + 0), 0u);
  EXPECT_EQ(g.Read<u32>(link + 4), 0u);
  EXPECT_EQ(g.Read<u32>(link + 8), 0u);
  EXPECT_EQ(g.Read<u8>(link + 12), 1u);
  EXPECT_EQ(g.Read<u32>(pool + kLinks - 4), 6u);

  g.Write<u32>(pool + kLinks - 4, 999);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::TwoEndedRecordPoolAllocLink), pool), pool + kLinks + 16 * 999);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::TwoEndedRecordPoolAllocLink), pool), 0u);  // the 1001st
  EXPECT_EQ(g.Read<u32>(pool + kLinks - 4), 1000u);
}

TEST_F(WorkPoolTest, LoadAndStoreMoveTheFiveVectors) {
  const u32 object = Object(), record = pool + kBodies;
  // Twenty words are five 16-byte vectors, going from object + 128 to the start of the record.
  // Distinct values expose a swapped or skipped word.
  for (u32 i = 0; i < 20; ++i) g.Write<u32>(object + 128 + 4 * i, 0x100 + i);
  g.Write<u32>(object + 248, 0x8002);
  g.Write<u32>(record + 80, object);
  env.Call(AddressOf(guest::objects::routine::TwoEndedRecordPoolLoadBody), record);
  for (u32 i = 0; i < 20; ++i) EXPECT_EQ(g.Read<u32>(record + 4 * i), 0x100 + i);
  EXPECT_EQ(g.Read<u32>(record + 88), 0x8002u);
  EXPECT_EQ(g.Read<u8>(record + 92), 1u);
  EXPECT_EQ(g.Read<u32>(object + 260), record);

  // New values tell a real copy back from the object's old contents.
  for (u32 i = 0; i < 20; ++i) g.Write<u32>(record + 4 * i, 0x200 + i);
  env.Call(AddressOf(guest::objects::routine::TwoEndedRecordPoolStoreBody), record);
  for (u32 i = 0; i < 20; ++i) EXPECT_EQ(g.Read<u32>(object + 128 + 4 * i), 0x200 + i);
  EXPECT_EQ(g.Read<u32>(object + 208), 0u);  // nothing past the vectors
  EXPECT_EQ(g.Read<u32>(object + 260), 0u);
  EXPECT_EQ(g.Read<u8>(record + 92), 0u);
}

TEST_F(WorkPoolTest, ResetWritesBackDynamicBodiesAndEmptiesTheArrays) {
  // The second round reuses the same pool, so attaching also has to work after a reset.
  for (const bool links : {false, true}) {
    SCOPED_TRACE(links ? "links in use" : "no links");
    const u32 dynamic = Object(), fixed = Object(), pair = Alloc(false);
    // Bit 0x2 in the flags makes the reset write the vectors back; 0x8000 alone does not, though
    // that object is still unbound.
    g.Write<u32>(dynamic + 248, 0x2);
    g.Write<u32>(fixed + 248, 0x8000);
    ASSERT_TRUE(Attach(pair, dynamic, fixed));
    // Read before the reset, which zeroes both addresses.
    const u32 rd = g.Read<u32>(dynamic + 260), rf = g.Read<u32>(fixed + 260);
    for (u32 i = 0; i < 20; ++i) {
      g.Write<u32>(rd + 4 * i, 0x300 + i);
      g.Write<u32>(rf + 4 * i, 0x400 + i);
    }
    // This byte decides whether the reset touches the link count: with 0 the count of 7 survives.
    g.Write<u8>(pool + kLinks - 8, links ? 1 : 0);
    g.Write<u32>(pool + kLinks - 4, 7);
    const u32 front = g.Read<u32>(pool + 0);
    env.Call(AddressOf(guest::objects::routine::TwoEndedRecordPoolReset), pool);

    for (u32 i = 0; i < 20; ++i) {
      EXPECT_EQ(g.Read<u32>(dynamic + 128 + 4 * i), 0x300 + i);
      EXPECT_EQ(g.Read<u32>(fixed + 128 + 4 * i), 0u);
    }
    EXPECT_EQ(g.Read<u32>(dynamic + 260), 0u);
    EXPECT_EQ(g.Read<u32>(fixed + 260), 0u);
    EXPECT_EQ(BodyCount(), 0u);
    for (u32 i = 0; i < 2 * 24; ++i) EXPECT_EQ(g.Read<u32>(pool + kBodies + 4 * i), 0u);
    EXPECT_EQ(g.Read<u32>(pool + kLinks - 4), links ? 0u : 7u);
    EXPECT_EQ(g.Read<u32>(pool + 0), front);  // the pair counts stay
  }
}

// Stale words past the bound records are cleared as well as the bound
// records themselves, whatever the count.
TEST_F(WorkPoolTest, ResetClearsTheWholeBodyArray) {
  constexpr u32 kRecord = 96, kCapacity = 2000;
  for (const u32 bound : {0u, 1u, 3u, kCapacity}) {
    SCOPED_TRACE(::testing::Message() << bound << " bound");
    for (u32 i = 0; i < bound; ++i) {
      const u32 object = Object();
      g.Write<u32>(object + 248, i % 2 == 0 ? 0x2 : 0);
      // Binds the record by hand, without attaching; the reset finds the object through this word.
      g.Write<u32>(pool + kBodies + kRecord * i + 80, object);
    }
    g.Write<u32>(pool + kPairsEnd, bound);
    // The first and last bytes of record 0, one byte in record 3 (just past a count of 3), and two
    // in the last record, ending at byte 191999. None overlaps an object address at + 80, which
    // the write-back still needs.
    const u32 stale[] = {0, 95, kRecord * 3 + 40, kRecord * (kCapacity - 1) + 92, kRecord * kCapacity - 1};
    for (const u32 at : stale) g.Write<u8>(pool + kBodies + at, 0x5A);
    // A guard word right behind the array, 8 bytes below the link flag, catches a clear that runs
    // too far.
    g.Write<u32>(pool + kBodies + kRecord * kCapacity, 0xA5A5A5A5);
    env.Call(AddressOf(guest::objects::routine::TwoEndedRecordPoolReset), pool);
    for (const u32 at : stale) EXPECT_EQ(g.Read<u8>(pool + kBodies + at), 0u) << at;
    EXPECT_EQ(g.Read<u32>(pool + kBodies + kRecord * kCapacity), 0xA5A5A5A5u);  // past the array
    EXPECT_EQ(BodyCount(), 0u);
  }
}

}  // namespace
}  // namespace corvale::guest::objects::physics
