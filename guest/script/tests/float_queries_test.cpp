// Float queries: the selector tables of the query elements, the state-bit
// query, the clamped inverse interpolation, the rate records, the wrapped
// angle, the pair and colour setters, the camera sub-record copy and the
// element manager record copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "guest/core/threads.h"
#include "guest/platform/platform_calls.h"
#include "guest/script/services/camera.h"
#include "guest/script/services/float_queries.h"
#include "guest/script/services/services.h"
#include "guest/script/tests/object_world.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;

// Calls the script's float routines at their addresses over guest memory laid out by hand, and
// checks the floats or bytes they leave. Many answers come from title data, so SetUp puts -3 and 7
// there in place of 0 and 1, which tells a title answer apart from a 0.0 or 1.0 the routine makes
// itself. A test that needs other constants puts them in before its calls. The element queries
// find their selector in a record built by Element, while StateBitQuery takes it as an argument.
constexpr float kFalse = -3.0f;  // distinct from 0.0 so the two kinds of answer show
constexpr float kTrue = 7.0f;

class FloatQueriesTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kFalse);
    env.PutTitle<float>(guest::core::title::kFloatOne, kTrue);
    env.PutTitle<float>(guest::core::title::kTickScale, 0.25f);
    env.PutTitle<float>(guest::core::title::kMathConstHeadingThreshold, -180.0f);
    env.PutTitle<float>(guest::core::title::kMathConstHeadingWrap, 360.0f);
    env.PutTitle<float>(guest::core::title::kByteToUnit, 0.5f);
    env.PutTitle<float>(0x820019AC, 2.0f);
    env.PutTitle<float>(0x820019A8, 3.0f);
    env.PutTitle<float>(0x8200275C, 4.0f);
    env.PutTitle<float>(0x82002338, 5.0f);
  }
  u32 Element(u32 selector) {
    const u32 e = env.Alloc(16);
    g.Write<u32>(e + 8, selector);
    return e;
  }
  float F(u32 at) { return g.Read<float>(at); }
};

TEST_F(FloatQueriesTest, ModeEqualsQuerySelectors) {
  u32 mode = 0;
  // Bit 8 is noise above the low byte: a comparison of the whole register would see 263 instead of
  // 7 and fail.
  env.FakeAt(AddressOf(guest::core::routine::QueryGlobalModeFlag), "mode").Does([&](PPCContext& c, u8*) { c.r3.u64 = 0x100 | mode; });
  struct Case {
    u32 mode, selector;
    float answer;
  };
  // Selectors 0 and 1 compare the mode with the title's zero and one: mode 7 matches selector 1
  // because kFloatOne is 7, and misses selector 0 because kFloatZero is -3. A comparison answers
  // 1.0 or 0.0, an unknown selector kFalse.
  for (const Case c : {Case{7, 1, 1.0f}, Case{7, 0, 0.0f}, Case{2, 2, 1.0f}, Case{3, 3, 1.0f}, Case{4, 4, 1.0f},
                       Case{5, 5, 1.0f}, Case{4, 5, 0.0f}, Case{7, 6, kFalse}, Case{7, 99, kFalse}}) {
    mode = c.mode;
    EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::ModeEqualsQuery), Element(c.selector)), c.answer)
        << c.mode << " " << c.selector;
  }
  // The mode is the low byte of the answer, unsigned.
  env.PutTitle<float>(guest::core::title::kFloatZero, 253.0f);
  // As a signed byte 253 would be -3 and miss the 253.0 just put in the title.
  mode = 253;
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::ModeEqualsQuery), Element(0)), 1.0f);
}

TEST_F(FloatQueriesTest, ZeroAndPlatformQuerySelectors) {
  for (const u32 selector : {0u, 1u, 2u}) {
    EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::ZeroQueryAsFloat), Element(selector)), 0.0f) << selector;
  }
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::ZeroQueryAsFloat), Element(3)), kFalse);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::QueryObjectMatches), Element(0)), kFalse);
  // The query object is always 0: no virtual call, whatever the selector.
  for (const u32 selector : {0u, 1u}) env.Call(AddressOf(guest::script::routine::ZeroQuerySetFlag), Element(selector), 1.0f);

  // Selector 0 tests bit 0x1000 of the first word; 0xEFFF further down is the low 16 bits without
  // it and gives 0.0. Selector 1 answers kTrue when the second word is 0, and selector 2 converts
  // the signed third word.
  g.Write<u32>(0x8244E9C0, 0x1000);
  g.Write<u32>(0x8244DDD4, 0);
  g.Write<s32>(0x8244DDD8, -12);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::PlatformStateQuery), Element(0)), 1.0f);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::PlatformStateQuery), Element(1)), kTrue);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::PlatformStateQuery), Element(2)), -12.0f);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::PlatformStateQuery), Element(3)), kFalse);
  g.Write<u32>(0x8244E9C0, 0xEFFF);
  g.Write<u32>(0x8244DDD4, 5);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::PlatformStateQuery), Element(0)), 0.0f);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::PlatformStateQuery), Element(1)), kFalse);
}

