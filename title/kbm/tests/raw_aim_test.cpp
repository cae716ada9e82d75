// Raw mouse aim over a fake camera stack in the guest fixture.

#include "title/kbm/raw_aim.h"

#include <gtest/gtest.h>

#include "guest/kit/testing/guest_environment.h"
#include "title/hooks/script_op_state.h"
#include "title/kbm/input_update.h"

namespace corvale::kbm {
namespace {

using guest::u32;

// The settings object is shared by the whole process, so whatever a test changes here would leak
// into the next one. As a fixture member the guard resets these four on destruction, which also
// happens when an ASSERT ends the test early.
struct SettingsGuard {
  SettingsGuard() : s(GetKbmSettings()) {}
  ~SettingsGuard() {
    s.aim.Reset();
    s.sensitivity.Reset();
    s.zoom_sensitivity.Reset();
    s.invert_y.Reset();
  }
  KbmSettings& s;
};

class RawAimTest : public ::testing::Test {
 protected:
  // The stack has room for 16 entries but counts two, so the current camera is the entry at index
  // 1, one entry size past the first. Each test starts at heading 10, pitch 0 and 0.01 degrees a
  // count.
  void SetUp() override {
    stack = env.Alloc(kCameraStackEntries + 16 * kCameraEntrySize);
    env.PutTitle<u32>(kCameraStackPointer, stack);
    SetCount(2);
    entry = stack + kCameraStackEntries + kCameraEntrySize;
    Put(10.0f, 0.0f);
    guard.s.aim.Set("raw");
    guard.s.sensitivity.Set(0.01);
    guard.s.zoom_sensitivity.Set(0.5);
  }
  void SetCount(u32 count) { env.g().Write<u32>(stack + kCameraStackCount, count); }
  void Put(float heading, float pitch) {
    env.g().Write<float>(entry + kCameraHeading, heading);
    env.g().Write<float>(entry + kCameraPitch, pitch);
  }
  float Heading() { return env.g().Read<float>(entry + kCameraHeading); }
  float Pitch() { return env.g().Read<float>(entry + kCameraPitch); }
  float TargetHeading() { return env.g().Read<float>(entry + kCameraTargetHeading); }
  float TargetPitch() { return env.g().Read<float>(entry + kCameraTargetPitch); }
  u32 Entry() { return CurrentCameraEntry(env.base(), &env.address_space()); }
  // The entry is looked up again for each frame, so a changed count, page protection or stack
  // pointer takes effect at once. With no usable entry, Run gets address 0.
  bool Frame(float dx, float dy, int64_t now, bool zoom = false) {
    return aim.Run(guard.s, env.base(), Entry(), {dx, dy, zoom, now});
  }

