#pragma once

// The in-game PC Settings menu as the running title sees it: its settings
// section "corvale_settings_menu", the process's menu state behind one lock,
// its start-up (font, language, the pad filter and the listeners), opening,
// the menu's commands from the pad, the keyboard and the mouse, the motor stop
// when vibration is switched off, and the labels of button prompts.
//
// Locks: the menu lock is taken before the back end's mutex, never after it;
// the motor stop takes no lock at all, so a stalled UI thread cannot hold it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/app/systems.h"
#include "runtime/app/ui_system.h"
#include "runtime/base/error.h"
#include "runtime/base/setting.h"
#include "runtime/kernel/title_runtime.h"
#include "runtime/ppc/context.h"
#include "title/hooks/dialog_ops.h"
#include "title/hooks/pad_filters.h"
#include "title/settings_menu/menu_model.h"

namespace corvale::settings_menu {

class SettingsMenuSettings : public qel::SettingOwner {
 public:
  SettingsMenuSettings();
  ~SettingsMenuSettings() override;

  qel::Setting<int> debug_open_after_s;
  qel::Setting<int> debug_ui_stall_ms;
  qel::Setting<std::string> debug_ui_commands;
};

SettingsMenuSettings& GetSettingsMenuSettings();

// Where a menu command came from.
enum class CommandSource : uint8_t { kPad = 0, kKeyboard, kMouse };

// The menu's state, one per process. `lock` guards the model, the pad
// translator, the capture and every call into them; the flags are read
// without it.
struct MenuState {
  MenuState();
  ~MenuState();

  std::mutex lock;
  MenuModel model;
  PadTranslator pad;

  std::atomic<bool> open{false};
  // After closing: the pad reads nothing until it is let go.
  std::atomic<bool> swallow{false};
  std::atomic<bool> debug_commands_run{false};  // in this opening
  // Under `lock`: the last save of the settings file failed (the panel says
  // so in place of the current row's help until a save works).
  bool save_failed = false;
  std::atomic<bool> panel_added{false};
  std::atomic<bool> auto_opened{false};  // by debug_open_after_s, once per process
  // MenuClock milliseconds of the front end's last load; -1 before.
  std::atomic<int64_t> front_end_load_ms{-1};
  std::atomic<UiLanguage> language{UiLanguage::kEnglish};
  std::atomic<uint16_t> held_buttons{0};  // user 0's at the last pad read
  std::atomic<int64_t> scroll_target{-1};  // a row index for the panel; -1 none
  std::atomic<double> nudge_deadline{0.0};

  std::atomic<qel::ui::IUISystem*> ui{nullptr};
  std::atomic<qel::hid::IInputSystem*> input{nullptr};
  std::atomic<qel::ui::FontId> font{nullptr};

  // Key capture (under `lock`, but for the watcher's flag).
  std::unique_ptr<qel::hid::IInputCapture> capture;
  double capture_start = 0.0;
  std::atomic<bool> capture_thread_running{false};
};

MenuState& GetMenuState();

// Keeps both systems and adds the menu font to the UI system's atlas.
void InitSettingsMenu(qel::ui::IUISystem& ui, qel::hid::IInputSystem& input);
// Takes the menu language from the title's console language and joins the
// pad-filter chain, the map-load and the dialog-op listeners (each once per
// process). Never fails.
qel::Expected<void> StartSettingsMenu(qel::kernel::TitleRuntime& runtime);

bool IsMenuOpen();
UiLanguage MenuLanguage();
// The label of a pad button's prompt: the pad label, or with keyboard and
// mouse in use the first key bound to the action (or the modifier that names
// it), translated when the text table knows the key.
std::string ButtonLabel(std::string_view action, std::string_view pad_label);

// Opens the menu (once; a second call while open does nothing) and has the
// panel shown.
void OpenMenu(bool from_options_row);
// Runs one menu command; the menu lock must be held.
void HandleCommand(MenuCommand command, CommandSource source);
// Stops the pads' motors when vibration was switched off. Takes no lock.
void StopMotorsIfRequested();
// Seconds since the first call.
double MenuClock();

// The three hooks the title hooks call.
void SettingsMenuPadFilter(uint32_t user_index, PadState& state, bool& connected);
void OnMapLoaded(const std::string& map);
// The show of the Options menu's PC Settings op opens the menu: true
// (consumed). `op_word` is the op record's first word.
bool OnDialogOp(dialog_ops::DialogOp kind, uint32_t op_word);
// The dialog-op listener: reads the op record's first word from guest memory.
bool SettingsMenuDialogListener(dialog_ops::DialogOp kind, uint32_t object, qel::ppc::PPCContext& ctx, uint8_t* base);

// Posted to the UI thread: holds the menu lock for `milliseconds`; runs
// the commands while the menu is open.
void DebugStall(int milliseconds);
void RunDebugCommands(const std::vector<MenuCommand>& commands);

// The menu font: the first bold sans font that exists, from the Windows fonts
// folder (only when WINDIR is set), then the usual DejaVu places.
std::optional<std::filesystem::path> ChooseMenuFont();

// "Success" for code 0, else the message, with " (code N)" behind it when
// the error carries a detail code.
std::string ErrorText(const qel::Error& error);

// Older names of the open flag and the language.
inline bool IsSettingsPanelOpen() { return IsMenuOpen(); }
inline UiLanguage GetLanguage() { return MenuLanguage(); }
// The UI system given to InitSettingsMenu; null before.
qel::ui::IUISystem* GetMenuUiSystem();

// For tests: the menu closed, nothing pending in its flags, the clock's
// origin taken again at its next call, no systems.
void ResetMenuStateForTesting();

}  // namespace corvale::settings_menu
