// The PC Settings panel in a real window under a private X server, with no
// title behind it: drawn on every page and with its overlays (screenshots),
// driven by keys and by the mouse, and a key captured from the X server.

#include <gtest/gtest.h>

#include <SDL.h>
#include <stb_image.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "runtime/app/testing/xdotool.h"
#include "runtime/app/testing/xvfb.h"
#include "runtime/base/testing/files.h"
#include "title/settings_menu/panel.h"
#include "title/settings_menu/tests/menu_fixture.h"

namespace corvale::settings_menu {
namespace {

using testing::MenuFixture;

// What the application does with the window's events: the input system
// hears keys and buttons.
class InputFeed final : public qel::ui::IUIEventListener {
 public:
  explicit InputFeed(qel::app::InputSystem& input) : input_(input) {}
  void OnUIEvent(const qel::ui::UIEvent& event) override {
    if (event.kind == qel::ui::kUIKeyDown || event.kind == qel::ui::kUIKeyUp) {
      input_.FeedKey(event.key, event.kind == qel::ui::kUIKeyDown);
    } else if (event.kind == qel::ui::kUIMouseDown || event.kind == qel::ui::kUIMouseUp) {
      input_.FeedMouseButton(event.button, event.kind == qel::ui::kUIMouseDown);
    }
  }

 private:
  qel::app::InputSystem& input_;
};

class PanelTest : public MenuFixture {
 protected:
  static void SetUpTestSuite() { display_.Start(); }
  static void TearDownTestSuite() { display_.Stop(); }

  void SetUp() override {
    if (const std::string missing = display_.Missing(); !missing.empty()) GTEST_SKIP() << missing;
    MenuFixture::SetUp();
    ASSERT_TRUE(ui_.GetSettings().fullscreen.SetText(qel::kLayerPlayer, "false"));
    ui_.Start("settings menu test");
    ASSERT_TRUE(ui_.HasRenderer()) << "the window has no renderer";
    feed_guard_ = ui_.AddListener(feed_);
    // The UI system's fonts were not built when the menu started.
    InitSettingsMenu(ui_, input_);
    Set("corvale_kbm.mode", "pad");
    ASSERT_TRUE(ShowOp(kPcSettingsOp));
    Frame();
    Frame();
    ASSERT_EQ(ui_.GetDialogCount(), 1u);
  }
  void TearDown() override {
    if (!display_.Missing().empty()) return;
    feed_guard_.Reset();
    ui_.Stop();
    MenuFixture::TearDown();
  }

  void Frame() {
    ui_.PumpEvents();
    ui_.DrawFrame();
  }
  static void Push(SDL_Event event) { SDL_PushEvent(&event); }
  // A key pressed for one frame, then let go.
  void Key(SDL_Scancode scancode) {
    for (const uint32_t type : {SDL_KEYDOWN, SDL_KEYUP}) {
      SDL_Event event{};
      event.type = type;
      event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
      event.key.keysym.scancode = scancode;
      event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
      Push(event);
      Frame();
    }
  }
  // A click held for one frame; the pointer moves there a frame before.
  void Click(float x, float y, uint8_t button = SDL_BUTTON_LEFT) {
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = static_cast<int>(x);
    move.motion.y = static_cast<int>(y);
    Push(move);
    Frame();
    for (const uint32_t type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
      SDL_Event event{};
      event.type = type;
      event.button.button = button;
      event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      event.button.x = static_cast<int>(x);
      event.button.y = static_cast<int>(y);
      Push(event);
      Frame();
    }
  }
  static float MidX(const PanelLayout::Box& box) { return (box.x0 + box.x1) / 2; }
  static float MidY(const PanelLayout::Box& box) { return (box.y0 + box.y1) / 2; }
  MenuPage Page() {
    std::lock_guard lock(GetMenuState().lock);
    return GetMenuState().model.GetPage();
  }

