// The settings registry as the program configures it: the title's, the
// launcher's and the runtime's sections, then the GPU plug-ins' sections
// (Vulkan and Direct3D 12).
#pragma once

#include <gtest/gtest.h>

#include "gpu/core/xenos_settings.h"
#include "gpu/d3d12/d3d12_settings.h"
#include "gpu/vulkan/vulkan_settings.h"
#include "launcher/launcher_main.h"
#include "runtime/app/testing/app_testing.h"
#include "runtime/base/testing/test_support.h"
#include "title/corvale_app.h"

namespace corvale::testing {

class ConfiguredApp : public CorvaleApp {
 public:
  ConfiguredApp() : CorvaleApp("corvale", qel::app::testing::EmptyTestImage()) {}
  using CorvaleApp::OnConfigure;
};

// Holds the sections registered into the test's registry for as long as it lives.
struct ProgramSettings {
  ConfiguredApp app;
  qel::gpu::XenosSettings xenos;
  qel::gpu::vulkan::VulkanSettings vulkan;
  qel::gpu::d3d12::D3D12Settings d3d12;
};

// Registers the program's sections into `registry`; fails the test when one
// cannot be registered.
inline void RegisterProgramSettings(qel::SettingsRegistry& registry, ProgramSettings& settings) {
  const LauncherSettingsRegistration previous = SetLauncherSettingsRegistration(launcher::RegisterLauncherSettings);
  ASSERT_TRUE(settings.app.OnConfigure(registry));
  SetLauncherSettingsRegistration(previous);
  ASSERT_TRUE(registry.Register(settings.xenos));
  ASSERT_TRUE(registry.Register(settings.vulkan));
  ASSERT_TRUE(registry.Register(settings.d3d12));
}

}  // namespace corvale::testing
