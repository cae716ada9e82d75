#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "runtime/app/ui_system.h"
#include "runtime/base/testing/test_support.h"

namespace qel::app {
namespace {

class UISystemTest : public ::testing::Test {
 protected:
  // SDL's dummy driver gives a window with no display.
  void UseDummyVideo() { ::setenv("SDL_VIDEODRIVER", "dummy", 1); }
  void UseNoVideo() { ::setenv("SDL_VIDEODRIVER", "no-such-driver", 1); }
};

TEST_F(UISystemTest, RunsHeadlessWhenNoVideoCanStart) {
  UseNoVideo();
  UISystem ui;
  ui.Start("test");
  EXPECT_TRUE(ui.IsHeadless());
  EXPECT_FALSE(ui.IsWindowOpen());
  EXPECT_FALSE(ui.GetNativeWindow());
  bool ran = false;
  ui.RunOnUIThread([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(ui.PumpEvents());
}

TEST_F(UISystemTest, OpensTheWindowInTheFullscreenModeOfItsSetting) {
  UseDummyVideo();
  for (bool fullscreen : {true, false}) {
    UISystem ui;
    ASSERT_TRUE(ui.GetSettings().fullscreen.SetText(kLayerPlayer, fullscreen ? "true" : "false"));
    ui.Start("test");
    ASSERT_TRUE(ui.IsWindowOpen());
    EXPECT_FALSE(ui.IsHeadless());
    EXPECT_EQ((SDL_GetWindowFlags(ui.GetWindow()->sdl()) & SDL_WINDOW_FULLSCREEN) != 0, fullscreen);
    ui.Stop();
    EXPECT_FALSE(ui.IsWindowOpen());
  }
}

TEST_F(UISystemTest, ATaskFromAnotherThreadRunsOnTheUIThreadBeforeTheCallReturns) {
  UseDummyVideo();
  UISystem ui;
  ui.Start("test");
  std::atomic<bool> returned{false};
  std::thread::id ran_on;
  int value = 0;
  std::jthread caller([&] {
    ui.RunOnUIThread([&] {
      ran_on = std::this_thread::get_id();
      value = 42;
    });
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned);  // nothing runs until the UI thread pumps
  while (!returned) {
    ui.PumpEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(value, 42);
}

TEST_F(UISystemTest, ListenersHearEventsUntilTheirRegistrationEnds) {
  UseDummyVideo();
  UISystem ui;
  ui.Start("test");
  struct Recorder : ui::UIListener {
    std::vector<int32_t> keys;
    void OnEvent(const ui::UIEvent& event) override {
      if (event.kind == ui::UIEvent::kKeyDown) keys.push_back(event.key);
    }
  } recorder;
  const auto press = [](int32_t key) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    SDL_PushEvent(&event);
  };
  ui::ListenerRegistration registration = ui.AddListener(recorder);
  press(SDLK_a);
  ui.PumpEvents();
  registration.Reset();
  press(SDLK_b);
  ui.PumpEvents();
  EXPECT_EQ(recorder.keys, std::vector<int32_t>{SDLK_a});

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_TRUE(ui.PumpEvents());

  // A registration may end after the system it was made with.
  auto gone = std::make_unique<UISystem>();
  ui::ListenerRegistration late = gone->AddListener(recorder);
  gone.reset();
  late.Reset();
}

TEST_F(UISystemTest, FontsAndDialogsAreKept) {
  UseNoVideo();
  qel::testing::TempFolder folder;
  qel::testing::WriteFile(folder / "font.ttf", "font");
  UISystem ui;
  EXPECT_FALSE(ui.AddFont(folder / "missing.ttf", 24.0f));
  EXPECT_FALSE(ui.AddFont(folder.path(), 24.0f));
  EXPECT_FALSE(ui.AddFont(folder / "font.ttf", 0.0f));
  EXPECT_EQ(ui.AddFont(folder / "font.ttf", 24.0f), ui::FontId{0});
  EXPECT_EQ(ui.GetFonts(), std::vector<std::filesystem::path>{folder / "font.ttf"});

  struct Named : ui::Dialog {
    std::string_view GetName() const override { return "named"; }
  };
  ui.AddDialog(std::make_unique<Named>());
  ui.AddDialog(nullptr);
  EXPECT_EQ(ui.GetDialogCount(), 1u);
}

}  // namespace
}  // namespace qel::app
