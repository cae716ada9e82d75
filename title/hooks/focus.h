#pragma once

// Pause on focus loss. With corvale.pause_on_focus_loss on, losing the
// window's focus arms one START press, made at the first world tick at which
// the title would take it as a pause request (in a level, in plain play, not
// in a cutscene that START would skip). The module also makes the runtime's
// audio mute while unfocused by default.

#include "runtime/app/systems.h"
#include "runtime/app/ui_system.h"
#include "runtime/base/setting.h"

namespace corvale::focus {

class FocusDebugSettings : public qel::SettingOwner {
 public:
  FocusDebugSettings();
  ~FocusDebugSettings() override;

  qel::Setting<int> debug_fake_focus_loss_s;
};

FocusDebugSettings& GetFocusDebugSettings();

// Makes "true" the program's own value of apu.mute_unfocused; a failure is
// logged and nothing else happens.
void DefaultMuteUnfocused(qel::apu::IAudioSystem& audio);

// Keeps the UI system (its focus query) and joins the game-state tracker's
// tick listeners (once per process).
void StartFocusWatch(qel::ui::IUISystem& ui);
// Run after every world tick.
void FocusTick();

// Whether a pause press is waiting for plain play.
bool IsPausePending();
// Focus back to "focused", nothing pending, no UI system.
void ResetForTesting();

}  // namespace corvale::focus
