// The plug-in qelgpu-xenos-null: its module object and entry points.
#include "gpu/core/plugin_module.h"
#include "gpu/null/null_graphics_driver.h"

namespace qel::gpu::null {

// Callers create the driver by this kind and name.
constexpr DriverDescriptor kDrivers[] = {DriverDescriptor::Make(DriverKind::kGraphics, "null", 1, &CreateNullDriver)};
// A template argument of the module class below, so it and the driver table it refers to must be
// compile-time constants.
constexpr plugin::ModuleTraits kTraits{"qelgpu-xenos-null", plugin::kGpuMemoryTag, "GPU",
                                       plugin::kGpuRequiredInterfaces, kDrivers};

class NullXenosProvider final : public plugin::PluginModule<kTraits> {};

}  // namespace qel::gpu::null

QEL_PLUGIN_MODULE(qel::gpu::null::NullXenosProvider)
