/*
 * Runs playback routines by their guest addresses over entries and controllers laid out by hand in
 * guest memory, then checks the memory and the calls that recording fakes received. The first
 * group covers a pool of flagged entries: a flag word at offset 8, a ring of pending entries
 * linked through the entries themselves, and ten channels with a value, a rate and a target. The
 * second group covers a controller that reaches its target through a handle and its member through
 * an index into the target's array. Tests share the fixture's memory access, its call environment
 * and its fakes. Because calls go by address, a fake bound at an address replaces that routine for
 * the callers inside the pool too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "guest/render/tests/playback_fixture.h"
#include "guest/core/routines.h"
#include "guest/objects/routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render {
namespace {

using guest::testing::FakeFunction;
using testing::Bits;
using testing::kHead;
using testing::kRoot;

// These addresses serve two purposes: env.Call runs the routine found there, and env.FakeAt swaps
// it for a recording fake.
constexpr u32 kChangeFlags = AddressOf(routine::FlaggedEntryChangeFlags);
constexpr u32 kStart = AddressOf(routine::ApplyFlaggedFloatRecord);
constexpr u32 kDestroy = AddressOf(routine::FlaggedEntryDestroyBody);
constexpr u32 kAcquire = AddressOf(routine::FlaggedEntryPoolAcquire);
constexpr u32 kClearInArena = AddressOf(routine::FlaggedEntryPoolClearPendingInArena);
constexpr u32 kUpdatePending = AddressOf(routine::UpdateListenerRing);
constexpr u32 kAdvance = AddressOf(routine::StepFlaggedRecord);
constexpr u32 kSetTarget = AddressOf(routine::FlaggedEntrySetChannelTarget);
constexpr u32 kSetTargetAt = AddressOf(routine::FlaggedEntryPoolSetChannelTargetAt);

class FlaggedEntryPoolTest : public testing::PlaybackTest {};

// Set, clear, start, acquire and destroy in seeded random order against a
// model of the ring: order, head, links, root stops and callbacks.
TEST_F(FlaggedEntryPoolTest, ThePendingRingFollowsAModelOverRandomSequences) {
  for (const u32 seed : {1u, 7u, 42u, 1234u}) {
    const std::vector<u32> e = Pool(6);
    u32 handle = 0;
    LiveObject(handle);
    // Pending entries in the order they were linked, so the front is what the head word must hold.
    // The flags array beside it mirrors the halfword at offset 8 of each entry.
    std::vector<u32> model;
    std::vector<u16> flags(6, 0);
    // The stop fake keeps its calls across seeds, so the expected count starts from what earlier
    // seeds left behind.
    size_t stops = stop.calls().size();
    std::mt19937 random(seed);
    for (int step = 0; step < 200; ++step) {
      const u32 i = random() % 6;
      const u32 entry = e[i];
      // Membership is taken from the model and not from bit 0x0001, because a destroyed entry is
      // off the ring while its bit is still set.
      const bool linked = std::find(model.begin(), model.end(), entry) != model.end();
      // Rewritten at each step, so that the zero expected after a clear must come from the clear
      // itself.
      g.Write<u32>(entry + 284, 0x82001234);  // a callback
      switch (random() % 5) {
        case 0:
          env.Call(kChangeFlags, entry, 0x0001u, 0u);
          // Setting the bit twice must not link the entry twice. After a destroy the stale bit
          // also blocks relinking: the entry has to be cleared before a set puts it back, and then
          // it goes to the tail.
          if ((flags[i] & 0x0001) == 0) model.push_back(entry);
          flags[i] |= 0x0001;
          break;
        case 1:
          // A destroyed entry keeps its pending bit off the ring: clearing it
          // stops the tree and leaves the zero links alone.
          env.Call(kChangeFlags, entry, 0u, 0x0001u);
          if ((flags[i] & 0x0001) != 0) {
            ++stops;
            if (linked) model.erase(std::find(model.begin(), model.end(), entry));
            // Clearing the pending bit gives up the allocated bit 0x0004 as well, so the entry can
            // be acquired again. For example 0x0107 becomes 0x0102.
            flags[i] &= static_cast<u16>(~0x0005);
            EXPECT_EQ(g.Read<u32>(entry + 284), 0u) << "callback forgotten";
            EXPECT_EQ(g.Read<u32>(entry + 300), 0u);
            EXPECT_EQ(g.Read<u32>(entry + 304), 0u);
          }
          break;
        case 2:
          env.Call(kStart, entry, handle, 7u, 0u, u8{1}, 0.5f);
          ++stops;
          // The mask 0xF8AF strips 0x0750 and keeps the pending and allocated bits, so a start
          // changes neither ring membership nor allocation. Then 0x0002 marks the first advance,
          // and 0x0100 comes from the option byte passed as 1.
          flags[i] = static_cast<u16>((flags[i] & 0xF8AF) | 0x0102);
          EXPECT_EQ(g.Read<u16>(entry + 280), 7);
          EXPECT_EQ(g.Read<u32>(entry + 252), handle);
          break;
        case 3: {
          const s32 got = env.Call<s32>(kAcquire);
          // Acquire takes the lowest index whose allocated bit is clear. It does not link the
          // entry, so the model ring stays as it is.
          const auto free = std::find_if(flags.begin(), flags.end(), [](u16 f) { return (f & 0x0004) == 0; });
          const s32 want = free == flags.end() ? -1 : static_cast<s32>(free - flags.begin());
          EXPECT_EQ(got, want);
          if (want >= 0) flags[static_cast<u32>(want)] |= 0x0004;
          break;
        }
        default:
          // The destroy body stops the tree and unlinks the entry but does not touch the flag
          // word, which is why flags[i] is not updated here.
          env.Call(kDestroy, entry);
          ++stops;
          if (linked) model.erase(std::find(model.begin(), model.end(), entry));
          g.Write<u32>(entry, 0);
          break;
      }
      // Asserts rather than expectations: the next step builds on this state, so the run ends at
      // the first mismatch and names its seed and step.
      ASSERT_EQ(Ring(), model) << "seed " << seed << " step " << step;
      ASSERT_EQ(g.Read<u32>(kHead), model.empty() ? 0u : model.front());
      for (u32 k = 0; k < 6; ++k) ASSERT_EQ(g.Read<u16>(e[k] + 8), flags[k]) << "entry " << k;
      // The running total also catches a stop where none is due, such as clearing a pending bit
      // that was not set.
      ASSERT_EQ(stop.calls().size(), stops);
    }
    // Every stop is an immediate one, on the entry's root.
    for (const auto& call : stop.calls()) EXPECT_EQ(call.r[1] & 0xFF, 1u);
  }
}

TEST_F(FlaggedEntryPoolTest, AFlagChangeThatChangesNothingCallsNothing) {
  const std::vector<u32> e = Pool(1);
  g.Write<u16>(e[0] + 8, 0x0004);
  // The set bit is already set and the clear bit already clear, so the word stays the same and
  // neither the ring nor the tree may be touched.
  env.Call(kChangeFlags, e[0], 0x0004u, 0x0001u);
  EXPECT_EQ(g.Read<u32>(kHead), 0u);
  EXPECT_TRUE(stop.calls().empty());
  // Clearing the pending bit of an entry that is not linked stops its tree
  // and leaves its links alone.
  g.Write<u16>(e[0] + 8, 0x0001);
  env.Call(kChangeFlags, e[0], 0u, 0x0001u);
  EXPECT_EQ(stop.calls().size(), 1u);
  EXPECT_EQ(stop.calls()[0].r[0], e[0] + kRoot);
}

TEST_F(FlaggedEntryPoolTest, AStartWithADeadOwnerOnlyStopsAndForgetsTheId) {
  const std::vector<u32> e = Pool(1);
  g.Write<u16>(e[0] + 8, 0x0614);
  g.Write<float>(e[0] + 80, 3.0f);
  // No live object has this handle. The tree is still stopped and the id becomes 0xFFFF, but flags
  // and channel values keep what they held before the call.
  env.Call(kStart, e[0], 0x00050005u, 9u, 0u, u8{0}, 1.0f);
  EXPECT_EQ(g.Read<u16>(e[0] + 280), 0xFFFF);
  EXPECT_EQ(g.Read<u16>(e[0] + 8), 0x0614);
  EXPECT_EQ(g.Read<float>(e[0] + 80), 3.0f);
  EXPECT_EQ(stop.calls().size(), 1u);
  EXPECT_TRUE(set.calls().empty());
  // A live owner with four defaults: channels 0..3 from them, the rest zero;
  // set with the value, then started with 0.
  u32 handle = 0;
  const u32 owner = LiveObject(handle);
  g.Write<u32>(owner + 108, Counted<float>({1.0f, 2.0f, 3.0f, 4.0f}));
  // Each channel has its value at 80, its rate at 120 and its target at 160, four bytes apart.
  // Filling the rates with 9 shows that the start really writes the zeros expected below.
  for (u32 k = 0; k < 10; ++k) g.Write<float>(e[0] + 120 + 4 * k, 9.0f);
  env.Call(kStart, e[0], handle, 9u, 0u, u8{0}, 0.25f);
  for (u32 k = 0; k < 10; ++k) {
    // Defaults 1 to 4 land in channels 0 to 3. Value and target get the same number, so with a
    // zero rate the channels begin at rest.
    const float want = k < 4 ? static_cast<float>(k + 1) : 0.0f;
    EXPECT_EQ(g.Read<float>(e[0] + 80 + 4 * k), want);
    EXPECT_EQ(g.Read<float>(e[0] + 160 + 4 * k), want);
    EXPECT_EQ(g.Read<float>(e[0] + 120 + 4 * k), 0.0f);
  }
  EXPECT_EQ(g.Read<u16>(e[0] + 8), 0x0006);  // 0x0614 & 0xF8AF, no option, first advance
  ASSERT_EQ(set.calls().size(), 1u);
  EXPECT_EQ(static_cast<float>(set.calls()[0].f[0]), 0.25f);
  ASSERT_EQ(update.calls().size(), 1u);
  EXPECT_EQ(update.calls()[0].r[1], 0u);
}

TEST_F(FlaggedEntryPoolTest, AcquireAnswersMinusOneForAFullOrEmptyPool) {
  const std::vector<u32> e = Pool(2);
  g.Write<u16>(e[0] + 8, 0x0004);
  g.Write<u16>(e[1] + 8, 0x0004);
  EXPECT_EQ(env.Call<s32>(kAcquire), -1);
  EXPECT_EQ(g.Read<u16>(e[1] + 8), 0x0004);
  // Replaces the full pool with one of no entries; the search then has nothing to look at and
  // gives the same answer.
  Pool(0);
  EXPECT_EQ(env.Call<s32>(kAcquire), -1);
}

// The pool's own calls of the flag change, the destructor body and the
// channel target go through their addresses: what is bound there runs.
TEST_F(FlaggedEntryPoolTest, ThePoolsCallsReachWhatIsBoundAtTheirAddresses) {
  const std::vector<u32> e = Pool(2);
  auto& change = env.FakeAt(kChangeFlags, "change flags");
  // The index is returned even though the fake leaves the allocated bit clear: acquire does not
  // read the flags back after asking for the change.
  EXPECT_EQ(env.Call<s32>(kAcquire), 0);
  ASSERT_EQ(change.calls().size(), 1u);
  EXPECT_EQ(change.calls()[0].r[0], e[0]);
  EXPECT_EQ(change.calls()[0].r[1], 0x0004u) << "the allocated bit";
  EXPECT_EQ(change.calls()[0].r[2], 0u);
  EXPECT_EQ(g.Read<u16>(e[0] + 8), 0) << "the fake set nothing";

  auto& set_target = env.FakeAt(kSetTarget, "set target");
  // The pool index 1 is turned into the address of the second entry, while channel and value pass
  // through unchanged.
  env.Call(kSetTargetAt, s32{1}, s32{3}, 0.5f);
  ASSERT_EQ(set_target.calls().size(), 1u);
  EXPECT_EQ(set_target.calls()[0].r[0], e[1]);
  EXPECT_EQ(set_target.calls()[0].r[1], 3u);
  EXPECT_EQ(set_target.calls()[0].f[0], 0.5);

  auto& destroy = env.FakeAt(kDestroy, "destroy body");
  auto& free = env.FakeAt(AddressOf(guest::objects::routine::ObjectFree), "free");
  // Flag 1 destroys a single entry and then frees it. The returned address is the entry's own;
  // compare the array form with flag 3 further down.
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::FlaggedEntryDeletingDestructor), e[1], 1u), e[1]);
  ASSERT_EQ(destroy.calls().size(), 1u);
  EXPECT_EQ(destroy.calls()[0].r[0], e[1]);
  EXPECT_EQ(free.calls().size(), 1u);
  EXPECT_TRUE(stop.calls().empty()) << "the bound body never ran";
}

TEST_F(FlaggedEntryPoolTest, ClearingByArenaTakesOnlyEntriesOwnedInsideIt) {
  const std::vector<u32> e = Pool(5);
  u32 h[4] = {};
  const u32 inside_a = LiveObject(h[0]);
  const u32 outside = LiveObject(h[1]);
  const u32 inside_b = LiveObject(h[2]);
  h[3] = 0x00630063;  // dead
  for (u32 i = 0; i < 4; ++i) {
    g.Write<u32>(e[i] + 252, h[i]);
    // Pending and allocated together. Linking runs from e[0] to e[3], which fixes the order
    // expected of the survivors; e[4] is never linked.
    env.Call(kChangeFlags, e[i], 0x0005u, 0u);
  }
  const u32 heap = env.Alloc(64);
  const u32 arena = env.Alloc(64);
  g.Write<u32>(heap + 40, arena);
  auto& contains = env.FakeAt(AddressOf(guest::core::routine::HeapArenaContainsPointer), "contains");
  // Stands in for the containment query: r3 brings in the arena, which must be the one read from
  // offset 40 of the heap, and r3 also carries the answer back.
  contains.Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, arena);
    c.r3.u64 = c.r4.u32 == inside_a || c.r4.u32 == inside_b;
  });
  env.Call(kClearInArena, heap);
  // The entry with the dead owner stays pending, since a handle that resolves to no object cannot
  // lie inside the arena. Three queries for four entries show that the handle is resolved first.
  EXPECT_EQ(Ring(), (std::vector<u32>{e[1], e[3]}));
  EXPECT_EQ(contains.calls().size(), 3u) << "the dead owner is never asked about";
  EXPECT_EQ(g.Read<u16>(e[0] + 8), 0);
  EXPECT_EQ(g.Read<u16>(e[2] + 8), 0);
  (void)outside;
  // An arena that holds no owner clears nothing.
  contains.Does([](PPCContext& c, u8*) { c.r3.u64 = 0; });
  env.Call(kClearInArena, heap);
  EXPECT_EQ(Ring(), (std::vector<u32>{e[1], e[3]}));
}

// A ring whose links loop short of the head: the walks end after as many
// records as the pool holds.
TEST_F(FlaggedEntryPoolTest, ADamagedRingEndsTheWalks) {
  const std::vector<u32> e = Pool(3);
  g.Write<u32>(kHead, e[0]);
  g.Write<u32>(e[0] + 304, e[1]);
  g.Write<u32>(e[1] + 304, e[2]);
  // The last link goes back to e[1], so following it never meets e[0] again. A walk that waited
  // for the head would not return.
  g.Write<u32>(e[2] + 304, e[1]);
  for (const u32 entry : e) g.Write<u32>(entry + 252, 0x00070007);  // dead owners
  env.Call(kUpdatePending, s32{1}, 0u);
  // Dead owners make each visited record count as one stop: e[0], e[1], e[2], and then the limit
  // of three is reached.
  EXPECT_EQ(stop.calls().size(), 3u);
  const u32 heap = env.Alloc(64);
  env.Call(kClearInArena, heap);
  EXPECT_EQ(g.Read<u32>(kHead), e[0]);
}

TEST_F(FlaggedEntryPoolTest, ThePendingPassHandsEachRootItsCategoryParameters) {
  const std::vector<u32> e = Pool(4);
  u32 h[3] = {};
  const u32 plain = LiveObject(h[0]);
  const u32 opted_out = LiveObject(h[1]);
  const u32 outside = LiveObject(h[2]);
  g.Write<s32>(plain + 92, 3);
  g.Write<s32>(opted_out + 92, 3);
  // Bit 0x8 opts this owner out of the category value. It shares category 3 with the plain owner,
  // so any difference between the two results comes from the bit.
  g.Write<u32>(opted_out + 88, 0x8);
  g.Write<s32>(outside + 92, 32);
  // Category records are 60 bytes long, so this is the field at offset 52 of record 3.
  g.Write<float>(testing::kCategories + 60 * 3 + 52, 0.625f);
  auto& gain = env.FakeAt(AddressOf(guest::objects::routine::CombinedGainOfThree), "gain").ReturnsFloat(0.75);
  for (u32 i = 0; i < 3; ++i) {
    g.Write<u32>(e[i] + 252, h[i]);
    env.Call(kChangeFlags, e[i], 0x0001u, 0u);
  }
  g.Write<u32>(e[3] + 252, 0x00090009);  // dead: stopped at once
  env.Call(kChangeFlags, e[3], 0x0001u, 0u);
  struct Seen {
    u32 root, count, matrices;
    float gain, value;
    s32 opt_out;
  };
  std::vector<Seen> seen;
  // The parameters are copied out while the call is running, because the block behind r6 belongs
  // to the caller and may be reused for the next root.
  apply.Does([&](PPCContext& c, u8*) {
    const u32 p = c.r6.u32;
    seen.push_back({c.r3.u32, c.r4.u32, c.r5.u32, g.Read<float>(p), g.Read<float>(p + 8), g.Read<s32>(p + 156)});
  });
  env.Call(kUpdatePending, s32{2}, 0x40001000u);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].root, e[0] + kRoot);
  EXPECT_EQ(seen[0].count, 2u);
  EXPECT_EQ(seen[0].matrices, 0x40001000u);
  EXPECT_EQ(seen[0].gain, 0.75f);
  EXPECT_EQ(seen[0].value, 0.625f);
  EXPECT_EQ(seen[0].opt_out, 0);
  // Opting out zeroes the value and raises the flag but leaves the combined gain in place.
  EXPECT_EQ(seen[1].gain, 0.75f);
  EXPECT_EQ(seen[1].value, 0.0f);
  EXPECT_EQ(seen[1].opt_out, 1);
  EXPECT_EQ(seen[2].gain, 1.0f) << "a category outside the 32 has the gain one";
  EXPECT_EQ(seen[2].value, 0.0f);
  // One gain for each of the two owners in category 3. Category 32 is out of range and takes the
  // constant without asking.
  EXPECT_EQ(gain.calls().size(), 2u);
  ASSERT_EQ(stop.calls().size(), 1u);
  EXPECT_EQ(stop.calls()[0].r[0], e[3] + kRoot);
  EXPECT_EQ(stop.calls()[0].r[1] & 0xFF, 1u);
}

// Durations: the owner's entry times the tick scale, the default for a zero
// entry, a missing one or no owner.
TEST_F(FlaggedEntryPoolTest, AChannelTargetTakesItsRateFromTheOwnersDuration) {
  const std::vector<u32> e = Pool(1);
  u32 handle = 0;
  const u32 owner = LiveObject(handle);
  // Entry 0 gives 90 ticks, or 1.5 seconds, so going from 0.3 to 2.0 needs a rate of about 1.133.
  // Entry 1 is zero and falls back to 0.5 seconds, a rate of 3.4, and channel 2 lies past the two
  // entries and does the same.
  g.Write<u32>(owner + 112, Counted<s32>({90, 0}));
  struct Case {
    u32 handle;
    s32 channel;
    float value;
    float duration;
  };
  const float tick = 1.0f / 60.0f;
  const Case cases[] = {
      {handle, 0, 2.0f, 90.0f * tick}, {handle, 1, 2.0f, 0.5f}, {handle, 2, 2.0f, 0.5f}, {0, 0, -1.0f, 0.5f}};
  for (const Case& c : cases) {
    g.Write<u32>(e[0] + 252, c.handle);
    g.Write<float>(e[0] + 80 + 4 * static_cast<u32>(c.channel), 0.3f);
    env.Call(kSetTarget, e[0], c.channel, c.value);
    const u32 k = static_cast<u32>(c.channel);
    EXPECT_EQ(g.Read<float>(e[0] + 160 + 4 * k), c.value);
    // Compared bit for bit, so the expected value has to be built in the same order: ticks times
    // scale first, then the difference divided by that duration.
    EXPECT_EQ(Bits(g.Read<float>(e[0] + 120 + 4 * k)), Bits((c.value - 0.3f) / c.duration)) << c.channel;
  }
  // Channels outside 0..9 and pool indices outside the pool change nothing.
  const std::vector<u8> before(base + e[0], base + e[0] + 320);
  env.Call(kSetTarget, e[0], s32{10}, 5.0f);
  env.Call(kSetTarget, e[0], s32{-1}, 5.0f);
  env.Call(kSetTargetAt, s32{1}, s32{0}, 5.0f);
  env.Call(kSetTargetAt, s32{-1}, s32{0}, 5.0f);
  EXPECT_EQ(std::vector<u8>(base + e[0], base + e[0] + 320), before);
  env.Call(kSetTargetAt, s32{0}, s32{3}, 5.0f);
  EXPECT_EQ(g.Read<float>(e[0] + 160 + 12), 5.0f);
}

// Each channel moves by one fused multiply-add rounded to single; one that
// reaches or passes its target in its direction of motion snaps to it.
TEST_F(FlaggedEntryPoolTest, ChannelsAdvanceBitForBitAndSnapAtTheirTargets) {
  const std::vector<u32> e = Pool(1);
  struct Case {
    float value, rate, target;
  };
  const Case cases[] = {
      {0.1f, 0.3f, 1.0f},      // rising, not there
      {0.9f, 3.0f, 1.0f},      // rising, passes
      {0.7f, -0.45f, -2.0f},   // falling, not there
      {0.5f, -40.0f, 0.0f},    // falling, passes
      {0.25f, 0.0f, 0.25f},    // still, at its target: snaps
      {0.3f, 0.0f, 0.25f},     // still, above: moves nothing and does not snap
      {1.0f / 3, 1.1f, 7.0f},  // the fused step differs from the separate one
      {0.2f, 0.1f, 0.9f},
      {0.0f, 0.0f, 0.0f},
      {0.0f, 0.0f, 0.0f},
  };
  for (u32 k = 0; k < 10; ++k) {
    g.Write<float>(e[0] + 80 + 4 * k, cases[k].value);
    g.Write<float>(e[0] + 120 + 4 * k, cases[k].rate);
    g.Write<float>(e[0] + 160 + 4 * k, cases[k].target);
  }
  g.Write<u16>(e[0] + 8, 0x0001);
  // A nonzero root state keeps the entry pending after the advance; the next test leaves it at 0
  // and sees the entry go.
  g.Write<s32>(e[0] + kRoot + 16, 2);  // the tree still plays
  env.Call(kAdvance, e[0], s32{0});
  EXPECT_TRUE(update.calls().empty()) << "no ticks, no advance";
  const s32 ticks = 7;
  // The product is formed in double and rounded to single once. Rounding elsewhere could change
  // the last bit of dt and with it the exact comparisons below.
  const float dt = static_cast<float>(static_cast<double>(ticks) * static_cast<double>(1.0f / 60.0f));
  env.Call(kAdvance, e[0], ticks);
  for (u32 k = 0; k < 10; ++k) {
    const Case& c = cases[k];
    const float v = static_cast<float>(qel::FusedMultiplyAdd(dt, c.rate, c.value));
    // One comparison serves both directions. With dt near 0.1167, 0.9 rising at 3.0 gives 1.25,
    // above 1.0, and snaps; 0.5 falling at 40 gives about -4.17, not above 0, and snaps. A rising
    // channel must be strictly above its target, while a falling or still one snaps at equality
    // too.
    const bool snaps = (v > c.target) == (c.rate > 0.0f);
    EXPECT_EQ(Bits(g.Read<float>(e[0] + 80 + 4 * k)), Bits(snaps ? c.target : v)) << k;
    EXPECT_EQ(Bits(g.Read<float>(e[0] + 120 + 4 * k)), Bits(snaps ? 0.0f : c.rate)) << k;
  }
  // Checks the test data: if both ways of computing agreed here, the 1/3 case could not tell a
  // fused step from a separate multiply and add.
  EXPECT_NE(Bits(static_cast<float>(qel::FusedMultiplyAdd(dt, 1.1f, 1.0f / 3))), Bits(dt * 1.1f + 1.0f / 3));
  ASSERT_EQ(update.calls().size(), 1u);
  EXPECT_EQ(update.calls()[0].r[1], 7u);
  // The pending bit was written straight into memory above, so the entry was never linked; the
  // advance goes by the bit and not by the ring.
  EXPECT_EQ(Ring().size(), 0u);
  EXPECT_EQ(g.Read<u16>(e[0] + 8), 0x0001) << "a playing tree stays pending";
}

TEST_F(FlaggedEntryPoolTest, TheFirstAdvanceAfterAStartMovesNothingButSnapsAndAStoppedTreeLeaves) {
  const std::vector<u32> e = Pool(1);
  g.Write<float>(e[0] + 80, 0.5f);
  g.Write<float>(e[0] + 120, 1.0f);
  g.Write<float>(e[0] + 160, 2.0f);
  g.Write<float>(e[0] + 84, 2.5f);
  g.Write<float>(e[0] + 124, 1.0f);
  g.Write<float>(e[0] + 164, 2.0f);
  // Set through the routine so that the entry is really linked and its removal can be seen in the
  // head. Bit 0x0002 makes the coming advance count as the first one.
  env.Call(kChangeFlags, e[0], 0x0007u, 0u);
  env.Call(kAdvance, e[0], s32{30});
  // The 30 ticks are treated as zero; otherwise this channel would have moved by half a second to
  // 1.0. The snap check still runs, which is what pulls the second channel from 2.5 to 2.0.
  EXPECT_EQ(g.Read<float>(e[0] + 80), 0.5f);
  EXPECT_EQ(g.Read<float>(e[0] + 84), 2.0f) << "past its target: snapped";
  EXPECT_EQ(g.Read<float>(e[0] + 124), 0.0f);
  ASSERT_EQ(update.calls().size(), 1u);
  EXPECT_EQ(update.calls()[0].r[1], 0u);
  // The root's state is 0: the entry leaves the ring.
  EXPECT_EQ(g.Read<u32>(kHead), 0u);
  // The advance uses up 0x0002, and leaving the ring drops 0x0001 together with 0x0004, so nothing
  // of 0x0007 remains.
  EXPECT_EQ(g.Read<u16>(e[0] + 8), 0x0000);
  // Not pending: nothing moves.
  env.Call(kAdvance, e[0], s32{30});
  EXPECT_EQ(update.calls().size(), 1u);
}

TEST_F(FlaggedEntryPoolTest, TheArrayDeletingDestructorDestroysLastToFirstAndFreesTheBlock) {
  const u32 block = env.Alloc(16 + 2 * testing::kEntrySize);
  // The element count sits at the start of the block, 16 bytes before the first entry. Flag 3
  // below selects this array form, so the block and not the first entry is what gets freed and
  // returned.
  g.Write<u32>(block, 2);
  const u32 first = block + 16;
  for (u32 i = 0; i < 2; ++i) g.Write<u32>(first + testing::kEntrySize * i + kRoot, testing::kRootVtable);
  auto& free = env.FakeAt(AddressOf(guest::objects::routine::ObjectFree), "free");
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::FlaggedEntryDeletingDestructor), first, 3u), block);
  ASSERT_EQ(stop.calls().size(), 2u);
  EXPECT_EQ(stop.calls()[0].r[0], first + testing::kEntrySize + kRoot);
  EXPECT_EQ(stop.calls()[1].r[0], first + kRoot);
  ASSERT_EQ(free.calls().size(), 1u);
  EXPECT_EQ(free.calls()[0].r[0], block);
  EXPECT_EQ(g.Read<u32>(first), 0x820009D4u);
  EXPECT_EQ(g.Read<u32>(first + kRoot), testing::kNodeBaseVtable);
}

// An entry controller over a target whose members are its element array:
// the member lookup (the node's element lookup at the same address), the
// restart, the vector parameters and the update against the slot table.
class EntryControllerTest : public testing::PlaybackTest {
 protected:
  FakeFunction& controller_stop = env.AddFake("controller stop");
  FakeFunction& restarted = env.AddFake("restarted");
  FakeFunction& callback = env.AddFake("callback");
  u32 controller = env.Alloc(96);
  // Must be declared before target: members are initialised in order, and this initialiser would
  // otherwise wipe the handle that LiveObject stores here.
  u32 target_handle = 0;
  u32 target = LiveObject(target_handle);
  u32 member = env.Alloc(64);

  EntryControllerTest() {
    const u32 table = 0x82002F80;
    // Slot 4 is the stop and slot 11 the restart notice; the remaining slots share one fake.
    env.PutTitleVtable(table, {other.address(), other.address(), other.address(), other.address(),
                               controller_stop.address(), other.address(), other.address(), other.address(),
                               other.address(), other.address(), other.address(), restarted.address()});
    g.Write<u32>(controller, table);
    const u32 owner = env.Alloc(64);
    g.Write<u32>(controller + 12, owner);
    // The target is held by handle, not by address, so tests can make it dead by overwriting this
    // one word.
    g.Write<u32>(owner + 52, target_handle);
    // Index 0 is a null element and index 1 the member, the one the controller's index at offset
    // 36 selects.
    g.Write<u32>(target + 96, Counted<u32>({0u, member}));
    g.Write<s32>(controller + 36, 1);
  }
};

TEST_F(EntryControllerTest, TheMemberIsTheElementAtTheIndexAndNoneOutsideTheArray) {
  constexpr u32 kMember = AddressOf(routine::GetLeafTemplate);
  EXPECT_EQ(env.Call<u32>(kMember, controller), member);
  // Index 2 equals the element count and is the first one outside; -1 must not pass as a small
  // number.
  for (const s32 index : {2, -1, 1000}) {
    g.Write<s32>(controller + 36, index);
    EXPECT_EQ(env.Call<u32>(kMember, controller), 0u) << index;
  }
  g.Write<s32>(controller + 36, 1);
  g.Write<u32>(g.Read<u32>(controller + 12) + 52, 0x00330033);  // dead target
  EXPECT_EQ(env.Call<u32>(kMember, controller), 0u);
}

TEST_F(EntryControllerTest, RestartTakesTheTargetsPairThenTheMembersOwnAndNoMemberHasNoFlags) {
  constexpr u32 kRestart = AddressOf(routine::TimedStateOnState1);
  g.Write<s32>(controller + 20, 5);
  g.Write<s32>(controller + 24, 4);
  env.Call(kRestart, controller);
  // The count at 24 is still below the limit at 20, here 4 against 5, so nothing is restarted.
  EXPECT_TRUE(restarted.calls().empty()) << "below the limit";
  g.Write<s32>(controller + 24, 5);
  g.Write<s32>(controller + 28, -3);
  g.Write<float>(target + 124, 1.5f);
  g.Write<float>(target + 128, 2.5f);
  // Bit 0x4 lets the member's 7.0 override the second number of the target's pair; the first still
  // comes from the target.
  g.Write<u32>(member + 16, 0x4);
  g.Write<float>(member + 36, 7.0f);
  env.Call(kRestart, controller);
  EXPECT_EQ(g.Read<s32>(controller + 16), 2);
  EXPECT_EQ(g.Read<s32>(controller + 24), -3);
  EXPECT_EQ(g.Read<float>(controller + 68), 1.5f);
  EXPECT_EQ(g.Read<float>(controller + 72), 7.0f);
  EXPECT_EQ(restarted.calls().size(), 1u);
  g.Write<s32>(controller + 36, 9);  // no member
  // The restart reloaded the count with -3 from offset 28, so it is raised to the limit again.
  // With no member there are no flags to read, and the target's 2.5 stands.
  g.Write<s32>(controller + 24, 5);
  env.Call(kRestart, controller);
  EXPECT_EQ(g.Read<float>(controller + 72), 2.5f);
  EXPECT_EQ(restarted.calls().size(), 2u);
}

TEST_F(EntryControllerTest, VectorParametersComeFromTheMemberOrTheTargetAndZeroOutsideTheirArrays) {
  constexpr u32 kVector = AddressOf(routine::EntryControllerGetVectorParam);
  // Vectors start on a 16-byte step and the count occupies the word just before the first one,
  // hence the extra 16 bytes.
  const u32 own = env.Alloc(4 + 16 * 2) + 16;
  g.Write<u32>(own - 4, 1);
  g.Write<float>(own, 3.0f);
  const u32 theirs = env.Alloc(16 + 16 * 3) + 16;
  g.Write<u32>(theirs - 4, 3);
  g.Write<float>(theirs + 32, 5.0f);
  g.Write<u32>(target + 140, theirs);
  g.Write<u32>(member + 44, own);
  const u32 out = env.Alloc(16);
  struct Case {
    u32 flags;
    s32 member_index, index;
    float x;
  };
  // Bit 1 of the flags picks the member's single vector over the target's three. Index 2 reads
  // offset 32 of the target's array and finds 5.0. A missing member gives zero even at index 2,
  // without falling back to the target.
  const Case cases[] = {{0, 1, 2, 5.0f}, {0, 1, 3, 0.0f}, {1, 1, 0, 3.0f}, {1, 1, 1, 0.0f}, {0, 7, 2, 0.0f}, {0, 1, -1, 0.0f}};
  for (const Case& c : cases) {
    g.Write<u32>(member + 16, c.flags);
    g.Write<s32>(controller + 36, c.member_index);
    // A value none of the cases expects, so that a zero result proves the routine wrote it.
    g.Write<float>(out, 9.0f);
    env.Call(kVector, controller, c.index, out);
    EXPECT_EQ(g.Read<float>(out), c.x) << c.flags << " " << c.member_index << " " << c.index;
  }
}

TEST_F(EntryControllerTest, UpdateMarksTheEntryReadyOnceAndStopsWhenTheSlotEnds) {
  constexpr u32 kUpdate = AddressOf(routine::TimedStateOnState2);
  const std::vector<u32> e = Pool(1);
  g.Write<u32>(controller + 8, e[0]);
  u32 own = 0;
  LiveObject(own);
  g.Write<u32>(controller + 52, own);
  const u32 slots = env.Alloc(32);
  const u32 slot_object = env.Alloc(16);
  g.Write<u32>(guest::core::title::kSlotTable, slots);
  // Table records are 8 bytes with the object in the second word, so this is slot 1, the index
  // stored at offset 56 of the controller.
  g.Write<u32>(slots + 8 + 4, slot_object);
  g.Write<s32>(controller + 56, 1);
  g.Write<u32>(controller + 60, 0);
  g.Write<u16>(e[0] + 8, 0x0100);
  g.Write<u32>(e[0] + 284, callback.address());
  g.Write<u32>(e[0] + 288, 11);
  g.Write<u32>(e[0] + 292, 22);
  env.Call(kUpdate, controller);
  EXPECT_EQ(g.Read<u16>(e[0] + 8), 0x0100) << "the slot object is not ready";
  g.Write<u32>(slot_object + 8, 0x4);
  env.Call(kUpdate, controller);
  // Becoming ready adds 0x0450 to the 0x0100 already there. A start strips all of these bits
  // through its mask 0xF8AF.
  EXPECT_EQ(g.Read<u16>(e[0] + 8), 0x0550);
  ASSERT_EQ(callback.calls().size(), 1u);
  EXPECT_EQ(callback.calls()[0].r[0], 0u);
  EXPECT_EQ(callback.calls()[0].r[1], member);
  EXPECT_EQ(callback.calls()[0].r[2], 11u);
  EXPECT_EQ(callback.calls()[0].r[3], 22u);
  env.Call(kUpdate, controller);
  EXPECT_EQ(callback.calls().size(), 1u) << "once";
  EXPECT_TRUE(controller_stop.calls().empty());
  // 0xC is the ready bit 0x4 plus the ended bit 0x8; ending wins over being ready and stops the
  // controller through its vtable.
  g.Write<u32>(slot_object + 8, 0xC);  // ended
  env.Call(kUpdate, controller);
  ASSERT_EQ(controller_stop.calls().size(), 1u);
  EXPECT_EQ(controller_stop.calls()[0].r[1] & 0xFF, 1u);
  g.Write<u32>(controller + 52, 0x00440044);  // own handle dead
  // A controller whose own handle no longer resolves is stopped too, whatever the slot says.
  env.Call(kUpdate, controller);
  EXPECT_EQ(controller_stop.calls().size(), 2u);
}

TEST_F(EntryControllerTest, SuspensionCountsByCategoryAndNeedsAParent) {
  constexpr u32 kSuspendNode = 0x820BDA40, kResumeNode = 0x820BDAA8;
  g.Write<s32>(target + 92, 4);
  env.Call(kSuspendNode, controller, s32{4});
  // -1 matches every category. The calls with 4 and -1 count, the one with 3 does not match the
  // target's category 4, so the count is 2.
  env.Call(kSuspendNode, controller, s32{-1});
  env.Call(kSuspendNode, controller, s32{3});
  EXPECT_EQ(g.Read<s32>(controller + 60), 2);
  env.Call(kResumeNode, controller, s32{-1});
  EXPECT_EQ(g.Read<s32>(controller + 60), 1) << "suspension nests";
  g.Write<u32>(controller + 12, 0);
  env.Call(kResumeNode, controller, s32{-1});
  env.Call(kSuspendNode, controller, s32{-1});
  EXPECT_EQ(g.Read<s32>(controller + 60), 1) << "no parent: nothing";
}

TEST_F(EntryControllerTest, TheLargestMemberLevelIsCachedAndAGroupBitPast31SelectsNoMember) {
  constexpr u32 kMaxLevel = 0x820BD728;
  env.PutTitle<s32>(0x82000980, 100);
  auto& last = env.FakeAt(AddressOf(routine::GetLastArrayFloat), "last").ReturnsFloat(0.505);
  u32 object_handle = 0, linked_handle = 0;
  const u32 object = LiveObject(object_handle);
  LiveObject(linked_handle);
  g.Write<u32>(object + 88, 0x2);
  g.Write<s32>(object + 92, 1);
  g.Write<u32>(object + 104, linked_handle);
  const u32 record = env.Alloc(16);
  g.Write<u32>(record + 8, object_handle);
  // Bits 31 and 2 are set, so the controller's index at offset 36, used here as a bit number,
  // finds this record for 2 and 31 but not for 3.
  g.Write<u32>(record + 12, 0x80000004);
  g.Write<u32>(target + 116, Counted<u32>({0u, record}));
  const u32 out = env.Alloc(4);
  struct Case {
    s32 cached, bit, want;
  };
  // -1 means nothing is cached, so 0.505 is scaled by 100 and gives 50. A cached 7 is returned as
  // it is. Bits 32 and 40 have no place in a 32-bit mask, so they match no record and give 0.
  const Case cases[] = {{7, 2, 7}, {-1, 2, 50}, {-1, 31, 50}, {-1, 32, 0}, {-1, 40, 0}, {-1, 3, 0}};
  for (const Case& c : cases) {
    g.Write<s32>(controller + 64, c.cached);
    g.Write<s32>(controller + 36, c.bit);
    env.Call(kMaxLevel, out, controller);
    EXPECT_EQ(g.Read<s32>(out), c.want) << c.cached << " bit " << c.bit;
    // The result is stored for the next call, and a 0 from finding no record is cached just the
    // same.
    EXPECT_EQ(g.Read<s32>(controller + 64), c.want);
  }
  // Just the two cases that expect 50 reach the lookup; the cached case and the three without a
  // match do not.
  EXPECT_EQ(last.calls().size(), 2u);
  last.ReturnsFloat(1e30);  // saturates
  // The loop left 0 in the cache, which would be returned as a valid level; -1 forces a new
  // computation.
  g.Write<s32>(controller + 64, -1);
  g.Write<s32>(controller + 36, 2);
  env.Call(kMaxLevel, out, controller);
  EXPECT_EQ(g.Read<s32>(out), 0x7FFFFFFF);
}

TEST_F(EntryControllerTest, NotifyAllTellsElementsAndLiveMembers) {
  constexpr u32 kNotify = 0x820BE7E8;
  const u32 empty = env.Alloc(256);
  env.Call(kNotify, empty, 5u);
  EXPECT_EQ(g.Read<s32>(empty + 136), -1);
  // With neither elements nor members the top bit of this word stays clear, although the field at
  // 136 is still set to -1.
  EXPECT_EQ(g.Read<u32>(empty + 88), 0u);
  FakeFunction& notify = env.AddFake("notify");
  const u32 table = 0x82002FC0;
  env.PutTitleVtable(table, {other.address(), other.address(), other.address(), other.address(), other.address(),
                             other.address(), notify.address()});
  const u32 element = env.Alloc(16);
  g.Write<u32>(element, table);
  u32 h = 0;
  const u32 object = LiveObject(h);
  g.Write<u32>(object, table);
  g.Write<s32>(object + 92, 2);
  const u32 live = env.Alloc(16), dead = env.Alloc(16);
  g.Write<u32>(live + 8, h);
  g.Write<u32>(dead + 8, 0x00550055);
  const u32 t = env.Alloc(256);
  // A null element and a record with a dead handle sit beside the valid ones and must be passed
  // over. Elements are told first, then the objects behind the live records.
  g.Write<u32>(t + 96, Counted<u32>({element, 0u}));
  g.Write<u32>(t + 116, Counted<u32>({dead, live}));
  env.Call(kNotify, t, 5u);
  ASSERT_EQ(notify.calls().size(), 2u);
  EXPECT_EQ(notify.calls()[0].r[0], element);
  EXPECT_EQ(notify.calls()[1].r[0], object);
  EXPECT_EQ(notify.calls()[1].r[1], 5u);
  EXPECT_EQ(notify.calls()[1].r[2], 1u);
  EXPECT_EQ(g.Read<u32>(t + 88), 0x80000000u);
  EXPECT_EQ(g.Read<s32>(t + 136), -1);
}

}  // namespace
}  // namespace corvale::guest::render
