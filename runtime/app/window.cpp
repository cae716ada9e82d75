#include "runtime/app/window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <fmt/format.h>

#if !defined(_WIN32)
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#endif

#include "runtime/base/log.h"

namespace qel::ui {

#if !defined(_WIN32)
namespace {

// The Wayland client library writes its complaints straight to standard
// error as "error: ..."; the one a desktop without a Wayland session gives
// while SDL looks for a display ("XDG_RUNTIME_DIR is invalid or not set") is
// no error of this program, which goes on with X11 or without a window. Its
// messages go to the log, for debugging.
void LogWaylandMessage(const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  QEL_LOG(log::Core(), log::kDetail, "ui: wayland: {}", line);
}

void RouteWaylandMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The copy SDL loads is this one: the library stays loaded for it.
    void* library = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    using Handler = void (*)(const char*, va_list);
    auto set_handler = reinterpret_cast<void (*)(Handler)>(::dlsym(library, "wl_log_set_handler_client"));
    if (set_handler != nullptr) set_handler(&LogWaylandMessage);
  });
}

}  // namespace
#endif

Expected<NativeWindow> GetNativeWindowOf(SDL_Window* window) {
  if (!window) return MakeError(kErrorNotFound, "ui: no window");
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) {
    return MakeError(kErrorUnsupported, fmt::format("ui: no native window: {}", SDL_GetError()));
  }
  switch (info.subsystem) {
#if defined(SDL_VIDEO_DRIVER_X11)
    case SDL_SYSWM_X11:
      return NativeWindow{kNativeWindowX11, reinterpret_cast<void*>(static_cast<uintptr_t>(info.info.x11.window)),
                          info.info.x11.display};
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    case SDL_SYSWM_WAYLAND:
      return NativeWindow{kNativeWindowWayland, info.info.wl.surface};
#endif
#if defined(SDL_VIDEO_DRIVER_WINDOWS)
    case SDL_SYSWM_WINDOWS:
      return NativeWindow{kNativeWindowWin32, info.info.win.window};
#endif
    default:
      return MakeError(kErrorUnsupported, fmt::format("ui: no native window for window system {}",
                                                      static_cast<int>(info.subsystem)));
  }
}

Expected<void> Window::StartVideo() {
#if !defined(_WIN32)
  RouteWaylandMessages();
#endif
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    return MakeError(kErrorBackendUnavailable, fmt::format("ui: no display: {}", SDL_GetError()));
  }
  return {};
}

void Window::StopVideo() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

Expected<std::unique_ptr<Window>> Window::Open(const WindowLook& look, int width, int height, bool fullscreen) {
  uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* window =
      SDL_CreateWindow(look.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (!window) return MakeError(kErrorBackendUnavailable, fmt::format("ui: cannot open the window: {}", SDL_GetError()));
  SDL_SetWindowMinimumSize(window, kSmallestWindowWidth, kSmallestWindowHeight);
  const WindowIcon* icon = look.icon ? &*look.icon : nullptr;
  if (icon && icon->width > 0 && icon->height > 0 &&
      icon->rgba.size() == static_cast<size_t>(icon->width) * static_cast<size_t>(icon->height) * 4) {
    // SDL copies the pixels; the surface only lends them.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(icon->rgba.data()), icon->width,
                                                              icon->height, 32, icon->width * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface) {
      SDL_SetWindowIcon(window, surface);
      SDL_FreeSurface(surface);
    } else {
      QEL_LOG(log::Core(), log::kInfo, "ui: the window's icon can't be set: {}", SDL_GetError());
    }
  }
  return std::unique_ptr<Window>(new Window(window));
}

Window::~Window() { SDL_DestroyWindow(window_); }

uint32_t Window::GetId() const { return SDL_GetWindowID(window_); }

}  // namespace qel::ui
