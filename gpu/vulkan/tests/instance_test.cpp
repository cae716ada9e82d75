/*
 * Covers the Vulkan instance wrapper: the names it prints for enumerants, the form and level of
 * debug messages, and how an instance is created with different loaders and options. The creation
 * tests put WrappedGetInstanceProcAddr between the instance and the real loader, where it notes
 * each name asked for and swaps in RefusingCreateInstance. Global flags steer those two functions,
 * because Vulkan entry points carry no user pointer. A test that sets a flag therefore has to put
 * it back for the next one. Tests that need a driver skip when lavapipe is missing.
 */
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "gpu/vulkan/tests/lavapipe.h"
#include "gpu/vulkan/vulkan_instance.h"

namespace qel::gpu::vulkan {
namespace {

using testing::LogCapture;

// Linear search by content; the string_view lets callers pass literals without building a string.
bool Contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The vendor suffix stays in some names (ErrorOutOfDateKHR) and is gone from others
// (ErrorValidationFailed), so the expected text can't be derived from the macro by rule.
TEST(VulkanNames, EnumerantNames) {
  EXPECT_EQ(ResultName(VK_ERROR_OUT_OF_DATE_KHR), "ErrorOutOfDateKHR");
  EXPECT_EQ(ResultName(VK_ERROR_OUT_OF_HOST_MEMORY), "ErrorOutOfHostMemory");
  EXPECT_EQ(ResultName(VK_ERROR_VALIDATION_FAILED_EXT), "ErrorValidationFailed");
  EXPECT_EQ(ResultName(VK_ERROR_NOT_PERMITTED_KHR), "ErrorNotPermitted");
  EXPECT_EQ(ResultName(VK_ERROR_INVALID_SHADER_NV), "ErrorInvalidShaderNV");
  // Given as a number, so the line compiles with Vulkan headers that lack this enumerant, and the
  // name must still be known.
  EXPECT_EQ(ResultName(static_cast<VkResult>(-1000483000)), "ErrorNotEnoughSpaceKHR");
  EXPECT_EQ(ResultName(VK_PIPELINE_COMPILE_REQUIRED), "PipelineCompileRequired");
  // A value without a name is printed in hexadecimal: 12345 is 0x3039.
  EXPECT_EQ(ResultName(static_cast<VkResult>(12345)), "invalid ( 3039 )");
  EXPECT_EQ(DriverIdName(VK_DRIVER_ID_AMD_PROPRIETARY), "AmdProprietary");
  EXPECT_EQ(DriverIdName(VK_DRIVER_ID_MESA_LLVMPIPE), "MesaLlvmpipe");
  EXPECT_EQ(FilterName(VK_FILTER_LINEAR), "Linear");
  EXPECT_EQ(AddressModeName(VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE), "ClampToEdge");
  EXPECT_EQ(ObjectTypeName(VK_OBJECT_TYPE_DEBUG_UTILS_MESSENGER_EXT), "DebugUtilsMessengerEXT");
  // Sets of bits are listed from the lowest up, and an empty set gives bare braces.
  EXPECT_EQ(SampleCountsName(VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT), "{ 1 | 4 }");
  EXPECT_EQ(SampleCountsName(0), "{}");
}

TEST(VulkanInstance, DebugMessageLineFormat) {
  VkDebugUtilsLabelEXT queue_label = MakeStruct<VkDebugUtilsLabelEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT);
  queue_label.pLabelName = "frame";
  VkDebugUtilsObjectNameInfoEXT objects[2] = {
      MakeStruct<VkDebugUtilsObjectNameInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT),
      MakeStruct<VkDebugUtilsObjectNameInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT)};
  objects[0].objectType = VK_OBJECT_TYPE_BUFFER;
  objects[0].objectHandle = 0xABC0;
  objects[0].pObjectName = "upload";
  // An object type without a name and no object name: the expected text shows the type as
  // hexadecimal 7777 and has no quoted part after the handle.
  objects[1].objectType = static_cast<VkObjectType>(0x7777);
  objects[1].objectHandle = 1;
  auto data = MakeStruct<VkDebugUtilsMessengerCallbackDataEXT>(
      VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT);
  data.messageIdNumber = -5;
  data.pMessageIdName = "VUID-x";
  data.pMessage = "bad";
  data.queueLabelCount = 1;
  data.pQueueLabels = &queue_label;
  data.objectCount = 2;
  data.pObjects = objects;
  // The order is severity, types, ID number with its name, message, then queue labels and objects
  // numbered from 0 in one pair of parentheses. Handles are lowercase hexadecimal, so 0xABC0
  // appears as 0xabc0.
  EXPECT_EQ(VulkanApiInstance::FormatDebugMessage(VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
                                                  VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                                      VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT,
                                                  data),
            "Vulkan Error ({ General | Performance }, ID -5: VUID-x): bad (queue label 0: frame, object 0: Buffer "
            "0xabc0 'upload', object 1: invalid ( 7777 ) 0x1)");

  // A severity without a name, no type bits, nothing else: below a warning,
  // so logged for debugging, as the loader's information is; warnings and
  // errors keep their levels.
  LogCapture log;
  // With no ID name, message, labels or objects, their separators must vanish too, leaving just
  // the types and the ID number.
  auto bare = MakeStruct<VkDebugUtilsMessengerCallbackDataEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT);
  bare.messageIdNumber = 7;
  // The callback must return VK_FALSE whatever it is given; VK_TRUE would ask the layer to abort
  // the Vulkan call that raised the message.
  EXPECT_EQ(VulkanApiInstance::DebugMessageCallback(static_cast<VkDebugUtilsMessageSeverityFlagBitsEXT>(0x20), 0,
                                                    &bare, nullptr),
            VK_FALSE);
  EXPECT_TRUE(log.Has("gpu", log::kDetail, "Vulkan invalid ( 20 ) ({}, ID 7)"));
  auto loader = MakeStruct<VkDebugUtilsMessengerCallbackDataEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT);
  loader.pMessageIdName = "Loader Message";
  loader.pMessage = "linux_read_sorted_physical_devices:";
  // Counts the "gpu" lines at exactly this level; each comparison adds 0 or 1.
  const auto count = [&log](int level) {
    size_t n = 0;
    for (const auto& line : log.Lines()) n += line.category == "gpu" && line.level == level;
    return n;
  };
  for (const auto& [severity, level] : {std::pair{VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT, log::kDetail},
                                        std::pair{VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT, log::kWarning},
                                        std::pair{VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT, log::kError}}) {
    // Measured afresh for each severity, since the unnamed severity above has already left a line
    // at kDetail.
    const size_t before = count(level);
    (void)VulkanApiInstance::DebugMessageCallback(severity, VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT, &loader,
                                                  nullptr);
    EXPECT_EQ(count(level), before + 1) << severity;
  }
  // Information messages go to kDetail, so none of the calls may have written at kInfo.
  EXPECT_EQ(count(log::kInfo), 0u);
}

