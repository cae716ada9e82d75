#pragma once

// The Xenos graphics driver "vulkan": the GPU core over the Vulkan back end.
// It owns the gpu.vulkan settings, makes the Vulkan provider and the Vulkan
// command processor, and answers the device and storage questions.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "gpu/core/xenos_graphics_driver.h"
#include "gpu/vulkan/vulkan_settings.h"
#include "runtime/app/plugin_interfaces.h"

namespace qel::gpu::vulkan {

class VulkanXenosGraphicsDriver final : public XenosGraphicsDriverBase {
 public:

  VulkanXenosGraphicsDriver() = default;
  ~VulkanXenosGraphicsDriver() override;

  std::string_view GetName() const override { return "vulkan"; }
  Expected<> Initialize(IDriverContext& context) override;
  void Shutdown() override;
  DeviceInfo GetDeviceInfo() override;
  StorageInfo GetStorageInfo() override;

  VulkanSettings& vulkan_settings() { return vulkan_settings_; }
  bool IsInitialized() const { return registry_ != nullptr; }

  // The driver version as the vendor writes it.
  static std::string FormatDriverVersion(uint32_t vendor_id, uint32_t version);

  // Replaces the provider by a new one (null when none can be made); public
  // so that tests can make one before a title attaches.
  void CreateProvider(bool for_surface) override;

 protected:
  std::unique_ptr<CommandProcessor> CreateCommandProcessor() override;

 private:
  VulkanSettings vulkan_settings_;
  SettingsRegistry* registry_ = nullptr;
};

// The factory of the "vulkan" driver descriptor.
std::unique_ptr<IDriver> CreateVulkanDriver();

}  // namespace qel::gpu::vulkan
