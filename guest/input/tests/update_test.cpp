/*
 * Drives the input update routines through guest calls and compares the guest memory and call logs
 * they leave. The first tests feed single controls with raw bytes and clock values to check edges,
 * repeats and axis scaling, and the gesture tests turn a stick between two control tables. The
 * remaining tests replace device, camera and session routines with doubles that append to a shared
 * log, so the order of calls is checked along with their arguments. The input clock is global
 * guest state that the control timing depends on, so tests set it before the update that reads it.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "guest/input/tests/input_fixture.h"
#include "guest/input/update.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::input {
namespace {

using namespace update_globals;

class ControlStateTest : public testing::InputTest {
 protected:
  // A record takes 24 bytes: the float value at 0, the raw byte at 4, four flag bytes at 5 to 8,
  // and the held, press and repeat times at 12, 16 and 20. The tests set only the raw byte of
  // previous; the times carry over from update to update in control itself.
  u32 control = env.Alloc(24);
  u32 previous = env.Alloc(24);
};

// Timing in the fixture: double-press window 30, repeat delay 1000, repeat
// interval 1000; clamps -1 and 1; full scale 255.
TEST_F(ControlStateTest, UpdateRuleTable) {
  struct Case {
    const char* name;
    // previous_raw and raw are the byte before and after the change. In the analog rows threshold
    // serves as the dead zone around the centre.
    u8 analog, repeat, threshold, previous_raw, raw;
    u32 press_time, repeat_time, clock;
    u8 want_raw;
    float want_value;
    u8 pressed, released, double_press, repeated;
    u32 held, want_press_time, want_repeat_time;
  };
  // A digital threshold is subtracted as well as compared: raw 100 with threshold 30 leaves 70,
  // and the value is 70 out of 255 - 30 = 225. Elapsed time is an unsigned 32-bit difference, so
  // from 0xFFFFFFF0 to 5 is 21, inside the window of 30. Both limits are strict: 29 is a double
  // press and 30 is not, 1001 repeats and 1000 does not.
  const Case cases[] = {
      {"below threshold", 0, 0, 30, 0, 20, 0, 0, 1000, 0, 0.0f, 0, 0, 0, 0, 0, 0, 0},
      {"full press above threshold", 0, 0, 30, 0, 255, 0, 0, 1000, 225, 1.0f, 1, 0, 0, 0, 0, 1000, 1000},
      {"part press", 0, 0, 30, 0, 100, 0, 0, 1000, 70, 70.0f / 225.0f, 1, 0, 0, 0, 0, 1000, 1000},
      {"second press inside window", 0, 0, 0, 0, 255, 1000, 1000, 1029, 255, 1.0f, 1, 0, 1, 0, 0, 1029, 1029},
      {"second press at window edge", 0, 0, 0, 0, 255, 1000, 1000, 1030, 255, 1.0f, 1, 0, 0, 0, 0, 1030, 1030},
      {"press across clock wrap", 0, 0, 0, 0, 9, 0xFFFFFFF0u, 0, 5, 9, 9.0f / 255.0f, 1, 0, 1, 0, 0, 5, 5},
      {"press across the sign bit", 0, 0, 0, 0, 9, 0x7FFFFFF0u, 0, 0x80000005u, 9, 9.0f / 255.0f, 1, 0, 1, 0, 0,
       0x80000005u, 0x80000005u},
      {"release", 0, 1, 0, 255, 0, 10, 10, 5000, 0, 0.0f, 0, 1, 0, 0, 0, 10, 10},
      {"held at the delay", 0, 1, 0, 255, 255, 0, 0, 1000, 255, 1.0f, 0, 0, 0, 0, 1000, 0, 0},
      {"auto-repeat", 0, 1, 0, 255, 255, 0, 0, 1001, 255, 1.0f, 1, 0, 0, 1, 1001, 0, 1001},
      {"inside repeat interval", 0, 1, 0, 255, 255, 0, 500, 1400, 255, 1.0f, 0, 0, 0, 0, 1400, 0, 500},
      {"repeat off", 0, 0, 0, 255, 255, 0, 0, 5000, 255, 1.0f, 0, 0, 0, 0, 5000, 0, 0},
      {"repeat across clock wrap", 0, 1, 0, 255, 255, 0xFFFFFC00u, 0xFFFFFC00u, 16, 255, 1.0f, 1, 0, 0, 1, 1040,
       0xFFFFFC00u, 16},
      {"analog inside dead zone keeps raw", 1, 0, 24, 0, 104, 0, 0, 1000, 104, 0.0f, 1, 0, 0, 0, 0, 1000, 1000},
      {"analog full", 1, 0, 24, 128, 255, 0, 0, 1000, 255, 1.0f, 0, 0, 0, 0, 1000, 0, 0},
      {"analog at rest", 1, 1, 24, 128, 128, 0, 0, 5000, 128, 0.0f, 0, 0, 0, 0, 0, 0, 0},
      {"analog reaching 0 is a release", 1, 0, 24, 128, 0, 0, 0, 1000, 0, -1.0f, 0, 1, 0, 0, 1000, 0, 0},
  };
  // Analog rows keep the raw byte and apply the dead zone to the value alone. Their edges still
  // depend on raw leaving or reaching 0, so 104 after 0 is a press with value 0, and 0 after 128
  // is a release with value -1. Held time goes with the value: a stick at rest shows 0 even at
  // clock 5000, while the release row shows 1000.
  for (const Case& c : cases) {
    // The record is shared by all rows, so it is cleared before each one to keep the results of
    // one row out of the next.
    std::memset(g.Host(control), 0, 24);
    g.Write<u8>(previous + 4, c.previous_raw);
    g.Write<u8>(control + 4, c.raw);
    g.Write<u8>(control + 5, 1);  // stale edge flags
    g.Write<u8>(control + 6, 1);
    g.Write<u8>(control + 7, 1);
    g.Write<u8>(control + 8, 1);
    // An old held time that the update has to replace, also in the rows that expect 0.
    g.Write<u32>(control + 12, 77);
    g.Write<u32>(control + 16, c.press_time);
    g.Write<u32>(control + 20, c.repeat_time);
    g.Write<u32>(guest::input::title::kInputClock, c.clock);
    env.Call(AddressOf(guest::input::routine::UpdateControlState), control, previous, u32{c.repeat}, u32{c.analog}, u32{c.threshold});
    const auto& s = g.At<ControlState>(control);
    EXPECT_EQ(s.raw, c.want_raw) << c.name;
    // Comparing bits makes the quotient exact to the last place and keeps -0 from passing as 0,
    // which a float comparison would allow.
    EXPECT_EQ(std::bit_cast<u32>(float{s.value}), std::bit_cast<u32>(c.want_value)) << c.name;
    EXPECT_EQ(s.pressed, c.pressed) << c.name;
    EXPECT_EQ(s.released, c.released) << c.name;
    EXPECT_EQ(s.double_press, c.double_press) << c.name;
    EXPECT_EQ(s.repeated, c.repeated) << c.name;
    EXPECT_EQ(u32{s.held_time}, c.held) << c.name;
    EXPECT_EQ(u32{s.press_time}, c.want_press_time) << c.name;
    EXPECT_EQ(u32{s.repeat_time}, c.want_repeat_time) << c.name;
  }
  EXPECT_TRUE(env.traps().empty());
}

// A held key with repeat on: one repeat per interval, each one update long.
TEST_F(ControlStateTest, OneRepeatPerInterval) {
  // The previous byte stays at 255, so no update sees a rise from 0, and the pressed flag checked
  // in the loop comes from the repeat.
  g.Write<u8>(previous + 4, 255);
  std::vector<u32> repeats;
  // A repeat needs more than 1000 since the last one, and the clock moves in steps of 100, so the
  // first comes at 1100. That sets the repeat time to 1100, which makes 2100 too early and 2200
  // the next. After 3300 the next would be 4400, past the end of the loop.
  for (u32 clock = 0; clock <= 4000; clock += 100) {
    g.Write<u8>(control + 4, 255);
    g.Write<u32>(guest::input::title::kInputClock, clock);
    env.Call(AddressOf(guest::input::routine::UpdateControlState), control, previous, 1u, 0u, 0u);
    if (g.Read<u8>(control + 8) != 0) {
      EXPECT_EQ(g.Read<u8>(control + 5), 1) << clock;
      repeats.push_back(clock);
    }
  }
  EXPECT_EQ(repeats, (std::vector<u32>{1100, 2200, 3300}));
}

TEST_F(ControlStateTest, AxisFromByteTable) {
  struct Case {
    u8 raw, dead_zone;
    float want;
  };
  // The centre is 128. Raw 152 is exactly 24 away and still reads 0, and 153 gives (25 - 24) /
  // (127 - 24) = 1/103. The low side is one step longer: raw 0 gives (-128 + 24) / 103 = -104/103,
  // which is clamped to -1.
  const Case cases[] = {
      {104, 24, 0.0f}, {152, 24, 0.0f},  {153, 24, 1.0f / 103.0f}, {255, 24, 1.0f}, {0, 24, -1.0f},
      {40, 24, -64.0f / 103.0f}, {255, 0, 1.0f}, {0, 0, -1.0f},  {1, 0, -127.0f / 127.0f},
      // Dead zone 127 divides by zero: 0/0 and -1/0 both give the lower clamp.
      {255, 127, -1.0f}, {128, 127, -1.0f}, {0, 127, -1.0f},
  };
  for (const Case& c : cases) {
    const float got = env.Call<float>(AddressOf(guest::input::routine::AxisFromByte), u32{c.raw}, u32{c.dead_zone});
    EXPECT_EQ(std::bit_cast<u32>(got), std::bit_cast<u32>(c.want)) << int{c.raw} << " dz " << int{c.dead_zone};
  }
}

class GestureTest : public testing::InputTest {
 protected:
  GestureTest() {
    // With limits of 1 and -1, a quarter turn of about 1.57 radians fires within one update, while
    // a turn of 0.3 has to add up.
    env.PutTitle<float>(guest::core::title::kFloatEpsilon, 0.25f);
    env.PutTitle<float>(guest::input::title::kGesturePositive, 1.0f);
    env.PutTitle<float>(guest::input::title::kGestureNegative, -1.0f);
    // Lanes (y, z, x, w) and (z, x, y, w).
    const u8 p0[16] = {4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 12, 13, 14, 15};
    const u8 p1[16] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15};
    // Each table lists the source bytes for four float lanes, so bytes 4 to 7 in front bring y
    // into the first lane. A cross product can be built from these two rotations.
    for (u32 i = 0; i < 16; ++i) {
      env.PutTitle<u8>(guest::core::title::kRotateZxy + i, p0[i]);
      env.PutTitle<u8>(guest::core::title::kRotateYzx + i, p1[i]);
    }
    // Normalizes in place and returns the length in f1. A zero vector is left as it is, since
    // dividing by its length would give NaN.
    env.FakeAt(AddressOf(guest::math::routine::Vec3Normalize), "normalize").Does([](PPCContext& c, u8* b) {
      Guest h(c, b);
      const u32 v = c.r3.u32;
      const float x = h.Read<float>(v), y = h.Read<float>(v + 4), z = h.Read<float>(v + 8);
      const float length = std::sqrt(x * x + y * y + z * z);
      if (length > 0.0f) {
        h.Write<float>(v, x / length);
        h.Write<float>(v + 4, y / length);
        h.Write<float>(v + 8, z / length);
      }
      c.f[1] = length;
    });
    // Rounding can push a sine slightly past 1, where asin gives NaN, so the argument is clamped
    // first.
    env.FakeAt(AddressOf(guest::math::routine::ClampedArcSine), "arc sine").Does([](PPCContext& c, u8*) {
      c.f[1] = std::asin(std::fmax(-1.0, std::fmin(1.0, c.f[1])));
    });
    // Words 0 and 1 of the index table name the controls that hold the stick's x and y. Words 4
    // and 5 name the controls that receive the negative and the positive result.
    g.Write<u32>(index, 0);
    g.Write<u32>(index + 4, 1);
    g.Write<u32>(index + 16, 2);
    g.Write<u32>(index + 20, 3);
  }
  // x is the value of control 0 and y that of control 1, which starts 24 bytes later.
  void Stick(u32 table, float x, float y) {
    g.Write<float>(table, x);
    g.Write<float>(table + 24, y);
  }
  u8 Raw(u32 k) { return g.Read<u8>(live + 24 * k + 4); }

  u32 live = env.Alloc(4 * 24);
  u32 previous = env.Alloc(4 * 24);
  u32 index = env.Alloc(24);
};

TEST_F(GestureTest, FiresBothWaysKeepsAddingAndRestartsOnReversal) {
  struct Case {
    const char* name;
    float px, py, lx, ly, accumulator;
    float want;  // returned accumulator
    u8 want_negative, want_positive;
  };
  const float q = 0.3f;
  // The short stick has a length of about 0.14, below the 0.25 set for the epsilon. Turning by 0.3
  // in the same direction takes 0.5 to 0.8, still under the limit. Turning back by 0.3 gives -0.3
  // and not 0.2, because the old sum is dropped. Firing returns the sum to 0.
  const Case cases[] = {
      {"short stick resets", 1.0f, 0.0f, 0.1f, 0.1f, 0.7f, 0.0f, 0, 0},
      {"quarter turn one way fires positive", 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 7, 255},
      {"quarter turn the other way fires negative", 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 255, 7},
      {"same direction keeps adding", 1.0f, 0.0f, std::cos(q), std::sin(q), 0.5f, 0.5f + q, 0, 0},
      {"reversal restarts from this angle", std::cos(q), std::sin(q), 1.0f, 0.0f, 0.5f, -q, 0, 0},
      {"no turn keeps the accumulator", 1.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f, 0, 0},
  };
  for (const Case& c : cases) {
    Stick(previous, c.px, c.py);
    Stick(live, c.lx, c.ly);
    // 7 is neither of the values the gesture writes, so it shows which bytes were touched: a
    // direction that fires sets its own byte to 255 and leaves the other at 7, while an update
    // that does not fire sets both to 0.
    g.Write<u8>(live + 2 * 24 + 4, 7);
    g.Write<u8>(live + 3 * 24 + 4, 7);
    const float got = env.Call<float>(AddressOf(guest::input::routine::StickRotationGesture), live, previous, index, c.accumulator);
    // The turn passes through a square root and an arc sine, so the sum is compared with a
    // tolerance and not by bits.
    EXPECT_NEAR(got, c.want, 1e-5f) << c.name;
    EXPECT_EQ(Raw(2), c.want_negative) << c.name;
    EXPECT_EQ(Raw(3), c.want_positive) << c.name;
  }
  EXPECT_TRUE(env.traps().empty());
}

// ---------------------------------------------------------------------------

class InputUpdateTest : public testing::InputTest {
 protected:
  InputUpdateTest() {
    for (const auto& [at, name] : {std::pair{AddressOf(guest::input::routine::ControllerElementUpdate), "pads"},
                                   std::pair{AddressOf(guest::input::routine::UpdatePointerDevice), "aux"},
                                   std::pair{AddressOf(guest::input::routine::UpdateKeyboardTable), "keyboard"}}) {
      const std::string label = name;
      // Each entry holds the clock as the device routine sees it, which shows whether the clock
      // was moved before the call, followed by the three arguments.
      env.FakeAt(at, label).Does([this, label](PPCContext& c, u8* b) {
        log.push_back(label + " " + std::to_string(Guest(c, b).Read<u32>(guest::input::title::kInputClock)) + " " +
                      std::to_string(c.r3.u32) + "," + std::to_string(c.r4.u32) + "," + std::to_string(c.r5.u32));
      });
    }
  }
  std::vector<std::string> log;
};

TEST_F(InputUpdateTest, AdvancesTheClockThenPadsAuxiliaryKeyboard) {
  // Adding 0x20 wraps the 32-bit clock to 16, while the devices still receive the step itself, 32.
  // The second call has a step of 0 and leaves the clock at 16.
  g.Write<u32>(guest::input::title::kInputClock, 0xFFFFFFF0u);
  env.Call(AddressOf(guest::input::routine::UpdateInput), 0x20u, 1u, 0u);
  EXPECT_EQ(log, (std::vector<std::string>{"pads 16 32,1,0", "aux 16 32,1,0", "keyboard 16 32,1,0"}));
  log.clear();
  env.Call(AddressOf(guest::input::routine::UpdateInput), 0u, 0u, 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"pads 16 0,0,1", "aux 16 0,0,1", "keyboard 16 0,0,1"}));
}

TEST_F(InputUpdateTest, WorldTickHoldsInputOncePerBusySpan) {
  const float neutral = 0.0f;
  // Static, so the lambda can read the current value without a capture.
  static u32 busy = 0;
  env.FakeAt(AddressOf(guest::script::routine::IsAnyCameraStackBusy)).Does([](PPCContext& c, u8*) { c.r3.u64 = busy; });
  env.FakeAt(AddressOf(guest::objects::routine::FlaggedEntryTableSuspendAll)).Does([this](PPCContext&, u8*) { log.push_back("pause"); });
  env.FakeAt(AddressOf(guest::objects::routine::FlaggedEntryTableResumeAll)).Does([this](PPCContext&, u8*) { log.push_back("resume"); });
  // This double writes nothing to the record, so the zero words and the byte 1 that the element
  // double checks do not come from here. r8 and r9 must point to the same eight zero bytes.
  env.FakeAt(AddressOf(guest::script::routine::FloatParamRecordInit)).Does([this, neutral](PPCContext& c, u8* b) {
    Guest h(c, b);
    EXPECT_EQ(c.f[1], neutral);
    EXPECT_EQ(c.f[4], neutral);
    EXPECT_EQ(h.Read<u64>(c.r8.u32), 0u);
    EXPECT_EQ(c.r8.u32, c.r9.u32);
  });
  const u32 session = env.Alloc(400);
  g.Write<u32>(guest::core::title::kCurrentSession, session);
  env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatElement)).Does([this, session](PPCContext& c, u8* b) {
    Guest h(c, b);
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(h.Read<u32>(c.r4.u32 + 4 * i), 0u);
    EXPECT_EQ(h.Read<u8>(c.r4.u32 + 24), 1);
    // Logged as an offset from the session, so the log tells the element at 324, used when a hold
    // starts, from the one at 352, used when it ends.
    log.push_back("element +" + std::to_string(c.r3.u32 - session));
  });
  const u32 world = env.Alloc(400);
  g.Write<u32>(world + offsetof(InputWorld, flags), 0x3);
  // The first idle step logs nothing. The first busy step pauses, evaluates an element and runs
  // one input update with step 0; the busy steps after it add nothing. The next idle step
  // evaluates the other element and then resumes, and the idle step after that is quiet again. The
  // last step opens a second hold, which is still on when the loop ends.
  for (const u32 b : {0u, 1u, 1u, 1u, 0u, 0u, 1u}) {
    busy = b;
    env.Call(AddressOf(guest::input::routine::WorldTickInputStep), world);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"pause", "element +324", "pads 0 0,0,1", "aux 0 0,0,1",
                                           "keyboard 0 0,0,1", "element +352", "resume", "pause", "element +324",
                                           "pads 0 0,0,1", "aux 0 0,0,1", "keyboard 0 0,0,1"}));
  // The starting flags 0x3 are kept and 0x40 is added, since the run ends during a hold.
  EXPECT_EQ(g.Read<u32>(world + offsetof(InputWorld, flags)), 0x43u);
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(InputUpdateTest, FindActivePadTakesTheLowestConnected) {
  struct Case {
    std::vector<u32> connected;
    s32 want;
  };
  for (const Case& c : {Case{{}, -1}, Case{{1, 3}, 1}, Case{{3}, 3}, Case{{0, 1, 2, 3}, 0}}) {
    // Pad records live in guest memory and outlast a row, so all four connection bytes are cleared
    // before the row sets its own.
    for (u32 k = 0; k < 4; ++k) g.Write<u8>(platform::PadRecordAddress(k) + 20, 0);
    for (const u32 k : c.connected) g.Write<u8>(platform::PadRecordAddress(k) + 20, 1);
    EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::input::routine::FindActivePad)), c.want) << c.connected.size();
  }
}

// After the flag, a refreshing update shows a change for the absent devices
// once; the flag twice is the flag once.
TEST_F(InputUpdateTest, FlagAllPadStatesMarksEveryDeviceConnected) {
  // The constructor put doubles over these two routines. This test needs the real ones, because it
  // checks the change flags they leave; the pads keep their double.
  env.RestoreLinked(AddressOf(guest::input::routine::UpdatePointerDevice));
  env.RestoreLinked(AddressOf(guest::input::routine::UpdateKeyboardTable));
  env.Call(AddressOf(guest::input::routine::FlagAllPadStates));
  env.Call(AddressOf(guest::input::routine::FlagAllPadStates));
  // The first four addresses are 2116 bytes apart, one in each pad's block. The other two lie
  // outside that series.
  for (const u32 at : {0x824BB4E4u, 0x824BBD28u, 0x824BC56Cu, 0x824BCDB0u, 0x824B8D04u, 0x82450691u}) {
    EXPECT_EQ(g.Read<u8>(at), 1) << std::hex << at;
  }
  // The devices were marked connected but are absent, so the first refresh sees a difference and
  // sets the change bytes. The later refresh finds the state already up to date and clears them.
  // An update in between with 0 as its second argument must not use up the change.
  env.Call(AddressOf(guest::input::routine::UpdateInput), 1u, 1u, 1u);
  EXPECT_EQ(g.Read<u8>(guest::core::title::kGlobalStateRecord + 125), 1);
  EXPECT_EQ(g.Read<u8>(guest::core::title::kControlOptionsA + offsetof(KeyboardState, connection_changed)), 1);
  env.Call(AddressOf(guest::input::routine::UpdateInput), 1u, 0u, 1u);
  EXPECT_EQ(g.Read<u8>(guest::core::title::kControlOptionsA + offsetof(KeyboardState, connection_changed)), 1) << "refresh 0 leaves it";
  env.Call(AddressOf(guest::input::routine::UpdateInput), 1u, 1u, 1u);
  EXPECT_EQ(g.Read<u8>(guest::core::title::kGlobalStateRecord + 125), 0);
  EXPECT_EQ(g.Read<u8>(guest::core::title::kControlOptionsA + offsetof(KeyboardState, connection_changed)), 0);
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(InputUpdateTest, ResetAllPadStatesResetsBothBlockSetsThenStopsEachPad) {
  env.FakeAt(AddressOf(guest::objects::routine::PadStateBlockInit)).Does([this](PPCContext& c, u8*) {
    log.push_back("block " + std::to_string(c.r3.u32));
  });
  env.FakeAt(address::kSetPadVibration).Does([this](PPCContext& c, u8*) {
    log.push_back("stop " + std::to_string(c.r3.u32));
  });
  env.Call(AddressOf(guest::input::routine::ResetAllPadStates));
  std::vector<std::string> want;
  // The two blocks of a pad are reset together before the next pad's, with the same 2116-byte step
  // in both sets. The stop calls come only after all eight blocks.
  for (u32 k = 0; k < 4; ++k) {
    want.push_back("block " + std::to_string(0x824BACD0u + 2116 * k));
    want.push_back("block " + std::to_string(0x824B4C48u + 2116 * k));
  }
  for (u32 k = 0; k < 4; ++k) want.push_back("stop " + std::to_string(k));
  EXPECT_EQ(log, want);
}

TEST_F(InputUpdateTest, InitInputDevicesStopsWhenThePadsFail) {
  static u32 pads_ok = 0;
  env.FakeAt(AddressOf(guest::input::routine::ResetPadsAndCursor)).Does([](PPCContext& c, u8*) { c.r3.u64 = pads_ok; });
  env.FakeAt(AddressOf(guest::input::routine::ResetAllInputState)).Does([this](PPCContext&, u8*) { log.push_back("reset"); });
  // 9 is a marker: it has to survive the failed call, and the zeros after the successful call can
  // then only come from that call.
  for (const u32 offset : {128u, 132u, 156u}) g.Write<u32>(guest::core::title::kGlobalStateRecord + offset, 9);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::input::routine::InitInputDevices), 0u), 0u);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(g.Read<u32>(guest::core::title::kGlobalStateRecord + 128), 9u);
  pads_ok = 1;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::input::routine::InitInputDevices), 0u), 1u);
  EXPECT_EQ(log, std::vector<std::string>{"reset"});
  for (const u32 offset : {128u, 132u, 156u}) EXPECT_EQ(g.Read<u32>(guest::core::title::kGlobalStateRecord + offset), 0u) << offset;
}

}  // namespace
}  // namespace corvale::guest::input