TEST_F(FloatQueriesTest, QueriesOfAnObjectCallItsSlots) {
  // With a query object in place the setter picks slot 148 or 149 and the
  // match compares slot 15 with the selector word.
  FakeFunction& set_a = env.AddFake("148");
  FakeFunction& set_b = env.AddFake("149");
  FakeFunction& kind = env.AddFake("15").Returns(1);
  const u32 object = Object();
  const u32 table = g.Read<u32>(object);
  // The new table needs 160 words because slot 149 lies past the 40 copied from the object's own.
  // The copy must come first: slot 15 is among those 40 and would lose its fake.
  const u32 big = env.Alloc(4 * 160);
  for (u32 i = 0; i < 40; ++i) g.Write<u32>(big + 4 * i, g.Read<u32>(table + 4 * i));
  g.Write<u32>(big + 4 * 148, set_a.address());
  g.Write<u32>(big + 4 * 149, set_b.address());
  g.Write<u32>(big + 4 * 15, kind.address());
  g.Write<u32>(object, big);
  env.FakeAt(0x820AC338, "zero query").Returns(object);
  env.Call(AddressOf(guest::script::routine::ZeroQuerySetFlag), Element(0), kFalse);
  // The flag says whether the value differs from the title's zero: kFalse is that zero and passes
  // 0, while NaN compares unequal and passes 1. Selector 2 reaches neither slot.
  env.Call(AddressOf(guest::script::routine::ZeroQuerySetFlag), Element(1), std::numeric_limits<float>::quiet_NaN());
  env.Call(AddressOf(guest::script::routine::ZeroQuerySetFlag), Element(2), 1.0f);
  ASSERT_EQ(set_a.calls().size(), 1u);
  EXPECT_EQ(set_a.calls()[0].r[1], 0u);
  ASSERT_EQ(set_b.calls().size(), 1u);
  EXPECT_EQ(set_b.calls()[0].r[1], 1u);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::QueryObjectMatches), Element(1)), 1.0f);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::QueryObjectMatches), Element(2)), 0.0f);
}

TEST_F(FloatQueriesTest, StateBitQuery) {
  // Indexed by selector; the last three addresses run downward, so selector 3 has the highest.
  const u32 words[6] = {0x8244DDE8, 0x8244DDEC, 0x8244DDF0, 0x8244DDFC, 0x8244DDF8, 0x8244DDF4};
  for (u32 selector = 0; selector < 6; ++selector) {
    for (const u32 w : words) g.Write<u16>(w, 0);
    g.Write<u16>(words[selector], 1u << 9);
    EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::StateBitQuery), selector, u32{9}), kTrue) << selector;
    EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::StateBitQuery), selector, u32{8}), kFalse) << selector;
    // The bit number acts as a PowerPC word shift count, which uses its low six bits: 9 | 0x20 is
    // 41 and shifts everything out, while 9 | 0x40 is 73, wraps to 9 and finds the bit.
    EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::StateBitQuery), selector, u32{9 | 0x20}), kFalse) << selector;  // bit 5
    EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::StateBitQuery), selector, u32{9 | 0x40}), kTrue) << selector;
  }
  // Selector 7 answers from a byte flag and ignores the bit number; 0x20 would find nothing in a
  // word.
  g.Write<u8>(0x8244DDCE, 1);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::StateBitQuery), u32{7}, u32{0x20}), kTrue);
  g.Write<u8>(0x8244DDCE, 0);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::StateBitQuery), u32{7}, u32{0}), kFalse);
  for (const u32 w : words) g.Write<u16>(w, 0xFFFF);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::StateBitQuery), u32{6}, u32{1}), kFalse);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::StateBitQuery), u32{8}, u32{1}), kFalse);
}

