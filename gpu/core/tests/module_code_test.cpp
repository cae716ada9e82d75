/*
 * Runs module start-up and shutdown against a fake host for two module descriptions, a graphics
 * one whose host API check fails and an input one. What they observe is process-wide, namely
 * memory tag names and the installed graphics settings pointer, so the tests put that pointer back
 * to null.
 */
#include <gtest/gtest.h>

#include "gpu/core/host_graphics_settings.h"
#include "gpu/core/plugin_module.h"
#include "runtime/app/module_host.h"
#include "runtime/app/testing/host_fakes.h"
#include "runtime/base/memory.h"

namespace qel::plugin {
namespace {

std::unique_ptr<IDriver> NoDriver() { return nullptr; }

Expected<> Unavailable() { return MakeError(kErrorBackendUnavailable, "Direct3D 12 is not available"); }

constexpr DriverDescriptor kGraphicsDrivers[] = {DriverDescriptor::Make(DriverKind::kGraphics, "d3d12", 1, &NoDriver)};
// The last member is the host API check, which fails here; kInput below passes none.
constexpr ModuleTraits kUnavailableGpu{"qelgpu-xenos-d3d12", kGpuMemoryTag, "GPU", kGpuRequiredInterfaces,
                                       kGraphicsDrivers, &Unavailable};
constexpr DriverDescriptor kInputDrivers[] = {DriverDescriptor::Make(DriverKind::kInput, "xinput", 0, &NoDriver)};
constexpr ModuleTraits kInput{"qelhid-xinput", kHidMemoryTag, "HID", {}, kInputDrivers};

TEST(ModuleCode, AnUnavailableHostApiFailsInitializeAfterTheCommonSteps) {
  app::ModuleHost host;
  app::testing::FakeGraphicsSystem graphics;
  host.Offer<gpu::IGraphicsSystem>(graphics);

  auto initialized = InitializeModule(kUnavailableGpu, host);
  ASSERT_FALSE(initialized);
  EXPECT_EQ(initialized.error(), (Error{kErrorBackendUnavailable, "Direct3D 12 is not available"}));
  EXPECT_EQ(memory::GetTagName(kGpuMemoryTag), "GPU");
  // The settings are used in place, not copied, so the graphics system has to outlive the module's
  // shutdown. A failed initialize leaves them installed, and ShutdownModule is what clears them.
  EXPECT_EQ(gpu::GetGraphicsSettings(), &graphics.settings);
  ShutdownModule(kUnavailableGpu);
  EXPECT_EQ(gpu::GetGraphicsSettings(), nullptr);
}

TEST(ModuleCode, AnInputModuleOnlyNamesItsTag) {
  app::ModuleHost host;
  app::testing::FakeGraphicsSystem graphics;
  host.Offer<gpu::IGraphicsSystem>(graphics);
  gpu::GraphicsSettings installed;
  // Serves as a marker: the graphics system on offer has other settings, so a module that wrongly
  // installed those would change the pointer.
  gpu::SetGraphicsSettings(&installed);

  EXPECT_TRUE(InitializeModule(kInput, host));
  EXPECT_EQ(memory::GetTagName(kHidMemoryTag), "HID");
  EXPECT_EQ(gpu::GetGraphicsSettings(), &installed);
  ShutdownModule(kInput);
  EXPECT_EQ(gpu::GetGraphicsSettings(), &installed) << "an input module leaves the GPU settings alone";
  // The settings are a local of this test, and the global pointer would dangle once it returns.
  gpu::SetGraphicsSettings(nullptr);
}

TEST(ModuleCode, EnumeratingIntoNoArrayOnlyCounts) {
  class Module final : public PluginModule<kInput> {};
  static Module module;
  // A null array with a capacity of 4 must not be written to, yet the full count comes back.
  EXPECT_EQ(EnumerateInterfaces(module, nullptr, 4), 2u);
}

}  // namespace
}  // namespace qel::plugin
