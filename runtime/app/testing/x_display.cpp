/*
 * Wraps Xlib in functions that take the display as a void pointer and the window as a plain
 * number, so callers need no X11 types. The display from OpenXDisplay is passed to the other
 * functions and closed last. Xlib queues requests, so the functions that change a window end with
 * XSync and those that read one begin with it, which waits until the server has handled all that
 * was sent on this connection.
 */
#include "runtime/app/testing/x_display.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace qel::app::testing {

void* OpenXDisplay() { return XOpenDisplay(nullptr); }

uint32_t DefaultVisualId(void* display) {
  Display* x = static_cast<Display*>(display);
  // The ID is the server's own number for the visual, so unlike the Visual pointer it can be
  // compared across connections.
  return static_cast<uint32_t>(XVisualIDFromVisual(DefaultVisual(x, DefaultScreen(x))));
}

void CloseXDisplay(void* display) { XCloseDisplay(static_cast<Display*>(display)); }

unsigned long CreateXWindow(void* display, uint32_t width, uint32_t height) {
  Display* x = static_cast<Display*>(display);
  // There is no border, and the background pixel 0xFF00FF is magenta on the usual RGB visual, so
  // an area that nothing has drawn to shows up in a capture.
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

namespace {

// A property's items (8-bit items as bytes, 32-bit ones as longs, as Xlib
// hands them out); empty when the window lacks it.
template <typename Item>
std::vector<Item> ReadProperty(Display* x, Window window, const char* name, Atom type) {
  // False makes the server create an atom it does not know yet, so an unused name leads to a
  // missing property rather than to an invalid atom.
  const Atom property = XInternAtom(x, name, False);
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  std::vector<Item> items;
  // The length is counted in 32-bit units, so 1 << 24 allows 64 MiB in one call. A missing
  // property leaves actual at None; one of another type than asked for comes back with a count of
  // 0. Both end as an empty result.
  if (XGetWindowProperty(x, window, property, 0, 1 << 24, False, type, &actual, &format, &count, &left, &data) ==
          Success &&
      data != nullptr && actual != None) {
    const Item* begin = reinterpret_cast<const Item*>(data);
    items.assign(begin, begin + count);
  }
  if (data) XFree(data);
  return items;
}

}  // namespace

std::string XWindowTitle(void* display, unsigned long window) {
  Display* x = static_cast<Display*>(display);
  XSync(x, False);
  std::vector<char> name = ReadProperty<char>(x, window, "_NET_WM_NAME", XInternAtom(x, "UTF8_STRING", False));
  // WM_NAME may be stored in one of several text encodings, so any type is accepted and its bytes
  // are returned unconverted.
  if (name.empty()) name = ReadProperty<char>(x, window, "WM_NAME", AnyPropertyType);
  return std::string(name.begin(), name.end());
}

std::vector<unsigned long> XWindowIcon(void* display, unsigned long window) {
  Display* x = static_cast<Display*>(display);
  XSync(x, False);
  // 32-bit items come as longs, sign-extended: only their low 32 bits count.
  std::vector<unsigned long> items = ReadProperty<unsigned long>(x, window, "_NET_WM_ICON", XA_CARDINAL);
  // Where long has 64 bits, the pixel 0xFF112233 arrives as 0xFFFFFFFFFF112233 and is cut back
  // here.
  for (unsigned long& item : items) item &= 0xFFFFFFFFul;
  return items;
}

std::optional<std::pair<int, int>> XWindowMinimumSize(void* display, unsigned long window) {
  Display* x = static_cast<Display*>(display);
  XSync(x, False);
  XSizeHints hints{};
  long supplied = 0;
  // A window can have hints without a minimum size; the two fields mean something only when
  // PMinSize is set.
  if (XGetWMNormalHints(x, window, &hints, &supplied) == 0 || (hints.flags & PMinSize) == 0) return std::nullopt;
  return std::pair{hints.min_width, hints.min_height};
}

std::vector<uint32_t> CaptureXWindow(void* display, unsigned long window, uint32_t width, uint32_t height) {
  Display* x = static_cast<Display*>(display);
  XSync(x, False);
  // The window must be mapped and the rectangle must lie inside it and on the screen, or the
  // server answers with a BadMatch error.
  XImage* image = XGetImage(x, window, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) return {};
  std::vector<uint32_t> pixels;
  pixels.reserve(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t column = 0; column < width; ++column) {
      // The pixel at (column, y) lands at index y * width + column. The mask drops the bits above
      // the 24 colour bits.
      pixels.push_back(uint32_t(XGetPixel(image, int(column), int(y))) & 0xFFFFFF);
    }
  }
  XDestroyImage(image);
  return pixels;
}

}  // namespace qel::app::testing
