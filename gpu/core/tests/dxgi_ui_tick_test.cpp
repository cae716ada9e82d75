// Windows: the host's UI tick source over DXGI. Without a window system (wine
// without an X display) DXGI reports no output and the steady clock ticks;
// on a window's monitor the output's blanks tick, or the monitor-rate clock
// once the output's wait fails (wine's DXGI has none), never both.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "gpu/core/presentation.h"
#include "gpu/core/presenter.h"

namespace qel::gpu {
namespace {

NativeWindow Win32Window(HWND window) {
  NativeWindow native;
  native.kind = NativeWindow::kWin32;
  native.handle = window;
  return native;
}

TEST(DxgiUITicks, AWindowWithoutAMonitorTicksOnTheSteadyClock) {
  auto source = CreateHostUITickOutputSource(Presenter::kRefreshIntervalNs);
  EXPECT_EQ(source->GetOutputForSurface(nullptr), nullptr);
  NativeSurface surface(Win32Window(nullptr));
  auto output = source->GetOutputForSurface(&surface);
  ASSERT_NE(output, nullptr);
  EXPECT_NE(dynamic_cast<SteadyUITickOutput*>(output.get()), nullptr);
  EXPECT_EQ(source->GetOutputForSurface(&surface), output);
  EXPECT_TRUE(output->WaitForVerticalBlank());
  EXPECT_NE(NativeSurface::GetProcessModuleHandle(), nullptr);
  EXPECT_EQ(NativeSurface::GetProcessModuleHandle(), ::GetModuleHandleW(nullptr));
}

// Runs on a window system (scripts/test-windows runs it again under Xvfb
// with CORVALE_TEST_WINDOWS set, where a window is required).
TEST(DxgiUITicks, AWindowOnAMonitorTicksWithItsOutputOrItsFallbackNeverBoth) {
  HWND window = ::CreateWindowExW(0, L"STATIC", L"ticks", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240,
                                  nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  const bool required = std::getenv("CORVALE_TEST_WINDOWS") != nullptr;
  if (!window || !::MonitorFromWindow(window, MONITOR_DEFAULTTONULL)) {
    if (window) ::DestroyWindow(window);
    ASSERT_FALSE(required) << "no window on a monitor";
    GTEST_SKIP() << "no window system: no window on a monitor";
  }
  auto source = CreateHostUITickOutputSource(Presenter::kRefreshIntervalNs);
  NativeSurface surface(Win32Window(window));
  auto output = source->GetOutputForSurface(&surface);
  ASSERT_NE(output, nullptr);
  auto* display = dynamic_cast<UITickOutputWithFallback*>(output.get());
  ASSERT_NE(display, nullptr) << "the monitor's DXGI output ticks";
  EXPECT_EQ(source->GetOutputForSurface(&surface), output) << "one output while the monitor is the same";
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(output->WaitForVerticalBlank());
  const bool fell_back = display->fell_back();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(output->WaitForVerticalBlank());
  // A fallback stays; an output that waited keeps waiting.
  EXPECT_EQ(display->fell_back(), fell_back);
  std::printf("the monitor's vertical blanks come from %s\n",
              fell_back ? "the clock at its refresh rate (the output cannot wait)" : "its DXGI output");
  ::DestroyWindow(window);
}

}  // namespace
}  // namespace qel::gpu
