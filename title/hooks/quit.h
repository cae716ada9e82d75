#pragma once

// Quit items: the player's quit to the desktop and what the title's exit
// makes of it. A least form: the patched front-end menus and the hooks that
// note the quit request and the dashboard launch are not built yet; Note*
// stand in for those hooks.

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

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

// What the quit hooks, the pad filter, the dialog-op listener and the title's
// exit share; they run on different threads. All zero when the process starts.
struct QuitState {
  std::atomic<bool> quit_requested{false};
  std::atomic<bool> to_dashboard{false};
  std::atomic<bool> front_end_loaded{false};
  std::atomic<int64_t> front_end_load_time{0};  // kept across launches
  std::atomic<bool> debug_exit_fired{false};
  std::atomic<uint32_t> last_stream{0};
  std::atomic<uint8_t> last_stream_file{0};  // 1 front-end map, 2 game data, 0 other
  std::atomic<uint32_t> main_menu_item_pos{0};
  std::atomic<uint32_t> pause_item_pos{0};
  std::atomic<uint32_t> pc_settings_item_pos{0};
  std::atomic<uint32_t> main_menu_confirm_op{0};
  std::atomic<uint32_t> pause_confirm_op{0};
  std::atomic<uint32_t> yes_answer_op{0};
  std::atomic<uint32_t> no_answer_op{0};
  std::atomic<uint32_t> pause_quit_op{0};
  std::atomic<uint32_t> pause_restart_op{0};
  std::atomic<uint32_t> focus_switch_op{0};
  std::atomic<uint32_t> pc_settings_op{0};
  std::atomic<uint8_t> open_confirm{0};  // 0 none, 1 main menu, 2 pause menu
  std::atomic<bool> confirm_open{false};
  std::atomic<bool> focus_on_no{false};
  std::array<std::atomic<bool>, 4> back_held{};  // kept
  std::atomic<uint8_t> answer_state{0};          // kept
  std::atomic<int32_t> answer_frames{0};         // kept
  std::atomic<uint32_t> answer_user{0};          // kept
};

QuitState& GetQuitState();
// The reset of a title launch: every field but the kept ones; the item
// positions are zero until the builder gives them.
void ResetQuitState();

// The show-op id of the Options menu's PC Settings item (0 until it loaded).
uint32_t GetPcSettingsOp();

// The open-by-path hook's note of a title-relative path it opens: the first
// open of the front-end map starts the front end's clock.
void NoteTitlePathOpened(std::string_view normalized_path);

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
