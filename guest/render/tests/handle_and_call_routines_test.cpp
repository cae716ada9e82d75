// The handle release, the scaled handle integers, the deferred call, the
// state-group test, the per-pad counters and the stick pair accumulator.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "guest/kit/testing/guest_test.h"
#include "runtime/base/fused_multiply_add.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/input/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

using guest::testing::FakeFunction;
using guest::testing::GuestTest;

inline constexpr u32 kVtable = 0x82010000;

// Provides objects that resolve through the handle table and whose virtual calls land in one
// recording fake.
class HandleAndCallRoutinesTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    slot_fake = &env.AddFake("virtual");
    // The fake sits in slots 9 and 18, at byte offsets 36 and 72; the remaining slots are zero.
    std::initializer_list<u32> slots = {0, 0, 0, 0, 0, 0, 0, 0, 0, slot_fake->address(), 0, 0, 0, 0, 0, 0, 0, 0,
                                        slot_fake->address()};
    env.PutTitleVtable(kVtable, slots);
  }
  // An object in the handle table under index | 0x10000.
  u32 Live(u32 index) {
    const u32 object = env.Alloc(900);
    g.Write<u32>(object, kVtable);
    // The object stores its own full handle. The low half of a handle picks the table entry, and
    // the rest has to match this word for the handle to count as live.
    g.Write<u32>(object + 68, 0x10000 | index);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * index, object);
    return object;
  }
  FakeFunction* slot_fake = nullptr;
};

TEST_F(HandleAndCallRoutinesTest, TheCheckedReleaseDeletesOnlyALiveObjectAndAlwaysClearsTheSlot) {
  const u32 object = Live(5);
  const u32 slot = env.Alloc(4);
  g.Write<u32>(slot, 0x10005);
  env.Call(AddressOf(routine::ResolveHandleChecked), slot);
  ASSERT_EQ(slot_fake->calls().size(), 1u);
  EXPECT_EQ(slot_fake->calls()[0].r[0], object);
  EXPECT_EQ(slot_fake->calls()[0].r[1], 1u) << "the deleting destructor frees";
  EXPECT_EQ(g.Read<u32>(slot), 0u);
  // 0x20005 reaches the object but does not match its stored handle, 0x10009 picks an entry with
  // no object, and 0 is the empty handle. The slot is cleared in each case.
  for (const u32 stale : {0x20005u, 0x10009u, 0u}) {
    g.Write<u32>(slot, stale);
    env.Call(AddressOf(routine::ResolveHandleChecked), slot);
    EXPECT_EQ(g.Read<u32>(slot), 0u);
  }
  EXPECT_EQ(slot_fake->calls().size(), 1u) << "stale and empty slots delete nothing";
}

// The plain form rounds the product to single precision before truncating;
// the offset form rounds the fused sum once.
TEST_F(HandleAndCallRoutinesTest, ScaledIntegersRoundAsTheTitleDoesAndSaturate) {
  const u32 source = Live(7);
  const u32 record = env.Alloc(32), out = env.Alloc(4);
  // Three times this value is 5 - 2^-23. Floats near 5 are too coarse for that, so the rounded
  // product is exactly 5.
  const float third_of_five = std::bit_cast<float>(0x3FD55555u);  // 3 x this is just below 5
  struct Case {
    u32 handle;
    s32 value;
    float scale;
    s32 offset;
    u32 plain, with_offset;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Products beyond the integer range stick at its ends, and NaN gives the lowest value.
  // Truncation goes towards zero: -3.5 becomes -3, and -3.5 + 2 = -1.5 becomes -1. A stale or
  // empty handle gives 0 and ignores scale and offset.
  const Case cases[] = {
      {0x10007, 3, third_of_five, -4, 5, 0},
      {0x10007, 1 << 30, 2.0f, 0, 0x7FFFFFFF, 0x7FFFFFFF},
      {0x10007, -(1 << 30), 3.0f, 0, 0x80000000, 0x80000000},
      {0x10007, 7, nan, 1, 0x80000000, 0x80000000},
      {0x10007, -7, 0.5f, 2, static_cast<u32>(-3), static_cast<u32>(-1)},
      {0x20007, 3, nan, 0, 0, 0},
      {0, 3, 1.0f, 9, 0, 0},
  };
  // The offset case's reference: one fused step, rounded once.
  const float fused = static_cast<float>(qel::FusedMultiplyAdd(3.0, static_cast<double>(third_of_five), -4.0));
  // Confirms that the first case separates the two forms: the fused sum is 1 - 2^-23 and truncates
  // to 0, while 5 - 4 truncates to 1.
  ASSERT_EQ(static_cast<s32>(fused), 0);
  ASSERT_EQ(static_cast<s32>(static_cast<float>(3.0f * third_of_five) - 4.0f), 1) << "separate rounding differs";
  for (const Case& c : cases) {
    g.Write<u32>(record + 8, c.handle);
    g.Write<s32>(record + 12, c.offset);
    g.Write<float>(record + 24, c.scale);
    g.Write<s32>(source + 88, c.value);
    // The marker makes the zero answers meaningful, as a routine that stored nothing would leave
    // 0xDDDDDDDD.
    g.Write<u32>(out, 0xDDDDDDDD);
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::ScaledHandleIntEvaluate), out, record), out);
    EXPECT_EQ(g.Read<u32>(out), c.plain) << c.value << " x " << c.scale;
    g.Write<u32>(out, 0xDDDDDDDD);
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::ScaledHandleIntEvaluateWithOffset), out, record), out);
    EXPECT_EQ(g.Read<u32>(out), c.with_offset) << c.value << " x " << c.scale << " + " << c.offset;
  }
}

