/*
 * Runs the launch-time shader preparation frame by frame, on a fake clock. Run() gives
 * PrepareShadersAtLaunchWith a host whose callbacks count frames and window claims and let a test
 * act at a chosen frame. The job's own thread is held until threads.Open(), so the test decides
 * when it finishes. The result is true when the launch goes on, even after a skip or a failure,
 * and false when the player quits or the application ends.
 */
#include "launcher/shader_prep/screens/prepare_at_launch.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "launcher/shader_prep/tests/thread_ends.h"
#include "launcher/updater/version.h"
#include "runtime/app/ui_system.h"
#include "runtime/base/testing/test_support.h"

namespace corvale::launcher {
namespace {

namespace fs = std::filesystem;

TEST(MakeShaderPrepPlan, NeedsTheLockAndABackEnd) {
  InstallRecord record;
  record.kind = InstallKind::kImage;
  record.game_path = "/games/disc.iso";
  record.manifest_id = "disc-1";
  const ShaderPaths folders{"/exe/data/shaders", "/cache/shaders"};
  EXPECT_FALSE(MakeShaderPrepPlan(kNoPrepareLock, ShaderBackend::kVulkan, folders, record));
  // The handle's value is enough: 7 passes below although no file is locked here.
  EXPECT_FALSE(MakeShaderPrepPlan(7, std::nullopt, folders, record));
  const std::optional<ShaderPrepPlan> plan = MakeShaderPrepPlan(7, ShaderBackend::kD3d12, folders, record);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->data_dir, folders.source);
  EXPECT_EQ(plan->cache_dir, folders.cache);
  EXPECT_EQ(plan->source_kind, InstallKind::kImage);
  EXPECT_EQ(plan->game_path, record.game_path);
  EXPECT_EQ(plan->game_manifest, "disc-1");
  EXPECT_EQ(plan->backend, ShaderBackend::kD3d12);
  EXPECT_EQ(plan->exe_version, BuiltInVersion().ToString());
  EXPECT_FALSE(plan->on_progress);
}

// The start-up step over a fake clock: every frame moves it 100 ms on; the
// job's thread is held until the row lets it go.
class PrepareAtLaunchTest : public ::testing::Test {
 protected:
  // Each test has a new, empty cache, so its first run finds nothing prepared; without shipped
  // data the logged counts are 0.
  void SetUp() override {
    plan.data_dir = folder / "data";  // nothing shipped
    plan.cache_dir = folder / "cache";
    plan.source_kind = InstallKind::kFolder;
    plan.game_path = folder / "game";
    plan.backend = ShaderBackend::kVulkan;
    plan.exe_version = BuiltInVersion().ToString();
  }

  // What a row does at frame n (counted from 1); returns the frame's result.
  using FrameStep = std::function<bool(int frame, ShaderPrepDialog& dialog)>;

  bool Run(FrameStep step) {
    LaunchPrepHost host;
    host.ui = &ui;
    host.clock = [this] { return now; };
    host.claim_window = [this] { claims.push_back(frames); };
    host.run_frame = [&](ShaderPrepDialog& dialog) {
      // Count and clock move before the step, so at frame n the step sees n * 100 ms gone. A
      // screen taken down in a step still counts as shown for that frame.
      ++frames;
      now += 100'000'000;
      if (ui.GetDialogCount() != 0) ++shown_frames;
      return step(frames, dialog);
    };
    return PrepareShadersAtLaunchWith(host, plan);
  }

