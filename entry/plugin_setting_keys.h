#pragma once

// The settings keys that the GPU plug-ins declare, in key order: written
// from the plug-ins' own settings owners at every build
// (tools/plugin_setting_keys_gen.cpp), so that the start's checks of the
// settings file and the command line know them whether or not the run loads
// the plug-in (qel::SettingsRegistry::DeclareKeys).

#include <span>
#include <string_view>

namespace corvale {

std::span<const std::string_view> PluginSettingKeys();

}  // namespace corvale
