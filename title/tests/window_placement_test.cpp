/*
 * Checks how the launcher borrows the game's window: fitting it into the display's work area,
 * finding it among the open ones, and giving it back in its former state and the mode the
 * fullscreen setting asks for. The fixture's tests run this against a fake window list whose state
 * and recorded call names can be compared exactly. TakeOver saves the rectangle or the maximized
 * state, and HandToGame uses what was saved, so the tests call them in that order on one
 * LauncherWindow. The last test repeats the round trip on an SDL window under the dummy video
 * driver.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "runtime/app/testing/fake_ui_system.h"
#include "runtime/app/ui_system.h"
#include "runtime/base/testing/test_support.h"
#include "title/window_fit.h"
#include "title/window_placement.h"

namespace corvale::launcher {
namespace {

// Borders are taken off the work area first, then the scaled size is limited to what is left and
// centred there. In the first row the height left is 1040 - 31 - 8 = 1001, so y is 31 + (1001 -
// 720) / 2 = 171, with the half pixel dropped.
TEST(FitWindowRect, ScalesShrinksAndCentresTheWindowInTheWorkArea) {
  const WindowBorders frame{31, 8, 8, 8};
  const WindowBorders none{};
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    WindowRect work_area;
    double scale;
    WindowBorders borders;
    int32_t base_w, base_h;
    WindowRect expected;
  };
  // The second row scales 720 to 1080, which is cut to 1001, so y is just the top border, 31; x is
  // 8 + (1904 - 1500) / 2 = 210. The row with scale 1e300 gives products far outside int32_t, so
  // they have to be limited before they can be held as integers.
  const Case cases[] = {
      {{0, 0, 1920, 1040}, 1.0, frame, 1000, 720, {460, 171, 1000, 720}},
      {{0, 0, 1920, 1040}, 1.5, frame, 1000, 720, {210, 31, 1500, 1001}},  // height limited to 1040 - 39
      {{1920, 0, 1280, 680}, 1.0, frame, 1000, 720, {2060, 31, 1000, 641}},
      {{0, 0, 800, 600}, 1.0, none, 1000, 720, {0, 0, 800, 600}},
      {{0, 0, 1920, 1080}, 1.25, none, 1000, 720, {335, 90, 1250, 900}},
      {{0, 0, 1920, 1080}, 1.0005, none, 1000, 720, {459, 180, 1001, 720}},  // 1000.5 and 720.36 round half away
      {{0, 0, 1920, 1040}, kNaN, frame, 1000, 720, {460, 171, 1000, 720}},  // counts as 1
      {{0, 0, 1920, 1040}, 0.0, frame, 1000, 720, {460, 171, 1000, 720}},
      {{0, 0, 1920, 1040}, -2.0, frame, 1000, 720, {460, 171, 1000, 720}},
      {{0, 0, 1920, 1040}, kInf, frame, 1000, 720, {460, 171, 1000, 720}},
      {{0, 0, 1920, 1040}, 1.0, none, 0, -5, {959, 519, 1, 1}},  // base below 1 counts as 1
      {{10, 20, 10, 30}, 1.0, frame, 1000, 720, {18, 51, 1, 1}},  // no room left: at least 1, never before the area
      {{0, 0, 1920, 1040}, 1e300, none, 1000, 720, {0, 0, 1920, 1040}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.work_area.w << "x" << c.work_area.h << " scale " << c.scale);
    EXPECT_EQ(FitWindowRect(c.work_area, c.scale, c.borders, c.base_w, c.base_h), c.expected);
  }
}

// A UI system with one window, whose answers the test sets; tasks run at once.
struct FakeUI final : qel::app::testing::FakeUISystem {
  // A made-up, non-null address. Tests add windows with this same value, so that the lookup by
  // native handle has something to match.
  FakeUI() { native = reinterpret_cast<void*>(0x1234); }
};

// Windows kept by the test: each has a native handle, flags and a rectangle;
// every call is noted.
class FakeWindows final : public WindowOps {
 public:
  // Each one is allocated on its own, so its address, which serves as the handle, stays valid
  // while the vector grows.
  struct Window {
    void* native = nullptr;
    uint32_t flags = 0;
    WindowRect rect;
  };

  // The handle returned is valid until `windows` is cleared; the table-driven tests clear the list
  // and add anew for each row.
  Handle Add(void* native, uint32_t flags, WindowRect rect) {
    windows.push_back(std::make_unique<Window>(Window{native, flags, rect}));
    return windows.back().get();
  }
  // Does no checking: the handle must come from Add and its window must still be in the list.
  Window& Of(Handle h) { return *static_cast<Window*>(h); }

  // An absent list stands for a failed query and differs from an empty one. The call is noted in
  // either case.
  std::optional<std::vector<Handle>> GetWindows() override {
    Note("list");
    if (no_list) return std::nullopt;
    std::vector<Handle> handles;
    for (auto& window : windows) handles.push_back(window.get());
    return handles;
  }
  // The getters leave no entry in `calls`, so the expected sequences hold only the listing, the
  // changes, the syncs and the raise.
  void* GetNativeHandle(Handle h) override { return Of(h).native; }
  uint32_t GetFlags(Handle h) override { return Of(h).flags; }
  // Changes the fullscreen bit alone. A window that was both fullscreen and maximized is therefore
  // still flagged as maximized after it leaves fullscreen.
  void SetFullscreen(Handle h, bool on) override {
    Note(on ? "fullscreen on" : "fullscreen off");
    Of(h).flags = on ? (Of(h).flags | kFullscreen) : (Of(h).flags & ~kFullscreen);
  }
  void Sync(Handle) override { Note("sync"); }
  // Clears the flag but keeps the rectangle, so a changed rectangle in a test comes from SetSize
  // and SetPosition.
  void Restore(Handle h) override {
    Note("restore");
    Of(h).flags &= ~kMaximized;
  }
  void Maximize(Handle h) override {
    Note("maximize");
    Of(h).flags |= kMaximized;
  }
  void Raise(Handle) override { Note("raise"); }
  void GetPosition(Handle h, int32_t& x, int32_t& y) override {
    x = Of(h).rect.x;
    y = Of(h).rect.y;
  }
  void GetSize(Handle h, int32_t& w, int32_t& h_out) override {
    w = Of(h).rect.w;
    h_out = Of(h).rect.h;
  }
  void SetPosition(Handle h, int32_t x, int32_t y) override {
    Note("position");
    Of(h).rect.x = x;
    Of(h).rect.y = y;
  }
  void SetSize(Handle h, int32_t w, int32_t h_in) override {
    Note("size");
    Of(h).rect.w = w;
    Of(h).rect.h = h_in;
  }
  // Resetting `work_area` makes the query fail, and `area` is then left as the caller had it.
  bool GetWorkArea(Handle, WindowRect& area) override {
    if (!work_area) return false;
    area = *work_area;
    return true;
  }
  float GetPixelDensity(Handle) override { return density; }
  float GetDisplayScale(Handle) override { return display_scale; }
  void GetBorders(Handle, WindowBorders& out) override { out = borders; }
  std::string GetError() override { return "no display here"; }

  void Note(std::string call) { calls.push_back(std::move(call)); }

  std::vector<std::unique_ptr<Window>> windows;
  std::vector<std::string> calls;
  bool no_list = false;
  // With the borders below and a scale of 1, this area puts a 1000x720 window at 460,171, the
  // rectangle many of the tests expect.
  std::optional<WindowRect> work_area = WindowRect{0, 0, 1920, 1040};
  WindowBorders borders{31, 8, 8, 8};
  float density = 1.0f;
  float display_scale = 1.0f;
};

class WindowPlacementTest : public ::testing::Test {
 protected:
  qel::testing::ScopedSettingsRegistry registry;
  FakeUI ui;
  FakeWindows ops;
  qel::testing::LogCapture log;

  // A fatal failure here keeps the test body from running, so no test goes on with unregistered
  // settings.
  void SetUp() override { ASSERT_TRUE(registry->Register(ui.settings)); }
};

TEST_F(WindowPlacementTest, APlainWindowIsCentredAndHandedBackWhereItWas) {
  auto window = ops.Add(ui.native, 0, {100, 50, 1280, 720});
  LauncherWindow launcher(ui, ops);
  launcher.TakeOver();
  EXPECT_TRUE(launcher.taken);
  EXPECT_FALSE(launcher.was_maximized);
  EXPECT_EQ(launcher.saved_rect, (WindowRect{100, 50, 1280, 720}));
  EXPECT_EQ(ops.Of(window).rect, (WindowRect{460, 171, 1000, 720}));
  // With no flags set there is nothing to leave first, so neither "fullscreen off" nor "restore"
  // appears.
  EXPECT_EQ(ops.calls, (std::vector<std::string>{"list", "size", "position", "sync", "raise"}));
  EXPECT_EQ(log.Count(qel::log::kInfo, {"launcher: window: 1000x720 at 460,171 (scale 1.00, work area 1920x1040)"}), 1);

  // The player moves the window; a second take-over changes nothing.
  ops.Of(window).rect = {5, 5, 640, 480};
  launcher.TakeOver();
  // The count is still that of the first take-over: the second one returns before it runs a task,
  // and so cannot save the moved rectangle over the first.
  EXPECT_EQ(ui.tasks, 1);

  ops.calls.clear();
  launcher.HandToGame();
  EXPECT_FALSE(launcher.taken);
  EXPECT_EQ(ops.Of(window).rect, (WindowRect{100, 50, 1280, 720})) << "the first take-over's rectangle";
  EXPECT_TRUE(ops.Of(window).flags & WindowOps::kFullscreen) << "ui.fullscreen is true by default";
  // The rectangle goes back while the window is still windowed; fullscreen follows after that.
  EXPECT_EQ(ops.calls, (std::vector<std::string>{"list", "size", "position", "fullscreen on", "sync"}));
  EXPECT_EQ(log.Count(qel::log::kInfo, {"launcher: window: handed to the game fullscreen"}), 1);
}

TEST_F(WindowPlacementTest, FullscreenAndMaximizedWindowsComeBackInTheirState) {
  struct Case {
    const char* name;
    uint32_t flags;
    std::vector<std::string> take_calls;
    std::vector<std::string> hand_calls;
  };
  // Leaving either state is followed by a sync before the window is sized. A window in both states
  // gets only "fullscreen off" on take-over, yet is maximized again on the way back because
  // was_maximized was recorded.
  const Case cases[] = {
      {"fullscreen", WindowOps::kFullscreen,
       {"list", "fullscreen off", "sync", "size", "position", "sync", "raise"},
       {"list", "fullscreen off", "sync"}},
      {"fullscreen and maximized", WindowOps::kFullscreen | WindowOps::kMaximized,
       {"list", "fullscreen off", "sync", "size", "position", "sync", "raise"},
       {"list", "maximize", "fullscreen off", "sync"}},
      {"maximized", WindowOps::kMaximized,
       {"list", "restore", "sync", "size", "position", "sync", "raise"},
       {"list", "maximize", "fullscreen off", "sync"}},
  };
  // The hand-back follows this setting and not the window's earlier flags, which is why every row
  // ends with "fullscreen off", even the one that began fullscreen.
  ASSERT_TRUE(ui.settings.fullscreen.SetText(qel::kLayerPlayer, "false"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the earlier row's window would stay in the list with the same native handle as
    // the new one.
    ops.windows.clear();
    ops.calls.clear();
    auto window = ops.Add(ui.native, c.flags, {0, 0, 1920, 1080});
    LauncherWindow launcher(ui, ops);
    launcher.TakeOver();
    EXPECT_FALSE(launcher.saved_rect) << "no rectangle of a fullscreen or maximized window";
    EXPECT_EQ(launcher.was_maximized, (c.flags & WindowOps::kMaximized) != 0);
    EXPECT_EQ(ops.calls, c.take_calls);
    ops.calls.clear();
    launcher.HandToGame();
    EXPECT_EQ(ops.calls, c.hand_calls);
    EXPECT_EQ(ops.Of(window).rect, (WindowRect{460, 171, 1000, 720})) << "no rectangle is put back";
  }
}

TEST_F(WindowPlacementTest, TheScaleIsTheDisplayScaleOverThePixelDensity) {
  struct Case {
    float display_scale;
    float density;
    WindowRect rect;
    const char* scale_text;
  };
  // A display scale of 2.0 over a density of 2.0 gives 1, so the size stays 1000x720. A density of
  // zero or less counts as 1, which leaves 1.5 as it is.
  const Case cases[] = {
      {1.5f, 1.0f, {210, 31, 1500, 1001}, "scale 1.50"},
      {2.0f, 2.0f, {460, 171, 1000, 720}, "scale 1.00"},
      {1.5f, 0.0f, {210, 31, 1500, 1001}, "scale 1.50"},   // no density: 1
      {1.5f, -1.0f, {210, 31, 1500, 1001}, "scale 1.50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.density);
    // A capture for each row, since three rows log the same "scale 1.50" and each expects exactly
    // one such line.
    qel::testing::LogCapture lines;
    ops.windows.clear();
    auto window = ops.Add(ui.native, 0, {0, 0, 640, 480});
    ops.display_scale = c.display_scale;
    ops.density = c.density;
    LauncherWindow launcher(ui, ops);
    launcher.TakeOver();
    EXPECT_EQ(ops.Of(window).rect, c.rect);
    EXPECT_EQ(lines.Count(qel::log::kInfo, {c.scale_text}), 1);
  }
}

// The window is restored before the work area is asked for, so a failed query still leaves a state
// to put back.
TEST_F(WindowPlacementTest, WithoutAWorkAreaTheWindowKeepsItsSizeButIsStillHandedBack) {
  auto window = ops.Add(ui.native, WindowOps::kMaximized, {0, 0, 1920, 1080});
  ops.work_area.reset();
  LauncherWindow launcher(ui, ops);
  launcher.TakeOver();
  EXPECT_TRUE(launcher.taken);
  EXPECT_EQ(ops.calls, (std::vector<std::string>{"list", "restore", "sync"})) << "not sized, not raised";
  EXPECT_EQ(log.Count(qel::log::kWarning, {"launcher: window: no work area (no display here); leaving the size alone"}),
            1);
  launcher.HandToGame();
  // Restore cleared this flag during the take-over, so finding it set shows that the hand-back
  // maximized the window again.
  EXPECT_TRUE(ops.Of(window).flags & WindowOps::kMaximized);
}

TEST_F(WindowPlacementTest, TheGameWindowIsFoundByItsNativeHandleOrAsTheOnlyWindow) {
  void* other = reinterpret_cast<void*>(0x9999);
  struct Case {
    const char* name;
    std::vector<void*> natives;
    void* ui_native;
    int found;  // index, -1: none
    int warnings;
  };
  // A matching handle wins; failing that, a sole window is accepted whatever its handle. With two
  // strangers there is no telling which is the game's, so the result is null with one warning. The
  // rows copy ui.native here, so the loop's later changes to it do not alter them.
  const Case cases[] = {
      {"matching among two", {other, ui.native}, ui.native, 1, 0},
      {"the only window, not matching", {other}, ui.native, 0, 0},
      {"the only window, no native window", {other}, nullptr, 0, 0},
      {"two windows, neither matching", {other, other}, ui.native, -1, 1},
      {"no windows", {}, ui.native, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qel::testing::LogCapture lines;
    ops.windows.clear();
    std::vector<WindowOps::Handle> handles;
    for (void* native : c.natives) handles.push_back(ops.Add(native, 0, {}));
    ui.native = c.ui_native;
    EXPECT_EQ(FindGameWindow(ui, ops), c.found < 0 ? nullptr : handles[c.found]);
    EXPECT_EQ(lines.Count(qel::log::kWarning,
                          {fmt::format("launcher: window: couldn't find the game's window ({} open)", c.natives.size())}),
              c.warnings);
  }
  ops.windows.clear();
  // This sole window would be accepted by the rule above, so the null result comes from
  // `window_open` being false.
  ops.Add(nullptr, 0, {});
  ui.window_open = false;
  EXPECT_EQ(FindGameWindow(ui, ops), nullptr);
  ui.window_open = true;
  ops.no_list = true;
  EXPECT_EQ(FindGameWindow(ui, ops), nullptr);
  // Two rows above did log this warning, so the zero relies on each row's inner capture keeping
  // its lines from the fixture's.
  EXPECT_EQ(log.Count(qel::log::kWarning, {"couldn't find"}), 0) << "no message without an open window or a list";
}

TEST_F(WindowPlacementTest, AHeadlessOrUnfoundWindowIsNeverTouched) {
  LauncherWindow launcher(ui, ops);
  ui.headless = true;
  launcher.TakeOver();
  EXPECT_EQ(ui.tasks, 0);
  ui.headless = false;
  launcher.TakeOver();  // no window open in the list
  EXPECT_FALSE(launcher.taken);
  // Cleared so that the checks below see HandToGame alone, without what the take-over attempts
  // left.
  ops.calls.clear();
  ui.tasks = 0;
  launcher.HandToGame();
  EXPECT_EQ(ui.tasks, 0) << "without a take-over only the reset runs";
  EXPECT_TRUE(ops.calls.empty());
}

// OpenWindowed sets fullscreen to false in the program layer, and HandToGame removes that value
// again, which brings the default of true back into effect before the mode is chosen.
TEST_F(WindowPlacementTest, AFirstStartOpensWindowedUntilTheWindowIsHandedBack) {
  qel::SettingBase& fullscreen = ui.settings.fullscreen;
  OpenWindowed(ui);
  EXPECT_FALSE(ui.settings.fullscreen.Get());
  EXPECT_EQ(fullscreen.GetLayer(), qel::kLayerProgram);
  auto window = ops.Add(ui.native, 0, {0, 0, 800, 600});
  LauncherWindow launcher(ui, ops);
  launcher.TakeOver();
  launcher.HandToGame();
  EXPECT_EQ(fullscreen.GetLayer(), qel::kLayerDefault) << "the override is withdrawn";
  EXPECT_TRUE(ops.Of(window).flags & WindowOps::kFullscreen) << "handed back in the mode in effect";

  // A player's own choice stands through both.
  ASSERT_TRUE(fullscreen.SetText(qel::kLayerPlayer, "true"));
  // The player layer outranks the program layer, so the setting still reads true here.
  OpenWindowed(ui);
  EXPECT_TRUE(ui.settings.fullscreen.Get());
  // The same launcher can go round again because the hand-back cleared `taken`.
  launcher.TakeOver();
  launcher.HandToGame();
  EXPECT_EQ(fullscreen.GetLayer(), qel::kLayerPlayer);
  EXPECT_TRUE(ops.Of(window).flags & WindowOps::kFullscreen);
}

TEST_F(WindowPlacementTest, ARefusedOverrideIsReported) {
  // With "true" as the sole allowed value, the override to false is refused; the setting keeps its
  // value and a warning is logged.
  ui.settings.fullscreen.EditConstraints().allowed_values = {"true"};
  OpenWindowed(ui);
  EXPECT_TRUE(ui.settings.fullscreen.Get());
  EXPECT_EQ(log.Count(qel::log::kWarning, {"launcher: window: couldn't open windowed: "}), 1);
}

TEST(SdlWindowPlacement, TakesAndHandsBackARealWindow) {
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  qel::testing::ScopedSettingsRegistry registry;
  qel::app::UISystem ui;
  ASSERT_TRUE(registry->Register(ui.GetSettings()));
  ASSERT_TRUE(ui.GetSettings().fullscreen.SetText(qel::kLayerPlayer, "false"));
  // SDL reads SDL_VIDEODRIVER when its video subsystem starts, so the variable has to be set
  // before this call.
  ui.Start("placement");
  ASSERT_TRUE(ui.IsWindowOpen());
  SDL_Window* window = ui.GetWindow()->sdl();
  // A known rectangle, unlike the fitted one, so that both the saving and the putting back can be
  // seen.
  SDL_SetWindowPosition(window, 30, 40);
  SDL_SetWindowSize(window, 640, 480);

  LauncherWindow launcher(ui);
  launcher.TakeOver();
  ASSERT_TRUE(launcher.taken);
  EXPECT_EQ(launcher.saved_rect, (WindowRect{30, 40, 640, 480}));
  SDL_Rect bounds;
  ASSERT_EQ(SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(window), &bounds), 0);
  // The display's size is read from SDL and not assumed; the expected rectangle does count on a
  // scale of 1 and no borders under the dummy driver.
  const WindowRect fitted = FitWindowRect({bounds.x, bounds.y, bounds.w, bounds.h}, 1.0, {}, 1000, 720);
  int x, y, w, h;
  SDL_GetWindowSize(window, &w, &h);
  SDL_GetWindowPosition(window, &x, &y);
  EXPECT_EQ((WindowRect{x, y, w, h}), fitted);

  launcher.HandToGame();
  SDL_GetWindowSize(window, &w, &h);
  SDL_GetWindowPosition(window, &x, &y);
  EXPECT_EQ((WindowRect{x, y, w, h}), (WindowRect{30, 40, 640, 480}));
  EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);
}

}  // namespace
}  // namespace corvale::launcher
