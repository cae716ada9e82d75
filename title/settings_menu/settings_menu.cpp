/*
 * Keeps the menu's one shared state and ties it to the game's pad input, dialog ops and map loads.
 * Opening, whether from the dialog listener or the debug timer, resets the model under the menu
 * lock and then has the panel posted to the UI thread. While the menu is open, the pad filter
 * turns player 0's pad into commands for the model, hands what they ask for to CarryOut, and gives
 * the game a blank pad. InitSettingsMenu has to store the UI system before an opening can show a
 * panel. The flags are atomics, so they can be read without the lock; the model and the pad
 * translator are used under it.
 */
#include "title/settings_menu/settings_menu.h"

#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "runtime/app/input_driver.h"
#include "runtime/base/log.h"
#include "os/files.h"
#include "title/hooks/game_state.h"
#include "title/hooks/monotonic_clock.h"
#include "title/hooks/quit.h"
#include "title/hooks/ui_text_lookup.h"
#include "title/kbm/element_update.h"
#include "title/kbm/kbm_state.h"
#include "title/settings_menu/panel.h"
#include "title/settings_menu/saving.h"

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
                        "Debug: 'row:command,command,...'. When the cursor reaches the row (its label key, such as "
                        "row.vibration), run the commands together on the UI thread, as one frame of keyboard input "
                        "does (up, down, left, right, accept, back, default, alt, prev_page, next_page). Once per "
                        "open. Empty = off") {
  // The delay goes up to an hour and the stall up to ten seconds; 0 lies inside both ranges
  // because it is the off value.
  debug_open_after_s.EditConstraints().SetRange(0.0, 3600.0);
  debug_ui_stall_ms.EditConstraints().SetRange(0.0, 10000.0);
  debug_open_after_s.EditConstraints().debug = true;
  debug_ui_stall_ms.EditConstraints().debug = true;
  debug_ui_commands.EditConstraints().debug = true;
}

SettingsMenuSettings::~SettingsMenuSettings() = default;

namespace {

SettingsMenuSettings g_settings;
// Set once the pad filter and the map listener are added. It is a plain bool, so StartSettingsMenu
// must not run on two threads at once.
bool g_joined = false;
// MenuClock's origin in MonotonicNs; kNoOrigin until its first call.
constexpr int64_t kNoOrigin = std::numeric_limits<int64_t>::min();
std::atomic<int64_t> g_clock_origin{kNoOrigin};

// The label keys of the six pages.
constexpr std::string_view kPageKeys[] = {"page.display",  "page.graphics", "page.controls",
                                          "page.keys",     "page.gameplay", "page.updates"};

// The front end's right-stick nudge: pushed for this long once every period.
constexpr double kNudgePeriod = 20.0;
constexpr double kNudgeLength = 0.3;
constexpr int16_t kNudgeStick = 23000;
// Triggers at most this far in count as let go.
constexpr uint8_t kTriggerReleased = 29;

// A value outside the table falls back to the first page's key, so the log line never reads past
// the array.
std::string_view PageKey(MenuPage page) {
  const auto index = static_cast<size_t>(page);
  return index < std::size(kPageKeys) ? kPageKeys[index] : kPageKeys[0];
}

std::string_view LanguageName(UiLanguage language) { return ui_text::LanguageCodeName(language); }

// The debug commands, when the cursor has reached their row. Menu lock held.
std::optional<std::vector<MenuCommand>> DueDebugCommands(MenuState& state, std::string_view text) {
  // The text must hold a colon, which the caller checks. With "row.vibration:down,accept" and the
  // cursor on row.vibration the result is those two commands. Null means "not at that row yet" and
  // the next poll asks again; an empty list still counts as reached.
  const size_t colon = text.find(':');
  const MenuRow* row = state.model.CurrentRow();
  if (!row || text.substr(0, colon) != row->label) return std::nullopt;
  std::vector<MenuCommand> commands;
  for (const std::string& item : SplitList(text.substr(colon + 1))) {
    // Walks the values from 0 to kNextPage, so a command numbered after kNextPage would not be
    // found by name. A name that matches no command is skipped.
    for (uint8_t c = 0; c <= static_cast<uint8_t>(MenuCommand::kNextPage); ++c) {
      if (CommandName(static_cast<MenuCommand>(c)) == item) commands.push_back(static_cast<MenuCommand>(c));
    }
  }
  return commands;
}

}  // namespace

