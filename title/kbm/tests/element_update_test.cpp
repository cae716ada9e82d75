/*
 * Checks the way mouse motion becomes right stick input, in three independent parts.
 * ComputeStickAim turns counts into a deflection, WriteRightStick stores it in user 0's controller
 * elements in guest memory, and ButtonElementLog reports button elements that change. The settings
 * and the log sink are shared by the process, so the tests that alter them put them back.
 */
#include "title/kbm/element_update.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_environment.h"
#include "guest/platform/pads.h"
#include "runtime/base/log.h"

namespace corvale::kbm {
namespace {

// Resets the shared settings in its destructor, so this also happens when a failed ASSERT leaves
// the test early.
struct SettingsGuard {
  SettingsGuard() : settings(GetKbmSettings()) {}
  ~SettingsGuard() {
    settings.aim.Reset();
    settings.sensitivity.Reset();
    settings.stick_turn_rate.Reset();
    settings.invert_y.Reset();
  }
  KbmSettings& settings;
};

// The deflection is the wanted turn divided by the turn a full stick makes in the same time. 76
// counts * 0.012 are 0.912 degrees, and 10 ticks at 55 degrees/s allow 0.9167, a ratio of 0.9949.
// 80 counts would give 1.047 and are cut to 1. Zero ticks leave no time to divide by and give a
// resting stick.
TEST(ElementUpdateTest, StickAimFromTheMouse) {
  SettingsGuard guard;
  KbmSettings& s = guard.settings;
  struct Row {
    const char* what;
    const char* aim;
    uint32_t ticks;
    float dx, dy;
    bool invert, panel;
    float x, y;
  } rows[] = {
      {"76 counts at 55 degrees/s nearly fill the stick", "stick", 10, 76, 0, false, false, 0.99490905f, 0},
      {"80 counts are clipped", "stick", 10, 80, 0, false, false, 1, 0},
      {"mouse down pulls the stick down", "stick", 10, 0, 40, false, false, 0, -0.52363634f},
      {"inverted", "stick", 10, 0, 40, true, false, 0, 0.52363634f},
      {"ticks 0 rest", "stick", 0, 76, 0, false, false, 0, 0},
      {"raw aim rests", "raw", 10, 76, 10, false, false, 0, 0},
      {"the settings panel rests", "stick", 10, 76, 10, false, true, 0, 0},
  };
  ASSERT_TRUE(s.sensitivity.SetFromCode("0.012"));
  ASSERT_TRUE(s.stick_turn_rate.SetFromCode("55"));
  for (const Row& row : rows) {
    ASSERT_TRUE(s.aim.SetFromCode(row.aim));
    ASSERT_TRUE(s.invert_y.SetFromCode(row.invert ? "true" : "false"));
    KbmInjection injection;
    injection.ticks = row.ticks;
    injection.mouse_dx = row.dx;
    injection.mouse_dy = row.dy;
    const StickAim aim = ComputeStickAim(s, injection, row.panel);
    EXPECT_FLOAT_EQ(aim.x, row.x) << row.what;
    EXPECT_FLOAT_EQ(aim.y, row.y) << row.what;
  }
}

// The raw bytes fit 128 + 127 * value, rounded: -1 gives 1, 0 gives 128 and 0.5 gives 192. The
// angle is 0 for up and negative to the right, and the diagonal's magnitude is held at 1 instead
// of 1.41.
TEST(ElementUpdateTest, TheRightStickIsWrittenThroughTheSharedLayout) {
  guest::testing::GuestEnvironment env;
  guest::Guest& g = env.g();
  auto& user0 = g.At<guest::platform::ControllerState>(guest::platform::ControllerStateAddress(0));
  struct Row {
    StickAim aim;
    guest::u8 raw_x, raw_y;
    float magnitude, angle;
  } rows[] = {
      {{0, 1}, 128, 255, 1, 0},
      {{1, 0}, 255, 128, 1, -90},
      {{0, -1}, 128, 1, 1, 180},
      {{1, 1}, 255, 255, 1, -45},
      {{0.5f, 0}, 192, 128, 0.5f, -90},
  };
  for (const Row& row : rows) {
    WriteRightStick(g, row.aim);
    EXPECT_EQ(user0.elements[1].value, row.aim.x);
    EXPECT_EQ(user0.elements[3].value, row.aim.y);
    EXPECT_EQ(user0.elements[1].raw, row.raw_x);
    EXPECT_EQ(user0.elements[3].raw, row.raw_y);
    EXPECT_FLOAT_EQ(user0.elements[27].value, row.magnitude);
    EXPECT_FLOAT_EQ(user0.elements[29].value, row.angle);
  }
  // Pins the distance between the states of two neighbouring users.
  EXPECT_EQ(guest::platform::ControllerStateAddress(1) - guest::platform::ControllerStateAddress(0), 2116u);
}

// Keeps each message as a string of its own, since the view need not stay valid after Write
// returns.
struct LineSink : qel::log::LogSink {
  void Write(const qel::log::LogCategory&, int, std::string_view message) override { lines.emplace_back(message); }
  std::vector<std::string> lines;
};

// A value of 0.6 still counts as down and 0.5 as up. The duration runs from the first press, 1250
// - 1000 = 250 ms, and the note at 1100 adds no line.
TEST(ElementUpdateTest, ButtonChangesAreLoggedOnce) {
  guest::testing::GuestEnvironment env;
  guest::Guest& g = env.g();
  auto& user0 = g.At<guest::platform::ControllerState>(guest::platform::ControllerStateAddress(0));
  LineSink sink;
  qel::log::LogSink* previous = qel::log::SetSink(&sink);
  ButtonElementLog log;
  user0.elements[14].value = 1.0f;
  log.Note(g, 1000);
  user0.elements[14].value = 0.6f;
  log.Note(g, 1100);  // still down
  user0.elements[14].value = 0.5f;
  log.Note(g, 1250);
  // The sink lives on this test's stack, so the previous one has to be back before the test ends.
  qel::log::SetSink(previous);
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"corvale_kbm: element 14 (A) down",
                                                 "corvale_kbm: element 14 (A) up after 250 ms"}));
}

}  // namespace
}  // namespace corvale::kbm
