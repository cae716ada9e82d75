// The render-buffer pool: the first free slot, the memory pool the choice
// byte names, an exhausted pool; a buffer made in a slot, refused or released
// again; and the view's depth buffer bound as the current render texture.
#include <gtest/gtest.h>

#include <vector>

#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::effects {
namespace {

constexpr u32 kAcquire = 0x82121420;
constexpr u32 kCreate = 0x82121578;
constexpr u32 kCreateAndBind = 0x82121630;
constexpr u32 kSlots = 0x824523D0;
constexpr u32 kSlotSize = 788;
constexpr u32 kPoolA = 0x82414188, kPoolB = 0x824169C0;
constexpr u32 kReadyA = 0x8244DEF4, kReadyB = 0x8244DEF8;

// Guest address of slot i. Slots are 788 bytes apart, so Slot(1) is 0x824523D0 + 0x314; the word
// at +784 is nonzero while a slot is in use.
u32 Slot(u32 i) { return kSlots + kSlotSize * i; }

using guest::testing::FakeFunction;

// Drives acquire, create and create-and-bind over the real slot table in guest memory, with the
// allocator, the size query, the build step and the release faked. Each fake records its
// arguments; the switches allocate, build_ok and alignment choose which step fails.
class RenderBufferPoolTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    // Both pools start out marked ready, so a test sees the setup call at 0x820E2650 after
    // clearing one of these words itself.
    g.Write<u32>(kReadyA, 1);
    g.Write<u32>(kReadyB, 1);
    pools = &env.FakeAt(0x820E2650);
    env.FakeAt(0x82108900).Does([this](PPCContext& c, u8*) {
      allocations.push_back({c.r3.u32, c.r4.u32, c.r5.u32});
      if (!allocate) {
        c.r3.u64 = 0;
        return;
      }
      // The allocator answers with a pointer to a block, not to the memory: the start address is
      // at +0 and the alignment at +4.
      const u32 block = env.Alloc(20);
      g.Write<u32>(block, start);
      g.Write<u32>(block + 4, alignment);
      c.r3.u64 = block;
    });
    env.FakeAt(0x820AFD70).Does([this](PPCContext& c, u8*) {
      sized.push_back({c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32});
      // A fixed size, so that the build step's second argument can be recognised whatever
      // dimensions were asked for.
      c.r3.u64 = 0x3000;
    });
    env.FakeAt(0x820E2B80).Does([this](PPCContext& c, u8*) {
      built.push_back({c.r3.u32, c.r4.u32, c.r5.u32});
      c.r3.u64 = build_ok ? 1 : 0;
    });
    env.FakeAt(0x820E2790).Does([this](PPCContext& c, u8*) {
      released.push_back(c.r3.u32);
      // Clearing the in-use word stands in for the real release; without it the slot would still
      // look taken after a failed creation.
      g.Write<u32>(c.r3.u32 + 784, 0);
    });
  }
  void Use(u32 i) { g.Write<u32>(Slot(i) + 784, 0x1); }

  FakeFunction* pools = nullptr;
  std::vector<std::vector<u32>> allocations, sized, built;
  std::vector<u32> released;
  bool allocate = true, build_ok = true;
  // The start is deliberately off its alignment: rounding 0x40801234 up to 0x1000 gives
  // 0x40802000, so an unaligned address would be noticed.
  u32 start = 0x40801234, alignment = 0x1000;
};

TEST_F(RenderBufferPoolTest, SlotsComeFromTheFirstFreeOneAndTheChosenPool) {
  // The second pool is the one not ready while the call below chooses the first one, so setup runs
  // even for a pool that was not chosen.
  g.Write<u32>(kReadyB, 0);
  Use(0);
  Use(2);
  const u32 slot = env.Call<u32>(kAcquire, 0x800u, 1u);
  EXPECT_EQ(pools->calls().size(), 1u) << "a pool not ready is set up first";
  EXPECT_EQ(slot, Slot(1));
  ASSERT_EQ(allocations.size(), 1u);
  EXPECT_EQ(allocations[0], (std::vector<u32>{kPoolA, 0x800, 0}));
  EXPECT_NE(g.Read<u32>(Slot(1) + 784), 0u);

  // The setup fake leaves the ready word alone, so the test sets it; otherwise the next acquire
  // would call setup again.
  g.Write<u32>(kReadyB, 1);
  // Slots 0 and 2 were marked by hand and slot 1 was taken by the first call, which leaves 3 as
  // the lowest free one.
  EXPECT_EQ(env.Call<u32>(kAcquire, 0x800u, 0u), Slot(3));
  EXPECT_EQ(allocations.back()[0], kPoolB) << "choice 0: the second pool";
  EXPECT_EQ(pools->calls().size(), 1u);

  g.Write<u32>(Slot(0) + 784, 0);
  EXPECT_EQ(env.Call<u32>(kAcquire, 0x800u, 0u), Slot(0)) << "a slot handed back is taken first";

  allocations.clear();
  // The size is treated as signed: -16 arrives as 0xFFFFFFF0 yet allocates nothing. Slot 4 is
  // returned both times because its in-use word stays 0.
  for (const s32 size : {0, -16}) {
    EXPECT_EQ(env.Call<u32>(kAcquire, static_cast<u32>(size), 0u), Slot(4));
    EXPECT_EQ(g.Read<u32>(Slot(4) + 784), 0u) << "nothing allocated for size " << size;
  }
  EXPECT_TRUE(allocations.empty());

  // 512 slots make up the whole table; with all of them marked, acquire returns 0 before it asks
  // for memory.
  for (u32 i = 0; i < 512; ++i) Use(i);
  EXPECT_EQ(env.Call<u32>(kAcquire, 0x800u, 0u), 0u) << "every slot in use";
  EXPECT_TRUE(allocations.empty());
}

