/*
 * Takes the game window for the launcher and gives it back, reaching the window system through
 * WindowOps, which SdlOps implements with SDL2 calls. LauncherWindow carries the state between the
 * two halves: PlaceForLauncher records how the window was and resizes it, and RestoreForGame
 * replays that record. TakeOver and HandToGame pass this work to the UI thread, and `taken` pairs
 * them, so a window that was never taken isn't touched on the way out. The fullscreen setting goes
 * alongside: OpenWindowed overrides it at the program layer, and HandToGame withdraws that before
 * reading the mode to apply.
 */
#include "title/window_placement.h"

#include <SDL.h>

#include "runtime/app/window.h"
#include "runtime/base/log.h"
#include "title/settings_menu/settings_menu.h"

namespace corvale::launcher {

namespace {

using settings_menu::ErrorText;

constexpr std::string_view kFullscreenKey = "ui.fullscreen";

// SDL2 keeps no list of its windows that it hands out, but it numbers them
// from 1 upward; the windows open are found by their numbers.
constexpr uint32_t kMaxWindowId = 1024;

SDL_Window* Sdl(WindowOps::Handle window) { return static_cast<SDL_Window*>(window); }

class SdlOps final : public WindowOps {
 public:
  std::optional<std::vector<Handle>> GetWindows() override {
    // Nothing means video isn't up, which differs from an empty list: FindGameWindow gives up
    // silently on the first and logs a warning on the second.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return std::nullopt;
    std::vector<Handle> windows;
    for (uint32_t id = 1; id <= kMaxWindowId; ++id) {
      if (SDL_Window* window = SDL_GetWindowFromID(id)) windows.push_back(window);
    }
    return windows;
  }
  void* GetNativeHandle(Handle window) override {
    auto native = qel::ui::GetNativeWindowOf(Sdl(window));
    return native ? native->handle : nullptr;
  }
  // SDL's bits pass through unchanged: kFullscreen and kMaximized have the values of
  // SDL_WINDOW_FULLSCREEN and SDL_WINDOW_MAXIMIZED. Desktop fullscreen includes the first bit, so
  // one test covers both kinds.
  uint32_t GetFlags(Handle window) override { return SDL_GetWindowFlags(Sdl(window)); }
  void SetFullscreen(Handle window, bool fullscreen) override {
    SDL_SetWindowFullscreen(Sdl(window), fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }
  void Sync(Handle) override { SDL_PumpEvents(); }
  void Restore(Handle window) override { SDL_RestoreWindow(Sdl(window)); }
  void Maximize(Handle window) override { SDL_MaximizeWindow(Sdl(window)); }
  void Raise(Handle window) override { SDL_RaiseWindow(Sdl(window)); }
  void GetPosition(Handle window, int32_t& x, int32_t& y) override { SDL_GetWindowPosition(Sdl(window), &x, &y); }
  void GetSize(Handle window, int32_t& w, int32_t& h) override { SDL_GetWindowSize(Sdl(window), &w, &h); }
  void SetPosition(Handle window, int32_t x, int32_t y) override { SDL_SetWindowPosition(Sdl(window), x, y); }
  void SetSize(Handle window, int32_t w, int32_t h) override { SDL_SetWindowSize(Sdl(window), w, h); }
  bool GetWorkArea(Handle window, WindowRect& area) override {
    const int display = SDL_GetWindowDisplayIndex(Sdl(window));
    if (display < 0) return false;
    SDL_Rect bounds;
    if (SDL_GetDisplayUsableBounds(display, &bounds) != 0) return false;
    area = {bounds.x, bounds.y, bounds.w, bounds.h};
    return true;
  }
  float GetPixelDensity(Handle window) override {
    int w = 0, h = 0, pixels_w = 0, pixels_h = 0;
    SDL_GetWindowSize(Sdl(window), &w, &h);
    SDL_GetWindowSizeInPixels(Sdl(window), &pixels_w, &pixels_h);
    // 2000 pixels across a width of 1000 give 2. A width of 0 gives 0, which PlaceForLauncher
    // takes as 1.
    return w > 0 ? static_cast<float>(pixels_w) / static_cast<float>(w) : 0.0f;
  }
  float GetDisplayScale(Handle window) override {
    // The display's density against the 96 dots an inch of scale 1.
    const int display = SDL_GetWindowDisplayIndex(Sdl(window));
    float diagonal = 0.0f, horizontal = 0.0f, vertical = 0.0f;
    if (display < 0 || SDL_GetDisplayDPI(display, &diagonal, &horizontal, &vertical) != 0 || !(horizontal > 0.0f)) {
      return 1.0f;
    }
    return horizontal / 96.0f;
  }
  void GetBorders(Handle window, WindowBorders& borders) override {
    SDL_GetWindowBordersSize(Sdl(window), &borders.top, &borders.left, &borders.bottom, &borders.right);
  }
  std::string GetError() override { return SDL_GetError(); }
};

}  // namespace

WindowOps& SdlWindowOps() {
  static SdlOps ops;
  return ops;
}

void OpenWindowed(qel::ui::IUISystem& ui) {
  qel::SettingBase& fullscreen = ui.GetSettings().fullscreen;
  // A value set at a layer above the program layer stays in force, so no override is written.
  if (fullscreen.GetLayer() > qel::kLayerProgram) return;
  if (qel::Expected<void> set = fullscreen.SetText(qel::kLayerProgram, qel::detail::RenderSetting(false)); !set) {
    QEL_LOG(qel::log::Core(), qel::log::kWarning, "launcher: window: couldn't open windowed: {}", ErrorText(set.error()));
  }
}

WindowOps::Handle FindGameWindow(qel::ui::IUISystem& ui, WindowOps& ops) {
  if (ui.IsHeadless() || !ui.IsWindowOpen()) return nullptr;
  const std::optional<std::vector<WindowOps::Handle>> windows = ops.GetWindows();
  if (!windows) return nullptr;
  WindowOps::Handle found = nullptr;
  const qel::Expected<qel::ui::NativeWindow> native = ui.GetNativeWindow();
  if (native && !windows->empty()) {
    for (WindowOps::Handle window : *windows) {
      if (ops.GetNativeHandle(window) == native->handle) {
        found = window;
        break;
      }
    }
  }
  // Without a match by native handle, a lone window is taken as the game's; with several the
  // choice would be a guess, so the result stays null.
  if (!found && windows->size() == 1) found = windows->front();
  if (!found) {
    QEL_LOG(qel::log::Core(), qel::log::kWarning, "launcher: window: couldn't find the game's window ({} open)",
            windows->size());
  }
  return found;
}

void PlaceForLauncher(qel::ui::IUISystem& ui, LauncherWindow& launcher_window, WindowOps& ops) {
  WindowOps::Handle window = FindGameWindow(ui, ops);
  if (!window) return;
  // Set before the work area is asked for, so the window is still handed back when that fails.
  launcher_window.taken = true;
  const uint32_t flags = ops.GetFlags(window);
  launcher_window.was_maximized = (flags & WindowOps::kMaximized) != 0;
  launcher_window.saved_rect.reset();
  // Only a plain window has its rect saved. The size of a fullscreen or maximized one would be
  // that of the enlarged state, so it is left out, and the maximized flag is replayed instead.
  if (flags & WindowOps::kFullscreen) {
    ops.SetFullscreen(window, false);
    ops.Sync(window);
  } else if (!launcher_window.was_maximized) {
    WindowRect rect;
    ops.GetPosition(window, rect.x, rect.y);
    ops.GetSize(window, rect.w, rect.h);
    launcher_window.saved_rect = rect;
  } else {
    ops.Restore(window);
    ops.Sync(window);
  }

  WindowRect work_area;
  if (!ops.GetWorkArea(window, work_area)) {
    QEL_LOG(qel::log::Core(), qel::log::kWarning, "launcher: window: no work area ({}); leaving the size alone",
            ops.GetError());
    return;
  }
  const float density = ops.GetPixelDensity(window);
  // Sizes are in window units, so the part of the display scale that pixel density already
  // supplies is divided out: 2 over 2 gives 1 and keeps 1000 x 720, while 1.5 over 1 asks for 1500
  // x 1080.
  const double scale = static_cast<double>(ops.GetDisplayScale(window) / (density > 0.0f ? density : 1.0f));
  WindowBorders borders;
  ops.GetBorders(window, borders);
  const WindowRect rect = FitWindowRect(work_area, scale, borders, kLauncherWindowWidth, kLauncherWindowHeight);
  ops.SetSize(window, rect.w, rect.h);
  ops.SetPosition(window, rect.x, rect.y);
  ops.Sync(window);
  ops.Raise(window);
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "launcher: window: {}x{} at {},{} (scale {:.2f}, work area {}x{})", rect.w,
          rect.h, rect.x, rect.y, scale, work_area.w, work_area.h);
}

void RestoreForGame(qel::ui::IUISystem& ui, LauncherWindow& launcher_window, bool fullscreen, WindowOps& ops) {
  // Looked up again rather than remembered, so a window closed in the meantime ends the work here.
  WindowOps::Handle window = FindGameWindow(ui, ops);
  if (!window) return;
  if (launcher_window.saved_rect) {
    ops.SetSize(window, launcher_window.saved_rect->w, launcher_window.saved_rect->h);
    ops.SetPosition(window, launcher_window.saved_rect->x, launcher_window.saved_rect->y);
  } else if (launcher_window.was_maximized) {
    ops.Maximize(window);
  }
  // Goes last, after the windowed size and position or the maximizing have been asked for.
  ops.SetFullscreen(window, fullscreen);
  ops.Sync(window);
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "launcher: window: handed to the game {}",
          fullscreen ? "fullscreen" : "windowed");
}

