#include "gpu/d3d12/d3d12_pipeline_description.h"

namespace qel::gpu::d3d12 {

namespace {

// Guest blend factors 0-16; 17 and above are zero. The constant alpha
// factors become the constant color ones: a draw that blends its color by the
// constant alpha alone has the alpha in every component of its blend factor
// (draw_state::GetHostBlendConstants).
constexpr uint8_t kColorBlendFactors[17] = {0, 1, 0, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 10, 11, 12};
// For alpha, the color factors become their alpha counterparts.
constexpr uint8_t kAlphaBlendFactors[17] = {0, 1, 0, 0, 4, 5, 4, 5, 8, 9, 8, 9, 10, 11, 10, 11, 12};

}  // namespace

bool PipelineDescription::operator==(const PipelineDescription& other) const {
  if (vertex_shader_hash != other.vertex_shader_hash ||
      vertex_shader_modification != other.vertex_shader_modification ||
      pixel_shader_hash != other.pixel_shader_hash || pixel_shader_modification != other.pixel_shader_modification ||
      depth_bias != other.depth_bias || depth_bias_slope_scaled != other.depth_bias_slope_scaled ||
      ((state ^ other.state) & 0x7FFFFFF) || stencil != other.stencil) {
    return false;
  }
  for (int i = 0; i < 4; ++i) {
    if ((render_targets[i] ^ other.render_targets[i]) & 0x7FFFFFFF) return false;
  }
  return true;
}

uint32_t PipelineDescription::ColorBlendFactor(uint32_t guest) {
  return guest < 17 ? uint32_t(kColorBlendFactors[guest]) : uint32_t(kBlendZero);
}

uint32_t PipelineDescription::AlphaBlendFactor(uint32_t guest) {
  return guest < 17 ? uint32_t(kAlphaBlendFactors[guest]) : uint32_t(kBlendZero);
}

}  // namespace qel::gpu::d3d12
