#pragma once

// The application's UI system: its window (or none, when it runs headless),
// the UI thread, dialogs, fonts and event listeners.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/base/setting.h"
#include "runtime/app/window.h"
#include "runtime/base/error.h"
#include "runtime/base/settings.h"

namespace qel::ui {

// The UI options, section "ui".
class UISettings final : public SettingOwner {
 public:
  UISettings();
  ~UISettings() override;

  // The window fills its display.
  Setting<bool> fullscreen;
};

// A dialog that the UI system keeps and draws.
class Dialog {
 public:
  virtual ~Dialog() = default;
  virtual std::string_view GetName() const = 0;
};

// What the UI system tells its listeners.
struct UIEvent {
  enum Kind : uint8_t { kKeyDown, kKeyUp, kFocusGained, kFocusLost, kOther };
  Kind kind = kOther;
  int32_t key = 0;  // the key's code for key events
};

class UIListener {
 public:
  virtual ~UIListener() = default;
  virtual void OnEvent(const UIEvent& event) = 0;
};

// A listener's subscription; it ends when this is destroyed or reset, and
// may outlive the system it was made with.
class ListenerRegistration {
 public:
  ListenerRegistration() = default;
  explicit ListenerRegistration(std::function<void()> end) : end_(std::move(end)) {}
  ListenerRegistration(ListenerRegistration&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
  ListenerRegistration& operator=(ListenerRegistration&& other) noexcept {
    if (this != &other) {
      Reset();
      end_ = std::exchange(other.end_, nullptr);
    }
    return *this;
  }
  ~ListenerRegistration() { Reset(); }

  explicit operator bool() const { return static_cast<bool>(end_); }
  void Reset() {
    if (end_) std::exchange(end_, nullptr)();
  }

 private:
  std::function<void()> end_;
};

using FontId = uint32_t;

class IUISystem {
 public:
  virtual ~IUISystem() = default;
  virtual UISettings& GetSettings() = 0;
  // Runs without a window: nothing on screen may be touched.
  virtual bool IsHeadless() const = 0;
  // The window exists and is open.
  virtual bool IsWindowOpen() const = 0;
  virtual Expected<NativeWindow> GetNativeWindow() const = 0;
  // Runs `task` on the UI thread and returns once it has run.
  virtual void RunOnUIThread(std::move_only_function<void()> task) = 0;
  // Takes the dialog over and keeps it among its dialogs.
  virtual void AddDialog(std::unique_ptr<Dialog> dialog) = 0;
  // Adds a TrueType font file to the font atlas at a pixel size.
  virtual Expected<FontId> AddFont(const std::filesystem::path& file, float pixels) = 0;
  virtual ListenerRegistration AddListener(UIListener& listener) = 0;
};

}  // namespace qel::ui

namespace qel::app {

// The UI system over SDL2. Started by the application once it is configured:
// with a display it opens the window; without one (SDL's video cannot start)
// it runs headless. The thread that starts it is the UI thread; tasks from
// other threads wait until that thread pumps its events.
class UISystem final : public ui::IUISystem {
 public:
  UISystem();
  ~UISystem() override;

  ui::UISettings& GetSettings() override { return settings_; }
  bool IsHeadless() const override { return headless_; }
  bool IsWindowOpen() const override { return window_ != nullptr; }
  Expected<ui::NativeWindow> GetNativeWindow() const override;
  void RunOnUIThread(std::move_only_function<void()> task) override;
  void AddDialog(std::unique_ptr<ui::Dialog> dialog) override;
  Expected<ui::FontId> AddFont(const std::filesystem::path& file, float pixels) override;
  ui::ListenerRegistration AddListener(ui::UIListener& listener) override;

  // Opens the window titled `title`, or goes headless. The base size of the
  // window is 1280 by 720.
  void Start(std::string_view title);
  // Runs waiting tasks and handles the window's events; true once the player
  // closed the window.
  bool PumpEvents();
  // Closes the window and ends the video subsystem.
  void Stop();

  size_t GetDialogCount() const;
  std::vector<std::filesystem::path> GetFonts() const;
  ui::Window* GetWindow() const { return window_.get(); }

 private:
  struct Task {
    std::move_only_function<void()> run;
    bool done = false;
  };

  void RunTasks();
  void Tell(const ui::UIEvent& event);

  ui::UISettings settings_;
  bool started_ = false;
  bool video_ = false;
  bool headless_ = false;
  std::thread::id ui_thread_;
  std::unique_ptr<ui::Window> window_;

  mutable std::mutex lock_;
  std::condition_variable done_;
  std::deque<Task*> tasks_;
  std::vector<std::unique_ptr<ui::Dialog>> dialogs_;
  std::vector<std::filesystem::path> fonts_;
  // Shared with the registrations, which may outlive the UI system.
  struct Listeners {
    std::mutex lock;
    std::vector<std::pair<uint64_t, ui::UIListener*>> entries;
    uint64_t next = 1;
  };
  std::shared_ptr<Listeners> listeners_ = std::make_shared<Listeners>();
};

}  // namespace qel::app
