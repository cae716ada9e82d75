// Render-surface slots: a matching surface is kept, a new one made with the
// frame's count, stale and then the oldest surfaces evicted while creation
// fails, and an empty ring ends the attempt; the track parameters sample at
// the render context's time wrapped to the track; the view capture copies
// its rectangle; a renderer object releases its two owned members.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/console/graphics_library.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"

namespace corvale::guest::effects {
namespace {

namespace gfx = console::gfx;

constexpr u32 kAcquire = 0x82132660;
constexpr u32 kFloatBinding = 0x82131BB8;
constexpr u32 kColourParam = 0x82131C60;
constexpr u32 kCapture = 0x821332B8;
constexpr u32 kReleasePair = 0x82133390;
constexpr u32 kRingHead = 0x8244DEAC;
constexpr u32 kTotal = 0x8244DEB0;
constexpr u32 kMadeThisFrame = 0x8244DEB4;
constexpr u32 kCountFrame = 0x82412718;
constexpr u32 kFrame = 0x82411678;

// Exercises kAcquire on 16-byte slots: the surface record at +0, the frame it was made in at +4,
// and the previous and next ring links at +8 and +12. The globals hold the ring's head, the total
// bytes and the per-frame creation count. Creation is faked, with a settable number of failures.
class RenderSurfaceSlotsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.FakeAt(0x82121578).Does([this](PPCContext& c, u8*) {
      // Counted before the failure check, so refused attempts are included; made holds the
      // successful ones alone.
      ++attempts;
      if (failures > 0) {
        --failures;
        c.r3.u64 = 0;
        return;
      }
      const u32 record = env.Alloc(800);
      // Laid out in the order of the record from +748 on: width, height, then the fifth, sixth,
      // first and fourth arguments. Later calls are matched against these words, so a wrong order
      // would make every surface look different.
      const u32 words[] = {c.r4.u32, c.r5.u32, c.r7.u32, c.r8.u32, c.r3.u32, c.r6.u32};
      for (u32 i = 0; i < 6; ++i) g.Write<u32>(record + 748 + 4 * i, words[i]);
      made.push_back(record);
      c.r3.u64 = record;
    });
    // A size of one byte per pixel keeps the totals easy to work out: 64 by 32 adds 2048.
    env.FakeAt(0x820AFD70).Does([](PPCContext& c, u8*) { c.r3.u64 = c.r4.u32 * c.r5.u32; });
    env.FakeAt(AddressOf(guest::platform::routine::UnbindTextureSlots)).Does([this](PPCContext& c, u8*) { freed.push_back(c.r3.u32); });
    g.Write<u32>(kFrame, 10);
  }
  u32 Acquire(u32 slot, u32 kind, u32 width, u32 height, u32 flags) {
    return env.Call<u32>(kAcquire, slot, kind, width, height, flags, 4u, 5u);
  }
  // Walks the next links from the head and checks that each neighbour points back. A lone slot is
  // its own next and previous; the cap of 16 stops the walk if a broken link never returns to the
  // head.
  std::vector<u32> Ring() {
    std::vector<u32> slots;
    const u32 head = g.Read<u32>(kRingHead);
    for (u32 s = head; s != 0 && slots.size() < 16;) {
      slots.push_back(s);
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(s + 12) + 8), s) << "links agree";
      s = g.Read<u32>(s + 12);
      if (s == head) break;
    }
    return slots;
  }

  int failures = 0;
  int attempts = 0;
  std::vector<u32> made, freed;
};

