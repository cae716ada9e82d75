#include "title/hooks/focus.h"

#include "runtime/base/log.h"
#include "title/hooks/game_state.h"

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
FocusDebugSettings g_settings;
qel::ui::IUISystem* g_ui = nullptr;

void OnPauseChanged() {}
}  // namespace

FocusDebugSettings& GetFocusDebugSettings() { return g_settings; }

void DefaultMuteUnfocused(qel::apu::IAudioSystem& audio) {
  if (qel::Expected<void> set = audio.GetSettings().mute_unfocused.SetFromCode("true"); !set) {
    QEL_LOG(qel::log::Core(), qel::log::kWarning, "corvale: focus: cannot default apu.mute_unfocused, {}",
            set.error().message);
  }
}

void Init(qel::ui::IUISystem& ui) {
  g_ui = &ui;
  game_state::AddTickListener(&OnPauseChanged);
}

}  // namespace corvale::focus
