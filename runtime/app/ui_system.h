#pragma once

// The application's UI system: its window (or none, when it runs headless),
// the UI thread, Dear ImGui with its font atlas, dialogs and event listeners.

#include <atomic>
#include <condition_variable>
#include <cstddef>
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

#include "runtime/app/unique_guard.h"
#include "runtime/app/window.h"
#include "runtime/base/error.h"
#include "runtime/base/setting.h"
#include "runtime/base/settings.h"

struct ImDrawData;
struct ImGuiContext;
struct ImGuiIO;
struct ImFont;
struct SDL_Renderer;
union SDL_Event;

namespace qel::ui {

// The UI options, section "ui".
class UISettings final : public SettingOwner {
 public:
  UISettings();
  ~UISettings() override;

  // The window fills its display.
  Setting<bool> fullscreen;
};

// What a dialog is: drawn once per UI frame on the UI thread while Draw
// returns true. When Draw returns false the UI system takes the dialog down
// and then calls OnRemoved.
class IDialog {
 public:
  virtual ~IDialog() = default;
  // Draws the dialog with the frame's ImGui IO record; false: take it down.
  virtual bool Draw(ImGuiIO& io) = 0;
  // The five optional operations (DialogBase gives them defaults), in order:
  // after the UI system has taken the dialog down because Draw said false
  // (a dialog whose registration ends is told nothing more).
  virtual void OnRemoved() = 0;
  // Once, on the UI thread, before its first Draw.
  virtual void OnAdded() = 0;
  // A name for log lines.
  virtual std::string_view GetName() const = 0;
  // Dialogs are drawn in ascending order, those of one order as they came.
  virtual int GetDrawOrder() const = 0;
  // While such a dialog is up, keyboard and mouse input is not meant for
  // the game.
  virtual bool CapturesInput() const = 0;
};

class DialogBase : public IDialog {
 public:
  void OnRemoved() override {}
  void OnAdded() override {}
  std::string_view GetName() const override { return "dialog"; }
  int GetDrawOrder() const override { return 0; }
  bool CapturesInput() const override { return false; }
};

// What the UI system tells its listeners. The first byte is the kind, the
// key code a Windows virtual-key code at byte 2, the button index at byte 12.
enum UIEventKind : uint8_t {
  kUIKeyDown = 0,
  kUIKeyUp = 1,
  kUIMouseDown = 3,
  kUIMouseUp = 4,
  kUIMouseMove = 5,
  kUIFileDrop = 6,
  kUIMouseWheel = 7,  // dy: notches, above 0 away from the player (up)
  kUIFocusLost = 8,
  kUIPadButtonDown = 9,  // button: the pad button (kPadButton... below)
  kUIPadButtonUp = 10,
};

// Pad buttons as the pad events number them (SDL's game controller order).
inline constexpr uint8_t kPadButtonA = 0;
inline constexpr uint8_t kPadButtonB = 1;
inline constexpr uint8_t kPadButtonDpadUp = 11;
inline constexpr uint8_t kPadButtonDpadDown = 12;
inline constexpr uint8_t kPadButtonDpadLeft = 13;
inline constexpr uint8_t kPadButtonDpadRight = 14;

struct UIEvent {
  uint8_t kind = kUIKeyDown;
  bool repeat = false;  // a key down that the key's auto-repeat made
  uint16_t key = 0;     // Windows virtual-key code, key events
  float x = 0.0f;       // the mouse position in window pixels, mouse events
  float y = 0.0f;
  uint8_t button = 0;   // 0 primary, 1 secondary, 2 middle, 3 and 4 the side buttons
  float dx = 0.0f;      // relative motion, mouse moves
  float dy = 0.0f;
  std::string path;     // the dropped file, UTF-8
};

// Virtual-key codes the runtime uses by name.
inline constexpr uint16_t kVirtualKeyReturn = 0x0D;
inline constexpr uint16_t kVirtualKeyEscape = 0x1B;
inline constexpr uint16_t kVirtualKeyTab = 0x09;
inline constexpr uint16_t kVirtualKeySpace = 0x20;
inline constexpr uint16_t kVirtualKeyLeft = 0x25;
inline constexpr uint16_t kVirtualKeyUp = 0x26;
inline constexpr uint16_t kVirtualKeyRight = 0x27;
inline constexpr uint16_t kVirtualKeyDown = 0x28;
inline constexpr uint16_t kVirtualKeyLeftShift = 0xA0;
inline constexpr uint16_t kVirtualKeyRightShift = 0xA1;

// A listener. For every event, each listener's OnUIEvent is called before
// ImGui is given the event and its OnInputEvent after.
class IUIEventListener {
 public:
  virtual ~IUIEventListener() = default;
  virtual void OnUIEvent(const UIEvent&) {}
  virtual void OnInputEvent(const UIEvent&) {}
};

using FontId = ImFont*;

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
  // Takes the dialog over: it is drawn until its Draw returns false, then
  // destroyed.
  virtual void AddDialog(std::unique_ptr<IDialog> dialog) = 0;
  // Draws a dialog its owner keeps until the guard ends; once the guard has
  // ended, the dialog is neither drawn nor told anything more.
  virtual UniqueGuard AddDialog(IDialog& dialog) = 0;
  // Adds a TrueType font file to the ImGui font atlas at a pixel size.
  virtual Expected<FontId> AddFont(const std::filesystem::path& file, float pixels) = 0;
  // Tells `listener` the UI events until the guard ends; once it has ended,
  // no further event reaches the listener, from any thread.
  virtual UniqueGuard AddListener(IUIEventListener& listener) = 0;
  // The window has the keyboard focus (no window: true, nothing to lose).
  virtual bool HasFocus() const = 0;
  // Keyboard and mouse input is meant for the game when the window has the
  // focus (first query) and nothing of the UI takes it (second query false).
  virtual bool IsInputForWindow() const = 0;
  virtual bool IsInputTakenByUI() const = 0;
  // Queues `task` for the UI thread and returns at once; queued tasks run in
  // order when the UI thread next handles its events.
  virtual void PostToUIThread(std::move_only_function<void()> task) = 0;
};

