#pragma once

// An Xlib connection for presentation tests, kept apart from the test code
// because the X11 headers define macros that clash with it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qel::app::testing {

// The display DISPLAY names, or null.
void* OpenXDisplay();
// The visual of the display's default screen.
uint32_t DefaultVisualId(void* display);
void CloseXDisplay(void* display);
// A mapped top-level window of the size; 0 on failure.
unsigned long CreateXWindow(void* display, uint32_t width, uint32_t height);
void ResizeXWindow(void* display, unsigned long window, uint32_t width, uint32_t height);
void DestroyXWindow(void* display, unsigned long window);
// The window's title as the window manager reads it (_NET_WM_NAME, else
// WM_NAME); empty when it has none.
std::string XWindowTitle(void* display, unsigned long window);
// The window's _NET_WM_ICON: width, height, then the pixels as 0xAARRGGBB,
// for each size it offers; empty when it has none.
std::vector<unsigned long> XWindowIcon(void* display, unsigned long window);
// The smallest size the window asks the window manager for (the minimum of
// its WM_NORMAL_HINTS); none when it asks for none.
std::optional<std::pair<int, int>> XWindowMinimumSize(void* display, unsigned long window);
// The window's pixels as 0xRRGGBB, row by row (empty on failure).
std::vector<uint32_t> CaptureXWindow(void* display, unsigned long window, uint32_t width, uint32_t height);

}  // namespace qel::app::testing
