#pragma once

// Scripted pad presses for tests: the settings owner. The presses themselves
// are not built yet.

#include <string>

#include "runtime/base/setting.h"

namespace corvale::pad_inject {

class PadInjectSettings : public qel::SettingOwner {
 public:
  PadInjectSettings();
  ~PadInjectSettings() override;

  qel::Setting<std::string> pad_script;
};

PadInjectSettings& GetPadInjectSettings();

}  // namespace corvale::pad_inject