TEST_F(FloatQueriesTest, InverseLerpClamped) {
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  struct Case {
    float x, low, high, answer;
  };
  // An empty range, low equal to high, answers 0 instead of dividing by 0. Inside 2 to 4, 3 gives
  // (3 - 2) / (4 - 2) = 0.5. In the reversed range 4 to 2 it lies below low and gives 0, although
  // the quotient would again be 0.5.
  for (const Case c : {Case{2, 2, 2, 0}, Case{5, 2, 2, 0}, Case{1, 2, 4, 0}, Case{2, 2, 4, 0}, Case{4, 2, 4, 1},
                       Case{9, 2, 4, 1}, Case{3, 2, 4, 0.5f}, Case{3, 4, 2, 0}}) {
    EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::InverseLerpClamped), c.x, c.low, c.high), c.answer)
        << c.x << " " << c.low << " " << c.high;
  }
}

TEST_F(FloatQueriesTest, RateRecords) {
  const u32 r = env.Alloc(32);
  // First kind: a zero count resets; one count measures |v - start|.
  env.Call(AddressOf(guest::script::routine::FloatRateRecordUpdate), r, 6.0f, s32{0});
  EXPECT_EQ(F(r), 6.0f);
  EXPECT_EQ(F(r + 4), 6.0f);
  EXPECT_EQ(F(r + 8), kFalse);
  env.Call(AddressOf(guest::script::routine::FloatRateRecordUpdate), r, 6.0f, s32{1});
  EXPECT_EQ(F(r + 20), 0.0f);
  env.Call(AddressOf(guest::script::routine::FloatRateRecordUpdate), r, 5.0f, s32{1});
  EXPECT_EQ(F(r), 6.0f);
  EXPECT_EQ(F(r + 4), 5.0f);
  EXPECT_EQ(F(r + 20), 4.0f);  // |5 - 6| / 0.25
  // Second kind: signed, scaled by the time scale.
  const u32 b = env.Alloc(32);
  g.Write<s32>(guest::core::title::kTicksPerFrame, 2);
  // This kind takes the count before the value, the first kind after it.
  env.Call(AddressOf(guest::script::routine::FloatRateRecordBUpdate), b, u32{0}, s32{0}, 6.0f);
  EXPECT_EQ(F(b + 16), 6.0f);
  EXPECT_EQ(F(b + 20), 6.0f);
  EXPECT_EQ(F(b + 24), kFalse);
  env.Call(AddressOf(guest::script::routine::FloatRateRecordBUpdate), b, u32{0}, s32{1}, 5.0f);
  EXPECT_EQ(F(b + 16), 6.0f);
  EXPECT_EQ(F(b + 20), 5.0f);
  EXPECT_EQ(F(b + 24), -2.0f);  // (5 - 6) / (0.25 / 0.5)
  // A negative count resets like 0: +16 takes the new value, where the counted update left it at
  // 6.
  env.Call(AddressOf(guest::script::routine::FloatRateRecordBUpdate), b, u32{0}, s32{-3}, 1.0f);
  EXPECT_EQ(F(b + 16), 1.0f);
}

TEST_F(FloatQueriesTest, WrappedAngle) {
  double answer = 0;
  // The fake checks its arguments, the negated float +16 and the float +20, before its answer
  // overwrites the first in f1.
  env.FakeAt(AddressOf(guest::console::routine::ArcTangent2), "atan2").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.f[1], -2.0);
    EXPECT_EQ(c.f[2], 3.0);
    c.f[1] = answer;
  });
  env.PutTitle<float>(0x820019B0, 10.0f);
  const u32 r = env.Alloc(32);
  g.Write<float>(r + 16, 2.0f);
  g.Write<float>(r + 20, 3.0f);
  struct Case {
    double atan;
    float angle;
  };
  // The answer is scaled by 10, and 360 is added at or below -180: -18 gives -180 and wraps to
  // 180, -17 stays at -170, -20 gives -200 and wraps to 160.
  for (const Case c : {Case{-18.0, 180.0f}, Case{-17.0, -170.0f}, Case{-20.0, 160.0f}}) {
    answer = c.atan;
    EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::ComputeWrappedAngle), r), c.angle) << c.atan;
  }
}

