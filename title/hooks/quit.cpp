/*
 * Follows the player's way out of the game: patched menu data is built and served at launch, the
 * quit items' op ids are learned as the title loads them, and the title's dialogs are watched for
 * the YES that ends the game. MountPatchDevice stores the items' file positions, and
 * NoteTitleFileOpened and NoteMenuItemLoaded turn them into op ids. OnQuitDialogOp compares
 * dialogs with those ids and requests the exit, and ShouldCloseOnTitleExit decides whether the
 * program closes too. They meet in g_state, where an op id of 0 means not loaded yet.
 */
#include "title/hooks/quit.h"

#include <atomic>
#include <cstring>

#include <fmt/format.h>

#include "title/hooks/monotonic_clock.h"
#include "runtime/base/log.h"
#include "title/hooks/dialog_ops.h"
#include "title/hooks/pad_filters.h"
#include "title/hooks/path_helpers.h"
#include "runtime/base/paths.h"
#include "guest/kit/kit.h"
#include "title/quit/builder.h"
#include "title/quit/redirect.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"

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
// Outlives ResetQuitState on purpose: the pad filter stays registered across launches, so a later
// launch must not add it again.
bool g_pad_filter_added = false;

constexpr uint16_t kButtonA = 0x1000;
constexpr uint16_t kButtonB = 0x2000;
constexpr uint16_t kDpadRight = 0x0008;
// Counted in polls of the answering user's pad, not in time.
constexpr int32_t kFocusGiveUpReads = 120;

// The steps of answering NO for a B press: kPressRight and kWaitForNo are passed through when the
// focus starts on YES, kPressA confirms NO, and kWaitForRelease lasts until B is let go. The
// values are stored in QuitState::answer_state.
enum AnswerState : uint8_t { kIdle = 0, kPressRight = 1, kWaitForNo = 2, kPressA = 3, kWaitForRelease = 4 };

// The module shows its confirmations through the title's show routine, whose
// override offers the op to the listeners again: that nested offer is left to
// the routine itself.
thread_local bool t_showing = false;

void LogInfo(std::string_view text) { QEL_LOG(qel::log::Core(), qel::log::kInfo, "{}", text); }
void LogWarning(std::string_view text) { QEL_LOG(qel::log::Core(), qel::log::kWarning, "{}", text); }

// Runs the title's show routine for op, then marks a confirmation as open with the focus on NO.
// The focus is stored before confirm_open because AnswerNoOnBack reads them in the opposite order:
// once it sees the dialog open, the focus value belongs to this dialog.
void ShowConfirmation(qel::ppc::PPCContext& ctx, uint8_t* base, uint32_t op) {
  t_showing = true;
  CallTitle(ctx, base, AddressOf(::corvale::guest::script::routine::DialogShowRoutine), op);
  t_showing = false;
  g_state.focus_on_no.store(true);
  g_state.confirm_open.store(true);
}

// The exchange makes the first request after a reset the one that is logged; later sources leave
// the mark as it is.
void NoteQuitRequestedBy(std::string_view source) {
  if (!g_state.quit_requested.exchange(true)) {
    QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_quit: quit to desktop requested ({})", source);
  }
}

