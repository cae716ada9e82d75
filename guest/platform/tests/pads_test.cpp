/*
 * Scripted pads are driven through the title's polling, processing, connection and rumble
 * routines, and the results are read from guest memory. A test sets `pads.pads[user]`, PollPad
 * copies it into that user's pad record, and ProcessPadState turns the record into controller
 * elements, so a poll has to come before the processing. Connection flags take another path,
 * through PollPadConnections or the system event pump. Rumble runs the other way: a level in the
 * controller state becomes motor speeds, which the scripted pads collect in `pads.speeds`.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "guest/core/notifications.h"
#include "guest/core/title_data.h"
#include "guest/kit/hook_sites.h"
#include "guest/platform/pads.h"
#include "guest/platform/platform_calls.h"
#include "guest/platform/tests/services_fixture.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform {
namespace {

using testing::PadReading;

class PadsTest : public testing::ServicesTest {
 protected:
  // The controller state is an array of elements of kElementSize bytes, and the value is a single
  // byte at kElementValue inside each.
  u8 Value(u32 user, u32 element) {
    return g.Read<u8>(ControllerStateAddress(user) + element * kElementSize + kElementValue);
  }
  // The reference points into guest memory, so an assignment through it changes what the title's
  // routines read next.
  PadRecord& Pad(u32 user) { return g.At<PadRecord>(PadRecordAddress(user)); }
  float Level(u32 user) { return g.Read<float>(ControllerStateAddress(user) + kRumbleLevel); }
};

// The values of the elements a row names after one poll and processing of pad 0.
TEST_F(PadsTest, ProcessPadStateTurnsThePolledStateIntoControllerElements) {
  // An axis byte is (axis + 32768) / 256 rounded down: -8192 gives 24576 / 256 = 96, -8193 gives
  // 95, and 8448 gives 161. Below 96 counts as left and above 160 as up, and a stick direction
  // alone leaves element 41 at 0. A trigger keeps its own value, so a pull of 1 gives 1 in
  // elements 11 and 35 but a full 255 in element 41.
  struct Row {
    const char* what;
    PadReading pad;
    std::vector<std::pair<u32, u8>> elements;
  } rows[] = {
      {"at rest", {}, {{0, 128}, {1, 128}, {2, 128}, {3, 128}, {36, 0}, {37, 0}, {38, 0}, {39, 0}, {41, 0}}},
      {"left x -8192 is still centred", {.left_x = -8192}, {{0, 96}, {36, 0}}},
      {"left x -8193 points left", {.left_x = -8193}, {{0, 95}, {36, 255}, {41, 0}}},
      {"full axes", {.left_x = 32767, .left_y = -32768, .right_x = -32768, .right_y = 32767},
       {{0, 255}, {2, 0}, {1, 0}, {3, 255}, {37, 255}, {39, 255}, {38, 0}}},
      {"left y above 160 is up", {.left_y = 8448}, {{2, 161}, {38, 255}}},
      {"a trigger of 1 counts as a press", {.left_trigger = 1}, {{11, 1}, {41, 255}, {35, 1}}},
      {"back alone", {.buttons = buttons::kBack}, {{21, 255}, {31, 255}, {40, 0}, {41, 255}}},
      {"start alone", {.buttons = buttons::kStart}, {{20, 255}, {32, 255}, {33, 255}, {40, 255}, {41, 255}}},
      {"d-pad and faces", {.buttons = buttons::kUp | buttons::kRight | buttons::kA | buttons::kY},
       {{6, 255}, {9, 255}, {14, 255}, {17, 255}, {30, 255}, {37, 255}, {38, 255}, {40, 255}, {15, 0}}},
      {"shoulders and sticks", {.buttons = buttons::kLeftShoulder | buttons::kRightThumb, .right_trigger = 200},
       {{10, 255}, {34, 255}, {5, 255}, {13, 200}, {12, 0}, {4, 0}}},
  };
  // The rows share one controller state, so each starts from what the row before left there.
  // Elements a row does not list are not compared.
  for (const Row& row : rows) {
    pads.pads[0] = row.pad;
    g.Call(guest::platform::routine::PollPad);
    g.Call(guest::platform::routine::ProcessPadState, 0u);
    for (auto [element, value] : row.elements) {
      EXPECT_EQ(Value(0, element), value) << row.what << ": element " << element;
    }
  }
}

TEST_F(PadsTest, DerivedCopiesTakeTheWholeElementAndOtherUsersAreLeftAlone) {
  const u32 state = ControllerStateAddress(1);
  // The source elements 10 and 20 are filled with different byte patterns, so a copy that took the
  // value byte alone, or the wrong source, would show.
  for (u32 i = 0; i < kElementSize; ++i) g.Write<u8>(state + 10 * kElementSize + i, static_cast<u8>(0xA0 + i));
  for (u32 i = 0; i < kElementSize; ++i) g.Write<u8>(state + 20 * kElementSize + i, static_cast<u8>(0x50 + i));
  pads.pads[1] = PadReading{.buttons = buttons::kStart};
  g.Call(guest::platform::routine::PollPad);
  g.Call(guest::platform::routine::ProcessPadState, 1u);
  for (u32 i = 0; i < kElementSize; ++i) {
    // Processing rewrites the value byte of the source before the element is copied: the shoulder
    // is not pressed and gives 0, start is pressed and gives 255. The other bytes pass through as
    // they were, so the copy has to come after the update.
    const u8 shoulder = i == kElementValue ? 0 : static_cast<u8>(0xA0 + i);
    const u8 start = i == kElementValue ? 255 : static_cast<u8>(0x50 + i);
    EXPECT_EQ(g.Read<u8>(state + 34 * kElementSize + i), shoulder) << "byte " << i;
    EXPECT_EQ(g.Read<u8>(state + 32 * kElementSize + i), start) << "byte " << i;
    EXPECT_EQ(g.Read<u8>(state + 33 * kElementSize + i), start) << "byte " << i;
  }
  // A processed pad at rest would hold 128 here, so 0 shows that user 0's state was not touched.
  EXPECT_EQ(Value(0, 0), 0) << "user 0 was not processed";
  // Where a fifth record would lie nothing is written.
  g.Call(guest::platform::routine::ProcessPadState, 4u);
  const u8* past = g.Host(ControllerStateAddress(4));
  EXPECT_TRUE(std::all_of(past, past + kControllerStateSize, [](u8 b) { return b == 0; }));
}

// What the two pad-read sites saw, in order: the site, the user, the record
// and the buttons word the record held.
std::vector<std::tuple<std::string, u32, u32, u16>> g_sites;

// The value packs a user and the address of that user's pad state; the buttons are the 16-bit word
// at offset 4 of the state.
void InjectSite(PPCContext& ctx, u8* base, u64* value) {
  Guest guest(ctx, base);
  const u32 record = PadPollRecord(*value);
  // The entry is logged before the press is added, so pad 1 shows X alone at this site and X with
  // A at the next one.
  g_sites.emplace_back("inject", PadPollUser(*value), record, guest.Read<u16>(record + 4));
  // The injection presses A on pad 1; the next site and the title see it.
  if (PadPollUser(*value) == 1) guest.Write<u16>(record + 4, guest.Read<u16>(record + 4) | buttons::kA);
}

void PollSite(PPCContext& ctx, u8* base, u64* value) {
  const u32 record = PadPollRecord(*value);
  g_sites.emplace_back("poll", PadPollUser(*value), record, Guest(ctx, base).Read<u16>(record + 4));
}

TEST_F(PadsTest, PollPadReadsEachUserThenCallsTheInjectionAndPollSitesInOrder) {
  // The log is a global and outlives a test, so it is emptied before use.
  g_sites.clear();
  SetHookSiteRoutine(HookSiteName::kPadInject, &InjectSite);
  SetHookSiteRoutine(HookSiteName::kPadPoll, &PollSite);
  pads.pads[0] = PadReading{.buttons = buttons::kB};
  pads.pads[1] = PadReading{.buttons = buttons::kX};
  g.Call(guest::platform::routine::PollPad);
  // The site routines are removed straight after the poll, so that later polls do not run them.
  SetHookSiteRoutine(HookSiteName::kPadInject, nullptr);
  SetHookSiteRoutine(HookSiteName::kPadPoll, nullptr);

  // The sites receive the address of the state inside the pad record, kPadStateOffset past its
  // start, not the start of the record.
  const auto state = [](u32 user) { return PadRecordAddress(user) + kPadStateOffset; };
  // Pads 2 and 3 were never given a reading, yet both sites still run for them and see a buttons
  // word of 0.
  const std::vector<std::tuple<std::string, u32, u32, u16>> expected = {
      {"inject", 0, state(0), buttons::kB}, {"poll", 0, state(0), buttons::kB},
      {"inject", 1, state(1), buttons::kX}, {"poll", 1, state(1), buttons::kX | buttons::kA},
      {"inject", 2, state(2), 0},           {"poll", 2, state(2), 0},
      {"inject", 3, state(3), 0},           {"poll", 3, state(3), 0},
  };
  EXPECT_EQ(g_sites, expected);
  g.Call(guest::platform::routine::ProcessPadState, 1u);
  EXPECT_EQ(Value(1, 14), 255) << "the injected press reaches the controller state";
}

TEST_F(PadsTest, StopPadVibrationReachesOnlyPadsThatCanVibrate) {
  // A value other than 0 in the title's zero word shows that the stopped level is taken from that
  // word and not from a literal 0.
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.25f);
  for (u32 user = 0; user < kPadUsers; ++user) {
    pads.pads[user] = PadReading{};
    g.Write<float>(ControllerStateAddress(user) + kRumbleLevel, 0.75f);
    Pad(user).left_motor = 500;
  }
  pads.motors[2] = true;
  // This poll sets can_vibrate from the scripted motors, and StopPadVibration goes by that flag;
  // without the poll no pad would be known to have motors.
  g.Call(guest::platform::routine::PollPadConnections);
  ASSERT_EQ(Pad(2).can_vibrate, 1);
  ASSERT_EQ(Pad(1).can_vibrate, 0);

  // A user of -1 stands for all the pads. All four hold a level and a motor speed, but only pad 2
  // has motors, so a single pair of speeds is sent.
  g.Call(guest::platform::routine::StopPadVibration, -1);
  EXPECT_EQ(pads.speeds, (std::vector<std::tuple<u32, u16, u16>>{{2, 0, 0}}));
  EXPECT_EQ(Pad(2).left_motor, 0);
  EXPECT_EQ(Level(2), 0.25f);
  EXPECT_EQ(Pad(1).left_motor, 500) << "a pad that cannot vibrate is left alone";
  EXPECT_EQ(Level(1), 0.75f);

  g.Call(guest::platform::routine::StopPadVibration, 9);
  EXPECT_EQ(pads.speeds.size(), 1u) << "a user past the fourth has no pad";
}

// Motor speeds sent for rumble levels with floor 0, ceiling 1 and scale 20000.
TEST_F(PadsTest, ApplyPadRumbleSendsTheScaledLevelWithTheMotorMinimums) {
  // The level is held between floor and ceiling, multiplied by the scale and truncated. A result
  // above 0 is then raised to at least 17000 for the left motor and 13500 for the right: 0.5 gives
  // 10000, so both minimums apply, while 0.75 gives 15000 and raises the left motor alone. A level
  // at or below the floor, or a NaN, sends 0 to both.
  constexpr float kScale = 20000.0f;
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  env.PutTitle<float>(guest::platform::title::kMotorScale, kScale);
  // A level whose scaled value rounds up to 17001 in single precision and
  // stays below it in double: the product is rounded once to single, then
  // truncated.
  const float rounding_level = std::bit_cast<float>(0x3F599CE0u);
  const double exact = double{kScale} * double{rounding_level};
  const auto single = static_cast<u16>(std::trunc(static_cast<float>(exact)));
  // If the scale or the level is changed, this stops the test before it passes without telling
  // single from double precision.
  ASSERT_EQ(static_cast<u16>(std::trunc(exact)), 17000) << "the case must tell the two readings apart";
  ASSERT_EQ(single, 17001);

  struct Row {
    float level;
    u16 left;
    u16 right;
  } rows[] = {
      {0.5f, 17000, 13500},         // N = 10000: both minimums
      {0.75f, 17000, 15000},        // N = 15000
      {0.85f, 17000, 17000},        // N = 17000: the left motor needs more than 17000
      {rounding_level, single, single},
      {0.9f, 18000, 18000},
      {1.0f, 20000, 20000},
      {3.5f, 20000, 20000},         // at the ceiling
      {0.0f, 0, 0},                 // at the floor
      {-1.0f, 0, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0, 0},
  };
  pads.pads[0] = PadReading{};
  pads.motors[0] = true;
  // The mask has one bit per user, and bit 0 permits pad 0; the capability query below supplies
  // the other condition for rumble.
  g.Write<u16>(guest::platform::title::kVibrationAllowed, 0x1);
  QueryPadCapabilities(g, 0);
  for (const Row& row : rows) {
    pads.speeds.clear();
    // ApplyPadRumble resets the level to the title's zero word, so it has to be written again for
    // each row.
    g.Write<float>(ControllerStateAddress(0) + kRumbleLevel, row.level);
    ApplyPadRumble(g, 0);
    EXPECT_EQ(pads.speeds, (std::vector<std::tuple<u32, u16, u16>>{{0, row.left, row.right}})) << row.level;
    EXPECT_EQ(Pad(0).left_motor, row.left);
    EXPECT_EQ(Pad(0).right_motor, row.right);
    EXPECT_EQ(Level(0), 0.0f) << "the level is consumed";
  }
}

TEST_F(PadsTest, ApplyPadRumbleSkipsPadsWithoutMotorsAndUsersWhoForbidIt) {
  env.PutTitle<float>(guest::platform::title::kMotorScale, 20000.0f);
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  pads.pads[0] = PadReading{};
  pads.pads[1] = PadReading{};
  pads.motors[0] = true;
  QueryPadCapabilities(g, 0);
  QueryPadCapabilities(g, 1);
  // Each pad lacks one of the two conditions: pad 0 has motors but no permission, and pad 1 has
  // permission but no motors.
  g.Write<u16>(guest::platform::title::kVibrationAllowed, 0x2);
  for (u32 user : {0u, 1u, 5u}) {
    // User 5 has no state of its own, so the level goes into slot 5 % 4 = 1, where a routine that
    // wrapped the index would pick it up. A skipped pad keeps its level, unlike one whose level
    // was sent.
    g.Write<float>(ControllerStateAddress(user % 4) + kRumbleLevel, 0.5f);
    ApplyPadRumble(g, user);
    EXPECT_EQ(Level(user % 4), 0.5f) << user;
  }
  EXPECT_TRUE(pads.speeds.empty());
}

TEST_F(PadsTest, APluggedPadPostsTheInputNotificationWhoseHandlerQueriesItOnce) {
  g.Write<u32>(guest::core::title::kSystemListener, g.Call(guest::console::routine::CreateNotificationListener, u64{0xEF}));
  pads.pads[0] = PadReading{};
  pads.motors = {true, true, false, false};
  ASSERT_EQ(g.CallAt<u32>(AddressOf(guest::platform::routine::PadSystemInit)), 1u);
  EXPECT_EQ(Pad(0).connected, 1);
  EXPECT_EQ(Pad(0).newly_connected, 1) << "a pad present at start-up is newly connected";
  EXPECT_EQ(Pad(0).can_vibrate, 1) << "and its capabilities were queried";
  // The sign-in notification of the new listener and the first read's
  // plug are taken by the pump before the pad of user 1 arrives.
  for (int i = 0; i < 4; ++i) g.Call(guest::core::routine::PumpSystemEvents);
  Pad(0).can_vibrate = 0;  // a second query would set it again
  pads.pads[1] = PadReading{.buttons = buttons::kA};
  // This poll already reads the new pad's buttons but raises no connection flag; that waits for
  // the notification taken by the pump below.
  g.Call(guest::platform::routine::PollPad);
  EXPECT_EQ(Pad(1).connected, 0) << "the title's poll does not track connections";

  g.Call(guest::core::routine::PumpSystemEvents);
  EXPECT_EQ(Pad(1).connected, 1);
  EXPECT_EQ(Pad(1).newly_connected, 1);
  EXPECT_EQ(Pad(1).can_vibrate, 1);
  // The connection read made for pad 1 covers pad 0 as well and ends its newly connected state.
  EXPECT_EQ(Pad(0).newly_connected, 0);
  EXPECT_EQ(Pad(0).can_vibrate, 0) << "pad 0 was not queried again";

  // An empty reading stands for a pad that is unplugged, which differs from a reading at rest.
  pads.pads[1].reset();
  g.Call(guest::platform::routine::PollPad);
  g.Call(guest::core::routine::PumpSystemEvents);
  EXPECT_EQ(Pad(1).newly_disconnected, 1);
  g.Call(guest::platform::routine::PollPadConnections);
  EXPECT_EQ(Pad(1).newly_disconnected, 0) << "for one poll only";
}

}  // namespace
}  // namespace corvale::guest::platform
