#include "title/settings_menu/settings_menu.h"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "runtime/base/log.h"
#include "title/hooks/dialog_ops.h"
#include "title/hooks/game_state.h"
#include "title/hooks/pad_filters.h"

namespace corvale::settings_menu {

SettingsMenuSettings::SettingsMenuSettings()
    : qel::SettingOwner("corvale_settings_menu"),
      debug_open_after_s(*this, "debug_open_after_s", 0,
                         "Debug: open the PC Settings menu this many seconds after the front end (title and menus) "
                         "loads. 0 = off"),
      debug_ui_stall_ms(*this, "debug_ui_stall_ms", 0,
                        "Debug: stall the UI thread this many milliseconds, holding the menu's lock, when the menu "
                        "turns vibration off (the motor stop must not wait for the UI thread). 0 = off"),
      debug_ui_commands(*this, "debug_ui_commands", std::string(),
                        "Debug: 'row:command,command,...'. When the cursor reaches the row, run the commands "
                        "together on the UI thread") {
  debug_open_after_s.EditConstraints().SetRange(0.0, 3600.0);
  debug_ui_stall_ms.EditConstraints().SetRange(0.0, 10000.0);
  debug_open_after_s.EditConstraints().debug = true;
  debug_ui_stall_ms.EditConstraints().debug = true;
  debug_ui_commands.EditConstraints().debug = true;
}

SettingsMenuSettings::~SettingsMenuSettings() = default;

namespace {

SettingsMenuSettings g_settings;
qel::ui::IUISystem* g_ui = nullptr;
qel::hid::IInputSystem* g_input = nullptr;
uint32_t g_language = 0;
bool g_joined = false;

void MenuPadFilter(uint32_t, PadState&, bool&) {}
void OnMapLoad(const std::string&) {}
bool MenuDialogListener(dialog_ops::DialogOp, uint32_t, qel::ppc::PPCContext&, uint8_t*) { return false; }

}  // namespace

SettingsMenuSettings& GetSettingsMenuSettings() { return g_settings; }

std::optional<std::filesystem::path> ChooseMenuFont() {
  std::vector<std::filesystem::path> candidates;
  if (const char* windir = std::getenv("WINDIR")) {
    for (const char* name : {"segoeuib.ttf", "arialbd.ttf", "tahomabd.ttf", "verdanab.ttf"}) {
      candidates.push_back(std::filesystem::path(windir) / "Fonts" / name);
    }
  }
  for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                           "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf", "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf"}) {
    candidates.emplace_back(path);
  }
  for (const auto& candidate : candidates) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

void Init(qel::ui::IUISystem& ui, qel::hid::IInputSystem& input) {
  g_ui = &ui;
  g_input = &input;
  if (const auto font = ChooseMenuFont()) (void)ui.AddFont(*font, 26.0f);
}

qel::Expected<void> OnTitleLaunch(qel::kernel::TitleRuntime& runtime) {
  g_language = runtime.GetUserLanguage();
  if (!g_joined) {
    AddPadFilter(&MenuPadFilter, false);
    game_state::AddMapListener(&OnMapLoad);
    g_joined = true;
  }
  dialog_ops::AddListener(&MenuDialogListener);
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "settings_menu: ready, language {}", g_language);
  return {};
}

uint32_t GetLanguage() { return g_language; }

qel::ui::IUISystem* GetMenuUiSystem() { return g_ui; }

std::string ErrorText(const qel::Error& error) {
  if (error.code == 0) return "Success";
  if (error.detail == 0) return error.message;
  return fmt::format("{} (code {})", error.message, error.detail);
}

bool IsSettingsPanelOpen() { return false; }

}  // namespace corvale::settings_menu
