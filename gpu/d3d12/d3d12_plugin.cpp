// The plug-in qelgpu-xenos-d3d12: its module object and entry points.
#include "gpu/d3d12/d3d12_graphics_driver.h"

namespace qel::gpu::d3d12 {

class D3D12XenosProvider final : public plugin::PluginModule<kD3D12ModuleTraits> {};

}  // namespace qel::gpu::d3d12

QEL_PLUGIN_MODULE(qel::gpu::d3d12::D3D12XenosProvider)
