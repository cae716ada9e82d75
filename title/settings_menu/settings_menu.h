#pragma once

// The in-game PC Settings menu. A least form: its settings owner, the
// start-up that picks its font and the launch that joins the pad-filter chain
// and the listener lists; the menu itself is not built yet. ErrorText is
// complete.

#include <filesystem>
#include <optional>
#include <string>

#include "runtime/app/systems.h"
#include "runtime/app/ui_system.h"
#include "runtime/base/error.h"
#include "runtime/kernel/title_runtime.h"
#include "runtime/base/setting.h"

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

// Keeps both systems and adds the menu font to the UI system's atlas.
void Init(qel::ui::IUISystem& ui, qel::hid::IInputSystem& input);
// Takes the menu language from the title, joins the pad-filter chain and the
// map-load listeners (once per process) and the dialog-op listeners.
qel::Expected<void> OnTitleLaunch(qel::kernel::TitleRuntime& runtime);
uint32_t GetLanguage();
// The UI system given to Init; null before.
qel::ui::IUISystem* GetMenuUiSystem();

// The menu font: the first bold sans font that exists, from the Windows fonts
// folder (only when WINDIR is set), then the usual DejaVu places.
std::optional<std::filesystem::path> ChooseMenuFont();

// "Success" for code 0, else the message, with " (code N)" behind it when
// the error carries a detail code.
std::string ErrorText(const qel::Error& error);

// The PC Settings panel is open. The panel is not drawn yet, so never.
bool IsSettingsPanelOpen();

}  // namespace corvale::settings_menu
