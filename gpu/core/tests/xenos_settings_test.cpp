/*
 * Checks the settings section for the emulated GPU from four sides: the declared table, what the
 * registry accepts, and the two helpers that turn setting text into enums. Tests that write a
 * value register a fresh XenosSettings with a fresh SettingsRegistry, write through the registry
 * by full name, then read back through the settings object. Nothing is shared between tests, so
 * their order does not matter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "gpu/core/xenos_settings.h"
#include "runtime/base/testing/settings_table.h"

namespace qel::gpu {
namespace {

TEST(XenosSettings, EverySettingWithItsDefaultRangeAndApplyTiming) {
  using Row = testing::SettingRow;
  // Defaults are written as text whatever the type, and bounds as doubles even for integer
  // settings. Bool and free-text rows leave both bounds and the list of allowed values empty. A
  // new setting, or a changed default or range, needs the matching row changed here too.
  const std::vector<Row> rows = {
      {"gpu.xenos.present_letterbox", kSettingBool, "true", {}, {}, {}, 0},
      {"gpu.xenos.present_aspect", kSettingString, "", {}, {}, {}, 0, false, true},
      {"gpu.xenos.present_safe_area_x", kSettingInt32, "90", 50.0, 100.0, {}, 0},
      {"gpu.xenos.present_safe_area_y", kSettingInt32, "90", 50.0, 100.0, {}, 0},
      {"gpu.xenos.present_dither", kSettingBool, "false", {}, {}, {}, 0},
      {"gpu.xenos.present_effect", kSettingString, "bilinear", {}, {}, {"bilinear", "cas", "fsr"}, 0},
      {"gpu.xenos.present_cas_sharpness", kSettingDouble, "0", 0.0, 1.0, {}, 0},
      {"gpu.xenos.present_fsr_sharpness_reduction", kSettingDouble, "0.2", 0.0, 2.0, {}, 0},
      {"gpu.xenos.present_fsr_max_upsampling_passes", kSettingInt32, "4", 1.0, 4.0, {}, 0},
      {"gpu.xenos.present_allow_overscan_cutoff", kSettingBool, "false", {}, {}, {}, 0},
      {"gpu.xenos.readback_resolve", kSettingString, "none", {}, {}, {"none", "fast", "some", "full"}, 0},
      {"gpu.xenos.readback_memexport", kSettingBool, "true", {}, {}, {}, 0},
      {"gpu.xenos.query_occlusion_fake_sample_count", kSettingInt32, "1000", 1.0, 100000.0, {}, 0},
      {"gpu.xenos.allow_invalid_fetch_constants", kSettingBool, "false", {}, {}, {}, 0},
      {"gpu.xenos.dump_shaders", kSettingString, "", {}, {}, {}, 0},
      {"gpu.xenos.swap_post_effect", kSettingString, "none", {}, {}, {"none", "fxaa", "fxaa_extreme"}, 1},
      {"gpu.xenos.store_shaders", kSettingBool, "true", {}, {}, {}, 0},
      {"gpu.xenos.mrt_edram_used_range_clamp_to_min", kSettingBool, "true", {}, {}, {}, 0},
      {"gpu.xenos.execute_unclipped_draw_vs_on_cpu_for_psi_render_backend", kSettingBool, "true", {}, {}, {}, 0},
      {"gpu.xenos.texture_cache_memory_limit_render_to_texture", kSettingInt32, "24", 1.0, 256.0, {}, 1},
      {"gpu.xenos.texture_cache_memory_limit_soft", kSettingInt32, "384", 64.0, 4096.0, {}, 1},
      {"gpu.xenos.texture_cache_memory_limit_hard", kSettingInt32, "768", 128.0, 8192.0, {}, 1},
      {"gpu.xenos.texture_cache_memory_limit_soft_lifetime", kSettingInt32, "30", 1.0, 3600.0, {}, 0},
      {"gpu.xenos.pre_mask_resolve_l2_block", kSettingBool, "true", {}, {}, {}, 0},
      {"gpu.xenos.force_convert_line_loops_to_strips", kSettingBool, "false", {}, {}, {}, 0},
      {"gpu.xenos.force_convert_quad_lists_to_triangle_lists", kSettingBool, "false", {}, {}, {}, 0},
      {"gpu.xenos.force_convert_triangle_fans_to_lists", kSettingBool, "false", {}, {}, {}, 0},
      {"gpu.xenos.primitive_processor_cache_min_indices", kSettingInt32, "0", 0.0, 1000000.0, {}, 0},
      {"gpu.xenos.half_pixel_offset", kSettingBool, "true", {}, {}, {}, 0},
      {"gpu.xenos.resolve_resolution_scale_fill_half_pixel_offset", kSettingBool, "true", {}, {}, {}, 0},
      {"gpu.xenos.execute_unclipped_draw_vs_on_cpu", kSettingBool, "true", {}, {}, {}, 0},
      {"gpu.xenos.execute_unclipped_draw_vs_on_cpu_with_scissor", kSettingBool, "false", {}, {}, {}, 0},
      {"gpu.xenos.clear_memory_page_state", kSettingBool, "true", {}, {}, {}, 0},
      {"gpu.xenos.occlusion_query_enable", kSettingBool, "true", {}, {}, {}, 0},
      {"gpu.xenos.readback_resolve_half_pixel_offset", kSettingBool, "false", {}, {}, {}, 0},
      {"gpu.xenos.readback_memexport_fast", kSettingBool, "true", {}, {}, {}, 0},
      {"gpu.xenos.async_shader_compilation", kSettingBool, "true", {}, {}, {}, 0},
      {"gpu.xenos.async_pipeline_wait_ms", kSettingInt32, "10", 0.0, 1000.0, {}, 0},
      {"gpu.xenos.precompile_hold_title", kSettingBool, "false", {}, {}, {}, 1},
      {"gpu.xenos.precompile_hold_timeout_s", kSettingInt32, "600", 0.0, 86400.0, {}, 0},
      {"gpu.xenos.native_2x_msaa", kSettingBool, "true", {}, {}, {}, 0},
      {"gpu.xenos.depth_float24_round", kSettingBool, "false", {}, {}, {}, 0},
      {"gpu.xenos.depth_float24_convert_in_pixel_shader", kSettingBool, "false", {}, {}, {}, 0},
      {"gpu.xenos.depth_bias_shader_offset", kSettingBool, "true", {}, {}, {}, 1},
      {"gpu.xenos.depth_transfer_not_equal_test", kSettingBool, "true", {}, {}, {}, 0},
      {"gpu.xenos.gamma_render_target_as_unorm16", kSettingBool, "true", {}, {}, {}, 0},
      {"gpu.xenos.snorm16_render_target_full_range", kSettingBool, "true", {}, {}, {}, 0},
      {"gpu.xenos.direct_host_resolve", kSettingBool, "true", {}, {}, {}, 0},
      {"gpu.xenos.texture_3d_to_2d", kSettingBool, "true", {}, {}, {}, 0},
  };
  // No registry is involved here, so the table is compared with the values the section has
  // straight after construction.
  XenosSettings settings;
  EXPECT_EQ(settings.GetSection(), "gpu.xenos");
  testing::ExpectSettingsTable({settings.GetSettings().begin(), settings.GetSettings().end()}, rows);
}

TEST(XenosSettings, RangesAndAllowedValuesHoldThroughTheRegistry) {
  XenosSettings settings;
  SettingsRegistry registry;
  // An assertion that ends the test, because the calls below find settings by name through this
  // registry and would tell nothing if registration had failed.
  ASSERT_TRUE(registry.Register(settings));
  // The table gives this setting the range 50 to 100, so 49 is the first integer below it. The
  // next line covers text that is not a number at all.
  EXPECT_FALSE(registry.SetText(kLayerPlayer, "gpu.xenos.present_safe_area_x", "49"));
  EXPECT_FALSE(registry.SetText(kLayerPlayer, "gpu.xenos.present_safe_area_x", "ninety"));
  // Refused because the text is not one of bilinear, cas and fsr; the next line writes one that
  // is.
  EXPECT_FALSE(registry.SetText(kLayerPlayer, "gpu.xenos.present_effect", "sharp"));
  EXPECT_TRUE(registry.SetText(kLayerPlayer, "gpu.xenos.present_effect", "fsr"));
  EXPECT_TRUE(registry.SetText(kLayerPlayer, "gpu.xenos.present_cas_sharpness", "0.5"));
  // Still the default: the two refused writes above must leave no trace in the value.
  EXPECT_EQ(settings.present_safe_area_x.Get(), 90);
  EXPECT_EQ(settings.present_effect.Get(), "fsr");
  // Exact comparison works for this double because 0.5 has an exact binary form.
  EXPECT_EQ(settings.present_cas_sharpness.Get(), 0.5);
  // A setting nobody wrote reports the default layer, while one written through the registry
  // reports the layer it was written to.
  EXPECT_EQ(settings.present_letterbox.GetLayer(), kLayerDefault);
  EXPECT_EQ(settings.present_effect.GetLayer(), kLayerPlayer);
}

TEST(XenosSettings, ReadbackResolveMode) {
  struct Case {
    const char* text;  // null: left at its default
    // Passed to GetReadbackResolveMode as the fallback for when the setting was not written.
    bool fast_by_default;
    ReadbackResolveMode mode;
  };
  // The setting's default text is "none", yet an untouched setting gives kFast when the fallback
  // asks for it, while an explicit "none" gives kNone even then. The result therefore depends on
  // whether a value was set, not on the text alone. The other explicit texts are each paired with
  // one fallback value and must win over it.
  const Case cases[] = {
      {nullptr, true, ReadbackResolveMode::kFast},   {nullptr, false, ReadbackResolveMode::kNone},
      {"none", true, ReadbackResolveMode::kNone},    {"fast", false, ReadbackResolveMode::kFast},
      {"some", true, ReadbackResolveMode::kSome},    {"full", false, ReadbackResolveMode::kFull},
  };
  for (const Case& c : cases) {
    // Built anew for each case, since a player-layer value left by an earlier case would make the
    // setting count as written.
    XenosSettings settings;
    SettingsRegistry registry;
    ASSERT_TRUE(registry.Register(settings));
    if (c.text) {
      ASSERT_TRUE(registry.SetText(kLayerPlayer, "gpu.xenos.readback_resolve", c.text));
    }
    // The extra output names the case, as a failure inside the loop would otherwise show the same
    // source line for each.
    EXPECT_EQ(GetReadbackResolveMode(settings, c.fast_by_default), c.mode)
        << (c.text ? c.text : "default") << " fast " << c.fast_by_default;
  }
}

TEST(XenosSettings, SwapPostEffectFromText) {
  // Upper case, a hyphen in place of the underscore and the short form "extreme" are accepted.
  // Surrounding space is not trimmed: with a leading blank the same name falls back to kNone, as
  // does empty text.
  const std::pair<const char*, SwapPostEffect> cases[] = {
      {"none", SwapPostEffect::kNone},         {"fxaa", SwapPostEffect::kFxaa},
      {"FXAA", SwapPostEffect::kFxaa},         {"fxaa_extreme", SwapPostEffect::kFxaaExtreme},
      {"FXAA-EXTREME", SwapPostEffect::kFxaaExtreme}, {"extreme", SwapPostEffect::kFxaaExtreme},
      {" FXAA-EXTREME", SwapPostEffect::kNone}, {"", SwapPostEffect::kNone},
  };
  // The quotes make the empty text and the leading blank visible in a failure message.
  for (const auto& [text, effect] : cases) EXPECT_EQ(SwapPostEffectFromText(text), effect) << '"' << text << '"';
}

}  // namespace
}  // namespace qel::gpu
