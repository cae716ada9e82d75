// Writes the settings keys that the GPU plug-ins declare, read from their
// settings owners, as a C++ file of the program (entry/plugin_setting_keys.h):
// the start's checks of the settings file and the command line know every
// plug-in's keys, whether or not the run loads that plug-in, and the list is
// made again at every build, so it cannot fall behind the plug-ins.
//
// Usage: plugin_setting_keys_gen OUTPUT.cpp
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include <fmt/format.h>

#include "gpu/core/xenos_settings.h"
#include "gpu/d3d12/d3d12_settings.h"
#include "gpu/vulkan/vulkan_settings.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: plugin_setting_keys_gen OUTPUT.cpp\n");
    return 2;
  }
  // The sections of the plug-ins: the one the graphics plug-ins share and
  // one per back end (the null driver has only the shared one).
  const qel::gpu::XenosSettings xenos;
  const qel::gpu::vulkan::VulkanSettings vulkan;
  const qel::gpu::d3d12::D3D12Settings d3d12;
  std::set<std::string> keys;
  for (const qel::SettingOwner* owner : {static_cast<const qel::SettingOwner*>(&xenos),
                                         static_cast<const qel::SettingOwner*>(&vulkan),
                                         static_cast<const qel::SettingOwner*>(&d3d12)}) {
    for (const qel::SettingBase* setting : owner->GetSettings()) keys.insert(setting->GetName());
  }
  std::string text =
      "// Written by plugin_setting_keys_gen from the GPU plug-ins' settings owners at every build.\n"
      "#include \"entry/plugin_setting_keys.h\"\n\n"
      "namespace corvale {\n\nnamespace {\n\nconstexpr std::string_view kKeys[] = {\n";
  for (const std::string& key : keys) text += fmt::format("    \"{}\",\n", key);
  text += fmt::format(
      "}};\n\n}}  // namespace\n\nstd::span<const std::string_view> PluginSettingKeys() {{ return kKeys; }}\n\n"
      "}}  // namespace corvale\n");
  std::ofstream out(argv[1], std::ios::binary);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "plugin_setting_keys_gen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
