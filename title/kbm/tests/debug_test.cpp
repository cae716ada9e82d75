// The aim debug instrumentation over a fake camera entry in the guest fixture.

#include "title/kbm/debug.h"

#include <gtest/gtest.h>

#include "guest/kit/testing/guest_environment.h"
#include "runtime/base/testing/test_support.h"
#include "title/hooks/script_op_state.h"
#include "title/kbm/raw_aim.h"

namespace corvale::kbm {
namespace {

using guest::u32;

// Drives KbmDebug by hand over one camera entry in guest memory. RawAim does not run here, so a
// changed angle comes from the debug code itself.
class KbmDebugTest : public ::testing::Test {
 protected:
  void SetUp() override {
    title::hooks::ResetScriptOpCountersForTesting();
    entry = env.Alloc(kCameraEntrySize);
    env.g().Write<float>(entry + kCameraHeading, 10.0f);
    env.g().Write<float>(entry + kCameraTargetHeading, 12.0f);
  }
  // The settings object is shared by the whole process, so a switch left on would leak into the
  // next test.
  void TearDown() override {
    s.debug_log.Reset();
    s.debug_keys.Reset();
    s.debug_auto_nudge.Reset();
  }
  // Advances 16 ms and calls Capture before AfterAim, so a marker request in a frame finds that
  // frame already recorded. The injection has kbm_in_use set but stays inactive.
  void Frame(DebugRequests requests = {}) {
    now += 16;
    DebugFrame frame;
    frame.now_ms = now;
    frame.entry = entry;
    frame.injection.kbm_in_use = 1;
    frame.injection.mouse_dx = 3;
    debug.Capture(s, env.base(), frame);
    debug.AfterAim(s, env.base(), frame, requests);
  }
  int Lines(std::string_view part) { return log.Count(3, {part}); }

  guest::testing::GuestEnvironment env;
  KbmSettings& s = GetKbmSettings();
  KbmDebug debug;
  qel::testing::LogCapture log;
  u32 entry = 0;
  int64_t now = 10'000;
};

// Two presses within one frame still give one dump, numbered 1. It holds six lines: five plain
// frames and the one carrying the request, the oldest at 10000 + 16 ms.
TEST_F(KbmDebugTest, F10DumpsTheRecordedFramesOncePerFrame) {
  s.debug_log.Set(true);
  for (int i = 0; i < 5; ++i) Frame();
  Frame({.markers = 2});  // pressed twice between two frames
  EXPECT_EQ(Lines("===== MARKER 1 (F10): last 120 frames, oldest first ====="), 1);
  EXPECT_EQ(Lines("===== MARKER 2"), 0);
  EXPECT_EQ(Lines("corvale_kbm: m1 "), 6) << "only the recorded frames";
  EXPECT_EQ(Lines("corvale_kbm: m1 10016 st "), 1) << "oldest first";
  EXPECT_EQ(Lines("===== END MARKER 1 ====="), 1);
}

// The nudge adds 5 to both the heading and its target, 10 to 15 and 12 to 17, so their distance of
// 2 stays. The 30 frames that follow are more than the trace needs, which shows that it stops at
// 20 lines.
TEST_F(KbmDebugTest, F8NudgesTheHeadingAndTracesTwentyFrames) {
  s.debug_keys.Set(true);
  Frame({.heading = 1});
  EXPECT_EQ(env.g().Read<float>(entry + kCameraHeading), 15.0f);
  EXPECT_EQ(env.g().Read<float>(entry + kCameraTargetHeading), 17.0f);
  EXPECT_EQ(Lines("corvale_kbm: debug heading +5: 10.00 -> 15.00"), 1);
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_EQ(Lines("corvale_kbm: trace h 15.000 p 0.000 want 17.000 0.000"), 20);
}

// The camera read is noted by hand because debug_log is off. The third frame comes just 16 ms
// after the nudge and must leave the heading at 15.
TEST_F(KbmDebugTest, AutoNudgeNeedsCountedCameraReads) {
  s.debug_auto_nudge.Set(true);
  Frame();
  EXPECT_EQ(env.g().Read<float>(entry + kCameraHeading), 10.0f) << "no counted reads without debug_log";
  title::hooks::NoteCameraVarRead(title::hooks::kGameplayCameraVar, 1.0f);
  Frame();
  EXPECT_EQ(env.g().Read<float>(entry + kCameraHeading), 15.0f);
  Frame();
  EXPECT_EQ(env.g().Read<float>(entry + kCameraHeading), 15.0f) << "once per 15 s";
}

TEST_F(KbmDebugTest, TheSummaryListsCameraVariablesOnlyWhenRead) {
  s.debug_log.Set(true);
  Frame();
  EXPECT_EQ(Lines("corvale_kbm: kbm 1 inject 0"), 1);
  EXPECT_EQ(Lines("camera vars/s"), 0);
  title::hooks::NoteCameraVarRead(26, 2.5f);
  // Together with the 16 ms added by Frame, the next summary falls 1016 ms after the first one.
  now += 1000;
  Frame();
  EXPECT_EQ(Lines("corvale_kbm: camera vars/s [26] get 1 (2.50) set 0 (0.00)"), 1);
}

}  // namespace
}  // namespace corvale::kbm