// Maps the start position of a menu item record to the g_state field that receives its op id. On a
// match, line is the log format, or null for an id that is recorded silently; without a match both
// outputs are left untouched.
bool KnownPosition(uint8_t file, uint32_t position, const char** line, std::atomic<uint32_t>** field) {
  QuitState& s = g_state;
  struct Known {
    uint8_t file;
    uint32_t position;
    std::atomic<uint32_t>* field;
    const char* line;
  };
  // Read once, so that the three entries built on it agree with each other. The pause menu's own
  // Quit and Restart records lie at fixed distances before the added item: with pause at
  // 11,000,000 they are expected at 10,769,548 and 10,995,720. The test for 0 keeps the
  // subtraction from wrapping around.
  const uint32_t pause = s.pause_item_pos.load();
  const Known known[] = {
      {1, s.main_menu_item_pos.load(), &s.main_menu_confirm_op,
       "corvale_quit: main menu Quit Game item loaded (confirmation {:08X})"},
      {2, pause, &s.pause_confirm_op, "corvale_quit: pause Quit to Desktop item loaded (confirmation {:08X})"},
      {2, s.pc_settings_item_pos.load(), &s.pc_settings_op, "corvale_quit: Options PC Settings item loaded (op {:08X})"},
      {2, 11'084'588, &s.focus_switch_op, nullptr},
      {2, 11'090'728, &s.no_answer_op, nullptr},
      {2, 11'086'244, &s.yes_answer_op, nullptr},
      {2, pause != 0 ? pause - 230'452 : 0, &s.pause_quit_op, nullptr},
      {2, pause != 0 ? pause - 4'280 : 0, &s.pause_restart_op, nullptr},
  };
  for (const Known& k : known) {
    // A position of 0 is an item that is not there (menu items off), never
    // the record at the start of a file.
    if (k.file == file && k.position != 0 && k.position == position) {
      *line = k.line;
      *field = k.field;
      return true;
    }
  }
  return false;
}

}  // namespace

QuitSettings& GetQuitSettings() { return g_settings; }

QuitState& GetQuitState() { return g_state; }

// Op ids go back to 0 so that an id from the previous launch cannot match a dialog of the new one.
// The focus goes to NO, where ShowConfirmation also puts it.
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

// The exchange lets the first open of the front-end map alone set the clock, so reopening it does
// not restart the debug timers. Opening a map also means that a confirmation is no longer on
// screen, whichever map it is.
void NoteTitlePathOpened(std::string_view normalized_path) {
  if (normalized_path == "maps\\ce314ea5f3f1f99e.map" && !g_state.front_end_loaded.exchange(true)) {
    g_state.front_end_load_time.store(MonotonicNs());
  }
  if (normalized_path.size() > 3 && normalized_path.ends_with(".map")) g_state.confirm_open.store(false);
}

qel::Expected<void> MountPatchDevice(qel::kernel::TitleRuntime& runtime) {
  return MountPatchDevice(runtime, JoinWidePath(qel::GetPathSettings().cache_folder.GetResolved(), "corvale_patch"));
}

// The reset and the emptied redirect table come before the first step that can fail, so an early
// return leaves neither positions nor redirects of the previous launch behind. With menu_items off
// the build still runs, because the PC Settings item comes from the same patched data.
qel::Expected<void> MountPatchDevice(qel::kernel::TitleRuntime& runtime, const std::filesystem::path& base) {
  dialog_ops::AddListener(&OnQuitDialogOp);
  if (!g_pad_filter_added) {
    AddPadFilter(&AnswerNoOnBack, false);
    g_pad_filter_added = true;
  }
  ResetQuitState();
  SetRedirectTable({});
  const bool menu_items = g_settings.menu_items.Get();
  if (!menu_items) LogInfo("corvale_quit: quit items off (corvale_quit.menu_items=false), PC Settings only");

  // A run without the title's files (no game folder) has nothing to patch.
  if (!runtime.GetFileSystem().IsMounted("game")) {
    LogWarning("corvale_quit: menu items disabled, the title's game files are not mounted");
    return {};
  }
  const auto built = data::BuildPatchedMenuData(runtime.GetFileSystem(), base, menu_items);
  if (!built) {
    QEL_LOG(qel::log::Core(), qel::log::kWarning, "corvale_quit: menu items disabled, {}", built.error().message);
    return {};
  }
  // The positions are in place before the folder is served, so the first item read from a patched
  // file can already be recognised.
  g_state.main_menu_item_pos.store(built->main_menu_item_pos);
  g_state.pause_item_pos.store(built->pause_item_pos);
  g_state.pc_settings_item_pos.store(built->pc_settings_item_pos);
  if (auto served = ServePatchFolder(runtime.GetKernel(), built->folder, built->menu_items); !served) {
    QEL_LOG(qel::log::Core(), qel::log::kWarning, "corvale_quit: menu items disabled, {}", served.error().message);
    return {};
  }
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_quit: serving patched menu data from {}",
          built->folder.string());
  return {};
}

