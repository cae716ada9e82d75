/*
 * Packs the sampling state of a guest texture fetch into a 32-bit key and expands such a key into
 * a Direct3D 12 sampler. GetD3D12SamplerKey drops differences that don't affect the sampler, so
 * equivalent fetches get equal keys. MakeD3D12SamplerDesc depends on the key alone, so whatever
 * the sampler needs must be packed into it.
 */
#include "gpu/d3d12/d3d12_texture_cache_samplers.h"

#include <algorithm>
#include <cfloat>

namespace qel::gpu::d3d12 {

uint32_t NormalizeClampMode(xenos::ClampMode mode) {
  switch (mode) {
    case xenos::ClampMode::kClampToHalfway:
      return uint32_t(xenos::ClampMode::kClampToEdge);
    case xenos::ClampMode::kMirrorClampToHalfway:
    case xenos::ClampMode::kMirrorClampToBorder:
      return uint32_t(xenos::ClampMode::kMirrorClampToEdge);
    default:
      return uint32_t(mode);
  }
}

SamplerKey GetD3D12SamplerKey(const D3D12SamplerFilters& filters, const xenos::TextureFetchConstant& fetch,
                                   int32_t anisotropic_override) {
  xenos::ClampMode clamp[3];
  xenos::GetFetchClampModes(fetch, clamp[0], clamp[1], clamp[2]);
  uint32_t mip_min_level = 0, mip_max_level = 0;
  xenos::GetFetchConstantSizeAndMips(fetch, nullptr, nullptr, nullptr, nullptr, nullptr, &mip_min_level,
                                     &mip_max_level);

  // Picks the fetch constant's field only if the binding defers to it: an aniso_filter of 7 reads
  // bits 25-27 of word 3, while 2 is used as is.
  auto from_fetch = [&fetch](uint32_t own, uint32_t defer, uint32_t shift, uint32_t mask) {
    return own == defer ? (fetch.words[3] >> shift) & mask : own;
  };
  const uint32_t mag = from_fetch(filters.mag_filter, 3, 19, 3);
  const uint32_t min = from_fetch(filters.min_filter, 3, 21, 3);
  const uint32_t mip = from_fetch(filters.mip_filter, 3, 23, 3);
  uint32_t aniso = from_fetch(filters.aniso_filter, 7, 25, 7);
  // The cast turns a negative override into a huge number, so one comparison checks the range from
  // 0 to 5. An override of 0 switches anisotropy off.
  if (uint32_t(anisotropic_override) <= 5 && mag == 1 && min == 1 && mip <= 1 && mip_min_level < mip_max_level) {
    aniso = uint32_t(anisotropic_override);
  }

  uint32_t value = 0;
  bool border = false;
  for (uint32_t axis = 0; axis < 3; ++axis) {
    const uint32_t mode = NormalizeClampMode(clamp[axis]);
    value |= mode << (axis * 3);
    border |= mode == uint32_t(xenos::ClampMode::kClampToBorder);
  }
  // The color is left out unless an axis uses the border, as it would otherwise split identical
  // samplers into different keys.
  if (border) value |= (fetch.words[5] & 3) << 9;
  if (aniso) {
    // Anisotropic filtering ignores the separate filters, so all three linear bits are set to keep
    // keys equal. Level 3 gives 7 << 11 | 3 << 14 = 63488; values above 5 become 5, the 16x
    // maximum.
    value |= 7u << 11 | std::min(aniso, 5u) << 14;
  } else {
    value |= uint32_t(mag == 1) << 11 | uint32_t(min == 1) << 12 | uint32_t(mip == 1) << 13;
  }
  value |= (mip_min_level & 0xF) << 17;
  if (mip == 2) value |= 1u << 21;
  return SamplerKey{value};
}

D3D12_SAMPLER_DESC MakeD3D12SamplerDesc(SamplerKey key) {
  // Filled for all eight values of the 3-bit mode, so even a mode that was not normalized has an
  // entry.
  static constexpr D3D12_TEXTURE_ADDRESS_MODE kAddressModes[8] = {
      D3D12_TEXTURE_ADDRESS_MODE_WRAP,        D3D12_TEXTURE_ADDRESS_MODE_MIRROR,
      D3D12_TEXTURE_ADDRESS_MODE_CLAMP,       D3D12_TEXTURE_ADDRESS_MODE_MIRROR_ONCE,
      D3D12_TEXTURE_ADDRESS_MODE_CLAMP,       D3D12_TEXTURE_ADDRESS_MODE_MIRROR_ONCE,
      D3D12_TEXTURE_ADDRESS_MODE_BORDER,      D3D12_TEXTURE_ADDRESS_MODE_MIRROR_ONCE,
  };
  static constexpr float kBorderColors[4][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {0.5f, 0, 0.5f, 0}, {0, 0.5f, 0.5f, 0}};
  D3D12_SAMPLER_DESC desc = {};
  const uint32_t aniso = key.anisotropy();
  if (aniso) {
    desc.Filter = D3D12_FILTER_ANISOTROPIC;
    // Levels 1 to 5 become 1, 2, 4, 8 and 16 samples.
    desc.MaxAnisotropy = 1u << (aniso - 1);
  } else {
    // The basic filter's encoding: minification in bits 4-5, magnification in
    // 2-3, mip in 0-1, each 0 point or 1 linear.
    desc.Filter = D3D12_FILTER(uint32_t(key.min_linear()) << 4 | uint32_t(key.mag_linear()) << 2 |
                               uint32_t(key.mip_linear()));
    desc.MaxAnisotropy = 1;
  }
  desc.AddressU = kAddressModes[key.address_mode(0)];
  desc.AddressV = kAddressModes[key.address_mode(1)];
  desc.AddressW = kAddressModes[key.address_mode(2)];
  desc.MipLODBias = 0.0f;
  desc.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
  std::copy_n(kBorderColors[key.border_color()], 4, desc.BorderColor);
  desc.MinLOD = float(key.mip_min_level());
  desc.MaxLOD = FLT_MAX;
  // Keeps sampling on the minimum level. Without anisotropy the mip filter is point here, so 0.25
  // still rounds down to that level, and at level 0 it leaves room for a positive LOD, which
  // selects the minification filter. The anisotropic filter blends mips linearly and would mix in
  // the next level, so its range is empty.
  if (key.mip_base_only()) desc.MaxLOD = desc.MinLOD + (aniso ? 0.0f : 0.25f);
  return desc;
}

void WriteD3D12Sampler(ID3D12Device* device, SamplerKey key, D3D12_CPU_DESCRIPTOR_HANDLE destination) {
  const D3D12_SAMPLER_DESC desc = MakeD3D12SamplerDesc(key);
  device->CreateSampler(&desc, destination);
}

}  // namespace qel::gpu::d3d12
