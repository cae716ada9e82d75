#pragma once

// The Vulkan back end's graphics provider: the instance, the physical device
// chosen for it with its logical device, and the UI samplers when frames
// will be presented.

#include <memory>

#include "gpu/core/presentation.h"
#include "gpu/vulkan/vulkan_device.h"
#include "gpu/vulkan/vulkan_instance.h"
#include "gpu/vulkan/vulkan_settings.h"
#include "gpu/vulkan/vulkan_ui_samplers.h"

namespace qel::gpu::vulkan {

class VulkanProvider : public GraphicsProvider {
 public:
  struct Options {
    bool with_gpu_emulation = true;
    bool with_presentation = false;
    // The forced physical device, -1 to choose automatically.
    int32_t device_index = -1;
    // The window system's display, when known, for presentation support.
    const PresentationDisplay* display = nullptr;
    // Instance creation overrides (the loader library), for tests.
    const VulkanApiInstance::Options* instance_options = nullptr;
  };

  // The provider, or null (the reason is logged).
  static std::unique_ptr<VulkanProvider> Create(const Options& options, const VulkanSettings& settings);
  // The device choice over an instance that already exists: the forced
  // device first, then the candidates by score.
  static std::unique_ptr<VulkanProvider> CreateOnInstance(std::unique_ptr<VulkanApiInstance> instance,
                                                          const Options& options, const VulkanSettings& settings);
  ~VulkanProvider() override;

  // Null without presentation objects (a provider made without them).
  std::unique_ptr<Presenter> CreatePresenter(const XenosGraphicsDriverBase& driver,
                                             Presenter::HostGpuLossCallback on_loss) override;
  std::unique_ptr<OverlayDrawer> CreateImmediateDrawer() override;

  const VulkanApiInstance& instance() const { return *instance_; }
  VulkanLogicalDevice* logical_device() const { return logical_device_.get(); }
  const VulkanSettings& settings() const { return *settings_; }
  const VulkanUISamplers* ui_samplers() const { return ui_samplers_.get(); }

 private:
  VulkanProvider() = default;

  std::unique_ptr<VulkanApiInstance> instance_;
  std::unique_ptr<VulkanLogicalDevice> logical_device_;
  const VulkanSettings* settings_ = nullptr;
  std::unique_ptr<VulkanUISamplers> ui_samplers_;
};

}  // namespace qel::gpu::vulkan