// All three conditions must hold. A relaunch by the debug timer ends with reason 0 too, but
// without a quit request it gets the stock prompt.
bool ShouldCloseOnTitleExit(qel::kernel::TitleExitReason reason) {
  const bool quit_requested = g_state.quit_requested.load();
  const bool to_dashboard = g_state.to_dashboard.load();
  const bool close = static_cast<uint32_t>(reason) == 0 && quit_requested && to_dashboard;
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_quit: title exit, reason {} quit_requested {} to_dashboard {} -> {}",
          static_cast<uint32_t>(reason), quit_requested, to_dashboard, close ? "close the app" : "stock prompt");
  return close;
}

// Lets host code borrow the guest thread in the middle of a hook. Whatever the routine leaves in
// the restored registers, its result in r3 included, is lost to the caller; what it writes to
// guest memory stays.
void CallTitle(qel::ppc::PPCContext& ctx, uint8_t* base, uint32_t routine, std::optional<uint32_t> r3) {
  // Keeps the 2,672-byte copy inside the context and leaves room for the 16 bytes that must keep
  // the values the routine gave them.
  static_assert(sizeof(qel::ppc::PPCContext) >= 2'672 + 16);
  const qel::ppc::PPCContext saved = ctx;
  if (r3) ctx.r3.u64 = *r3;
  guest::CallAddress(ctx, base, routine);
  std::memcpy(static_cast<void*>(&ctx), &saved, 2'672);
}

// The launch data has to be in guest memory before the exit is requested. The copy is 17 bytes
// long: the 16 characters of the keyword and its terminating zero. The to_dashboard mark is not
// set here but by NoteLaunchData, when the title really asks for the launch.
void RequestQuitToDashboard(qel::ppc::PPCContext& ctx, uint8_t* base) {
  std::memcpy(base + ::corvale::guest::core::title::kLaunchData, kDashboardKeyword, sizeof(kDashboardKeyword));
  CallTitle(ctx, base, AddressOf(::corvale::guest::core::routine::SetShutdownRequestFlag), std::nullopt);
}

bool OnQuitDialogOp(dialog_ops::DialogOp kind, uint32_t op, qel::ppc::PPCContext& ctx, uint8_t* base) {
  QuitState& s = g_state;
  // Ids not loaded yet are 0, so an op of 0 would match them. Returning false leaves the op to the
  // title's own handling.
  if (op == 0 || t_showing) return false;
  if (kind == dialog_ops::DialogOp::kHide) {
    if (op == s.yes_answer_op.load()) {
      s.confirm_open.store(false);
      // Taking the value and clearing it in one step makes one confirmation count for one quit. A
      // YES to the pause menu's own Restart or Quit finds 0 here and passes through without a quit
      // request.
      const uint8_t k = s.open_confirm.exchange(0);
      if (k != 1 && k != 2) return false;
      NoteQuitRequestedBy(k == 2 ? "pause Quit to Desktop" : "main menu Quit Game");
      RequestQuitToDashboard(ctx, base);
      return false;
    }
    if (op == s.no_answer_op.load()) {
      const bool was_open = s.confirm_open.exchange(false);
      if (s.open_confirm.exchange(0) != 0) {
        LogInfo("corvale_quit: confirmation answered NO");
      } else if (was_open) {
        LogInfo("corvale_quit: pause menu's own confirmation answered NO");
      }
    }
    return false;
  }
  const uint32_t main_menu = s.main_menu_confirm_op.load();
  const uint32_t pause = s.pause_confirm_op.load();
  const uint32_t pause_quit = s.pause_quit_op.load();
  const uint32_t pause_restart = s.pause_restart_op.load();
  if (op == main_menu || op == pause) {
    // Both quit items share the pause menu's confirmation dialog: the main menu's op is replaced
    // by the pause op when it is shown, and open_confirm remembers which menu asked. On the early
    // return confirm_open stays false, so the B filter leaves the title's own dialog alone.
    const bool from_main_menu = op == main_menu;
    s.open_confirm.store(from_main_menu ? 1 : 2);
    s.confirm_open.store(false);
    QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_quit: {} confirmation shown",
            from_main_menu ? "main menu" : "pause");
    // Until the pause menu's confirmation has loaded, the main menu shows the
    // title's own dialog.
    if (from_main_menu && op != pause_quit && op != pause_restart && pause == 0) return false;
    ShowConfirmation(ctx, base, from_main_menu ? pause : op);
    return true;
  }
  // These dialogs get B as NO as well, but open_confirm is 0, so their YES keeps the title's own
  // meaning.
  if (op == pause_quit || op == pause_restart) {
    s.open_confirm.store(0);
    s.confirm_open.store(false);
    QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_quit: pause menu's own {} confirmation shown",
            op == pause_restart ? "Restart" : "Quit");
    ShowConfirmation(ctx, base, op);
    return true;
  }
  // Another dialog has been shown, so a confirmation that was being followed no longer counts.
  s.open_confirm.store(0);
  s.confirm_open.store(false);
  return false;
}

