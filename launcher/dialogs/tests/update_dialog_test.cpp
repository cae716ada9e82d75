#include "launcher/dialogs/update_dialog.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/dialogs/item_log.h"
#include "launcher/dialogs/tests/dialog_harness.h"
#include "launcher/updater/version.h"
#include "runtime/app/window.h"
#include "runtime/app/testing/xvfb.h"
#include "runtime/base/testing/files.h"

namespace corvale::launcher {
namespace {

using testing::DialogHarness;

// The update dialog in a real window under a private X server.
class UpdateDialogTest : public testing::WindowedDialogTest {
 protected:
  void SetUp() override {
    WindowedDialogTest::SetUp();
    if (harness_) harness_->Show(dialog);
  }

  static bool Has(const std::vector<LoggedItem>& items, std::string_view label) {
    return ItemLog::Find(items, label) != nullptr;
  }
  static bool HasPart(const std::vector<LoggedItem>& items, std::string_view part) {
    return std::any_of(items.begin(), items.end(),
                       [&](const LoggedItem& item) { return item.label.find(part) != std::string::npos; });
  }
  static std::vector<std::string> Buttons(const std::vector<LoggedItem>& items, std::vector<std::string> labels) {
    std::vector<std::string> found;
    for (const std::string& label : labels) {
      if (const LoggedItem* item = ItemLog::Find(items, label); item && item->enabled) found.push_back(label);
    }
    return found;
  }

  UpdateDialog dialog;
};


TEST_F(UpdateDialogTest, BeforeAnySetterItShowsAnEmptyMessageWithOK) {
  const std::vector<LoggedItem> items = Shoot("message-empty");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].label, "");  // the empty heading
  EXPECT_EQ(items[1].label, "OK");
  // As large as any other page's main button, never a box round its label.
  EXPECT_NEAR(items[1].max_y - items[1].min_y, 52.0f, 0.5f);
  EXPECT_GE(items[1].max_x - items[1].min_x, 220.0f);
}

TEST_F(UpdateDialogTest, TheOfferShowsNotesOnlyWhenThereAreSome) {
  dialog.ShowOffer("0.2.0", "Faster loading.\nFixed the %s%n crash.", true);
  std::vector<LoggedItem> items = Shoot("offer-notes");
  EXPECT_TRUE(Has(items, "Version 0.2.0 is available"));
  EXPECT_TRUE(Has(items, "You have version " + BuiltInVersion().ToString() + "."));
  EXPECT_TRUE(Has(items, "What's new"));
  EXPECT_TRUE(Has(items, "Faster loading.\nFixed the %s%n crash."));  // never a format
  EXPECT_EQ(Buttons(items, {"Update", "Later", "Skip this version"}),
            (std::vector<std::string>{"Update", "Later", "Skip this version"}));
  // The three buttons stand on one line, inside the panel.
  const LoggedItem* update = ItemLog::Find(items, "Update");
  const LoggedItem* skip = ItemLog::Find(items, "Skip this version");
  ASSERT_TRUE(update && skip);
  EXPECT_EQ(update->min_y, skip->min_y);
  EXPECT_GE(update->min_x, 260.0f);
  EXPECT_LE(skip->max_x, 1020.0f);
  // Each as large as any other page's main button.
  EXPECT_NEAR(update->max_y - update->min_y, 52.0f, 0.5f);
  EXPECT_GE(update->max_x - update->min_x, 220.0f);

  dialog.ShowOffer("0.2.0", "", true);
  items = Shoot("offer-no-notes");
  EXPECT_FALSE(Has(items, "What's new"));
  EXPECT_TRUE(HasPart(items, "Your saves, settings and game files are not touched."));

  dialog.ShowOffer("0.2.0", "", false);
  items = Shoot("offer-read-only");
  EXPECT_TRUE(HasPart(items, "so the download page will open instead."));
  EXPECT_FALSE(Has(items, "Update"));
  // A label longer than a main button's least width makes it wider, by the
  // label in the main buttons' type.
  const LoggedItem* page = ItemLog::Find(items, "Open the download page");
  ASSERT_TRUE(page);
  const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
  const float label = font->CalcTextSizeA(font->FontSize * 1.4f * GetUiScale(), FLT_MAX, 0.0f, "Open the download page").x;
  EXPECT_NEAR(page->max_x - page->min_x, label + 48.0f * GetUiScale(), 1.0f);
  EXPECT_GT(page->max_x - page->min_x, 221.0f);
  harness_->ClickOn(items, "Open the download page");
  EXPECT_EQ(dialog.TakeChoice(), UpdateChoice::kUpdate);
  EXPECT_EQ(dialog.TakeChoice(), UpdateChoice::kNone);
}