MenuState::MenuState() : model(GetRegistryBackend(), MenuRows()) {}
MenuState::~MenuState() = default;

// A function-local static: the first caller builds it, even from another file's static
// initialisation, and the language makes that construction thread-safe.
MenuState& GetMenuState() {
  static MenuState state;
  return state;
}

namespace {
// Built before the title starts, as the menu's back end is.
[[maybe_unused]] const MenuState& g_state_at_start = GetMenuState();
}  // namespace

SettingsMenuSettings& GetSettingsMenuSettings() { return g_settings; }

// The first candidate that is a regular file wins, so the order of the lists is the order of
// preference. Without WINDIR only the fixed paths are tried.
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
    // Not through a link: on Windows std::filesystem would follow one.
    if (std::filesystem::is_regular_file(os::LinkStatus(candidate, ec))) return candidate;
  }
  return std::nullopt;
}

void InitSettingsMenu(qel::ui::IUISystem& ui, qel::hid::IInputSystem& input) {
  MenuState& state = GetMenuState();
  state.ui.store(&ui);
  state.input.store(&input);
  kbm::SetPanelOpenQuery(&IsSettingsPanelOpen);
  // With no font found, or one the UI system refuses, the stored font is left as it was and
  // start-up goes on.
  if (const auto font = ChooseMenuFont()) {
    qel::Expected<qel::ui::FontId> added = ui.AddFont(*font, 26.0f);
    if (added) state.font.store(*added);
  }
}

qel::Expected<void> StartSettingsMenu(qel::kernel::TitleRuntime& runtime) {
  MenuState& state = GetMenuState();
  state.language.store(ui_text::UiLanguageFromXbox(runtime.GetUserLanguage()));
  if (!g_joined) {
    AddPadFilter(&SettingsMenuPadFilter, false);
    game_state::AddMapListener(&OnMapLoaded);
    g_joined = true;
  }
  dialog_ops::AddListener(&SettingsMenuDialogListener);
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "settings_menu: ready, language {}", LanguageName(state.language.load()));
  return {};
}

// The acquire pairs with the release store in OpenMenu: a thread that sees true also sees the
// model as OnOpen left it.
bool IsMenuOpen() { return GetMenuState().open.load(std::memory_order_acquire); }

UiLanguage MenuLanguage() { return GetMenuState().language.load(std::memory_order_relaxed); }

qel::ui::IUISystem* GetMenuUiSystem() { return GetMenuState().ui.load(std::memory_order_acquire); }

double MenuClock() {
  const int64_t now = MonotonicNs();
  int64_t origin = g_clock_origin.load(std::memory_order_acquire);
  // Only one thread can set the origin. If the exchange fails, it writes the winner's origin into
  // `origin`, so both callers measure from the same instant.
  if (origin == kNoOrigin && g_clock_origin.compare_exchange_strong(origin, now, std::memory_order_acq_rel)) {
    origin = now;
  }
  return static_cast<double>(now - origin) / 1e9;
}

// With keyboard-and-mouse play on, this is the first key bound to the action: for "f,enter" the
// translation of "key.f", or plain "f" if the text table lacks it. An action without keys may
// still sit on a modifier; failing that, the pad's label is shown.
std::string ButtonLabel(std::string_view action, std::string_view pad_label) {
  if (!kbm::IsKbmActive()) return std::string(pad_label);
  RegistryBackend& backend = GetRegistryBackend();
  const std::vector<std::string> keys = SplitList(backend.GetText(fmt::format("corvale_keys.{}", action)));
  if (keys.empty()) {
    if (backend.GetText("corvale_kbm.shift") == action) return "Shift";
    if (backend.GetText("corvale_kbm.ctrl") == action) return "Ctrl";
    if (backend.GetText("corvale_kbm.alt") == action) return "Alt";
    return std::string(pad_label);
  }
  const std::string text_key = "key." + keys.front();
  if (ui_text::HasText(text_key)) return std::string(ui_text::Translate(MenuLanguage(), text_key));
  return keys.front();
}

