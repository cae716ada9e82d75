/*
 * Wraps the Xlib calls for opening a display, finding its default visual and closing it, with the
 * display passed as a plain pointer.
 */
#include "gpu/vulkan/tests/x_display.h"

#include <X11/Xlib.h>

namespace qel::gpu::vulkan::testing {

// A null name makes Xlib use the DISPLAY environment variable; the result is null when no server
// can be reached.
void* OpenXDisplay() { return XOpenDisplay(nullptr); }

uint32_t DefaultVisualId(void* display) {
  Display* x = static_cast<Display*>(display);
  return static_cast<uint32_t>(XVisualIDFromVisual(DefaultVisual(x, DefaultScreen(x))));
}

void CloseXDisplay(void* display) { XCloseDisplay(static_cast<Display*>(display)); }

}  // namespace qel::gpu::vulkan::testing
