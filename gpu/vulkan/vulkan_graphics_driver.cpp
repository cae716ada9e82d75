/*
 * Ties the Vulkan provider, settings and command processor to the shared driver base. Initialize
 * starts the base and then registers the settings; registry_ is set only when both succeeded, so
 * it doubles as the initialised flag that Shutdown and the destructor test. CreateProvider must
 * have run before GetDeviceInfo can report more than the API name.
 */
#include "gpu/vulkan/vulkan_graphics_driver.h"

#include <fmt/format.h>

#include "gpu/core/gpu_log.h"
#include "gpu/vulkan/vulkan_command_processor.h"
#include "gpu/vulkan/vulkan_pipeline_description.h"
#include "gpu/vulkan/vulkan_provider.h"
#include "runtime/app/host_interfaces.h"

namespace qel::gpu::vulkan {

// Repeats the steps of Shutdown, so after an explicit Shutdown the base is shut down a second
// time, while the null registry_ skips the unregistering.
VulkanXenosGraphicsDriver::~VulkanXenosGraphicsDriver() {
  XenosGraphicsDriverBase::Shutdown();
  if (registry_) {
    registry_->Unregister(vulkan_settings_);
    registry_ = nullptr;
  }
}

Expected<> VulkanXenosGraphicsDriver::Initialize(IDriverContext& context) {
  // A repeated call succeeds without registering the settings twice.
  if (registry_) return {};
  if (auto base = XenosGraphicsDriverBase::Initialize(context); !base) return base;
  SettingsRegistry* registry = context.GetSettingsRegistry();
  Expected<void> registered =
      registry ? registry->Register(vulkan_settings_)
               : Expected<void>(MakeError(8, "the runtime has no settings registry"));
  if (!registered) {
    // The base is already running here, so it is stopped again to leave nothing half initialised.
    XenosGraphicsDriverBase::Shutdown();
    return MakeError(8, fmt::format("gpu.vulkan settings: {}", registered.error().message));
  }
  registry_ = registry;
  return {};
}

void VulkanXenosGraphicsDriver::Shutdown() {
  XenosGraphicsDriverBase::Shutdown();
  if (registry_) {
    registry_->Unregister(vulkan_settings_);
    registry_ = nullptr;
  }
}

// Vendors split the same 32 bits differently. For 0x8086, 1656895 is (101 << 14) + 2111 and gives
// "101.2111"; in the default case 0x402003 gives "1.2.3", with the top three bits masked off.
std::string VulkanXenosGraphicsDriver::FormatDriverVersion(uint32_t vendor_id, uint32_t v) {
  switch (vendor_id) {
    case 0x8086:
      return fmt::format("{}.{}", v >> 14, v & 0x3FFF);
    case 0x10DE:
      return fmt::format("{}.{}.{}.{}", v >> 22, (v >> 14) & 0xFF, (v >> 6) & 0xFF, v & 0x3F);
    default:
      return fmt::format("{}.{}.{}", (v >> 22) & 0x7F, (v >> 12) & 0x3FF, v & 0xFFF);
  }
}

DeviceInfo VulkanXenosGraphicsDriver::GetDeviceInfo() {
  DeviceInfo info;
  info.api_name = "vulkan";
  auto* provider = static_cast<VulkanProvider*>(GetProvider());
  const VulkanLogicalDevice* device = provider ? provider->logical_device() : nullptr;
  if (!device) return info;
  info.device_name = device->name;
  info.vendor_id = device->vendorID;
  info.device_id = device->deviceID;
  info.driver_version = FormatDriverVersion(device->vendorID, device->driverVersion);
  return info;
}

StorageInfo VulkanXenosGraphicsDriver::GetStorageInfo() {
  StorageInfo info;
  info.pipeline_storage_version = kVulkanPipelineStorageVersion;
  info.shader_storage_version = kVulkanShaderStorageVersion;
  info.pipeline_record_size = kStoredPipelineDescriptionSize;
  info.label = GetPipelinePrecompileTracker().GetLabel();
  return info;
}

void VulkanXenosGraphicsDriver::CreateProvider(bool for_surface) {
  VulkanProvider::Options options;
  options.with_gpu_emulation = true;
  options.with_presentation = for_surface;
  options.device_index = vulkan_settings_.device.Get();
  // The old provider goes before the new one is made: one instance at a time.
  SetProvider(nullptr);
  SetProvider(VulkanProvider::Create(options, vulkan_settings_));
}

std::unique_ptr<CommandProcessor> VulkanXenosGraphicsDriver::CreateCommandProcessor() {
  // Dereferences the physical memory, write watch and guest interrupts, so all three must be set
  // by now.
  return std::make_unique<VulkanCommandProcessor>(*this, GetTitleInfo(), *physical_memory(), *write_watch(),
                                                  *guest_interrupts());
}

std::unique_ptr<IDriver> CreateVulkanDriver() { return std::make_unique<VulkanXenosGraphicsDriver>(); }

}  // namespace qel::gpu::vulkan