// The Windows virtual-key code of an SDL key; 0 when it has none.
uint16_t VirtualKeyOf(int32_t sdl_keycode);

// The display scale of the window whose UI frame is being drawn: its
// display's dots an inch over 96 (a 192-dpi display: 2), in window units; 0
// when not known (no window, or a display that tells no density). The UI
// system sets it before each frame's dialogs draw.
float GetFrameDisplayScale();
void SetFrameDisplayScale(float scale);

}  // namespace qel::ui

namespace qel::app {

// Asks the UI for the glyphs of `text` (UTF-8) that ImGui's own font lacks
// (anything past Latin-1: CJK characters of a player's path, Cyrillic ones):
// from the next frame on they are drawn from a system font that has them
// (DejaVu, a CJK font on Linux; the system's UI and CJK fonts on Windows),
// merged into the UI's font. Any thread; cheap for plain ASCII.
void RequestGlyphs(std::string_view text);

// The system fonts RequestGlyphs draws from, in the order they are tried.
std::vector<std::filesystem::path> GlyphFallbackFonts();

class ImGuiSdlRenderer;

// The UI system over SDL2. Started by the application once it is configured:
// with a display it opens the window; without one (SDL's video cannot start)
// it runs headless, ImGui then drawing into nothing at the window's base size.
// The thread that starts it is the UI thread; tasks from other threads wait
// until that thread pumps its events. Dialogs are drawn by DrawFrame.
class UISystem final : public ui::IUISystem {
 public:
  UISystem();
  ~UISystem() override;

