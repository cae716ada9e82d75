#pragma once
// Samplers of guest texture fetches: a 32-bit key from a shader's sampler
// binding and its fetch constant, and the Direct3D 12 sampler of a key.

#include <cstdint>

#include "gpu/core/sampler_key.h"
#include "gpu/core/texture_layout.h"
#include "gpu/d3d12/d3d12_api.h"

namespace qel::gpu::d3d12 {

// The filters a shader's sampler binding asks for: 0 point, 1 linear, 2 base
// map, 3 the fetch constant's; anisotropy 0 off, 1-5 for 1 to 16 samples, 7
// the fetch constant's.
struct D3D12SamplerFilters {
  uint32_t mag_filter = 0;
  uint32_t min_filter = 0;
  uint32_t mip_filter = 0;
  uint32_t aniso_filter = 0;
};

// Clamp to halfway is clamp to edge, the mirrored clamps mirror once.
uint32_t NormalizeClampMode(xenos::ClampMode mode);

// `anisotropic_override`: the driver's; from 0 to 5 it replaces the
// anisotropy of linearly filtered samplers with a mip range, negative leaves
// it alone.
SamplerKey GetD3D12SamplerKey(const D3D12SamplerFilters& filters, const xenos::TextureFetchConstant& fetch,
                                   int32_t anisotropic_override);
D3D12_SAMPLER_DESC MakeD3D12SamplerDesc(SamplerKey key);
void WriteD3D12Sampler(ID3D12Device* device, SamplerKey key, D3D12_CPU_DESCRIPTOR_HANDLE destination);

}  // namespace qel::gpu::d3d12
