// Windows has no X server to start: the desktop is the display. Tests that
// need a real window run there when a window shows on a monitor (under wine,
// when wine draws on an X display) and skip with the reason otherwise.
#include "runtime/app/testing/xvfb.h"

#include <windows.h>

#include <cstdlib>

namespace qel::app::testing {

namespace {

std::optional<std::string> Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Whether a window shows on a monitor. Headless wine keeps a desktop that
// counts a monitor, but puts no window on it.
bool AWindowShows() {
  HWND window = ::CreateWindowExW(0, L"STATIC", L"display check", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240,
                                  nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (!window) return false;
  const bool shows = ::MonitorFromWindow(window, MONITOR_DEFAULTTONULL) != nullptr;
  ::DestroyWindow(window);
  return shows;
}

}  // namespace

Expected<std::unique_ptr<XvfbDisplay>> XvfbDisplay::Start(int, int) {
  if (!AWindowShows()) {
    return MakeError(kErrorUnsupported,
                     "no window system: no window shows on a monitor (under wine, no X display: scripts/test-windows "
                     "runs the test again on Xvfb)");
  }
  return std::unique_ptr<XvfbDisplay>(new XvfbDisplay(0, 0));
}

// As on Linux, SDL draws with its software renderer, so frames can be read
// back; its video driver is the system's own.
XvfbDisplay::XvfbDisplay(pid_t pid, int number)
    : pid_(pid),
      number_(number),
      display_(Env("DISPLAY")),
      video_driver_(Env("SDL_VIDEODRIVER")),
      render_driver_(Env("SDL_RENDER_DRIVER")) {
  ::setenv("SDL_VIDEODRIVER", "windows", 1);
  ::setenv("SDL_RENDER_DRIVER", "software", 1);
}

void XvfbDisplay::Restore(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

XvfbDisplay::~XvfbDisplay() {
  Restore("SDL_VIDEODRIVER", video_driver_);
  Restore("SDL_RENDER_DRIVER", render_driver_);
}

}  // namespace qel::app::testing
