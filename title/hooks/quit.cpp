#include "title/hooks/quit.h"

#include <atomic>

#include "title/hooks/monotonic_clock.h"
#include "runtime/base/log.h"
#include "title/hooks/dialog_ops.h"
#include "title/hooks/pad_filters.h"

namespace corvale::quit {

QuitSettings::QuitSettings()
    : qel::SettingOwner("corvale_quit"),
      menu_items(*this, "menu_items", true,
                 "Add Quit Game to the main menu and Quit to Desktop to the pause menu (PC Settings in Options stays "
                 "either way)",
                 {}, qel::kApplyNextStart),
      debug_quit_after_s(*this, "debug_quit_after_s", 0,
                         "Debug: run the menu's quit action this many seconds after the front end loads"),
      debug_relaunch_after_s(
          *this, "debug_relaunch_after_s", 0,
          "Debug: run the game's own relaunch exit (console op 1) this many seconds after the front end loads") {}

QuitSettings::~QuitSettings() = default;

namespace {

QuitSettings g_settings;

QuitState g_state;
bool g_pad_filter_added = false;

bool QuitDialogListener(dialog_ops::DialogOp, uint32_t, qel::ppc::PPCContext&, uint8_t*) { return false; }
void QuitPadFilter(uint32_t, PadState&, bool&) {}

}  // namespace

QuitSettings& GetQuitSettings() { return g_settings; }

QuitState& GetQuitState() { return g_state; }

void ResetQuitState() {
  QuitState& s = g_state;
  s.quit_requested.store(false);
  s.to_dashboard.store(false);
  s.front_end_loaded.store(false);
  s.debug_exit_fired.store(false);
  s.last_stream.store(0);
  s.last_stream_file.store(0);
  s.main_menu_item_pos.store(0);
  s.pause_item_pos.store(0);
  s.pc_settings_item_pos.store(0);
  for (auto* op : {&s.main_menu_confirm_op, &s.pause_confirm_op, &s.yes_answer_op, &s.no_answer_op,
                   &s.pause_quit_op, &s.pause_restart_op, &s.focus_switch_op, &s.pc_settings_op}) {
    op->store(0);
  }
  s.open_confirm.store(0);
  s.confirm_open.store(false);
  s.focus_on_no.store(true);
}

uint32_t GetPcSettingsOp() { return g_state.pc_settings_op.load(); }

void NoteTitlePathOpened(std::string_view normalized_path) {
  if (normalized_path == "maps\\ce314ea5f3f1f99e.map" && !g_state.front_end_loaded.exchange(true)) {
    g_state.front_end_load_time.store(MonotonicNs());
  }
  if (normalized_path.size() > 3 && normalized_path.ends_with(".map")) g_state.confirm_open.store(false);
}

qel::Expected<void> OnTitleLaunch(qel::kernel::TitleRuntime&) {
  dialog_ops::AddListener(&QuitDialogListener);
  if (!g_pad_filter_added) {
    AddPadFilter(&QuitPadFilter, false);
    g_pad_filter_added = true;
  }
  ResetQuitState();
  if (!g_settings.menu_items.Get()) {
    QEL_LOG(qel::log::Core(), qel::log::kInfo,
            "corvale_quit: quit items off (corvale_quit.menu_items=false), PC Settings only");
  } else {
    QEL_LOG(qel::log::Core(), qel::log::kWarning,
            "corvale_quit: menu items disabled, the patched front-end menus are not available in this build");
  }
  return {};
}

bool ShouldCloseApp(qel::kernel::TitleExitReason reason) {
  const bool quit_requested = g_state.quit_requested.load();
  const bool to_dashboard = g_state.to_dashboard.load();
  const bool close = static_cast<uint32_t>(reason) == 0 && quit_requested && to_dashboard;
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_quit: title exit, reason {} quit_requested {} to_dashboard {} -> {}",
          static_cast<uint32_t>(reason), quit_requested, to_dashboard, close ? "close the app" : "stock prompt");
  return close;
}

void NoteQuitRequested() { g_state.quit_requested.store(true); }
void NoteLaunchNewImage(bool to_dashboard) { g_state.to_dashboard.store(to_dashboard); }

}  // namespace corvale::quit
