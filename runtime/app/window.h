#pragma once

// The application's window, an SDL2 window, and the native handle the
// platform knows it by.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/base/utility.h"

struct SDL_Window;

namespace qel::ui {

// The window as the platform knows it: a kind (8 bits, at offset 0), the
// native handle (at offset 8) and, for X11, the display connection it
// belongs to (at offset 16).
enum NativeWindowKind : uint8_t {
  kNativeWindowNone = 0,
  kNativeWindowX11 = 1,
  kNativeWindowWayland = 2,
  kNativeWindowWin32 = 3,
};

struct NativeWindow {
  uint8_t kind = kNativeWindowNone;
  void* handle = nullptr;
  void* display = nullptr;
};
static_assert(sizeof(NativeWindow) == 24);

// The native window of an SDL window; an error when the video driver has
// none (the dummy driver, for example).
Expected<NativeWindow> GetNativeWindowOf(SDL_Window* window);

// A window's icon: `width` x `height` pixels of 8-bit red, green, blue and
// alpha, rows top to bottom.
struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// What the application's window shows of the application: its title and,
// when it has one, its icon.
struct WindowLook {
  std::string title;
  std::optional<WindowIcon> icon;
};

// The smallest client size the window takes, which the launcher's pages
// are laid out to fit.
inline constexpr int kSmallestWindowWidth = 640;
inline constexpr int kSmallestWindowHeight = 480;

// Starts and ends SDL's video subsystem around the application's window.
class Window : NonCopyable {
 public:
  // Starts the video subsystem; fails when no display can be reached.
  static Expected<void> StartVideo();
  static void StopVideo();

  // Opens a resizable window centred on the first display, shown at once,
  // never made smaller than the smallest size; `fullscreen` makes it fill
  // its display (desktop fullscreen).
  static Expected<std::unique_ptr<Window>> Open(const WindowLook& look, int width, int height, bool fullscreen);
  ~Window();

  SDL_Window* sdl() const { return window_; }
  uint32_t GetId() const;

 private:
  explicit Window(SDL_Window* window) : window_(window) {}
  SDL_Window* window_;
};

}  // namespace qel::ui
