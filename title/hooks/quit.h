#pragma once

// Quit items: the player's quit to the desktop and what the title's exit
// makes of it. A least form: the patched front-end menus and the hooks that
// note the quit request and the dashboard launch are not built yet; Note*
// stand in for those hooks.

#include "runtime/base/error.h"
#include "runtime/kernel/title_runtime.h"
#include "runtime/base/setting.h"

namespace corvale::quit {

class QuitSettings : public qel::SettingOwner {
 public:
  QuitSettings();
  ~QuitSettings() override;

  qel::Setting<bool> menu_items;
  qel::Setting<int> debug_quit_after_s;
  qel::Setting<int> debug_relaunch_after_s;
};

QuitSettings& GetQuitSettings();

// Starts the quit feature for a launched title: its dialog-op listener, its
// pad filter (at the first launch of the process only) and a fresh quit state
// for this run. Succeeds on every path.
qel::Expected<void> OnTitleLaunch(qel::kernel::TitleRuntime& runtime);

// Whether the title's exit closes the program: the title ended by itself
// (reason 0) after the player confirmed the quit to the desktop during this
// run and the title last asked to launch the dashboard.
bool ShouldCloseApp(qel::kernel::TitleExitReason reason);

// What the hooks note during a run.
void NoteQuitRequested();
void NoteLaunchNewImage(bool to_dashboard);

}  // namespace corvale::quit
