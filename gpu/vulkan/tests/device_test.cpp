/*
 * Checks how a logical device is made from a physical one: the features, extensions, queues and
 * entry points it gets, and what is logged when it is refused. The first test runs on lavapipe and
 * compares the device record with the driver's report and with the create info caught by a hook.
 * The others run on a fake: a test sets up the physical device and settings, makes an instance,
 * calls VulkanLogicalDevice::Create, then looks at the result, at what the fake was asked to
 * create and at the log. Setup has to come before the Create call it is meant for.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "gpu/vulkan/tests/fake_physical_devices.h"
#include "gpu/vulkan/tests/lavapipe.h"
#include "gpu/vulkan/vulkan_device.h"

namespace qel::gpu::vulkan {
namespace {

using testing::FakeDeviceTest;
using testing::FakePhysicalDevice;
using testing::FakeVulkan;
using testing::LogCapture;

// Compares by content, so a literal can be looked up in a list of std::string.
bool Contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Records what the device was created with, then creates it for real.
PFN_vkCreateDevice g_real_create_device = nullptr;
// These start zeroed and are written only when the matching struct is in the create chain, so a
// struct that was not passed reads as all of its features being off.
VkPhysicalDeviceFeatures g_enabled_core = {};
VkPhysicalDeviceVulkan12Features g_enabled_12 = {};
VkPhysicalDeviceVulkan13Features g_enabled_13 = {};
VkPhysicalDeviceRobustness2FeaturesEXT g_enabled_robustness2 = {};
VkPhysicalDeviceCustomBorderColorFeaturesEXT g_enabled_border = {};

// Vulkan takes a plain function pointer, which cannot carry state, so the results and the real
// function live in globals. The structs are copied because the caller's chain need not outlive the
// call. The copies keep their old pNext pointers, so only their feature fields may be read
// afterwards.
VKAPI_ATTR VkResult VKAPI_CALL RecordingCreateDevice(VkPhysicalDevice physical, const VkDeviceCreateInfo* info,
                                                     const VkAllocationCallbacks* allocator, VkDevice* out) {
  // Core features are expected in pEnabledFeatures. A device created with them in a
  // VkPhysicalDeviceFeatures2 in the chain has to leave this pointer null, and the hook would then
  // crash here.
  g_enabled_core = *info->pEnabledFeatures;
  // Vulkan's chained structs all begin with sType and pNext, so the chain can be walked through
  // the base type and cast once sType tells which struct it is. Other types are passed over.
  for (auto* s = static_cast<const VkBaseInStructure*>(info->pNext); s; s = s->pNext) {
    if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES) {
      g_enabled_12 = *reinterpret_cast<const VkPhysicalDeviceVulkan12Features*>(s);
    } else if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES) {
      g_enabled_13 = *reinterpret_cast<const VkPhysicalDeviceVulkan13Features*>(s);
    } else if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT) {
      g_enabled_robustness2 = *reinterpret_cast<const VkPhysicalDeviceRobustness2FeaturesEXT*>(s);
    } else if (s->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CUSTOM_BORDER_COLOR_FEATURES_EXT) {
      g_enabled_border = *reinterpret_cast<const VkPhysicalDeviceCustomBorderColorFeaturesEXT*>(s);
    }
  }
  return g_real_create_device(physical, info, allocator, out);
}

// On lavapipe with validation: every feature flag of the record is what the
// device reports and what was enabled on it, and the lists are logged.
TEST(VulkanDeviceLavapipe, RecordMatchesReportedAndEnabledFeatures) {
  if (!testing::SelectLavapipe()) GTEST_SKIP() << "lavapipe (mesa-vulkan-drivers) is not installed";
  // Declared before the instance and the device, so it is still capturing while they are
  // destroyed.
  LogCapture log;
  VulkanSettings settings;
  VulkanApiInstance::Options options;
  options.validation = true;
  auto instance = VulkanApiInstance::Create(options);
  ASSERT_TRUE(instance);
  EXPECT_TRUE(Contains(instance->enabled_layers(), "VK_LAYER_KHRONOS_validation"));
  EXPECT_TRUE(instance->has_debug_messenger());
  const std::vector<VkPhysicalDevice> physical = instance->EnumeratePhysicalDevices();
  ASSERT_EQ(physical.size(), 1u);

  // The same instance functions with device creation recorded.
  g_real_create_device = instance->functions().vkCreateDevice;
  // This is a copy, so replacing its vkCreateDevice leaves the original instance calling the real
  // one. The global has to be filled before Create runs on the recording instance, since the hook
  // forwards through it.
  InstanceFunctions functions = instance->functions();
  functions.vkCreateDevice = RecordingCreateDevice;
  auto recording = VulkanApiInstance::CreateOverFunctions(functions, instance->api_version(), instance->extensions());
  auto device = VulkanLogicalDevice::Create(*recording, physical[0], true, false, settings);
  ASSERT_TRUE(device);

  VkPhysicalDeviceRobustness2FeaturesEXT robustness2 = MakeStruct<VkPhysicalDeviceRobustness2FeaturesEXT>(
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT);
  VkPhysicalDeviceCustomBorderColorFeaturesEXT border = MakeStruct<VkPhysicalDeviceCustomBorderColorFeaturesEXT>(
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CUSTOM_BORDER_COLOR_FEATURES_EXT);
  auto vulkan13 = MakeStruct<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
  auto vulkan12 = MakeStruct<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
  auto features2 = MakeStruct<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
  // One query fills the whole chain: core features, then 1.2, then 1.3, then the extension
  // structs. An extension struct is linked only if the device record says that its extension is
  // present.
  features2.pNext = &vulkan12;
  vulkan12.pNext = &vulkan13;
  vulkan13.pNext = device->ext_VK_EXT_robustness2 ? &robustness2 : nullptr;
  robustness2.pNext = device->ext_VK_EXT_custom_border_color ? &border : nullptr;
  instance->functions().vkGetPhysicalDeviceFeatures2(physical[0], &features2);
  const VkPhysicalDeviceFeatures& core = features2.features;

  // One feature seen from three sides: the flag in the device record, what the driver reports, and
  // what was passed to vkCreateDevice. The name is also the text expected in the log.
  struct Case {
    const char* name;
    bool record;
    VkBool32 reported;
    VkBool32 enabled;
  };
  // Sparse features are usable only with a queue family that can bind sparse memory. If none was
  // chosen, the two sparse rows expect false even where the driver reports the feature.
  const bool sparse = device->queue_family_sparse_binding != UINT32_MAX;
  const Case cases[] = {
      {"robustBufferAccess", device->robustBufferAccess, core.robustBufferAccess, g_enabled_core.robustBufferAccess},
      {"fullDrawIndexUint32", device->fullDrawIndexUint32, core.fullDrawIndexUint32, g_enabled_core.fullDrawIndexUint32},
      {"independentBlend", device->independentBlend, core.independentBlend, g_enabled_core.independentBlend},
      {"geometryShader", device->geometryShader, core.geometryShader, g_enabled_core.geometryShader},
      {"tessellationShader", device->tessellationShader, core.tessellationShader, g_enabled_core.tessellationShader},
      {"sampleRateShading", device->sampleRateShading, core.sampleRateShading, g_enabled_core.sampleRateShading},
      {"depthClamp", device->depthClamp, core.depthClamp, g_enabled_core.depthClamp},
      {"fillModeNonSolid", device->fillModeNonSolid, core.fillModeNonSolid, g_enabled_core.fillModeNonSolid},
      {"samplerAnisotropy", device->samplerAnisotropy, core.samplerAnisotropy, g_enabled_core.samplerAnisotropy},
      {"occlusionQueryPrecise", device->occlusionQueryPrecise, core.occlusionQueryPrecise,
       g_enabled_core.occlusionQueryPrecise},
      {"vertexPipelineStoresAndAtomics", device->vertexPipelineStoresAndAtomics, core.vertexPipelineStoresAndAtomics,
       g_enabled_core.vertexPipelineStoresAndAtomics},
      {"fragmentStoresAndAtomics", device->fragmentStoresAndAtomics, core.fragmentStoresAndAtomics,
       g_enabled_core.fragmentStoresAndAtomics},
      {"shaderClipDistance", device->shaderClipDistance, core.shaderClipDistance, g_enabled_core.shaderClipDistance},
      {"shaderCullDistance", device->shaderCullDistance, core.shaderCullDistance, g_enabled_core.shaderCullDistance},
      {"sparseBinding", device->sparseBinding, sparse && core.sparseBinding, g_enabled_core.sparseBinding},
      {"sparseResidencyBuffer", device->sparseResidencyBuffer, sparse && core.sparseResidencyBuffer,
       g_enabled_core.sparseResidencyBuffer},
      {"samplerMirrorClampToEdge", device->samplerMirrorClampToEdge, vulkan12.samplerMirrorClampToEdge,
       g_enabled_12.samplerMirrorClampToEdge},
      {"uniformBufferStandardLayout", device->uniformBufferStandardLayout, vulkan12.uniformBufferStandardLayout,
       g_enabled_12.uniformBufferStandardLayout},
      {"scalarBlockLayout", device->scalarBlockLayout, vulkan12.scalarBlockLayout, g_enabled_12.scalarBlockLayout},
      {"shaderDemoteToHelperInvocation", device->shaderDemoteToHelperInvocation,
       vulkan13.shaderDemoteToHelperInvocation, g_enabled_13.shaderDemoteToHelperInvocation},
      {"dynamicRendering", device->dynamicRendering, vulkan13.dynamicRendering, g_enabled_13.dynamicRendering},
      {"nullDescriptor", device->nullDescriptor, robustness2.nullDescriptor, g_enabled_robustness2.nullDescriptor},
      {"customBorderColors", device->customBorderColors, border.customBorderColors, g_enabled_border.customBorderColors},
  };
  for (const Case& c : cases) {
    // The record is a bool and the other two are VkBool32, so both are compared with VK_FALSE
    // first. Checking both sides catches a feature that is recorded but was never enabled, and one
    // that was enabled but is not recorded.
    EXPECT_EQ(c.record, c.reported != VK_FALSE) << c.name;
    EXPECT_EQ(c.record, c.enabled != VK_FALSE) << c.name;
    // Only features that are on are looked up in the log; nothing is checked about lines for those
    // that are off.
    if (c.record) {
      EXPECT_TRUE(log.Has("ui", log::kDetail, fmt::format("* {}", c.name))) << c.name;
    }
  }
  // The table would also pass if a feature were off on all three sides. This one is required for
  // GPU emulation, which the device was created for, so it has to be on.
  EXPECT_TRUE(device->scalarBlockLayout);
  EXPECT_TRUE(log.Has("ui", log::kDetail, "Enabled Vulkan device extensions:"));
  EXPECT_TRUE(log.Has("ui", log::kDetail, fmt::format("* maxImageDimension2D: {}", device->maxImageDimension2D)));
  EXPECT_TRUE(log.Has("ui", log::kDetail, "* driverID: MesaLlvmpipe"));
  for (const std::string& extension : device->enabled_extensions) {
    EXPECT_TRUE(log.Has("ui", log::kDetail, fmt::format("* {}", extension))) << extension;
  }
  // A queue to take, recursively.
  {
    auto outer = device->AcquireQueue(device->queue_family_graphics_compute, 0);
    // Taken on the same thread while outer is still held, so a lock that is not recursive would
    // hang here. The block ends both before the device is destroyed.
    auto inner = device->AcquireQueue(device->queue_family_graphics_compute, 0);
    EXPECT_NE(inner.queue, VK_NULL_HANDLE);
    EXPECT_EQ(device->functions.vkQueueWaitIdle(inner.queue), VK_SUCCESS);
  }
  // Vulkan wants a device destroyed before its instance, hence this order. The messages are
  // compared last so that anything the validation layer says during destruction, such as about
  // leaked objects, fails the test too.
  device.reset();
  recording.reset();
  instance.reset();
  EXPECT_EQ(log.DebugMessages(), std::vector<std::string>());
}

// Fixture for single tests on the fake. The parameterized suites below give FakeDeviceTest a
// TestWithParam base instead, which adds GetParam() to the same members.
class VulkanDevice : public FakeDeviceTest<> {};

// One way to spoil, or just to alter, a device that would otherwise be accepted. The change is a
// plain function pointer, so the lambdas in the table cannot capture anything and work only on
// their arguments.
struct RefusalCase {
  const char* name;
  void (*change)(FakePhysicalDevice&, VulkanSettings&);
  bool with_swapchain;
  const char* message;  // null: the device is created
};

class VulkanDeviceRefusal : public FakeDeviceTest<::testing::TestWithParam<RefusalCase>> {};

TEST_P(VulkanDeviceRefusal, LogsWhyWithTheRealKeys) {
  const RefusalCase& c = GetParam();
  // Set before the change is applied, so that a case can take the extension away again, as
  // noSwapchain does.
  physical.extensions = {"VK_KHR_swapchain"};
  c.change(physical, settings);
  VulkanApiInstance::Extensions extensions;
  // The surface extensions are on in every case, so the swapchain cases are decided by the device
  // and not by what the instance lacks.
  extensions.khr_surface = extensions.khr_xlib_surface = true;
  auto instance = fake.MakeInstance(kApiVersion1_3, extensions);
  auto device = VulkanLogicalDevice::Create(*instance, physical.handle(), true, c.with_swapchain, settings);
  // Cases that expect a device stop here, without looking at the log.
  if (!c.message) {
    EXPECT_TRUE(device);
    return;
  }
  EXPECT_FALSE(device);
  // The whole line is compared, including the device name and any setting key in it, so renaming a
  // setting means changing the text here as well.
  EXPECT_TRUE(log.Has("ui", log::kWarning, c.message)) << c.message;
}

// Each refusal has its own message, so a case shows which check failed and not merely that
// creation did. geometryShaderNotRequired is the counterpart of geometryShaderRequired: the same
// missing feature is accepted once the setting is off.
INSTANTIATE_TEST_SUITE_P(
    Cases, VulkanDeviceRefusal,
    ::testing::Values(
        RefusalCase{"independentBlend", [](FakePhysicalDevice& d, VulkanSettings&) { d.features.independentBlend = 0; },
                    false, "Vulkan device 'Fake GPU' doesn't support the independentBlend feature required for GPU emulation"},
        RefusalCase{"fragmentStores",
                    [](FakePhysicalDevice& d, VulkanSettings&) { d.features.fragmentStoresAndAtomics = 0; }, false,
                    "Vulkan device 'Fake GPU' doesn't support fragmentStoresAndAtomics, which is required for Vulkan "
                    "GPU emulation parity"},
        RefusalCase{"vertexStores",
                    [](FakePhysicalDevice& d, VulkanSettings&) { d.features.vertexPipelineStoresAndAtomics = 0; }, false,
                    "Vulkan device 'Fake GPU' doesn't support vertexPipelineStoresAndAtomics, which is required for "
                    "Vulkan GPU emulation parity"},
        RefusalCase{"scalarBlockLayout", [](FakePhysicalDevice& d, VulkanSettings&) { d.vulkan12.scalarBlockLayout = 0; },
                    false,
                    "Vulkan device 'Fake GPU' doesn't support scalarBlockLayout, which is required for Vulkan GPU "
                    "emulation parity"},
        RefusalCase{"geometryShaderRequired",
                    [](FakePhysicalDevice& d, VulkanSettings&) { d.features.geometryShader = 0; }, false,
                    "Vulkan device 'Fake GPU' doesn't support geometryShader, but "
                    "gpu.vulkan.require_geometry_shader=true"},
        RefusalCase{"geometryShaderNotRequired",
                    [](FakePhysicalDevice& d, VulkanSettings& s) {
                      d.features.geometryShader = 0;
                      // A failed ASSERT returns from this lambda only, so the test body would
                      // still go on to create the device.
                      ASSERT_TRUE(s.require_geometry_shader.Set(false));
                    },
                    false, nullptr},
        RefusalCase{"fillModeRequired", [](FakePhysicalDevice& d, VulkanSettings&) { d.features.fillModeNonSolid = 0; },
                    false,
                    "Vulkan device 'Fake GPU' doesn't support fillModeNonSolid, but "
                    "gpu.vulkan.require_fill_mode_non_solid=true"},
        RefusalCase{"noGraphicsFamily",
                    [](FakePhysicalDevice& d, VulkanSettings&) { d.families[0].queueFlags = VK_QUEUE_COMPUTE_BIT; },
                    false, "Vulkan device 'Fake GPU' doesn't provide a graphics and compute queue family"},
        RefusalCase{"noSwapchain", [](FakePhysicalDevice& d, VulkanSettings&) { d.extensions.clear(); }, true,
                    "Vulkan device 'Fake GPU' doesn't support swapchains"},
        // Without a known display a graphics family may present: no Win32
        // query is needed any more.
        RefusalCase{"presentationWithoutDisplay", [](FakePhysicalDevice&, VulkanSettings&) {}, true, nullptr},
        RefusalCase{"presentationComputeOnlyFamily",
                    [](FakePhysicalDevice& d, VulkanSettings&) {
                      // Leaves two families, neither with the graphics bit, so there is no second
                      // one to fall back on. The message is about the missing graphics and compute
                      // family, although presentation was asked for as well.
                      d.families.push_back(d.families[0]);
                      d.families[0].queueFlags = VK_QUEUE_COMPUTE_BIT;
                      d.families[1].queueFlags = VK_QUEUE_COMPUTE_BIT;
                    },
                    true, "Vulkan device 'Fake GPU' doesn't provide a graphics and compute queue family"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The same device is refused and then accepted, with only the fake's answer about Xlib
// presentation changed in between. This differs from presentationWithoutDisplay above, where no
// display is passed and the family is taken as able to present.
TEST_F(VulkanDevice, XlibDisplayDecidesWhichFamiliesMayPresent) {
  physical.extensions = {"VK_KHR_swapchain"};
  VulkanApiInstance::Extensions extensions;
  extensions.khr_surface = extensions.khr_xlib_surface = true;
  auto instance = fake.MakeInstance(kApiVersion1_3, extensions);
  // The null display pointer is enough because the answer comes from physical.xlib_presentation
  // and no X server is involved.
  PresentationDisplay display{PresentationDisplay::Kind::kXlib, nullptr, 33};
  EXPECT_FALSE(VulkanLogicalDevice::Create(*instance, physical.handle(), true, true, settings, &display));
  EXPECT_TRUE(log.Has("ui", log::kWarning,
                      "Vulkan device 'Fake GPU' doesn't provide a queue family that supports presentation"));
  physical.xlib_presentation = true;
  auto device = VulkanLogicalDevice::Create(*instance, physical.handle(), true, true, settings, &display);
  ASSERT_TRUE(device);
  EXPECT_TRUE(device->queue_families[0].may_support_presentation);
  EXPECT_TRUE(device->ext_VK_KHR_swapchain);
  // The swapchain entry point has to be loaded along with the extension, or the device could not
  // present.
  EXPECT_NE(device->functions.vkQueuePresentKHR, nullptr);
}

// An API 1.0 instance with a 1.3 device: 1.0 with the device's patch, the
// line on the limit, and the 1.1/1.3 entry points from the KHR names only
// with their extensions.
TEST_F(VulkanDevice, InstanceAt10LimitsTheDevice) {
  // Memory requirements and dynamic rendering are offered as extensions, while the ones behind
  // vkBindBufferMemory2KHR and vkGetDeviceBufferMemoryRequirementsKHR are left out, so the checks
  // below see both outcomes.
  physical.extensions = {"VK_KHR_get_memory_requirements2", "VK_KHR_dynamic_rendering"};
  VulkanApiInstance::Extensions extensions;
  extensions.khr_get_physical_device_properties2 = true;
  auto instance = fake.MakeInstance(VK_MAKE_API_VERSION(0, 1, 0, 0), extensions);
  // Without 1.2 features there is no scalar block layout for emulation.
  EXPECT_FALSE(VulkanLogicalDevice::Create(*instance, physical.handle(), true, false, settings));
  auto device = VulkanLogicalDevice::Create(*instance, physical.handle(), false, false, settings);
  ASSERT_TRUE(device);
  // Major and minor come from the lower of the two versions, 1.0 against 1.3, while the patch
  // stays the device's own 204.
  EXPECT_EQ(device->apiVersion, VK_MAKE_API_VERSION(0, 1, 0, 204));
  EXPECT_TRUE(log.Has("ui", log::kDetail, "Device supports Vulkan API 1.3.204, but the used version is limited by the instance"));
  EXPECT_TRUE(log.Has("ui", log::kInfo,
                      "Vulkan device 'Fake GPU': API 1.0.204, vendor 0x10DE, device 0x1234, driver version 0x0"));
  const auto& fetched = fake.device_functions_fetched;
  EXPECT_TRUE(Contains(fetched, "vkGetBufferMemoryRequirements2KHR"));
  EXPECT_FALSE(Contains(fetched, "vkBindBufferMemory2KHR"));
  EXPECT_FALSE(Contains(fetched, "vkGetBufferMemoryRequirements2"));
  // Dynamic rendering below 1.1 is asked for only with GPU emulation.
  EXPECT_FALSE(Contains(fetched, "vkCmdBeginRenderingKHR"));
  EXPECT_FALSE(Contains(fetched, "vkGetDeviceBufferMemoryRequirementsKHR"));
  // The pointer fetched under the KHR name is stored in the field with the core name, so callers
  // need not know where it came from. A null field means that the function is not available and
  // must not be called.
  EXPECT_NE(device->functions.vkGetBufferMemoryRequirements2, nullptr);
  EXPECT_EQ(device->functions.vkBindBufferMemory2, nullptr);
  EXPECT_EQ(device->functions.vkGetDeviceBufferMemoryRequirements, nullptr);
  // Without GPU emulation no core feature is enabled, yet the portability
  // capabilities hold on a device without the portability subset.
  EXPECT_EQ(physical.created.features.independentBlend, VK_FALSE);
  EXPECT_FALSE(device->independentBlend);
  EXPECT_TRUE(device->constantAlphaColorBlendFactors && device->imageViewFormatSwizzle && device->pointPolygons &&
              device->separateStencilMaskRef && device->imageViewFormatReinterpretation &&
              device->shaderSampleRateInterpolationFunctions);
}

// Here the device is the lower side, 1.2 under a 1.3 instance. Dynamic rendering is core only from
// 1.3, so it has to come from the extension: its own feature struct is read and enabled, and the
// functions are fetched with the KHR suffix. The record sets the same dynamicRendering flag that
// the lavapipe test compares with the 1.3 feature.
TEST_F(VulkanDevice, DynamicRenderingExtensionBelow13) {
  physical.properties.apiVersion = VK_MAKE_API_VERSION(0, 1, 2, 0);
  physical.extensions = {"VK_KHR_dynamic_rendering"};
  physical.dynamic_rendering.dynamicRendering = VK_TRUE;
  auto instance = fake.MakeInstance(kApiVersion1_3);
  auto device = VulkanLogicalDevice::Create(*instance, physical.handle(), true, false, settings);
  ASSERT_TRUE(device);
  EXPECT_TRUE(device->ext_VK_KHR_dynamic_rendering);
  EXPECT_TRUE(device->dynamicRendering);
  EXPECT_TRUE(physical.created.dynamic_rendering);
  EXPECT_TRUE(Contains(physical.created.extensions, "VK_KHR_dynamic_rendering"));
  EXPECT_TRUE(Contains(fake.device_functions_fetched, "vkCmdBeginRenderingKHR"));
  EXPECT_TRUE(Contains(fake.device_functions_fetched, "vkCmdEndRenderingKHR"));
}

// Queue flags of the families in index order, and the choice expected from them. A sparse value of
// UINT32_MAX means that no family is used for sparse binding. The pairs in queues begin with the
// family index.
struct QueueCase {
  const char* name;
  std::vector<VkQueueFlags> families;
  bool sparse_feature;
  uint32_t graphics_compute;
  uint32_t sparse;
  std::vector<std::pair<uint32_t, uint32_t>> queues;
};

class VulkanDeviceQueues : public FakeDeviceTest<::testing::TestWithParam<QueueCase>> {};

TEST_P(VulkanDeviceQueues, ChoosesFamilies) {
  const QueueCase& c = GetParam();
  physical.families.clear();
  // Each family has a single queue, no timestamp bits and a transfer granularity of one texel, so
  // the families differ in their flags alone.
  for (VkQueueFlags flags : c.families) physical.families.push_back({flags, 1, 0, {1, 1, 1}});
  physical.features.sparseBinding = physical.features.sparseResidencyBuffer = c.sparse_feature;
  auto instance = fake.MakeInstance(kApiVersion1_3);
  auto device = VulkanLogicalDevice::Create(*instance, physical.handle(), true, false, settings);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->queue_family_graphics_compute, c.graphics_compute);
  EXPECT_EQ(device->queue_family_sparse_binding, c.sparse);
  EXPECT_EQ(physical.created.queues, c.queues);
  // Both the feature and a family for it are needed. In NoSparseFamily the fake reports the
  // feature, yet it is neither recorded nor enabled.
  EXPECT_EQ(device->sparseBinding, c.sparse != UINT32_MAX);
  EXPECT_EQ(device->sparseResidencyBuffer, c.sparse != UINT32_MAX);
  EXPECT_EQ(physical.created.features.sparseBinding, c.sparse != UINT32_MAX);
}

constexpr VkQueueFlags kGC = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
// With sparse binding only in family 1, two families are used. When family 2 can do everything, it
// wins over the earlier family 0 and one queue entry serves both roles. With the feature off, the
// sparse bit of family 0 is ignored. In the last case family 0 has compute without graphics, so
// the choice moves on to family 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, VulkanDeviceQueues,
    ::testing::Values(QueueCase{"SparseInSecondFamily", {kGC, VK_QUEUE_SPARSE_BINDING_BIT}, true, 0, 1, {{0, 1}, {1, 1}}},
                      QueueCase{"AllThreeInOneFamily",
                                {kGC, VK_QUEUE_SPARSE_BINDING_BIT, kGC | VK_QUEUE_SPARSE_BINDING_BIT},
                                true,
                                2,
                                2,
                                {{2, 1}}},
                      QueueCase{"NoSparseFeature", {kGC | VK_QUEUE_SPARSE_BINDING_BIT}, false, 0, UINT32_MAX, {{0, 1}}},
                      QueueCase{"NoSparseFamily", {VK_QUEUE_COMPUTE_BIT, kGC}, true, 1, UINT32_MAX, {{1, 1}}}),
    [](const ::testing::TestParamInfo<QueueCase>& info) { return std::string(info.param.name); });

// The results set on the fake add up from step to step. VK_INCOMPLETE from the count query is
// tolerated, but from the list query it refuses the device, as the list might lack entries. In the
// last step the list result is still VK_INCOMPLETE, yet the count error is the one logged because
// that query comes first.
TEST_F(VulkanDevice, ExtensionEnumerationResults) {
  physical.extensions = {"VK_EXT_shader_stencil_export"};
  auto instance = fake.MakeInstance(kApiVersion1_3);
  physical.extension_count_result = VK_INCOMPLETE;
  auto device = VulkanLogicalDevice::Create(*instance, physical.handle(), true, false, settings);
  ASSERT_TRUE(device);
  EXPECT_TRUE(device->ext_VK_EXT_shader_stencil_export);
  physical.extension_list_result = VK_INCOMPLETE;
  EXPECT_FALSE(VulkanLogicalDevice::Create(*instance, physical.handle(), true, false, settings));
  EXPECT_TRUE(log.Has("ui", log::kWarning, "Failed to get the Vulkan device 'Fake GPU' extensions"));
  physical.extension_count_result = VK_ERROR_OUT_OF_HOST_MEMORY;
  EXPECT_FALSE(VulkanLogicalDevice::Create(*instance, physical.handle(), true, false, settings));
  EXPECT_TRUE(log.Has("ui", log::kWarning, "Failed to get the Vulkan device 'Fake GPU' extension count"));
}

// The device passes the checks on its features, and creation itself fails. That is logged as an
// error, while the refusals above are warnings, and the result appears by name:
// VK_ERROR_DEVICE_LOST becomes ErrorDeviceLost.
TEST_F(VulkanDevice, FailedCreationNamesTheResult) {
  physical.create_result = VK_ERROR_DEVICE_LOST;
  auto instance = fake.MakeInstance(kApiVersion1_3);
  EXPECT_FALSE(VulkanLogicalDevice::Create(*instance, physical.handle(), true, false, settings));
  EXPECT_TRUE(log.Has("ui", log::kError,
                      "Failed to create a Vulkan logical device from the physical device 'Fake GPU': ErrorDeviceLost"));
}

}  // namespace
}  // namespace qel::gpu::vulkan
