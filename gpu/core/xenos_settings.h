#pragma once

// The GPU core's settings section "gpu.xenos", which every graphics driver
// carries as a base.

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/base/setting.h"
#include "runtime/base/settings.h"

namespace qel::gpu {

// How resolve results are read back to guest memory.
enum class ReadbackResolveMode : uint32_t {
  kNone = 0,
  kFast = 1,
  kSome = 2,
  kFull = 3,
};

// The swap post effect.
enum class SwapPostEffect : uint32_t {
  kNone = 0,
  kFxaa = 1,
  kFxaaExtreme = 2,
};

class XenosSettings : public SettingOwner {
 public:
  XenosSettings();
  ~XenosSettings() override;

  Setting<bool> present_letterbox;
  Setting<std::string> present_aspect;
  Setting<int32_t> present_safe_area_x;
  Setting<int32_t> present_safe_area_y;
  Setting<bool> present_dither;
  Setting<std::string> present_effect;
  Setting<double> present_cas_sharpness;
  Setting<double> present_fsr_sharpness_reduction;
  Setting<int32_t> present_fsr_max_upsampling_passes;
  Setting<bool> present_allow_overscan_cutoff;
  Setting<std::string> readback_resolve;
  Setting<bool> readback_memexport;
  Setting<int32_t> query_occlusion_fake_sample_count;
  Setting<bool> allow_invalid_fetch_constants;
  Setting<std::string> dump_shaders;
  Setting<std::string> swap_post_effect;
  Setting<bool> store_shaders;
  Setting<bool> mrt_edram_used_range_clamp_to_min;
  Setting<bool> execute_unclipped_draw_vs_on_cpu_for_psi_render_backend;
  Setting<int32_t> texture_cache_memory_limit_render_to_texture;
  Setting<int32_t> texture_cache_memory_limit_soft;
  Setting<int32_t> texture_cache_memory_limit_hard;
  Setting<int32_t> texture_cache_memory_limit_soft_lifetime;
  Setting<bool> pre_mask_resolve_l2_block;
  Setting<bool> force_convert_line_loops_to_strips;
  Setting<bool> force_convert_quad_lists_to_triangle_lists;
  Setting<bool> force_convert_triangle_fans_to_lists;
  Setting<int32_t> primitive_processor_cache_min_indices;
  Setting<bool> half_pixel_offset;
  Setting<bool> resolve_resolution_scale_fill_half_pixel_offset;
  Setting<bool> execute_unclipped_draw_vs_on_cpu;
  Setting<bool> execute_unclipped_draw_vs_on_cpu_with_scissor;
  Setting<bool> clear_memory_page_state;
  Setting<bool> occlusion_query_enable;
  Setting<bool> readback_resolve_half_pixel_offset;
  Setting<bool> readback_memexport_fast;
  Setting<bool> async_shader_compilation;
  Setting<int32_t> async_pipeline_wait_ms;
  Setting<bool> precompile_hold_title;
  Setting<int32_t> precompile_hold_timeout_s;
  Setting<bool> native_2x_msaa;
  Setting<bool> depth_float24_round;
  Setting<bool> depth_float24_convert_in_pixel_shader;
  Setting<bool> depth_bias_shader_offset;
  Setting<bool> depth_transfer_not_equal_test;
  Setting<bool> gamma_render_target_as_unorm16;
  Setting<bool> snorm16_render_target_full_range;
  Setting<bool> direct_host_resolve;
  Setting<bool> texture_3d_to_2d;
};

// The readback mode of `readback_resolve`'s text in effect ("fast" 1, "some" 2,
// "full" 3, anything else 0, compared exactly). While the setting is still at
// its default, a mode of 0 becomes the caller's choice: fast when
// `fast_by_default` is set.
ReadbackResolveMode GetReadbackResolveMode(const XenosSettings& settings, bool fast_by_default);

// The swap post effect of a text: ASCII lower-cased with '-' read as '_', then
// "fxaa" 1, "fxaa_extreme" or "extreme" 2, anything else 0.
SwapPostEffect SwapPostEffectFromText(std::string_view text);

}  // namespace qel::gpu
