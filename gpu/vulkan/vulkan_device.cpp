/*
 * Turns a physical device into a logical one with its queues, function pointers, limits and
 * features recorded, or returns null if something required is absent. Creation first settles the
 * API version in use, since that decides what is core and what must be requested as an extension.
 * It then queries features into one set of structures and copies those wanted into a parallel set,
 * which is what the device is created with. The recorded flags therefore tell the rest of the
 * renderer what is enabled, not just what the hardware offers. Queues are created last and are
 * reached through AcquireQueue, which pairs each with its mutex.
 */
#include "gpu/vulkan/vulkan_device.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "gpu/vulkan/vulkan_log.h"

namespace qel::gpu::vulkan {
namespace {

// Declared with the provisional structure types only under
// VK_ENABLE_BETA_EXTENSIONS.
constexpr VkStructureType kPortabilitySubsetFeaturesType = static_cast<VkStructureType>(1000163000);

std::string VersionText(uint32_t version) {
  return fmt::format("{}.{}.{}", VK_API_VERSION_MAJOR(version), VK_API_VERSION_MINOR(version),
                     VK_API_VERSION_PATCH(version));
}

// Puts `structure` at the head of the chain that `head` points to.
template <class T>
void Chain(void*& head, T& structure) {
  // The newest structure becomes the head and points to the previous one. A structure has a single
  // pNext, so it can be in one chain at a time, and it must stay alive as long as the chain is
  // used.
  structure.pNext = head;
  head = &structure;
}

}  // namespace

// Also runs when Create gives up part way. The device handle is then still null, or valid if the
// failure came after vkCreateDevice, and both cases end correctly here. The instance must outlive
// this object, because the destroy function comes from it.
VulkanLogicalDevice::~VulkanLogicalDevice() {
  if (device && instance && instance->functions().vkDestroyDevice) {
    instance->functions().vkDestroyDevice(device, nullptr);
  }
}

// The indices aren't checked. Create makes at most one queue per family, so queue_index has to be
// 0, and the family must be one that was given a queue; the others have an empty list.
VulkanLogicalDevice::QueueAcquisition VulkanLogicalDevice::AcquireQueue(uint32_t family_index, uint32_t queue_index) {
  VulkanQueue& queue = *queue_families[family_index].queues[queue_index];
  return QueueAcquisition(queue.mutex, queue.queue);
}

// The order of the steps matters: extensions decide which feature structures are chained, queue
// families can switch sparse features off, and both must be settled before the features are copied
// for vkCreateDevice. Early exits return null, and the partly built object cleans up after itself.
std::unique_ptr<VulkanLogicalDevice> VulkanLogicalDevice::Create(const VulkanApiInstance& instance,
                                                                 VkPhysicalDevice physical_device,
                                                                 bool with_gpu_emulation, bool with_swapchain,
                                                                 const VulkanSettings& settings,
                                                                 const PresentationDisplay* display) {
  const InstanceFunctions& ifn = instance.functions();

  // Properties and the version in use: an instance below 1.1 limits the
  // device to 1.0 (with the device's patch number).
  VkPhysicalDeviceProperties properties = {};
  ifn.vkGetPhysicalDeviceProperties(physical_device, &properties);
  const uint32_t device_version = properties.apiVersion;
  // With a 1.0 instance, a device reporting 1.3.250 is used as 1.0.250. Everything below tests
  // this version, not the device's own, so newer core functionality isn't assumed where the
  // instance can't offer it.
  const uint32_t version = instance.api_version() < kApiVersion1_1
                               ? VK_MAKE_API_VERSION(0, 1, 0, VK_API_VERSION_PATCH(device_version))
                               : device_version;
  // Points into the local properties structure, so it serves the messages here; the object gets
  // its own copy further down.
  const char* device_name = properties.deviceName;

  VkPhysicalDeviceFeatures features = {};
  ifn.vkGetPhysicalDeviceFeatures(physical_device, &features);

  // These checks come before anything is allocated or requested. Without GPU emulation, as for a
  // device that just presents, none of the features is demanded.
  if (with_gpu_emulation) {
    if (!features.independentBlend) {
      QEL_LOG(g_ui_log, log::kWarning,
              "Vulkan device '{}' doesn't support the independentBlend feature required for GPU emulation",
              device_name);
      return nullptr;
    }
    if (!features.fragmentStoresAndAtomics) {
      QEL_LOG(g_ui_log, log::kWarning,
              "Vulkan device '{}' doesn't support fragmentStoresAndAtomics, which is required for Vulkan GPU "
              "emulation parity",
              device_name);
      return nullptr;
    }
    if (!features.vertexPipelineStoresAndAtomics) {
      QEL_LOG(g_ui_log, log::kWarning,
              "Vulkan device '{}' doesn't support vertexPipelineStoresAndAtomics, which is required for Vulkan GPU "
              "emulation parity",
              device_name);
      return nullptr;
    }
    // Unlike the three above, this one and the next are demanded only if their setting says so;
    // otherwise a missing feature is simply recorded as off.
    if (settings.require_geometry_shader.Get() && !features.geometryShader) {
      QEL_LOG(g_ui_log, log::kWarning,
              "Vulkan device '{}' doesn't support geometryShader, but gpu.vulkan.require_geometry_shader=true",
              device_name);
      return nullptr;
    }
    if (settings.require_fill_mode_non_solid.Get() && !features.fillModeNonSolid) {
      QEL_LOG(g_ui_log, log::kWarning,
              "Vulkan device '{}' doesn't support fillModeNonSolid, but gpu.vulkan.require_fill_mode_non_solid=true",
              device_name);
      return nullptr;
    }
  }

  // Owned from the start, so each later return of null runs the destructor.
  std::unique_ptr<VulkanLogicalDevice> d(new VulkanLogicalDevice());
  d->instance = &instance;
  d->physical_device = physical_device;
  d->require_geometry_shader = settings.require_geometry_shader.Get();
  d->require_fill_mode_non_solid = settings.require_fill_mode_non_solid.Get();

  // Extensions to request, each with the flag it sets; where the
  // functionality is core at the version in use the flag is set directly.
  const bool properties2 = instance.extensions().khr_get_physical_device_properties2;
  // These are cumulative: at 1.3 all three are true, so conditions for an older version have to
  // exclude the newer ones explicitly.
  const bool at_1_1 = version >= kApiVersion1_1;
  const bool at_1_2 = version >= kApiVersion1_2;
  const bool at_1_3 = version >= kApiVersion1_3;
  bool portability_subset = false, driver_properties = false, mirror_clamp = false, maintenance1 = false;
  bool float_controls = false, interlock = false, demote = false, non_seamless = false;
  // The flag is a pointer, so that one list can fill both members of the new object and locals of
  // this function once the device's extensions are known.
  struct Request {
    const char* name;
    bool* flag;
  };
  std::vector<Request> requests;
  // Core functionality sets the flag at once and requests nothing by name. Otherwise the extension
  // is queued and its flag stays false until the device is found to offer it. VK_KHR_bind_memory2,
  // for instance, is requested at 1.0, while at 1.1 its flag is just set.
  auto add = [&](const char* name, bool* flag, bool requested, bool core) {
    if (core) {
      *flag = true;
    } else if (requested) {
      requests.push_back({name, flag});
    }
  };
  const bool gpu = with_gpu_emulation;
  // Never core, so the flag tells whether the device is a portability implementation. The feature
  // section relies on that to decide if capabilities may be assumed.
  add("VK_KHR_portability_subset", &portability_subset, properties2, false);
  add("VK_KHR_driver_properties", &driver_properties, properties2 && !at_1_2, properties2 && at_1_2);
  add("VK_KHR_dedicated_allocation", &d->ext_VK_KHR_dedicated_allocation, !at_1_1, at_1_1);
  add("VK_KHR_get_memory_requirements2", &d->ext_VK_KHR_get_memory_requirements2, !at_1_1, at_1_1);
  add("VK_KHR_bind_memory2", &d->ext_VK_KHR_bind_memory2, !at_1_1, at_1_1);
  add("VK_EXT_memory_budget", &d->ext_VK_EXT_memory_budget, properties2, false);
  add("VK_KHR_maintenance4", &d->ext_VK_KHR_maintenance4, at_1_1 && !at_1_3, at_1_3);
  // Below 1.1 it is requested just for GPU emulation with extended queries available; from 1.1 on
  // it is requested regardless of the purpose, and at 1.3 it is core.
  add("VK_KHR_dynamic_rendering", &d->ext_VK_KHR_dynamic_rendering, !at_1_3 && (at_1_1 || (gpu && properties2)),
      at_1_3);
  add("VK_KHR_swapchain", &d->ext_VK_KHR_swapchain, with_swapchain, false);
  add("VK_KHR_sampler_mirror_clamp_to_edge", &mirror_clamp, gpu && !at_1_2, gpu && at_1_2);
  add("VK_KHR_maintenance1", &maintenance1, gpu && !at_1_1, gpu && at_1_1);
  add("VK_EXT_shader_stencil_export", &d->ext_VK_EXT_shader_stencil_export, gpu, false);
  add("VK_KHR_image_format_list", &d->ext_VK_KHR_image_format_list, gpu && !at_1_2, gpu && at_1_2);
  add("VK_KHR_sampler_ycbcr_conversion", &d->ext_VK_KHR_sampler_ycbcr_conversion, gpu && properties2 && !at_1_1,
      gpu && properties2 && at_1_1);
  add("VK_KHR_shader_float_controls", &float_controls, gpu && properties2 && !at_1_2, gpu && properties2 && at_1_2);
  add("VK_EXT_fragment_shader_interlock", &interlock, gpu && properties2, false);
  add("VK_EXT_shader_demote_to_helper_invocation", &demote, gpu && properties2 && !at_1_3,
      gpu && properties2 && at_1_3);
  add("VK_EXT_non_seamless_cube_map", &non_seamless, gpu && properties2, false);
  add("VK_EXT_custom_border_color", &d->ext_VK_EXT_custom_border_color, gpu && properties2, false);
  add("VK_EXT_robustness2", &d->ext_VK_EXT_robustness2, gpu && properties2, false);
  // Requested for 1.1 alone: the extension builds on 1.1, and 1.2 includes it.
  add("VK_KHR_spirv_1_4", &d->ext_VK_KHR_spirv_1_4, gpu && at_1_1 && !at_1_2, gpu && at_1_2);

  uint32_t extension_count = 0;
  // The first call asks for the number alone, and the second fills the array.
  VkResult result = ifn.vkEnumerateDeviceExtensionProperties(physical_device, nullptr, &extension_count, nullptr);
  if (result != VK_SUCCESS && result != VK_INCOMPLETE) {
    QEL_LOG(g_ui_log, log::kWarning, "Failed to get the Vulkan device '{}' extension count", device_name);
    return nullptr;
  }
  std::vector<VkExtensionProperties> extensions(extension_count, VkExtensionProperties{});
  if (extension_count) {
    result = ifn.vkEnumerateDeviceExtensionProperties(physical_device, nullptr, &extension_count, extensions.data());
    if (result != VK_SUCCESS) {
      QEL_LOG(g_ui_log, log::kWarning, "Failed to get the Vulkan device '{}' extensions", device_name);
      return nullptr;
    }
    // The second call writes back how many entries it filled, which may be fewer than were
    // allocated; the rest would be blank names.
    extensions.resize(std::min<size_t>(extensions.size(), extension_count));
  }
  for (const VkExtensionProperties& extension : extensions) {
    for (const Request& request : requests) {
      // Testing the flag first keeps a name from being added twice if the device lists it twice.
      // The request's own string is stored, and the flag becomes true in the same step, so a
      // requested extension's flag and the enabled list agree.
      if (!*request.flag && !std::strncmp(request.name, extension.extensionName, VK_MAX_EXTENSION_NAME_SIZE)) {
        d->enabled_extensions.push_back(request.name);
        *request.flag = true;
      }
    }
  }
  // The swapchain is the one extension whose absence ends creation by itself; for the others the
  // flag just stays false.
  if (with_swapchain && !d->ext_VK_KHR_swapchain) {
    QEL_LOG(g_ui_log, log::kWarning, "Vulkan device '{}' doesn't support swapchains", device_name);
    return nullptr;
  }

  // Extended queries: the query chain and the enable chain of zeroed twins.
  auto features2 = MakeStruct<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
  auto properties2_query = MakeStruct<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
  // Ends up as pNext of the device's create info, so the chained structures are locals of the
  // whole function and not of the block below.
  void* enable_chain = nullptr;
  auto vulkan12 = MakeStruct<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
  auto vulkan12_enable = MakeStruct<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
  auto vulkan13 = MakeStruct<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
  auto vulkan13_enable = MakeStruct<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
  auto dynamic_rendering = MakeStruct<VkPhysicalDeviceDynamicRenderingFeatures>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES);
  // Copied before either is chained, so the twin has the right type and a null pNext.
  VkPhysicalDeviceDynamicRenderingFeatures dynamic_rendering_enable = dynamic_rendering;
  auto demote_features = MakeStruct<VkPhysicalDeviceShaderDemoteToHelperInvocationFeatures>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_DEMOTE_TO_HELPER_INVOCATION_FEATURES);
  VkPhysicalDeviceShaderDemoteToHelperInvocationFeatures demote_enable = demote_features;
  auto portability = MakeStruct<VkPhysicalDevicePortabilitySubsetFeaturesKHR>(kPortabilitySubsetFeaturesType);
  VkPhysicalDevicePortabilitySubsetFeaturesKHR portability_enable = portability;
  auto interlock_features = MakeStruct<VkPhysicalDeviceFragmentShaderInterlockFeaturesEXT>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADER_INTERLOCK_FEATURES_EXT);
  VkPhysicalDeviceFragmentShaderInterlockFeaturesEXT interlock_enable = interlock_features;
  auto non_seamless_features = MakeStruct<VkPhysicalDeviceNonSeamlessCubeMapFeaturesEXT>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_NON_SEAMLESS_CUBE_MAP_FEATURES_EXT);
  VkPhysicalDeviceNonSeamlessCubeMapFeaturesEXT non_seamless_enable = non_seamless_features;
  auto border_features = MakeStruct<VkPhysicalDeviceCustomBorderColorFeaturesEXT>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CUSTOM_BORDER_COLOR_FEATURES_EXT);
  VkPhysicalDeviceCustomBorderColorFeaturesEXT border_enable = border_features;
  auto robustness2 = MakeStruct<VkPhysicalDeviceRobustness2FeaturesEXT>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT);
  VkPhysicalDeviceRobustness2FeaturesEXT robustness2_enable = robustness2;
  auto driver = MakeStruct<VkPhysicalDeviceDriverProperties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES);
  auto float_controls_properties = MakeStruct<VkPhysicalDeviceFloatControlsProperties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FLOAT_CONTROLS_PROPERTIES);
  auto border_properties = MakeStruct<VkPhysicalDeviceCustomBorderColorPropertiesEXT>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CUSTOM_BORDER_COLOR_PROPERTIES_EXT);
  // Remember that these structures were really queried, so that the feature section doesn't read
  // ones left at zero.
  bool chained_dynamic_rendering = false, chained_demote = false;
  // Without extended queries both chains stay empty, and the structures keep their zeros, which
  // read as unsupported.
  if (properties2) {
    void* query_features = nullptr;
    void* query_properties = nullptr;
    // Adds a pair to both chains, so that each queried feature structure has a counterpart to
    // enable from. Property structures have nothing to enable and go into the query chain alone.
    auto both = [&](auto& query, auto& enable) {
      Chain(query_features, query);
      Chain(enable_chain, enable);
    };
    if (at_1_2) both(vulkan12, vulkan12_enable);
    // Vulkan doesn't allow the 1.3 structure in the same device creation chain as the separate
    // ones for features it includes, so dynamic rendering and demote are chained on their own just
    // below 1.3.
    if (at_1_3) {
      both(vulkan13, vulkan13_enable);
    } else {
      if (d->ext_VK_KHR_dynamic_rendering) {
        both(dynamic_rendering, dynamic_rendering_enable);
        chained_dynamic_rendering = true;
      }
      if (demote) {
        both(demote_features, demote_enable);
        chained_demote = true;
      }
    }
    if (portability_subset) both(portability, portability_enable);
    if (interlock) both(interlock_features, interlock_enable);
    if (non_seamless) both(non_seamless_features, non_seamless_enable);
    if (d->ext_VK_EXT_custom_border_color) both(border_features, border_enable);
    if (d->ext_VK_EXT_robustness2) both(robustness2, robustness2_enable);
    if (driver_properties) Chain(query_properties, driver);
    if (float_controls) Chain(query_properties, float_controls_properties);
    if (d->ext_VK_EXT_custom_border_color) Chain(query_properties, border_properties);
    // The heads are attached after all the structures have been chained; one added later would be
    // in front of the head used here and would not be queried.
    features2.pNext = query_features;
    properties2_query.pNext = query_properties;
    ifn.vkGetPhysicalDeviceProperties2(physical_device, &properties2_query);
    ifn.vkGetPhysicalDeviceFeatures2(physical_device, &features2);
  }

  // Queue families.
  uint32_t family_count = 0;
  ifn.vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &family_count, nullptr);
  std::vector<VkQueueFamilyProperties> families(family_count);
  ifn.vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &family_count, families.data());
  families.resize(family_count);
  d->queue_families.resize(family_count);
  // Number of queues to create per family, 0 or 1. It is assigned rather than added to, so a
  // family chosen for several purposes still gets one shared queue.
  std::vector<uint32_t> queue_slots(family_count, 0);
  constexpr VkQueueFlags kGraphicsCompute = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
  uint32_t graphics_compute = UINT32_MAX, sparse = UINT32_MAX, all_three = UINT32_MAX;
  bool any_presentation = false;
  // Sparse binding is looked for just when emulation wants it and the device reports the feature;
  // otherwise both sparse indices stay at UINT32_MAX.
  const bool find_sparse = with_gpu_emulation && features.sparseBinding;
  for (uint32_t i = 0; i < family_count; ++i) {
    const VkQueueFlags flags = families[i].queueFlags;
    // UINT32_MAX means not found, so the first matching family is kept. The comparison with the
    // full mask demands both bits, not either of them.
    if (graphics_compute == UINT32_MAX && (flags & kGraphicsCompute) == kGraphicsCompute) graphics_compute = i;
    if (find_sparse) {
      if (sparse == UINT32_MAX && (flags & VK_QUEUE_SPARSE_BINDING_BIT)) sparse = i;
      if (all_three == UINT32_MAX && (flags & (kGraphicsCompute | VK_QUEUE_SPARSE_BINDING_BIT)) ==
                                         (kGraphicsCompute | VK_QUEUE_SPARSE_BINDING_BIT)) {
        all_three = i;
      }
    }
    if (with_swapchain) {
      // Whether the family may present: asked of the window system that
      // windows will use when it is known, else assumed of graphics
      // families; the surface check at swapchain creation decides.
      bool may_present = false;
      if (instance.extensions().khr_win32_surface && ifn.vkGetPhysicalDeviceWin32PresentationSupportKHR) {
        may_present = ifn.vkGetPhysicalDeviceWin32PresentationSupportKHR(physical_device, i);
      } else if (display && display->kind == PresentationDisplay::Kind::kXlib &&
                 ifn.vkGetPhysicalDeviceXlibPresentationSupportKHR) {
        may_present =
            ifn.vkGetPhysicalDeviceXlibPresentationSupportKHR(physical_device, i, display->connection, display->visual_id);
      } else if (display && display->kind == PresentationDisplay::Kind::kXcb &&
                 ifn.vkGetPhysicalDeviceXcbPresentationSupportKHR) {
        may_present =
            ifn.vkGetPhysicalDeviceXcbPresentationSupportKHR(physical_device, i, display->connection, display->visual_id);
      } else {
        may_present = (flags & VK_QUEUE_GRAPHICS_BIT) != 0;
      }
      // Recorded for each family, and each one that may present gets a queue, even if it isn't the
      // graphics and compute family.
      d->queue_families[i].may_support_presentation = may_present;
      if (may_present) {
        queue_slots[i] = 1;
        any_presentation = true;
      }
    }
  }
  if (graphics_compute == UINT32_MAX) {
    QEL_LOG(g_ui_log, log::kWarning, "Vulkan device '{}' doesn't provide a graphics and compute queue family",
            device_name);
    return nullptr;
  }
  if (with_swapchain && !any_presentation) {
    QEL_LOG(g_ui_log, log::kWarning, "Vulkan device '{}' doesn't provide a queue family that supports presentation",
            device_name);
    return nullptr;
  }
  // One family that does everything is preferred over separate ones. If family 0 has graphics and
  // compute, family 1 sparse binding alone and family 2 all three, both indices become 2. The
  // sparse and graphics work then goes to the same queue.
  if (all_three != UINT32_MAX) {
    graphics_compute = sparse = all_three;
  }
  d->queue_family_graphics_compute = graphics_compute;
  // Stays UINT32_MAX when there is no sparse queue, so it must be checked before being used as an
  // index.
  d->queue_family_sparse_binding = sparse;
  queue_slots[graphics_compute] = 1;
  // Sparse resources can't be bound without a queue that supports it, so the features are cleared
  // as if unreported. This has to happen before the feature section, which reads this same
  // structure.
  if (sparse == UINT32_MAX) {
    features.sparseBinding = VK_FALSE;
    features.sparseResidencyBuffer = VK_FALSE;
    features.sparseResidencyImage2D = VK_FALSE;
    features.sparseResidencyImage3D = VK_FALSE;
    features.sparseResidency2Samples = VK_FALSE;
    features.sparseResidency4Samples = VK_FALSE;
    features.sparseResidency8Samples = VK_FALSE;
    features.sparseResidency16Samples = VK_FALSE;
    features.sparseResidencyAliased = VK_FALSE;
  } else {
    queue_slots[sparse] = 1;
  }

  // Properties.
  d->apiVersion = version;
  d->driverVersion = properties.driverVersion;
  d->vendorID = properties.vendorID;
  d->deviceID = properties.deviceID;
  // One byte is kept for the terminator, so a longer name is cut short instead of overrunning the
  // array.
  const size_t name_length = strnlen(properties.deviceName, sizeof(d->name) - 1);
  std::memcpy(d->name, properties.deviceName, name_length);
  d->name[name_length] = '\0';
  QEL_LOG(g_ui_log, log::kInfo, "Vulkan device '{}': API {}, vendor 0x{:04X}, device 0x{:04X}, driver version 0x{:X}",
          d->name, VersionText(version), d->vendorID, d->deviceID, d->driverVersion);
  if (device_version != version) {
    QEL_LOG(g_ui_log, log::kDetail, "Device supports Vulkan API {}, but the used version is limited by the instance",
            VersionText(device_version));
  }
  QEL_LOG(g_ui_log, log::kDetail, "Enabled Vulkan device extensions:");
  for (const std::string& extension : d->enabled_extensions) QEL_LOG(g_ui_log, log::kDetail, "* {}", extension);
  QEL_LOG(g_ui_log, log::kDetail, "Vulkan device properties and enabled features:");

  // True only if extended queries were available, so the structure has been filled in by this
  // point.
  if (driver_properties) {
    d->driverID = driver.driverID;
    QEL_LOG(g_ui_log, log::kDetail, "* driverID: {}", DriverIdName(driver.driverID));
    QEL_LOG(g_ui_log, log::kDetail, "* driverName: {}", driver.driverName);
    if (driver.driverInfo[0]) QEL_LOG(g_ui_log, log::kDetail, "* driverInfo: {}", driver.driverInfo);
    QEL_LOG(g_ui_log, log::kDetail, "* conformanceVersion: {}.{}.{}.{}", driver.conformanceVersion.major,
            driver.conformanceVersion.minor, driver.conformanceVersion.subminor, driver.conformanceVersion.patch);
  }

  const VkPhysicalDeviceLimits& limits = properties.limits;
