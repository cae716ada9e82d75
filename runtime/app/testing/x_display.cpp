#include "runtime/app/testing/x_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qel::app::testing {

void* OpenXDisplay() { return XOpenDisplay(nullptr); }

uint32_t DefaultVisualId(void* display) {
  Display* x = static_cast<Display*>(display);
  return static_cast<uint32_t>(XVisualIDFromVisual(DefaultVisual(x, DefaultScreen(x))));
}

void CloseXDisplay(void* display) { XCloseDisplay(static_cast<Display*>(display)); }

unsigned long CreateXWindow(void* display, uint32_t width, uint32_t height) {
  Display* x = static_cast<Display*>(display);
  const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, width, height, 0, 0, 0x00FF00FF);
  XMapWindow(x, window);
  XSync(x, False);
  return window;
}

void ResizeXWindow(void* display, unsigned long window, uint32_t width, uint32_t height) {
  XResizeWindow(static_cast<Display*>(display), window, width, height);
  XSync(static_cast<Display*>(display), False);
}

void DestroyXWindow(void* display, unsigned long window) {
  XDestroyWindow(static_cast<Display*>(display), window);
  XSync(static_cast<Display*>(display), False);
}

std::vector<uint32_t> CaptureXWindow(void* display, unsigned long window, uint32_t width, uint32_t height) {
  Display* x = static_cast<Display*>(display);
  XSync(x, False);
  XImage* image = XGetImage(x, window, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) return {};
  std::vector<uint32_t> pixels;
  pixels.reserve(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t column = 0; column < width; ++column) {
      pixels.push_back(uint32_t(XGetPixel(image, int(column), int(y))) & 0xFFFFFF);
    }
  }
  XDestroyImage(image);
  return pixels;
}

}  // namespace qel::app::testing