TEST_F(HandleAndCallRoutinesTest, TheDeferredCallPassesTheRecordAndRestoresTheTargetWord) {
  env.FakeAt(AddressOf(objects::routine::NextSerialNumber)).Returns(0x55);
  const u32 callee = Live(1), owner = env.Alloc(16), record = env.Alloc(20), target = env.Alloc(900);
  // The first word of the record is the callee's address itself, not a handle.
  g.Write<u32>(record, callee);
  g.Write<u32>(record + 4, 0x44);
  g.Write<float>(record + 8, 2.5f);
  g.Write<u32>(record + 12, 0x1212);
  g.Write<u32>(record + 16, 0x1616);
  g.Write<u32>(target + 20, 0x2020);
  u32 during = 0;
  slot_fake->Does([&](PPCContext& c, u8*) {
    during = g.Read<u32>(target + 20);
    // Spoils the word during the call, so the check afterwards passes only if the old value is put
    // back from a saved copy.
    g.Write<u32>(target + 20, 0xBAD);
    c.r3.u64 = 77;
  });
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::DeferredCallRecordInvoke), owner, record, target), 77u);
  ASSERT_EQ(slot_fake->calls().size(), 1u);
  const auto& r = slot_fake->calls()[0].r;
  EXPECT_EQ((std::array<u64, 8>{r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]}),
            (std::array<u64, 8>{callee, owner, target + 16, 0x55, 0x1616, target, target + 832, 0x44}));
  EXPECT_EQ(slot_fake->calls()[0].f[0], 2.5);
  // The word from record + 12 replaces the target's own only while the call runs.
  EXPECT_EQ(during, 0x1212u);
  EXPECT_EQ(g.Read<u32>(target + 20), 0x2020u) << "whatever the call left there";
}

TEST_F(HandleAndCallRoutinesTest, StateGroupAndPerPadCounters) {
  const u32 object = env.Alloc(220);
  for (u32 state = 0; state <= 11; ++state) {
    g.Write<u32>(object + 216, state);
    const u32 expected = state == 0 || state == 1 || state == 7 || state == 8;
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::TestStateGroup), object), expected) << state;
  }
  // All bits set, or -1 as a signed number, must not slip into the group through a signed "below
  // 2" comparison.
  g.Write<u32>(object + 216, 0xFFFFFFFF);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::TestStateGroup), object), 0u);

  for (u32 i = 0; i < 4; ++i) {
    // The pad records are 2116 bytes apart. The word after each counter gets its own value, so
    // that clearing too much is noticed.
    g.Write<u32>(0x824BB500 + 2116 * i, 10 + i);
    g.Write<u32>(0x824BB504 + 2116 * i, 20 + i);
  }
  g.Write<u32>(0x824B8D10, 1);
  g.Write<u32>(0x82450694, 2);
  env.Call(AddressOf(routine::ClearPerPadCounters));
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(g.Read<u32>(0x824BB500 + 2116 * i), 0u);
    EXPECT_EQ(g.Read<u32>(0x824BB504 + 2116 * i), 20 + i) << "the rest of the pad record is kept";
  }
  EXPECT_EQ(g.Read<u32>(0x824B8D10), 0u);
  EXPECT_EQ(g.Read<u32>(0x82450694), 0u);
}

