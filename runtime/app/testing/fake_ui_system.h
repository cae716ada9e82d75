#pragma once

// A UI system for tests that need no window thread: tasks run at once on the
// calling thread, dialogs are dropped, and the public fields set what it
// reports. Tests derive from it to keep dialogs or count calls.

#include <filesystem>
#include <functional>
#include <memory>

#include "runtime/app/ui_system.h"

namespace qel::app::testing {

class FakeUISystem : public ui::IUISystem {
 public:
  ui::UISettings& GetSettings() override { return settings; }
  bool IsHeadless() const override { return headless; }
  bool IsWindowOpen() const override { return window_open; }
  Expected<ui::NativeWindow> GetNativeWindow() const override {
    if (native == nullptr) return MakeError(kErrorUnsupported, "no native window");
    return ui::NativeWindow{ui::kNativeWindowX11, native};
  }
  void RunOnUIThread(std::move_only_function<void()> task) override {
    ++tasks;
    task();
  }
  void PostToUIThread(std::move_only_function<void()> task) override { RunOnUIThread(std::move(task)); }
  void AddDialog(std::unique_ptr<ui::IDialog>) override {}
  UniqueGuard AddDialog(ui::IDialog&) override { return {}; }
  Expected<ui::FontId> AddFont(const std::filesystem::path&, float) override { return nullptr; }
  UniqueGuard AddListener(ui::IUIEventListener&) override { return {}; }
  bool HasFocus() const override { return focused; }
  bool IsInputForWindow() const override { return focused; }
  bool IsInputTakenByUI() const override { return input_taken; }

  ui::UISettings settings;
  bool headless = false;
  bool window_open = true;
  bool focused = true;
  bool input_taken = false;
  void* native = nullptr;  // the X11 window reported, or none
  int tasks = 0;           // tasks run for the UI thread
};

}  // namespace qel::app::testing
