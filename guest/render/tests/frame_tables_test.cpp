// The per-frame step of the time-driven tables: the order of its steps, the
// views each one sees, and the ramp channels' completion notices.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::render {
namespace {

constexpr u32 kUpdateFrameTables = 0x82135C00;
constexpr u32 kRampChannels = 0x8244E238;
constexpr u32 kViewEntries = 0x824BD030;

std::string Hex(u64 v) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(v));
  return text;
}

class FrameTablesTest : public guest::testing::GuestTest {
 protected:
  void Track(u32 at, const char* name, int args) {
    env.FakeAt(at).Does([this, name, args](PPCContext& c, u8*) {
      std::string line = name;
      for (int i = 0; i < args; ++i) line += " " + Hex(c.Gpr(3 + i).u32);
      log.push_back(line);
    });
  }
  void FakeEverything() {
    env.FakeAt(0x820B3208).Does([this](PPCContext& c, u8*) {
      fallback = c.r3.u32;
      log.push_back("constants");
    });
    Track(0x820F1E78, "timed", 1);
    Track(0x820B5A48, "ramp", 2);
    Track(0x820BC528, "listeners", 2);
    Track(0x82128968, "view", 3);
    Track(0x821213B8, "shared", 1);
  }
  std::vector<std::string> log;
  u32 fallback = 0;
};

TEST_F(FrameTablesTest, StepsRunInOrderWithAtMostFourViewEntries) {
  FakeEverything();
  const u32 views = env.Alloc(5 * 64);
  struct Case {
    s32 count;
    u32 ring_count;
    u32 entries;
  };
  for (const Case c : {Case{0, 1, 1}, Case{-3, 1, 1}, Case{1, 1, 1}, Case{2, 2, 2}, Case{5, 5, 4}}) {
    SCOPED_TRACE(c.count);
    log.clear();
    env.Call(kUpdateFrameTables, 0x30u, static_cast<u32>(c.count), c.count > 0 ? views : 0u);
    const u32 seen = c.count > 0 ? views : fallback;
    std::vector<std::string> want = {"constants", "timed 30"};
    for (u32 i = 0; i < 32; ++i) want.push_back("ramp " + Hex(kRampChannels + 60 * i) + " 30");
    want.push_back("listeners " + Hex(c.ring_count) + " " + Hex(seen));
    for (u32 i = 0; i < c.entries; ++i) {
      want.push_back("view " + Hex(kViewEntries + 28 * i) + " 30 " + Hex(seen + 64 * i));
    }
    want.push_back("shared 30");
    EXPECT_EQ(log, want);
  }
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(FrameTablesTest, TheThirdRampNotifiesOncePerArming) {
  FakeEverything();
  env.RestoreLinked(0x820B5A48);  // the channels' own step
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  const u32 channel = kRampChannels + 60 * 3;
  const auto arm = [&](u32 ramp, float value, float target, float rate, u8 notify) {
    g.Write<u8>(channel + 16 * ramp, 1);
    g.Write<float>(channel + 16 * ramp + 4, value);
    g.Write<float>(channel + 16 * ramp + 8, target);
    g.Write<float>(channel + 16 * ramp + 12, rate);
    g.Write<u8>(channel + 48, notify);
  };
  const auto changes = [&](u32 index) { return g.Read<u32>(kRampChannels + 60 * index + 56); };
  const auto step = [&](u32 elapsed) { env.Call(kUpdateFrameTables, elapsed, 0u, 0u); };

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
  g.Write<u8>(channel + 32, 0);
  step(4);
  EXPECT_EQ(g.Read<u8>(channel), 0) << "the first two ramps complete";
  EXPECT_EQ(changes(3), 2u) << "and send nothing";
}

}  // namespace
}  // namespace corvale::guest::render