  ui::UISettings& GetSettings() override { return settings_; }
  bool IsHeadless() const override { return headless_; }
  bool IsWindowOpen() const override { return window_ != nullptr; }
  Expected<ui::NativeWindow> GetNativeWindow() const override;
  void RunOnUIThread(std::move_only_function<void()> task) override;
  void AddDialog(std::unique_ptr<ui::IDialog> dialog) override;
  UniqueGuard AddDialog(ui::IDialog& dialog) override;
  Expected<ui::FontId> AddFont(const std::filesystem::path& file, float pixels) override;
  UniqueGuard AddListener(ui::IUIEventListener& listener) override;
  bool HasFocus() const override;
  bool IsInputForWindow() const override { return HasFocus(); }
  // As the last frame left it: a dialog that captures the input is up, or a
  // dialog was drawn and ImGui wants the keyboard or the mouse.
  bool IsInputTakenByUI() const override { return input_taken_.load(std::memory_order_relaxed); }
  void PostToUIThread(std::move_only_function<void()> task) override;
  // Hides the pointer and holds it in the window, reporting only relative
  // motion (true), or frees it. UI thread; nothing without a window.
  void SetPointerLocked(bool locked);

  // The base size of the window, and of ImGui's display when headless.
  static constexpr int kBaseWidth = 1280;
  static constexpr int kBaseHeight = 720;

  // Opens the window titled `title`, or goes headless.
  void Start(std::string_view title);
  // The same, with the window's title and icon.
  void Start(const ui::WindowLook& look);
  // Pages that mostly stand still (true): WaitForNextFrame waits for input,
  // a window event, a task or a timer, and DrawFrame shows a frame only when
  // it differs from the one on screen. False (the start): every frame is
  // drawn and shown, as a running game needs. UI thread.
  void SetWaitWhenStill(bool wait);
  bool IsWaitingWhenStill() const { return wait_when_still_; }
  // Waits until the next frame is due: at once when tasks wait; after an
  // event, while frames change, and for a few frames after input, at the
  // display's rate; on a still page when input, a window event or a task
  // comes, or at the latest after kStillPollMilliseconds, when the page is built
  // again to see whether it changed. Returns at once when not waiting when
  // still. UI thread.
  void WaitForNextFrame();
  static constexpr int kStillPollMilliseconds = 250;
  // The frames DrawFrame built, and those it showed.
  uint64_t GetDrawnFrameCount() const { return frames_drawn_; }
  uint64_t GetShownFrameCount() const { return frames_shown_; }
  // Runs waiting tasks and handles the window's events; true once the player
  // closed the window.
  bool PumpEvents();
  // Draws one UI frame: every dialog, then the frame is shown. Dialogs whose
  // Draw returned false are taken down. Runs on the UI thread.
  void DrawFrame();
  // Closes the window and ends the video subsystem.
  void Stop();
  // An input event made by the program rather than the window: the mouse
  // state ImGui sees follows it and the listeners are told it as they are
  // told the window's own (ImGui takes no keys from it). UI thread.
  void DeliverInputEvent(const ui::UIEvent& event);

  size_t GetDialogCount() const;
  std::vector<std::filesystem::path> GetFonts() const;
  ui::Window* GetWindow() const { return window_.get(); }
  // Draws with a renderer (a window that can show frames).
  bool HasRenderer() const { return renderer_ != nullptr; }
  // The next DrawFrame also saves what it drew as a PNG image at `file`;
  // the result of the last such save.
  void CaptureNextFrame(std::filesystem::path file);
  Expected<void> GetCaptureResult() const { return capture_result_; }

  // Shows the UI frames of the window in place of the window's renderer:
  // given the frame's ImGui draw data and the window's size in pixels, it
  // answers whether it presented the frame. The first frame it presents
  // releases the renderer, so that one presenter alone draws into the window;
  // a frame it declines after that is not shown. Empty: none. UI thread.
  using FramePresenter = std::function<bool(ImDrawData& draw_data, uint32_t width, uint32_t height)>;
  void SetFramePresenter(FramePresenter presenter) { frame_presenter_ = std::move(presenter); }
  // The frame presenter has presented a frame (the window's renderer is gone).
  bool IsPresentedElsewhere() const { return presented_elsewhere_; }