  guest::testing::GuestEnvironment env;
  SettingsGuard guard;
  RawAim aim;
  u32 stack = 0;
  u32 entry = 0;
};

// Moving right lowers the heading and moving down lowers the pitch. At 0.012, 100 counts turn 10
// to 8.8; zoomed, the factor 0.5 makes it 9.4. A heading of 180.5 wraps to -179.5, and a pitch of
// 90.5 stops at 89.
TEST_F(RawAimTest, TurnsTheLastCameraEntry) {
  struct Row {
    const char* what;
    double sensitivity;
    bool zoom, invert;
    float h, p, dx, dy;
    float want_h, want_p;
  } rows[] = {
      {"100 counts right at 0.012", 0.012, false, false, 10, 0, 100, 0, static_cast<float>(10.0 - 0.012 * 100.0), 0},
      {"zoomed: half as much", 0.012, true, false, 10, 0, 100, 0, static_cast<float>(10.0 - 0.006 * 100.0), 0},
      {"179.5 turned by +1 wraps", 0.01, false, false, 179.5f, 0, -100, 0, -179.5f, 0},
      {"mouse up stops at 89", 0.01, false, false, 0, 88.5f, 0, -200, 0, 89},
      {"a pitch of 90 is not pulled back", 0.01, false, false, 0, 90, 0, -100, 0, 90},
      {"mouse down from 90 falls", 0.01, false, false, 0, 90, 0, 100, 0, 89},
      {"inverted: mouse down raises", 0.01, false, true, 0, 10, 0, 100, 0, 11},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A fresh aim has no turn remembered from the row before, so there is nothing to carry into
    // this one.
    aim = RawAim();
    guard.s.sensitivity.Set(r.sensitivity);
    guard.s.invert_y.Set(r.invert);
    Put(r.h, r.p);
    env.g().Write<float>(entry + kCameraTargetHeading, r.h);
    env.g().Write<float>(entry + kCameraTargetPitch, r.p);
    Frame(r.dx, r.dy, 1000, r.zoom);
    EXPECT_EQ(Heading(), r.want_h);
    EXPECT_EQ(Pitch(), r.want_p);
    // The wrap row adds -359 to the target heading.
    EXPECT_EQ(TargetHeading(), r.h + static_cast<float>(double{r.want_h} - r.h));
    // The targets must move by the same difference as the angles themselves. The comparison is
    // exact, so the expected value subtracts in double and rounds to float just once before the
    // addition, as the heading check does.
    EXPECT_EQ(TargetPitch(), r.p + static_cast<float>(double{r.want_p} - r.p));
  }
}

// A count of 17 is one more than the stack holds. The read-only row has to stay last because the
// protection is not lifted again; the heading can still be read through it.
TEST_F(RawAimTest, NoEntryMeansNoWrite) {
  struct Row {
    const char* what;
    u32 count;
    bool protect;
  } rows[] = {{"count 0", 0, false}, {"count 17", 17, false}, {"the fields' page read-only", 2, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SetCount(r.count);
    if (r.protect) {
      env.address_space().LookupHeap(entry)->SetProtect(entry + kCameraTargetPitch, 4, qel::kernel::kProtectRead);
    }
    EXPECT_EQ(Entry(), 0u);
    EXPECT_FALSE(Frame(100, 100, 1000));
    EXPECT_EQ(Heading(), 10.0f);
  }
  env.PutTitle<u32>(kCameraStackPointer, 0);
  EXPECT_EQ(Entry(), 0u);
}

// The first frame turns 10 to 10.5. A reset to 9.7 has lost the half degree, so it is added back
// to give 10.2, while 11.3 already lies beyond 10.5 and stays.
TEST_F(RawAimTest, CarriesTheUndoneTurnWithinTheSettleWindowOnly) {
  struct Row {
    const char* what;
    float reset_to;  // where the title puts the heading after a 0.5 degree turn
    int64_t second_frame;
    float want;
  } rows[] = {
      {"a reset in the turn's direction is carried", 9.7f, 1016, static_cast<float>(9.7f + 0.5)},
      {"a reset the other way is not", 11.3f, 1016, 11.3f},
      {"past 1.5 s nothing is carried", 9.7f, 2600, 9.7f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    aim = RawAim();
    Put(10.0f, 0.0f);
    ASSERT_TRUE(Frame(-50, 0, 1000));  // +0.5 degrees; a new entry opens the window
    ASSERT_EQ(Heading(), 10.5f);
    Put(r.reset_to, 0.0f);
    // No mouse motion is passed in this frame, so a change of heading can come only from the
    // carried turn.
    Frame(0, 0, r.second_frame);
    EXPECT_EQ(Heading(), r.want);
  }
}

// The window opens at 1000 and would last until 2500. The frames at 1016 and 1032 find the turn
// kept and leave the deadline alone; the third, at 1048, pulls it in to its own time.
TEST_F(RawAimTest, ThreeKeptFramesEndTheWindow) {
  ASSERT_TRUE(Frame(-50, 0, 1000));
  EXPECT_EQ(aim.heading_deadline(), 2500);
  Frame(0, 0, 1016);
  Frame(0, 0, 1032);
  EXPECT_EQ(aim.heading_deadline(), 2500);
  Frame(0, 0, 1048);
  EXPECT_EQ(aim.heading_deadline(), 1048);
  Put(10.0f, 0.0f);
  Frame(0, 0, 1064);
  EXPECT_EQ(Heading(), 10.0f) << "no carry after the window ended";
}

// When the step runs, 100 counts at 0.01 bring the heading from 10 to 9, so a heading other than
// 10 shows that it ran. The row without a camera read comes first, before this test has noted one.
TEST_F(RawAimTest, TheStepRunsOnlyWithTheGameplayCameraAndTheInputForRawAim) {
  KbmInjection injection;
  injection.kbm_in_use = 1;
  injection.mouse_dx = 100;
  int64_t last = 0;
  struct Row {
    const char* what;
    bool camera_read, panel, kbm;
    const char* mode;
    bool runs;
  } rows[] = {
      {"no camera read this frame", false, false, true, "raw", false},
      {"the settings panel open", true, true, true, "raw", false},
      {"aim stick", true, false, true, "stick", false},
      {"the pad in use", true, false, false, "raw", false},
      {"everything set", true, false, true, "raw", true},
  };
  int64_t now = 1000;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    now += 16;
    Put(10.0f, 0.0f);
    guard.s.aim.Set(r.mode);
    injection.kbm_in_use = r.kbm;
    if (r.camera_read) title::hooks::NoteGameplayCameraRead();
    EXPECT_EQ(RunRawAimStep(aim, last, guard.s, injection, r.panel, false, env.base(), &env.address_space(), now),
              r.runs);
    // The camera time moves on even in the rows where a panel, the stick mode or the pad keeps the
    // aim from running.
    EXPECT_EQ(last, r.camera_read ? now : 0) << "the camera time follows the reads only";
    if (!r.camera_read) last = 0;
    EXPECT_EQ(Heading() != 10.0f, r.runs);
  }
}

}  // namespace
}  // namespace corvale::kbm
