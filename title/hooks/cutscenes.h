#pragma once

// Skippable cutscenes. A least form: the skip prompt joins the UI system's
// dialogs; the cutscene hooks are not built yet.

#include "runtime/app/ui_system.h"
#include "runtime/base/setting.h"

namespace corvale::cutscenes {

class CutsceneSettings : public qel::SettingOwner {
 public:
  CutsceneSettings();
  ~CutsceneSettings() override;

  qel::Setting<int> debug_log_hooks_s;
};

CutsceneSettings& GetCutsceneSettings();

// The dialog that tells the player how to skip a cutscene.
class SkipPrompt final : public qel::ui::DialogBase {
 public:
  bool Draw(ImGuiIO&) override { return true; }
  std::string_view GetName() const override { return "corvale_skip_prompt"; }
};

// Hands a new skip prompt to the UI system, which keeps it.
void Init(qel::ui::IUISystem& ui);

}  // namespace corvale::cutscenes
