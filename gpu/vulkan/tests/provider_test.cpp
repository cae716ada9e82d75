/*
 * Checks how a provider picks a device, first on scripted fake devices and then on lavapipe. The
 * parameterized test builds devices and settings from a case, creates the provider and compares
 * the order of device creations and the log with what the case expects. A further test offers no
 * device at all. The last one creates a provider able to present to an X server, and is skipped
 * where lavapipe or the server is missing.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "gpu/vulkan/tests/fake_physical_devices.h"
#include "gpu/vulkan/tests/lavapipe.h"
#include "runtime/app/testing/x_display.h"
#include "gpu/vulkan/vulkan_provider.h"
#include "runtime/app/testing/xvfb.h"

namespace qel::gpu::vulkan {
namespace {

using testing::FakePhysicalDevice;
using testing::FakeVulkan;
using testing::LogCapture;

struct ChoiceCase {
  const char* name;
  // Per device: geometryShader, fillModeNonSolid, whether creation fails.
  std::vector<std::tuple<bool, bool, bool>> devices;
  // -1 forces no device; another value is an index into the devices above.
  int32_t forced;
  bool prefer;
  // Devices in the order creation must be attempted, including a second attempt on the same one.
  std::vector<std::string> tried;
};

class VulkanProviderChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(VulkanProviderChoice, TriesDevicesInOrder) {
  const ChoiceCase& c = GetParam();
  LogCapture log;
  FakeVulkan fake;
  VulkanSettings settings;
  // With the requirements off here and below, a device lacking a feature stays a candidate and
  // only ranks lower, which is what the expected orders rely on.
  ASSERT_TRUE(settings.require_geometry_shader.Set(false));
  for (Setting<bool>* prefer : {&settings.prefer_geometry_shader, &settings.prefer_fragment_stores_and_atomics,
                                &settings.prefer_vertex_pipeline_stores_and_atomics,
                                &settings.prefer_fill_mode_non_solid}) {
    ASSERT_TRUE(prefer->Set(c.prefer));
  }
  bool any_succeeds = false;
  for (size_t i = 0; i < c.devices.size(); ++i) {
    FakePhysicalDevice& device = fake.AddDevice("GPU " + std::to_string(i));
    const auto [geometry, fill_mode, fails] = c.devices[i];
    device.features.geometryShader = geometry;
    device.features.fillModeNonSolid = fill_mode;
    device.create_result = fails ? VK_ERROR_INITIALIZATION_FAILED : VK_SUCCESS;
    any_succeeds |= !fails;
  }
  ASSERT_TRUE(settings.require_fill_mode_non_solid.Set(false));
  VulkanProvider::Options options;
  options.device_index = c.forced;
  auto provider = VulkanProvider::CreateOnInstance(fake.MakeInstance(kApiVersion1_3), options, settings);
  EXPECT_EQ(provider != nullptr, any_succeeds);
  EXPECT_EQ(fake.create_order, c.tried);
  // The device list is for debugging only.
  EXPECT_TRUE(log.Has("ui", log::kDetail,
                      "Available Vulkan physical devices (set gpu.vulkan.device to force a device):"));
  // Present as detail and absent as a warning: the pair pins the level at which the list is
  // logged.
  EXPECT_TRUE(log.Has("ui", log::kDetail, "* 0: GPU 0"));
  EXPECT_FALSE(log.Has("ui", log::kWarning, "* 0: GPU 0"));
  if (!any_succeeds) {
    EXPECT_TRUE(log.Has("ui", log::kWarning,
                        "Couldn't choose a compatible Vulkan physical device or initialize a Vulkan logical device"));
  }
  // A forced number that names no device is said before the choice.
  const bool out_of_range = c.forced >= static_cast<int>(c.devices.size());
  // Compares for equality, so a valid number or -1 must not log the line. Number 5 with three
  // devices logs the range 0 to 2. The cast above keeps -1 negative; compared as unsigned it would
  // count as out of range.
  EXPECT_EQ(log.Has("ui", log::kWarning,
                    fmt::format("gpu.vulkan.device {} names no Vulkan device (the devices are numbered 0 to {}); "
                                "choosing one",
                                c.forced, c.devices.size() - 1)),
            out_of_range);
}

// The first success ends the search, so many cases let creation fail to show the whole order.
// HigherScoreFirst: GPU 2 has both features, GPU 0 one and GPU 1 none, hence 2, 0, 1.
// ForcedDeviceFailsThenAutomatic: GPU 1 is tried because it is forced, then again as the best
// score, then 0 and 2, which tie and keep their order. With preferences off the features count for
// nothing and GPU 0 comes first.
INSTANTIATE_TEST_SUITE_P(
    Cases, VulkanProviderChoice,
    ::testing::Values(
        ChoiceCase{"OneDeviceNoScoring", {{false, false, false}}, -1, true, {"GPU 0"}},
        ChoiceCase{"SecondHasGeometryShader", {{false, false, true}, {true, false, true}}, -1, true, {"GPU 1", "GPU 0"}},
        ChoiceCase{"HigherScoreFirst",
                   {{true, false, true}, {false, false, true}, {true, true, true}},
                   -1,
                   true,
                   {"GPU 2", "GPU 0", "GPU 1"}},
        ChoiceCase{"EqualScoresKeepOrder", {{true, false, true}, {true, false, true}}, -1, true, {"GPU 0", "GPU 1"}},
        ChoiceCase{"PreferencesOff", {{false, false, true}, {true, true, true}}, -1, false, {"GPU 0", "GPU 1"}},
        ChoiceCase{"ForcedOutOfRange",
                   {{false, false, true}, {true, false, false}, {false, false, false}},
                   5,
                   true,
                   {"GPU 1"}},
        ChoiceCase{"ForcedDeviceFailsThenAutomatic",
                   {{false, false, true}, {true, false, true}, {false, false, true}},
                   1,
                   true,
                   {"GPU 1", "GPU 1", "GPU 0", "GPU 2"}},
        ChoiceCase{"ForcedDeviceWins", {{true, true, false}, {false, false, false}}, 1, true, {"GPU 1"}}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST(VulkanProvider, NoPhysicalDevices) {
  LogCapture log;
  FakeVulkan fake;
  VulkanSettings settings;
  EXPECT_FALSE(VulkanProvider::CreateOnInstance(fake.MakeInstance(kApiVersion1_3), {}, settings));
  EXPECT_TRUE(log.Has("ui", log::kWarning, "No Vulkan physical devices available"));
}

// Under an X server, a provider made for presentation on lavapipe presents
// to Xlib windows: the instance offers the kind and a queue family of the
// device can present to the display.
TEST(VulkanProviderLavapipe, PresentationUnderXvfb) {
  if (!testing::SelectLavapipe()) GTEST_SKIP() << "lavapipe (mesa-vulkan-drivers) is not installed";
  auto xvfb = app::testing::XvfbDisplay::Start(320, 240);
  if (!xvfb) GTEST_SKIP() << "no X server for the test: " << xvfb.error().message;
  void* x_display = app::testing::OpenXDisplay();
  ASSERT_NE(x_display, nullptr);
  LogCapture log;
  {
    // This scope ends before the X connection is closed, so the provider, which was given the
    // connection, is destroyed first.
    VulkanSettings settings;
    ASSERT_TRUE(settings.validation.Set(true));
    PresentationDisplay display;
    display.kind = PresentationDisplay::Kind::kXlib;
    display.connection = x_display;
    display.visual_id = app::testing::DefaultVisualId(x_display);
    VulkanProvider::Options options;
    options.with_presentation = true;
    options.display = &display;
    auto provider = VulkanProvider::Create(options, settings);
    ASSERT_TRUE(provider);
    EXPECT_TRUE(provider->instance().GetSupportedSurfaceKinds() & kSurfaceKindXlib);
    const VulkanLogicalDevice& device = *provider->logical_device();
    EXPECT_TRUE(device.ext_VK_KHR_swapchain);
    EXPECT_TRUE(device.queue_families[device.queue_family_graphics_compute].may_support_presentation);
    ASSERT_NE(provider->ui_samplers(), nullptr);
    EXPECT_NE(provider->ui_samplers()->Get(VulkanUISamplers::kLinearClampToEdge), VK_NULL_HANDLE);
  }
  app::testing::CloseXDisplay(x_display);
  // Read after the provider is gone, so validation messages from its destruction count too.
  EXPECT_EQ(log.DebugMessages(), std::vector<std::string>());
}

}  // namespace
}  // namespace qel::gpu::vulkan