TEST_F(RenderSurfaceSlotsTest, AMatchingSurfaceIsKeptAndCreationsAreCountedPerFrame) {
  const u32 slot = env.Alloc(16);
  EXPECT_EQ(Acquire(slot, 1, 64, 32, 1), 1u);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(g.Read<u32>(slot), made[0]);
  EXPECT_EQ(g.Read<u32>(slot + 4), 10u);
  EXPECT_EQ(Ring(), std::vector<u32>{slot});
  EXPECT_EQ(g.Read<u32>(kTotal), 64u * 32u);
  EXPECT_EQ(g.Read<u32>(kMadeThisFrame), 1u);
  EXPECT_EQ(g.Read<u32>(kCountFrame), 10u);

  // Moving to frame 11 shows that a match is not a creation: neither the slot's frame nor the
  // per-frame counter and its frame number change.
  g.Write<u32>(kFrame, 11);
  EXPECT_EQ(Acquire(slot, 1, 64, 32, 1), 1u);
  // The stored surface was made with flags 1; 3 differs from it in bit 1 alone, so it still
  // matches.
  EXPECT_EQ(Acquire(slot, 1, 64, 32, 3), 1u) << "flag bit 1 is not compared";
  EXPECT_EQ(made.size(), 1u);
  EXPECT_EQ(g.Read<u32>(slot + 4), 10u) << "the frame number is not refreshed";
  EXPECT_EQ(g.Read<u32>(kMadeThisFrame), 1u);
  EXPECT_EQ(g.Read<u32>(kCountFrame), 10u);

  // Bit 0 now differs, so the old record is released and a second one takes its place in the same
  // slot, stamped with frame 11.
  EXPECT_EQ(Acquire(slot, 1, 64, 32, 0), 1u) << "flag bit 0 is";
  EXPECT_EQ(freed, std::vector<u32>{made[0]});
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(g.Read<u32>(slot), made[1]);
  EXPECT_EQ(g.Read<u32>(slot + 4), 11u);
  EXPECT_EQ(Ring(), std::vector<u32>{slot});
  // Total after the replacement: 2048 - 2048 + 2048. Without the subtraction it would read 4096.
  EXPECT_EQ(g.Read<u32>(kTotal), 64u * 32u) << "the old surface's bytes left the total";
  // The counter was last used in frame 10, so this creation starts it again at 1 and the next one
  // in frame 11 brings it to 2.
  EXPECT_EQ(g.Read<u32>(kMadeThisFrame), 1u) << "the first creation of a frame";
  EXPECT_EQ(g.Read<u32>(kCountFrame), 11u);
  const u32 other = env.Alloc(16);
  EXPECT_EQ(Acquire(other, 0, 8, 8, 0), 1u);
  EXPECT_EQ(g.Read<u32>(kMadeThisFrame), 2u);
  EXPECT_EQ(Ring(), (std::vector<u32>{slot, other})) << "the newest at the end";
}

TEST_F(RenderSurfaceSlotsTest, FailedCreationsEvictStaleSurfacesThenTheOldest) {
  u32 s[4];
  // The two slots sharing frame 3 test the tie, and the one from frame 10 counts as current once
  // the frame is set back to 10.
  const u32 frames[] = {5, 3, 3, 10};
  for (u32 i = 0; i < 4; ++i) {
    s[i] = env.Alloc(16);
    g.Write<u32>(kFrame, frames[i]);
    ASSERT_EQ(Acquire(s[i], 0, 16, 16, 0), 1u);
  }
  // A copy, because made grows with each later success and its entries are compared by position
  // below.
  const std::vector<u32> records(made.begin(), made.end());
  g.Write<u32>(kFrame, 10);
  const u32 n1 = env.Alloc(16);
  // The first failure evicts s[1] and the second s[2]; the third attempt succeeds, so s[0] from
  // frame 5 survives.
  failures = 2;
  EXPECT_EQ(Acquire(n1, 0, 16, 16, 0), 1u);
  EXPECT_EQ(freed, (std::vector<u32>{records[1], records[2]})) << "the smallest frame first, the first one on a tie";
  EXPECT_EQ(Ring(), (std::vector<u32>{s[0], s[3], n1}));
  EXPECT_EQ(g.Read<u32>(s[1]), 0u);

  freed.clear();
  const u32 n2 = env.Alloc(16);
  // Failure one takes s[0], the last slot from an earlier frame. The rest are from frame 10, so
  // the next two failures take the ring's head: s[3], then n1, whose record is made[4].
  failures = 3;
  EXPECT_EQ(Acquire(n2, 0, 16, 16, 0), 1u);
  EXPECT_EQ(freed, (std::vector<u32>{records[0], records[3], made[4]})) << "then the ring's head, oldest first";
  EXPECT_EQ(Ring(), std::vector<u32>{n2});
  EXPECT_EQ(g.Read<u32>(kTotal), 16u * 16u) << "one surface left";
}

TEST_F(RenderSurfaceSlotsTest, CreationFailingWithNothingLeftToReleaseEnds) {
  const u32 held = env.Alloc(16);
  ASSERT_EQ(Acquire(held, 0, 16, 16, 0), 1u);
  const u32 slot = env.Alloc(16);
  // More failures than there are surfaces to evict, so the loop has to end because the ring is
  // empty and not because a creation succeeds.
  failures = 1000;
  attempts = 0;
  EXPECT_EQ(Acquire(slot, 0, 32, 32, 0), 0u);
  EXPECT_EQ(attempts, 2) << "once, and once after the only other surface went";
  // The slot being filled is not in the ring yet, so it cannot be chosen for eviction; held is the
  // single candidate.
  EXPECT_EQ(g.Read<u32>(slot), 0u);
  EXPECT_EQ(g.Read<u32>(slot + 12), 0u) << "not linked";
  EXPECT_EQ(g.Read<u32>(kRingHead), 0u);
  EXPECT_EQ(g.Read<u32>(kTotal), 0u);
  attempts = 0;
  EXPECT_EQ(Acquire(slot, 0, 32, 32, 0), 0u);
  EXPECT_EQ(attempts, 1) << "an empty ring: one attempt";
}

