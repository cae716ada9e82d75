#pragma once

// Settings owners made at run time, one per section, for tests that register
// the keys the menu's rows name in a registry of their own.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/base/setting.h"
#include "runtime/base/settings.h"

namespace corvale::settings_menu::testing {

class TestOwner : public qel::SettingOwner {
 public:
  using qel::SettingOwner::SettingOwner;

  template <class T>
  qel::Setting<T>& Add(std::string_view name, T value, uint8_t timing = qel::kApplyAtOnce) {
    auto setting = std::make_unique<qel::Setting<T>>(*this, name, std::move(value), "a test setting");
    setting->EditConstraints().apply_timing = timing;
    qel::Setting<T>& added = *setting;
    settings_.push_back(std::move(setting));
    return added;
  }

 private:
  std::vector<std::unique_ptr<qel::SettingBase>> settings_;
};

// Owners by section; keys are split at their last dot.
class TestOwners {
 public:
  template <class T>
  qel::Setting<T>& Add(std::string_view key, T value, uint8_t timing = qel::kApplyAtOnce) {
    const size_t dot = key.rfind('.');
    auto& owner = owners_[std::string(key.substr(0, dot))];
    if (!owner) owner = std::make_unique<TestOwner>(key.substr(0, dot));
    return owner->Add<T>(key.substr(dot + 1), std::move(value), timing);
  }

  // Registers every owner; false at the first refusal.
  bool Register(qel::SettingsRegistry& registry) {
    for (auto& [section, owner] : owners_) {
      if (!registry.Register(*owner)) return false;
    }
    return true;
  }

  TestOwner& Owner(const std::string& section) { return *owners_.at(section); }

 private:
  std::map<std::string, std::unique_ptr<TestOwner>> owners_;
};

}  // namespace corvale::settings_menu::testing
