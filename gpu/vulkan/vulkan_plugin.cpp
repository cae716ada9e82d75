// The plug-in qelgpu-xenos-vulkan: its module object and entry points.
#include "gpu/core/plugin_module.h"
#include "gpu/vulkan/vulkan_graphics_driver.h"

namespace qel::gpu::vulkan {

// The list of drivers the module offers, at present one graphics driver made by
// CreateVulkanDriver. The traits below refer to it, so it has to be defined before them.
constexpr DriverDescriptor kDrivers[] = {
    DriverDescriptor::Make(DriverKind::kGraphics, "vulkan", 1, &CreateVulkanDriver)};
constexpr plugin::ModuleTraits kTraits{"qelgpu-xenos-vulkan", plugin::kGpuMemoryTag, "GPU",
                                       plugin::kGpuRequiredInterfaces, kDrivers};

class VulkanXenosProvider final : public plugin::PluginModule<kTraits> {};

}  // namespace qel::gpu::vulkan

QEL_PLUGIN_MODULE(qel::gpu::vulkan::VulkanXenosProvider)