  qel::testing::TempFolder folder;
  qel::testing::LogCapture log;
  test::ThreadEnds threads{false};
  qel::app::UISystem ui;
  ShaderPrepPlan plan;
  int64_t now = 5'000'000'000;
  int frames = 0;
  int shown_frames = 0;
  std::vector<int> claims;  // the frame count at each claim of the window
};

TEST_F(PrepareAtLaunchTest, AlreadyPreparedReturnsAtOnceAndLogsNothing) {
  threads.Open();
  {
    // Running one job to its end first leaves the cache prepared, so the launch below needs no
    // frame.
    ShaderPrepJob job(plan);
    job.Start();
    while (!job.IsFinished()) std::this_thread::yield();
    ASSERT_EQ(job.Result().state, ShaderPrepState::kPrepared);
  }
  // Wait before counting, or a late line from the job's thread could spoil the comparison.
  threads.WaitAll();
  const size_t before = log.Lines().size();
  EXPECT_TRUE(Run([](int, ShaderPrepDialog&) { return true; }));
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(log.Lines().size(), before);
}

TEST_F(PrepareAtLaunchTest, AJobDoneWithinASecondShowsNoScreen) {
  EXPECT_TRUE(Run([&](int frame, ShaderPrepDialog&) {
    if (frame == 3) {
      threads.Open();
      // Makes the job end within frame 3, at 0.3 s; otherwise its thread might finish some frames
      // later.
      threads.WaitAll();
    }
    return true;
  }));
  EXPECT_EQ(frames, 3);  // no closing frames
  EXPECT_TRUE(claims.empty());
  EXPECT_EQ(ui.GetDialogCount(), 0u);
  EXPECT_EQ(log.Count(3, {"launcher: shaders: the cache was prepared for another version; preparing it"}), 1);
  EXPECT_EQ(log.Count(3, {"launcher: shaders: prepared (0 rebuilt, 0 dropped, 0 lists merged, 0 refused, "
                          "0 pipelines added)"}),
            1);
}

TEST_F(PrepareAtLaunchTest, SkipLeavesTheJobAndLaunchesOn) {
  EXPECT_TRUE(Run([&](int frame, ShaderPrepDialog& dialog) {
    // The flags are skip and quit. The thread stays held throughout, so Run() returning shows that
    // a skip doesn't wait for the job.
    if (frame == 15) dialog.RecordChoiceForTesting(true, false);
    if (frame == 16) dialog.OnRemoved();  // the UI took the finished screen down
    return true;
  }));
  EXPECT_EQ(claims, (std::vector<int>{10}));  // one second of frames, then the screen
  EXPECT_EQ(frames, 16);                      // one closing frame
  // The window is claimed after frame 10, so the screen is up in frames 11 to 16.
  EXPECT_EQ(shown_frames, 6);
  EXPECT_EQ(ui.GetDialogCount(), 0u);
  EXPECT_EQ(log.Count(3, {"launcher: shaders: skipped; preparing again next start"}), 1);
  EXPECT_EQ(log.Count(3, {"rebuilt"}), 0);
}

TEST_F(PrepareAtLaunchTest, QuitReturnsFalseWithoutClosingFrames) {
  EXPECT_FALSE(Run([&](int frame, ShaderPrepDialog& dialog) {
    // The screen is up since the claim after frame 10, yet quitting adds no closing frames.
    if (frame == 12) dialog.RecordChoiceForTesting(false, true);
    return true;
  }));
  EXPECT_EQ(frames, 12);
  EXPECT_EQ(log.Count(3, {"launcher: shaders: skipped; preparing again next start"}), 1);
}

TEST_F(PrepareAtLaunchTest, AnApplicationThatEndsStopsThePreparation) {
  // False ends the application. No screen is up at frame 4, but the unfinished job is still logged
  // as skipped.
  EXPECT_FALSE(Run([&](int frame, ShaderPrepDialog&) { return frame < 4; }));
  EXPECT_EQ(frames, 4);
  EXPECT_EQ(log.Count(3, {"skipped; preparing again next start"}), 1);
}

TEST_F(PrepareAtLaunchTest, AFailedJobWarnsThenSaysNotPrepared) {
  // Starting a thread fails here as when the system has none left. The starter outlives this test,
  // so the previous one is put back below.
  ShaderPrepJob::ThreadStarter previous = ShaderPrepJob::SetThreadStarterForTesting([](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  EXPECT_TRUE(Run([](int, ShaderPrepDialog&) { return true; }));
  ShaderPrepJob::SetThreadStarterForTesting(std::move(previous));
  EXPECT_EQ(frames, 0);
  const std::vector<std::string> lines = log.Lines();
  // Keeps size() - 2 from wrapping round when fewer than two lines were logged.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "4: launcher: shaders: preparing failed: the preparation couldn't start");
  EXPECT_EQ(lines.back(),
            "3: launcher: shaders: not prepared (0 rebuilt, 0 dropped, 0 lists merged, 0 refused, 0 pipelines added)");
}

TEST_F(PrepareAtLaunchTest, ClosingFramesStopAtOneHundred) {
  EXPECT_TRUE(Run([&](int frame, ShaderPrepDialog&) {
    // The screen is already up, so closing frames follow. Nothing calls OnRemoved() here, so only
    // the limit ends them: 100 frames, 10 s on the clock.
    if (frame == 15) {
      threads.Open();
      threads.WaitAll();
    }
    return true;
  }));
  EXPECT_EQ(frames, 15 + 100);
  EXPECT_EQ(claims.size(), 1u);
  EXPECT_EQ(log.Count(3, {"launcher: shaders: prepared ("}), 1);
}

TEST(LogShaderPrepResult, NotesFirstThenTheSummaryLine) {
  qel::testing::LogCapture log;
  ShaderPrepResult result;
  result.state = ShaderPrepState::kSkipped;
  // Five different numbers, so two counts swapped in the summary would show.
  result.rebuilt = 1;
  result.dropped = 2;
  result.lists_merged = 3;
  result.lists_refused = 4;
  result.pipelines_added = 5;
  result.notes = {"shaders: a", "shaders: b"};
  LogShaderPrepResult(result);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "3: launcher: shaders: a",
                             "3: launcher: shaders: b",
                             "3: launcher: shaders: skipped (1 rebuilt, 2 dropped, 3 lists merged, 4 refused, 5 "
                             "pipelines added)",
                         }));
}

}  // namespace
}  // namespace corvale::launcher