// Replaces the byte-to-deflection routine with a table, so each test picks the exact deflection
// that enters the arithmetic.
class AxisPairTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, -1.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    // The deflection of a byte is read from a table the test fills.
    axis = &env.FakeAt(AddressOf(input::routine::AxisFromByte)).Does([this](PPCContext& c, u8*) {
      // The result is handed back as a double in f1, which lets a test supply NaN or a value with
      // chosen low bits.
      c.f[1] = deflection[c.r3.u32 & 0xFF];
    });
    settings = env.Alloc(112);
    // The settings record supplies the dead zone byte at +104 and the factor 3.0 at +108 that
    // multiplies the deflection.
    g.Write<u8>(settings + 104, 9);
    g.Write<float>(settings + 108, 3.0f);
    g.Write<u32>(guest::core::title::kCameraSettings, settings);
    pair = env.Alloc(8);
    outs = env.Alloc(8);
  }
  void Run(u8 x, u8 y) { env.Call(AddressOf(routine::AccumulateAxisPair), pair, x, y, outs, outs + 4); }

  double deflection[256] = {};
  FakeFunction* axis = nullptr;
  u32 settings = 0, pair = 0, outs = 0;
};

// x is one fused step, y a rounded product then a rounded sum: on these
// inputs the two differ in the last bit.
TEST_F(AxisPairTest, XIsFusedYIsRoundedTwiceBothClampedAndStoredTwice) {
  // Three times this value is 1 - 29 * 2^-25, halfway between two floats. The fused step subtracts
  // 0.5 first and keeps the result exactly, while the separate product is rounded and ends up
  // 2^-25 away.
  const float a = std::bit_cast<float>(0x3EAAAAA1u);
  deflection[200] = a;
  g.Write<float>(pair, -0.5f);
  g.Write<float>(pair + 4, -0.5f);
  Run(200, 200);
  const float x = static_cast<float>(qel::FusedMultiplyAdd(a, 3.0, -0.5));
  const float y = static_cast<float>(a * 3.0f) + -0.5f;
  ASSERT_NE(std::bit_cast<u32>(x), std::bit_cast<u32>(y));
  EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(pair)), std::bit_cast<u32>(x));
  EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(outs)), std::bit_cast<u32>(x));
  EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(pair + 4)), std::bit_cast<u32>(y));
  EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(outs + 4)), std::bit_cast<u32>(y));
  ASSERT_EQ(axis->calls().size(), 2u);
  EXPECT_EQ(axis->calls()[0].r[1], 9u) << "the dead zone is passed";

  // Past either end, and NaN, clamp; the y axis is asked first.
  deflection[10] = -1.0;
  deflection[250] = std::numeric_limits<double>::quiet_NaN();
  // x would be about 0.5 - 3 = -2.5 and is held at -1.
  Run(10, 250);
  EXPECT_EQ(axis->calls()[2].r[0], 250u);
  EXPECT_EQ(axis->calls()[3].r[0], 10u);
  EXPECT_EQ(g.Read<float>(pair), -1.0f);
  EXPECT_EQ(g.Read<float>(pair + 4), -1.0f) << "NaN is not above the lower bound";
  deflection[240] = 1.0;
  // Both values start from -1 after the last run, so each becomes -1 + 3 = 2 and is held at 1.
  Run(240, 240);
  EXPECT_EQ(g.Read<float>(outs), 1.0f);
  EXPECT_EQ(g.Read<float>(outs + 4), 1.0f);
}

TEST_F(AxisPairTest, WithoutTheSettingsObjectNothingChanges) {
  g.Write<u32>(guest::core::title::kCameraSettings, 0);
  g.Write<float>(pair, 0.25f);
  g.Write<float>(outs, 7.0f);
  deflection[200] = 0.5;
  Run(200, 200);
  EXPECT_EQ(g.Read<float>(pair), 0.25f);
  EXPECT_EQ(g.Read<float>(outs), 7.0f);
  // The settings pointer is tested before any deflection is asked for, so a null pointer costs
  // neither a read nor a store.
  EXPECT_TRUE(axis->calls().empty());
}

}  // namespace
}  // namespace corvale::guest::render