void OpenMenu(bool from_options_row) {
  MenuState& state = GetMenuState();
  {
    // The open check is made under the lock, so of two callers only one resets the model.
    std::lock_guard lock(state.lock);
    if (state.open.load()) return;
    state.model.OnOpen();
    // Rearm gets the buttons held right now, since the press that chose the Options row may still
    // be down.
    state.pad.Rearm(state.held_buttons.load());
    state.open.store(true, std::memory_order_release);
    state.swallow.store(false);
    state.debug_commands_run.store(false);
    QEL_LOG(qel::log::Core(), qel::log::kInfo, "settings_menu: opened ({}), page {}, language {}",
            from_options_row ? "Options row" : "debug", PageKey(state.model.GetPage()),
            LanguageName(state.language.load()));
  }
  qel::ui::IUISystem* ui = state.ui.load();
  if (!ui) return;
  // The flag stays set until the panel is removed, so reopening before then keeps the panel
  // already there instead of adding a second. It is tested after the null check, so an opening
  // without a UI system does not leave it set.
  if (state.panel_added.exchange(true)) return;
  ui->PostToUIThread(&ShowPanel);
}

// The menu lock must be held. Pad commands are dropped while a key is being captured; keyboard
// commands still reach the model.
void HandleCommand(MenuCommand command, CommandSource source) {
  MenuState& state = GetMenuState();
  state.model.SetInLevel(game_state::InLevel());
  if (state.model.GetMode() == MenuMode::kCapturing && source == CommandSource::kPad) return;
  ActionResult result = state.model.HandleCommand(command);
  if (result.outcome != ActionOutcome::kNone || !result.message.empty()) CarryOut(result, CommandName(command));
  state.scroll_target.store(static_cast<int64_t>(state.model.GetCursor()));
}

void RunDebugCommands(const std::vector<MenuCommand>& commands) {
  MenuState& state = GetMenuState();
  // One lock spans the whole list, so no pad command can slip in between. The loop ends early if a
  // command closes the menu.
  std::lock_guard lock(state.lock);
  for (MenuCommand command : commands) {
    if (!state.open.load()) break;
    HandleCommand(command, CommandSource::kKeyboard);
  }
}

void DebugStall(int milliseconds) {
  MenuState& state = GetMenuState();
  std::lock_guard lock(state.lock);
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Takes no menu lock, so the motors stop even while the UI thread is holding it. Taking the
// request clears it, so one request gives one stop.
void StopMotorsIfRequested() {
  MenuState& state = GetMenuState();
  if (!GetRegistryBackend().TakeMotorsOffRequest()) return;
  qel::hid::IInputSystem* input = state.input.load();
  if (!input) return;
  for (uint32_t user = 0; user < 4; ++user) (void)input->SetVibration(user, qel::hid::PadVibration{});
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "settings_menu: vibration off, motors stopped");
}

void SettingsMenuPadFilter(uint32_t user_index, PadState& pad, bool& connected) {
  (void)connected;
  if (user_index != 0) return;
  MenuState& state = GetMenuState();
  // Stored before the pad is blanked below, so OpenMenu sees the buttons really held.
  state.held_buttons.store(pad.buttons);

  const int open_after_s = g_settings.debug_open_after_s.Get();
  const int64_t loaded_ms = state.front_end_load_ms.load();
  // A negative load time means the front end has not loaded. With a load at 12000 ms and a delay
  // of 5, the menu opens at the first poll from 17000 ms on. OpenMenu does not clear auto_opened,
  // so closing the menu does not bring it back.
  if (open_after_s > 0 && loaded_ms >= 0 && !state.auto_opened.load() &&
      static_cast<int64_t>(MenuClock() * 1000.0) - loaded_ms >= int64_t{open_after_s} * 1000) {
    state.auto_opened.store(true);
    OpenMenu(false);
  }

  if (state.open.load() && !state.debug_commands_run.load() && state.ui.load()) {
    const std::string text = g_settings.debug_ui_commands.Get();
    if (text.find(':') != std::string::npos) {
      std::lock_guard lock(state.lock);
      if (std::optional<std::vector<MenuCommand>> commands = DueDebugCommands(state, text)) {
        state.debug_commands_run.store(true);
        QEL_LOG(qel::log::Core(), qel::log::kInfo, "settings_menu: debug: {} command(s) on the UI thread",
                commands->size());
        // Posted rather than run here, because RunDebugCommands takes the lock this block is
        // holding. The lambda owns the list, which outlives this call.
        state.ui.load()->PostToUIThread([list = std::move(*commands)] { RunDebugCommands(list); });
      }
    }
  }

  // Comes before the wait for the lock below, so a request raised by the UI thread is met without
  // waiting for that thread to let go.
  StopMotorsIfRequested();

  // Read once: in the poll whose command closes the menu this stays true and the pad is still
  // blanked. Later polls go on blanking through `swallow`, so the closing press does not reach the
  // game.
  const bool open = state.open.load();
  if (!open && !state.swallow.load()) return;
  if (open) {
    {
      std::lock_guard lock(state.lock);
      for (MenuCommand command : state.pad.Translate(pad.buttons, pad.left_x, pad.left_y, MenuClock())) {
        HandleCommand(command, CommandSource::kPad);
      }
    }
    // Again, now outside the lock, for a request raised by the commands just handled.
    StopMotorsIfRequested();
  } else if (pad.buttons == 0 && pad.left_trigger <= kTriggerReleased && pad.right_trigger <= kTriggerReleased) {
    // The poll that finds everything released is itself still blanked; the game gets the pad back
    // from the next one.
    state.swallow.store(false);
  }
  pad = PadState{};
  // `open` is read afresh, since a command above may have closed the menu. A poll at t = 100 past
  // the deadline moves it to 120 without a push; polls before 100.3 then push the stick, and it
  // rests until 120.
  if (state.open.load() && !game_state::InLevel()) {
    const double t = MenuClock();
    const double deadline = state.nudge_deadline.load();
    if (t >= deadline) {
      state.nudge_deadline.store(t + kNudgePeriod);
    } else if (t < deadline - kNudgePeriod + kNudgeLength) {
      pad.right_x = kNudgeStick;
    }
  }
}

