/*
 * Runs the script value elements' guest routines over hand-built guest memory and checks the
 * floats they return, the words they store and the text they write. The fixture puts marker
 * constants in title data and builds one frame pointing to an argument record and a value record,
 * which a test links into the frame stack when it wants an open frame. Other tests lay out small
 * elements by offset and replace engine queries with fakes.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/services/input.h"
#include "guest/script/services/value_elements.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;
using guest::testing::GuestTest;
using namespace value_elements;
namespace va = value_elements::address;

// Neither constant has its natural value, so a routine that used a literal 0 or 1 instead of
// reading title data would give a visibly different result.
constexpr float kFalseValue = -0.5f;
constexpr float kTrueValue = 3.0f;

// The frame holds the argument record's address at +12 and the value record's at +16. It is built
// but not linked, so routines find it only after Open().
class ValueElementTest : public GuestTest {
 protected:
  ValueElementTest() {
    env.PutTitle<float>(guest::core::title::kFloatZero, kFalseValue);
    env.PutTitle<float>(guest::core::title::kFloatOne, kTrueValue);
    env.PutTitle<float>(guest::core::title::kTickScale, 0.5f);
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, 30);
    record = env.Alloc(84);
    args = env.Alloc(32);
    frame = env.Alloc(20);
    g.Write<u32>(frame + 12, args);
    g.Write<u32>(frame + 16, record);
    // Nine different floats from +8 to +40, so a value read names its slot: index 3 holds 13.0 at
    // 8 + 4 x 3 = 20.
    for (u32 i = 0; i < 9; ++i) g.Write<float>(record + 8 + 4 * i, 10.0f + static_cast<float>(i));
  }
  u32 Ref(u32 mode, s32 index) {
    const u32 e = env.Alloc(16);
    g.Write<u32>(e + 8, mode);
    g.Write<s32>(e + 12, index);
    return e;
  }
  void Open() { g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame); }
  u32 record = 0, args = 0, frame = 0;
};

TEST_F(ValueElementTest, FrameReferencesReadAndWriteTheInnermostFrame) {
  Open();
  struct Case {
    u32 mode;
    s32 index;
    float want;  // evaluate before any assign
    u32 written;  // record offset the assign reaches, 0 for none
  };
  // Mode 0 reaches the first four floats and mode 1 the five after them, so mode 1 index 0 is 14.0
  // at +24. Mode 0 index 4 must be refused although it would land on that same float. So must
  // 0x40000000: times 4 it wraps to 0 in 32 bits and would pass for index 0.
  const Case cases[] = {
      {0, 0, 10.0f, 8},  {0, 3, 13.0f, 20},          {1, 0, 14.0f, 24},           {1, 4, 18.0f, 40},
      {0, 4, kFalseValue, 0}, {0, -1, kFalseValue, 0}, {1, 5, kFalseValue, 0}, {1, 0x40000000, kFalseValue, 0},
      {3, 0, kFalseValue, 0},
  };
  for (const Case& c : cases) {
    const u32 e = Ref(c.mode, c.index);
    EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::FrameValueRefEvaluate), e), c.want) << c.mode << "/" << c.index;
    // The whole record is saved before the assign. The written word is later put back, so the
    // final comparison fails if any other byte changed, and the next case starts from the original
    // floats.
    std::vector<u8> before(g.Host(record), g.Host(record) + 84);
    env.Call(AddressOf(guest::script::routine::FrameValueRefAssign), e, 99.0f);
    if (c.written != 0) {
      EXPECT_EQ(g.Read<float>(record + c.written), 99.0f) << c.mode << "/" << c.index;
      g.Write<float>(record + c.written, c.want);
    }
    EXPECT_EQ(std::vector<u8>(g.Host(record), g.Host(record) + 84), before) << c.mode << "/" << c.index;
  }
  // Mode 2: the argument record's flag byte.
  const u32 flag = Ref(2, 0);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::FrameValueRefEvaluate), flag), kFalseValue);
  // The byte becomes 1 when the value differs from the title's false constant, not from literal
  // zero: 0.0 differs from -0.5 and gives 1. NaN is unequal to everything, so it counts as true
  // too.
  for (const auto& [value, want] : {std::pair{7.0f, 1}, std::pair{kFalseValue, 0},
                                    std::pair{std::numeric_limits<float>::quiet_NaN(), 1}, std::pair{0.0f, 1}}) {
    env.Call(AddressOf(guest::script::routine::FrameValueRefAssign), flag, value);
    EXPECT_EQ(g.Read<u8>(args + 24), want) << value;
    EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::FrameValueRefEvaluate), flag), want ? kTrueValue : kFalseValue);
  }
}

TEST_F(ValueElementTest, NoFrameReadsFalseAndWritesNothing) {
  g.Write<u32>(guest::script::title::kScriptFrameStackHead, 0);
  for (const u32 mode : {0u, 1u, 2u}) {
    const u32 e = Ref(mode, 0);
    EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::FrameValueRefEvaluate), e), kFalseValue);
    env.Call(AddressOf(guest::script::routine::FrameValueRefAssign), e, 5.0f);
  }
  // Index 0 of modes 0 and 1 would land on these two floats, and mode 2 on the flag byte, if a
  // write went through.
  EXPECT_EQ(g.Read<float>(record + 8), 10.0f);
  EXPECT_EQ(g.Read<float>(record + 24), 14.0f);
  EXPECT_EQ(g.Read<u8>(args + 24), 0);
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(ValueElementTest, GlobalDuration) {
  const u32 element = env.Alloc(16);
  g.Write<u32>(guest::script::title::kDurationTimer, 0);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::GlobalDurationEvaluate), element), kFalseValue);
  env.Call(AddressOf(guest::script::routine::GlobalDurationAssign), element, 1.0f);  // no timer: nothing to write
  const u32 timer = env.Alloc(32);
  g.Write<u32>(guest::script::title::kDurationTimer, timer);
  g.Write<s32>(timer + 24, 7);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::GlobalDurationEvaluate), element), 3.5f);
  // The stored count is seconds times 30, truncated toward zero, except that a result of 0 becomes
  // 1: 0.01 x 30 = 0.3 is stored as 1. Products too large for a signed word stop at its limits,
  // and NaN ends at the lower one.
  struct Case {
    float seconds;
    s32 ticks;
  };
  // Tick rate 30: 0 seconds stores 1; 2.5 / 30 seconds is 2.5 ticks, stored 2.
  for (const Case& c : {Case{0.0f, 1}, Case{2.5f / 30.0f, 2}, Case{-0.1f, -3}, Case{1e10f, 2147483647},
                        Case{-1e10f, std::numeric_limits<s32>::min()},
                        Case{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<s32>::min()},
                        Case{0.01f, 1}}) {
    env.Call(AddressOf(guest::script::routine::GlobalDurationAssign), element, c.seconds);
    EXPECT_EQ(g.Read<s32>(timer + 24), c.ticks) << c.seconds;
  }
  // The product is rounded to single precision before the truncation:
  // 30 x 0.56666666 (0x3F111111) is 16.9999998..., which rounds to 17.
  env.Call(AddressOf(guest::script::routine::GlobalDurationAssign), element, std::bit_cast<float>(0x3F111111u));
  EXPECT_EQ(g.Read<s32>(timer + 24), 17);
}

TEST_F(ValueElementTest, GameStateCodes) {
  const u32 element = env.Alloc(16);
  // Static storage lets the captureless lambda below read it; its value selects the launch option
  // that the fake reports as present.
  static u32 found = 0;
  env.FakeAt(AddressOf(guest::core::routine::FindLaunchOption)).Does([](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 == found ? 1 : 0; });
  // The factor 10 separates the index from the table value: with language index -4, code 8 answers
  // -4 and code 9 answers -40.
  env.FakeAt(AddressOf(guest::core::routine::LanguageTableValueAt)).Does([](PPCContext& c, u8*) { c.r3.s64 = c.r3.s32 * 10; });
  // Nonzero as a word but zero as a byte, so a query that tested the full register would take it
  // for true.
  env.FakeAt(AddressOf(guest::core::routine::GetSessionSwitchFlag)).Returns(0x100);  // low byte clear
  env.FakeAt(AddressOf(guest::core::routine::GetLastSessionSwitchFlag)).Returns(1);
  env.FakeAt(AddressOf(guest::core::routine::GetScriptRequestFlag)).Returns(1);
  env.FakeAt(AddressOf(guest::platform::routine::GetFrontEndFloat)).ReturnsFloat(0.125);
  env.FakeAt(AddressOf(guest::platform::routine::GetFrontEndFlag)).Returns(0);
  g.Write<s32>(guest::script::title::kGameMode, 1);
  g.Write<s32>(guest::core::title::kLanguageIndex, -4);
  found = guest::script::title::kLaunchOptionB;
  const float F = kFalseValue, T = kTrueValue;
  const float want[29] = {F, F, T, F, T, T, T, T, -4.0f, -40.0f, F, F, T, 0.125f, T,
                          F, T, F, F, F, F, F, F, F, F, F, F, F, F};
  for (u32 code = 0; code < 29; ++code) {
    g.Write<u32>(element + 8, code);
    EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::EvaluateGameStateQuery), element), want[code]) << "code " << code;
  }
  // 29 is the first code past the table; 0xFFFFFFFF would be -1 if compared as signed and slip
  // under an upper bound alone.
  for (const u32 code : {29u, 0xFFFFFFFFu}) {
    g.Write<u32>(element + 8, code);
    EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::EvaluateGameStateQuery), element), F) << code;
  }
  // Codes 0, 1 and 3 were false above. With option A found, code 1 is true in mode 2 and code 3 in
  // mode 0; code 0 is then asked with mode 0 still set.
  found = guest::script::title::kLaunchOptionA;
  for (const auto& [mode, code] : {std::pair{2, 1u}, std::pair{0, 3u}}) {
    g.Write<s32>(guest::script::title::kGameMode, mode);
    g.Write<u32>(element + 8, code);
    EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::EvaluateGameStateQuery), element), T) << code;
  }
  g.Write<u32>(element + 8, 0);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::EvaluateGameStateQuery), element), T);
  for (const u32 query : va::kServiceQueries) EXPECT_EQ(env.Call<float>(query, element), F) << std::hex << query;
  EXPECT_TRUE(env.traps().empty());
}

// Formats and texts are replaced with short ones, so the expected strings can be read off this
// test. The describe routines append to the buffer, while the handle name copy starts it afresh.
TEST_F(ValueElementTest, NamesAndDescriptions) {
  env.PutTitleText(guest::core::title::kLanguageUnknownText, "none");
  env.PutTitleText(guest::script::title::kParameterFormat, "arg%d");
  env.PutTitleText(guest::script::title::kSlotFormat, "slot%d");
  env.PutTitleText(guest::script::title::kFlagFormat, "flag");
  env.PutTitleText(guest::script::title::kFloatFormat, "%.2f");
  env.PutTitleText(guest::script::title::kFlagTextFormat, "%s:%s");
  env.PutTitleText(guest::script::title::kFlagSetText, "on");
  env.PutTitleText(guest::core::title::kEmptyText, "off");
  env.PutTitleText(guest::core::title::kStaleHandleText, "stale");
  const u32 buffer = env.Alloc(256);
  const auto text = [&] { return std::string(reinterpret_cast<const char*>(g.Host(buffer))); };

  // A stale handle names the default text of the name lookup.
  const u32 reference = env.Alloc(8);
  g.Write<u32>(reference, 7);
  g.Write<u32>(reference + 4, 0x00420009);
  env.Call(AddressOf(guest::script::routine::DescribeValueRef), reference, buffer);
  const std::string stale = text();
  EXPECT_EQ(stale, "stale");
  g.Write<u32>(reference, 6);
  env.Call(AddressOf(guest::script::routine::DescribeValueRef), reference, buffer);
  EXPECT_EQ(text(), stale + "none");

  const u32 holder = env.Alloc(16);
  g.Write<u32>(holder + 8, 0x00420009);
  env.Call(AddressOf(guest::script::routine::CopyHandleName), holder, buffer);
  EXPECT_EQ(text(), stale);

  g.Write<u8>(buffer, 0);
  // Indexes are printed one higher than stored: mode 0 index 2 gives "arg3" and mode 1 index 0
  // gives "slot1". Mode 2 prints the flag text and mode 5 adds nothing.
  env.Call(AddressOf(guest::script::routine::FrameValueRefDescribe), Ref(0, 2), buffer);
  env.Call(AddressOf(guest::script::routine::FrameValueRefDescribe), Ref(1, 0), buffer);
  env.Call(AddressOf(guest::script::routine::FrameValueRefDescribe), Ref(2, 0), buffer);
  env.Call(AddressOf(guest::script::routine::FrameValueRefDescribe), Ref(5, 0), buffer);
  EXPECT_EQ(text(), "arg3slot1flag");

  g.Write<u8>(buffer, 0);
  const u32 constant = env.Alloc(16);
  g.Write<float>(constant + 8, 1.5f);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::FloatConstantEvaluate), constant), 1.5f);
  env.Call(AddressOf(guest::script::routine::FloatConstantDescribe), constant, buffer);
  const u32 flag = env.Alloc(16);
  // The byte at +12 picks the second text: "on" when set, and kEmptyText, given here as "off" so
  // that it shows, when clear.
  g.Write<u8>(flag + 12, 1);
  env.Call(AddressOf(guest::script::routine::FlagTextElementDescribe), flag, buffer);
  g.Write<u8>(flag + 12, 0);
  env.Call(AddressOf(guest::script::routine::FlagTextElementDescribe), flag, buffer);
  EXPECT_EQ(text(), "1.50none:onnone:off");
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::script