  // Saves the next frame as `name`.png and checks that the panel's window is
  // in it: its background beside its left edge, over the dimmed frame.
  void Shoot(const std::string& name) {
    const std::filesystem::path file = folder_ / (name + ".png");
    ui_.CaptureNextFrame(file);
    Frame();
    const qel::Expected<void> saved = ui_.GetCaptureResult();
    ASSERT_TRUE(saved) << saved.error().message;
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(file.string().c_str(), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr) << name;
    const auto at = [&](int x, int y) { return pixels + (static_cast<size_t>(y) * width + x) * 4; };
    const unsigned char* inside = at(150, 600);
    EXPECT_NEAR(inside[0], 32, 3) << name;
    EXPECT_NEAR(inside[1], 21, 3) << name;
    EXPECT_NEAR(inside[2], 15, 3) << name;
    const unsigned char* backdrop = at(5, 5);
    EXPECT_EQ(backdrop[0] + backdrop[1] + backdrop[2], 0) << name;
    stbi_image_free(pixels);
    if (const char* keep = std::getenv("CORVALE_KEEP_SCREENSHOTS")) {
      std::error_code ec;
      std::filesystem::copy_file(file, std::filesystem::path(keep) / file.filename(),
                                 std::filesystem::copy_options::overwrite_existing, ec);
    }
  }

