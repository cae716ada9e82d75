#pragma once

// An Xlib connection for presentation tests, kept apart from the test code
// because the X11 headers define macros that clash with it.

#include <cstdint>

namespace qel::gpu::vulkan::testing {

// The display DISPLAY names, or null.
void* OpenXDisplay();
// The visual of the display's default screen.
uint32_t DefaultVisualId(void* display);
void CloseXDisplay(void* display);

}  // namespace qel::gpu::vulkan::testing
