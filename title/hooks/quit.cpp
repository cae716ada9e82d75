#include "title/hooks/quit.h"

#include <atomic>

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

std::atomic<bool> g_quit_requested{false};
std::atomic<bool> g_to_dashboard{false};
bool g_pad_filter_added = false;

bool QuitDialogListener(dialog_ops::DialogOp, uint32_t, qel::ppc::PPCContext&, uint8_t*) { return false; }
void QuitPadFilter(uint32_t, PadState&, bool&) {}

}  // namespace

QuitSettings& GetQuitSettings() { return g_settings; }

qel::Expected<void> OnTitleLaunch(qel::kernel::TitleRuntime&) {
  dialog_ops::AddListener(&QuitDialogListener);
  if (!g_pad_filter_added) {
    AddPadFilter(&QuitPadFilter, false);
    g_pad_filter_added = true;
  }
  g_quit_requested.store(false);
  g_to_dashboard.store(false);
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
  const bool quit_requested = g_quit_requested.load();
  const bool to_dashboard = g_to_dashboard.load();
  const bool close = static_cast<uint32_t>(reason) == 0 && quit_requested && to_dashboard;
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_quit: title exit, reason {} quit_requested {} to_dashboard {} -> {}",
          static_cast<uint32_t>(reason), quit_requested, to_dashboard, close ? "close the app" : "stock prompt");
  return close;
}

void NoteQuitRequested() { g_quit_requested.store(true); }
void NoteLaunchNewImage(bool to_dashboard) { g_to_dashboard.store(to_dashboard); }

}  // namespace corvale::quit
