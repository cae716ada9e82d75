/*
 * Turns a loss of window focus into one injected START press at a moment when it pauses the game.
 * A world tick runs FocusTick, which compares the focus with the last known value, arms or cancels
 * the press on a change, and makes an armed press once the game state allows it. StartFocusWatch
 * must have run for the ticks to arrive and for the real focus to be known.
 */
#include "title/hooks/focus.h"

#include <atomic>

#include "runtime/base/log.h"
#include "title/corvale_settings.h"
#include "title/hooks/game_state.h"
#include "title/hooks/pad_filters.h"

namespace corvale::focus {

FocusDebugSettings::FocusDebugSettings()
    : qel::SettingOwner("corvale_focus"),
      debug_fake_focus_loss_s(*this, "debug_fake_focus_loss_s", 0,
                              "Debug: act as if the window lost focus this many seconds after the first frame. 0 = off") {
  debug_fake_focus_loss_s.EditConstraints().SetRange(0.0, 3600.0);
  debug_fake_focus_loss_s.EditConstraints().debug = true;
}

FocusDebugSettings::~FocusDebugSettings() = default;

namespace {

constexpr int32_t kPressPolls = 2;

FocusDebugSettings g_settings;
qel::log::LogCategory g_log("title.focus", "Pause on focus loss");
std::atomic<qel::ui::IUISystem*> g_ui{nullptr};
std::atomic<bool> g_focused{true};
std::atomic<bool> g_pause_pending{false};
bool g_joined = false;

bool Focused() {
  const int fake_after_s = g_settings.debug_fake_focus_loss_s.Get();
  // With a setting of 5, focus counts as lost from 5 seconds after the first tick; before that
  // tick the elapsed time is 0, so the fake loss cannot begin.
  if (fake_after_s > 0 && game_state::SecondsSinceFirstTick() >= fake_after_s) return false;
  qel::ui::IUISystem* ui = g_ui.load();
  return ui == nullptr || ui->HasFocus();
}

}  // namespace

FocusDebugSettings& GetFocusDebugSettings() { return g_settings; }

void DefaultMuteUnfocused(qel::apu::IAudioSystem& audio) {
  if (qel::Expected<void> set = audio.GetSettings().mute_unfocused.SetFromCode("true"); !set) {
    QEL_LOG(qel::log::Core(), qel::log::kWarning, "corvale: focus: cannot default apu.mute_unfocused, {}",
            set.error().message);
  }
}

void StartFocusWatch(qel::ui::IUISystem& ui) {
  g_ui.store(&ui);
  // g_joined survives ResetForTesting, so a later start swaps the UI system without adding a
  // second tick listener.
  if (!g_joined) {
    game_state::AddTickListener(&FocusTick);
    g_joined = true;
  }
}

void FocusTick() {
  const bool in_level = game_state::InLevel();
  const bool ticked = game_state::WorldTickedRecently();
  const bool paused = game_state::IsPaused();
  const bool movie = game_state::MovieFrameRecently();
  const bool camera = game_state::CameraWrittenRecently();
  bool skippable = false;
  const bool cine = game_state::QueryCineManager(&skippable);

  const bool focused = Focused();
  // The exchange makes this a test for a change, so a lasting loss arms one press. Regaining focus
  // clears a press not yet made, and the setting is read at the moment of the change.
  if (g_focused.exchange(focused) != focused) {
    const bool setting_on = GetSettings().pause_on_focus_loss.Get();
    g_pause_pending.store(setting_on && !focused);
    QEL_LOG(g_log, qel::log::kInfo, "corvale: focus: {}",
            focused ? "gained" : (setting_on ? "lost, pause pending" : "lost"));
  }
  if (!g_pause_pending.load()) return;
  // START pauses only in plain play; in a cutscene that lets itself be
  // skipped it would skip instead.
  const bool plain_play = cine ? !skippable : camera;
  // Returning here leaves the press armed, so it waits through loads, movies and skippable
  // cutscenes.
  if (!in_level || !ticked || paused || movie || !plain_play) return;
  if (!g_pause_pending.exchange(false)) return;
  game_state::InjectButtons(kPadStart, kPressPolls);
  QEL_LOG(g_log, qel::log::kInfo, "corvale: focus: pressed START to pause ({})", game_state::CurrentMap());
}

bool IsPausePending() { return g_pause_pending.load(); }

void ResetForTesting() {
  g_ui.store(nullptr);
  g_focused.store(true);
  g_pause_pending.store(false);
}

}  // namespace corvale::focus
