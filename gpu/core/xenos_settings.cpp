/*
 * Gives the gpu.xenos settings their names, defaults and help texts, limits some of them by range,
 * value list or apply timing, and turns two text settings into enum values. The driver derives
 * from XenosSettings and registers itself in Initialize, so the limits are in place before the
 * registry sees the owner. AttachTitle then passes the text of swap_post_effect to
 * SwapPostEffectFromText. GetReadbackResolveMode looks at the layer a value came from as well as
 * at its text. Neither conversion reports an error: text it does not know counts as none.
 */
#include "gpu/core/xenos_settings.h"

namespace qel::gpu {

// The SettingOwner base is built before the members, so each setting can take *this as its owner.
// The quoted name is what identifies a setting outside the code, so renaming one also means
// changing whatever refers to it by text. Members are initialized in the order the class declares
// them, whatever the order here, so a new setting goes in the same place in both. A changed
// default must still satisfy the limits set in the body below.
XenosSettings::XenosSettings()
    : SettingOwner("gpu.xenos"),
      present_letterbox(*this, "present_letterbox", true,
          "Keep the title's aspect ratio when presenting"),
      present_aspect(*this, "present_aspect", std::string(),
          "Aspect ratio to present at as W:H, such as 16:9, instead of the video mode's. Empty keeps the video mode's. Title code can set it while content of another ratio shows"),
      present_safe_area_x(*this, "present_safe_area_x", 90,
          "Horizontal title safe area percent"),
      present_safe_area_y(*this, "present_safe_area_y", 90,
          "Vertical title safe area percent"),
      present_dither(*this, "present_dither", false,
          "Dither when presenting to an 8 bit swap chain"),
      present_effect(*this, "present_effect", std::string("bilinear"),
          "Scaling and sharpening of the final image: bilinear, cas (AMD FidelityFX Contrast Adaptive Sharpening) or fsr (AMD FidelityFX Super Resolution 1 when upscaling, CAS otherwise)"),
      present_cas_sharpness(*this, "present_cas_sharpness", 0.0,
          "Additional CAS sharpness, 0 is the least sharp. Used by cas, and by fsr when not upscaling"),
      present_fsr_sharpness_reduction(*this, "present_fsr_sharpness_reduction", 0.2,
          "FSR RCAS sharpness reduction in stops, 0 is the sharpest"),
      present_fsr_max_upsampling_passes(*this, "present_fsr_max_upsampling_passes", 4,
          "Maximum FSR EASU passes, each upscaling by up to 2x2. Bilinear stretches the rest"),
      present_allow_overscan_cutoff(*this, "present_allow_overscan_cutoff", false,
          "Allow cutting off overscan"),
      readback_resolve(*this, "readback_resolve", std::string("none"),
          "Controls CPU readback of render to texture resolve results"),
      readback_memexport(*this, "readback_memexport", true,
          "Enable CPU readback of shader memexport writes. Keeps guest memory coherent and adds GPU and CPU sync cost"),
      query_occlusion_fake_sample_count(*this, "query_occlusion_fake_sample_count", 1000,
          "Fake sample count for occlusion queries"),
      allow_invalid_fetch_constants(*this, "allow_invalid_fetch_constants", false,
          "Allow invalid fetch constants"),
      dump_shaders(*this, "dump_shaders", std::string(),
          "Path to dump shaders to"),
      swap_post_effect(*this, "swap_post_effect", std::string("none"),
          "Swap post effect"),
      store_shaders(*this, "store_shaders", true,
          "Keep compiled shaders on disk and load them on later runs to avoid stutter"),
      mrt_edram_used_range_clamp_to_min(*this, "mrt_edram_used_range_clamp_to_min", true,
          "Clamp MRT EDRAM used range to minimum"),
      execute_unclipped_draw_vs_on_cpu_for_psi_render_backend(*this, "execute_unclipped_draw_vs_on_cpu_for_psi_render_backend", true,
          "Execute the unclipped draw vertex shader on the CPU for the pixel shader interlock render backend"),
      texture_cache_memory_limit_render_to_texture(*this, "texture_cache_memory_limit_render_to_texture", 24,
          "Texture cache memory limit for render to texture (MB)"),
      texture_cache_memory_limit_soft(*this, "texture_cache_memory_limit_soft", 384,
          "Soft texture cache memory limit (MB)"),
      texture_cache_memory_limit_hard(*this, "texture_cache_memory_limit_hard", 768,
          "Hard texture cache memory limit (MB)"),
      texture_cache_memory_limit_soft_lifetime(*this, "texture_cache_memory_limit_soft_lifetime", 30,
          "Soft texture cache memory limit lifetime (seconds)"),
      pre_mask_resolve_l2_block(*this, "pre_mask_resolve_l2_block", true,
          "Mask scaled resolve L2 blocks to the write range before iterating"),
      force_convert_line_loops_to_strips(*this, "force_convert_line_loops_to_strips", false,
          "Force convert line loops to strips"),
      force_convert_quad_lists_to_triangle_lists(*this, "force_convert_quad_lists_to_triangle_lists", false,
          "Force convert quad lists to triangle lists"),
      force_convert_triangle_fans_to_lists(*this, "force_convert_triangle_fans_to_lists", false,
          "Force convert triangle fans to lists"),
      primitive_processor_cache_min_indices(*this, "primitive_processor_cache_min_indices", 0,
          "Minimum indices for primitive processor cache"),
      half_pixel_offset(*this, "half_pixel_offset", true,
          "Enable half pixel offset"),
      resolve_resolution_scale_fill_half_pixel_offset(*this, "resolve_resolution_scale_fill_half_pixel_offset", true,
          "Fill half pixel offset during resolution scale resolve"),
      execute_unclipped_draw_vs_on_cpu(*this, "execute_unclipped_draw_vs_on_cpu", true,
          "Execute the unclipped draw vertex shader on the CPU"),
      execute_unclipped_draw_vs_on_cpu_with_scissor(*this, "execute_unclipped_draw_vs_on_cpu_with_scissor", false,
          "Execute the unclipped draw vertex shader on the CPU with scissor"),
      clear_memory_page_state(*this, "clear_memory_page_state", true,
          "Refresh the page valid state from GPU written memory at frame end. Turning it off lowers CPU cost but may break memory coherency"),
      occlusion_query_enable(*this, "occlusion_query_enable", true,
          "Enable host occlusion query handling"),
      readback_resolve_half_pixel_offset(*this, "readback_resolve_half_pixel_offset", false,
          "When draw resolution scaling is active, sample from the center of each scaled block during resolve readback downscale"),
      readback_memexport_fast(*this, "readback_memexport_fast", true,
          "Use fast double buffered memexport readback when possible, with automatic fallback to full synchronous readback"),
      async_shader_compilation(*this, "async_shader_compilation", true,
          "Compile shaders and create pipelines asynchronously in background threads. This reduces stutter but may cause brief visual artifacts while pipelines are being prepared"),
      async_pipeline_wait_ms(*this, "async_pipeline_wait_ms", 10,
          "With async_shader_compilation, how long the draws of one frame may wait in total for their pipelines to finish compiling before they are skipped. 0 skips at once (pop-in), more trades pop-in for a short hitch"),
      precompile_hold_title(*this, "precompile_hold_title", false,
          "Keep the title's main thread from starting until the pipelines of the stored pipeline list are created, so a loading screen can cover it. IGraphicsSystem::ReleaseTitleHold starts it early"),
      precompile_hold_timeout_s(*this, "precompile_hold_timeout_s", 600,
          "Start a title held by precompile_hold_title after this many seconds anyway, 0 never"),
      native_2x_msaa(*this, "native_2x_msaa", true,
          "Enable native 2x MSAA"),
      depth_float24_round(*this, "depth_float24_round", false,
          "Round float24 depth values"),
      depth_float24_convert_in_pixel_shader(*this, "depth_float24_convert_in_pixel_shader", false,
          "Convert float24 depth in pixel shader"),
      depth_bias_shader_offset(*this, "depth_bias_shader_offset", true,
          "Host render targets: apply the polygon offset of decal-style draws (LEQUAL/GEQUAL, color writes, no stencil) in the pixel shader instead of fixed-function depth bias, which cannot reproduce tiny guest biases and causes Z-fighting. Small cost: those draws lose early Z. Ignored with ROV"),
      depth_transfer_not_equal_test(*this, "depth_transfer_not_equal_test", true,
          "Use the not equal test for depth transfer"),
      gamma_render_target_as_unorm16(*this, "gamma_render_target_as_unorm16", true,
          "Use R16G16B16A16_UNORM for gamma render targets (more accurate than sRGB)"),
      snorm16_render_target_full_range(*this, "snorm16_render_target_full_range", true,
          "Use full range for SNORM16 render targets"),
      direct_host_resolve(*this, "direct_host_resolve", true,
          "Resolve from host render targets to shared memory when possible"),
      texture_3d_to_2d(*this, "texture_3d_to_2d", true,
          "Sample 3D textures as 2D textures") {
  // Safe areas are percentages of the picture: at the default of 90, a 1280 pixel wide image has a
  // safe width of 1152. The lower end of 50 keeps at least half of each axis.
  present_safe_area_x.EditConstraints().SetRange(50.0, 100.0);
  present_safe_area_y.EditConstraints().SetRange(50.0, 100.0);
  // These spellings are the ones the setting's help text explains; a new effect needs an entry in
  // both places.
  present_effect.EditConstraints().allowed_values = {"bilinear", "cas", "fsr"};
  present_cas_sharpness.EditConstraints().SetRange(0.0, 1.0);
  // The scale runs backwards from the CAS one above: 0 is the sharpest here, but the least sharp
  // there. A stop halves the effect, so 2.0 leaves a quarter of the sharpening.
  present_fsr_sharpness_reduction.EditConstraints().SetRange(0.0, 2.0);
  // Each pass at most doubles both axes, so 1 pass reaches 2x and the default of 4 reaches 16x. At
  // least one pass stays allowed, as turning FSR off is the task of present_effect.
  present_fsr_max_upsampling_passes.EditConstraints().SetRange(1.0, 4.0);
  // GetReadbackResolveMode compares against these exact lower-case words. A word added here alone
  // would be accepted as a value and then act as none.
  readback_resolve.EditConstraints().allowed_values = {"none", "fast", "some", "full"};
  // The range starts at 1 because a title commonly takes a count of 0 samples to mean that the
  // object is hidden.
  query_occlusion_fake_sample_count.EditConstraints().SetRange(1.0, 100000.0);
  swap_post_effect.EditConstraints().allowed_values = {"none", "fxaa", "fxaa_extreme"};
  // Matches its use: the driver reads the effect when it attaches a title and not again
  // afterwards.
  swap_post_effect.EditConstraints().apply_timing = kApplyAfterRestart;
  texture_cache_memory_limit_render_to_texture.EditConstraints().SetRange(1.0, 256.0);
  texture_cache_memory_limit_render_to_texture.EditConstraints().apply_timing = kApplyAfterRestart;
  // Both cache limits are in megabytes. The default of 384 lies well inside 64 to 4096.
  texture_cache_memory_limit_soft.EditConstraints().SetRange(64.0, 4096.0);
  texture_cache_memory_limit_soft.EditConstraints().apply_timing = kApplyAfterRestart;
  // Both ends are twice those of the soft limit, as is the default: 768 against 384. Changing one
  // of the pair calls for a look at the other.
  texture_cache_memory_limit_hard.EditConstraints().SetRange(128.0, 8192.0);
  texture_cache_memory_limit_hard.EditConstraints().apply_timing = kApplyAfterRestart;
  // In seconds, from 1 second to an hour. Unlike the three size limits above, it is given no apply
  // timing here.
  texture_cache_memory_limit_soft_lifetime.EditConstraints().SetRange(1.0, 3600.0);
  // The default of 0 is the low end of the range, so by default the minimum excludes no draw for
  // having few indices.
  primitive_processor_cache_min_indices.EditConstraints().SetRange(0.0, 1000000.0);
  // The budget is for a whole frame, not for each draw. At 60 frames a second a frame lasts about
  // 16.7 ms, so the default of 10 can use over half of it, and the top value of 1000 can stall for
  // a full second.
  async_pipeline_wait_ms.EditConstraints().SetRange(0.0, 1000.0);
  // The driver hands this to the tracker while attaching a title, so a change made during a run
  // comes too late for that title.
  precompile_hold_title.EditConstraints().apply_timing = kApplyAfterRestart;
  // The top value is one day in seconds. 0 must stay inside the range, as it means that the hold
  // never times out; AttachTitle passes it on unchanged.
  precompile_hold_timeout_s.EditConstraints().SetRange(0.0, 86400.0);
  depth_bias_shader_offset.EditConstraints().apply_timing = kApplyAfterRestart;
  // Title code may set the presented aspect ratio while the program runs.
  present_aspect.EditConstraints().reserved = true;
}

XenosSettings::~XenosSettings() = default;

// Picks the readback mode, letting the caller choose what an untouched setting means. With
// fast_by_default true, a setting still at its default gives kFast, "none" set in a higher layer
// gives kNone, and "full" gives kFull in either case.
ReadbackResolveMode GetReadbackResolveMode(const XenosSettings& settings, bool fast_by_default) {
  // One copy serves all three comparisons, so they judge the same text even if the setting changes
  // meanwhile. They are case-sensitive, unlike those in SwapPostEffectFromText.
  const std::string text = settings.readback_resolve.Get();
  ReadbackResolveMode mode = ReadbackResolveMode::kNone;
  if (text == "fast") {
    mode = ReadbackResolveMode::kFast;
  } else if (text == "some") {
    mode = ReadbackResolveMode::kSome;
  } else if (text == "full") {
    mode = ReadbackResolveMode::kFull;
  }
  // The text alone cannot tell a chosen "none" from the built-in one, so the layer decides.
  // Without this check, nobody could turn readback off where the caller prefers fast.
  if (mode == ReadbackResolveMode::kNone && settings.readback_resolve.GetLayer() == kLayerDefault) {
    return fast_by_default ? ReadbackResolveMode::kFast : ReadbackResolveMode::kNone;
  }
  return mode;
}

// Accepts looser spellings than the setting's value list: case is ignored and a hyphen counts as
// an underscore, so "FXAA-Extreme" becomes "fxaa_extreme" and gives kFxaaExtreme.
SwapPostEffect SwapPostEffectFromText(std::string_view text) {
  std::string name(text);
  for (char& c : name) {
    // Folds only ASCII letters and so does not depend on the locale: 'F' is 70 - 65 + 97 = 102,
    // which is 'f'. Other bytes pass unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '-') c = '_';
  }
  if (name == "fxaa") return SwapPostEffect::kFxaa;
  // The short form "extreme" is not in the setting's value list; it serves callers that pass text
  // of their own.
  if (name == "fxaa_extreme" || name == "extreme") return SwapPostEffect::kFxaaExtreme;
  // "none", an empty text and a misspelling all end here without a log line.
  return SwapPostEffect::kNone;
}

}  // namespace qel::gpu