// Runs once per pad poll and moves the answer on by at most one step, so the title sees each
// made-up button held for several polls. One user at a time can be answering; pads of the others
// pass through unchanged meanwhile.
void AnswerNoOnBack(uint32_t user, PadState& state, bool& connected) {
  QuitState& s = g_state;
  if (user > 3) return;
  const bool b = (state.buttons & kButtonB) != 0 && connected;
  // The previous value is stored on every poll, also while nothing is open. A B that was already
  // down when the dialog appeared is therefore not taken as an answer.
  const bool p = s.back_held[user].exchange(b);
  uint8_t answer = s.answer_state.load();
  if (answer == kIdle) {
    if (p || !b || !s.confirm_open.load()) return;
    const bool on_no = s.focus_on_no.load();
    QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_quit: back on DG_YesNo, answering NO ({})",
            on_no ? "A" : "Right, then A");
    s.answer_user.store(user);
    s.answer_frames.store(0);
    answer = on_no ? kPressA : kPressRight;
  } else if (user != s.answer_user.load()) {
    return;
  }
  // B is hidden from the title for the whole answer, including the wait for its release, so the
  // title does not act on the same press.
  state.buttons &= static_cast<uint16_t>(~kButtonB);
  switch (answer) {
    // Right is held for three polls: the counter goes 0, 1, 2 and is back at 0 when kWaitForNo
    // starts counting.
    case kPressRight: {
      state.buttons |= kDpadRight;
      const int32_t c = s.answer_frames.load();
      s.answer_frames.store(c < 2 ? c + 1 : 0);
      s.answer_state.store(c < 2 ? kPressRight : kWaitForNo);
      break;
    }
    // Waits for NoteYesNoFocusSwitch to report the focus on NO. A dialog closed in the meantime
    // ends the answer, and the 120th poll without the focus gives up and leaves the choice to the
    // player.
    case kWaitForNo: {
      if (!s.confirm_open.load()) {
        s.answer_state.store(kWaitForRelease);
      } else if (s.focus_on_no.load()) {
        s.answer_frames.store(0);
        s.answer_state.store(kPressA);
      } else if (s.answer_frames.fetch_add(1) + 1 >= kFocusGiveUpReads) {
        QEL_LOG(qel::log::Core(), qel::log::kWarning,
                "corvale_quit: back on DG_YesNo, the focus did not move to NO; left open");
        s.answer_state.store(kWaitForRelease);
      } else {
        s.answer_state.store(kWaitForNo);
      }
      break;
    }
    // Open state and focus are checked again on each poll, because an A pressed while the focus is
    // on YES would confirm the quit. Undisturbed, A is held for three polls, with the counter at
    // 0, 1 and 2.
    case kPressA: {
      if (!s.confirm_open.load() || !s.focus_on_no.load()) {
        s.answer_state.store(kWaitForRelease);
        break;
      }
      state.buttons |= kButtonA;
      const int32_t c = s.answer_frames.load();
      s.answer_frames.store(c + 1);
      s.answer_state.store(c < 2 ? kPressA : kWaitForRelease);
      break;
    }
    // Stays here while B is down and returns to kIdle on the first poll without it.
    default:
      s.answer_state.store(b ? kWaitForRelease : kIdle);
      break;
  }
}