TEST_F(FloatQueriesTest, PairAndColourSetters) {
  const u32 pair_out = env.Alloc(8);
  // The getter fills the first float alone, and the setter's fake copies both as it is called. So
  // 9 and 4 show that the pair was fetched, its second half replaced and the result handed back.
  FakeFunction& get = env.AddFake("get").Does([&](PPCContext& c, u8*) { g.Write<float>(c.r4.u32, 9.0f); });
  FakeFunction& set = env.AddFake("set").Does([&](PPCContext& c, u8*) {
    g.Write<u64>(pair_out, g.Read<u64>(c.r4.u32));
  });
  const u32 object = Object({{17, &get}, {18, &set}});
  env.Call(AddressOf(guest::script::routine::SetPairSecond), object, 4.0f);
  EXPECT_EQ(set.calls().at(0).r[0], object);
  EXPECT_EQ(F(pair_out), 9.0f);
  EXPECT_EQ(F(pair_out + 4), 4.0f);

  const u32 record = env.Alloc(600);
  env.Call(AddressOf(guest::script::routine::SetThreeColours), record, u32{0xFF020406}, u32{0x00FF0000}, u32{0x12000001});
  // The three low bytes are scaled by 0.5, highest first: 0xFF020406 gives 1, 2, 3, and its top
  // byte is not used.
  const float want[9] = {1, 2, 3, 127.5f, 0, 0, 0, 0, 0.5f};
  for (u32 n = 0; n < 3; ++n) {
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(F(record + 528 + 16 * n + 4 * k), want[3 * n + k]) << n << k;
    EXPECT_EQ(g.Read<u32>(record + 540 + 16 * n), 0u);  // the fourth lane is not written
  }
}

TEST_F(FloatQueriesTest, CameraSubRecordCopySkipsItsGap) {
  const u32 from = env.Alloc(400), to = env.Alloc(400);
  for (u32 i = 0; i < 400; ++i) {
    g.Write<u8>(from + i, static_cast<u8>(i * 7 + 1));
    g.Write<u8>(to + i, 0xEE);
  }
  env.Call(AddressOf(guest::script::routine::CopyCameraSubRecord), to, from);
  for (u32 i = 0; i < 400; ++i) {
    // Byte 11 keeps the fill, and so do the 32 bytes from 368 on, which catch a copy that runs too
    // far.
    const bool field = i < 368 && i != 11;
    EXPECT_EQ(g.Read<u8>(to + i), field ? static_cast<u8>(i * 7 + 1) : 0xEE) << i;
  }
}

// The element manager record: which bytes its copy takes, with the queued
// requests bounded by the source's count and the table.
TEST_F(FloatQueriesTest, ManagerRecordCopyTakesItsFieldsAndTheQueuedRequests) {
  constexpr u32 kSize = 12688, kSpan = kSize + 16;
  // Tells which offsets the copy takes; the gaps between the ranges keep the fill. Queued requests
  // are 12 bytes each from +340, so 1024 of them end at 340 + 12288 = 12628, right where the count
  // lies. Clamping before the multiplication keeps 0x7FFFFFFF from overflowing and turns -1 into
  // no requests.
  const auto copied = [](u32 at, s32 count) {
    const u32 queued = static_cast<u32>(std::clamp(count, 0, 1024));
    return (at >= 8 && at < 116) || (at >= 128 && at < 248) || (at >= 256 && at < 336) ||
           (at >= 340 && at < 340 + 12 * queued) || (at >= 12628 && at < 12676);
  };
  struct Case {
    s32 count;
  };
  for (const Case c : {Case{0}, Case{1}, Case{3}, Case{1024}, Case{1025}, Case{-1}, Case{0x7FFFFFFF}}) {
    const u32 from = env.Alloc(kSpan), to = env.Alloc(kSpan);
    for (u32 i = 0; i < kSpan; ++i) {
      g.Write<u8>(from + i, static_cast<u8>(i * 7 + 1));
      g.Write<u8>(to + i, 0xEE);
    }
    g.Write<s32>(from + 12628, c.count);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::CopyTwoBlockRecord), to, from), to);
    for (u32 i = 0; i < kSpan; ++i) {
      // These four bytes hold the count, not the pattern. The check after the loop covers them and
      // expects even 1025 and -1 to arrive unclamped.
      if (i >= 12628 && i < 12632) continue;
      ASSERT_EQ(g.Read<u8>(to + i), copied(i, c.count) ? static_cast<u8>(i * 7 + 1) : 0xEE)
          << "byte " << i << " count " << c.count;
    }
    EXPECT_EQ(g.Read<s32>(to + 12628), c.count);
  }
}

TEST_F(FloatQueriesTest, ManagerRecordCopyOntoItselfChangesNothing) {
  const u32 record = env.Alloc(12688);
  for (u32 i = 0; i < 12688; ++i) g.Write<u8>(record + i, static_cast<u8>(i * 13 + 5));
  // A full table makes the copy onto itself cover the whole request area too.
  g.Write<s32>(record + 12628, 1024);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::CopyTwoBlockRecord), record, record), record);
  for (u32 i = 0; i < 12688; ++i) {
    if (i >= 12628 && i < 12632) continue;
    ASSERT_EQ(g.Read<u8>(record + i), static_cast<u8>(i * 13 + 5)) << i;
  }
}

}  // namespace
}  // namespace corvale::guest::script
