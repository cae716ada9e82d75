#include "runtime/app/window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <fmt/format.h>

namespace qel::ui {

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
    default:
      return MakeError(kErrorUnsupported, fmt::format("ui: no native window for window system {}",
                                                      static_cast<int>(info.subsystem)));
  }
}

Expected<void> Window::StartVideo() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    return MakeError(kErrorBackendUnavailable, fmt::format("ui: no display: {}", SDL_GetError()));
  }
  return {};
}

void Window::StopVideo() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

Expected<std::unique_ptr<Window>> Window::Open(std::string_view title, int width, int height, bool fullscreen) {
  uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  const std::string name(title);
  SDL_Window* window =
      SDL_CreateWindow(name.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (!window) return MakeError(kErrorBackendUnavailable, fmt::format("ui: cannot open the window: {}", SDL_GetError()));
  return std::unique_ptr<Window>(new Window(window));
}

Window::~Window() { SDL_DestroyWindow(window_); }

uint32_t Window::GetId() const { return SDL_GetWindowID(window_); }

}  // namespace qel::ui