 private:
  struct Task {
    std::move_only_function<void()> run;
    bool done = false;
  };
  // A registered dialog. `lock` is held while it is drawn or told it was
  // removed, so that ending its registration waits for a draw under way.
  struct DialogEntry {
    std::recursive_mutex lock;
    ui::IDialog* dialog = nullptr;
    std::unique_ptr<ui::IDialog> owned;
    bool added = false;  // OnAdded has run
    bool live = true;    // drawn until this is false
    uint64_t order = 0;
  };
  // A registered listener; `lock` is held while it is told an event.
  struct ListenerEntry {
    std::recursive_mutex lock;
    ui::IUIEventListener* listener = nullptr;
    bool live = true;
  };
  // Shared with the registrations, which may outlive the UI system.
  struct Registry {
    std::mutex lock;
    std::vector<std::shared_ptr<DialogEntry>> dialogs;
    std::vector<std::shared_ptr<ListenerEntry>> listeners;
    uint64_t next_order = 0;
  };

  void RunTasks();
  void Tell(const ui::UIEvent& event, bool before_imgui);
  void HandleEvent(const SDL_Event& event, bool& quit);
  void StartImGui();
  void StopImGui();
  void RebuildFontsIfNeeded();
  void Capture();
  void ReleaseRenderer();
  // Wakes WaitForNextFrame from another thread.
  void Wake();
  // The time between two frames at the display's rate.
  int64_t FrameIntervalNs() const;
  // The window's display scale (see ui::GetFrameDisplayScale); 0 unknown.
  float WindowDisplayScale() const;
  // Whether the frame of `draw_data` differs from the one drawn before.
  bool FrameChanged(const ImDrawData& draw_data);
  UniqueGuard AddEntry(std::shared_ptr<DialogEntry> entry);

  ui::UISettings settings_;
  bool started_ = false;
  bool video_ = false;
  bool headless_ = false;
  std::thread::id ui_thread_;
  std::unique_ptr<ui::Window> window_;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<ImGuiSdlRenderer> imgui_renderer_;
  ImGuiContext* imgui_ = nullptr;
  bool imgui_platform_ = false;  // ImGui's SDL2 back end is set up
  bool fonts_dirty_ = true;
  // The glyphs asked for with RequestGlyphs and the fonts they come from,
  // merged into ImGui's default font; the ranges stay alive with the atlas.
  void AddRequestedGlyphs();
  std::vector<uint32_t> glyphs_;  // sorted
  std::vector<std::vector<uint8_t>> glyph_fonts_;
  bool glyph_fonts_read_ = false;
  std::vector<uint16_t> glyph_ranges_;
  std::vector<int> glyph_configs_;  // indices into the atlas's font configs
  // The mouse as the window's events left it; ImGui sees its state after all
  // events of a frame.
  float mouse_x_ = -1.0f;
  float mouse_y_ = -1.0f;
  bool mouse_known_ = false;
  bool pointer_locked_ = false;
  bool mouse_down_[5] = {};
  // The pads open for their button events (SDL_GameController*), while the
  // game controller subsystem runs for the window.
  std::vector<void*> pads_;
  bool pad_events_ = false;
  std::atomic<bool> input_taken_{false};
  int64_t last_frame_ns_ = 0;
  bool wait_when_still_ = false;
  // Frames still drawn at the display's rate after an event.
  int busy_frames_ = 0;
  // The next frame is shown whatever it holds (a window event: the picture
  // on screen may be lost).
  bool show_next_ = true;
  bool frame_changed_ = true;  // the last frame drawn differed from the one before
  uint64_t frame_hash_ = 0;
  uint64_t frames_drawn_ = 0;
  uint64_t frames_shown_ = 0;
  uint32_t wake_event_ = 0;  // SDL's user event type that wakes the wait; 0 none
  bool wake_by_event_ = false;  // under lock_
  std::condition_variable wake_;
  bool woken_ = false;  // under lock_
  std::filesystem::path capture_file_;
  Expected<void> capture_result_;
  FramePresenter frame_presenter_;
  bool presented_elsewhere_ = false;

  mutable std::mutex lock_;
  std::condition_variable done_;
  std::deque<Task*> tasks_;
  std::deque<std::move_only_function<void()>> posted_;
  std::vector<std::filesystem::path> fonts_;
  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
};

}  // namespace qel::app
