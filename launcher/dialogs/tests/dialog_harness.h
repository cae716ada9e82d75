#pragma once

// A UI system with a real SDL window for dialog tests, the dialog registered
// as the launcher registers its screens, and SDL events pushed between frames.

#include <gtest/gtest.h>

#include <SDL.h>
#include <stb_image.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <cstdlib>
#include <memory>
#include <string>

#include "launcher/dialogs/item_log.h"
#include "launcher/dialogs/latched_dialog.h"
#include "runtime/app/testing/xvfb.h"
#include "runtime/app/ui_system.h"
#include "runtime/base/testing/files.h"
#include "runtime/base/settings.h"

namespace corvale::launcher::testing {

using qel::app::testing::SuiteDisplay;

class DialogHarness {
 public:
  // Opens the window (1280 x 720, windowed) on whatever video driver the
  // environment names; SDL's dummy driver when it names none.
  DialogHarness() {
    if (!std::getenv("SDL_VIDEODRIVER")) ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    EXPECT_TRUE(ui.GetSettings().fullscreen.SetText(qel::kLayerPlayer, "false"));
    ui.Start("dialog test");
  }
  ~DialogHarness() {
    dialog_guard.Reset();
    listener_guard.Reset();
  }

  // Registers the listener facet, then the dialog.
  void Show(LatchedDialog& dialog) {
    listener_guard = ui.AddListener(static_cast<qel::ui::IUIEventListener&>(dialog));
    dialog_guard = ui.AddDialog(static_cast<qel::ui::IDialog&>(dialog));
  }

  void Frame() {
    ui.PumpEvents();
    ui.DrawFrame();
  }

  // The window's size from the next frame on (the system may keep it larger);
  // the screenshots are checked against it.
  void Resize(int w, int h) {
    SDL_SetWindowSize(ui.GetWindow()->sdl(), w, h);
    SDL_GetWindowSize(ui.GetWindow()->sdl(), &width, &height);
    Frame();
  }

  // Draws a frame and saves it as the PNG `file`, checking that it shows the
  // launcher panel (its background near a corner) with something drawn on it.
  // A developer keeps the screenshots by naming a folder for them in
  // CORVALE_KEEP_SCREENSHOTS.
  void Shoot(const std::filesystem::path& file) {
    const std::string name = file.stem().string();
    ui.CaptureNextFrame(file);
    Frame();
    const qel::Expected<void> saved = ui.GetCaptureResult();
    EXPECT_TRUE(saved) << saved.error().message;
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(file.string().c_str(), &width, &height, &channels, 4);
    EXPECT_NE(pixels, nullptr) << name;
    if (pixels) {
      EXPECT_EQ(width, this->width);
      EXPECT_EQ(height, this->height);
      const unsigned char* corner = pixels + (5 * width + 5) * 4;
      EXPECT_EQ(corner[0], 18);
      EXPECT_EQ(corner[1], 18);
      EXPECT_EQ(corner[2], 20);
      const size_t size = static_cast<size_t>(width) * height * 4;
      EXPECT_TRUE(std::any_of(pixels, pixels + size, [](unsigned char c) { return c > 150; })) << name;
      stbi_image_free(pixels);
    }
    if (const char* keep = std::getenv("CORVALE_KEEP_SCREENSHOTS")) {
      std::error_code ec;
      std::filesystem::create_directories(keep, ec);
      std::filesystem::copy_file(file, std::filesystem::path(keep) / file.filename(),
                                 std::filesystem::copy_options::overwrite_existing, ec);
    }
  }

  // Clicks the middle of the logged item between two frames (a quick click
  // the frames miss), then draws a frame.
  void ClickOn(const std::vector<LoggedItem>& items, std::string_view label) {
    const LoggedItem* item = ItemLog::Find(items, label);
    ASSERT_NE(item, nullptr) << label;
    Click(static_cast<int>((item->min_x + item->max_x) / 2), static_cast<int>((item->min_y + item->max_y) / 2));
    Frame();
  }

  // ImGui's own click at (x, y): the pointer moved there in a frame, then the
  // press and its release each in a frame of their own.
  void ClickInFrames(int x, int y) {
    MoveTo(x, y);
    Frame();
    Press(x, y);
    Frame();
    Release(x, y);
    Frame();
  }

  static void Push(SDL_Event event) { SDL_PushEvent(&event); }
  static void Mouse(uint32_t type, int x, int y) {
    SDL_Event event{};
    event.type = type;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = x;
    event.button.y = y;
    Push(event);
  }
  static void Press(int x, int y) { Mouse(SDL_MOUSEBUTTONDOWN, x, y); }
  static void Release(int x, int y) { Mouse(SDL_MOUSEBUTTONUP, x, y); }
  // A whole click between two frames.
  static void Click(int x, int y) {
    Press(x, y);
    Release(x, y);
  }
  static void MoveTo(int x, int y) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    Push(event);
  }
  static void EnterUp() {
    SDL_Event event{};
    event.type = SDL_KEYUP;
    event.key.keysym.sym = SDLK_RETURN;
    event.key.keysym.scancode = SDL_SCANCODE_RETURN;
    Push(event);
  }
  // Tab pressed and let go between two frames.
  static void TabTap() {
    SDL_Event tab{};
    tab.type = SDL_KEYDOWN;
    tab.key.state = SDL_PRESSED;
    tab.key.keysym.sym = SDLK_TAB;
    tab.key.keysym.scancode = SDL_SCANCODE_TAB;
    Push(tab);
    tab.type = SDL_KEYUP;
    tab.key.state = SDL_RELEASED;
    Push(tab);
  }

  qel::app::UISystem ui;
  int width = 1280;
  int height = 720;
  qel::UniqueGuard listener_guard;
  qel::UniqueGuard dialog_guard;
};

// A fixture with a real window under a private X server (one for the suite);
// a test without the server is skipped with the reason. Subclasses that
// override SetUp call this one first and stop when `harness_` is null.
class WindowedDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_.Start(); }
  static void TearDownTestSuite() { display_.Stop(); }

  void SetUp() override {
    if (const std::string missing = display_.Missing(); !missing.empty()) GTEST_SKIP() << missing;
    auto harness = std::make_unique<DialogHarness>();
    ASSERT_TRUE(harness->ui.HasRenderer()) << "the window has no renderer";
    harness_ = std::move(harness);
  }
  void TearDown() override { harness_.reset(); }

  // Draws two frames (the panel sizes itself from the first), the second
  // saved as `name`.png in the test's folder; returns that frame's items.
  std::vector<LoggedItem> Shoot(const std::string& name) {
    harness_->Frame();
    log.Take();
    harness_->Shoot(folder / (name + ".png"));
    return log.Take();
  }

  static inline SuiteDisplay display_;
  qel::testing::TempFolder folder;
  ItemLog log;
  std::unique_ptr<DialogHarness> harness_;
};

}  // namespace corvale::launcher::testing
