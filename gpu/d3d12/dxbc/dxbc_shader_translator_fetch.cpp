#include <algorithm>

#include <fmt/format.h>

#include "gpu/d3d12/dxbc/dxbc_shader_translator.h"

namespace qel::gpu {

namespace {

// Fetch dimensions.
constexpr uint32_t kDimension1D = 0;
constexpr uint32_t kDimension2D = 1;
constexpr uint32_t kDimension3D = 2;

constexpr uint32_t kAnisoFilterDisabled = 0;
constexpr uint32_t kAnisoFilterMax16To1 = 5;
constexpr uint32_t kAnisoFilterUseFetchConstant = 7;
constexpr uint32_t kTextureFilterLinear = 1;

}  // namespace

uint32_t DXBCShaderTranslator::BindTexture(uint32_t fetch_constant, uint32_t dimension, bool is_signed) {
  // 1D and 2D textures are both bound as 2D arrays.
  uint32_t requested_dimension = dimension;
  if (dimension == kDimension1D) dimension = kDimension2D;
  for (uint32_t i = 0; i < texture_binding_list_.size(); ++i) {
    const DXBCTextureBinding& binding = texture_binding_list_[i];
    if (binding.fetch_constant == fetch_constant && binding.dimension == dimension &&
        binding.is_signed == is_signed) {
      return i;
    }
  }
  if (texture_binding_list_.size() >= kMaxTextureBindings) {
    // The fetch uses the last binding; the texture it reads is wrong, so say so.
    EmitTranslationError(fmt::format("More than {} texture bindings: fetch constant {} uses binding {}",
                                     kMaxTextureBindings, fetch_constant, kMaxTextureBindings - 1)
                             .c_str(),
                         false);
    return kMaxTextureBindings - 1;
  }
  uint32_t index = uint32_t(texture_binding_list_.size());
  DXBCTextureBinding& binding = texture_binding_list_.emplace_back();
  if (bindless_mode_) {
    binding.srv_range_id = kNone;
    binding.descriptor_slot = uint32_t(texture_binding_list_.size() - 1 + sampler_binding_list_.size());
  } else {
    binding.srv_range_id = srv_total_++;
    srv_texture_bindings_.emplace_back(binding.srv_range_id, index);
    binding.register_name =
        fmt::format("xe_texture{}_{}_{}", fetch_constant,
                    requested_dimension == kDimension3D ? "3d"
                    : requested_dimension == kDimension3D + 1 ? "cube"
                                                              : "2d",
                    is_signed ? 's' : 'u');
  }
  binding.rdef_name_position = 0;
  binding.fetch_constant = fetch_constant;
  binding.dimension = dimension;
  binding.is_signed = is_signed;
  return index;
}

uint32_t DXBCShaderTranslator::BindSampler(uint32_t fetch_constant, uint32_t mag_filter, uint32_t min_filter,
                                           uint32_t mip_filter, uint32_t aniso_filter) {
  // Anisotropic filtering implies linear filtering.
  if (aniso_filter != kAnisoFilterDisabled && aniso_filter != kAnisoFilterUseFetchConstant) {
    mag_filter = min_filter = mip_filter = kTextureFilterLinear;
    aniso_filter = std::min(aniso_filter, kAnisoFilterMax16To1);
  }
  for (uint32_t i = 0; i < sampler_binding_list_.size(); ++i) {
    const DXBCSamplerBinding& binding = sampler_binding_list_[i];
    if (binding.fetch_constant == fetch_constant && binding.mag_filter == mag_filter &&
        binding.min_filter == min_filter && binding.mip_filter == mip_filter && binding.aniso_filter == aniso_filter) {
      return i;
    }
  }
  if (sampler_binding_list_.size() >= kMaxSamplerBindings) {
    EmitTranslationError(fmt::format("More than {} sampler bindings: fetch constant {} uses binding {}",
                                     kMaxSamplerBindings, fetch_constant, kMaxSamplerBindings - 1)
                             .c_str(),
                         false);
    return kMaxSamplerBindings - 1;
  }
  uint32_t index = uint32_t(sampler_binding_list_.size());
  DXBCSamplerBinding& binding = sampler_binding_list_.emplace_back();
  binding.descriptor_slot = bindless_mode_ ? uint32_t(texture_binding_list_.size() + index) : 0;
  binding.fetch_constant = fetch_constant;
  binding.mag_filter = mag_filter;
  binding.min_filter = min_filter;
  binding.mip_filter = mip_filter;
  binding.aniso_filter = aniso_filter;
  if (!bindless_mode_) {
    binding.register_name = fmt::format("xe_sampler{}", fetch_constant);
    if (aniso_filter != kAnisoFilterDisabled && aniso_filter != kAnisoFilterUseFetchConstant) {
      binding.register_name += fmt::format("_a{}", 1u << (aniso_filter - 1));
    } else {
      static constexpr char kFilterLetters[] = {'p', 'l', 'b', 'f'};
      binding.register_name += '_';
      binding.register_name += kFilterLetters[mag_filter & 3];
      binding.register_name += kFilterLetters[min_filter & 3];
      binding.register_name += kFilterLetters[mip_filter & 3];
      if (aniso_filter == kAnisoFilterDisabled) binding.register_name += "_a0";
    }
  }
  return index;
}

}  // namespace qel::gpu
