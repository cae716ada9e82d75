#pragma once

// Resume on launch. A least form: it finds out at launch whether the title
// has a save to resume from and joins the pad-filter chain and the listener
// lists; the walk through the title's menus is not built yet.

#include <filesystem>

#include "runtime/app/systems.h"
#include "runtime/base/setting.h"

namespace corvale::resume {

class ResumeSettings : public qel::SettingOwner {
 public:
  ResumeSettings();
  ~ResumeSettings() override;

  qel::Setting<bool> debug_log;
};

ResumeSettings& GetResumeSettings();

// Keeps the input system and the folder below which the title's saves lie,
// replacing any earlier ones.
void Init(qel::hid::IInputSystem& input, std::filesystem::path user_folder);
// With corvale.resume_on_launch on, looks for the title's saves ("Save*.sav"
// below the user folder) and joins the pad-filter chain and the listener
// lists (once per process); logs its verdict either way.
void OnTitleLaunch();

}  // namespace corvale::resume