void OnMapLoaded(const std::string& map) {
  if (map != game_state::kFrontEndMap) return;
  GetMenuState().front_end_load_ms.store(static_cast<int64_t>(MenuClock() * 1000.0));
}

// An op word of 0 never matches, even if GetPcSettingsOp() returns 0. The result is true for the
// menu's own op even when the menu was open already.
bool OnDialogOp(dialog_ops::DialogOp kind, uint32_t op_word) {
  if (kind != dialog_ops::DialogOp::kShow || op_word == 0 || op_word != quit::GetPcSettingsOp()) return false;
  OpenMenu(true);
  return true;
}

bool SettingsMenuDialogListener(dialog_ops::DialogOp kind, uint32_t object, qel::ppc::PPCContext&, uint8_t* base) {
  if (!base || object == 0) return false;
  uint32_t word = 0;
  // `object` is an offset into guest memory, whose words are big-endian: the bytes 12 34 56 78
  // load as 0x78563412 on a little-endian host and are swapped back to 0x12345678. memcpy avoids
  // any need for alignment.
  std::memcpy(&word, base + object, sizeof(word));
  return OnDialogOp(kind, std::byteswap(word));
}

// The detail is added only when it is not zero: "Access denied" with detail 5 gives "Access denied
// (code 5)".
std::string ErrorText(const qel::Error& error) {
  if (error.code == 0) return "Success";
  if (error.detail == 0) return error.message;
  return fmt::format("{} (code {})", error.message, error.detail);
}

// g_joined is left alone, so a later StartSettingsMenu does not add the pad filter and map
// listener twice.
void ResetMenuStateForTesting() {
  MenuState& state = GetMenuState();
  {
    std::lock_guard lock(state.lock);
    state.model = MenuModel(GetRegistryBackend(), MenuRows());
    state.pad = PadTranslator();
    state.capture.reset();
  }
  state.open.store(false);
  state.swallow.store(false);
  state.debug_commands_run.store(false);
  state.panel_added.store(false);
  state.auto_opened.store(false);
  state.capture_thread_running.store(false);
  state.front_end_load_ms.store(-1);
  state.held_buttons.store(0);
  state.scroll_target.store(-1);
  state.nudge_deadline.store(0.0);
  state.language.store(UiLanguage::kEnglish);
  state.ui.store(nullptr);
  state.input.store(nullptr);
  state.font.store(nullptr);
  (void)GetRegistryBackend().TakeMotorsOffRequest();
  GetRegistryBackend().ClearPendingForTesting();
  // The load time and the nudge deadline are readings of this clock, so they have to be reset
  // along with its origin.
  g_clock_origin.store(kNoOrigin);
}

}  // namespace corvale::settings_menu