void LauncherWindow::TakeOver() {
  if (taken || ui.IsHeadless()) return;
  // The lambda holds `this`, so the object has to outlive its run on the UI thread. `taken` is set
  // there, and only once a window is found, so an attempt that found none can be repeated.
  ui.RunOnUIThread([this] { PlaceForLauncher(ui, *this, *ops_); });
}

void LauncherWindow::HandToGame() {
  qel::Setting<bool>& fullscreen = ui.GetSettings().fullscreen;
  // Done even when no window was taken, since OpenWindowed sets the override independently of
  // that. A value from another layer is left alone.
  if (fullscreen.GetLayer() == qel::kLayerProgram) {
    if (qel::Expected<void> reset = qel::GetSettingsRegistry().Reset(kFullscreenKey); !reset) {
      QEL_LOG(qel::log::Core(), qel::log::kWarning, "launcher: window: couldn't reset {}: {}", kFullscreenKey,
              ErrorText(reset.error()));
    }
  }
  if (!taken) return;
  taken = false;
  // Read after the reset, so once the override is gone this is the value the remaining layers
  // give.
  const bool value = fullscreen.Get();
  if (ui.IsHeadless()) return;
  ui.RunOnUIThread([this, value] { RestoreForGame(ui, *this, value, *ops_); });
}

}  // namespace corvale::launcher