// Inside the macro, name is the parameter, so d->name stands for the limit's member and not for
// the device's name. The member must be spelled the same in the object and in
// VkPhysicalDeviceLimits.
#define QEL_VULKAN_LIMIT(name) \
  d->name = limits.name;       \
  QEL_LOG(g_ui_log, log::kDetail, "* " #name ": {}", d->name);
// Same as above for masks of sample counts, which are logged through SampleCountsName instead of
// as a bare number.
#define QEL_VULKAN_SAMPLE_LIMIT(name) \
  d->name = limits.name;              \
  QEL_LOG(g_ui_log, log::kDetail, "* " #name ": {}", SampleCountsName(d->name));
  QEL_VULKAN_LIMIT(maxImageDimension2D)
  QEL_VULKAN_LIMIT(maxImageDimension3D)
  QEL_VULKAN_LIMIT(maxImageDimensionCube)
  QEL_VULKAN_LIMIT(maxImageArrayLayers)
  QEL_VULKAN_LIMIT(maxStorageBufferRange)
  QEL_VULKAN_LIMIT(maxSamplerAllocationCount)
  QEL_VULKAN_LIMIT(maxPerStageDescriptorSamplers)
  QEL_VULKAN_LIMIT(maxPerStageDescriptorStorageBuffers)
  QEL_VULKAN_LIMIT(maxPerStageDescriptorSampledImages)
  QEL_VULKAN_LIMIT(maxPerStageResources)
  QEL_VULKAN_LIMIT(maxVertexOutputComponents)
  QEL_VULKAN_LIMIT(maxTessellationEvaluationOutputComponents)
  QEL_VULKAN_LIMIT(maxGeometryInputComponents)
  QEL_VULKAN_LIMIT(maxGeometryOutputComponents)
  QEL_VULKAN_LIMIT(maxFragmentInputComponents)
  QEL_VULKAN_LIMIT(maxFragmentCombinedOutputResources)
  QEL_VULKAN_LIMIT(maxSamplerAnisotropy)
  d->maxViewportDimensions[0] = limits.maxViewportDimensions[0];
  // Copied by element because an array member can't be assigned, so the macro doesn't fit.
  d->maxViewportDimensions[1] = limits.maxViewportDimensions[1];
  QEL_LOG(g_ui_log, log::kDetail, "* maxViewportDimensions[0]: {}", d->maxViewportDimensions[0]);
  QEL_LOG(g_ui_log, log::kDetail, "* maxViewportDimensions[1]: {}", d->maxViewportDimensions[1]);
  QEL_VULKAN_LIMIT(minUniformBufferOffsetAlignment)
  QEL_VULKAN_LIMIT(minStorageBufferOffsetAlignment)
  QEL_VULKAN_LIMIT(maxFramebufferWidth)
  QEL_VULKAN_LIMIT(maxFramebufferHeight)
  QEL_VULKAN_SAMPLE_LIMIT(framebufferColorSampleCounts)
  QEL_VULKAN_SAMPLE_LIMIT(framebufferDepthSampleCounts)
  QEL_VULKAN_SAMPLE_LIMIT(framebufferStencilSampleCounts)
  QEL_VULKAN_SAMPLE_LIMIT(framebufferNoAttachmentsSampleCounts)
  QEL_VULKAN_SAMPLE_LIMIT(sampledImageColorSampleCounts)
  QEL_VULKAN_SAMPLE_LIMIT(sampledImageIntegerSampleCounts)
  QEL_VULKAN_SAMPLE_LIMIT(sampledImageDepthSampleCounts)
  QEL_VULKAN_SAMPLE_LIMIT(sampledImageStencilSampleCounts)
  d->standardSampleLocations = limits.standardSampleLocations;
  QEL_LOG(g_ui_log, log::kDetail, "* standardSampleLocations: {}", d->standardSampleLocations);
  QEL_VULKAN_LIMIT(optimalBufferCopyOffsetAlignment)
  QEL_VULKAN_LIMIT(optimalBufferCopyRowPitchAlignment)
  QEL_VULKAN_LIMIT(nonCoherentAtomSize)
#undef QEL_VULKAN_LIMIT
#undef QEL_VULKAN_SAMPLE_LIMIT

  // Features: recorded, written to the enable copies, and logged when on.
  VkPhysicalDeviceFeatures enabled = {};
  // Sets the object's flag and the bit passed to vkCreateDevice from the same value, which keeps
  // the two in step. A null enable pointer is for capabilities that have no bit to turn on.
  auto feature = [&](bool& flag, VkBool32 reported, VkBool32* enable, const char* name) {
    flag = reported != VK_FALSE;
    if (enable) *enable = flag ? VK_TRUE : VK_FALSE;
    if (flag) QEL_LOG(g_ui_log, log::kDetail, "* {}", name);
  };
#define QEL_VULKAN_CORE_FEATURE(name) feature(d->name, features.name, &enabled.name, #name);
  // Without emulation no core feature is enabled, and the structure passed to vkCreateDevice stays
  // zero.
  if (with_gpu_emulation) {
    QEL_VULKAN_CORE_FEATURE(robustBufferAccess)
    QEL_VULKAN_CORE_FEATURE(fullDrawIndexUint32)
    QEL_VULKAN_CORE_FEATURE(independentBlend)
    QEL_VULKAN_CORE_FEATURE(geometryShader)
    QEL_VULKAN_CORE_FEATURE(tessellationShader)
    QEL_VULKAN_CORE_FEATURE(sampleRateShading)
    QEL_VULKAN_CORE_FEATURE(depthClamp)
    QEL_VULKAN_CORE_FEATURE(fillModeNonSolid)
    QEL_VULKAN_CORE_FEATURE(samplerAnisotropy)
    QEL_VULKAN_CORE_FEATURE(occlusionQueryPrecise)
    QEL_VULKAN_CORE_FEATURE(vertexPipelineStoresAndAtomics)
    QEL_VULKAN_CORE_FEATURE(fragmentStoresAndAtomics)
    QEL_VULKAN_CORE_FEATURE(shaderClipDistance)
    QEL_VULKAN_CORE_FEATURE(shaderCullDistance)
    QEL_VULKAN_CORE_FEATURE(sparseBinding)
    QEL_VULKAN_CORE_FEATURE(sparseResidencyBuffer)
  }
#undef QEL_VULKAN_CORE_FEATURE
  if (with_gpu_emulation && at_1_2) {
    // At 1.2 this is an optional feature with a bit of its own. Below that, the extension has no
    // feature structure, so having enabled it is enough and the flag is set with nothing to turn
    // on.
    feature(d->samplerMirrorClampToEdge, vulkan12.samplerMirrorClampToEdge, &vulkan12_enable.samplerMirrorClampToEdge,
            "samplerMirrorClampToEdge");
  } else if (!at_1_2 && mirror_clamp) {
    feature(d->samplerMirrorClampToEdge, VK_TRUE, nullptr, "samplerMirrorClampToEdge");
  }
  // This is the one place that sets scalarBlockLayout, so emulation depends on the version in use
  // being at least 1.2; see the check before the device is created.
  if (with_gpu_emulation && at_1_2) {
    feature(d->uniformBufferStandardLayout, vulkan12.uniformBufferStandardLayout,
            &vulkan12_enable.uniformBufferStandardLayout, "uniformBufferStandardLayout");
    feature(d->scalarBlockLayout, vulkan12.scalarBlockLayout, &vulkan12_enable.scalarBlockLayout,
            "scalarBlockLayout");
  }
  if (with_gpu_emulation) {
    // Reads from the structure that was chained for this version. At 1.3 the separate ones weren't
    // queried, and below it the 1.3 one wasn't.
    if (at_1_3 && properties2) {
      feature(d->shaderDemoteToHelperInvocation, vulkan13.shaderDemoteToHelperInvocation,
              &vulkan13_enable.shaderDemoteToHelperInvocation, "shaderDemoteToHelperInvocation");
      feature(d->dynamicRendering, vulkan13.dynamicRendering, &vulkan13_enable.dynamicRendering, "dynamicRendering");
    } else {
      if (chained_demote) {
        feature(d->shaderDemoteToHelperInvocation, demote_features.shaderDemoteToHelperInvocation,
                &demote_enable.shaderDemoteToHelperInvocation, "shaderDemoteToHelperInvocation");
      }
      if (chained_dynamic_rendering) {
        feature(d->dynamicRendering, dynamic_rendering.dynamicRendering, &dynamic_rendering_enable.dynamicRendering,
                "dynamicRendering");
      }
    }
  }
  // A device without the portability subset is a full implementation, where these capabilities are
  // part of plain Vulkan, so they are set without anything to enable. With the subset each one is
  // optional and has to be read and enabled. RefreshGuestOutputImage uses imageViewFormatSwizzle
  // to decide if a shader must exchange red and blue.
  if (!portability_subset) {
    for (auto [flag, name] : {std::pair{&d->constantAlphaColorBlendFactors, "constantAlphaColorBlendFactors"},
                              std::pair{&d->imageViewFormatReinterpretation, "imageViewFormatReinterpretation"},
                              std::pair{&d->imageViewFormatSwizzle, "imageViewFormatSwizzle"},
                              std::pair{&d->pointPolygons, "pointPolygons"},
                              std::pair{&d->separateStencilMaskRef, "separateStencilMaskRef"},
                              std::pair{&d->shaderSampleRateInterpolationFunctions,
                                        "shaderSampleRateInterpolationFunctions"}}) {
      feature(*flag, VK_TRUE, nullptr, name);
    }
  } else if (with_gpu_emulation) {
#define QEL_VULKAN_PORTABILITY_FEATURE(name) feature(d->name, portability.name, &portability_enable.name, #name);
    QEL_VULKAN_PORTABILITY_FEATURE(constantAlphaColorBlendFactors)
    QEL_VULKAN_PORTABILITY_FEATURE(imageViewFormatReinterpretation)
    QEL_VULKAN_PORTABILITY_FEATURE(imageViewFormatSwizzle)
    QEL_VULKAN_PORTABILITY_FEATURE(pointPolygons)
    QEL_VULKAN_PORTABILITY_FEATURE(separateStencilMaskRef)
    QEL_VULKAN_PORTABILITY_FEATURE(shaderSampleRateInterpolationFunctions)
#undef QEL_VULKAN_PORTABILITY_FEATURE
  }
  // These are properties rather than features, so they are recorded and logged but have no bit to
  // enable.
  if (float_controls) {
    d->shaderSignedZeroInfNanPreserveFloat32 = float_controls_properties.shaderSignedZeroInfNanPreserveFloat32;
    d->shaderDenormFlushToZeroFloat32 = float_controls_properties.shaderDenormFlushToZeroFloat32;
    d->shaderRoundingModeRTEFloat32 = float_controls_properties.shaderRoundingModeRTEFloat32;
    QEL_LOG(g_ui_log, log::kDetail, "* shaderSignedZeroInfNanPreserveFloat32: {}",
            d->shaderSignedZeroInfNanPreserveFloat32);
    QEL_LOG(g_ui_log, log::kDetail, "* shaderDenormFlushToZeroFloat32: {}", d->shaderDenormFlushToZeroFloat32);
    QEL_LOG(g_ui_log, log::kDetail, "* shaderRoundingModeRTEFloat32: {}", d->shaderRoundingModeRTEFloat32);
  }
  // The extension being present doesn't mean that both kinds of interlock are, so each has its own
  // flag.
  if (with_gpu_emulation && interlock) {
    feature(d->fragmentShaderSampleInterlock, interlock_features.fragmentShaderSampleInterlock,
            &interlock_enable.fragmentShaderSampleInterlock, "fragmentShaderSampleInterlock");
    feature(d->fragmentShaderPixelInterlock, interlock_features.fragmentShaderPixelInterlock,
            &interlock_enable.fragmentShaderPixelInterlock, "fragmentShaderPixelInterlock");
  }
  if (with_gpu_emulation && non_seamless) {
    feature(d->nonSeamlessCubeMap, non_seamless_features.nonSeamlessCubeMap, &non_seamless_enable.nonSeamlessCubeMap,
            "nonSeamlessCubeMap");
  }
  if (d->ext_VK_EXT_custom_border_color) {
    if (with_gpu_emulation) {
      feature(d->customBorderColors, border_features.customBorderColors, &border_enable.customBorderColors,
              "customBorderColors");
      feature(d->customBorderColorWithoutFormat, border_features.customBorderColorWithoutFormat,
              &border_enable.customBorderColorWithoutFormat, "customBorderColorWithoutFormat");
    }
    d->maxCustomBorderColorSamplers = border_properties.maxCustomBorderColorSamplers;
    QEL_LOG(g_ui_log, log::kDetail, "* maxCustomBorderColorSamplers: {}", d->maxCustomBorderColorSamplers);
  }
  if (with_gpu_emulation && d->ext_VK_EXT_robustness2) {
    feature(d->nullDescriptor, robustness2.nullDescriptor, &robustness2_enable.nullDescriptor, "nullDescriptor");
  }

  // The translated shaders' constant blocks use scalar block layout offsets.
  if (with_gpu_emulation && !d->scalarBlockLayout) {
    QEL_LOG(g_ui_log, log::kWarning,
            "Vulkan device '{}' doesn't support scalarBlockLayout, which is required for Vulkan GPU emulation parity",
            d->name);
    return nullptr;
  }

  // The device.
  const float priority = 1.0f;
  std::vector<VkDeviceQueueCreateInfo> queue_infos;
  for (uint32_t i = 0; i < family_count; ++i) {
    // Families without a slot are left out, since a queue create info must ask for at least one
    // queue.
    if (!queue_slots[i]) continue;
    auto info = MakeStruct<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    info.queueFamilyIndex = i;
    info.queueCount = queue_slots[i];
    info.pQueuePriorities = &priority;
    queue_infos.push_back(info);
  }
  std::vector<const char*> extension_names;
  // The pointers refer to strings in enabled_extensions, so that list must not change until the
  // device has been created.
  for (const std::string& name : d->enabled_extensions) extension_names.push_back(name.c_str());
  auto create_info = MakeStruct<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
  create_info.pNext = enable_chain;
  create_info.queueCreateInfoCount = static_cast<uint32_t>(queue_infos.size());
  create_info.pQueueCreateInfos = queue_infos.data();
  create_info.enabledExtensionCount = static_cast<uint32_t>(extension_names.size());
  create_info.ppEnabledExtensionNames = extension_names.data();
  // The core features go in here because the enable chain has no VkPhysicalDeviceFeatures2; Vulkan
  // doesn't allow both at once.
  create_info.pEnabledFeatures = &enabled;
  result = ifn.vkCreateDevice(physical_device, &create_info, nullptr, &d->device);
  if (result != VK_SUCCESS) {
    // The destructor destroys any non-null handle, so the handle is reset in case the failed call
    // left something in it.
    d->device = VK_NULL_HANDLE;
    QEL_LOG(g_ui_log, log::kError, "Failed to create a Vulkan logical device from the physical device '{}': {}",
            d->name, ResultName(result));
    return nullptr;
  }

  // Collects the result of all the lookups, so one missing function fails creation after the whole
  // list has been tried.
  bool complete = true;
  auto fetch = [&](const char* name) {
    PFN_vkVoidFunction function = ifn.vkGetDeviceProcAddr(d->device, name);
    complete &= function != nullptr;
    return function;
  };
  DeviceFunctions& dfn = d->functions;
// The function's name gives the member, its PFN_ type and the string to look up, so the three
// can't drift apart.
#define QEL_VULKAN_FETCH(name) dfn.name = reinterpret_cast<PFN_##name>(fetch(#name));
// Stores an extension's function under the core name, so callers use the same member whichever
// version provided it.
#define QEL_VULKAN_FETCH_AS(name, source) dfn.name = reinterpret_cast<PFN_##name>(fetch(source));
  QEL_VULKAN_DEVICE_CORE_FUNCTIONS(QEL_VULKAN_FETCH)
  if (at_1_1) {
    QEL_VULKAN_FETCH(vkGetBufferMemoryRequirements2)
    QEL_VULKAN_FETCH(vkGetImageMemoryRequirements2)
    QEL_VULKAN_FETCH(vkBindBufferMemory2)
    QEL_VULKAN_FETCH(vkBindImageMemory2)
  } else {
    // Looked up just if the extension was enabled: vkGetDeviceProcAddr gives null for functions of
    // an extension that wasn't, and that would fail the whole creation. Callers must test the
    // matching flag before using these members.
    if (d->ext_VK_KHR_get_memory_requirements2) {
      QEL_VULKAN_FETCH_AS(vkGetBufferMemoryRequirements2, "vkGetBufferMemoryRequirements2KHR")
      QEL_VULKAN_FETCH_AS(vkGetImageMemoryRequirements2, "vkGetImageMemoryRequirements2KHR")
    }
    if (d->ext_VK_KHR_bind_memory2) {
      QEL_VULKAN_FETCH_AS(vkBindBufferMemory2, "vkBindBufferMemory2KHR")
      QEL_VULKAN_FETCH_AS(vkBindImageMemory2, "vkBindImageMemory2KHR")
    }
  }
  if (at_1_3) {
    QEL_VULKAN_FETCH(vkGetDeviceBufferMemoryRequirements)
    QEL_VULKAN_FETCH(vkGetDeviceImageMemoryRequirements)
    QEL_VULKAN_FETCH(vkCmdBeginRendering)
    QEL_VULKAN_FETCH(vkCmdEndRendering)
  } else {
    // Dynamic rendering and maintenance4 are separate extensions below 1.3, so either pair of
    // functions can be there without the other.
    if (d->ext_VK_KHR_dynamic_rendering) {
      QEL_VULKAN_FETCH_AS(vkCmdBeginRendering, "vkCmdBeginRenderingKHR")
      QEL_VULKAN_FETCH_AS(vkCmdEndRendering, "vkCmdEndRenderingKHR")
    }
    if (d->ext_VK_KHR_maintenance4) {
      QEL_VULKAN_FETCH_AS(vkGetDeviceBufferMemoryRequirements, "vkGetDeviceBufferMemoryRequirementsKHR")
      QEL_VULKAN_FETCH_AS(vkGetDeviceImageMemoryRequirements, "vkGetDeviceImageMemoryRequirementsKHR")
    }
  }
  if (d->ext_VK_KHR_swapchain) {
    QEL_VULKAN_DEVICE_SWAPCHAIN_FUNCTIONS(QEL_VULKAN_FETCH)
  }
#undef QEL_VULKAN_FETCH
#undef QEL_VULKAN_FETCH_AS
  // The device exists by now, and the destructor run by this return destroys it.
  if (!complete) {
    QEL_LOG(g_ui_log, log::kError, "Failed to get all Vulkan device function pointers for '{}'", d->name);
    return nullptr;
  }

  for (uint32_t family = 0; family < family_count; ++family) {
    // Pushed in index order, so the position in the list equals Vulkan's queue index, as
    // AcquireQueue expects.
    for (uint32_t index = 0; index < queue_slots[family]; ++index) {
      // Held by pointer because the queue carries a mutex, which can't be moved when the list
      // grows.
      auto queue = std::make_unique<VulkanQueue>();
      dfn.vkGetDeviceQueue(d->device, family, index, &queue->queue);
      d->queue_families[family].queues.push_back(std::move(queue));
    }
  }

  VkPhysicalDeviceMemoryProperties memory = {};
  ifn.vkGetPhysicalDeviceMemoryProperties(physical_device, &memory);
  // Builds one mask per property, with bit i standing for memory type i. A type 2 that is host
  // visible and coherent adds 4 to both masks. This matches the form of memoryTypeBits in Vulkan's
  // memory requirements, so suitable types can be found by combining masks with AND.
  for (uint32_t i = 0; i < std::min<uint32_t>(memory.memoryTypeCount, VK_MAX_MEMORY_TYPES); ++i) {
    const VkMemoryPropertyFlags flags = memory.memoryTypes[i].propertyFlags;
    if (flags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) d->memory_types_device_local |= 1u << i;
    if (flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) d->memory_types_host_visible |= 1u << i;
    if (flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) d->memory_types_host_coherent |= 1u << i;
    if (flags & VK_MEMORY_PROPERTY_HOST_CACHED_BIT) d->memory_types_host_cached |= 1u << i;
  }
  return d;
}

}  // namespace qel::gpu::vulkan