// Feeds the two track parameter routines a handle, a time and faked track functions, and records
// what they sample and bind. The last two tests reuse only its context and environment for the
// view capture and the pair release.
class TrackParamsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    // A scale of 0.5 keeps the converted colour bytes exact in floating point: 0x20 becomes 16.
    env.PutTitle<float>(guest::core::title::kByteToUnit, 0.5f);
    object = env.Alloc(128);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * 7, object);
    // The low half of a handle, 7, indexes the handle table, and the object's own copy at +68 has
    // to equal the whole handle. An object reusing the entry under a new upper half therefore
    // makes older handles stale.
    g.Write<u32>(object + 68, 0x00020007);
    binding = env.Alloc(16);
    g.Write<u32>(binding + 8, 0x00020007);
    context = env.Alloc(19264);
    env.FakeAt(0x820B3F30).Does([this](PPCContext& c, u8*) {
      // The track is embedded in the object at +88; its length is returned in f1.
      EXPECT_EQ(c.r3.u32, object + 88);
      c.f[1] = length;
    });
    env.FakeAt(0x821216F8).Does([this](PPCContext& c, u8*) {
      sampled.push_back(static_cast<float>(c.f[1]));
      c.f[1] = 0.75;
    });
    env.FakeAt(0x82121800).Does([this](PPCContext& c, u8*) {
      sampled.push_back(static_cast<float>(c.f[1]));
      EXPECT_EQ(c.r4.u32, object + 88);
      g.Write<u32>(c.r3.u32, 0x10203040);
    });
    env.FakeAt(0x820AD658).Does([this](PPCContext& c, u8*) {
      bound.push_back({c.r3.u32, c.r4.u32 & 0xFF, c.r5.u32, c.r6.u32});
      std::vector<float> v;
      // The bound value is passed by pointer, so its four floats are copied while the call is
      // running.
      for (u32 i = 0; i < 4; ++i) v.push_back(g.Read<float>(c.r7.u32 + 4 * i));
      vectors.push_back(v);
    });
  }
  // The last three values are passed through to the bind call unchanged, after the context.
  void Apply(u32 at) { env.Call(at, binding, context, 0u, 3u, 0x40500000u, 2u); }

  u32 object = 0, binding = 0, context = 0;
  double length = 4.0;
  std::vector<float> sampled;
  std::vector<std::vector<u32>> bound;
  std::vector<std::vector<float>> vectors;
};

TEST_F(TrackParamsTest, TheTimeWrapsToTheTrackAndTheValueIsBound) {
  // The sampling time comes from the context at +19248: 9 less two lengths of 4 leaves 1.
  g.Write<float>(context + 19248, 9.0f);
  Apply(kFloatBinding);
  EXPECT_EQ(sampled, std::vector<float>{1.0f}) << "9 wrapped to a length of 4";
  EXPECT_EQ(bound, (std::vector<std::vector<u32>>{{context, 3, 0x40500000, 2}}));
  EXPECT_EQ(vectors, (std::vector<std::vector<float>>{{0.75f, 0.0f, 0.0f, 0.0f}}));

  sampled.clear();
  vectors.clear();
  g.Write<float>(context + 19248, 4.0f);
  Apply(kColourParam);
  EXPECT_EQ(sampled, std::vector<float>{0.0f}) << "the last key time wraps to 0";
  // The sampled word 0x10203040 is rotated by one byte: 0x20, 0x30, 0x40, 0x10, each times 0.5,
  // give 16, 24, 32 and 8.
  EXPECT_EQ(vectors, (std::vector<std::vector<float>>{{16.0f, 24.0f, 32.0f, 8.0f}})) << "bytes 1, 2, 3 then 0";

  bound.clear();
  sampled.clear();
  // 0x00030007 finds the same table entry as the good handle but differs in its upper half. Both
  // routines have to stop before sampling.
  for (const u32 handle : {0u, 0x00030007u}) {
    g.Write<u32>(binding + 8, handle);
    Apply(kFloatBinding);
    Apply(kColourParam);
  }
  EXPECT_TRUE(bound.empty()) << "a zero or stale handle binds nothing";
  EXPECT_TRUE(sampled.empty());
}

