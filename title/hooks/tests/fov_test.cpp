// The field-of-view hook, reached through the projection_build hook site
// with the camera in r3 and the caller in the link register.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>

#include "guest/kit/hook_sites.h"
#include "guest/kit/testing/guest_test.h"
#include "runtime/base/testing/test_support.h"
#include "title/corvale_settings.h"
#include "title/hooks/fov.h"
#include "title/hooks/game_state.h"
#include "title/hooks/monotonic_clock.h"
#include "title/hooks/system_hooks.h"
#include "guest/core/title_data.h"

namespace corvale::fov {
namespace {

using guest::u32;

// The value carries over from one test to the next, since SetUp does not set it back; time in this
// file therefore only moves forward.
int64_t g_now = 4'000'000'000;
int64_t FakeClock() { return g_now; }
constexpr int64_t kMs = 1'000'000;
constexpr u32 kCaller = 0x82110A2C;

// The scaled angle, worked out apart from the module: the same ratio of the
// half angles' tangents as between the setting and 60 degrees.
double Scaled(double angle, double setting) {
  // A setting of 60 cancels the tan 30 divisor and gives the angle back. For an angle of 30 at
  // setting 90 the tangents are 0.268 * 1 / 0.577 = 0.464, so the result is about 49.8 degrees.
  const double deg = std::numbers::pi / 180.0;
  return 2.0 * std::atan(std::tan(angle / 2 * deg) * std::tan(setting / 2 * deg) / std::tan(30 * deg)) / deg;
}

class FovTest : public guest::testing::GuestTest {
 protected:
  // Leaves the tracker in plain play: a level map is loaded, the camera has just been written and
  // the cine manager is not marked live. The fake clock has to be in place before CameraWriteHook,
  // because the age of that write is later judged against g_now.
  void SetUp() override {
    SetMonotonicClockForTesting(&FakeClock);
    title::hooks::InstallHookSites();
    ResetForTesting();
    manager_ = env.Alloc(256);
    env.PutTitle<u32>(::corvale::guest::core::title::kCineManagers, manager_);
    game_state::NoteMapLoaded("maps\\level01.map");
    game_state::CameraWriteHook();
  }
  // The settings, the clock and the hook routine outlive the fixture, so each is put back here.
  // The projection routine is cleared last and comes back with InstallHookSites in the next SetUp.
  void TearDown() override {
    SetMonotonicClockForTesting(nullptr);
    GetSettings().fov.Set(60);
    game_state::GetGameStateSettings().log_game_state.Set(false);
    game_state::GetGameStateSettings().log_fov_every_call.Set(false);
    guest::SetHookSiteRoutine(guest::HookSiteName::kProjectionBuild, nullptr);
  }
  // The angle crosses the hook site as the raw 64 bits of a double, in and out, hence bit_cast and
  // not a numeric conversion. The defaults describe the case that gets changed; a test overrides
  // the camera or the caller to leave it.
  double Build(double angle, u32 camera = ::corvale::guest::core::title::kMainCameraView, u32 caller = kCaller) {
    ctx.r3.u64 = camera;
    ctx.lr.u64 = caller;
    const guest::u64 bits = guest::CallHookSite(ctx, base, guest::HookSiteName::kProjectionBuild,
                                                std::bit_cast<guest::u64>(angle));
    return std::bit_cast<double>(bits);
  }
  u32 manager_ = 0;
  qel::testing::LogCapture log;
};

// Up to 60 degrees the scaled angle is used whole, from 70 on the game's own angle is kept, and
// between them the two are mixed linearly so that there is no jump.
TEST_F(FovTest, TheMainCamerasAngleIsScaledBlendedOrKept) {
  struct Row {
    int setting;
    double angle;
    double expected;
  };
  // The own angle's share is (angle - 60) / 10: 0.5 at 65 and 0.25 at 62.5. At setting 90, 65
  // scales to about 95.6 and blends to about 80.3. The setting of 50 shows that narrowing follows
  // the same path as widening.
  const Row rows[] = {
      {60, 60, 60},
      {60, 30, 30},
      {60, 65, 65},
      {90, 60, 90},
      {90, 30, Scaled(30, 90)},
      {90, 65, 0.5 * 65 + 0.5 * Scaled(65, 90)},
      {50, 62.5, 0.25 * 62.5 + 0.75 * Scaled(62.5, 50)},
      {90, 70, 70},
      {90, 75, 75},
      {110, 120, 120},
      // A non-positive angle has no half-angle tangent to scale.
      {90, 0, 0},
      {90, -5, -5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.setting << " " << row.angle);
    GetSettings().fov.Set(row.setting);
    EXPECT_NEAR(Build(row.angle), row.expected, 1e-9);
  }
  // The setting is still 90 from the last row.
  EXPECT_NEAR(Build(60), 90, 1e-9) << "the game's own angle becomes the setting";
}

// The steps build on each other: each one changes a single condition of the tracker and keeps the
// rest. Unchanged angles are compared exactly, because they must come back bit for bit; scaled
// ones get a tolerance.
TEST_F(FovTest, OnlyTheMainCameraInPlainPlayIsChanged) {
  GetSettings().fov.Set(90);
  EXPECT_EQ(Build(60, 0x825D0000), 60.0) << "another camera";
  // A cutscene: a cine manager and no camera writes.
  g.Write<u32>(manager_ + game_state::kCineManagerLiveOffset, 1);
  // Takes the camera write made in SetUp past its 150 ms window, so it no longer counts as play.
  g_now += 200 * kMs;
  game_state::GameStateTickHook(0);
  EXPECT_EQ(Build(60), 60.0);
  game_state::GameStateTickHook(1);
  EXPECT_EQ(Build(60), 60.0) << "paused in a cutscene";
  // The tick before this one still has the game paused, so ending the cutscene alone is enough to
  // bring the scaling back.
  g.Write<u32>(manager_ + game_state::kCineManagerLiveOffset, 0);
  EXPECT_NEAR(Build(60), 90.0, 1e-9) << "paused in play";
  game_state::GameStateTickHook(0);
  EXPECT_EQ(Build(60), 60.0) << "neither paused nor the camera written";
  game_state::CameraWriteHook();
  EXPECT_NEAR(Build(60), 90.0, 1e-9);
  game_state::NoteMapLoaded(game_state::kFrontEndMap);
  EXPECT_EQ(Build(60), 60.0) << "the front end";
}

// Call the time of the first summary line T. The steps below run at T, T + 1999 ms, T + 2000 ms
// and T + 4000 ms.
TEST_F(FovTest, SummaryLinesComeOnChangesAndEveryTwoSeconds) {
  GetSettings().fov.Set(90);
  Build(60);
  EXPECT_TRUE(log.Lines().empty()) << "the game-state log is off";
  game_state::GetGameStateSettings().log_game_state.Set(true);
  Build(60);
  EXPECT_EQ(log.Count(3, {"corvale: fov: main camera projection built from 82110A2C"}), 1);
  EXPECT_EQ(log.Count(3, {"corvale: fov: game 60.0 -> 90.0 (scaled)"}), 1);
  g_now += 1999 * kMs;
  // The earlier write has aged out after 1999 ms. Without a new one the angle would be left alone,
  // and that change of outcome would itself cause a line.
  game_state::CameraWriteHook();
  Build(60);
  EXPECT_EQ(log.Count(3, {"corvale: fov: game "}), 1);
  Build(75);
  EXPECT_EQ(log.Count(3, {"corvale: fov: game 75.0 -> 75.0 (game's own)"}), 1) << "a change";
  // Two seconds have now passed since the first line but only 1 ms since the line for 75, so
  // nothing is added: the interval runs from the latest line.
  g_now += 1 * kMs;
  Build(75);
  EXPECT_EQ(log.Count(3, {"corvale: fov: game "}), 2);
  g_now += 2000 * kMs;
  game_state::CameraWriteHook();
  Build(60);
  EXPECT_EQ(log.Count(3, {"corvale: fov: game 60.0 -> 90.0 (scaled)"}), 2);
  // Two different cameras built by one caller give one line, so these lines are kept per caller,
  // not per camera. The same caller building the main camera still gets a line of its own.
  Build(60, 0x825D0000, 0x82200000);
  Build(60, 0x825D0100, 0x82200000);
  Build(60, ::corvale::guest::core::title::kMainCameraView, 0x82200000);
  EXPECT_EQ(log.Count(3, {"corvale: fov: other projections built from 82200000 (left alone)"}), 1);
  EXPECT_EQ(log.Count(3, {"corvale: fov: main camera projection built from 82200000"}), 1);
  EXPECT_EQ(log.Count(3, {"corvale: fov: call "}), 0);
  game_state::GetGameStateSettings().log_fov_every_call.Set(true);
  // The per-call line is matched only up to the arrow, which leaves the blended result out of the
  // comparison.
  Build(65);
  EXPECT_EQ(log.Count(3, {"corvale: fov: call 82110A2C game 65.0 -> "}), 1);
}

}  // namespace
}  // namespace corvale::fov
