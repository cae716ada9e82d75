#include "title/hooks/cutscenes.h"

#include <memory>

namespace corvale::cutscenes {

CutsceneSettings::CutsceneSettings()
    : qel::SettingOwner("corvale_cutscenes"),
      debug_log_hooks_s(*this, "debug_log_hooks_s", 0,
                        "Debug: log how often each cutscene hook ran, every this many seconds. 0 = off") {
  debug_log_hooks_s.EditConstraints().SetRange(0.0, 3600.0);
  debug_log_hooks_s.EditConstraints().debug = true;
}

CutsceneSettings::~CutsceneSettings() = default;

namespace {
CutsceneSettings g_settings;
}  // namespace

CutsceneSettings& GetCutsceneSettings() { return g_settings; }

void Init(qel::ui::IUISystem& ui) { ui.AddDialog(std::make_unique<SkipPrompt>()); }

}  // namespace corvale::cutscenes
