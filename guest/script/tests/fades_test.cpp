// Fade records: start, the skipped first tick of a falling fade, steps over
// the step base (0 gives steps of D0), the bounds, and the completion
// element fired once with the resolved object.
#include <gtest/gtest.h>

#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/stack_arguments.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

namespace routine = guest::script::routine;

// Drives StartFade and TickFade over one 36-byte record in guest memory and checks its fields
// after the calls. Start fills the record; Tick hands it a number of ticks and returns 0 once the
// time has run out. The two fakes work as a pair: init keeps the float it is given, and evaluate
// adds that float to the fired list with the holder and the object.
constexpr float kD0 = 0.0f, kD1 = 1.0f;

class FadesTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kD0);
    env.PutTitle<float>(guest::core::title::kFloatOne, kD1);
    g.Write<u32>(guest::core::title::kTicksPerFrame, 10);
    env.FakeAt(AddressOf(routine::FloatParamRecordInit), "init").Does([this](PPCContext& c, u8*) { first_float = static_cast<float>(c.f[1]); });
    env.FakeAt(AddressOf(routine::EvaluateFloatElement), "evaluate").Does([this](PPCContext& c, u8*) {
      fired.push_back({c.r3.u32, g.Read<u32>(c.r4.u32), first_float});
    });
    record = env.Alloc(36);
  }
  // The holder takes the eighth and last integer argument register, so the handle travels in stack
  // slot 8, counted from 0. 0x1FF is wider than the byte it lands in, so +3 must read 0xFF.
  void Start(bool rising, bool reset, s32 duration, u32 holder, u32 handle) {
    GuestFrame frame(g, 0);
    WriteStackArgument<u32>(g, frame, 8, handle);
    ctx.f[1] = 2.5;  // the caller's float
    ctx.f[2] = 7.25;  // the completion float
    g.CallAt(AddressOf(routine::StartFade), record, u32{rising}, u32{reset}, 0x1FFu, 0xC0FFEEu, 0xDEADu, duration, holder);
  }
  u32 Tick(s32 delta) { return env.Call<u32>(AddressOf(routine::TickFade), record, delta); }
  float Value() { return g.Read<float>(record + 12); }
  struct Fired {
    u32 holder, object;
    float first;
    bool operator==(const Fired&) const = default;
  };
  u32 record = 0;
  float first_float = 0;
  std::vector<Fired> fired;
};

TEST_F(FadesTest, StartStoresTheFadeAndKeepsOnlyAHolderWithAnElement) {
  const u32 holder = env.Alloc(16), empty = env.Alloc(16);
  g.Write<u32>(holder + 8, 0x4444);
  struct Case {
    bool rising, reset;
    s32 duration;
    u32 holder;
    float value;
    s32 base;
    u32 kept;
  };
  // The base is the duration less 20, twice the ticks per frame, and not below 0: 50 gives 30, 21
  // gives 1, 15 gives 0. Without reset the 0.625 already in the record stays.
  const Case cases[] = {{true, true, 50, holder, kD0, 30, holder}, {false, true, 20, holder, kD1, 0, holder},
                        {false, false, 15, empty, 0.625f, 0, 0}, {true, false, 21, 0, 0.625f, 1, 0}};
  for (const Case& c : cases) {
    g.Write<float>(record + 12, 0.625f);
    Start(c.rising, c.reset, c.duration, c.holder, 0x10003);
    EXPECT_EQ(g.Read<u8>(record + 0), 1u);
    EXPECT_EQ(g.Read<u8>(record + 1), c.rising ? 1u : 0u);
    EXPECT_EQ(g.Read<u8>(record + 2), c.rising ? 0u : 1u);
    EXPECT_EQ(g.Read<u8>(record + 3), 0xFFu);
    EXPECT_EQ(g.Read<s32>(record + 4), c.base) << c.duration;
    EXPECT_EQ(g.Read<s32>(record + 8), c.duration);
    EXPECT_EQ(Value(), c.value);
    EXPECT_EQ(g.Read<u32>(record + 16), 0xC0FFEEu);
    EXPECT_EQ(g.Read<float>(record + 20), 2.5f);
    EXPECT_EQ(g.Read<u32>(record + 24), c.kept);
    EXPECT_EQ(g.Read<u32>(record + 28), 0x10003u);
    EXPECT_EQ(g.Read<float>(record + 32), 7.25f);
  }
}

TEST_F(FadesTest, AFallingFadeSkipsItsFirstTickThenStepsToTheLowerBoundAndFiresItsCompletionOnce) {
  const u32 holder = env.Alloc(16), object = env.Alloc(128);
  g.Write<u32>(holder + 8, 1);
  // The handle 0x10003 resolves because slot 3, its low half, points at the object and the object
  // holds the same handle at +68.
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 3, object);
  g.Write<u32>(object + 68, 0x10003);
  Start(false, true, 60, holder, 0x10003);  // step base 40
  EXPECT_EQ(Tick(10), 1u) << "the first tick of a falling fade";
  EXPECT_EQ(g.Read<s32>(record + 8), 60);
  EXPECT_EQ(Value(), kD1);
  // From here the ticks count: 60 - 10 leaves 50, and the value falls by 10/40 to 0.75. The next
  // 45 leave 5 and would take it to -0.375, so it is held at D0 until the last 5 are gone.
  EXPECT_EQ(Tick(10), 1u);
  EXPECT_EQ(Value(), kD1 - 10.0f / 40.0f);
  EXPECT_EQ(Tick(45), 1u);
  EXPECT_EQ(Value(), kD0) << "below 0 becomes D0";
  EXPECT_TRUE(fired.empty());
  EXPECT_EQ(Tick(5), 0u) << "remaining 0 ends it";
  EXPECT_EQ(g.Read<u8>(record + 0), 0u);
  EXPECT_EQ(g.Read<u8>(record + 3), 0u);
  EXPECT_EQ(g.Read<u32>(record + 24), 0u);
  EXPECT_EQ(fired, (std::vector<Fired>{{holder, object, 7.25f}}));
  EXPECT_EQ(Tick(5), 0u) << "inactive";
  EXPECT_EQ(fired.size(), 1u);
}

TEST_F(FadesTest, ARisingFadeWithStepBaseZeroStaysAtTheUpperBoundAndFiresOnce) {
  const u32 holder = env.Alloc(16);
  g.Write<u32>(holder + 8, 1);
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.375f);  // a step of D0 shows
  Start(true, false, 20, holder, 0x20009);                       // step base 0; the handle does not resolve
  g.Write<float>(record + 12, 0.25f);
  // With step base 0 the size of the tick does not matter: a step adds D0, so 0.25 becomes 0.625
  // and then 1.0 with 14 ticks still left.
  EXPECT_EQ(Tick(3), 1u);
  EXPECT_EQ(Value(), 0.625f);
  EXPECT_EQ(Tick(3), 1u);
  EXPECT_EQ(Value(), kD1) << "above D1 becomes D1";
  EXPECT_EQ(Tick(14), 0u);
  EXPECT_EQ(g.Read<u8>(record + 0), 1u) << "a risen fade stays active";
  // An unresolved handle does not hold the completion back; it fires with object 0.
  EXPECT_EQ(fired, (std::vector<Fired>{{holder, 0, 7.25f}}));
  EXPECT_EQ(Tick(1), 0u);
  EXPECT_EQ(Value(), kD1);
  EXPECT_EQ(fired.size(), 1u) << "fired once per start";
}

}  // namespace
}  // namespace corvale::guest::script
