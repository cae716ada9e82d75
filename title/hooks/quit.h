#pragma once

// Quit items: the patched front-end menus that add Quit Game, Quit to Desktop
// and PC Settings, the recognition of those items as the title loads them,
// the player's quit to the desktop and what the title's exit makes of it.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "runtime/base/error.h"
#include "runtime/kernel/title_runtime.h"
#include "runtime/base/setting.h"
#include "title/hooks/dialog_ops.h"
#include "title/hooks/pad_filters.h"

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
// pad filter (at the first launch of the process only), a fresh quit state,
// then the patched menu data built (or found up to date) under the storage
// folder and served under "patch:". Succeeds on every path: a failure is
// logged and leaves the title on its retail files.
qel::Expected<void> MountPatchDevice(qel::kernel::TitleRuntime& runtime);
inline qel::Expected<void> OnTitleLaunch(qel::kernel::TitleRuntime& runtime) { return MountPatchDevice(runtime); }
// The same with the base folder of the patch folders given.
qel::Expected<void> MountPatchDevice(qel::kernel::TitleRuntime& runtime, const std::filesystem::path& base);

// Whether the title's exit closes the program: the title ended by itself
// (reason 0) after the player confirmed the quit to the desktop during this
// run and the title last asked to launch the dashboard.
bool ShouldCloseOnTitleExit(qel::kernel::TitleExitReason reason);

inline constexpr char kDashboardKeyword[] = "XLNI_DASH_ARCADE";

// Runs a title routine from host code on the calling thread's context: the
// context is saved, r3 set when given, the routine run, and the saved
// context copied back over all but its last 16 bytes.
void CallTitle(qel::ppc::PPCContext& ctx, uint8_t* base, uint32_t routine, std::optional<uint32_t> r3);
// Writes the dashboard launch data and asks the title to exit.
void RequestQuitToDashboard(qel::ppc::PPCContext& ctx, uint8_t* base);

// The dialog-op listener: opens and follows the quit confirmations and acts
// on their YES answer. True when it showed the dialog itself.
bool OnQuitDialogOp(dialog_ops::DialogOp kind, uint32_t op, qel::ppc::PPCContext& ctx, uint8_t* base);
// The pad filter: B on a quit or pause confirmation answers NO (right then A
// while the focus is on YES, A alone once it is on NO).
void AnswerNoOnBack(uint32_t user, PadState& state, bool& connected);

// What the title's overrides report.
// FileOpen returned a stream for a normalised path.
void NoteTitleFileOpened(std::string_view normalized_path, uint32_t stream);
// A menu item record that started at position of stream loaded with id.
void NoteMenuItemLoaded(uint32_t stream, uint32_t position, uint32_t id);
// The DG_YesNo focus switch ran with op.
void NoteYesNoFocusSwitch(uint32_t op);
// The title asked to launch a new image with this launch data (none: r3 was 0).
void NoteLaunchData(std::optional<std::string_view> launch_data);
// The per-frame debug timers: each runs its exit once, the set number of
// seconds after the front-end map was first opened.
void RunDebugTimers(qel::ppc::PPCContext& ctx, uint8_t* base);

// Plain notes of the same marks, for callers without a guest context.
void NoteQuitRequested();
void NoteLaunchNewImage(bool to_dashboard);

}  // namespace corvale::quit