TEST_F(TrackParamsTest, TheViewCaptureCopiesItsRectangleIntoANewBuffer) {
  constexpr u32 kDevice = 0x40100000;
  gfx::InitializeDeviceRecord(g, kDevice);
  g.Write<u32>(guest::core::title::kGraphicsDevice, kDevice);
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  const u32 settings = env.Alloc(64);
  // This byte selects the fifth creation argument: 4 when it is set, 1 when it is clear, as the
  // second half of the test shows.
  g.Write<u8>(settings + 48, 1);
  g.Write<u32>(guest::core::title::kCameraSettings, settings);
  const s32 rect[] = {10, 20, 300, 200};
  // Stored as left, top, width and height, while the copy takes two corners: 10 + 300 = 310 and 20
  // + 200 = 220.
  for (u32 i = 0; i < 4; ++i) g.Write<s32>(context + 18184 + 4 * i, rect[i]);
  std::vector<std::vector<u32>> made;
  u32 answer = 0x40600000;
  env.FakeAt(0x82121578).Does([&](PPCContext& c, u8*) {
    made.push_back({c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32});
    c.r3.u64 = answer;
  });
  const u32 owner = env.Alloc(128);
  gfx::ClearCallLog();
  env.Call(kCapture, owner, context);
  EXPECT_EQ(made, (std::vector<std::vector<u32>>{{0, 300, 200, 0, 4, 0}}));
  EXPECT_EQ(g.Read<u32>(owner + 108), answer);
  const auto log = gfx::CallLog();
  ASSERT_EQ(log.size(), 1u);
  ASSERT_EQ(log[0].name, "GfxResolve");
  // The rectangle's address is chosen by the routine, so it is taken from the log and then
  // followed to check the corners.
  const u32 copied = log[0].args[2];
  EXPECT_EQ(log[0].args, (std::vector<u32>{kDevice, 16, copied, answer + 52, 0, 0, 0, 0, std::bit_cast<u32>(1.0f)}));
  const s32 corners[] = {10, 20, 310, 220};
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<s32>(copied + 4 * i), corners[i]);

  g.Write<u8>(settings + 48, 0);
  // With creation answering 0, owner + 108 is overwritten with 0 and no resolve is issued, so the
  // earlier buffer's address does not remain there.
  answer = 0;
  gfx::ClearCallLog();
  env.Call(kCapture, owner, context);
  EXPECT_EQ(made.back(), (std::vector<u32>{0, 300, 200, 0, 1, 0}));
  EXPECT_EQ(g.Read<u32>(owner + 108), 0u);
  EXPECT_TRUE(gfx::CallLog().empty()) << "nothing copied without a buffer";
}

TEST_F(TrackParamsTest, TheTwoOwnedMembersAreReleased) {
  // One journal for all three fakes, so the order across them is checked as well as the arguments.
  std::vector<std::string> journal;
  env.FakeAt(0x821216A8).Does([&](PPCContext& c, u8*) { journal.push_back("contents " + std::to_string(c.r3.u32)); });
  env.FakeAt(0x82097000).Does([&](PPCContext& c, u8*) { journal.push_back("free " + std::to_string(c.r3.u32)); });
  const u32 deleter = env.AddFake().Does([&](PPCContext& c, u8*) {
    journal.push_back("delete " + std::to_string(c.r3.u32) + " " + std::to_string(c.r4.u32));
  }).address();
  const u32 table = env.Alloc(64);
  // Offset 36 is virtual slot 9. It is called with the member and 1.
  g.Write<u32>(table + 36, deleter);
  const u32 member = env.Alloc(16);
  g.Write<u32>(member, table);
  const u32 owner = env.Alloc(432);
  env.Call(kReleasePair, owner);
  EXPECT_TRUE(journal.empty()) << "both words 0: nothing";
  // The two members are released differently: the word at +416 has its contents released and is
  // then freed, while the object at +420 goes through its own virtual table. Both words are
  // cleared afterwards.
  g.Write<u32>(owner + 416, 0x4000);
  g.Write<u32>(owner + 420, member);
  env.Call(kReleasePair, owner);
  EXPECT_EQ(journal, (std::vector<std::string>{"contents 16384", "free 16384", "delete " + std::to_string(member) + " 1"}));
  EXPECT_EQ(g.Read<u32>(owner + 416), 0u);
  EXPECT_EQ(g.Read<u32>(owner + 420), 0u);
}

}  // namespace
}  // namespace corvale::guest::effects