  static inline qel::app::testing::SuiteDisplay display_;
  qel::testing::TempFolder folder_;
  InputFeed feed_{input_};
  qel::UniqueGuard feed_guard_;
};

TEST_F(PanelTest, EveryPageAndEveryOverlayIsDrawn) {
  ASSERT_TRUE(registry_->SetText(qel::kLayerCommandLine, "hid.vibration", "true"));  // a locked row
  ASSERT_TRUE(GetRegistryBackend().SetText("gpu.resolution_scale_x", "3"));           // the banner
  Set("corvale.fps", "%s%n%s%n");  // a value no choice has, drawn as it is
  Frame();
  EXPECT_EQ(LastPanelLayout().tabs.size(), kMenuPageCount);
  EXPECT_GT(LastPanelLayout().restart_button.x1, LastPanelLayout().restart_button.x0) << "the banner's button";
  for (size_t page = 0; page < kMenuPageCount; ++page) {
    {
      std::lock_guard lock(GetMenuState().lock);
      GetMenuState().model.SelectPage(static_cast<MenuPage>(page));
    }
    Frame();
    Shoot("page-" + std::to_string(page));
    EXPECT_FALSE(LastPanelLayout().rows.empty()) << page;
  }
  GetMenuState().scroll_target.store(static_cast<int64_t>(Focus("row.vibration")));
  Frame();
  Shoot("locked-row");

  Focus("action.a");
  Command(MenuCommand::kAccept);
  ASSERT_EQ(Mode(), MenuMode::kCapturing);
  Shoot("capture-overlay");
  Command(MenuCommand::kBack);

  Focus("row.reset_page");
  Command(MenuCommand::kAccept);
  ASSERT_EQ(Mode(), MenuMode::kConfirmResetPage);
  Shoot("confirmation-overlay");
  EXPECT_EQ(ui_.GetDialogCount(), 1u);
}

TEST_F(PanelTest, KeysDriveThePanelOnlyWhenKeyboardAndMousePlayIsOff) {
  Focus("row.vibration");
  const size_t row = Cursor();
  struct Step {
    SDL_Scancode key;
    std::string vibration;
    size_t cursor;
    MenuPage page;
  };
  const Step steps[] = {
      {SDL_SCANCODE_DOWN, "true", row + 1, MenuPage::kControls},
      {SDL_SCANCODE_UP, "true", row, MenuPage::kControls},
      {SDL_SCANCODE_RETURN, "false", row, MenuPage::kControls},
      {SDL_SCANCODE_SPACE, "true", row, MenuPage::kControls},
      {SDL_SCANCODE_LEFT, "false", row, MenuPage::kControls},
      {SDL_SCANCODE_RIGHT, "true", row, MenuPage::kControls},
      {SDL_SCANCODE_LEFT, "false", row, MenuPage::kControls},
      {SDL_SCANCODE_DELETE, "true", row, MenuPage::kControls},
      {SDL_SCANCODE_PAGEDOWN, "true", 0, MenuPage::kKeys},
      {SDL_SCANCODE_PAGEUP, "true", 0, MenuPage::kControls},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(SDL_GetScancodeName(step.key));
    Key(step.key);
    EXPECT_EQ(Text("hid.vibration"), step.vibration);
    EXPECT_EQ(Cursor(), step.cursor);
    EXPECT_EQ(Page(), step.page);
  }
  for (const char* mode : {"kbm", "auto"}) {
    SCOPED_TRACE(mode);
    Set("corvale_kbm.mode", mode);
    Key(SDL_SCANCODE_DOWN);
    Key(SDL_SCANCODE_PAGEDOWN);
    Key(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(Cursor(), 0u);
    EXPECT_EQ(Page(), MenuPage::kControls);
    EXPECT_TRUE(IsMenuOpen());
  }
  Set("corvale_kbm.mode", "pad");
  Key(SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(IsMenuOpen());
  Frame();
  EXPECT_EQ(ui_.GetDialogCount(), 0u) << "the panel goes with the menu";
  EXPECT_FALSE(GetMenuState().panel_added.load());
}

TEST_F(PanelTest, TheMouseSelectsTabsAndRowsAndStepsAndResetsTheCurrentRow) {
  Click(MidX(LastPanelLayout().tabs[1]), MidY(LastPanelLayout().tabs[1]));
  ASSERT_EQ(Page(), MenuPage::kGraphics);
  Click(MidX(LastPanelLayout().tabs[2]), MidY(LastPanelLayout().tabs[2]));
  ASSERT_EQ(Page(), MenuPage::kControls);

  // The keyboard-and-mouse mode row: a Choice of auto, kbm and pad.
  const size_t choice = Focus("row.kbm_mode");
  Set("corvale_kbm.mode", "kbm");
  Focus("row.vibration");
  Frame();
  const PanelLayout::Box box = LastPanelLayout().rows.at(choice);
  Click(box.x0 + 10, MidY(box));
  EXPECT_EQ(Cursor(), choice) << "a click on another row selects it";
  EXPECT_EQ(Text("corvale_kbm.mode"), "kbm");
  Click(box.x0 + 10, MidY(box));
  EXPECT_EQ(Text("corvale_kbm.mode"), "auto") << "the left half steps back";
  Click(box.x1 - 10, MidY(box));
  EXPECT_EQ(Text("corvale_kbm.mode"), "kbm") << "the right half steps on";
  Click(box.x1 - 10, MidY(box));
  EXPECT_EQ(Text("corvale_kbm.mode"), "pad");
  Click(box.x1 - 10, MidY(box), SDL_BUTTON_RIGHT);
  EXPECT_EQ(Text("corvale_kbm.mode"), "auto") << "a right click resets";
}

TEST_F(PanelTest, AKeyPressedOnTheXServerIsAddedToTheBinding) {
  if (const std::string missing = qel::app::testing::XdotoolMissing(); !missing.empty()) GTEST_SKIP() << missing;
  Set("corvale_keys.a", "Space");
  Focus("action.a");
  Command(MenuCommand::kAccept);
  Frame();
  ASSERT_EQ(Mode(), MenuMode::kCapturing);
  ASSERT_EQ(qel::app::testing::Xdotool("search --name 'settings menu test' windowfocus --sync"), 0);
  Frame();
  ASSERT_EQ(qel::app::testing::Xdotool("key q"), 0);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Mode() == MenuMode::kCapturing && std::chrono::steady_clock::now() < give_up) {
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(Text("corvale_keys.a"), "Space,Q");
  while (GetMenuState().capture_thread_running.load() && std::chrono::steady_clock::now() < give_up) {
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace
}  // namespace corvale::settings_menu
