#pragma once

#include "runtime/app/host_interfaces.h"

namespace qel::app {

// The context a driver is initialised with.
class DriverContext final : public IDriverContext {
 public:
  explicit DriverContext(SettingsRegistry* registry) : registry_(registry) {}
  SettingsRegistry* GetSettingsRegistry() override { return registry_; }

 private:
  SettingsRegistry* registry_;
};

}  // namespace qel::app