// The notes stand in a box whose edge is drawn: on the notes' first line the
// box's left edge shows between the panel and the text.
TEST_F(UpdateDialogTest, TheNotesStandInABoxWithItsEdgeDrawn) {
  dialog.ShowOffer("0.2.0", "Faster loading.", true);
  const std::vector<LoggedItem> items = Shoot("offer-notes-box");
  const LoggedItem* notes = ItemLog::Find(items, "Faster loading.");
  ASSERT_NE(notes, nullptr);
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load((folder / "offer-notes-box.png").string().c_str(), &width, &height, &channels, 4);
  ASSERT_NE(pixels, nullptr);
  const int y = static_cast<int>((notes->min_y + notes->max_y) / 2);
  const auto at = [&](int x) {
    const unsigned char* p = pixels + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return std::array<unsigned char, 3>{p[0], p[1], p[2]};
  };
  const int text = static_cast<int>(notes->min_x);
  const std::array<unsigned char, 3> panel = at(text - 24);
  int edge = 0;
  for (int x = text - 16; x < text; ++x) edge += at(x) != panel ? 1 : 0;
  stbi_image_free(pixels);
  EXPECT_GE(edge, 1) << "no edge left of the notes at x " << text;
}

TEST_F(UpdateDialogTest, ProgressShowsTheBarTheSizesAndNoButtons) {
  dialog.ShowProgress("", 0, 0);
  std::vector<LoggedItem> items = Shoot("progress-open-size");
  EXPECT_TRUE(Has(items, "Updating"));
  EXPECT_TRUE(Has(items, "progress "));  // the moving bar, no overlay
  EXPECT_FALSE(HasPart(items, " of "));
  EXPECT_EQ(items.size(), 2u);  // no status line, no time left, no buttons

  dialog.ShowProgress("Downloading corvale-0.2.0.zip", 50, 200);
  items = Shoot("progress-quarter");
  EXPECT_TRUE(Has(items, "progress 25%"));
  EXPECT_TRUE(Has(items, "Downloading corvale-0.2.0.zip"));
  EXPECT_TRUE(Has(items, "0 MB of 0 MB"));
  EXPECT_FALSE(HasPart(items, "left"));  // no estimate in the first seconds
  for (const LoggedItem& item : items) EXPECT_EQ(item.label.find("OK"), std::string::npos);
}

