// The per-frame step of the time-driven tables: the order of its steps, the
// views each one sees, and the ramp channels' completion notices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/kit/testing/class_row_test.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::render {
namespace {

// Runs the frame step against fakes that write to one journal, then compares the whole journal
// with an expected list, so a missing, extra or misplaced call fails. A second test puts the real
// ramp step back, drives it through the same entry point and reads the results from guest memory.
// In both tests the fakes have to be in place before the first call.
constexpr u32 kUpdateFrameTables = 0x82135C00;
constexpr u32 kRampChannels = 0x8244E238;
constexpr u32 kViewEntries = 0x824BD030;

constexpr u32 kConstants = 0x820B3208, kTimed = 0x820F1E78, kRampStep = 0x820B5A48, kListeners = 0x820BC528,
              kViewEntry = 0x82128968, kShared = 0x821213B8;

class FrameTablesTest : public guest::testing::ClassRowTest {
 protected:
  void FakeEverything() {
    // The argument is an address the test can't know beforehand, so it is kept in fallback and
    // left out of the journal line. It has to be caught during the call, before the expected list
    // is built.
    F(kConstants).Does([this](PPCContext& c, u8*) {
      fallback = c.r3.u32;
      journal.push_back(Line(kConstants, {}));
    });
    Track(kTimed, 1);
    Track(kRampStep, 2);
    Track(kListeners, 2);
    Track(kViewEntry, 3);
    Track(kShared, 1);
  }
  u32 fallback = 0;
};

TEST_F(FrameTablesTest, StepsRunInOrderWithAtMostFourViewEntries) {
  FakeEverything();
  const u32 views = env.Alloc(5 * 64);
  // A count of zero or less comes with a null view pointer and must act as one view at the
  // fallback address. With 5 views the listeners are still told 5, but just 4 entries are filled.
  struct Case {
    s32 count;
    u32 ring_count;
    u32 entries;
  };
  for (const Case c : {Case{0, 1, 1}, Case{-3, 1, 1}, Case{1, 1, 1}, Case{2, 2, 2}, Case{5, 5, 4}}) {
    SCOPED_TRACE(c.count);
    journal.clear();
    env.Call(kUpdateFrameTables, 0x30u, static_cast<u32>(c.count), c.count > 0 ? views : 0u);
    const u32 seen = c.count > 0 ? views : fallback;
    std::vector<std::string> want = {Line(kConstants, {}), Line(kTimed, {0x30})};
    for (u32 i = 0; i < 32; ++i) want.push_back(Line(kRampStep, {kRampChannels + 60 * i, 0x30}));
    want.push_back(Line(kListeners, {c.ring_count, seen}));
    for (u32 i = 0; i < c.entries; ++i) want.push_back(Line(kViewEntry, {kViewEntries + 28 * i, 0x30, seen + 64 * i}));
    want.push_back(Line(kShared, {0x30}));
    EXPECT_EQ(journal, want);
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(FrameTablesTest, TheThirdRampNotifiesOncePerArming) {
  FakeEverything();
  env.RestoreLinked(kRampStep);  // the channels' own step
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  const u32 channel = kRampChannels + 60 * 3;
  // A ramp takes 16 bytes: active byte, then value, target and rate at 4, 8 and 12. The notify
  // byte at 48 follows the three ramps and belongs to the whole channel, so arming one ramp
  // overwrites it for the others.
  const auto arm = [&](u32 ramp, float value, float target, float rate, u8 notify) {
    g.Write<u8>(channel + 16 * ramp, 1);
    g.Write<float>(channel + 16 * ramp + 4, value);
    g.Write<float>(channel + 16 * ramp + 8, target);
    g.Write<float>(channel + 16 * ramp + 12, rate);
    g.Write<u8>(channel + 48, notify);
  };
  const auto changes = [&](u32 index) { return g.Read<u32>(kRampChannels + 60 * index + 56); };
  const auto step = [&](u32 elapsed) { env.Call(kUpdateFrameTables, elapsed, 0u, 0u); };

  // Value moves by rate times elapsed: 0.25 * 2 gives 0.5. Three more units would reach 1.25, past
  // the target of 1.
  arm(2, 0.0f, 1.0f, 0.25f, 1);
  step(2);
  EXPECT_EQ(g.Read<float>(channel + 36), 0.5f);
  EXPECT_EQ(changes(3), 0u) << "still moving";
  step(3);
  EXPECT_EQ(g.Read<float>(channel + 36), 1.0f) << "the value stops at the target";
  EXPECT_EQ(g.Read<u8>(channel + 32), 0) << "no longer active";
  EXPECT_EQ(changes(3), 1u);
  EXPECT_EQ(g.Read<u8>(channel + 48), 0) << "disarmed";
  EXPECT_EQ(changes(2) + changes(4), 0u) << "only the channel's own count";

  arm(2, 1.0f, 0.0f, -1.0f, 0);
  step(1);
  EXPECT_EQ(changes(3), 1u) << "completing while not armed sends nothing";

  arm(2, 0.5f, 0.5f, 0.0f, 1);
  step(0);
  EXPECT_EQ(changes(3), 2u) << "a ramp already at its target completes with no time passed";
  step(0);
  EXPECT_EQ(changes(3), 2u) << "once per arming";

  arm(0, 0.0f, 1.0f, 1.0f, 1);
  arm(1, 0.0f, 1.0f, 1.0f, 1);
  // The third ramp is kept inactive while the notify byte is set, so a count that moved could come
  // only from the first two.
  g.Write<u8>(channel + 32, 0);
  step(4);
  EXPECT_EQ(g.Read<u8>(channel), 0) << "the first two ramps complete";
  EXPECT_EQ(changes(3), 2u) << "and send nothing";
}

}  // namespace
}  // namespace corvale::guest::render