// The latest opened stream replaces the one before, so items are recognised only while their file
// is the last one opened. A file other than the two known ones stores 0, which matches no entry of
// KnownPosition.
void NoteTitleFileOpened(std::string_view normalized_path, uint32_t stream) {
  if (!RedirectActive() || stream == 0) return;
  g_state.last_stream.store(stream);
  uint8_t file = 0;
  if (normalized_path == "games\\0000000100000001.gam") file = 2;
  if (normalized_path == "maps\\ce314ea5f3f1f99e.map") file = 1;
  g_state.last_stream_file.store(file);
}

// Items are told apart by where their record starts, since the id is known only once the record is
// loaded. For example, a record at 11,084,588 of file 2 with id 0x1234 sets focus_switch_op to
// 0x1234.
void NoteMenuItemLoaded(uint32_t stream, uint32_t position, uint32_t id) {
  if (stream == 0 || stream != g_state.last_stream.load()) return;
  const char* line = nullptr;
  std::atomic<uint32_t>* field = nullptr;
  if (!KnownPosition(g_state.last_stream_file.load(), position, &line, &field)) return;
  field->exchange(id);
  if (line != nullptr) QEL_LOG(qel::log::Core(), qel::log::kInfo, "{}", fmt::format(fmt::runtime(line), id));
}

// The title reports that the focus moved, not where to, so the side is tracked by flipping it from
// the NO that ShowConfirmation set. Switches with no followed dialog open are ignored, which keeps
// the count in step.
void NoteYesNoFocusSwitch(uint32_t op) {
  if (op == 0 || op != g_state.focus_switch_op.load() || !g_state.confirm_open.load()) return;
  const bool was_on_no = g_state.focus_on_no.load();
  g_state.focus_on_no.store(!was_on_no);
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_quit: DG_YesNo focus on {}", was_on_no ? "YES" : "NO");
}

// The last request wins: a launch without data, or with other data, takes back an earlier
// dashboard mark. The text must equal the keyword exactly.
void NoteLaunchData(std::optional<std::string_view> launch_data) {
  g_state.to_dashboard.store(launch_data && *launch_data == kDashboardKeyword);
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_quit: game exit, launch data '{}'",
          launch_data.value_or(std::string_view()));
}

// Both timers share debug_exit_fired, so one of them fires per launch, and the quit goes first
// when both are due. A setting of 5 becomes 5,000,000,000 ns; 0 or less turns a timer off.
void RunDebugTimers(qel::ppc::PPCContext& ctx, uint8_t* base) {
  if (g_state.debug_exit_fired.load() || !g_state.front_end_loaded.load()) return;
  const int64_t elapsed = MonotonicNs() - g_state.front_end_load_time.load();
  const int64_t quit_after = g_settings.debug_quit_after_s.Get();
  const int64_t relaunch_after = g_settings.debug_relaunch_after_s.Get();
  if (quit_after > 0 && elapsed >= quit_after * 1'000'000'000) {
    g_state.debug_exit_fired.store(true);
    NoteQuitRequestedBy("debug_quit_after_s");
    RequestQuitToDashboard(ctx, base);
  } else if (relaunch_after > 0 && elapsed >= relaunch_after * 1'000'000'000) {
    g_state.debug_exit_fired.store(true);
    LogInfo("corvale_quit: debug relaunch exit (console op 1)");
    guest::CallAddress(ctx, base, AddressOf(::corvale::guest::core::routine::SetShutdownRequestFlag));
  }
}

void NoteQuitRequested() { g_state.quit_requested.store(true); }
void NoteLaunchNewImage(bool to_dashboard) { g_state.to_dashboard.store(to_dashboard); }

}  // namespace corvale::quit
