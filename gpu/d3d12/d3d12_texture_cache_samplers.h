#pragma once
// Samplers of guest texture fetches: a 32-bit key from a shader's sampler
// binding and its fetch constant, and the Direct3D 12 sampler of a key.

#include <cstdint>

#include "gpu/core/texture_layout.h"
#include "gpu/d3d12/d3d12_api.h"

namespace qel::gpu::d3d12 {

// Bits 0-8 three normalized clamp modes (U, V, W); 9-10 the border colour
// (kept only when some mode clamps to the border); 11-13 magnification,
// minification and mip linear; 14-16 anisotropy (0 off, n: 2^(n-1)
// samples); 17-20 the mip minimum level; 21 the base map only.
struct D3D12SamplerKey {
  uint32_t value = 0;

  uint32_t address_mode(uint32_t axis) const { return (value >> (axis * 3)) & 7; }
  uint32_t border_color() const { return (value >> 9) & 3; }
  bool mag_linear() const { return (value >> 11) & 1; }
  bool min_linear() const { return (value >> 12) & 1; }
  bool mip_linear() const { return (value >> 13) & 1; }
  uint32_t anisotropy() const { return (value >> 14) & 7; }
  uint32_t mip_min_level() const { return (value >> 17) & 0xF; }
  bool mip_base_only() const { return (value >> 21) & 1; }

  friend bool operator==(D3D12SamplerKey a, D3D12SamplerKey b) { return a.value == b.value; }
};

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
D3D12SamplerKey GetD3D12SamplerKey(const D3D12SamplerFilters& filters, const xenos::TextureFetchConstant& fetch,
                                   int32_t anisotropic_override);
D3D12_SAMPLER_DESC MakeD3D12SamplerDesc(D3D12SamplerKey key);
void WriteD3D12Sampler(ID3D12Device* device, D3D12SamplerKey key, D3D12_CPU_DESCRIPTOR_HANDLE destination);

}  // namespace qel::gpu::d3d12
