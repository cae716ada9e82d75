#pragma once

// The title's main settings, section "corvale": the switches of the PC
// features, the frame-statistics log and the autoplay script.

#include <string>

#include "runtime/base/settings.h"
#include "runtime/base/setting.h"

namespace corvale {

class CorvaleSettings : public qel::SettingOwner {
 public:
  CorvaleSettings();
  ~CorvaleSettings() override;

  qel::Setting<int> fps;
  qel::Setting<bool> log_frame_stats;
  qel::Setting<bool> skip_intro;
  qel::Setting<bool> always_skippable_cutscenes;
  qel::Setting<bool> no_min_load_time;
  qel::Setting<bool> no_save_message_hold;
  qel::Setting<bool> pause_on_focus_loss;
  qel::Setting<bool> resume_on_launch;
  qel::Setting<std::string> autoplay;
  qel::Setting<int> fov;
};

// The program's one instance, built before the entry runs.
CorvaleSettings& GetSettings();

}  // namespace corvale
