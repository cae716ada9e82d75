#pragma once

// The game window while the launcher shows its dialogs in it: taken over in
// a known state (windowed, a scaled base size, centred in its display's work
// area) and handed back to the game as it was, in the fullscreen mode the
// settings ask for.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/app/ui_system.h"
#include "title/window_fit.h"

namespace corvale::launcher {

// The window calls of the placement. SdlWindowOps() works on SDL's windows;
// tests put in windows of their own.
class WindowOps {
 public:
  using Handle = void*;

  static constexpr uint32_t kFullscreen = 0x1;
  static constexpr uint32_t kMaximized = 0x80;

  virtual ~WindowOps() = default;
  // The windows open, or nothing when no list can be had.
  virtual std::optional<std::vector<Handle>> GetWindows() = 0;
  // The native handle of a window, null when it has none.
  virtual void* GetNativeHandle(Handle window) = 0;
  virtual uint32_t GetFlags(Handle window) = 0;
  virtual void SetFullscreen(Handle window, bool fullscreen) = 0;
  // Waits until the window's state changes have been carried out.
  virtual void Sync(Handle window) = 0;
  virtual void Restore(Handle window) = 0;
  virtual void Maximize(Handle window) = 0;
  virtual void Raise(Handle window) = 0;
  virtual void GetPosition(Handle window, int32_t& x, int32_t& y) = 0;
  virtual void GetSize(Handle window, int32_t& w, int32_t& h) = 0;
  virtual void SetPosition(Handle window, int32_t x, int32_t y) = 0;
  virtual void SetSize(Handle window, int32_t w, int32_t h) = 0;
  // The usable bounds of the display that holds the window.
  virtual bool GetWorkArea(Handle window, WindowRect& area) = 0;
  virtual float GetPixelDensity(Handle window) = 0;
  virtual float GetDisplayScale(Handle window) = 0;
  virtual void GetBorders(Handle window, WindowBorders& borders) = 0;
  virtual std::string GetError() = 0;
};

WindowOps& SdlWindowOps();

// The client size the launcher gives the window, before scaling.
inline constexpr int32_t kLauncherWindowWidth = 1000;
inline constexpr int32_t kLauncherWindowHeight = 720;

// On a first start: makes "ui.fullscreen" read false at layer 1, unless a
// stronger layer set it.
void OpenWindowed(qel::ui::IUISystem& ui);

// The launcher's hold on the game window; one, from the application's
// initialisation to the end of the launcher's flow.
class LauncherWindow {
 public:
  explicit LauncherWindow(qel::ui::IUISystem& ui_system, WindowOps& ops = SdlWindowOps())
      : ui(ui_system), ops_(&ops) {}

  // Before a dialog shows: remembers how the window was and places it for
  // the launcher. Does nothing while the window is held.
  void TakeOver();
  // Right before the title launches: withdraws the first start's windowed
  // override and gives the window back as it was taken.
  void HandToGame();

  qel::ui::IUISystem& ui;
  bool taken = false;
  bool was_maximized = false;
  std::optional<WindowRect> saved_rect;

 private:
  WindowOps* ops_;
};

// The game's window among the windows open (UI thread only), or null.
WindowOps::Handle FindGameWindow(qel::ui::IUISystem& ui, WindowOps& ops);
// The bodies of TakeOver and HandToGame on the UI thread.
void PlaceForLauncher(qel::ui::IUISystem& ui, LauncherWindow& window, WindowOps& ops);
void RestoreForGame(qel::ui::IUISystem& ui, LauncherWindow& window, bool fullscreen, WindowOps& ops);

}  // namespace corvale::launcher