TEST_F(UpdateDialogTest, FailureAndFailedStartOfferTheirAnswers) {
  dialog.ShowFailure("can't write 'C:\\Games\\100%\\corvale.exe': access denied");
  std::vector<LoggedItem> items = Shoot("failure");
  EXPECT_TRUE(Has(items, "The update didn't work"));
  EXPECT_TRUE(Has(items, "can't write 'C:\\Games\\100%\\corvale.exe': access denied"));
  EXPECT_TRUE(Has(items, "Nothing was changed. The game will start with your current version."));
  EXPECT_EQ(Buttons(items, {"Continue"}), std::vector<std::string>{"Continue"});

  dialog.ShowFailure("");
  items = Shoot("failure-no-error");
  EXPECT_EQ(items.size(), 3u);  // heading, text, button: no warning line

  dialog.ShowFailedStart("0.1.0", "0.2.0");
  items = Shoot("failed-start");
  EXPECT_TRUE(Has(items, "Version 0.2.0 didn't start properly"));
  EXPECT_TRUE(HasPart(items, "You can go back to version 0.1.0, which you were using before."));
  EXPECT_EQ(Buttons(items, {"Go back to 0.1.0", "Keep 0.2.0"}),
            (std::vector<std::string>{"Go back to 0.1.0", "Keep 0.2.0"}));

  // Two presses between polls leave only the later one.
  harness_->ClickOn(items, "Go back to 0.1.0");
  harness_->ClickOn(items, "Keep 0.2.0");
  EXPECT_EQ(dialog.TakeChoice(), UpdateChoice::kKeep);
  EXPECT_EQ(dialog.TakeChoice(), UpdateChoice::kNone);

  dialog.ShowMessage("Update installed", "Restarting.");
  items = Shoot("message");
  EXPECT_TRUE(Has(items, "Update installed"));
  EXPECT_TRUE(Has(items, "Restarting."));
  harness_->ClickOn(items, "OK");
  EXPECT_EQ(dialog.TakeChoice(), UpdateChoice::kAcknowledge);
  // A press and its release in frames of their own: ImGui's own click.
  const LoggedItem* ok = ItemLog::Find(items, "OK");
  ASSERT_TRUE(ok);
  const int x = static_cast<int>((ok->min_x + ok->max_x) / 2), y = static_cast<int>((ok->min_y + ok->max_y) / 2);
  harness_->ClickInFrames(x, y);
  EXPECT_EQ(dialog.TakeChoice(), UpdateChoice::kAcknowledge);
}

// At the smallest window the program allows, every view's labels stand
// inside the column: the buttons of a row go on to the next line where they
// don't fit beside each other, and long texts wrap.
TEST_F(UpdateDialogTest, EveryViewFitsTheSmallestWindow) {
  harness_->Resize(qel::ui::kSmallestWindowWidth, qel::ui::kSmallestWindowHeight);
  ASSERT_EQ(harness_->width, 640);
  const std::string version = "10.20.30-release-candidate.4+build.20270103";
  const std::function<void()> views[] = {
      [&] { dialog.ShowOffer(version, "Faster loading, and fewer crashes when a save is made during a cutscene.", true); },
      [&] { dialog.ShowOffer(version, "", false); },
      [&] { dialog.ShowProgress("Downloading version " + version + "...", 1 << 20, 4 << 20); },
      [&] { dialog.ShowFailure("The download of https://updates.example/releases/stable/corvale-" + version + ".zip stopped"); },
      [&] { dialog.ShowFailedStart("9.19.29-release-candidate.3+build.20261224", version); },
      [&] { dialog.ShowMessage("Going back to version 9.19.29-release-candidate.3+build.20261224", "The game now goes back."); },
  };
  int n = 0;
  for (const auto& show : views) {
    show();
    const std::string name = fmt::format("smallest-{}", n++);
    const std::vector<LoggedItem> items = Shoot(name);
    EXPECT_FALSE(items.empty()) << name;
    for (const LoggedItem& item : items) {
      EXPECT_GE(item.min_x, 16.0f) << name << ": " << item.label;
      EXPECT_LE(item.max_x, 624.0f) << name << ": " << item.label;
      EXPECT_LE(item.max_y, 480.0f) << name << ": " << item.label;
    }
  }
}

TEST_F(UpdateDialogTest, AfterCloseTheNextDrawEndsItAndTheUISystemTellsIt) {
  dialog.ShowProgress("Downloading", 10, 100);
  harness_->Frame();
  EXPECT_EQ(harness_->ui.GetDialogCount(), 1u);
  dialog.Close();
  EXPECT_FALSE(dialog.closed());
  log.Take();
  harness_->Frame();
  EXPECT_TRUE(log.Take().empty());  // nothing drawn
  EXPECT_TRUE(dialog.closed());
  EXPECT_EQ(harness_->ui.GetDialogCount(), 0u);
}

}  // namespace
}  // namespace corvale::launcher