// Creation returns null rather than ending the program, and the error names the library that was
// asked for.
TEST(VulkanInstance, MissingLoaderIsReported) {
  LogCapture log;
  VulkanApiInstance::Options options;
  options.loader_library = "libnot-a-vulkan-loader.so.9";
  EXPECT_FALSE(VulkanApiInstance::Create(options));
  EXPECT_TRUE(log.Has("ui", log::kError, "Failed to load libnot-a-vulkan-loader.so.9"));
}

// The loader's real entry point, behind a wrapper that can hide
// vkEnumerateInstanceVersion (a 1.0 loader) and records what was fetched.
std::vector<std::string> g_fetched;
// While set, the version query is reported as absent, which is how a Vulkan 1.0 loader looks to
// its caller.
bool g_hide_version = false;
// While set, instance creation with any layer fails; creation without layers still passes.
bool g_refuse_layers = false;
// The layer count of each creation attempt, in order.
std::vector<uint32_t> g_layer_counts;
// Filled when vkCreateInstance is looked up through the wrapper, so that lookup has to come before
// RefusingCreateInstance runs.
PFN_vkCreateInstance g_real_create_instance = nullptr;

VKAPI_ATTR VkResult VKAPI_CALL RefusingCreateInstance(const VkInstanceCreateInfo* info,
                                                      const VkAllocationCallbacks* allocator, VkInstance* out) {
  // Recorded before the refusal, so failed attempts count as well.
  g_layer_counts.push_back(info->enabledLayerCount);
  if (g_refuse_layers && info->enabledLayerCount) return VK_ERROR_LAYER_NOT_PRESENT;
  return g_real_create_instance(info, allocator, out);
}

