#include "runtime/app/systems.h"

namespace qel::gpu {

GraphicsOptions::GraphicsOptions()
    : SettingOwner("gpu"),
      resolution_scale_x(*this, "resolution_scale_x", 1, "Horizontal draw-resolution scale of the guest's frames"),
      resolution_scale_y(*this, "resolution_scale_y", 1, "Vertical draw-resolution scale of the guest's frames"),
      anisotropic_override(*this, "anisotropic_override", -1,
                           "Anisotropic filtering: -1 the game's own choice, 0 off, 1 to 5 for 1x to 16x") {
  resolution_scale_x.EditConstraints().SetRange(1.0, 3.0);
  resolution_scale_y.EditConstraints().SetRange(1.0, 3.0);
  anisotropic_override.EditConstraints().SetRange(-1.0, 5.0);
}

GraphicsOptions::~GraphicsOptions() = default;

}  // namespace qel::gpu

namespace qel::hid {

InputSettings::InputSettings()
    : SettingOwner("hid"),
      mnk_mode(*this, "mnk_mode", false, "Feed the keyboard into the game's pad"),
      mnk_mouse(*this, "mnk_mouse", false, "Feed the mouse into the game's right stick") {}

InputSettings::~InputSettings() = default;

KeyBindingSet::KeyBindingSet(std::string_view section, std::span<const KeyBindingRow> rows) : SettingOwner(section) {
  bindings_.reserve(rows.size());
  for (const KeyBindingRow& row : rows) {
    bindings_.push_back(
        std::make_unique<Setting<std::string>>(*this, row.name, std::string(row.default_keys), row.help));
  }
}

KeyBindingSet::~KeyBindingSet() = default;

void KeyBindingSet::Close() { closed_ = true; }

}  // namespace qel::hid

namespace qel::apu {

AudioSettings::AudioSettings()
    : SettingOwner("apu"), mute_unfocused(*this, "mute_unfocused", false, "Mute the game while its window is not focused") {}

AudioSettings::~AudioSettings() = default;

}  // namespace qel::apu

namespace qel::app {

GraphicsSystem::GraphicsSystem() { GetSettings(); }

gpu::GraphicsSettings& GraphicsSystem::GetSettings() {
  settings_.resolution_scale_x.store(static_cast<uint32_t>(options_.resolution_scale_x.Get()));
  settings_.resolution_scale_y.store(static_cast<uint32_t>(options_.resolution_scale_y.Get()));
  settings_.anisotropic_override.store(options_.anisotropic_override.Get());
  return settings_;
}

std::unique_ptr<hid::KeyBindingSet> InputSystem::CreateKeyBindingSet(std::string_view section,
                                                                     std::span<const hid::KeyBindingRow> rows) {
  return std::make_unique<hid::KeyBindingSet>(section, rows);
}

}  // namespace qel::app
