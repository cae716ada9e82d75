// The proximity check of a trigger: candidates within the radius, the
// nearest one, the forced results, the switches and the listeners.
#include <gtest/gtest.h>

#include <cstring>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::FakeFunction;

constexpr u32 kHandle = 0x00010007;
constexpr u32 kListenerVtable = 0x823FE800;

class ProximityTriggerTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(core::title::kMathConstFarDistance, 1.0e30f);
    trigger = Zeroed(64);
    node = Zeroed(96);
    target = Zeroed(96);
    event = Zeroed(184);
    candidates = Zeroed(64 * 4);
    g.Write<u32>(target + 68, kHandle);
    g.Write<u32>(core::title::kHandleTable + 4 * 7, target);
    g.Write<u32>(trigger + 8, node);
    g.Write<s32>(trigger + 16, 2);
    g.Write<float>(trigger + 40, 2.0f);
    g.Write<u32>(trigger + 52, kHandle);
    g.Write<u32>(event + 20, 0x5A5A);
    nearest = &env.FakeAt(AddressOf(routine::UpdateObjectCellLink), "nearest");
    respond = &env.FakeAt(AddressOf(routine::ApplyTrackModulators), "respond").Does([this](PPCContext& c, u8*) {
      seen_nearest = g.Read<s32>(c.r6.u32 + 176);
      seen_word = g.Read<u32>(c.r6.u32 + 20);
    });
    listener_fake = &env.AddFake("listener");
    env.PutTitle<u32>(kListenerVtable + 4 * 5, listener_fake->address());
  }
  u32 Zeroed(u32 size) {
    const u32 at = env.Alloc(size);
    std::memset(g.Host(at), 0, size);
    return at;
  }
  void Candidate(u32 k, float x) { g.Write<float>(candidates + 64 * k + 48, x); }
  void Listeners(u32 count) {
    u32 first = 0, last = 0;
    for (u32 i = 0; i < count; ++i) {
      const u32 l = Zeroed(64);
      g.Write<u32>(l, kListenerVtable);
      if (first == 0) first = l;
      if (last != 0) g.Write<u32>(last + 48, l);
      last = l;
    }
    g.Write<u32>(last + 48, first);
    g.Write<u32>(trigger + 56, first);
  }
  void Check(s32 n) { env.Call(AddressOf(routine::ProximityTriggerCheck), trigger, static_cast<u32>(n), candidates, event); }
  u32 InRange() { return g.Read<u32>(trigger + 4) & 1; }

  u32 trigger = 0, node = 0, target = 0, event = 0, candidates = 0;
  s32 seen_nearest = -1;
  u32 seen_word = 0;
  FakeFunction *nearest, *respond, *listener_fake;
};

TEST_F(ProximityTriggerTest, TheNearestCandidateWithinTheRadiusIsHandedOn) {
  Listeners(2);
  g.Write<u32>(trigger + 4, 0x10);
  Candidate(0, 5.0f);
  Candidate(1, 2.0f);  // exactly at the radius: in range
  Candidate(2, -2.0f);  // as near: the first stays the nearest
  Candidate(3, 3.0f);
  Check(4);
  EXPECT_EQ(g.Read<u32>(trigger + 4), 0x11u);
  ASSERT_EQ(nearest->calls().size(), 1u);
  EXPECT_EQ(nearest->calls()[0].r[0], node);
  EXPECT_EQ(nearest->calls()[0].r[1], 1u);
  EXPECT_EQ(nearest->calls()[0].r[2], candidates + 64);
  EXPECT_EQ(seen_nearest, 1);
  EXPECT_EQ(seen_word, 0x5A5Au) << "the event is copied";
  EXPECT_EQ(g.Read<u32>(event + 176), 0u) << "the caller's event is left alone";
  ASSERT_EQ(listener_fake->calls().size(), 2u);
  EXPECT_EQ(listener_fake->calls()[1].r[1], 4u);
  EXPECT_EQ(listener_fake->calls()[1].r[2], candidates);
  // Out of range: bit cleared, nearest still reported, no cell link.
  Candidate(1, 2.5f);
  Candidate(2, 2.5f);
  Check(4);
  EXPECT_EQ(g.Read<u32>(trigger + 4), 0x10u);
  EXPECT_EQ(nearest->calls().size(), 1u);
  EXPECT_EQ(seen_nearest, 1);
}

TEST_F(ProximityTriggerTest, SwitchesForcedResultsAndNoListeners) {
  Candidate(0, 1.0f);
  // Without listeners only the flag changes.
  Check(1);
  EXPECT_EQ(InRange(), 1u);
  EXPECT_TRUE(respond->calls().empty());
  Listeners(1);
  // Mode 1, a closed gate, a zero radius, a dead target: no check.
  struct Case {
    u32 at;
    u32 value;
  };
  const u32 gate = Zeroed(16);
  for (const Case c : {Case{16, 1}, Case{12, gate}, Case{40, 0}, Case{52, 0x00020007}}) {
    const u32 saved = g.Read<u32>(trigger + c.at);
    g.Write<u32>(trigger + c.at, c.value);
    g.Write<u32>(trigger + 4, 1);
    Check(1);
    EXPECT_EQ(InRange(), 0u) << c.at;
    g.Write<u32>(trigger + c.at, saved);
  }
  EXPECT_TRUE(nearest->calls().empty());
  EXPECT_EQ(respond->calls().size(), 4u);
  // n = 0: cleared, listeners told with nearest 0.
  g.Write<u32>(trigger + 4, 1);
  Check(0);
  EXPECT_EQ(InRange(), 0u);
  EXPECT_EQ(seen_nearest, 0);
  // Forced by the target or by the node: in range, candidates not looked at.
  Candidate(0, 50.0f);
  g.Write<u32>(target + 88, 2);
  Check(1);
  EXPECT_EQ(InRange(), 1u);
  g.Write<u32>(target + 88, 0);
  g.Write<u16>(node + 8, 4);
  Check(1);
  EXPECT_EQ(InRange(), 1u);
  EXPECT_TRUE(nearest->calls().empty());
}

}  // namespace
}  // namespace corvale::guest::effects