// Loads the loader on first use. The library object is static because the function pointers taken
// from it are used long after this call returns.
PFN_vkGetInstanceProcAddr RealGetInstanceProcAddr() {
  static platform::DynamicLibrary loader;
  if (!loader.IsLoaded()) loader.Load(VulkanApiInstance::kLoaderLibrary);
  return reinterpret_cast<PFN_vkGetInstanceProcAddr>(loader.GetRawSymbol("vkGetInstanceProcAddr"));
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL WrappedGetInstanceProcAddr(VkInstance instance, const char* name) {
  // Noted before anything is hidden, so the list holds what was asked for and not what was found.
  g_fetched.push_back(name);
  if (g_hide_version && !std::strcmp(name, "vkEnumerateInstanceVersion")) return nullptr;
  const PFN_vkVoidFunction real = RealGetInstanceProcAddr()(instance, name);
  // The replacement goes in on every lookup; with g_refuse_layers off it just counts and passes
  // the call on.
  if (!std::strcmp(name, "vkCreateInstance")) {
    g_real_create_instance = reinterpret_cast<PFN_vkCreateInstance>(real);
    return reinterpret_cast<PFN_vkVoidFunction>(RefusingCreateInstance);
  }
  return real;
}

TEST(VulkanInstance, LoaderVersionChoosesPropertiesEntryPoints) {
  if (!testing::SelectLavapipe()) GTEST_SKIP() << "lavapipe (mesa-vulkan-drivers) is not installed";
  // The hidden version comes first, and the list of fetched names is cleared on each pass so the
  // two runs don't mix.
  for (bool hide : {true, false}) {
    SCOPED_TRACE(hide ? "1.0 loader" : "current loader");
    LogCapture log;
    g_fetched.clear();
    g_hide_version = hide;
    VulkanApiInstance::Options options;
    options.get_instance_proc_addr_override = WrappedGetInstanceProcAddr;
    auto instance = VulkanApiInstance::Create(options);
    ASSERT_TRUE(instance);
    EXPECT_TRUE(instance->extensions().khr_get_physical_device_properties2);
    // Callers use one function field with either loader. A 1.0 loader fills it from the KHR name
    // and needs the extension enabled, while a newer one fills it from the core name.
    EXPECT_NE(instance->functions().vkGetPhysicalDeviceFeatures2, nullptr);
    EXPECT_EQ(Contains(instance->enabled_extensions(), "VK_KHR_get_physical_device_properties2"), hide);
    EXPECT_EQ(Contains(g_fetched, "vkGetPhysicalDeviceFeatures2KHR"), hide);
    EXPECT_EQ(Contains(g_fetched, "vkGetPhysicalDeviceFeatures2"), !hide);
    if (hide) {
      EXPECT_EQ(instance->api_version(), VK_MAKE_API_VERSION(0, 1, 0, 0));
      EXPECT_TRUE(log.Has("ui", log::kDetail, "Vulkan instance API version 1.0.0. Enabled layers and extensions:"));
    }
    EXPECT_TRUE(log.Has("ui", log::kDetail, "* VK_EXT_debug_utils"));
    EXPECT_EQ(log.DebugMessages(), std::vector<std::string>());
  }
  // The flag is global and the later tests share the wrapper.
  g_hide_version = false;
}

// A loader that refuses the layer: the second attempt has no layers.
TEST(VulkanInstance, RetriesWithoutLayers) {
  if (!testing::SelectLavapipe()) GTEST_SKIP() << "lavapipe (mesa-vulkan-drivers) is not installed";
  LogCapture log;
  g_layer_counts.clear();
  g_refuse_layers = true;
  VulkanApiInstance::Options options;
  options.validation = true;
  options.get_instance_proc_addr_override = WrappedGetInstanceProcAddr;
  auto instance = VulkanApiInstance::Create(options);
  // Put back before the assertion, which leaves the test on failure and would otherwise let the
  // refusal reach later tests.
  g_refuse_layers = false;
  ASSERT_TRUE(instance);
  // One attempt with the validation layer, then one with none. Debug messages survive the retry,
  // as the checks below show.
  EXPECT_EQ(g_layer_counts, (std::vector<uint32_t>{1, 0}));
  EXPECT_TRUE(instance->enabled_layers().empty());
  EXPECT_TRUE(instance->extensions().ext_debug_utils);
}

TEST(VulkanInstance, SurfaceInstanceOffersLinuxSurfaceKinds) {
  if (!testing::SelectLavapipe()) GTEST_SKIP() << "lavapipe (mesa-vulkan-drivers) is not installed";
  LogCapture log;
  VulkanApiInstance::Options options;
  options.with_surface = true;
  auto instance = VulkanApiInstance::Create(options);
  ASSERT_TRUE(instance);
  // Both X11 interfaces are expected as bits of one mask, along with their entry points, some of
  // which exist just when the surface extensions are enabled.
  EXPECT_EQ(instance->GetSupportedSurfaceKinds(), kSurfaceKindXlib | kSurfaceKindXcb);
  EXPECT_NE(instance->functions().vkGetPhysicalDeviceXlibPresentationSupportKHR, nullptr);
  EXPECT_NE(instance->functions().vkGetPhysicalDeviceXcbPresentationSupportKHR, nullptr);
  EXPECT_NE(instance->functions().vkCreateXlibSurfaceKHR, nullptr);
  EXPECT_NE(instance->functions().vkGetPhysicalDeviceSurfaceSupportKHR, nullptr);
  // The same options without a surface must offer no kind at all.
  options.with_surface = false;
  EXPECT_EQ(VulkanApiInstance::Create(options)->GetSupportedSurfaceKinds(), 0u);
}

}  // namespace
}  // namespace qel::gpu::vulkan