TEST_F(RenderBufferPoolTest, ABufferIsRecordedAndBuiltOverItsAlignedMemory) {
  // Apart from the width and height the arguments are small distinct numbers, so a swap between
  // record fields shows up below.
  const u32 slot = env.Call<u32>(kCreate, 2u, 640u, 360u, 3u, 4u, 5u);
  ASSERT_EQ(slot, Slot(0));
  EXPECT_EQ(sized, (std::vector<std::vector<u32>>{{2, 640, 360, 3, 4, 5}}));
  EXPECT_EQ(allocations[0][0], kPoolA) << "flag bit 0 picks the pool";
  // The record does not follow argument order: the second, third, fifth and sixth arguments come
  // first, at +748 to +760, then the first at +764 and the fourth at +768.
  EXPECT_EQ(g.Read<u32>(slot + 748), 640u);
  EXPECT_EQ(g.Read<u32>(slot + 752), 360u);
  EXPECT_EQ(g.Read<u32>(slot + 756), 4u);
  EXPECT_EQ(g.Read<u32>(slot + 760), 5u);
  EXPECT_EQ(g.Read<u32>(slot + 764), 2u);
  EXPECT_EQ(g.Read<u32>(slot + 768), 3u);
  EXPECT_EQ(g.Read<u8>(slot + 744), 1);
  EXPECT_EQ(g.Read<u8>(slot + 772), 1);
  // The build receives the slot, the size from the query and the start rounded up to the
  // alignment, not the raw 0x40801234.
  EXPECT_EQ(built, (std::vector<std::vector<u32>>{{slot, 0x3000, 0x40802000}}));
  EXPECT_TRUE(released.empty());

  struct Case {
    const char* name;
    bool allocate, build_ok;
    u32 alignment;
    bool builds, releases;
  };
  // A release is expected once memory has been obtained, whether the build fails or the alignment
  // is 0. With no memory there is nothing to hand back, and the slot was never marked.
  const Case cases[] = {
      {"a failed build hands the slot back", true, false, 0x1000, true, true},
      {"memory without an alignment is refused", true, true, 0, false, true},
      {"no memory", false, true, 0x1000, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    built.clear();
    released.clear();
    allocate = c.allocate;
    build_ok = c.build_ok;
    alignment = c.alignment;
    // Slot 0 still holds the buffer created above, so each of these attempts works on slot 1, and
    // a leaked slot would move the next case to slot 2.
    EXPECT_EQ(env.Call<u32>(kCreate, 0u, 64u, 64u, 0u, 1u, 1u), 0u);
    EXPECT_EQ(built.size(), c.builds ? 1u : 0u);
    EXPECT_EQ(released, c.releases ? std::vector<u32>{Slot(1)} : std::vector<u32>{});
    EXPECT_EQ(g.Read<u32>(Slot(1) + 784), 0u) << "the slot is free again";
  }
}

TEST_F(RenderBufferPoolTest, TheViewDepthBufferIsBoundOnlyWhenMade) {
  FakeFunction& bind = env.FakeAt(0x820E27F8);
  std::vector<std::vector<u32>> made;
  // Captured by reference in the fake below, so changing it later changes what the next creation
  // returns.
  u32 answer = Slot(7);
  env.FakeAt(0x821214D0).Does([&](PPCContext& c, u8*) {
    made.push_back({c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32 & 0xFF, c.r7.u32, c.r8.u32});
    c.r3.u64 = answer;
  });
  // The faked creation builds nothing, so the record fields that the bind reads are filled in by
  // hand.
  g.Write<u32>(Slot(7) + 748, 320);
  g.Write<u32>(Slot(7) + 752, 200);
  g.Write<u32>(Slot(7) + 756, 1);
  g.Write<u32>(Slot(7) + 760, 1);
  g.Write<u32>(0x824127A4, 0xD0D0);
  const u32 description = env.Alloc(16);
  g.Write<u32>(description + 8, 320);
  g.Write<u32>(description + 12, 200);
  env.Call(kCreateAndBind, description);
  EXPECT_EQ(made, (std::vector<std::vector<u32>>{{0, 320, 200, 0, 1, 1}}));
  // The word at 0x8244DEF0 holds the buffer just made. It is overwritten with 0 when creation
  // fails, so it does not keep pointing at the earlier one.
  EXPECT_EQ(g.Read<u32>(0x8244DEF0), Slot(7));
  ASSERT_EQ(bind.calls().size(), 1u);
  const auto& r = bind.calls()[0].r;
  EXPECT_EQ((std::vector<u64>{r[0], r[1], r[2], r[3], r[4], r[5]}),
            (std::vector<u64>{Slot(7), 320, 200, 1, 0x82412788 + 4, 0xD0D0}));

  answer = 0;
  env.Call(kCreateAndBind, description);
  EXPECT_EQ(g.Read<u32>(0x8244DEF0), 0u);
  EXPECT_EQ(bind.calls().size(), 1u) << "nothing bound without a buffer";
}

}  // namespace
}  // namespace corvale::guest::effects
