/*
 * Tests the Direct3D 12 graphics driver from its settings up to the plugin that hands it out. One
 * test compares a bare settings object with a full table. The registry tests start drivers through
 * a context built on the settings registry, then change settings and follow what a start, a failed
 * provider and a shutdown leave behind. The module tests cover a library that cannot be loaded and
 * a teardown that throws. The plugin test goes from loaded module to driver list, created driver,
 * provider and device information, and needs those steps in that order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gpu/core/testing/lavapipe_driver.h"
#include "gpu/d3d12/d3d12_graphics_driver.h"
#include "gpu/d3d12/d3d12_library.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/tests/d3d12_device_fixture.h"
#include "runtime/app/driver_context.h"
#include "runtime/app/module_host.h"
#include "runtime/app/plugin_loader.h"
#include "runtime/base/settings.h"
#include "runtime/base/testing/settings_table.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu::d3d12 {
namespace {

TEST(D3D12SettingsTest, TheSectionHoldsEverySettingWithItsDefaultRangeAndTiming) {
  D3D12Settings settings;
  const SettingType b = kSettingBool, i = kSettingInt32;
  // The defaults describe a setting without range or allowed list that applies at once. Arguments
  // are positional, so a row that sets the timing has to fill the places before it: the bindless
  // row passes {} for minimum, maximum and allowed to reach kApplyAfterRestart.
  auto row = [](std::string key, SettingType type, std::string default_text, std::optional<double> minimum = {},
                std::optional<double> maximum = {}, std::vector<std::string> allowed = {},
                uint8_t timing = kApplyAtOnce) {
    qel::testing::SettingRow r;
    r.key = std::move(key);
    r.type = type;
    r.default_text = std::move(default_text);
    r.minimum = minimum;
    r.maximum = maximum;
    r.allowed = std::move(allowed);
    r.timing = timing;
    return r;
  };
  // Kept in a variable so that begin() and end() below surely belong to the same container.
  const auto all = settings.GetSettings();
  qel::testing::ExpectSettingsTable(
      std::vector<const SettingBase*>(all.begin(), all.end()),
      {
          row("gpu.d3d12.adapter", i, "-1", -2.0, 15.0, {}, kApplyAtStart),
          row("gpu.d3d12.debug_markers", b, "false"),
          row("gpu.d3d12.bindless", b, "true", {}, {}, {}, kApplyAfterRestart),
          row("gpu.d3d12.readback_memexport", b, "false"),
          row("gpu.d3d12.readback_resolve", b, "false"),
          row("gpu.d3d12.submit_on_primary_buffer_end", b, "true"),
          row("gpu.d3d12.dxbc_disasm", b, "false"),
          row("gpu.d3d12.dxbc_disasm_dxilconv", b, "false"),
          row("gpu.d3d12.pipeline_creation_threads", i, "-1", -1.0, 32.0, {}, kApplyAfterRestart),
          row("gpu.d3d12.tessellation_wireframe", b, "false"),
          row("gpu.d3d12.native_stencil_value_output", b, "true"),
          row("gpu.d3d12.use_fuzzy_alpha_epsilon", b, "false"),
          row("gpu.d3d12.dxbc_switch", b, "true"),
          row("gpu.d3d12.dxbc_source_map", b, "false"),
          row("gpu.d3d12.draw_resolution_scaled_texture_offsets", b, "true"),
          row("gpu.d3d12.native_stencil_value_output_intel", b, "false"),
          row("gpu.d3d12.render_target_path", kSettingString, "", {}, {}, {"", "rtv", "rov"}, kApplyAtStart),
          row("gpu.d3d12.tiled_shared_memory", b, "true", {}, {}, {}, kApplyAfterRestart),
          row("gpu.d3d12.allow_tearing", b, "true"),
          row("gpu.d3d12.debug", b, "false", {}, {}, {}, kApplyAtStart),
          row("gpu.d3d12.break_on_error", b, "false"),
          row("gpu.d3d12.break_on_warning", b, "false"),
          row("gpu.d3d12.queue_priority", i, "1", 0.0, 2.0),
      });
  // The software adapter by the name this system gives it.
#if defined(_WIN32)
  EXPECT_EQ(settings.adapter.GetDescription(), "Adapter index, -1 picks the first hardware adapter, -2 picks WARP");
#else
  EXPECT_EQ(settings.adapter.GetDescription(),
            "Adapter index, -1 picks the first hardware adapter, -2 picks lavapipe, the processor's software renderer");
#endif
  // The three numbers named in this text are the whole 0 to 2 range of the queue_priority row
  // above, so a change of the range has to change the text too.
  EXPECT_EQ(settings.queue_priority.GetDescription(),
            "Graphics command queue priority, 0 for normal, 1 for high, 2 for realtime");
}

class D3D12DriverRegistryTest : public ::testing::Test {
 protected:
  qel::testing::ScopedSettingsRegistry registry_;
  // Members are built in declaration order, so registry_ exists before this one takes the address
  // of the settings registry, and it is destroyed after this one.
  app::DriverContext context_{&GetSettingsRegistry()};
};

TEST_F(D3D12DriverRegistryTest, RangesHoldOnEveryPathAndShutdownRemovesBothSections) {
  D3D12XenosGraphicsDriver driver;
  driver.Shutdown();  // nothing registered yet: nothing to remove
  ASSERT_TRUE(driver.Initialize(context_));
  ASSERT_TRUE(driver.Initialize(context_)) << "a second call does nothing";
  // One key from each of the two sections stands for its section: gpu.d3d12 is the driver's own,
  // gpu.xenos comes with its base. The same two keys are looked up again after the shutdown.
  EXPECT_TRUE(GetSettingsRegistry().Find("gpu.d3d12.adapter"));
  EXPECT_TRUE(GetSettingsRegistry().Find("gpu.xenos.present_letterbox"));

  // No provider has been created at this point, so the name, ids and version are empty or zero,
  // while the API name is known already.
  const DeviceInfo device = driver.GetDeviceInfo();
  EXPECT_EQ(device.api_name, "d3d12");
  EXPECT_EQ(device.device_name, "");
  EXPECT_EQ(device.vendor_id, 0u);
  EXPECT_EQ(device.device_id, 0u);
  EXPECT_EQ(device.driver_version, "");
  const StorageInfo storage = driver.GetStorageInfo();
  // The versions and the record size are written out as numbers, so a change of any of them in the
  // driver fails here and has to be repeated by hand.
  EXPECT_EQ(storage.pipeline_storage_version, 0x20261127u);
  EXPECT_EQ(storage.shader_storage_version, 0x20201219u);
  EXPECT_EQ(storage.pipeline_record_size, 72u);
  EXPECT_EQ(storage.label, "");

  struct Case {
    const char* key;
    const char* text;
    bool accepted;
  };
  // Limits are tried on both sides: for the adapter -2 and 15 are the last accepted values, -3 and
  // 16 the first refused ones. "RTV" is refused although "rtv" is allowed, so the comparison minds
  // upper and lower case.
  const Case cases[] = {
      {"gpu.d3d12.adapter", "-2", true},          {"gpu.d3d12.adapter", "15", true},
      {"gpu.d3d12.adapter", "-3", false},         {"gpu.d3d12.adapter", "16", false},
      {"gpu.d3d12.render_target_path", "", true}, {"gpu.d3d12.render_target_path", "rov", true},
      {"gpu.d3d12.render_target_path", "RTV", false}, {"gpu.d3d12.render_target_path", "fbo", false},
      {"gpu.d3d12.queue_priority", "2", true},    {"gpu.d3d12.queue_priority", "3", false},
      {"gpu.d3d12.pipeline_creation_threads", "33", false},
  };
  // The settings file's and the command line's texts, and values from code.
  for (SettingLayer layer : {kLayerPlayer, kLayerCommandLine}) {
    for (const Case& c : cases) {
      EXPECT_EQ(bool(GetSettingsRegistry().SetText(layer, c.key, c.text)), c.accepted)
          << c.key << " = '" << c.text << "' at layer " << int(layer);
    }
  }
  // Set takes typed values where SetText takes text, so the limits are tried again on this path:
  // -3 is below the minimum of -2, 3 is above the maximum of 2, and "fbo" is not in the allowed
  // list.
  EXPECT_FALSE(driver.d3d12_settings().adapter.Set(-3));
  EXPECT_FALSE(driver.d3d12_settings().queue_priority.Set(3));
  EXPECT_FALSE(driver.d3d12_settings().render_target_path.Set("fbo"));

  driver.Shutdown();
  EXPECT_FALSE(GetSettingsRegistry().Find("gpu.d3d12.adapter"));
  EXPECT_FALSE(GetSettingsRegistry().Find("gpu.xenos.present_letterbox"));
}

TEST_F(D3D12DriverRegistryTest, ARefusingRegistryFailsWithCode8AndShutsTheBaseDownAgain) {
  // Holds the same keys as the driver's own section. Registering it first makes the driver's
  // registration the one that is refused.
  D3D12Settings squatter;
  ASSERT_TRUE(GetSettingsRegistry().Register(squatter));
  {
    // The inner block destroys the driver that failed to start while squatter still holds the
    // keys.
    D3D12XenosGraphicsDriver driver;
    auto result = driver.Initialize(context_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, 8);
    EXPECT_TRUE(result.error().message.starts_with("gpu.d3d12 settings: ")) << result.error().message;
    EXPECT_FALSE(driver.IsInitialized());
    EXPECT_FALSE(GetSettingsRegistry().Find("gpu.xenos.present_letterbox")) << "gpu.xenos went again";
  }
  // squatter is a local and is destroyed before the fixture's registry_, so it is taken out of the
  // registry first.
  GetSettingsRegistry().Unregister(squatter);
}

TEST(D3D12ModuleTest, StartUpFailsWithCode6WhenDirect3D12DoesNotLoad) {
  app::ModuleHost host;
  SetDirect3D12LibraryName("libvkd3d-hidden-by-test.so.1");
  EXPECT_FALSE(IsDirect3D12Available());
  auto hidden = plugin::InitializeModule(kD3D12ModuleTraits, host);
  // This call stands before the first ASSERT because a failing ASSERT returns from the test, and
  // the hidden name would then stay set for later tests in the same process.
  SetDirect3D12LibraryName("");
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error().code, kErrorBackendUnavailable);
  EXPECT_EQ(hidden.error().message, "Direct3D 12 is not available");
  // The same host and traits work on the second try, so the failed start must leave nothing behind
  // that blocks a later one. The shutdown below pairs with this start; the failed one gets none.
  EXPECT_TRUE(plugin::InitializeModule(kD3D12ModuleTraits, host)) << "with vkd3d installed";
  plugin::ShutdownModule(kD3D12ModuleTraits);
}

TEST(D3D12ModuleTest, ADriverWhoseTeardownFailsEndsTheProcessThroughItsProcessEnd) {
  // Declared outside the block because the callback writes to it from the driver's destructor.
  // Nothing here calls Shutdown, so the end of the block is what sets off the teardown.
  std::vector<std::string> ended;
  {
    D3D12XenosGraphicsDriver driver;
    driver.SetProcessEnd([&](std::string_view message) { ended.emplace_back(message); });
    // An exception that left a destructor would end the process by std::terminate. The driver has
    // to catch this one and pass its text on, which the message below shows after the driver's own
    // prefix.
    driver.SetTeardownHook([] { throw std::runtime_error("the device would not let go"); });
  }
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0], "D3D12XenosGraphicsDriver: Failed to shut down: the device would not let go");
}

// A device that cannot be had is no end of the process: the driver stays
// without a provider, so the start that chose it fails and says why.
TEST_F(D3D12DriverRegistryTest, AProviderThatCannotBeSetUpLeavesTheDriverWithoutOneAndTheProcessRunning) {
  ASSERT_TRUE(gpu::testing::SelectLavapipe()) << "lavapipe is not installed";
  D3D12XenosGraphicsDriver driver;
  std::vector<std::string> ended;
  driver.SetProcessEnd([&](std::string_view message) { ended.emplace_back(message); });
  ASSERT_TRUE(driver.Initialize(context_));
  // 3 lies within the setting's range of -2 to 15, so Set accepts it and the failure comes later,
  // when CreateProvider looks for the adapter.
  ASSERT_TRUE(driver.d3d12_settings().adapter.Set(3)) << "one adapter here: index 3 names none";
  qel::testing::LogCapture log;
  driver.CreateProvider(false);
  EXPECT_TRUE(ended.empty());
  EXPECT_EQ(driver.GetProvider(), nullptr);
  EXPECT_EQ(log.Count(log::kError, {std::string(D3D12Provider::kSetupFailedMessage)}), 1);
  EXPECT_EQ(driver.GetDeviceInfo().device_name, "");
  NativeWindow window;
  // The failed setup comes back to the caller here, as an error result, and not from
  // CreateProvider, whose outcome is read from the provider pointer and the log.
  auto surface = driver.SetSurface(window);
  ASSERT_FALSE(surface);
  EXPECT_EQ(surface.error().code, kErrorBackendUnavailable);
  // The reason names the setting's number, for the page that tells the player.
  EXPECT_TRUE(surface.error().message.starts_with("there is no graphics adapter 3 that Direct3D 12 can use"))
      << surface.error().message;

  // Then the one adapter there is.
  if (const auto why = testing::WhyNoSoftwareAdapter()) GTEST_SKIP() << *why;
  // The same driver recovers without another Initialize: the next CreateProvider reads the setting
  // anew.
  ASSERT_TRUE(driver.d3d12_settings().adapter.Set(-2));
  driver.CreateProvider(false);
  EXPECT_TRUE(ended.empty());
  EXPECT_NE(driver.GetProvider(), nullptr);
  driver.Shutdown();
}

class D3D12PluginTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(gpu::testing::SelectLavapipe()) << "lavapipe is not installed"; }
  qel::testing::ScopedSettingsRegistry registry_;
  app::ModuleHost host_;
};

TEST_F(D3D12PluginTest, ThePluginOffersTheD3D12DriverWhichMakesAProviderOnTheSoftwareAdapter) {
  app::PluginLoader loader(host_);
  auto plugin = loader.Load(D3D12_GPU_PLUGIN);
  ASSERT_TRUE(plugin) << plugin.error().message;
  IModule& module = *(*plugin)->module;
  EXPECT_EQ(module.GetName(), "qelgpu-xenos-d3d12");
  ASSERT_EQ(module.GetRequiredInterfaces().size(), 1u);
  EXPECT_EQ(module.GetRequiredInterfaces()[0].Name(), "qel::gpu::IGraphicsSystem");
  EXPECT_EQ(module.GetRequiredInterfaces()[0].version, 5u);
  ASSERT_EQ(module.GetProvidedInterfaces().size(), 1u);
  EXPECT_EQ(module.GetProvidedInterfaces()[0].Name(), "qel::IDriverModule");
  EXPECT_TRUE(module.Initialize(host_)) << "a second Initialize";

  struct Query {
    const char* name;
    uint32_t version;
    bool answered;
  };
  // The version has to match exactly: 1 is answered, 0 and 2 are not. The graphics system
  // interface gets null even with version 5, since the module requires it and does not provide it.
  const Query queries[] = {{"qel::IDriverModule", 1, true},
                           {"qel::IDriverModule", 2, false},
                           {"qel::IDriverModule", 0, false},
                           {"qel::IModule", 2, false},
                           {"qel::gpu::IGraphicsSystem", 5, false}};
  for (const Query& q : queries) {
    void* answer = module.QueryInterface(q.name, q.version);
    EXPECT_EQ(answer != nullptr, q.answered) << q.name << " " << q.version;
    if (q.answered) {
      EXPECT_EQ(answer, (*plugin)->drivers);
    }
  }

  const auto drivers = (*plugin)->drivers->GetDrivers();
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0].kind, DriverKind::kGraphics);
  EXPECT_EQ(drivers[0].Name(), "d3d12");
  EXPECT_EQ(drivers[0].flag, 1u);

  auto created = loader.CreateDriver(DriverKind::kGraphics, "d3d12");
  ASSERT_TRUE(created) << created.error().message;
  auto& driver = static_cast<IXenosGraphicsDriver&>(**created).AsXenosDriver();
  ASSERT_EQ(driver.GetName(), "d3d12");
  app::DriverContext context(&GetSettingsRegistry());
  ASSERT_TRUE(driver.Initialize(context));
  // Skipping this late keeps the checks of loading, queries and driver creation in force on
  // systems without a software adapter.
  if (const auto why = testing::WhyNoSoftwareAdapter()) GTEST_SKIP() << *why;
  auto adapter = GetSettingsRegistry().Find("gpu.d3d12.adapter");
  ASSERT_TRUE(adapter);
  ASSERT_TRUE((*adapter)->SetFromCode("-2"));
  // CreateProvider is called on the concrete class. The static_cast checks nothing at run time and
  // rests on the driver having been created under the name "d3d12".
  static_cast<D3D12XenosGraphicsDriver&>(driver).CreateProvider(false);
  const DeviceInfo info = driver.GetDeviceInfo();
  EXPECT_EQ(info.api_name, "d3d12");
  EXPECT_NE(info.device_name.find("llvmpipe"), std::string::npos) << info.device_name;
  EXPECT_EQ(info.vendor_id, 0x0005u) << "the PCI vendor id is kept as 16 bits";
  EXPECT_FALSE(info.driver_version.empty());
  driver.Shutdown();
  // Without the reset the driver would outlive `context`, which is declared after `created` and so
  // is destroyed before it.
  created->reset();
}

}  // namespace
}  // namespace qel::gpu::d3d12
