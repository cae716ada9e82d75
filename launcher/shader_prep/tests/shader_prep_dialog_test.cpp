/*
 * Shows the preparation dialog in a test window and checks which items it lists and which requests
 * it hands back. A test first calls MakeJob, which builds the job and the dialog over it and shows
 * the dialog. It then sets the clock, takes the listed items with Shoot and clicks on items from
 * that shot. A counted job stands still inside its first step meanwhile, so that the clock is what
 * changes between two shots of one test.
 */
#include "launcher/shader_prep/screens/shader_prep_dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "launcher/dialogs/item_log.h"
#include "launcher/dialogs/tests/dialog_harness.h"
#include "launcher/shader_prep/tests/support.h"
#include "launcher/shader_prep/tests/thread_ends.h"
#include "runtime/app/window.h"
#include "runtime/base/testing/files.h"

namespace corvale::launcher {
namespace {

using testing::DialogHarness;

// The preparation screen in a real window under a private X server, over a
// job held at a chosen point and a clock the test moves.
class ShaderPrepDialogTest : public testing::WindowedDialogTest {
 protected:
  // Takes things down in the reverse of their use: the window before the dialog it shows, the
  // dialog before the job it was built on. The promise has to be kept here, because threads_ waits
  // for the job's thread when the fixture is destroyed, and that thread may still be waiting in
  // its first step.
  void TearDown() override {
    harness_.reset();
    dialog_.reset();
    if (release_) release_->set_value();
    job_.reset();
  }

  // A job that has counted its work (two shipped lists no build knows) and
  // waits in its first step, or one not started (no total yet).
  void MakeJob(bool counted) {
    ShaderPrepPlan plan;
    plan.data_dir = folder / "data";
    plan.cache_dir = folder / "cache";
    plan.game_path = folder / "game";
    plan.backend = ShaderBackend::kVulkan;
    if (counted) {
      // Neither one-byte file is a usable list, but each still counts as a step: the total is 2,
      // and the first step makes 50%.
      test::WriteBlob(folder / "data" / "a.xpso", test::Blob{'a'});
      test::WriteBlob(folder / "data" / "b.xpso", test::Blob{'b'});
      release_ = std::make_unique<std::promise<void>>();
      // A promise can't be copied, so shared pointers keep the lambda copyable, and its copies
      // share one flag.
      auto entered = std::make_shared<std::promise<void>>();
      std::shared_future<void> go = release_->get_future().share();
      auto first = std::make_shared<std::atomic<bool>>(true);
      plan.on_progress = [entered, go, first] {
        // Later steps pass straight through; a second set_value on the same promise would throw.
        if (!first->exchange(false)) return;
        entered->set_value();
        go.wait();
      };
      job_ = std::make_unique<ShaderPrepJob>(plan);
      job_->Start();
      // From here on the job's thread is inside the callback, so its counts hold still while the
      // test draws.
      entered->get_future().wait();
    } else {
      job_ = std::make_unique<ShaderPrepJob>(plan);
    }
    // The clock reads the member at each call, so a test can move now_ after the dialog is shown.
    dialog_ = std::make_unique<ShaderPrepDialog>(*job_, 0, [this] { return now_; });
    harness_->Show(*dialog_);
  }


  // Declared before the job, so its thread starter is in place before a job starts, and it's
  // destroyed after the job.
  test::ThreadEnds threads_;
  std::unique_ptr<std::promise<void>> release_;
  std::unique_ptr<ShaderPrepJob> job_;
  std::unique_ptr<ShaderPrepDialog> dialog_;
  int64_t now_ = 0;
};

TEST_F(ShaderPrepDialogTest, WithoutATotalTheBarMovesAndNoTimeIsGiven) {
  MakeJob(false);
  const std::vector<LoggedItem> items = Shoot("shaders-no-total");
  std::vector<std::string> labels;
  for (const LoggedItem& item : items) labels.push_back(item.label);
  // The whole list is compared in order, so an extra line such as a time left would fail; the
  // bar's label carries no percentage.
  EXPECT_EQ(labels, (std::vector<std::string>{"Preparing the graphics",
                                              "The game was updated, so its shaders are being prepared again.",
                                              "progress", "Quit"}));
}

TEST_F(ShaderPrepDialogTest, SkipShowsFromTenSecondsOnAndIsTakenOnce) {
  MakeJob(true);
  // One nanosecond short of the limit, then exactly on it: the limit itself already shows Skip.
  now_ = ShaderPrepDialog::kSkipAfterNs - 1;
  std::vector<LoggedItem> items = Shoot("shaders-progress");
  EXPECT_NE(ItemLog::Find(items, "progress 50%"), nullptr);
  EXPECT_EQ(ItemLog::Find(items, "Skip"), nullptr);
  ASSERT_NE(ItemLog::Find(items, "Quit"), nullptr);

  now_ = ShaderPrepDialog::kSkipAfterNs;
  items = Shoot("shaders-skip");
  EXPECT_NE(ItemLog::Find(items, "This is taking longer than it should. You can skip it: the game then prepares the "
                                 "graphics while you play, and tries again next time."),
            nullptr);
  harness_->ClickOn(items, "Skip");
  EXPECT_TRUE(dialog_->TakeSkipRequest());
  // Taking a request clears it, so one click is answered once.
  EXPECT_FALSE(dialog_->TakeSkipRequest());
  EXPECT_FALSE(dialog_->TakeQuitRequest());
}

// At the smallest window the program allows, the view with the most to say
// (the count, the time left, the advice to skip and both buttons) stands
// inside the page's column.
TEST_F(ShaderPrepDialogTest, TheSkipViewFitsTheSmallestWindow) {
  MakeJob(true);
  harness_->Resize(qel::ui::kSmallestWindowWidth, qel::ui::kSmallestWindowHeight);
  // The bounds below are worked out for this width: a margin of 16 leaves 16 to 640 - 16 = 624.
  ASSERT_EQ(harness_->width, 640);
  now_ = ShaderPrepDialog::kSkipAfterNs;
  const std::vector<LoggedItem> items = Shoot("shaders-smallest");
  ASSERT_NE(ItemLog::Find(items, "Skip"), nullptr);
  for (const LoggedItem& item : items) {
    EXPECT_GE(item.min_x, 16.0f) << item.label;
    EXPECT_LE(item.max_x, 624.0f) << item.label;
    EXPECT_LE(item.max_y, 480.0f) << item.label;
  }
}

TEST_F(ShaderPrepDialogTest, QuitWorksBeforeSkipShows) {
  MakeJob(false);
  const std::vector<LoggedItem> items = Shoot("shaders-quit");
  harness_->ClickOn(items, "Quit");
  EXPECT_TRUE(dialog_->TakeQuitRequest());
  EXPECT_FALSE(dialog_->TakeQuitRequest());
  EXPECT_FALSE(dialog_->TakeSkipRequest());
}

TEST_F(ShaderPrepDialogTest, FinishBeforeTheFirstDrawClosesWithoutDrawing) {
  MakeJob(false);
  // Finish comes before a frame has run, so the one frame below must remove the dialog without
  // logging an item.
  dialog_->Finish();
  harness_->Frame();
  EXPECT_TRUE(log.Take().empty());
  EXPECT_TRUE(dialog_->closed());
  EXPECT_EQ(harness_->ui.GetDialogCount(), 0u);
}

}  // namespace
}  // namespace corvale::launcher
