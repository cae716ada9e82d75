#pragma once

// Pause on focus loss. A least form: the module keeps the UI system and joins
// the game-state tracker's pause listeners; the pause itself is not built
// yet. DefaultMuteUnfocused is complete.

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

void Init(qel::ui::IUISystem& ui);

}  // namespace corvale::focus
