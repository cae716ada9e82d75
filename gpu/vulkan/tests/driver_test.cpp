/*
 * Pins down the Vulkan driver's public surface: its settings table, its driver version text, its
 * life cycle and its loading as a plugin. The first two tests need no driver object, since they
 * read a bare VulkanSettings and call a static formatter. The registry tests call Initialize and
 * Shutdown and look in the settings registry to see which sections came and went. The last test
 * goes the whole way on lavapipe: load the plugin, create the driver, initialize it, attach a
 * title, then undo these steps in reverse.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/vulkan/tests/lavapipe.h"
#include "gpu/vulkan/vulkan_command_processor.h"
#include "gpu/vulkan/vulkan_graphics_driver.h"
#include "runtime/app/driver_context.h"
#include "runtime/app/module_host.h"
#include "runtime/app/plugin_loader.h"
#include "runtime/app/testing/host_fakes.h"
#include "runtime/base/settings.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu::vulkan {
namespace {

// One expected setting. The name leaves out the "gpu.vulkan." prefix, which the loop adds before
// it compares.
struct SettingRow {
  const char* name;
  SettingType type;
  const char* default_text;
  bool ranged;
  // Compared only when ranged is true, so the zeros in the other rows claim nothing about the
  // setting's limits.
  double minimum, maximum;
  // The texts the setting accepts. Rows with {} expect an empty list of choices.
  std::vector<std::string> allowed;
  uint8_t apply;
  const char* description;
};

// The rows follow the order in which GetSettings returns the settings, because the two are matched
// by index. A setting that is added, moved or reworded in VulkanSettings needs the same edit here.
TEST(VulkanSettingsTest, TheSectionHoldsEverySettingWithItsConstraintsAndText) {
  VulkanSettings settings;
  const SettingType b = kSettingBool;
  const SettingRow rows[] = {
      {"device", kSettingInt32, "-1", true, -1, 15, {}, 2, "Physical device index, -1 selects automatically"},
      {"readback_resolve", b, "false", false, 0, 0, {}, 0, "Read render to texture results on the CPU"},
      {"readback_memexport", b, "false", false, 0, 0, {}, 0, "Read data written by memory export in shaders on the CPU"},
      {"async_skip_incomplete_frames", b, "true", false, 0, 0, {}, 0,
       "When async shader compilation is enabled, skip presenting frames that used placeholder pipelines to avoid "
       "visible flashing"},
      {"submit_on_primary_buffer_end", b, "true", false, 0, 0, {}, 0, "Submit command buffer when PM4 primary buffer ends"},
      {"dynamic_rendering", b, "true", false, 0, 0, {}, 0,
       "Use VK_KHR_dynamic_rendering when the device supports it, render passes otherwise"},
      {"pipeline_creation_threads", kSettingInt32, "-1", true, -1, 32, {}, 1,
       "Number of pipeline creation threads for async pipeline creation, -1 for auto"},
      {"tessellation_wireframe", b, "false", false, 0, 0, {}, 0, "Render tessellation as wireframe"},
      {"force_expand_point_sprites_in_vs", b, "false", false, 0, 0, {}, 2,
       "Force point sprite expansion in the vertex shader, even when geometry shaders are available"},
      {"force_expand_rectangle_lists_in_vs", b, "false", false, 0, 0, {}, 2,
       "Force rectangle list expansion in the vertex shader, even when geometry shaders are available"},
      {"force_convert_quad_lists_to_triangle_lists", b, "false", false, 0, 0, {}, 2,
       "Force quad list conversion to triangle lists in primitive processing, even when geometry shaders are "
       "available"},
      {"render_target_path", kSettingString, "", false, 0, 0, {"", "fbo", "fsi"}, 2,
       "Render target implementation path, empty uses host framebuffers"},
      {"sparse_shared_memory", b, "true", false, 0, 0, {}, 1, "Use sparse shared memory"},
      {"cube_map_edge_filtering_off", b, "false", false, 0, 0, {}, 0,
       "Sample cube maps without edge filtering across faces"},
      {"require_geometry_shader", b, "true", false, 0, 0, {}, 2,
       "Require geometryShader support, disable to allow the fallback primitive emulation paths"},
      {"require_fill_mode_non_solid", b, "true", false, 0, 0, {}, 2,
       "Require fillModeNonSolid support, disable to allow the fallback to solid fill for line and point polygon "
       "modes"},
      {"log_debug_messages", b, "true", false, 0, 0, {}, 0, "Log Vulkan debug messages"},
      {"render_pass_clear", b, "true", false, 0, 0, {}, 0, "Clear render pass during presentation"},
      {"allow_present_mode_immediate", b, "true", false, 0, 0, {}, 0,
       "Allow immediate present mode (may tear). Also used with gpu.vsync when mailbox is unavailable. Disable it "
       "and mailbox to get blocking FIFO presentation"},
      {"allow_present_mode_mailbox", b, "true", false, 0, 0, {}, 0, "Allow mailbox present mode (triple buffering)"},
      {"allow_present_mode_fifo_relaxed", b, "true", false, 0, 0, {}, 0, "Allow FIFO relaxed present mode"},
      {"validation", b, "false", false, 0, 0, {}, 2, "Enable Vulkan validation layers"},
      {"prefer_geometry_shader", b, "true", false, 0, 0, {}, 2,
       "Prefer physical devices supporting geometryShader when selecting automatically"},
      {"prefer_fragment_stores_and_atomics", b, "true", false, 0, 0, {}, 2,
       "Prefer physical devices supporting fragmentStoresAndAtomics when selecting automatically"},
      {"prefer_vertex_pipeline_stores_and_atomics", b, "true", false, 0, 0, {}, 2,
       "Prefer physical devices supporting vertexPipelineStoresAndAtomics when selecting automatically"},
      {"prefer_fill_mode_non_solid", b, "true", false, 0, 0, {}, 2,
       "Prefer physical devices supporting fillModeNonSolid when selecting automatically"},
  };
  const auto all = settings.GetSettings();
  // This has to be an ASSERT: with more settings than rows, the loop below would read past the end
  // of the array.
  ASSERT_EQ(all.size(), std::size(rows));
  for (size_t i = 0; i < all.size(); ++i) {
    const SettingRow& row = rows[i];
    const SettingBase& s = *all[i];
    EXPECT_EQ(s.GetName(), std::string("gpu.vulkan.") + row.name);
    // The row name goes into each message because the checks share these lines, and a failure
    // would otherwise not tell which setting it was.
    EXPECT_EQ(s.GetType(), row.type) << row.name;
    EXPECT_EQ(s.GetDefaultText(), row.default_text) << row.name;
    EXPECT_EQ(s.GetDescription(), row.description) << row.name;
    const SettingConstraints& c = s.GetConstraints();
    EXPECT_EQ(c.has_minimum, row.ranged) << row.name;
    EXPECT_EQ(c.has_maximum, row.ranged) << row.name;
    if (row.ranged) {
      EXPECT_EQ(c.minimum, row.minimum) << row.name;
      EXPECT_EQ(c.maximum, row.maximum) << row.name;
    }
    EXPECT_EQ(c.allowed_values, row.allowed) << row.name;
    EXPECT_EQ(c.apply_timing, row.apply) << row.name;
    EXPECT_FALSE(c.debug) << row.name;
  }
  // Values from code are held to the same constraints.
  EXPECT_TRUE(settings.device.Set(15));
  // The limits are inclusive: 15 was accepted just above, while 16 and -2 lie one step outside the
  // range of -1 to 15.
  EXPECT_FALSE(settings.device.Set(16));
  EXPECT_FALSE(settings.device.Set(-2));
  EXPECT_TRUE(settings.pipeline_creation_threads.Set(32));
  // One above the inclusive maximum of 32.
  EXPECT_FALSE(settings.pipeline_creation_threads.Set(33));
  EXPECT_TRUE(settings.render_target_path.Set("fsi"));
  // A text outside the row's list of allowed values is refused, although the setting is a plain
  // string.
  EXPECT_FALSE(settings.render_target_path.Set("rov"));
}

// The bit layout of a version depends on the vendor id, so each case pairs the two. The all-ones
// inputs show the width of every field, since each one prints its largest value.
TEST(VulkanDriverTest, DriverVersionsAreWrittenAsTheVendorWritesThem) {
  struct Case {
    uint32_t vendor, version;
    const char* text;
  };
  // For 0x8086 the low 14 bits are the second number, so 100 << 14 | 1 gives 100.1. For 0x10DE the
  // fields are 10, 8, 8 and 6 bits wide, which makes all ones 1023.255.255.63. The other two ids
  // use Vulkan's own packing of 7, 10 and 12 bits. Its top three bits are not printed, so all ones
  // gives 127.1023.4095.
  const Case cases[] = {
      {0x8086, 100u << 14 | 1, "100.1"},
      {0x10DE, 552u << 22 | 246u << 14, "552.246.0.0"},
      {0x10DE, 0xFFFFFFFF, "1023.255.255.63"},
      {0x1002, 1u << 22 | 2u << 12 | 3, "1.2.3"},
      {0x10005, 0xFFFFFFFF, "127.1023.4095"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VulkanXenosGraphicsDriver::FormatDriverVersion(c.vendor, c.version), c.text) << c.text;
  }
}

// Members are built in the order they are declared, so registry_ is in place before context_ takes
// the address that GetSettingsRegistry() returns, and it is destroyed after context_.
class VulkanDriverRegistryTest : public ::testing::Test {
 protected:
  qel::testing::ScopedSettingsRegistry registry_;
  app::DriverContext context_{&GetSettingsRegistry()};
};

TEST_F(VulkanDriverRegistryTest, InitializeRegistersBothSectionsOnceAndShutdownRemovesThem) {
  VulkanXenosGraphicsDriver driver;
  ASSERT_TRUE(driver.Initialize(context_));
  // A second gpu.vulkan section is refused, as the next test shows, so this call can succeed only
  // if it does not register again.
  ASSERT_TRUE(driver.Initialize(context_)) << "a second call does nothing";
  EXPECT_TRUE(GetSettingsRegistry().Find("gpu.vulkan.device"));
  EXPECT_TRUE(GetSettingsRegistry().Find("gpu.xenos.present_letterbox"));

  // No title is attached yet. The API name is known already, but the vendor id is still 0; the
  // plugin test sees 0x10005 after AttachTitle.
  const DeviceInfo device = driver.GetDeviceInfo();
  EXPECT_EQ(device.api_name, "vulkan");
  EXPECT_EQ(device.device_name, "");
  EXPECT_EQ(device.vendor_id, 0u);
  EXPECT_EQ(device.driver_version, "");
  const StorageInfo storage = driver.GetStorageInfo();
  // The storage numbers are written out as literals, so changing one in the driver fails here
  // until the literal is changed as well.
  EXPECT_EQ(storage.pipeline_storage_version, 0x20260228u);
  EXPECT_EQ(storage.shader_storage_version, 0x20261017u);
  EXPECT_EQ(storage.pipeline_record_size, 68u);
  EXPECT_EQ(storage.label, "");

  // The settings file's and the command line's texts meet the same limits.
  for (SettingLayer layer : {kLayerPlayer, kLayerCommandLine}) {
    // The limits are checked while text is being set, so a bad value is refused at once in either
    // layer. Choices are compared with case, which is why "fbo" passes and "FBO" does not.
    SettingsRegistry& registry = GetSettingsRegistry();
    EXPECT_TRUE(registry.SetText(layer, "gpu.vulkan.device", "15"));
    EXPECT_FALSE(registry.SetText(layer, "gpu.vulkan.device", "16"));
    EXPECT_FALSE(registry.SetText(layer, "gpu.vulkan.pipeline_creation_threads", "-2"));
    EXPECT_TRUE(registry.SetText(layer, "gpu.vulkan.render_target_path", "fbo"));
    EXPECT_FALSE(registry.SetText(layer, "gpu.vulkan.render_target_path", "FBO"));
  }

  driver.Shutdown();
  EXPECT_FALSE(GetSettingsRegistry().Find("gpu.vulkan.device"));
  EXPECT_FALSE(GetSettingsRegistry().Find("gpu.xenos.present_letterbox"));
}

// Puts another gpu.vulkan section in the registry first, so that Initialize fails halfway. The
// gpu.xenos section must not be left behind by the failed call.
TEST_F(VulkanDriverRegistryTest, ARefusedRegistrationShutsTheBaseDownAgain) {
  VulkanSettings squatter;
  ASSERT_TRUE(GetSettingsRegistry().Register(squatter));
  {
    // The driver lives in an inner scope, so it is destroyed after a failed Initialize while the
    // other section is still registered.
    VulkanXenosGraphicsDriver driver;
    auto result = driver.Initialize(context_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, 8);
    // The prefix tells which section was refused; the registry's own reason may follow it.
    EXPECT_TRUE(result.error().message.starts_with("gpu.vulkan settings: ")) << result.error().message;
    EXPECT_FALSE(driver.IsInitialized());
    EXPECT_FALSE(GetSettingsRegistry().Find("gpu.xenos.present_letterbox")) << "gpu.xenos went again";
  }
  // The test registered this section itself, so it takes it out while the local object still
  // exists.
  GetSettingsRegistry().Unregister(squatter);
}

// Uses the lavapipe setup of the base fixture but gives up its Vulkan objects, so that the driver
// under test works with its own.
class VulkanPluginTest : public testing::LavapipeTest {
 protected:
  void SetUp() override {
    LavapipeTest::SetUp();
    // The driver makes its own instance and device.
    device_.reset();
    // The instance goes after the device, because Vulkan requires a device to be destroyed before
    // the instance it came from.
    instance_.reset();
  }

  qel::testing::ScopedSettingsRegistry registry_;
  app::ModuleHost host_;
};

// Covers the path a host takes, from the plugin file to a driver with a running title, and then
// the way back.
TEST_F(VulkanPluginTest, TheDriverOfThePluginSetsUpItsCommandProcessorWhenATitleAttaches) {
  app::PluginLoader loader(host_);
  auto plugin = loader.Load(VULKAN_GPU_PLUGIN);
  ASSERT_TRUE(plugin) << plugin.error().message;
  EXPECT_EQ((*plugin)->module->GetName(), "qelgpu-xenos-vulkan");
  const auto drivers = (*plugin)->drivers->GetDrivers();
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0].kind, DriverKind::kGraphics);
  EXPECT_EQ(drivers[0].Name(), "vulkan");

  // The loader finds the driver by kind and name, the same pair that the loaded plugin listed
  // above.
  auto created = loader.CreateDriver(DriverKind::kGraphics, "vulkan");
  ASSERT_TRUE(created) << created.error().message;
  // The static_cast is not checked at run time. It relies on the plugin's graphics driver
  // implementing IXenosGraphicsDriver.
  auto& driver = static_cast<IXenosGraphicsDriver&>(**created).AsXenosDriver();
  ASSERT_EQ(driver.GetName(), "vulkan");
  app::DriverContext context(&GetSettingsRegistry());
  ASSERT_TRUE(driver.Initialize(context));
  // The setting can be found only after Initialize has registered the section, and it must be on
  // before AttachTitle, which sets up the device.
  auto validation = GetSettingsRegistry().Find("gpu.vulkan.validation");
  ASSERT_TRUE(validation);
  ASSERT_TRUE((*validation)->SetFromCode("true"));

  // The fakes are handed to AttachTitle by name and stay alive until the end of the test, past
  // DetachTitle and Shutdown.
  app::testing::FakePhysicalMemory memory;
  app::testing::FakeWriteWatch watch;
  app::testing::FakeGuestInterrupts interrupts;
  ASSERT_TRUE(driver.AttachTitle(TitleInfo{0x4D5307E6, 1280, 720, 60.0f}, memory, watch, interrupts));
  // Compares the whole list, so an additional thread, a missing one or a different order fails.
  EXPECT_EQ(interrupts.thread_names(), std::vector<std::string>({"GPU Commands", "GPU VSync"}));
  const DeviceInfo info = driver.GetDeviceInfo();
  EXPECT_EQ(info.api_name, "vulkan");
  // Only part of the name is compared, because the full device name also carries details of the
  // LLVM build.
  EXPECT_NE(info.device_name.find("llvmpipe"), std::string::npos) << info.device_name;
  EXPECT_EQ(info.vendor_id, 0x10005u);
  EXPECT_FALSE(info.driver_version.empty());
  // Teardown mirrors the setup. The explicit reset destroys the driver while the context and the
  // fakes still exist; left to scope exit, they would go first, as they were declared after it.
  driver.DetachTitle();
  driver.Shutdown();
  created->reset();
}

}  // namespace
}  // namespace qel::gpu::vulkan
