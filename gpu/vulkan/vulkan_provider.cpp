/*
 * Builds the Vulkan objects in dependency order: an instance, a logical device on one of its
 * physical devices, then UI samplers if frames will be presented. Create merges options and
 * settings into the instance request and passes the result to CreateOnInstance, which picks the
 * device and returns null when a step fails. The two factory methods at the end lend the finished
 * device and samplers, by reference, to the presenter and the overlay drawer. The settings are
 * kept by address, so the caller must keep them alive as long as the provider.
 */
#include "gpu/vulkan/vulkan_provider.h"

#include "gpu/vulkan/vulkan_immediate_drawer.h"
#include "gpu/vulkan/vulkan_presenter.h"

#include <algorithm>
#include <vector>

#include "gpu/vulkan/vulkan_log.h"

namespace qel::gpu::vulkan {

// Runs in the reverse order of creation: Vulkan requires everything made on a device to be gone
// before the device, and the device before its instance.
VulkanProvider::~VulkanProvider() {
  ui_samplers_.reset();
  logical_device_.reset();
  instance_.reset();
}

std::unique_ptr<VulkanProvider> VulkanProvider::Create(const Options& options, const VulkanSettings& settings) {
  VulkanApiInstance::Options instance_options;
  if (options.instance_options) instance_options = *options.instance_options;
  // These three fields are written after the override is copied, so the presentation option and
  // the settings win over whatever the override held in them.
  instance_options.with_surface = options.with_presentation;
  instance_options.validation = settings.validation.Get();
  instance_options.log_debug_messages = settings.log_debug_messages.Get();
  std::unique_ptr<VulkanApiInstance> instance = VulkanApiInstance::Create(instance_options);
  if (!instance) return nullptr;
  return CreateOnInstance(std::move(instance), options, settings);
}

std::unique_ptr<VulkanProvider> VulkanProvider::CreateOnInstance(std::unique_ptr<VulkanApiInstance> instance,
                                                                 const Options& options,
                                                                 const VulkanSettings& settings) {
  // The constructor is private, so std::make_unique can't reach it.
  std::unique_ptr<VulkanProvider> provider(new VulkanProvider());
  provider->instance_ = std::move(instance);
  provider->settings_ = &settings;
  const VulkanApiInstance& vk = *provider->instance_;
  const InstanceFunctions& ifn = vk.functions();

  const std::vector<VkPhysicalDevice> devices = vk.EnumeratePhysicalDevices();
  if (devices.empty()) {
    QEL_LOG(g_ui_log, log::kWarning, "No Vulkan physical devices available");
    return nullptr;
  }
  // The list is for debugging; the device chosen is named at info level.
  if (g_ui_log.IsEnabled(log::kDetail)) {
    QEL_LOG(g_ui_log, log::kDetail, "Available Vulkan physical devices (set gpu.vulkan.device to force a device):");
    for (size_t i = 0; i < devices.size(); ++i) {
      VkPhysicalDeviceProperties properties = {};
      ifn.vkGetPhysicalDeviceProperties(devices[i], &properties);
      QEL_LOG(g_ui_log, log::kDetail, "* {}: {}", i, properties.deviceName);
    }
  }

  // Each attempt overwrites logical_device_, so after a failed one it is null and the next attempt
  // starts clean.
  auto try_device = [&](VkPhysicalDevice device) {
    provider->logical_device_ = VulkanLogicalDevice::Create(vk, device, options.with_gpu_emulation,
                                                            options.with_presentation, settings, options.display);
    return provider->logical_device_ != nullptr;
  };
  // With two devices, index 1 is forced, index 2 is not and gets the warning below, and -1 is not
  // and passes without one.
  const bool forced = options.device_index >= 0 && static_cast<size_t>(options.device_index) < devices.size();
  if (options.device_index >= 0 && !forced) {
    // The player's number names no device: said, then chosen as for -1.
    QEL_LOG(g_ui_log, log::kWarning,
            "gpu.vulkan.device {} names no Vulkan device (the devices are numbered 0 to {}); choosing one",
            options.device_index, devices.size() - 1);
  }
  // The devices are indexed only when the number is in range. A forced device that can't give a
  // logical device falls through to the full candidate list.
  if (!forced || !try_device(devices[options.device_index])) {
    struct Candidate {
      VkPhysicalDevice device;
      int score;
    };
    std::vector<Candidate> candidates;
    for (VkPhysicalDevice device : devices) candidates.push_back({device, 0});
    const bool prefer_any = settings.prefer_geometry_shader.Get() || settings.prefer_fragment_stores_and_atomics.Get() ||
                            settings.prefer_vertex_pipeline_stores_and_atomics.Get() ||
                            settings.prefer_fill_mode_non_solid.Get();
    if (options.with_gpu_emulation && candidates.size() >= 2 && prefer_any) {
      for (Candidate& candidate : candidates) {
        VkPhysicalDeviceFeatures features = {};
        ifn.vkGetPhysicalDeviceFeatures(candidate.device, &features);
        // Each feature that is both preferred and present adds one. With geometry shaders and
        // non-solid fill preferred, a device with both scores 2 and a device with one scores 1. A
        // low score moves a device back in the list but doesn't exclude it.
        candidate.score = (settings.prefer_geometry_shader.Get() && features.geometryShader) +
                          (settings.prefer_fragment_stores_and_atomics.Get() && features.fragmentStoresAndAtomics) +
                          (settings.prefer_vertex_pipeline_stores_and_atomics.Get() &&
                           features.vertexPipelineStoresAndAtomics) +
                          (settings.prefer_fill_mode_non_solid.Get() && features.fillModeNonSolid);
      }
      // A stable sort keeps enumeration order among equal scores, so sorting
      // only matters when the scores differ.
      std::stable_sort(candidates.begin(), candidates.end(),
                       [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    }
    bool chosen = false;
    for (const Candidate& candidate : candidates) {
      if (try_device(candidate.device)) {
        chosen = true;
        break;
      }
    }
    if (!chosen) {
      QEL_LOG(g_ui_log, log::kWarning,
              "Couldn't choose a compatible Vulkan physical device or initialize a Vulkan logical device");
      return nullptr;
    }
  }

  if (options.with_presentation) {
    provider->ui_samplers_ = VulkanUISamplers::Create(*provider->logical_device_);
    if (!provider->ui_samplers_) return nullptr;
  }
  return provider;
}

std::unique_ptr<Presenter> VulkanProvider::CreatePresenter(const XenosGraphicsDriverBase& driver,
                                                           Presenter::HostGpuLossCallback on_loss) {
  if (!logical_device_ || !ui_samplers_ || !settings_) return nullptr;
  return VulkanPresenter::Create(std::move(on_loss), driver, *settings_, *logical_device_, *ui_samplers_);
}

std::unique_ptr<OverlayDrawer> VulkanProvider::CreateImmediateDrawer() {
  if (!logical_device_ || !ui_samplers_) return nullptr;
  return VulkanImmediateDrawer::Create(*logical_device_, *ui_samplers_);
}

}  // namespace qel::gpu::vulkan
