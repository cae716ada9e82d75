// The yes/no focus override over the return-value op's translated body,
// reached through the op's guest address: the focus follows only the
// remembered op on an open confirmation, and the body's value reaches the
// caller's run record with the stop bit, whichever op runs.
#include <gtest/gtest.h>

#include "guest/kit/testing/guest_test.h"
#include "guest/script/ops/routines.h"
#include "title/hooks/quit.h"

namespace corvale::quit {
namespace {

using guest::u32;

constexpr u32 kFloatZero = 0x82000A0C, kFloatOne = 0x82000A10, kFrameHead = 0x824FA3A8;

class FocusOverrideTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    ResetQuitState();
    env.PutTitle<float>(kFloatZero, 0.0f);
    env.PutTitle<float>(kFloatOne, 1.0f);
    auto& evaluate = env.AddFake("value").ReturnsFloat(2.5);
    const u32 vtable = env.Alloc(64);
    g.Write<u32>(vtable + 4 * 13, evaluate.address());
    value = env.Alloc(16);
    g.Write<u32>(value, vtable);
    remembered = Op();
    other = Op();
    frame = env.Alloc(20);
    record = env.Alloc(84);
    for (u32 b = 0; b < 84; b += 4) g.Write<u32>(record + b, 0);
    g.Write<u32>(frame + 16, record);
    g.Write<u32>(kFrameHead, frame);
    GetQuitState().focus_switch_op.store(remembered);
    GetQuitState().confirm_open.store(true);
  }
  void TearDown() override { ResetQuitState(); }
  u32 Op() {
    const u32 op = env.Alloc(16);
    g.Write<u32>(op + 8, 0);
    g.Write<u32>(op + 12, value);
    return op;
  }
  u32 value = 0, remembered = 0, other = 0, frame = 0, record = 0;
};

TEST_F(FocusOverrideTest, TheFocusTogglesForTheRememberedOpAndTheBodyAnswersEveryOp) {
  struct Row {
    bool remembered;
    bool open;
    bool focus_on_no_after;
  };
  // The focus starts on NO.
  for (const Row& r : {Row{true, true, false}, Row{false, true, false}, Row{true, true, true}, Row{true, false, true}}) {
    SCOPED_TRACE(::testing::Message() << r.remembered << r.open);
    GetQuitState().confirm_open.store(r.open);
    g.Write<u32>(record, 0x6);
    g.Write<float>(record + 4, 0.0f);
    EXPECT_EQ(env.Call<float>(AddressOf(guest::script::ops::routine::Class119Execute), r.remembered ? remembered : other, 0u), 2.5f);
    EXPECT_EQ(g.Read<float>(record + 4), 2.5f);
    EXPECT_EQ(g.Read<u32>(record), 0x7u) << "the stop bit is added, the others kept";
    EXPECT_EQ(GetQuitState().focus_on_no.load(), r.focus_on_no_after);
  }
}

}  // namespace
}  // namespace corvale::quit
